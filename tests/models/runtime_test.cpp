/*
 * Checks the value types behind HTTP results, certificate details, date text and history records
 * as plain functions of their input, with no network or file access. Several tests walk a table of
 * cases and stream the input into the failure message, so a failing row names itself. HTTP results
 * for the type checks come from one helper that sets a status, an optional content type and a
 * body. The tests share no state, and those that need the current time read it once and compare
 * against that reading.
 */
#include <gtest/gtest.h>

#include "models/model_json.h"
#include "models/runtime.h"

using namespace tolvex;
using namespace std::chrono_literals;

namespace {

// A null type leaves the header out entirely, which is how the cases without any declared type are
// built.
HttpResult withContentType(const char* type, std::string body = {}) {
    HttpResult r{.statusCode = 200};
    if (type) r.headers.emplace_back("Content-Type", type);
    r.setBodyBytes(std::move(body));
    return r;
}

}  // namespace

TEST(HttpResultTypes, ExtensionImageAndBinary) {
    struct Case {
        const char* type;
        const char* ext;
        bool image;
        bool binary;
    };
    // Each row is checked with an empty body, so a true binary flag comes from the type alone.
    // Extension and flag are separate decisions: a spreadsheet type and problem+xml both fall back
    // to "bin", yet only the first counts as binary.
    const Case cases[] = {
        {"Application/JSON; charset=utf-8", "json", false, false},
        {nullptr, "bin", false, false},  // empty body has no zero byte
        {"image/svg+xml", "svg", false, false},
        {"image/png", "png", true, false},
        {" image/jpeg ;q=1", "jpg", false, false},  // leading space: not an image; rule 5 on an empty body
        {"application/vnd.ms-excel", "bin", false, true},
        {"application/vnd.api+json", "bin", false, true},
        {"text/event-stream", "bin", false, false},
        {"application/problem+xml", "bin", false, false},
        {"font/woff2", "bin", false, true},
        {"application/octet-stream", "bin", false, true},
        {"text/csv", "csv", false, false},
    };
    for (const auto& tc : cases) {
        const HttpResult r = withContentType(tc.type);
        EXPECT_EQ(r.suggestedExtension(), tc.ext) << (tc.type ? tc.type : "none");
        EXPECT_EQ(r.isImage(), tc.image) << (tc.type ? tc.type : "none");
        EXPECT_EQ(r.isBinary(), tc.binary) << (tc.type ? tc.type : "none");
    }
}

TEST(HttpResultTypes, ZeroByteSniffingCoversFirst512Bytes) {
    std::string body(600, 'a');
    // Index 550 lies beyond the first 512 bytes (0 to 511), so this zero goes unseen. Index 511
    // below is the last position that counts.
    body[550] = '\0';
    EXPECT_FALSE(withContentType(nullptr, body).isBinary());
    body[511] = '\0';
    EXPECT_TRUE(withContentType(nullptr, body).isBinary());
    // The explicit length is needed: built from the literal alone, the string would end at the
    // zero byte and be empty.
    EXPECT_TRUE(withContentType("application/x-custom", std::string("\0", 1)).isBinary());
}

TEST(HttpResultTypes, ContentTypeFirstHeaderAnyCase) {
    HttpResult r{.statusCode = 200};
    // Two entries match when case is ignored. The first in list order wins, so the result is
    // text/html.
    r.headers = {{"X-A", "1"}, {"Content-Type", "text/html"}, {"content-type", "text/plain"}};
    EXPECT_EQ(r.contentType(), "text/html");
    EXPECT_FALSE(HttpResult{}.contentType().has_value());
}

TEST(HttpResultTypes, FailureAndHttps) {
    const HttpResult f = HttpResult::failure("sin conexión", 42);
    EXPECT_EQ(f.statusCode, 0);
    EXPECT_EQ(f.error, "sin conexión");
    EXPECT_EQ(f.elapsedMs, 42);
    HttpResult r;
    r.finalUrl = "https://x";
    EXPECT_TRUE(r.isHttps());
    // The scheme is compared as written, so upper case does not count.
    r.finalUrl = "HTTPS://x";
    EXPECT_FALSE(r.isHttps());
}

TEST(CertInfoTimes, DaysLeftAndExpiry) {
    // One reading serves every call below, so the results do not depend on how long the test runs.
    const DateTime now = currentDateTime();
    CertInfo c;
    EXPECT_FALSE(c.daysLeft(now).has_value());
    EXPECT_FALSE(c.expired(now));
    // Less than a full day left counts as 0 days but is not yet expired, so a count of 0 must not
    // be read as expiry.
    c.validTo = now + 20h;
    EXPECT_EQ(c.daysLeft(now), 0);
    EXPECT_FALSE(c.expired(now));
    // Minus 30 hours is -1.25 days, cut toward zero to -1; rounding down would give -2.
    c.validTo = now - 30h;
    EXPECT_EQ(c.daysLeft(now), -1);
    EXPECT_TRUE(c.expired(now));
    c.validTo = now + 24h * 90 + 1h;
    EXPECT_EQ(c.daysLeft(now), 90);
}

TEST(CertInfoCn, CommonNameForms) {
    struct Case {
        const char* dn;
        const char* cn;
    };
    // The value ends at a comma or a slash and is trimmed. An empty CN is passed over for the next
    // one, and a name without an upper-case "CN=" comes back whole, trimmed.
    const Case cases[] = {
        {"CN=example.com, O=Org", "example.com"},
        {"/C=ES/O=Org/CN= api.example.com ", "api.example.com"},
        {"O=Org, CN=last", "last"},
        {"  O=Org  ", "O=Org"},
        {"CN=,CN=second", "second"},
        {"cn=lower", "cn=lower"},
    };
    for (const auto& tc : cases) EXPECT_EQ(CertInfo::cn(tc.dn), tc.cn) << tc.dn;
}

TEST(DateTimes, LocalFormatAndParse) {
    struct Case {
        const char* text;
        const char* formatted;
    };
    // Text without a zone is read as local time and printed as local time, so the two shifts
    // cancel out. Fractions print with three digits, or six when three would lose something: .5
    // becomes .500, while .120004 stays.
    const Case cases[] = {
        {"2026-03-01T14:05:09.120", "2026-03-01T14:05:09.120"},
        {"2026-03-01T14:05:09.120004", "2026-03-01T14:05:09.120004"},
        {"2026-03-01 14:05", "2026-03-01T14:05:00.000"},
        {"2026-03-01", "2026-03-01T00:00:00.000"},
        {"20260301T140509", "2026-03-01T14:05:09.000"},
        {"2026-01-15T10:00:00.5", "2026-01-15T10:00:00.500"},
    };
    for (const auto& tc : cases) {
        const auto parsed = parseDateTime(tc.text);
        // Stops the test here on failure, because the next line dereferences the optional.
        ASSERT_TRUE(parsed.has_value()) << tc.text;
        EXPECT_EQ(formatLocalDateTime(*parsed), tc.formatted) << tc.text;
    }
    // A part that is begun must be complete: a "T" without a time or a "+" without an offset
    // rejects the whole text.
    for (const char* bad : {"", "yesterday", "2026-13-01", "2026-02-01T", "2026-02-01T10:00:00+", "2026-02-01x"})
        EXPECT_FALSE(parseDateTime(bad).has_value()) << bad;
    // A zone designator places the instant exactly.
    EXPECT_EQ(parseDateTime("2026-03-01T12:00:00Z"), parseDateTime("2026-03-01T14:00:00+02:00"));
    // The clock counts microseconds: one second plus one microsecond is 1,000,001 ticks.
    EXPECT_EQ(parseDateTime("1970-01-01T00:00:01.000001Z")->time_since_epoch().count(), 1'000'001);
}

TEST(HistoryEntryJson, KeyOrderAndOptionalFields) {
    HistoryEntry e;
    e.id = "h1";
    e.at = *parseDateTime("2026-03-01T14:05:09.120");
    e.method = "GET";
    e.url = "https://x";
    e.statusCode = 200;
    e.elapsedMs = 12;
    e.sizeBytes = 3;
    // Compared as text because key order is part of the format. An unset environment name is
    // written as null, while the unset collection, item and snapshot keys are left out.
    EXPECT_EQ(compactJson(e.toJson()),
              R"({"id":"h1","at":"2026-03-01T14:05:09.120","method":"GET","url":"https://x","statusCode":200,)"
              R"("elapsedMs":12,"sizeBytes":3,"environmentName":null})");
    e.environmentName = "Dev";
    e.collectionId = "c";
    e.itemId = "i";
    e.itemName = "n";
    e.snapshot = Json::parse(R"({"method": "GET"})");
    const Json full = e.toJson();
    std::vector<std::string> keys;
    for (auto it = full.begin(); it != full.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "at", "method", "url", "statusCode", "elapsedMs", "sizeBytes",
                                              "environmentName", "collectionId", "itemId", "itemName", "snapshot"}));
    const HistoryEntry back = HistoryEntry::fromJson(full);
    // Comparing the JSON forms covers every written field, so one lost on reading shows up as a
    // missing or changed key.
    EXPECT_EQ(back.toJson(), full);
}

TEST(HistoryEntryJson, ReadDefaultsAndErrors) {
    // Taken before reading because "ayer" does not parse and the entry then gets the current time,
    // for which only a lower bound can be checked.
    const DateTime before = currentDateTime();
    const HistoryEntry e = HistoryEntry::fromJson(Json::parse(R"({"id": "x", "snapshot": [1], "at": "ayer"})"));
    EXPECT_EQ(e.method, "");
    EXPECT_EQ(e.url, "");
    EXPECT_EQ(e.statusCode, 0);
    EXPECT_GE(e.at, before);
    EXPECT_FALSE(e.environmentName.has_value());
    EXPECT_FALSE(e.snapshot.has_value());
    // Subscripting a missing key gives null too, so the check after this one is what proves the
    // key is written.
    EXPECT_TRUE(e.toJson()["environmentName"].is_null());
    EXPECT_TRUE(e.toJson().contains("environmentName"));

    // Numbers are strict: a fraction, a numeric string or a boolean throws instead of falling back
    // to 0. Only null, checked below, is treated like a missing key.
    for (const char* bad : {R"({"statusCode": 200.5})", R"({"elapsedMs": "12"})", R"({"sizeBytes": true})"})
        EXPECT_THROW(HistoryEntry::fromJson(Json::parse(bad)), ModelFormatError) << bad;
    EXPECT_EQ(HistoryEntry::fromJson(Json::parse(R"({"statusCode": null})")).statusCode, 0);
}
