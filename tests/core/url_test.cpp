/*
 * Runs tables of inputs through the URL helpers: path normalising, percent and form encoding, form
 * decoding, and telling IP literals from names. The tests share no state; they loop over their
 * rows and put the input into the failure message, so a new case is just a new row. Form decoding
 * is also checked as the inverse of form encoding. The address rows go through QHostAddress too,
 * so an expectation there has to hold for both parsers.
 */
#include <gtest/gtest.h>

#include <QHostAddress>

#include "core/url.h"

using namespace tolvex;

// The host or a leading {{variable}}, the query and a trailing slash fall away, and {id} becomes
// :id. Thus {{baseUrl}}/users/{id}/?page=2 gives /users/:id, while {{petId}} inside the path keeps
// one pair of braces as :{petId}.
TEST(NormalizePath, Table) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"{{baseUrl}}/users/{id}/?page=2", "/users/:id"},
        {"https://api.example.com", "/"},
        {"http://api.example.com/v1/items/", "/v1/items"},
        {"  {{host}}/a/:b  ", "/a/:b"},
        {"users/{userId}/posts/{postId}", "/users/:userId/posts/:postId"},
        {"{{base_url}}/pets/{{petId}}", "/pets/:{petId}"},
        {"/", "/"},
        {"", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizePath(c.in), c.out) << c.in;
}

TEST(PercentEncode, Table) {
    struct Case {
        std::string in, percent, form;
    };
    // The last row passes its length, 2, because a string built from the bare literal would end at
    // the zero byte.
    const std::vector<Case> cases = {
        {"", "", ""},
        {"Az09-._~", "Az09-._~", "Az09-._~"},
        {"a b+ñ", "a%20b%2B%C3%B1", "a+b%2B%C3%B1"},
        {"/?&=#%", "%2F%3F%26%3D%23%25", "%2F%3F%26%3D%23%25"},
        {std::string("\0\xff", 2), "%00%FF", "%00%FF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percentEncode(c.in), c.percent) << c.in;
        EXPECT_EQ(formEncode(c.in), c.form) << c.in;
    }
    // encodeURIComponent keeps these five as they are.
    EXPECT_EQ(percentEncode("it's (a)*!", "!*'()"), "it's%20(a)*!");
}

// One malformed escape makes the strict result empty as a whole; the lenient one keeps the bad
// characters as they stand, so 100% stays 100%.
TEST(FormDecode, StrictAndLenient) {
    struct Case {
        std::string in;
        std::optional<std::string> strict;
        std::string lenient;
    };
    const std::vector<Case> cases = {
        {"a+b%2C%2c%C3%B1", "a b,,ñ", "a b,,ñ"},
        {"%00%FF", std::string("\0\xff", 2), std::string("\0\xff", 2)},
        {"100%", std::nullopt, "100%"},
        {"%zz%4", std::nullopt, "%zz%4"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formDecode(c.in), c.strict) << c.in;
        EXPECT_EQ(formDecodeLenient(c.in), c.lenient) << c.in;
    }
    for (const std::string& text : {"a b+ñ/?&=#%", "€ x"}) EXPECT_EQ(formDecode(formEncode(text)), text);
}

// Address literals as URL hosts carry them; Qt's own parser gives the same answers.
TEST(IpAddressLiteral, Table) {
    struct Case {
        const char* host;
        bool address;
        bool loopback;
    };
    // Short and numeric forms count as addresses: 2130706433 is 0x7f000001, that is 127.0.0.1.
    // Brackets do not, so a caller has to strip them first.
    const Case cases[] = {
        {"127.0.0.1", true, true},
        {"127.255.10.3", true, true},
        {"127.1", true, true},
        {"0x7f.0.0.1", true, true},
        {"128.0.0.1", true, false},
        {"10.0.0.1", true, false},
        {"0.0.0.0", true, false},
        {"256.1.1.1", false, false},
        {"1.2.3.4.5", false, false},
        {"1.2.3.", false, false},
        {"127.0.0.1 x", false, false},
        {"2130706433", true, true},
        {"12ab", false, false},
        {"[::1]", false, false},
        {"::1", true, true},
        {"0:0:0:0:0:0:0:1", true, true},
        {"::", true, false},
        {"::ffff:127.0.0.1", true, true},
        {"::ffff:7f00:2", true, true},
        {"::ffff:10.0.0.1", true, false},
        {"::127.0.0.1", true, false},
        {"fe80::1%eth0", true, false},
        {"2001:db8::1", true, false},
        {"2001:db8::1::2", false, false},
        {"%eth0", false, false},
        {"localhost", false, false},
        {"example.com", false, false},
        {"127.0.0.1.example.com", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(isIpAddress(c.host), c.address);
        EXPECT_EQ(isLoopbackAddress(c.host), c.loopback);
        QHostAddress qt;
        EXPECT_EQ(qt.setAddress(QString::fromLatin1(c.host)), c.address);
        EXPECT_EQ(qt.isLoopback(), c.loopback);
    }
}
