// curl command lines turned into requests.
#include <gtest/gtest.h>

#include "services/import/curl_import.h"

namespace tolvex {
namespace {

TEST(CurlImport, RecognisesOnlyCurlCommandsWithAUrl) {
    EXPECT_FALSE(parseCurl("curl"));
    EXPECT_FALSE(parseCurl("curl -X POST"));
    EXPECT_FALSE(parseCurl("curlx http://a"));
    EXPECT_FALSE(parseCurl("https://example.com"));
    auto r = parseCurl("  CURL -X post http://a.test/x  ");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->method, "POST");
    EXPECT_EQ(r->url, "http://a.test/x");
}

TEST(CurlImport, ContinuedLinesMatchTheOneLineForm) {
    auto one = parseCurl("curl -H 'Accept: x' http://a.test/x");
    auto many = parseCurl("curl \\\n  -H 'Accept: x' \\\n  http://a.test/x");
    ASSERT_TRUE(one && many);
    EXPECT_EQ(*one, *many);
    ASSERT_EQ(one->headers.size(), 1u);
    EXPECT_EQ(one->headers[0].key, "Accept");
    EXPECT_EQ(one->headers[0].value, "x");
}

TEST(CurlImport, BodyDecision) {
    struct Case {
        const char* command;
        const char* method;
        const char* mode;
        const char* raw;
        const char* language;
        size_t rows;
    } cases[] = {
        {"curl -d 'a=1' -d 'b=2' http://h", "POST", "urlencoded", "", "json", 2},
        {"curl -H 'Content-Type: text/plain' -d 'a=1' -d 'b=2' http://h", "POST", "raw", "a=1&b=2", "text", 0},
        {"curl -d '{\"x\": 1}' http://h", "POST", "raw", "{\"x\": 1}", "json", 0},
        {"curl -X GET -d '{\"x\": 1}' http://h", "GET", "raw", "{\"x\": 1}", "json", 0},
        {"curl --data-urlencode 'q=hello world&z=1' http://h", "POST", "urlencoded", "", "json", 2},
        {"curl http://h", "GET", "none", "", "json", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        auto r = parseCurl(c.command);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->method, c.method);
        EXPECT_EQ(r->body.mode, c.mode);
        if (std::string(c.mode) == "raw") {
            EXPECT_EQ(r->body.raw, c.raw);
            EXPECT_EQ(r->body.rawLanguage, c.language);
        }
        EXPECT_EQ(r->body.urlencoded.size(), c.rows);
    }
    auto q = parseCurl("curl --data-urlencode 'q=hello world' http://h");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->body.urlencoded.at(0).key, "q");
    EXPECT_EQ(q->body.urlencoded.at(0).value, "hello world");
}

TEST(CurlImport, FormFileRowsDropTheMultipartHeader) {
    auto r = parseCurl(
        "curl -H 'Content-Type: multipart/form-data; boundary=x' -F 'doc=@\"/tmp/my file.pdf\";type=application/pdf' "
        "-F 'name=\"a \\\"b\\\"\"' http://h");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->headers.empty());
    EXPECT_EQ(r->body.mode, "formdata");
    ASSERT_EQ(r->body.formdata.size(), 2u);
    EXPECT_EQ(r->body.formdata[0].type, "file");
    EXPECT_EQ(r->body.formdata[0].src.value_or(""), "/tmp/my file.pdf");
    EXPECT_EQ(r->body.formdata[1].value, "a \"b\"");
}

TEST(CurlImport, UserGivesBasicAuthorisation) {
    auto plain = parseCurl("curl http://h");
    EXPECT_EQ(plain->auth.type, "inherit");
    auto u = parseCurl("curl -u user http://h");
    EXPECT_EQ(u->auth.type, "basic");
    EXPECT_EQ(u->auth.param("username"), "user");
    EXPECT_EQ(u->auth.param("password"), "");
    auto up = parseCurl("curl -u user:s:t http://h");
    EXPECT_EQ(up->auth.param("password"), "s:t");
}

TEST(CurlImport, OptionsTakeTheirValuesAndUrlsArePicked) {
    auto o = parseCurl("curl -sSL -o out.txt http://h/x");
    EXPECT_EQ(o->url, "http://h/x");
    auto two = parseCurl("curl first http://h/second");
    EXPECT_EQ(two->url, "http://h/second");
    auto bare = parseCurl("curl example.com/path");
    EXPECT_EQ(bare->url, "example.com/path");
    auto headers = parseCurl("curl -H 'NoColon' -H ':x' -H 'Empty:' http://h");
    ASSERT_EQ(headers->headers.size(), 1u);
    EXPECT_EQ(headers->headers[0].key, "Empty");
    EXPECT_EQ(headers->headers[0].value, "");
}

}  // namespace
}  // namespace tolvex
