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
