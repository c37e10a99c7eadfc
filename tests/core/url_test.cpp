#include <gtest/gtest.h>

#include "core/url.h"

using namespace tolvex;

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
        {"/", "/"},
        {"", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizePath(c.in), c.out) << c.in;
}

TEST(PercentEncode, Table) {
    struct Case {
        std::string in, percent, form;
    };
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
