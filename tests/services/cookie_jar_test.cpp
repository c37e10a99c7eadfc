/*
 * Exercises cookies from header text to what a request would send. Headers are parsed, stored
 * against the URL they came from, then read back either as a raw snapshot grouped by domain or
 * filtered for a target URL. Comparing the two views separates what is kept from what is sent.
 * Each storage test uses its own local jar, so no state leaks between them.
 */
#include <gtest/gtest.h>

#include "services/http/cookie_jar.h"

using namespace tolvex;

namespace {

// The parse result is dereferenced unchecked, so pass only text that parses.
Cookie cookie(const std::string& setCookie) { return *Cookie::parse(setCookie); }

// Keeps the input order, so comparisons also pin the order of cookies; an empty list gives "".
std::string names(const std::vector<Cookie>& cookies) {
    std::string out;
    for (const auto& c : cookies) out += (out.empty() ? "" : "; ") + c.name + "=" + c.value;
    return out;
}

QUrl url(const char* text) { return QUrl(QString::fromLatin1(text)); }

}  // namespace

TEST(CookieParse, AttributesAndDates) {
    const Cookie c = cookie("sid=abc; Domain=.Example.COM; Path=/api; Expires=Wed, 21 Oct 2015 07:28:00 GMT; "
                            "Max-Age=60; Secure; HttpOnly");
    EXPECT_EQ(c.name, "sid");
    EXPECT_EQ(c.value, "abc");
    // Parsing leaves the dot and case alone; the domain is normalised on storing, where this form
    // ends up under "example.com".
    EXPECT_EQ(c.domain, ".Example.COM");
    EXPECT_EQ(c.path, "/api");
    ASSERT_TRUE(c.expires);
    // A date in October stays in 2015 whatever the local time zone, so only the year is compared.
    EXPECT_EQ(formatLocalDateTime(*c.expires).substr(0, 4), "2015");
    EXPECT_EQ(c.maxAge, 60);
    EXPECT_TRUE(c.secure);
    EXPECT_TRUE(c.httpOnly);
    EXPECT_FALSE(Cookie::parse("no-pair"));
    EXPECT_FALSE(Cookie::parse("=value"));
    EXPECT_EQ(cookie("a=\"quoted\"").value, "quoted");
    // The older dashed form with a two-digit year must give the same instant: 15 is read as 2015.
    EXPECT_EQ(cookie("a=1; Expires=Wednesday, 21-Oct-15 07:28:00 GMT").expires, c.expires);
}

TEST(CookieJarStore, DomainKeysAndMatching) {
    CookieJar jar;
    jar.store(url("http://api.example.com/login"),
              {cookie("host=1"), cookie("wide=2; Domain=.Example.COM"), cookie("other=3; Domain=evil.test"),
               cookie("tld=4; Domain=com"), cookie("self=5; Domain=api.example.com")});
    const auto snap = jar.snapshot();
    // Two of the five are refused: evil.test does not cover the host, and com is a single label. A
    // Domain equal to the host shares the key of a cookie without one.
    ASSERT_EQ(snap.size(), 2u);
    EXPECT_EQ(snap[0].first, "api.example.com");
    EXPECT_EQ(names(snap[0].second), "host=1; self=5");
    EXPECT_EQ(snap[1].first, "example.com");

    struct Case {
        const char* url;
        const char* want;
    };
    // A key matches its own host and subdomains at a label boundary, so notexample.com gets
    // nothing. This holds for host=1 too, which v2.api.example.com receives although it had no
    // Domain.
    const Case cases[] = {
        {"http://api.example.com/", "host=1; self=5; wide=2"},
        {"http://v2.api.example.com/", "host=1; self=5; wide=2"},
        {"http://example.com/", "wide=2"},
        {"http://www.example.com/", "wide=2"},
        {"http://notexample.com/", ""},
        {"http://com/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(names(jar.cookiesFor(url(c.url))), c.want) << c.url;
}

TEST(CookieJarStore, NoSupercookiesForSingleLabelsOrIpAddresses) {
    CookieJar jar;
    jar.store(url("http://localhost:8080/"), {cookie("a=1; Domain=localhost")});
    jar.store(url("http://printer.lan/"), {cookie("b=2; Domain=lan")});
    // 0.0.1 is a textual suffix of the address but is refused; only the full address is accepted
    // as a Domain.
    jar.store(url("http://127.0.0.1/"), {cookie("c=3; Domain=0.0.1"), cookie("d=4; Domain=127.0.0.1"), cookie("e=5")});
    EXPECT_EQ(names(jar.cookiesFor(url("http://localhost/"))), "a=1");
    EXPECT_EQ(names(jar.cookiesFor(url("http://other.lan/"))), "");
    EXPECT_EQ(names(jar.cookiesFor(url("http://127.0.0.1/x"))), "d=4; e=5");
    EXPECT_EQ(names(jar.cookiesFor(url("http://10.0.0.1/"))), "");
    ASSERT_EQ(jar.snapshot().size(), 2u);
}

TEST(CookieJarStore, ReplacementPathsSecureAndExpiry) {
    CookieJar jar;
    const DateTime now = currentDateTime();
    jar.store(url("http://h.test/"), {cookie("a=1"), cookie("b=1; Path=/api"), cookie("s=1; Secure"), cookie("a=2")}, now);
    EXPECT_EQ(names(jar.snapshot()[0].second), "a=2; b=1; s=1") << "second value in the first one's place";
    struct Case {
        const char* url;
        const char* want;
    };
    // Paths match by plain prefix, so /apiary also receives b. The Secure cookie is stored from an
    // http URL but is sent only over https.
    const Case cases[] = {
        {"http://h.test/api/users", "a=2; b=1"},
        {"http://h.test/apiary", "a=2; b=1"},
        {"http://h.test/", "a=2"},
        {"http://h.test", "a=2"},
        {"https://h.test/", "a=2; s=1"},
    };
    for (const auto& c : cases) EXPECT_EQ(names(jar.cookiesFor(url(c.url), now)), c.want) << c.url;

    jar.store(url("http://h.test/"), {cookie("a=3; Max-Age=0"), cookie("e=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT"),
                                      cookie("m=1; Max-Age=60; Expires=Wed, 21 Oct 2015 07:28:00 GMT")},
              now);
    // Max-Age wins over Expires, so m lives for 60 seconds despite its 2015 date. Here b is absent
    // because of its path, not its age.
    EXPECT_EQ(names(jar.cookiesFor(url("https://h.test/"), now + std::chrono::seconds(1))), "s=1; m=1");
    // Expired cookies stay in the snapshot, since expiry is applied when cookies are selected for
    // a URL; a=3 still replaced a=2 in place.
    EXPECT_EQ(names(jar.snapshot()[0].second), "a=3; b=1; s=1; e=1; m=1");
}

TEST(CookieJarStore, RemoveAndClear) {
    CookieJar jar;
    jar.store(url("http://a.test/"), {cookie("x=1")});
    jar.store(url("http://b.test/"), {cookie("y=1")});
    jar.removeDomain("a.test");
    ASSERT_EQ(jar.snapshot().size(), 1u);
    jar.removeDomain("b.test");
    EXPECT_TRUE(jar.snapshot().empty());
    jar.store(url("http://a.test/"), {cookie("x=1")});
    jar.clear();
    EXPECT_TRUE(jar.snapshot().empty());
    EXPECT_EQ(&CookieJar::instance(), &CookieJar::instance());
}
