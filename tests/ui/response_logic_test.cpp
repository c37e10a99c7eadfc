// The response body view's decisions without widgets: thresholds at their boundaries, the
// language of a body, the mode table, sizes, the HTML sanitiser and the text document.
#include <gtest/gtest.h>

#include "core/sse.h"
#include "core/text_util.h"
#include "ui/response/body_logic.h"
#include "ui/response/sse_views.h"
#include "ui/response/text_doc.h"

using namespace tolvex;
using namespace tolvex::body_limits;

// Lengths come in pairs, a limit and the unit just past it, so a comparison that slips from <= to
// < gives another step. The table relies on kForegroundMax < kPrettyMax < kDisplayMax: one unit
// past the pretty limit is expected as raw, not empty, and so must still lie within the display
// limit.
TEST(ResponseLogic, ApplyPlanAtEveryThreshold) {
    struct Case {
        qsizetype chars;
        const char* lang;
        const char* filter;
        bool pretty;
        bool showAnyway;
        ApplyStep expected;
    };
    // With showAnyway off, kDisplayMax characters of text are drawn raw and one more gives empty.
    // The flag lifts only that refusal: a JSON body past the limit comes out raw even with pretty
    // on, because the pretty limit still holds.
    const Case cases[] = {
        {kDisplayMax, "text", "", true, false, ApplyStep::raw},
        {kDisplayMax + 1, "text", "", true, false, ApplyStep::empty},
        {kDisplayMax + 1, "json", "", true, true, ApplyStep::raw},  // above every pretty limit
        {kForegroundMax, "json", "", true, false, ApplyStep::prettyForeground},
        {kForegroundMax + 1, "json", "", true, false, ApplyStep::prettyWorker},
        {kPrettyMax, "json", "", true, false, ApplyStep::prettyWorker},
        {kPrettyMax + 1, "json", "", true, false, ApplyStep::raw},
        {100, "json", "", false, false, ApplyStep::raw},
        {kForegroundMax, "json", "a", false, false, ApplyStep::filterForeground},
        {kForegroundMax + 1, "json", "a", false, false, ApplyStep::filterWorker},
        {kPrettyMax + 1, "json", "a", true, false, ApplyStep::filterWorker},  // filter goes up to the display limit
        {100, "text", "a", true, false, ApplyStep::raw},  // a filter applies only to JSON
    };
    for (const Case& c : cases)
        EXPECT_EQ(planApply(c.chars, c.lang, c.filter, c.pretty, c.showAnyway), c.expected)
            << c.chars << " " << c.lang << " filter '" << c.filter << "'";

    // The predicates have to agree with the plan above: canPrettyPrint turns false at kPrettyMax +
    // 1, the length at which the plan drops from prettyWorker to raw.
    EXPECT_TRUE(canPrettyPrint("json", kPrettyMax));
    EXPECT_FALSE(canPrettyPrint("json", kPrettyMax + 1));
    EXPECT_FALSE(canPrettyPrint("text", 10));
    EXPECT_TRUE(canPreviewHtml("html", kPreviewMax));
    EXPECT_FALSE(canPreviewHtml("html", kPreviewMax + 1));
    // The filter stays on offer up to the display limit, past the pretty limit, which matches the
    // filterWorker row at kPrettyMax + 1. The short xml body shows that language alone can rule it
    // out.
    EXPECT_TRUE(offersFilter("json", kDisplayMax));
    EXPECT_FALSE(offersFilter("json", kDisplayMax + 1));
    EXPECT_FALSE(offersFilter("xml", 10));
}

// Several rows set two conditions at once, because only a conflict shows which rule is asked
// first. Reordering the rules in chooseBodyMode can therefore break a row although each rule is
// still right by itself.
TEST(ResponseLogic, ModeTableFirstRuleWins) {
    BodyModeInputs base;
    base.lang = "text";
    base.chars = 10;
    // Works on a copy of base, so every expectation starts from ten characters of plain text and
    // no flag leaks from one row into the next.
    auto with = [&](auto edit) {
        BodyModeInputs in = base;
        edit(in);
        return chooseBodyMode(in);
    };
    EXPECT_EQ(with([](auto&) {}), BodyMode::code);
    EXPECT_EQ(with([](auto& in) { in.eventStream = true; in.isBinary = true; }), BodyMode::events);
    // sseRaw switches the events rule off, and the body then falls through to the later rules,
    // ending as code.
    EXPECT_EQ(with([](auto& in) { in.eventStream = true; in.sseRaw = true; }), BodyMode::code);
    // The length here would give largeNotice, so this row pins the image rule ahead of the size
    // rule.
    EXPECT_EQ(with([](auto& in) { in.isImage = true; in.chars = kDisplayMax + 5; }), BodyMode::image);
    EXPECT_EQ(with([](auto& in) { in.isBinary = true; }), BodyMode::binary);
    EXPECT_EQ(with([](auto& in) { in.isBinary = true; in.binaryAsText = true; }), BodyMode::code);
    EXPECT_EQ(with([](auto& in) { in.chars = kDisplayMax + 1; }), BodyMode::largeNotice);
    EXPECT_EQ(with([](auto& in) { in.chars = kDisplayMax + 1; in.showAnyway = true; }), BodyMode::code);
    EXPECT_EQ(with([](auto& in) { in.lang = "html"; in.htmlPreview = true; in.chars = kPreviewMax; }), BodyMode::htmlPreview);
    // One unit too long for a preview falls back to code and not to the large notice, so
    // kPreviewMax has to stay below kDisplayMax.
    EXPECT_EQ(with([](auto& in) { in.lang = "html"; in.htmlPreview = true; in.chars = kPreviewMax + 1; }), BodyMode::code);
    EXPECT_EQ(with([](auto& in) { in.lang = "html"; }), BodyMode::code);
}

// A content type that names a language settles the matter: problem+json stays json over a body of
// <x>. The body decides when the header is absent or says only text/plain, as the last row shows
// with {}.
TEST(ResponseLogic, LanguageFromContentTypeThenBody) {
    struct Case {
        std::optional<std::string> ct;
        std::string body;
        const char* expected;
    };
    // With 512 leading spaces the brace falls outside the prefix and nothing is left after
    // trimming; with 511 the brace is its last character, and that alone is enough for json. Among
    // content types json is tested before xml (json+xml) and html before xml (xhtml+xml), and
    // ECMAScript matches whatever its case.
    const Case cases[] = {
        {std::nullopt, "  \n[1,2]", "json"},
        {std::nullopt, "<!DOCTYPE HTML><p>", "html"},
        {std::nullopt, "<HTML>", "html"},
        {std::nullopt, "<?xml version=\"1.0\"?><a/>", "xml"},
        {std::nullopt, std::string(512, ' ') + "{}", "text"},  // the prefix is cut before trimming
        {std::nullopt, std::string(511, ' ') + "{}", "json"},
        {std::nullopt, "hello", "text"},
        {"text/html; charset=utf-8", "{\"a\":1}", "html"},
        {"application/problem+json", "<x>", "json"},
        {"application/json+xml", "", "json"},
        {"application/xhtml+xml", "", "html"},
        {"image/svg+xml", "", "xml"},
        {"text/ECMAScript", "", "javascript"},
        {"application/javascript", "", "javascript"},
        {"text/plain", "{}", "json"},
    };
    for (const Case& c : cases) EXPECT_EQ(sniffLang(c.ct, c.body), c.expected) << c.body.substr(0, 20);
}

TEST(ResponseLogic, TheLimitsAreDecidedWithoutCountingHugeBodies) {
    using namespace body_limits;
    // Up to three bytes a unit: up to three times the display limit the count is exact...
    const std::string accents = [] {
        // 2,000 bytes but 1,000 units, so neither a byte count nor a third of the bytes could pass
        // for the exact count.
        std::string s;
        for (int i = 0; i < 1000; ++i) s += "\xC3\xA9";
        return s;
    }();
    EXPECT_EQ(sizeDecisionLength(accents), 1000);
    // In ASCII a byte is a unit, so the exact answer equals the byte count. Had the estimate
    // started at the bound itself, the result would be kDisplayMax.
    const std::string atBound(static_cast<size_t>(kDisplayMax) * 3, 'a');
    EXPECT_EQ(sizeDecisionLength(atBound), kDisplayMax * 3);
    // ...past it a third of the bytes stands in: still past every limit, as the exact count is.
    const std::string past(static_cast<size_t>(kDisplayMax) * 3 + 3, 'a');
    // Three extra bytes make the third come out at exactly kDisplayMax + 1.
    EXPECT_EQ(sizeDecisionLength(past), kDisplayMax + 1);
    EXPECT_GT(sizeDecisionLength(past), kDisplayMax);
}

TEST(ResponseLogic, SizesAndCharacterCounts) {
    // The unit is chosen from the raw byte count before rounding: 1048575 is one byte short of a
    // megabyte, so it stays in KB and rounds up to 1024.0. KB carries one decimal and MB two, as
    // in 3407872 / 1048576 = 3.25.
    const std::pair<std::int64_t, const char*> sizes[] = {
        {0, "0 B"}, {512, "512 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"},
        {1048575, "1024.0 KB"}, {1048576, "1.00 MB"}, {3407872, "3.25 MB"}};
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(humanSize(bytes), QString::fromUtf8(text)) << bytes;

    EXPECT_EQ(utf16Length("abc"), 3u);
    EXPECT_EQ(utf16Length("\xC3\xA9"), 1u);          // é: two bytes, one unit
    EXPECT_EQ(utf16Length("\xE2\x82\xAC"), 1u);      // €: three bytes, one unit
    EXPECT_EQ(utf16Length("\xF0\x9F\x98\x80"), 2u);  // an emoji: a surrogate pair
    // Mixed text across the eight-byte steps agrees with Qt's own decoding at every length.
    const std::string mixed = "a\xC3\xA9{\xE2\x82\xAC}\xF0\x9F\x98\x80xyz\xC3\xA9\xF0\x9F\x98\x80\xE2\x82\xAC" "0123456789";
    for (size_t cut = 0; cut <= mixed.size(); ++cut) {
        std::string piece = mixed.substr(0, cut);
        // A cut inside a character makes Qt end the decoded text with U+FFFD. Bytes are dropped
        // until that is gone: "a" plus the first byte of é shrinks back to "a". The sample holds
        // no U+FFFD of its own, so no whole character is lost.
        while (!piece.empty() && QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size())).endsWith(QChar(0xFFFD)))
            piece.pop_back();  // whole characters only
        EXPECT_EQ(utf16Length(piece), static_cast<size_t>(QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size())).size())) << cut;
    }

    // Long texts go sixteen bytes at a time with counters summed every 4,080 bytes: lengths
    // around those steps, and texts of only one kind of character.
    std::string longMixed;
    while (longMixed.size() < 9000) longMixed += mixed;
    // 4,080 bytes are 255 steps of sixteen. The ASCII text runs three such blocks plus 7 bytes,
    // leaving a tail shorter than a step; the emoji text is 12,000 bytes and 6,000 units.
    const std::string kinds[] = {longMixed, std::string(4080 * 3 + 7, 'x'), [] {
                                     std::string s;
                                     for (int i = 0; i < 3000; ++i) s += "\xF0\x9F\x98\x80";
                                     return s;
                                 }()};
    for (const std::string& text : kinds)
        for (size_t len : {size_t{15}, size_t{16}, size_t{17}, size_t{4079}, size_t{4080}, size_t{4081}, size_t{4096}, text.size()}) {
            std::string piece = text.substr(0, std::min(len, text.size()));
            while (!piece.empty() && QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size())).endsWith(QChar(0xFFFD)))
                piece.pop_back();
            EXPECT_EQ(utf16Length(piece), static_cast<size_t>(QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size())).size())) << len;
        }

    EXPECT_EQ(mediaTypeOf(std::string("image/png; q=1")), QStringLiteral("image/png"));
    EXPECT_EQ(mediaTypeOf(std::nullopt), QString());
}

TEST(ResponseLogic, FormattingJobs) {
    // The result is an optional, with nullopt for input that does not parse. A bare string counts
    // as a complete document and comes back unchanged.
    EXPECT_EQ(isoPrettyJson("{\"a\":[1,2]}"), std::optional<std::string>("{\n  \"a\": [\n    1,\n    2\n  ]\n}"));
    EXPECT_EQ(isoPrettyJson("\"s\""), std::optional<std::string>("\"s\""));
    EXPECT_EQ(isoPrettyJson("{oops"), std::nullopt);
    EXPECT_EQ(isoFilterJson("{\"a\":{\"b\":[5]}}", "$.a.b[0]"), std::optional<std::string>("5"));
    // A missing path and invalid JSON both give nullopt, so the result alone cannot tell a caller
    // which of them happened.
    EXPECT_EQ(isoFilterJson("{\"a\":{}}", "a.b"), std::nullopt);
    EXPECT_EQ(isoFilterJson("not json", "a"), std::nullopt);
    EXPECT_EQ(missingPathLine(QStringLiteral("a.b"), false),
              QStringLiteral("// The path \"a.b\" does not exist in this response"));
    EXPECT_EQ(missingPathLine(QStringLiteral("a.b"), true), QStringLiteral("// La ruta \"a.b\" no existe en esta respuesta"));
}

TEST(ResponseLogic, SanitiserRemovesControlsAndImagesOnly) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A button or select goes together with its content, so "Go" and the option text vanish, while
    // an input or img loses just its tag and the text after it stays. A textarea that is never
    // closed is left as it is, and so are script elements and links.
    const Case cases[] = {
        {"<p>a<BUTTON class=x>Go</BUTTON>b</p>", "<p>ab</p>"},
        {"x<input type=text/>y<input name=z>w", "xyw"},
        {"<img src=a.png><IMG src='b'/>t", "t"},
        {"<textarea>left open", "<textarea>left open"},
        {"<select><option>1</option></select>z", "z"},
        {"<script>alert(1)</script><a href=x>l</a>", "<script>alert(1)</script><a href=x>l</a>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sanitizeHtmlPreview(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(ResponseLogic, TextDocumentLinesAndFind) {
    const auto doc = TextDoc::build(QStringLiteral("ab\r\n\ncdef\nG"));
    ASSERT_EQ(doc->lineCount(), 4);
    EXPECT_EQ(doc->line(0).toString(), QStringLiteral("ab"));  // the carriage return is not shown
    EXPECT_EQ(doc->line(1).toString(), QString());
    EXPECT_EQ(doc->line(3).toString(), QStringLiteral("G"));
    EXPECT_EQ(doc->longestLine(), 4);
    EXPECT_EQ(doc->lineOf(0), 0);
    EXPECT_EQ(doc->lineOf(4), 1);
    EXPECT_EQ(doc->lineOf(9), 2);
    // An empty document still has one line.
    EXPECT_EQ(TextDoc::empty()->lineCount(), 1);

    const auto commented = TextDoc::build(QStringLiteral("a /* x\ny\n*/ b\nc"), true);
    EXPECT_FALSE(commented->startsInComment(0));
    EXPECT_TRUE(commented->startsInComment(1));
    EXPECT_TRUE(commented->startsInComment(2));
    EXPECT_FALSE(commented->startsInComment(3));

    // Matching ignores case and resumes after the end of a hit; overlapping matches would add 1 to
    // the list. An empty needle finds nothing instead of matching at every position.
    EXPECT_EQ(findAllMatches(QStringLiteral("aAaa"), QStringLiteral("aa")), (std::vector<qsizetype>{0, 2}));
    EXPECT_TRUE(findAllMatches(QStringLiteral("abc"), QString()).empty());
}

TEST(ResponseLogic, LiveWindowKeepsTheLastCharacters) {
    const std::string text = "\xC3\xA9" + std::string(9, 'x');  // 10 characters, 11 bytes
    EXPECT_EQ(tailUtf16(text, 10), std::pair(std::string_view(text), false));
    // Dropping one character drops the two bytes of é, hence substr(2). The flag says that
    // something was cut.
    EXPECT_EQ(tailUtf16(text, 9), std::pair(std::string_view(text).substr(2), true));
    const std::string emoji = "a\xF0\x9F\x98\x80";  // 3 units
    EXPECT_EQ(tailUtf16(emoji, 2).first, std::string_view(emoji).substr(1));
    // The emoji needs two units, so a limit of one leaves nothing, not half a pair.
    EXPECT_EQ(tailUtf16(emoji, 1).first, std::string_view());  // a pair is never split
}
