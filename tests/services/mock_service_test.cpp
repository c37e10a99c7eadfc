// The mock server: routes from saved examples, the answer rules, and the real server on an
// ephemeral loopback port (examples by path, named examples, CORS, the 404 listing, hit
// counting, a busy port and a foreign Host header).
#include <gtest/gtest.h>

#include <QTcpServer>

#include <httplib.h>

#include "core/json.h"
#include "l10n/strings.h"
#include "support/run_task.h"
#include "services/mock/loopback_httpd.h"
#include "services/mock/mock_service.h"
#include "services/storage/app_config.h"
#include "support/wait.h"

namespace tolvex {
namespace {

// Each odd detail here feeds a check below: the lower-case method, the false Content-Length of 99,
// the two spellings of Set-Cookie, the empty header key, the code stored as text, the // inside a
// body, the request with no example, and the last example with no name, no code and unfinished
// JSON. The order of the items matters too, since tests refer to routes by index.
constexpr const char* kShop = R"({
  "info": {"name": "Shop"},
  "item": [
    {"name": "Users", "item": [
      {"id": "get-user", "name": "Get user", "request": {"method": "get", "url": {"raw": "{{baseUrl}}/users/:id"}},
       "response": [
         {"name": "ok", "code": 200, "header": [
            {"key": "Content-Type", "value": "application/json"},
            {"key": "Content-Length", "value": "99"},
            {"key": "Set-Cookie", "value": "a=1"},
            {"key": "set-cookie", "value": "b=2"},
            {"key": "", "value": "ignored"}],
          "body": "{\"id\":  42}"},
         {"name": "missing", "code": 404, "body": "{\n  // gone\n  \"error\": \"not found\"\n}"}]},
      {"name": "Me", "request": {"method": "GET", "url": "{{baseUrl}}/users/me"},
       "response": [{"name": "me", "code": "201", "body": "plain <b>text</b> // not json"}]}
    ]},
    {"name": "No examples", "request": {"method": "GET", "url": "/nothing"}},
    {"name": "Create", "request": {"method": "POST", "url": "https://api.example.com/orders/{{orderId}}"},
     "response": [{"body": "{\"created\": true"}]}
  ]
})";

std::vector<Collection> shop() { return {Collection::fromJson(*tryDecode(kShop))}; }

// Builds the routes without a server or a port, so the answer rules can be tested as plain
// function calls. The locale is passed in, which lets one test compare two languages without
// touching the global setting.
MockSnapshot snapshotOf(const std::string& locale = "en") {
    return MockSnapshot::build(buildMockRoutes(shop()), locale);
}

// Joins the values of every header whose name matches exactly, case included. A header sent twice
// shows up as "a|b" instead of hiding behind the first, and a missing one gives an empty string.
std::string mockHeader(const MockAnswer& a, const std::string& name) {
    std::string out;
    for (const auto& [n, v] : a.headers)
        if (n == name) out += (out.empty() ? "" : "|") + v;
    return out;
}

TEST(MockRoutes, SegmentsOfSavedUrls) {
    using S = std::vector<MockSegment>;
    // The two levels of optional mean different things: nullopt in place of the whole list is a
    // URL that yields no path, while nullopt inside a list is a wildcard segment. An empty list is
    // the root path, as for a bare {{baseUrl}}.
    const std::optional<S> none;
    // In the second case the blanks, scheme, host, query and fragment all go, leaving v1, users
    // and a wildcard for {{id}}. A variable anywhere in a segment makes the whole segment a
    // wildcard, as in x{{v}}y. A leading variable is dropped as the base only when it fills its
    // segment: {{host}}:8080 stays as a wildcard.
    const struct {
        const char* url;
        std::optional<S> segments;
    } cases[] = {
        {"{{baseUrl}}/users/:id", S{"users", std::nullopt}},
        {"  https://api.example.com/v1/users/{{id}}?x=1#f  ", S{"v1", "users", std::nullopt}},
        {"/a//b/", S{"a", "b"}},
        {"users/caf%C3%A9/x{{v}}y", S{"users", "café", std::nullopt}},
        {"{{baseUrl}}", S{}},
        {"{{host}}:8080/items", S{std::nullopt, "items"}},
        {"", none},
        {"   ", none},
        {"http://x:port/a", none},
    };
    for (const auto& c : cases) EXPECT_EQ(MockService::pathSegmentsOf(c.url), c.segments) << c.url;
}

// Four requests give three routes, because the one without examples is left out. Folders are
// walked in place, so "Get user" is 0, "Me" is 1 and "Create" is 2; the tests below rely on these
// indexes.
TEST(MockRoutes, BuiltDepthFirstFromRequestsWithExamples) {
    const auto routes = MockService::buildRoutes(shop());
    ASSERT_EQ(routes.size(), 3u);
    EXPECT_EQ(routes[0].method, "GET");
    EXPECT_EQ(routes[0].pathLabel(), "/users/{...}");
    EXPECT_EQ(routes[0].wildcards(), 1);
    EXPECT_EQ(routes[0].examples.size(), 2u);
    EXPECT_EQ(routes[1].pathLabel(), "/users/me");
    EXPECT_EQ(routes[2].method + " " + routes[2].pathLabel(), "POST /orders/{...}");
    EXPECT_EQ(routes[2].hits, 0);
}

TEST(MockRoutes, AnswersFromTheBestRouteAndChosenExample) {
    const MockSnapshot snap = snapshotOf();
    const auto ok = answerMockRequest(snap, "GET", "/users/42", std::nullopt);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "{\"id\":  42}");  // valid JSON goes out byte for byte
    // The stored length of 99 must not be passed on: the body has 11 bytes, and a client would
    // wait for the rest.
    EXPECT_EQ(mockHeader(ok, "Content-Length"), "");
    // Adding both spellings together shows that just one header is left and that the later value
    // won, whichever spelling it goes out under.
    EXPECT_EQ(mockHeader(ok, "Set-Cookie") + mockHeader(ok, "set-cookie"), "b=2");
    EXPECT_EQ(mockHeader(ok, "x-tolvex-mock"), "ok");
    EXPECT_EQ(mockHeader(ok, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(ok.route, 0u);
    EXPECT_EQ(ok.exampleLabel, "\"ok\"");

    // Method, path and example name are given in a different case from the stored ones, and all
    // three still match.
    const auto missing = answerMockRequest(snap, "get", "/Users/42", std::string("MISSING"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "{\n  \n  \"error\": \"not found\"\n}");  // comments gone once it parses
    EXPECT_EQ(mockHeader(missing, "x-tolvex-mock"), "missing");
    // An unknown example name is no error: the answer falls back to the first example, "ok".
    EXPECT_EQ(answerMockRequest(snap, "GET", "/users/42", std::string("nope")).status, 200);

    const auto me = answerMockRequest(snap, "GET", "/users/me", std::nullopt);
    EXPECT_EQ(me.route, 1u);  // fewer wildcards wins over route order
    // The code is stored as the text "201" and still becomes the numeric status.
    EXPECT_EQ(me.status, 201);
    EXPECT_EQ(me.body, "plain <b>text</b> // not json");

    const auto created = answerMockRequest(snap, "POST", "/orders/%37", std::nullopt);
    // This example has no code, so 200 is the default.
    EXPECT_EQ(created.status, 200);
    EXPECT_EQ(created.body, "{\"created\": true");  // broken JSON as stored
    EXPECT_EQ(mockHeader(created, "x-tolvex-mock"), "");
    EXPECT_EQ(created.exampleLabel, "null");

    // No route matches this path; OPTIONS is answered before routes matter, so a browser's
    // preflight succeeds for any URL.
    const auto options = answerMockRequest(snap, "OPTIONS", "/whatever/else", std::nullopt);
    EXPECT_EQ(options.status, 204);
    EXPECT_EQ(options.body, "");
    EXPECT_EQ(mockHeader(options, "Access-Control-Allow-Methods"), "*");
    EXPECT_EQ(mockHeader(options, "Access-Control-Allow-Headers"), "*");
}

TEST(MockRoutes, UnmatchedRequestListsTheRoutesInTheInterfaceLanguage) {
    // The path has three segments and the user route two, so it does not match: a route must cover
    // the whole path, not just its beginning.
    const auto en = answerMockRequest(snapshotOf("en"), "GET", "/users/42/x", std::nullopt);
    EXPECT_EQ(en.status, 404);
    EXPECT_FALSE(en.route);
    EXPECT_EQ(mockHeader(en, "Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(en.body,
              "{\n  \"mock\": \"Tolvex\",\n  \"error\": \"No example for GET /users/42/x. Save an example (🔖) on the "
              "matching request.\",\n  \"disponibles\": [\n    \"GET /users/{...}\",\n    \"GET /users/me\",\n    "
              "\"POST /orders/{...}\"\n  ]\n}");
    // The path exists for GET only, and another method on it counts as unmatched (404, not 405).
    const auto es = answerMockRequest(snapshotOf("es"), "DELETE", "/users/42", std::nullopt);
    EXPECT_EQ((*tryDecode(es.body))["error"],
              "Sin ejemplo para DELETE /users/42. Guarda un ejemplo (🔖) en la request correspondiente.");
}

// A Host without a port stands for port 80, so plain "localhost" passes on 80 and fails on 8090.
// The name is compared whole and without regard to case; a prefix test would let
// localhost.evil.example through.
TEST(MockRoutes, HostMustNameThisServer) {
    const struct {
        const char* host;
        int port;
        bool allowed;
    } cases[] = {
        {"127.0.0.1:8090", 8090, true},  {"localhost:8090", 8090, true}, {"LocalHost:8090", 8090, true},
        {"localhost", 80, true},         {"localhost", 8090, false},     {"127.0.0.1:8091", 8090, false},
        {"evil.example:8090", 8090, false}, {"", 8090, false},          {"localhost.evil.example:8090", 8090, false},
    };
    for (const auto& c : cases) EXPECT_EQ(mockHostAllowed(c.host, c.port), c.allowed) << c.host;
}

class MockServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppConfig::resetForTests();
        // Port 0 lets the system pick a free port, so tests do not collide over a fixed one. A
        // result of nullopt means the start succeeded; otherwise it holds the error text.
        ASSERT_EQ(test::runTask(service.start(shop(), 0)), std::nullopt);
        ASSERT_TRUE(service.running());
        ASSERT_GT(service.port(), 0);
    }
    void TearDown() override { test::runTask(service.stop()); }

    // Reads the port when called, so it is only of use once the service has started.
    httplib::Client client() { return httplib::Client("127.0.0.1", service.port()); }

    MockService service;
};

TEST_F(MockServerTest, ServesExamplesByPathWithWildcardsAndByName) {
    auto cli = client();
    auto res = cli.Get("/users/42");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "{\"id\":  42}");
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(res->get_header_value_count("Set-Cookie"), 1u);
    EXPECT_EQ(res->get_header_value("Set-Cookie"), "b=2");
    // Counted from the body actually sent, not taken from the example's stored 99.
    EXPECT_EQ(res->get_header_value("Content-Length"), "11");
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "*");

    res = cli.Get("/users/42", {{"x-mock-example", "MISSING"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(res->get_header_value("x-tolvex-mock"), "missing");

    // The query string plays no part in matching, and the hit label below leaves it out as well.
    res = cli.Post("/orders/9?draft=1", "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "{\"created\": true");

    // A client can have its answer before the hit is recorded, so wait for the count before
    // reading the list or the routes.
    ASSERT_TRUE(test::waitUntil([&] { return service.hitCount() == 3; }));
    ASSERT_EQ(service.recentHits().size(), 3u);
    // The newest hit comes first.
    EXPECT_EQ(service.recentHits().front(), "POST /orders/9 → 200 · null");
    EXPECT_EQ(service.recentHits().back(), "GET /users/42 → 200 · \"ok\"");
    const auto routes = service.routes();
    // Both examples of the route count towards it, including the one answered with 404.
    EXPECT_EQ(routes[0].hits, 2);
    EXPECT_EQ(routes[1].hits, 0);
    EXPECT_EQ(routes[2].hits, 1);
}

// The program links no HTTP server code: the first start opens the module built beside the
// application library, which installs the mock server's and the MCP server's listeners.
TEST(MockServerModule, WithNothingLinkedInTheFirstStartOpensTheModule) {
    AppConfig::resetForTests();
    // The installed listeners are shared by the whole process. Restoring them in a destructor also
    // covers a failed ASSERT, which returns early and would otherwise leave later tests with the
    // wrong listeners.
    struct Restore {
        HttpdModule::MockListener mock = HttpdModule::installedMock();
        HttpdModule::McpListener mcp = HttpdModule::installedMcp();
        ~Restore() {
            HttpdModule::installMock(mock);
            HttpdModule::installMcp(mcp);
        }
    } restore;
    // The test program must have its own listeners linked in, or the comparisons after the start
    // would prove nothing.
    ASSERT_NE(restore.mock, nullptr);
    ASSERT_NE(restore.mcp, nullptr);
    HttpdModule::installMock(nullptr);
    HttpdModule::installMcp(nullptr);
    // Declared after the restore object and therefore destroyed before it, so the service is gone
    // when the old listeners return.
    MockService service;
    ASSERT_EQ(test::runTask(service.start(shop(), 0)), std::nullopt);
    EXPECT_NE(HttpdModule::installedMock(), nullptr);
    // Being different from the saved listener shows that this one came from the module and not
    // from the test program.
    EXPECT_NE(HttpdModule::installedMock(), restore.mock);
    EXPECT_NE(HttpdModule::installedMcp(), nullptr);
    EXPECT_NE(HttpdModule::installedMcp(), restore.mcp);
    httplib::Client cli("127.0.0.1", service.port());
    const auto res = cli.Get("/users/42");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "{\"id\":  42}");
    EXPECT_TRUE(test::waitUntil([&] { return service.hitCount() == 1; }));
    test::runTask(service.stop());
}

TEST_F(MockServerTest, PreflightUnknownPathsAndForeignHosts) {
    auto cli = client();
    auto res = cli.Options("/anything/at/all");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 204);
    EXPECT_EQ(res->body, "");
    for (const char* h : {"Access-Control-Allow-Origin", "Access-Control-Allow-Methods", "Access-Control-Allow-Headers"})
        EXPECT_EQ(res->get_header_value(h), "*") << h;

    // This path is in the collection, but its request has no saved example, so it is answered like
    // an unknown one.
    res = cli.Get("/nothing");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    const auto body = tryDecode(res->body);
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["disponibles"], (Json{"GET /users/{...}", "GET /users/me", "POST /orders/{...}"}));

    // A page on a rebound DNS name reaches 127.0.0.1 with its own host name.
    const std::string port = std::to_string(service.port());
    // A foreign name, the right address with a wrong port, and a right name whose missing port
    // means 80: each must be refused.
    for (const std::string& host : std::vector<std::string>{"attacker.example:" + port, "127.0.0.1:1", "localhost"}) {
        res = cli.Get("/users/42", {{"Host", host}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403) << host;
        // The refusal must not carry any of the example's data, here the id 42.
        EXPECT_EQ(res->body.find("42"), std::string::npos);
    }
    res = cli.Get("/users/42", {{"Host", "localhost:" + port}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // Of the six requests only the last one counts: the preflight, the unmatched path and the
    // three refusals are not hits.
    ASSERT_TRUE(test::waitUntil([&] { return service.hitCount() == 1; }));
}

TEST_F(MockServerTest, KeepsTheFiftyNewestHitsAndCountsAcrossCollectionChanges) {
    auto cli = client();
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(cli.Get("/users/" + std::to_string(i)));
    ASSERT_TRUE(test::waitUntil([&] { return service.hitCount() == 60; }));
    // The list is capped at 50 while the total goes on counting: after requests 0 to 59 it holds
    // 59 down to 10.
    ASSERT_EQ(service.recentHits().size(), 50u);
    EXPECT_EQ(service.recentHits().front(), "GET /users/59 → 200 · \"ok\"");
    EXPECT_EQ(service.recentHits().back(), "GET /users/10 → 200 · \"ok\"");

    // A change of the collections rebuilds the routes; the item's count stays.
    auto changed = shop();
    // Folder "Users", request "Get user", example "ok".
    changed[0].items[0].items[0].responsesRaw[0]["body"] = "changed";
    // Replaces the routes of the running server; no restart is needed for the next request to see
    // them.
    service.setCollections(changed);
    auto res = cli.Get("/users/1");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "changed");
    ASSERT_TRUE(test::waitUntil([&] { return service.hitCount() == 61; }));
    // The collection was parsed anew, but the request keeps its id "get-user", so 60 earlier hits
    // and one new one make 61.
    EXPECT_EQ(service.routes()[0].hits, 61);
}

TEST(MockServer, BusyPortReportsInUseAndStaysStopped) {
    AppConfig::resetForTests();
    // A marker value: the failed start below must leave the configured port as it was.
    AppConfig::setMockPort(4010);
    // Holds the port by listening on it; it never needs to accept a connection.
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    const int busy = occupant.serverPort();
    setStringsLocale("en");
    MockService service;
    const int before = service.stateTick();
    const auto error = test::runTask(service.start(shop(), busy));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->rfind("Couldn't use port " + std::to_string(busy) + " (in use?): ", 0), 0u) << *error;
    EXPECT_NE(error->find("in use"), std::string::npos);
    EXPECT_FALSE(service.running());
    // No start has succeeded yet, so there is no port to report.
    EXPECT_EQ(service.port(), 0);
    EXPECT_EQ(service.stateTick(), before + 2);  // the stop before, and the failed start
    EXPECT_EQ(AppConfig::mockPort(), 4010);

    setStringsLocale("es");
    const auto spanish = test::runTask(service.start(shop(), busy));
    ASSERT_TRUE(spanish);
    EXPECT_EQ(spanish->rfind("No se pudo usar el puerto " + std::to_string(busy) + " (¿ocupado?): ", 0), 0u);
    // The locale is global, so it is put back for whatever runs next.
    setStringsLocale("en");

    // The same port serves once it is free, and a restart on it works.
    occupant.close();
    EXPECT_EQ(test::runTask(service.start(shop(), busy)), std::nullopt);
    EXPECT_EQ(service.port(), busy);
    // Starting while already running on the same port works only if the old listener lets go of it
    // before the new one binds.
    EXPECT_EQ(test::runTask(service.start(shop(), busy)), std::nullopt);
    httplib::Client cli("127.0.0.1", busy);
    auto res = cli.Get("/users/1");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    test::runTask(service.stop());
    EXPECT_FALSE(service.running());
    // Stopping keeps the last port that worked, unlike the failed first start above, which left 0.
    EXPECT_EQ(service.port(), busy);
}

}  // namespace
}  // namespace tolvex
