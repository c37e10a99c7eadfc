// The response panel's decisions without widgets: outcome colours and the status line, the
// security chip's states measured from a fixed moment, certificate dates in a given zone, the
// saved-example record, the Sent page's body cut, console line looks and the curl command.
#include <gtest/gtest.h>

#include <chrono>

#include "services/codegen/code_gen.h"
#include "ui/response/panel_logic.h"

using namespace tolvex;
using namespace std::chrono_literals;

namespace {

// Colours come from the named constants and not from literals, so these tests check which colour
// is chosen, not its exact shade.
const QColor kGreen = QColor::fromRgba(kOutcomeGreen);
const QColor kAmber = QColor::fromRgba(kOutcomeAmber);
const QColor kRed = QColor::fromRgba(kOutcomeRed);

// The parse result is dereferenced unchecked, so pass only well-formed timestamps.
DateTime at(const char* text) { return *parseDateTime(text); }

// The baseline is an https address with no certificate and no headers. Tests that need another
// scheme or a certificate overwrite those fields afterwards.
HttpResult response(int code, std::string reason) {
    HttpResult r;
    r.statusCode = code;
    r.reasonPhrase = std::move(reason);
    r.finalUrl = "https://api.example.test/";
    return r;
}

}  // namespace

// The method picks the wording: HTTP puts the code first, while GRPC and MCP put the reason first
// and the code in brackets, leaving it out when it is 0. For those two, 0 is success and the other
// codes listed are red.
TEST(ResponsePanelLogic, StatusLineByProtocolAndCode) {
    struct Case {
        int code;
        std::string reason;
        std::string method;
        bool failed;
        QString text;
        QColor color;
    };
    // Green runs up to 299, amber covers 300 to 399, and 400 upwards is red. A failed exchange
    // reads "Network error" under GRPC too, although its row carries code 0, which would otherwise
    // look like success.
    const std::vector<Case> cases = {
        {204, "No Content", "GET", false, "204 No Content", kGreen},
        {101, "Switching Protocols", "GET", false, "101 Switching Protocols", kGreen},
        {299, "X", "POST", false, "299 X", kGreen},
        {300, "Multiple Choices", "GET", false, "300 Multiple Choices", kAmber},
        {304, "Not Modified", "GET", false, "304 Not Modified", kAmber},
        {399, "Y", "GET", false, "399 Y", kAmber},
        {404, "Not Found", "GET", false, "404 Not Found", kRed},
        {500, "Internal Server Error", "GET", false, "500 Internal Server Error", kRed},
        {5, "NOT_FOUND", "GRPC", false, "NOT_FOUND (5)", kRed},
        {0, "OK", "GRPC", false, "OK", kGreen},
        {-32601, "Method not found", "MCP", false, "Method not found (-32601)", kRed},
        {0, "OK", "MCP", false, "OK", kGreen},
        {0, "", "GET", true, "Network error", kRed},
        {0, "", "GRPC", true, "Network error", kRed},
    };
    for (const Case& c : cases) {
        HttpResult r = response(c.code, c.reason);
        // The whole result is replaced, so the row's code and reason play no part once failed is
        // set.
        if (c.failed) r = HttpResult::failure("connection refused", 12);
        const StatusLine line = statusLine(r, c.method, false);
        EXPECT_EQ(line.text, c.text) << c.code << " " << c.method;
        EXPECT_EQ(line.color, c.color) << c.code << " " << c.method;
    }
    EXPECT_EQ(statusLine(HttpResult::failure("x", 1), "GET", true).text, "Error de red");
    // Zero is red although it lies below 300, while 1 is already green: the green range starts
    // just above zero.
    EXPECT_EQ(httpStatusColor(0), kRed);
    EXPECT_EQ(httpStatusColor(1), kGreen);
    EXPECT_EQ(httpStatusColor(400), kRed);
}

// Every certificate end is computed from this one moment, so the day limits can be tested to the
// second without depending on the clock of the machine.
TEST(ResponsePanelLogic, SecurityChipStatesFromAFixedNow) {
    const DateTime now = at("2030-06-01T12:00:00Z");
    // Only the end date and the trust flag vary between rows, so a difference in the chip can come
    // from nothing else in the certificate.
    auto cert = [&](std::optional<DateTime> end, bool trusted) {
        CertInfo c;
        c.subject = "CN=api.example.test";
        c.issuer = "CN=Example CA";
        c.validFrom = at("2029-01-01T00:00:00Z");
        c.validTo = end;
        c.trusted = trusted;
        c.sha1 = "AA:BB";
        return c;
    };
    using Tone = SecurityChip::Tone;
    struct Case {
        const char* what;
        std::string url;
        std::optional<CertInfo> cert;
        Tone tone;
        QString icon;
        QString label;
        bool opensCertificate;
    };
    // Expiry sets the tone before trust does: an untrusted certificate that ended a second ago is
    // red, a valid one only amber, yet both are labelled "Untrusted". The warning starts below
    // fourteen days: exactly 14 * 24h left is green, and one second less turns the chip amber
    // while its label stays TLS. No end date counts as not expiring.
    const std::vector<Case> cases = {
        {"plain http", "http://api.example.test/", std::nullopt, Tone::amber, "lock_slash_fill", "Not encrypted", false},
        {"https without certificate", "https://api.example.test/", std::nullopt, Tone::green, "conexion_cifrada", "TLS",
         false},
        {"expired, trusted", "https://a/", cert(now - 24h, true), Tone::red, "lock_slash_fill", "Expired", true},
        {"expired, untrusted", "https://a/", cert(now - 1s, false), Tone::red, "lock_slash_fill", "Untrusted", true},
        {"trusted, 14 days left", "https://a/", cert(now + 14 * 24h, true), Tone::green, "conexion_cifrada", "TLS",
         true},
        {"trusted, 13 days left", "https://a/", cert(now + 14 * 24h - 1s, true), Tone::amber, "conexion_cifrada",
         "TLS", true},
        {"trusted, no end date", "https://a/", cert(std::nullopt, true), Tone::green, "conexion_cifrada", "TLS", true},
        {"untrusted, valid", "https://a/", cert(now + 300 * 24h, false), Tone::amber, "exclamationmark_shield_fill",
         "Untrusted", true},
    };
    for (const Case& c : cases) {
        HttpResult r = response(200, "OK");
        // An https address without a certificate still shows TLS, but certificate is then false,
        // as there is none to open.
        r.finalUrl = c.url;
        r.cert = c.cert;
        const SecurityChip chip = securityChip(r, now, false);
        EXPECT_EQ(chip.tone, c.tone) << c.what;
        EXPECT_EQ(chip.iconSlot, c.icon) << c.what;
        EXPECT_EQ(chip.label, c.label) << c.what;
        EXPECT_EQ(chip.certificate, c.opensCertificate) << c.what;
    }
    HttpResult plain = response(200, "OK");
    plain.finalUrl = "http://x/";
    // Only the opening sentence is pinned, which leaves the rest of the text free to change.
    EXPECT_TRUE(securityChip(plain, now, false).info.startsWith("Unencrypted connection (HTTP)."));
    EXPECT_EQ(securityChip(plain, now, true).label, "Sin cifrar");
    EXPECT_TRUE(securityChip(response(200, "OK"), now, false).info.startsWith("Encrypted connection (TLS)."));
}

TEST(ResponsePanelLogic, CertificateDatesAndBanners) {
    // The offset is given in seconds, so 3600 is one hour ahead of UTC.
    const QTimeZone plusOne(3600);
    // Seconds are cut, not rounded: 07:04:59 becomes 08:04 and not 08:05. The next case carries
    // the added hour over midnight into a new year.
    EXPECT_EQ(fmtCertDate(at("2031-03-05T07:04:59Z"), plusOne), "2031-03-05 08:04");
    EXPECT_EQ(fmtCertDate(at("2031-12-31T23:30:00Z"), plusOne), "2032-01-01 00:30");
    EXPECT_EQ(fmtCertDate(std::nullopt, plusOne), "—");

    const DateTime now = at("2030-06-01T12:00:00Z");
    CertInfo c;
    // The remaining time is cut to whole days: 13 days and 5 hours reads "13 day(s)", and the date
    // shown is 1 June 12:00 plus that span, 14 June 17:00.
    c.validTo = now + 13 * 24h + 5h;
    auto banner = certBanner(c, now, false, QTimeZone::utc());
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->tone, SecurityChip::Tone::amber);
    EXPECT_EQ(banner->text, "Expires in 13 day(s) (2030-06-14 17:00). You should renew it soon.");
    // The limit is the same as the chip's: with exactly fourteen days left there is no banner.
    c.validTo = now + 14 * 24h;
    EXPECT_FALSE(certBanner(c, now, false, QTimeZone::utc()));
    c.validTo.reset();
    EXPECT_FALSE(certBanner(c, now, false, QTimeZone::utc()));
    // Until this line the flag keeps its default, and the expectations of no banner above need
    // that default to mean trusted.
    c.trusted = false;
    banner = certBanner(c, now, false, QTimeZone::utc());
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->iconSlot, "exclamationmark_shield_fill");
    // The certificate stays untrusted here, so both conditions hold and the red banner has to win.
    // An hour before noon gives the 11:00 in the text.
    c.validTo = now - 1h;
    banner = certBanner(c, now, true, QTimeZone::utc());
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->tone, SecurityChip::Tone::red) << "expired wins over untrusted";
    EXPECT_EQ(banner->text, "Certificado VENCIDO el 2030-06-01 11:00. El servidor ya no debería usarlo.");
}

TEST(ResponsePanelLogic, ExampleRecordKeyOrderAndCookiesKeptOut) {
    HttpResult r = response(201, "Created");
    // The two cookie headers differ in case and surround an ordinary one, which shows that names
    // are matched without regard to case and that the header order survives.
    r.headers = {{"Set-Cookie", "sid=abc123; Path=/; HttpOnly"},
                 {"Content-Type", "application/json; charset=utf-8"},
                 {"set-cookie", "theme=dark"}};
    r.bodyText = R"({"id":7})";
    const Json record = exampleRecord(r, "Created one");
    // The keys are read by iteration, so this fails if Json stops keeping insertion order; sorted
    // keys would put "body" ahead of "name".
    std::vector<std::string> keys;
    for (auto it = record.begin(); it != record.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "status", "code", "_postman_previewlanguage", "header", "body"}));
    EXPECT_EQ(record["name"], "Created one");
    EXPECT_EQ(record["status"], "Created");
    // The type is checked separately because a number comparison alone would accept 201.0 as well.
    EXPECT_TRUE(record["code"].is_number_integer());
    EXPECT_EQ(record["code"], 201);
    EXPECT_EQ(record["_postman_previewlanguage"], "json");
    EXPECT_EQ(record["body"], R"({"id":7})");
    // This has to be an ASSERT: the lines below index three entries of a const array, which is not
    // valid if there are fewer.
    ASSERT_EQ(record["header"].size(), 3u) << "every header pair, repeated names kept";
    // The cookie's name stays in the record and only its value is emptied.
    EXPECT_EQ(record["header"][0], (Json{{"key", "Set-Cookie"}, {"value", ""}}));
    EXPECT_EQ(record["header"][1], (Json{{"key", "Content-Type"}, {"value", "application/json; charset=utf-8"}}));
    EXPECT_EQ(record["header"][2], (Json{{"key", "set-cookie"}, {"value", ""}}));
    // The whole serialised record is searched, so a cookie value that slipped into another field
    // would be caught too.
    EXPECT_EQ(compactJson(record).find("abc123"), std::string::npos);

    struct Lang {
        std::optional<std::string> type;
        std::string expected;
    };
    // A +json suffix counts as json, but the match is case-sensitive: application/JSON gives text.
    // Everything else, including a missing header, gives text.
    for (const Lang& l : std::vector<Lang>{{"application/json; charset=utf-8", "json"},
                                           {"application/problem+json", "json"},
                                           {"text/html", "text"},
                                           {"application/JSON", "text"},
                                           {std::nullopt, "text"}}) {
        HttpResult x = response(200, "OK");
        if (l.type) x.headers = {{"Content-Type", *l.type}};
        EXPECT_EQ(previewLanguageOf(x), l.expected) << l.type.value_or("(none)");
    }
}

TEST(ResponsePanelLogic, SentBodyCutAfter204800Characters) {
    // A body of exactly the limit comes back whole, with no marker appended.
    EXPECT_EQ(sentBodyText(std::string(204800, 'a'), false).size(), 204800);
    const QString cut = sentBodyText(std::string(204801, 'a'), false);
    EXPECT_EQ(cut, QString(204800, 'a') + QStringLiteral("\n… (truncated)"));
    EXPECT_TRUE(sentBodyText(std::string(204801, 'a'), true).endsWith(QStringLiteral("\n… (recortado)")));
    // Characters count as the interface counts them: "é" is one, an emoji two.
    std::string accented;
    // These are 409,600 bytes, so a limit applied to bytes would cut the text in half.
    for (int i = 0; i < 204800; ++i) accented += "é";
    EXPECT_EQ(sentBodyText(accented, false).size(), 204800) << "204,800 characters, however many bytes";
    // The total is 204,801 units. A cut at 204,800 would keep the first half of the emoji, so the
    // cut moves back to 204,799 and the whole character goes.
    std::string emoji = std::string(204799, 'a') + "😀";
    EXPECT_EQ(sentBodyText(emoji, false), QString(204799, 'a') + QStringLiteral("\n… (truncated)"))
        << "never half of a surrogate pair";
}

TEST(ResponsePanelLogic, ConsoleLineLooks) {
    using Tone = ConsoleLine::Tone;
    struct Case {
        std::string line;
        QString shown;
        Tone tone;
    };
    // The leading symbol decides the look: the two arrows and the cross keep their line as it is
    // and set the tone, while all other lines get the "› " prefix and the normal tone. The warning
    // sign is not one of the markers, and an empty line still shows the prefix.
    for (const Case& c : std::vector<Case>{{"→ GET https://a/", "→ GET https://a/", Tone::muted},
                                           {"← 200 OK · 12 ms", "← 200 OK · 12 ms", Tone::green},
                                           {"✗ connection refused", "✗ connection refused", Tone::red},
                                           {"⚠︎ insecure", "› ⚠︎ insecure", Tone::normal},
                                           {"hello", "› hello", Tone::normal},
                                           {"", "› ", Tone::normal}}) {
        const ConsoleLine l = consoleLine(c.line);
        EXPECT_EQ(l.text, c.shown) << c.line;
        EXPECT_EQ(l.tone, c.tone) << c.line;
    }
}

TEST(ResponsePanelLogic, CurlCommandOfThePreparedRequest) {
    PreparedRequest get;
    get.method = "GET";
    // Inside single quotes a shell has no escape for the quote itself, so each one becomes '\'':
    // close the string, add an escaped quote, open it again. The C++ literal doubles the
    // backslash.
    get.url = "https://api.example.test/items?q=it's";
    EXPECT_EQ(generateCode(CodeLang::curl, get), "curl -X GET 'https://api.example.test/items?q=it'\\''s'");

    PreparedRequest post;
    post.method = "POST";
    post.url = "https://a/orders";
    post.headers = {{"Authorization", "Bearer real-token"}, {"Content-Type", "application/json"}};
    post.body = R"({"name":"O'Neil"})";
    // Both fields hold the same text, so the result does not depend on which of them the generator
    // reads.
    post.bodyPreview = post.body;
    EXPECT_EQ(generateCode(CodeLang::curl, post),
              "curl -X POST 'https://a/orders' \\\n"
              "  -H 'Authorization: Bearer real-token' \\\n"
              "  -H 'Content-Type: application/json' \\\n"
              "  --data '{\"name\":\"O'\\''Neil\"}'");

    PreparedRequest form;
    form.method = "POST";
    form.url = "https://a/upload";
    // The multipart Content-Type must not reach the command, because curl writes its own with its
    // own boundary and a second one would not match the body. Only X-A remains.
    form.headers = {{"Content-Type", "multipart/form-data; boundary=x"}, {"X-A", "1"}};
    form.body = "--x...";
    // When parts are present they replace the raw body, which does not appear in the output.
    // Values are double-quoted inside the single-quoted argument, so the inner quotes of "hi" gain
    // a backslash, and a file part puts @ before its quoted path so that curl reads the file.
    form.parts = std::vector<MultipartPart>{{"title", false, "say \"hi\""}, {"file", true, "/tmp/a b.png"}};
    EXPECT_EQ(generateCode(CodeLang::curl, form),
              "curl -X POST 'https://a/upload' \\\n"
              "  -H 'X-A: 1' \\\n"
              "  --form 'title=\"say \\\"hi\\\"\"' \\\n"
              "  --form 'file=@\"/tmp/a b.png\"'");
}
