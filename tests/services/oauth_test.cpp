/*
 * Checks OAuth 1 signing and the OAuth 2 token request through their results. The OAuth 1 tests
 * build a base string or an Authorization header and compare it with literal text, or with what
 * Python's oauthlib signs for the same input. The OAuth 2 tests post to a loopback server whose
 * handlers record the request under a mutex and give a canned reply. Each of those tests first
 * runs the fetch to its end, and the ones that look at the request then take the same mutex before
 * they read the record.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <map>
#include <mutex>

#include "core/crypto.h"
#include "core/json.h"
#include "core/url.h"
#include "services/http/prepared_request.h"
#include "services/oauth.h"
#include "support/loopback_server.h"
#include "support/python_probe.h"
#include "support/run_task.h"

using namespace tolvex;

namespace {

// Turns a header into a map, so two headers compare equal whatever the order of their pairs. The
// scheme word is passed over because no =" follows it: OAuth oauth_version="1.0" gives one entry.
// Values stay percent-encoded, and a name that appears twice keeps its last value.
std::map<std::string, std::string> headerParams(const std::string& header) {
    std::map<std::string, std::string> out;
    static const QRegularExpression re(QStringLiteral("([A-Za-z_]+)=\"([^\"]*)\""));
    auto it = re.globalMatch(QString::fromStdString(header));
    while (it.hasNext()) {
        const auto m = it.next();
        out[m.captured(1).toStdString()] = m.captured(2).toStdString();
    }
    return out;
}

}  // namespace

TEST(OAuth1, BaseStringRules) {
    // Query pieces without "=" sign with an empty value, "+" is a space, pairs sort by name then value.
    const std::string base = oauth1BaseString({{"b", "2"}, {"a", "z"}}, "post", {{"oauth_x", "1"}},
                                              "http://Host.test:80/p?flag&q=a+b&a=y&&c=%7e");
    // The method, the address and the joined parameters are each encoded and then joined with a
    // plain "&". The parameters were encoded once before that, so the space in "a b" is first %20
    // and then %2520. The empty piece between the two "&" of the query adds no pair.
    EXPECT_EQ(base,
              "POST&http%3A%2F%2FHost.test%3A80%2Fp&a%3Dy%26a%3Dz%26b%3D2%26c%3D~%26flag%3D%26oauth_x%3D1%26q%3Da%2520b");
    // The encoding goes by UTF-8 bytes, so ñ takes two escapes, and a space is %20, not the "+" of
    // a form.
    EXPECT_EQ(percentEncode("a b+ñ~"), "a%20b%2B%C3%B1~");
}

TEST(OAuth1, HeaderShapeAndSignatureMethods) {
    // Nonce and timestamp change from one call to the next unless they are given, so a literal
    // header can be compared only with both fixed.
    const OAuth1Overrides fixed{.nonce = "n0nce", .timestamp = 1700000000};
    const std::string plain = buildOAuth1Header({}, "GET", {{"consumerKey", "ck"}, {"consumerSecret", "c s"},
                                                            {"tokenSecret", "t&s"}, {"signatureMethod", "PLAINTEXT"}},
                                                "http://a.test/", fixed);
    // The PLAINTEXT signature is the two encoded secrets joined with "&", encoded once more as a
    // header value: "c s" becomes c%20s and then c%2520s, the joining "&" becomes %26, and "t&s"
    // ends as t%2526s. Without a token there is no oauth_token pair.
    EXPECT_EQ(plain,
              "OAuth oauth_consumer_key=\"ck\", oauth_nonce=\"n0nce\", oauth_signature_method=\"PLAINTEXT\", "
              "oauth_timestamp=\"1700000000\", oauth_version=\"1.0\", oauth_signature=\"c%2520s%26t%2526s\"");
    // With no overrides the nonce is drawn by the call, so its shape is checked, not its value.
    // Empty settings also show the default signature method.
    const auto drawn = headerParams(buildOAuth1Header({}, "GET", {}, "http://a.test/"));
    EXPECT_EQ(drawn.at("oauth_signature_method"), "HMAC-SHA1");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$"))
                    .match(QString::fromStdString(drawn.at("oauth_nonce")))
                    .hasMatch());
    // A signature method that is not supported throws; it does not fall back to the default one.
    EXPECT_THROW(buildOAuth1Header({}, "GET", {{"signatureMethod", "RSA-SHA1"}}, "http://a.test/"), HttpClientError);
}

TEST(OAuth1, HeaderEqualsOAuthlibs) {
    const auto python = test::pythonWithModules({"oauthlib", "json"});
    if (!python) GTEST_SKIP() << "python3-oauthlib is not installed";
    // The script turns empty texts into None, which makes oauthlib leave the matching parameter
    // out. It names the form content type when there is a body, because oauthlib signs the body's
    // fields only for that type.
    const std::string script = R"PY(
import sys, json
from oauthlib.oauth1 import Client
a = json.load(sys.stdin)
c = Client(a["ck"], client_secret=a["cs"], resource_owner_key=a["token"] or None,
           resource_owner_secret=a["ts"] or None, signature_method=a["method"], realm=a["realm"] or None,
           nonce=a["nonce"], timestamp=a["timestamp"])
headers = {"Content-Type": "application/x-www-form-urlencoded"} if a["body"] else {}
uri, h, b = c.sign(a["url"], http_method=a["httpMethod"], body=a["body"] or None, headers=headers)
print(h["Authorization"])
)PY";
    // An empty token, token secret or realm stands for one that is not set; an empty form means a
    // request without a body.
    struct Case {
        std::string method, token, tokenSecret, realm, httpMethod, url;
        TextPairs form;
    };
    const Case cases[] = {
        {"HMAC-SHA1", "tok en", "t$s", "Photos", "POST", "https://api.test/v1/items?flag&q=a+b&tilde=%7E&x=1",
         {{"name", "Ana Ñ"}, {"empty", ""}}},
        {"HMAC-SHA256", "", "", "", "GET", "http://api.test:8080/x?b=2&a=1", {}},
        {"PLAINTEXT", "tk", "s e&c", "", "DELETE", "https://api.test/y", {}},
        {"HMAC-SHA1", "", "", "", "GET", "http://api.test/", {}},
    };
    for (const Case& c : cases) {
        std::string body;
        // oauthlib reads the form out of an encoded body, while our function takes the pairs
        // themselves, so the same pairs are encoded here for its side. The second case row would
        // do nothing in this loop, as its form is empty; the first gives name=Ana+%C3%91&empty=.
        for (const auto& [k, v] : c.form) body += (body.empty() ? "" : "&") + formEncode(k) + "=" + formEncode(v);
        const Json args{{"ck", "key ü"}, {"cs", "sec/ret"}, {"token", c.token}, {"ts", c.tokenSecret},
                        {"method", c.method}, {"realm", c.realm}, {"nonce", "7d8f3e4a"}, {"timestamp", "1700000000"},
                        {"body", body}, {"url", c.url}, {"httpMethod", c.httpMethod}};
        const auto run = test::runPython(*python, script, args.dump());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::string theirs = run.out;
        while (!theirs.empty() && (theirs.back() == '\n' || theirs.back() == '\r')) theirs.pop_back();

        const std::string ours = buildOAuth1Header(
            c.form, c.httpMethod,
            {{"consumerKey", "key ü"}, {"consumerSecret", "sec/ret"}, {"token", c.token}, {"tokenSecret", c.tokenSecret},
             {"signatureMethod", c.method}, {"realm", c.realm}},
            c.url, {.nonce = "7d8f3e4a", .timestamp = 1700000000});
        // The same parameters with the same values; only the order of the pairs may differ.
        EXPECT_EQ(headerParams(ours), headerParams(theirs)) << c.method << " " << c.url << "\nours:   " << ours
                                                            << "\ntheirs: " << theirs;
        // Finding the prefix at position 0 means the header starts with it. The maps compared
        // above have lost the order, so the rule that the realm goes first when there is one needs
        // this check of its own.
        EXPECT_EQ(ours.rfind(c.realm.empty() ? "OAuth oauth_consumer_key=" : "OAuth realm=", 0), 0u) << ours;
    }
}

class OAuth2Fetch : public ::testing::Test {
protected:
    void SetUp() override {
        // Registers one canned reply. Status and body are captured by value because the handler
        // runs long after this call has returned.
        auto answer = [this](const char* path, int status, std::string body) {
            server.server().Post(path, [this, status, body](const httplib::Request& req, httplib::Response& res) {
                // cpp-httplib runs handlers on its own threads, while the test reads these fields
                // on its thread.
                std::lock_guard lock(mutex);
                seenBody = req.body;
                // An absent header reads as an empty string, which is how a test sees that no
                // Authorization was sent.
                seenAuthorization = req.get_header_value("Authorization");
                seenAccept = req.get_header_value("Accept");
                seenType = req.get_header_value("Content-Type");
                res.status = status;
                res.set_content(body, "application/json");
            });
        };
        // The replies differ in how the lifetime is written (a number, a text, a fraction) and in
        // whether a token type is given, so each success test covers another way of reading them.
        answer("/cc", 200, R"({"access_token":"cc-token","token_type":"bearer","expires_in":3600})");
        answer("/pw", 200, R"({"access_token":"pw-token","expires_in":"3600"})");
        answer("/refresh", 200, R"({"access_token":"new-token","token_type":"MAC","expires_in":3600.5})");
        answer("/denied", 401, R"({"error":"invalid_client"})");
        answer("/empty", 200, R"({"access_token":""})");
        answer("/array", 200, R"([{"access_token":"x"}])");
        answer("/notjson", 200, "<html>");
        // The routes are in place before the server starts. A fatal failure here keeps the test
        // body from running against a server that is not there.
        ASSERT_TRUE(server.start());
    }

    OAuthTokenResult fetch(OAuth2TokenRequest r) { return test::runTask(fetchOAuth2Token(std::move(r))); }

    test::LoopbackServer server;
    std::mutex mutex;
    std::string seenBody, seenAuthorization, seenAccept, seenType;
};

TEST_F(OAuth2Fetch, ClientCredentialsWithBasicAuthentication) {
    const auto r = fetch({.basicAuth = true, .clientId = "id", .clientSecret = "s3cret", .scope = "read write",
                          .tokenUrl = server.url("/cc")});
    ASSERT_TRUE(r.ok()) << r.error.value_or("");
    EXPECT_EQ(*r.accessToken, "cc-token");
    EXPECT_EQ(r.tokenType, "bearer");
    EXPECT_EQ(r.expiresIn, 3600);
    EXPECT_FALSE(r.error);
    std::lock_guard lock(mutex);
    // With Basic authentication the id and the secret travel in the header alone and are absent
    // from the body. The grant type was not set, so this is also the default one.
    EXPECT_EQ(seenBody, "grant_type=client_credentials&scope=read+write");
    EXPECT_EQ(seenAuthorization, "Basic " + base64Encode("id:s3cret"));
    EXPECT_EQ(seenAccept, "application/json");
    EXPECT_EQ(seenType, "application/x-www-form-urlencoded");
}

TEST_F(OAuth2Fetch, BasicClientCredentialsAreFormEncodedFirst) {
    // A ":" in the id would otherwise end the user name early; "+" and non-ASCII would be misread.
    const auto r = fetch({.basicAuth = true, .clientId = "app:1 é", .clientSecret = "s+/=%", .tokenUrl = server.url("/cc")});
    ASSERT_TRUE(r.ok()) << r.error.value_or("");
    std::lock_guard lock(mutex);
    // After encoding, one plain ":" is left in the text, the one that parts the id from the
    // secret.
    EXPECT_EQ(seenAuthorization, "Basic " + base64Encode("app%3A1+%C3%A9:s%2B%2F%3D%25"));
}

TEST_F(OAuth2Fetch, PasswordGrantSendsCredentialsAndFormClientFields) {
    const auto r = fetch({.basicAuth = false, .clientId = "id", .grantType = "password", .tokenUrl = server.url("/pw")});
    ASSERT_TRUE(r.ok());
    // The reply has no token_type, so the default is used, and its lifetime "3600" is read as a
    // number although it came as a text.
    EXPECT_EQ(r.tokenType, "Bearer");
    EXPECT_EQ(r.expiresIn, 3600);
    std::lock_guard lock(mutex);
    // User name and password are sent even when they are empty, whereas an empty client secret is
    // left out.
    EXPECT_EQ(seenBody, "grant_type=password&username=&password=&client_id=id");
    EXPECT_EQ(seenAuthorization, "");
}

TEST_F(OAuth2Fetch, RefreshGrant) {
    const auto r = fetch({.basicAuth = true, .clientId = "", .clientSecret = "sec", .grantType = "refresh_token",
                          .tokenUrl = server.url("/refresh"), .refreshToken = "r-1"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r.accessToken, "new-token");
    EXPECT_EQ(r.tokenType, "MAC");
    EXPECT_FALSE(r.expiresIn) << "3600.5 is no whole number of seconds";
    std::lock_guard lock(mutex);
    // Basic authentication without a client id falls back to form fields.
    EXPECT_EQ(seenBody, "grant_type=refresh_token&refresh_token=r-1&client_secret=sec");
    EXPECT_EQ(seenAuthorization, "");
}

TEST_F(OAuth2Fetch, Failures) {
    struct Case {
        const char* name;
        std::string url;
        // Without a value the test asks just for some error text, since the wording of parser and
        // network errors is not fixed here.
        std::optional<std::string> error;  // exact text when given
    };
    // The last three cases do not reach the loopback server: two addresses cannot be used as they
    // stand, and the third points at a port where nothing is expected to listen.
    const Case cases[] = {
        {"401 with a JSON body", server.url("/denied"), "HTTP 401: {\"error\":\"invalid_client\"}"},
        {"empty access token", server.url("/empty"), "Respuesta sin access_token"},
        {"array body", server.url("/array"), "Respuesta sin access_token"},
        {"not JSON", server.url("/notjson"), std::nullopt},
        {"empty URL", "", std::nullopt},
        {"no scheme", "127.0.0.1:1/token", std::nullopt},
        {"refused", "http://127.0.0.1:1/token", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto r = fetch({.clientId = "id", .clientSecret = "s", .tokenUrl = c.url});
        EXPECT_FALSE(r.ok()) << c.name;
        // The result may hold no token or an empty one, as in the "/empty" reply; both count as a
        // failure.
        EXPECT_FALSE(r.accessToken && !r.accessToken->empty()) << c.name;
        EXPECT_EQ(r.tokenType, "Bearer") << c.name;
        // Stops the test before the error is dereferenced below.
        ASSERT_TRUE(r.error) << c.name;
        if (c.error) EXPECT_EQ(*r.error, *c.error) << c.name;
        else EXPECT_FALSE(r.error->empty()) << c.name;
    }
}
