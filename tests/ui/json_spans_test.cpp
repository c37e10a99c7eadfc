/*
 * Checks the colouring of JSON text from the scanner up to the widget. plainJsonMatches is held
 * against a regular expression, and the runs that jsonSpans makes must rejoin to the exact input
 * in the expected colours. jsonLineSpan keeps such runs for each line object, and
 * JsonBlockCommentTracker works out whether a line starts inside a block comment, the state that
 * both span functions take as a flag. The helpers turn runs back into text or into short
 * "kind:text" summaries and supply fixture and random input from fixed seeds.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>

#include "ui/json/json_line_span.h"
#include "ui/json/json_spans.h"
#include "ui/json/mono_style.h"
#include "ui/theme/theme_controller.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/json_view.h"

using namespace tolvex;

namespace {

QString joined(const StyledRuns& runs) {
    QString s;
    for (const auto& r : runs) s += r.text;
    return s;
}

// The kinds of the coloured runs, in order, e.g. "key string number".
std::string kinds(const StyledRuns& runs, bool dark = false) {
    // The kind is recovered from the colour, so `dark` must be the brightness the runs were made
    // with. Runs without a colour, such as brackets and spaces, are left out, and a colour that
    // belongs to no kind shows as "?".
    std::string out;
    for (const auto& r : runs) {
        if (!r.color) continue;
        const char* k = "?";
        for (auto kind : {JsonToken::key, JsonToken::string, JsonToken::number, JsonToken::literal, JsonToken::comment}) {
            if (*r.color == jsonTokenColor(kind, dark)) {
                // Indexed by the enum value, so this order must follow that of JsonToken, with
                // none at 0.
                static const char* names[] = {"none", "key", "string", "number", "literal", "comment"};
                k = names[static_cast<int>(kind)];
            }
        }
        if (!out.empty()) out += ' ';
        out += k;
        out += ':';
        out += r.text.toStdString();
    }
    return out;
}

// The reference for the scanner. The key alternative stands before the string one, so "a" followed
// by a colon is a key that includes the colon, and "a" alone is a string. Comments are unknown to
// this pattern.
std::vector<JsonMatch> regexMatches(const QString& text) {
    static const QRegularExpression re(QStringLiteral(
        R"re(("(?:\\.|[^"\\])*"\s*:)|("(?:\\.|[^"\\])*")|(-?\d+\.?\d*(?:[eE][+-]?\d+)?)|(\btrue\b|\bfalse\b|\bnull\b))re"));
    std::vector<JsonMatch> out;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        JsonToken kind = JsonToken::none;
        for (int g = 1; g <= 4; ++g) {
            if (m.capturedStart(g) >= 0) {
                // Group numbers double as enum values: 1 key, 2 string, 3 number, 4 literal.
                // Reordering either the groups or JsonToken breaks the cast.
                kind = static_cast<JsonToken>(g);
                break;
            }
        }
        out.push_back({kind, static_cast<int>(m.capturedStart(0)), static_cast<int>(m.capturedEnd(0))});
    }
    return out;
}

QString randomText(QRandomGenerator& rng, int maxLen) {
    // Repeated characters are drawn more often: three quotes, two backslashes and two colons make
    // strings, escapes and keys likelier. The letters suffice to spell true, false and null.
    static const QString alphabet = QString::fromUtf8("\"\"\"\\\\::  \n\t\v-+.eE0123456789truefalsn_x//**é{}[],");
    // The upper bound of bounded() is exclusive, so the + 1 allows lengths from 0 to maxLen.
    const int len = static_cast<int>(rng.bounded(maxLen + 1));
    QString s;
    for (int i = 0; i < len; ++i) s += alphabet[static_cast<int>(rng.bounded(alphabet.size()))];
    return s;
}

QStringList corpus() {
    QStringList texts;
    const QDir dir(QStringLiteral(TOLVEX_FIXTURES_DIR "/json"));
    for (const auto& name : dir.entryList(QDir::Files)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly)) texts << QString::fromUtf8(f.readAll());
    }
    // Short texts that end in the middle of something: a lone comment mark, an open quote, a final
    // backslash, and slashes that start no comment.
    texts << QString() << QStringLiteral("/*") << QStringLiteral("*/") << QStringLiteral("//") << QStringLiteral("\"")
          << QStringLiteral("\"abc\\") << QStringLiteral("/*/") << QStringLiteral("a/b") << QStringLiteral("\"//\" // c");
    return texts;
}

}  // namespace

TEST(JsonSpans, EdgeCases) {
    struct Case {
        const char* name;
        const char* text;
        bool startsInComment;
        const char* want;
    };
    const std::vector<Case> cases = {
        {"key with spaces before colon", R"({"a"   : 1})", false, R"(key:"a"   : number:1)"},
        {"string holding comment marks", R"(["//x", "/*y*/"])", false, R"(string:"//x" string:"/*y*/")"},
        {"escaped quote stays inside", R"("a\"b": "c\\")", false, R"(key:"a\"b": string:"c\\")"},
        {"number with exponent", "-1.5e+3", false, "number:-1.5e+3"},
        {"exponent needs digits", "1e+", false, "number:1"},
        {"trailing dot", "[0.]", false, "number:0."},
        {"nullable is no literal", "nullable null", false, "literal:null"},
        {"literals", "true,false,null", false, "literal:true literal:false literal:null"},
        {"literal after digit is glued", "1true", false, "number:1"},
        {"digits inside a word", "x12", false, "number:12"},
        {"line comment to the end", R"(1 // two "x": 3)", false, R"(number:1 comment:// two "x": 3)"},
        {"block comment then json", R"(/* c */ "k": 2)", false, R"(comment:/* comment: c */ key:"k": number:2)"},
        {"starts in comment, no end", R"(still "comment" 1)", true, R"(comment:still "comment" 1)"},
        {"starts in comment, ends", R"(end */ true)", true, R"(comment:end */ literal:true)"},
        {"unterminated string", R"("abc 12)", false, "number:12"},
        {"backslash before newline ends nothing", "\"a\\\n\" 5", false, "number:5"},
        {"slash star slash", "/*/ x", false, "comment:/* comment:/ x"},
        {"line comment ends at its line", "// c \"x\n\"k\": 1", false, "comment:// c \"x key:\"k\": number:1"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const auto runs = jsonSpans(text, false, nullptr, c.startsInComment);
        EXPECT_EQ(joined(runs), text) << c.name;
        EXPECT_EQ(kinds(runs), c.want) << c.name;
        // Italic goes with the comment colour and with nothing else, in both directions.
        for (const auto& r : runs) EXPECT_EQ(r.italic, r.color && *r.color == jsonTokenColor(JsonToken::comment, false));
    }
}

TEST(JsonSpans, ColoursComeFromTokensOrConstants) {
    const QString text = QStringLiteral(R"({"k": "v", "n": 1, "b": true} // c)");
    for (bool dark : {false, true}) {
        const Vx vx = dark ? Vx::dark(Qt::red) : Vx::light(Qt::red);
        const auto withTokens = jsonSpans(text, dark, &vx);
        const auto constants = jsonSpans(text, dark);
        // Must stop the test on failure, because the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(withTokens.size(), constants.size());
        for (size_t i = 0; i < constants.size(); ++i) {
            EXPECT_EQ(withTokens[i].color.has_value(), constants[i].color.has_value());
            if (constants[i].color) {
                // Passing the tokens or leaving them out must not show on screen, so a change to a
                // colour has to be made in both places.
                EXPECT_EQ(withTokens[i].color->rgba(), constants[i].color->rgba());
            }
        }
    }
    EXPECT_EQ(jsonTokenColor(JsonToken::comment, false).rgba(), 0xFF9AA1A9u);
    EXPECT_EQ(jsonTokenColor(JsonToken::comment, true).rgba(), 0xFF6A737Du);
    EXPECT_EQ(jsonTokenColor(JsonToken::key, true).rgba(), 0xFF7AA6FFu);
}

TEST(JsonSpans, ScannerAgreesWithThePattern) {
    // The fixed seed gives the same texts in each run, so a text printed by a failure can be
    // reproduced.
    QRandomGenerator rng(20261216);
    for (int i = 0; i < 20000; ++i) {
        const QString text = randomText(rng, 40);
        const auto ours = plainJsonMatches(text);
        const auto theirs = regexMatches(text);
        ASSERT_EQ(ours.size(), theirs.size()) << text.toStdString();
        for (size_t k = 0; k < ours.size(); ++k) {
            ASSERT_EQ(ours[k].kind, theirs[k].kind) << text.toStdString();
            ASSERT_EQ(ours[k].start, theirs[k].start) << text.toStdString();
            ASSERT_EQ(ours[k].end, theirs[k].end) << text.toStdString();
        }
    }
}

TEST(JsonSpans, RunsRejoinToTheInputOverACorpus) {
    QStringList texts = corpus();
    QRandomGenerator rng(7);
    for (int i = 0; i < 3000; ++i) texts << randomText(rng, 120);
    for (const auto& t : texts) {
        // `sic` is passed as the flag for starting inside a comment. No text may be lost in any of
        // the four combinations, even where the flag makes no sense for that text.
        for (bool sic : {false, true}) {
            for (bool dark : {false, true}) {
                const auto runs = jsonSpans(t, dark, nullptr, sic);
                ASSERT_EQ(joined(runs), t) << t.toStdString();
                // An empty run would not show in the rejoined text, so it is ruled out separately.
                for (const auto& r : runs) ASSERT_FALSE(r.text.isEmpty());
            }
        }
    }
}

// The lines are shaped to punish a scan that starts again at each quote or opener: 250000 openers,
// each searched to the end of a 500000 character line, would be quadratic work. Deep recursion for
// each character would fail here as well.
TEST(JsonSpans, HalfAMillionCharacterLines) {
    const int n = 500000;
    std::vector<QString> lines;
    lines.push_back(QStringLiteral("\"") + QString(n, u'a') + QStringLiteral("\": 1"));  // one huge key
    lines.push_back(QStringLiteral("\\\"").repeated(n / 2));                           // escaped quotes, no string closes
    lines.push_back(QStringLiteral("\"").repeated(n - 1) + QStringLiteral("\\"));      // quotes then a lone backslash
    QString array = QStringLiteral("[");
    while (array.size() < n) array += QStringLiteral("{\"id\":12345,\"ok\":true,\"s\":\"x\\\"y\"},");
    lines.push_back(array);
    lines.push_back(QStringLiteral("/*").repeated(n / 2));
    for (const auto& line : lines) {
        const auto runs = jsonSpans(line, true);
        EXPECT_EQ(joined(runs), line);
    }
    const auto key = jsonSpans(lines[0], false);
    // The three runs are the key with its colon, the uncoloured space and the number 1.
    ASSERT_EQ(key.size(), 3u);
    EXPECT_EQ(key[0].text.size(), n + 3);  // the key, its quotes and colon
}

TEST(JsonLineSpan, MemoPerLineObject) {
    auto line = std::make_shared<const QString>(QStringLiteral(R"("a": 1)"));
    const auto first = jsonLineSpan(line, false, nullptr, false);
    ASSERT_TRUE(first);
    // Compares pointers, not contents: the second call must return the very same runs.
    EXPECT_EQ(jsonLineSpan(line, false, nullptr, false), first);  // memoised
    const auto dark = jsonLineSpan(line, true, nullptr, false);
    EXPECT_NE(dark, first);  // brightness recolours
    EXPECT_EQ(kinds(*dark, true), R"(key:"a": number:1)");
    // The comment flag is part of what is remembered, so the same line gives other runs once a
    // block comment above it opens.
    const auto inComment = jsonLineSpan(line, true, nullptr, true);
    EXPECT_EQ(kinds(*inComment, true), R"(comment:"a": 1)");
    // Another object with the same text is another entry.
    auto twin = std::make_shared<const QString>(*line);
    EXPECT_NE(jsonLineSpan(twin, false, nullptr, false), first);

    // Null tells the caller that there is nothing to colour: for an empty line, and for one longer
    // than the limit. A line exactly at the limit is still coloured.
    EXPECT_EQ(jsonLineSpan(std::make_shared<const QString>(), false, nullptr, false), nullptr);
    auto huge = std::make_shared<const QString>(QString(kJsonLineColourLimit + 1, u'1'));
    EXPECT_EQ(jsonLineSpan(huge, false, nullptr, false), nullptr);
    auto atLimit = std::make_shared<const QString>(QString(kJsonLineColourLimit, u'1'));
    EXPECT_NE(jsonLineSpan(atLimit, false, nullptr, false), nullptr);

    // Entries die with their lines.
    const size_t before = jsonLineMemoSize();
    line.reset();
    twin.reset();
    atLimit.reset();
    // Three entries for three line objects, although `line` was asked for with three different
    // settings, so its variants share one entry. The results still held in `first`, `dark` and
    // `inComment` do not keep that entry alive.
    EXPECT_EQ(jsonLineMemoSize(), before - 3);
}

namespace {
// Each call makes a new collection with new line objects, even for equal texts, which is how an
// edit looks to the tracker.
EditorLines linesOf(const QStringList& texts) {
    auto v = std::make_shared<std::vector<EditorLine>>();
    for (const auto& t : texts) v->push_back(std::make_shared<const QString>(t));
    return v;
}
}  // namespace

TEST(JsonBlockCommentTracker, CarriesTheStateAcrossLines) {
    JsonBlockCommentTracker tracker;
    const auto doc = linesOf({
        QStringLiteral("{ /* open"),
        QStringLiteral("  still */ \"a\": 1,"),
        QStringLiteral("  \"s\": \"/* not a comment\", // /* neither"),
        QStringLiteral("  \"b\": 2 /* opens"),
        QStringLiteral("  \"esc\\\"*/ \"a string hides this /*"),
        QStringLiteral("}"),
    });
    const std::vector<bool> want = {false, true, false, false, true, false};
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(tracker.startsInBlock(doc, static_cast<int>(i)), want[i]) << i;
    // An index outside the document answers false.
    EXPECT_FALSE(tracker.startsInBlock(doc, 99));
    EXPECT_FALSE(tracker.startsInBlock(doc, -1));

    // An edit gives a new collection: rescanned.
    const auto edited = linesOf({QStringLiteral("{"), QStringLiteral("}")});
    EXPECT_FALSE(tracker.startsInBlock(edited, 1));
    const auto reopened = linesOf({QStringLiteral("/*"), QStringLiteral("x")});
    EXPECT_TRUE(tracker.startsInBlock(reopened, 1));
}

TEST(JsonBlockCommentTracker, SkipsHugeDocuments) {
    QStringList texts;
    texts << QStringLiteral("/* never closed");
    for (int i = 0; i < 100000; ++i) texts << QStringLiteral("1");
    ASSERT_EQ(texts.size(), 100001);
    JsonBlockCommentTracker tracker;
    const auto doc = linesOf(texts);
    EXPECT_FALSE(tracker.startsInBlock(doc, 1));
    EXPECT_FALSE(tracker.startsInBlock(doc, 100000));
    texts.removeLast();
    // One line fewer, exactly 100000, is tracked again, which pins the limit.
    EXPECT_TRUE(tracker.startsInBlock(linesOf(texts), 1));
}

TEST(JsonView, ShowsTheTextColouredAndSelectable) {
    ThemeController::instance().apply({"dark", 0xFFF54900u, 1.0});
    const QString text = QStringLiteral("{\n  // note\n  \"key\": [1, true]\n}");
    JsonView view(text);
    EXPECT_EQ(view.toPlainText(), text);
    EXPECT_TRUE(view.isReadOnly());
    EXPECT_TRUE(view.textInteractionFlags() & Qt::TextSelectableByMouse);
    QTextCursor c(view.document());
    // A cursor reports the format of the character before it, hence the + 1: the position just
    // behind the k reads the format of the k.
    c.setPosition(text.indexOf(QStringLiteral("key")) + 1);
    EXPECT_EQ(c.charFormat().foreground().color().rgba(), Vx::dark(Qt::red).blue.rgba());
    c.setPosition(text.indexOf(QStringLiteral("note")) + 1);
    EXPECT_TRUE(c.charFormat().fontItalic());
    // Looks at the requested family list, so the test passes whether or not that font is
    // installed.
    EXPECT_TRUE(monoStyle(&view).font.families().contains(QStringLiteral("JetBrains Mono")));
}
