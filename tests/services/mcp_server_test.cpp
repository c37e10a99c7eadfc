// The MCP server: catalogue, OAuth helpers and endpoints, the JSON-RPC front driven by curl over
// real loopback sockets, permission policies, the activity log, and the reference SDK client.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <fstream>

#include <qcoro/qcorotimer.h>

#include "core/json.h"
#include "services/mcp_server/mcp_catalogue.h"
#include "services/mcp_server/mcp_service.h"
#include "services/mcp_server/mcp_tools_edit.h"
#include "services/storage/app_config.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "support/fake_clock.h"
#include "support/git_fixture.h"
#include "support/idle_connections.h"
#include "support/mcp_call.h"
#include "support/peer_process.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"
#include "support/wait.h"

namespace tolvex {
namespace {

// ---- catalogue ----

TEST(McpCatalogue, FortyThreeToolsInOrderWithTheirSchemaShapes) {
    // Json keeps keys in insertion order, so the order checks below compare what a client would
    // read, not an alphabetical listing.
    const Json tools = mcp::toolDefs();
    ASSERT_EQ(tools.size(), 43u);
    EXPECT_EQ(tools.front()["name"], "list_collections");
    EXPECT_EQ(tools.back()["name"], "generate_code");
    // A second call has to build an equal list, order included, so clients see a stable catalogue.
    EXPECT_EQ(tools, mcp::toolDefs());
    for (const Json& tool : tools) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : tool.items()) keys.push_back(key);
        // Exactly these three keys in this order: an extra key on a tool, or a changed order,
        // fails here with the tool's name.
        EXPECT_EQ(keys, (std::vector<std::string>{"name", "description", "inputSchema"})) << tool["name"];
        EXPECT_EQ(tool["inputSchema"]["type"], "object");
        EXPECT_TRUE(tool["inputSchema"]["properties"].is_object());
    }
    // Finds a definition by name and returns a copy of it. An unknown name gives a null Json
    // instead of failing at the lookup.
    const auto byName = [&](const std::string& name) {
        for (const Json& tool : tools)
            if (tool["name"] == name) return tool;
        return Json();
    };
    // Tools that take no arguments still carry an empty "properties" object, while "required" is
    // left out entirely rather than given as an empty array.
    for (const char* name : {"list_collections", "list_environments", "list_flows", "git_status", "git_pull"}) {
        EXPECT_TRUE(byName(name)["inputSchema"]["properties"].empty()) << name;
        EXPECT_FALSE(byName(name)["inputSchema"].contains("required")) << name;
    }
    // Here arguments exist but each is optional, which is again expressed by leaving "required"
    // out.
    for (const char* name : {"list_requests", "get_environment", "set_environment", "list_variables", "mock_control",
                             "import_openapi", "list_problems", "delete_environment"}) {
        EXPECT_FALSE(byName(name)["inputSchema"]["properties"].empty()) << name;
        EXPECT_FALSE(byName(name)["inputSchema"].contains("required")) << name;
    }
    const Json create = byName("create_request")["inputSchema"];
    EXPECT_EQ(create["required"], Json::array({"collectionId", "name", "method", "url"}));
    std::vector<std::string> order;
    for (const auto& [key, value] : create["properties"].items()) order.push_back(key);
    // The order in which properties are declared is part of the contract, so a new argument has to
    // be added to this list at its own position.
    EXPECT_EQ(order, (std::vector<std::string>{"collectionId", "name", "folder", "method", "url", "headers", "body", "tags",
                                               "grpc", "mcp", "description", "auth", "pathVars", "asserts", "preRequest",
                                               "test"}));
    // A schema without "type" accepts any JSON value, so the body may be a string, an object or
    // something else, and the description has to explain it.
    EXPECT_TRUE(create["properties"]["body"].contains("description"));
    EXPECT_FALSE(create["properties"]["body"].contains("type"));
    EXPECT_EQ(create["properties"]["asserts"]["items"]["required"], Json::array({"target", "op"}));
    // Creating and updating share one grpc shape. Extending it for one tool alone breaks this
    // line.
    EXPECT_EQ(byName("update_request")["inputSchema"]["properties"]["grpc"], create["properties"]["grpc"]);
    const Json steps = byName("create_flow")["inputSchema"]["properties"]["steps"];
    // The flow steps are likewise the same for create_flow and update_flow, so the checks below on
    // their 19 properties hold for both tools.
    EXPECT_EQ(steps, byName("update_flow")["inputSchema"]["properties"]["steps"]);
    EXPECT_EQ(steps["items"]["properties"].size(), 19u);
    EXPECT_EQ(steps["items"]["properties"].begin().key(), "id");
}

// Two separate sources are checked: the upper-case label shown for a tool, which is fixed, and the
// lower-case capability used for permissions, which can depend on the call's arguments.
TEST(McpCatalogue, DisplayAndPermissionCapabilities) {
    int read = 0, write = 0, exec = 0;
    for (const McpToolUi& tool : mcp::toolsForUi()) {
        // Each comparison adds 0 or 1, so a label outside the three known ones is counted nowhere
        // and shows up as a wrong total.
        read += tool.cap == "READ";
        write += tool.cap == "WRITE";
        exec += tool.cap == "EXEC";
    }
    // The three counts add up to the catalogue: 14 + 3 + 26 = 43. A new tool changes one of them
    // together with the size checked in the first test.
    EXPECT_EQ(read, 14);
    EXPECT_EQ(exec, 3);
    EXPECT_EQ(write, 26);
    struct Case {
        std::string name;
        Json arguments;
        std::string cap;
    };
    // An empty capability means that nothing has to be authorized. mock_control needs "write" for
    // "start" but not for "status" or a missing action. apply_batch is exempt when dryRun is the
    // boolean true; the string "true" still counts as a write. An unknown tool also gets an empty
    // capability, and the JSON-RPC front answers it with an error of its own.
    const std::vector<Case> cases = {
        {"get_request", Json::object(), ""},
        {"generate_code", Json::object(), ""},
        {"create_request", Json::object(), "write"},
        {"git_pull", Json::object(), "write"},
        {"run_flow", Json::object(), "exec"},
        {"mock_control", Json::object(), ""},
        {"mock_control", Json{{"action", "status"}}, ""},
        {"mock_control", Json{{"action", "start"}}, "write"},
        {"apply_batch", Json{{"dryRun", true}}, ""},
        {"apply_batch", Json{{"dryRun", "true"}}, "write"},
        {"no_such_tool", Json::object(), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(mcp::authCapOf(c.name, c.arguments), c.cap) << c.name << " " << c.arguments;
}

// ---- helpers of the OAuth endpoints ----

TEST(McpOauthHelpers, PkceLoopbackAndRedirects) {
    // RFC 7636, Appendix B.
    EXPECT_TRUE(mcp::verifyPkce("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    // Differs from the valid verifier in the case of its last letter alone (k against K), so the
    // comparison has to be exact.
    EXPECT_FALSE(mcp::verifyPkce("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXK", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    // Two empty strings are equal, yet they must not pass as a verified pair.
    EXPECT_FALSE(mcp::verifyPkce("", ""));

    const std::vector<std::pair<std::string, bool>> uris = {
        {"http://127.0.0.1:9999/cb", true},   {"https://localhost/cb", true},     {"http://[::1]:80/x", true},
        {"http://localhost.evil.com/cb", false}, {"http://127.0.0.1@evil.com/", false}, {"ftp://127.0.0.1/", false},
        {"http://10.0.0.1/cb", false},        {"", false},                        {"not a uri", false},
    };
    for (const auto& [uri, loopback] : uris) EXPECT_EQ(mcp::isLoopback(uri), loopback) << uri;

    // Values are percent-encoded: the space becomes %20, not a plus sign, and the ampersand inside
    // "x&y" becomes %26, so it cannot start another parameter.
    EXPECT_EQ(mcp::withQuery("http://127.0.0.1/cb", {{"code", "a b"}, {"state", "x&y"}}),
              "http://127.0.0.1/cb?code=a%20b&state=x%26y");
    // A parameter already in the address is replaced when its name is given again, and the others
    // stay. Otherwise the receiver would find two "code" values.
    EXPECT_EQ(mcp::withQuery("http://127.0.0.1/cb?keep=1&code=old", {{"code", "new"}}),
              "http://127.0.0.1/cb?keep=1&code=new");

    // Tokens have a fixed length of 48 characters. The OAuth flow test cuts codes out of redirect
    // addresses by that length.
    EXPECT_EQ(mcp::genToken().size(), 48u);
    EXPECT_NE(mcp::genToken(), mcp::genToken());
    EXPECT_TRUE(mcp::sameSecret("abc", "abc"));
    EXPECT_FALSE(mcp::sameSecret("abc", "abd"));
    // A correct beginning is not enough: "abcd" against "abc" has to fail although the first three
    // characters agree.
    EXPECT_FALSE(mcp::sameSecret("abc", "abcd"));
}

TEST(McpService, ArgumentSummary) {
    const Json args = Json::parse(R"({"a": null, "b": 1, "c": "xyz", "d": true, "e": [1, 2], "f": "x"})");
    // Null arguments are skipped, so "a" is missing. Four entries are then shown, and "f", the
    // fifth non-null one, is left out.
    EXPECT_EQ(McpService::resumenArgs(args), "b=1 · c=xyz · d=true · e=[1,2]");
    // Long text is replaced by its length, here 41 characters, so one big argument cannot fill the
    // activity entry.
    EXPECT_EQ(McpService::resumenArgs(Json{{"k", std::string(41, 'a')}}), "k=(41 car.)");
    // The value goes by the key's name: under "password" it is hidden, even though it is short
    // enough to be shown.
    EXPECT_EQ(McpService::resumenArgs(Json{{"password", "hunter22"}}), "password=•••");
    EXPECT_EQ(McpService::resumenArgs(Json::object()), "");
}

// ---- the server over loopback ----

struct McpCurlAnswer {
    // Stays 0 when the output holds no status line, for example because curl could not connect, so
    // comparing it with a real status fails.
    int status = 0;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
};

// A running server for the application state, with a fresh settings file and a fake clock.
class McpServerTest : public ::testing::Test {
protected:
    // The settings are reset before the application state is built on top of them. Port 0 lets the
    // system choose a free port, so test runs do not collide. An error text returned by start()
    // ends the test at once, since nothing could answer afterwards.
    void SetUp() override {
        AppConfig::resetForTests();
        state_ = std::make_unique<AppState>();
        const auto error = test::runTask(server_.start(state_.get(), 0));
        ASSERT_FALSE(error) << *error;
        token_ = server_.sessionToken();
    }
    // The server is stopped while the state it was started with still exists, because the server
    // was handed a bare pointer to it.
    void TearDown() override { test::runTask(server_.stop()); }

    std::string base() const { return server_.baseUrl(); }

    // curl against the server, the event loop running meanwhile (the server answers on it).
    McpCurlAnswer curl(QStringList args) {
        QProcess process;
        // "-i" puts the response head into the output, where the code below parses it. The empty
        // "Expect:" header stops curl from asking for "100 Continue" on large bodies; that interim
        // reply would come first and be taken for the real answer.
        QStringList all = {"-s", "-i", "--max-time", "30", "-H", "Expect:"};
        all += args;
        process.start("curl", all);
        EXPECT_TRUE(process.waitForStarted());
        // The wait has to keep the event loop turning: a blocking wait for the process would also
        // block the server, and curl would run into its timeout. The 60 seconds are longer than
        // curl's own 30, so curl gives up first.
        EXPECT_TRUE(test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60000));
        const std::string out = process.readAllStandardOutput().toStdString();
        McpCurlAnswer answer;
        // The first blank line ends the head. Without one, the whole output is treated as head and
        // the body stays empty.
        const std::size_t split = out.find("\r\n\r\n");
        const std::string head = out.substr(0, split);
        answer.body = split == std::string::npos ? "" : out.substr(split + 4);
        std::size_t lineStart = 0;
        bool first = true;
        while (lineStart < head.size()) {
            std::size_t lineEnd = head.find("\r\n", lineStart);
            if (lineEnd == std::string::npos) lineEnd = head.size();
            const std::string line = head.substr(lineStart, lineEnd - lineStart);
            if (first) {
                // In "HTTP/1.1 405 ..." the status is the three characters from position 9, so a
                // line shorter than 12 characters has none to read.
                if (line.size() >= 12) answer.status = std::stoi(line.substr(9, 3));
                first = false;
            } else if (const auto colon = line.find(':'); colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                // The cast to unsigned char is needed because std::tolower is undefined for
                // negative values, which a plain char can hold.
                for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                // Skips the colon and the single space after it. When a header is repeated, the
                // last value wins.
                answer.headers[name] = line.substr(colon + 2);
            }
            lineStart = lineEnd + 2;
        }
        return answer;
    }

    // Posts a JSON body to /mcp. An empty bearer sends no Authorization header at all, which is
    // not the same as sending an empty token. The content type is set explicitly because curl
    // would otherwise announce form data.
    McpCurlAnswer post(const std::string& body, const std::string& bearer) {
        QStringList args = {"-X", "POST", "-H", "Content-Type: application/json", "--data-binary", QString::fromStdString(body)};
        if (!bearer.empty()) args += {"-H", QString::fromStdString("Authorization: Bearer " + bearer)};
        args += QString::fromStdString(base() + "/mcp");
        return curl(args);
    }

    // The order of these members matters: the data directory is created first and destroyed last,
    // and the server goes before the state it points to.
    test::TempDataDir data_;
    std::unique_ptr<AppState> state_;
    McpService server_;
    // Taken once in SetUp. After a test restarts the server this value is stale, because each
    // start makes a new session token.
    std::string token_;
};

TEST_F(McpServerTest, JsonRpcFrontOverCurl) {
    struct Case {
        std::string body;
        int status;
        std::string answer;  // exact JSON text, or empty for none
    };
    // Messages without an id get 202 and no body, except "ping", which is answered with a null id.
    // In a batch the silent ones are dropped and the rest stay in an array: a notification plus a
    // ping gives an array of one. A missing method is reported as "null", an empty batch and the
    // bare number 5 get 202, and an unknown tool is a protocol error, not a tool result.
    const std::vector<Case> cases = {
        {"[]", 202, ""},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", 202, ""},
        {R"([{"jsonrpc":"2.0","method":"a"},{"jsonrpc":"2.0","method":"b"}])", 202, ""},
        {R"([{"jsonrpc":"2.0","method":"n"},{"jsonrpc":"2.0","id":3,"method":"ping"}])", 200,
         R"([{"jsonrpc":"2.0","id":3,"result":{}}])"},
        {R"({"jsonrpc":"2.0","id":7})", 200,
         R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"Método no soportado: null"}})"},
        {R"({"jsonrpc":"2.0","method":"ping"})", 200, R"({"jsonrpc":"2.0","id":null,"result":{}})"},
        {"5", 202, ""},
        {R"({"jsonrpc":"2.0","id":"x","method":"tools/call","params":{"name":"nope"}})", 200,
         R"({"jsonrpc":"2.0","id":"x","error":{"code":-32601,"message":"Herramienta desconocida: nope"}})"},
    };
    for (const Case& c : cases) {
        const McpCurlAnswer answer = post(c.body, token_);
        EXPECT_EQ(answer.status, c.status) << c.body;
        // Compared as text, so key order and the type of the id count as well: 7 has to come back
        // as a number and "x" as a string.
        EXPECT_EQ(answer.body, c.answer) << c.body;
    }

    const McpCurlAnswer broken = post("{nope", token_);
    EXPECT_EQ(broken.status, 400);
    const Json error = Json::parse(broken.body);
    // The id is null because it could not be read from a body that does not parse.
    EXPECT_TRUE(error["id"].is_null());
    EXPECT_EQ(error["error"]["code"], -32700);
    EXPECT_TRUE(error["error"]["message"].get<std::string>().starts_with("Parse error: "));

    const Json init = Json::parse(
        post(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"probe"}}})", token_).body);
    EXPECT_EQ(init["result"], Json::parse(R"({"protocolVersion":"2024-11-05","capabilities":{"tools":{"listChanged":false}},
        "serverInfo":{"name":"Tolvex","version":"1.0.0"}})"));
    // Initializing writes a log entry too, with the name the client gave as its detail. The later
    // checks therefore work with differences in the tick, not with absolute values.
    EXPECT_EQ(server_.activity().back().kind, "conexión");
    EXPECT_EQ(server_.activity().back().detail, "probe");

    // Malformed UTF-8 is replaced, never refused.
    McpHttpRequest malformed;
    // This request enters at handle() directly, without a socket, so its exact bytes are under the
    // test's control.
    malformed.method = "POST";
    malformed.path = "/mcp";
    malformed.headers["authorization"] = "Bearer " + token_;
    // The byte FF cannot occur in UTF-8. In the source it has to be followed by something that is
    // not a hex digit, here the escaped quote, because a hex escape takes in every hex digit after
    // it.
    malformed.body = "{\"jsonrpc\":\"2.0\",\"id\":\"a\xff\",\"method\":\"ping\"}";
    // The bad byte comes back as EF BF BD, the UTF-8 form of the replacement character U+FFFD,
    // inside an otherwise normal answer.
    EXPECT_EQ(test::runTask(server_.handle(malformed)).body, "{\"jsonrpc\":\"2.0\",\"id\":\"a\xEF\xBF\xBD\",\"result\":{}}");

    // A tool call: its answer and its activity entry.
    const int ticks = server_.activityTick();
    Json call = Json::parse(post(R"({"jsonrpc":"2.0","id":2,"method":"tools/call",
        "params":{"name":"list_collections","arguments":"x"}})", token_).body);
    // "arguments" was the string "x" instead of an object, and the tool still runs. Its result
    // travels as text, so the empty list is the string "[]".
    EXPECT_EQ(call["result"]["content"][0]["text"], "[]");
    EXPECT_EQ(server_.activityTick(), ticks + 1);
    EXPECT_EQ(server_.activity().back().kind, "list_collections");
    EXPECT_EQ(server_.activity().back().result, "ok");
    // A tool's own failure: a tool error and its activity entry.
    call = Json::parse(post(R"({"jsonrpc":"2.0","id":3,"method":"tools/call",
        "params":{"name":"mock_control","arguments":{"action":"bogus"}}})", token_).body);
    // A failing tool answers inside "result" with isError set, unlike the unknown tool above,
    // which produced a JSON-RPC "error".
    EXPECT_EQ(call["result"]["isError"], true);
    EXPECT_EQ(call["result"]["content"][0]["text"], "action \"bogus\" no existe. Válidos: start, stop, status.");
    EXPECT_EQ(server_.activityTick(), ticks + 2);
    EXPECT_EQ(server_.activity().back().kind, "mock_control");
    EXPECT_EQ(server_.activity().back().result, "error");
}

// Each request breaks one or more rules, and the status shows which check came first. Origin is
// tested before the method, the method before the bearer, and the bearer before the body size.
TEST_F(McpServerTest, RefusalsComeInTheirOrder) {
    const std::string url = base() + "/mcp";
    const std::string auth = "Authorization: Bearer " + token_;
    // A plain GET without a token gets 405, not 401, so the method is checked before the bearer.
    EXPECT_EQ(curl({QString::fromStdString(url)}).status, 405);
    // Also a GET, but the foreign Origin decides first. The valid token does not help.
    EXPECT_EQ(curl({"-H", "Origin: http://evil.example", "-H", QString::fromStdString(auth), QString::fromStdString(url)}).status, 403);
    // Browsers send "Origin: null" for pages with an opaque origin. It is refused like a foreign
    // one instead of being treated as absent.
    EXPECT_EQ(curl({"-X", "POST", "-H", "Origin: null", "-H", QString::fromStdString(auth), "--data", "{}", QString::fromStdString(url)}).status, 403);
    // No header, an empty token, the scheme in lower case, and a wrong token: all four give the
    // same 401.
    for (const std::string& header : {std::string(), std::string("Authorization: Bearer "), "Authorization: bearer " + token_,
                                      std::string("Authorization: Bearer 0123")}) {
        QStringList args = {"-X", "POST", "--data", "{}"};
        if (!header.empty()) args += {"-H", QString::fromStdString(header)};
        args += QString::fromStdString(url);
        const McpCurlAnswer answer = curl(args);
        EXPECT_EQ(answer.status, 401) << header;
        // The 401 names the metadata document, which is where a client that has no token starts
        // the OAuth flow.
        EXPECT_EQ(answer.headers.at("www-authenticate"),
                  "Bearer resource_metadata=\"" + base() + "/.well-known/oauth-protected-resource\"");
    }
    // A foreign Host (a page reaching the port through a rebound name) is refused.
    EXPECT_EQ(curl({"-X", "POST", "-H", "Host: evil.example", "-H", QString::fromStdString(auth), "--data", "{}",
                    QString::fromStdString(url)})
                  .status,
              403);

    // Bodies up to the limit are read; one byte more is refused, and never before the bearer check.
    QTemporaryDir dir;
    // Whitespace after a JSON value is allowed, so this ping can be padded with spaces to an exact
    // size and still be answered.
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    // Writes the padded ping and returns "@path", curl's notation for reading a body from a file.
    // The size must not be smaller than the ping, or the unsigned subtraction wraps around.
    const auto writeBody = [&](const char* name, std::size_t size) {
        const std::string path = dir.filePath(name).toStdString();
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before curl opens it.
        std::ofstream(path, std::ios::binary) << ping << std::string(size - ping.size(), ' ');
        return QString::fromStdString("@" + path);
    };
    const QString exact = writeBody("exact.json", McpService::kMaxBody);
    const QString over = writeBody("over.json", McpService::kMaxBody + 1);
    const McpCurlAnswer fits = curl({"-X", "POST", "-H", QString::fromStdString(auth), "--data-binary", exact, QString::fromStdString(url)});
    EXPECT_EQ(fits.status, 200);
    EXPECT_EQ(fits.body, R"({"jsonrpc":"2.0","id":1,"result":{}})");
    EXPECT_EQ(curl({"-X", "POST", "-H", QString::fromStdString(auth), "--data-binary", over, QString::fromStdString(url)}).status, 413);
    // The same oversized body without a token gives 401: a caller without authorization learns
    // nothing about the limit.
    EXPECT_EQ(curl({"-X", "POST", "--data-binary", over, QString::fromStdString(url)}).status, 401);
    // The token endpoint takes no bearer, so here the size limit is the first thing to refuse the
    // request.
    EXPECT_EQ(curl({"-X", "POST", "--data-binary", over, QString::fromStdString(base() + "/token")}).status, 413);
}

TEST_F(McpServerTest, OauthCodeFlowOverCurl) {
    // Codes age, and the window for approval questions passes, on this clock, so the test can jump
    // minutes ahead without waiting.
    test::FakeClock clock;
    const Json discovery = Json::parse(curl({QString::fromStdString(base() + "/.well-known/oauth-authorization-server")}).body);
    EXPECT_EQ(discovery["token_endpoint"], base() + "/token");
    EXPECT_EQ(discovery["code_challenge_methods_supported"], Json::array({"S256"}));
    // "--data" with empty text makes this a POST. The metadata is served for that method too, and
    // under the path with "/mcp" appended.
    const Json resource = Json::parse(curl({"--data", "", QString::fromStdString(base() + "/.well-known/oauth-protected-resource/mcp")}).body);
    EXPECT_EQ(resource["resource"], base() + "/mcp");

    // An empty registration succeeds with default values, and the foreign Origin that /mcp refuses
    // with 403 is accepted here.
    const McpCurlAnswer empty = curl({"--data", "", "-H", "Origin: http://x", QString::fromStdString(base() + "/register")});
    EXPECT_EQ(empty.status, 201);
    EXPECT_EQ(Json::parse(empty.body)["client_name"], "Cliente MCP");
    EXPECT_EQ(Json::parse(empty.body)["redirect_uris"], Json::array());
    const Json client = Json::parse(curl({"-X", "POST", "--data", R"({"client_name":"Agente","redirect_uris":["http://127.0.0.1:1/cb"]})",
                                          QString::fromStdString(base() + "/register")})
                                         .body);

    std::vector<std::string> asked;
    bool approve = true;
    // The hook reads "approve" at the time of each question, so changing the variable later in the
    // test changes the user's answer.
    server_.oauthApproveHook = [&](const std::string& name, const std::string& redirect) -> QCoro::Task<bool> {
        asked.push_back(name + " → " + redirect);
        co_return approve;
    };
    const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
    const std::string challenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
    // The address already has a query, so the tests can see that results are added with "&" and
    // "keep=1" survives. Nothing has to listen on port 1, because curl is run without following
    // redirects.
    const std::string redirect = "http://127.0.0.1:1/cb?keep=1";
    const auto authorize = [&](const std::string& query) {
        return curl({"-G", QString::fromStdString(base() + "/authorize?" + query)});
    };
    // Cuts the 48 characters after "code=" out of the redirect. It is meant for granted answers;
    // without a Location header at() throws.
    const auto codeOf = [](const McpCurlAnswer& a) {
        const std::string location = a.headers.at("location");
        const auto at = location.find("code=");
        return location.substr(at + 5, 48);
    };
    // The redirect address is encoded as a whole, so that its own "?" and "=" are not read as part
    // of the outer query. The state is "s 1", with a space that has to survive the round trip.
    const std::string goodQuery = "response_type=code&client_id=" + client["client_id"].get<std::string>() +
                                  "&code_challenge=" + challenge + "&code_challenge_method=S256&state=s%201" +
                                  "&redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2Fcb%3Fkeep%3D1";

    // A redirect to a foreign host is answered directly with 400. Sending even an error there
    // would mean redirecting the browser to that host.
    EXPECT_EQ(authorize("response_type=code&redirect_uri=http%3A%2F%2Fevil.example%2Fcb").status, 400);
    // Here the redirect is loopback, so the missing S256 method is reported to the client through
    // the redirect, together with its state.
    const McpCurlAnswer plain = authorize("response_type=code&code_challenge=abc&state=z&redirect_uri=http%3A%2F%2Flocalhost%2Fcb");
    EXPECT_EQ(plain.status, 302);
    EXPECT_EQ(plain.headers.at("location"), "http://localhost/cb?error=invalid_request&state=z");
    // Neither invalid request reached the user: parameters are checked before the approval
    // question.
    EXPECT_TRUE(asked.empty());

    const McpCurlAnswer granted = authorize(goodQuery);
    ASSERT_EQ(granted.status, 302);
    EXPECT_TRUE(granted.headers.at("location").starts_with("http://127.0.0.1:1/cb?keep=1&code="));
    EXPECT_TRUE(granted.headers.at("location").ends_with("&state=s%201"));
    // The user is shown the registered client name and the decoded redirect address, not the
    // encoded form from the query.
    EXPECT_EQ(asked, (std::vector<std::string>{"Agente → " + redirect}));
    EXPECT_EQ(server_.activity().back().detail, "Conexión de \"Agente\"");
    EXPECT_EQ(server_.activity().back().result, "autorizado");

    // "--data-urlencode" encodes what follows the first "=", so the redirect address with its own
    // query arrives as a single value.
    const auto exchange = [&](const std::string& code, const std::string& codeVerifier, const std::string& uri) {
        return curl({"-X", "POST", "--data-urlencode", "grant_type=authorization_code", "--data-urlencode",
                     QString::fromStdString("code=" + code), "--data-urlencode",
                     QString::fromStdString("code_verifier=" + codeVerifier), "--data-urlencode",
                     QString::fromStdString("redirect_uri=" + uri), QString::fromStdString(base() + "/token")});
    };
    // A wrong verifier spends the code: the right one then fails too.
    const std::string first = codeOf(granted);
    EXPECT_EQ(exchange(first, verifier + "x", redirect).body, R"({"error":"invalid_grant"})");
    EXPECT_EQ(exchange(first, verifier, redirect).body, R"({"error":"invalid_grant"})");

    // The redirect address must match in every character.
    EXPECT_EQ(exchange(codeOf(authorize(goodQuery)), verifier, "http://127.0.0.1:1/cb").status, 400);

    // Nine minutes and 59 seconds later a code is still good; once used it is gone.
    const std::string second = codeOf(authorize(goodQuery));
    // 9 * 60 * 1000 + 59 * 1000 = 599000 ms, one second short of the ten minutes.
    clock.advance(9 * 60 * 1000 + 59 * 1000);
    const McpCurlAnswer token = exchange(second, verifier, redirect);
    ASSERT_EQ(token.status, 200) << token.body;
    const Json tokenJson = Json::parse(token.body);
    EXPECT_EQ(tokenJson["token_type"], "Bearer");
    EXPECT_EQ(tokenJson["scope"], "mcp");
    const std::string access = tokenJson["access_token"];
    EXPECT_EQ(exchange(second, verifier, redirect).body, R"({"error":"invalid_grant"})");
    // The token from the exchange opens /mcp just as the session token does.
    EXPECT_EQ(post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", access).status, 200);
    // Only the token's hash is kept in the settings.
    for (const std::string& stored : AppConfig::mcpAccessTokens()) EXPECT_EQ(stored.find(access), std::string::npos);

    // Ten whole minutes is too late; the rate limit lets a few questions through per minute.
    clock.advance(60 * 1000);
    const std::string third = codeOf(authorize(goodQuery));
    // Exactly 600000 ms: the limit itself is already too late, so a code's age has to be below ten
    // minutes.
    clock.advance(10 * 60 * 1000);
    EXPECT_EQ(exchange(third, verifier, redirect).body, R"({"error":"invalid_grant"})");
    EXPECT_EQ(exchange("", verifier, redirect).status, 400);
    EXPECT_EQ(curl({"-X", "POST", "--data", "grant_type=password", QString::fromStdString(base() + "/token")}).body,
              R"({"error":"unsupported_grant_type"})");

    approve = false;
    // A refusal also goes back through the redirect, with access_denied in place of a code and
    // with the state preserved.
    const McpCurlAnswer refused = authorize(goodQuery);
    EXPECT_EQ(refused.headers.at("location"), "http://127.0.0.1:1/cb?keep=1&error=access_denied&state=s%201");
    EXPECT_EQ(server_.activity().back().result, "rechazado");

    // Revoking drops every access token; a restart forgets clients and codes.
    AppConfig::clearMcpAccessTokens();
    // The same token was accepted earlier in this test. Clearing the stored hashes shuts it out at
    // once, without a restart.
    EXPECT_EQ(post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", access).status, 401);
}

TEST_F(McpServerTest, ApprovalsAreAskedOneAtATimeAndRateLimited) {
    test::FakeClock clock;
    std::vector<std::string> asked;
    // Sends a minimal authorization request straight to handle() and returns the value of the
    // first response header, which is the redirect address.
    const auto authorize = [&] {
        McpHttpRequest request;
        request.method = "GET";
        request.path = "/authorize";
        request.query = {{"response_type", "code"}, {"code_challenge", "c"}, {"code_challenge_method", "S256"},
                         {"redirect_uri", "http://127.0.0.1/cb"}};
        return test::runTask(server_.handle(request)).headers.front().second;
    };
    // While one question is open, another authorization is turned away without asking.
    bool answered = false;
    // The sleep runs in real time although the server's clock is fake. Once "answered" is true the
    // loop no longer waits, so the later calls in this test are approved immediately.
    server_.oauthApproveHook = [&](const std::string& name, const std::string&) -> QCoro::Task<bool> {
        asked.push_back(name);
        while (!answered) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_return true;
    };
    McpHttpRequest pending;
    pending.method = "GET";
    pending.path = "/authorize";
    pending.query = {{"response_type", "code"}, {"code_challenge", "c"}, {"code_challenge_method", "S256"},
                     {"redirect_uri", "http://127.0.0.1/first"}};
    std::optional<McpHttpResponse> first;
    // The lambda captures nothing on purpose. Its coroutine outlives the temporary lambda object,
    // so captures would dangle, while parameters live in the coroutine's own frame. The two
    // references point to objects that outlast the wait.
    auto waiting = [](McpService& s, McpHttpRequest r, std::optional<McpHttpResponse>& out) -> QCoro::Task<void> {
        out = co_await s.handle(std::move(r));
    }(server_, pending, first);
    // The second request must not be sent before the first question is really open, or it would be
    // asked instead of refused.
    ASSERT_TRUE(test::waitUntil([&] { return asked.size() == 1; }));
    EXPECT_EQ(authorize(), "http://127.0.0.1/cb?error=temporarily_unavailable");
    answered = true;
    ASSERT_TRUE(test::waitUntil([&] { return first.has_value(); }));
    // The request that had been waiting still gets its code; the refused one in between did not
    // disturb it.
    EXPECT_NE(first->headers.front().second.find("code="), std::string::npos);

    // A few questions a minute at most.
    for (int i = 1; i < McpService::kApprovalsPerWindow; ++i) EXPECT_NE(authorize().find("code="), std::string::npos);
    // The pending request used the first place and the loop, starting at 1, used the remaining
    // ones. The window is full now, so this one is turned away.
    EXPECT_EQ(authorize(), "http://127.0.0.1/cb?error=temporarily_unavailable");
    // Moving ahead by the exact length of the window is enough to open it again.
    clock.advance(McpService::kApprovalWindowMs);
    EXPECT_NE(authorize().find("code="), std::string::npos);
    // One pending question, kApprovalsPerWindow - 1 from the loop and one after the window passed.
    // The two refused requests asked nothing.
    EXPECT_EQ(asked.size(), static_cast<std::size_t>(McpService::kApprovalsPerWindow + 1));
}

TEST_F(McpServerTest, PolicyTable) {
    struct Case {
        std::string writePolicy;
        std::string execPolicy;
        std::string cap;
        // False means that no hook is installed, as when there is no window to ask in.
        bool hook;
        McpDecision answer;
        bool allowed;
        std::string result;
        // How often the hook has to be called: 0 where the policy decides alone, 1 where the user
        // is asked.
        int questions;
    };
    // In the rows decided without a question the hook would answer the opposite of the expected
    // result, so an unwanted question changes the outcome too. An unknown policy such as "never"
    // falls back to asking. The last row shows that blocking writes leaves execution to its own
    // policy.
    const std::vector<Case> cases = {
        {"block", "ask", "write", true, McpDecision::allowOnce, false, "bloqueado", 0},
        {"always", "block", "write", true, McpDecision::deny, true, "permitido (política: always)", 0},
        {"ask", "session", "exec", true, McpDecision::deny, true, "permitido (política: session)", 0},
        {"ask", "ask", "write", false, McpDecision::allowOnce, false, "denegado (sin UI)", 0},
        {"ask", "ask", "write", true, McpDecision::allowOnce, true, "permitido", 1},
        {"ask", "ask", "exec", true, McpDecision::deny, false, "denegado", 1},
        {"never", "ask", "write", true, McpDecision::allowOnce, true, "permitido", 1},
        {"block", "ask", "exec", true, McpDecision::allowOnce, true, "permitido", 1},
    };
    for (const Case& c : cases) {
        AppConfig::setMcpWritePolicy(c.writePolicy);
        AppConfig::setMcpExecPolicy(c.execPolicy);
        int questions = 0;
        // Removes the hook of the previous row, which refers to a counter that no longer exists.
        // Rows without a hook depend on this.
        server_.confirmHook = nullptr;
        if (c.hook)
            server_.confirmHook = [&](const std::string&, const std::string&) -> QCoro::Task<McpDecision> {
                ++questions;
                co_return c.answer;
            };
        auto note = std::make_shared<McpCallNote>();
        EXPECT_EQ(test::runTask(server_.authorize("create_request", "hacer algo", c.cap, note)), c.allowed)
            << c.writePolicy << "/" << c.execPolicy << " " << c.cap;
        // authorize() leaves its verdict in the note. Since allowOnce grants nothing beyond the
        // one call, the later "write" row is asked again although an earlier one was allowed.
        EXPECT_EQ(note->pendingResult, c.result);
        // The detail is filled in for refusals as well, so a blocked call can still say what it
        // wanted to do.
        EXPECT_EQ(note->pendingDetail, "hacer algo");
        EXPECT_EQ(questions, c.questions);
    }
}

// Three calls arrive together, two for "write" and one for "exec". They must be asked one after
// another, and the answer to the first question settles the second call without asking.
TEST_F(McpServerTest, SessionGrantsNoticesAndQueuedQuestions) {
    AppConfig::setMcpWritePolicy("ask");
    AppConfig::setMcpExecPolicy("ask");
    std::vector<std::string> notices;
    server_.noticeHook = [&](const std::string& text) { notices.push_back(text); };
    // Stands in for the application's masking of secrets. The notice is checked below to have
    // passed through it.
    server_.maskSecretText = [](std::string text) {
        const auto at = text.find("s3cr3t");
        if (at != std::string::npos) text.replace(at, 6, "••••••");
        return text;
    };
    // The hook answers only when the test says so, so two questions could overlap.
    int open = 0, most = 0, asked = 0;
    // Set anew by each question and bound to a flag inside that question's coroutine, so it may be
    // called only while the question is still open.
    std::function<void()> release;
    McpDecision answer = McpDecision::allowSession;
    server_.confirmHook = [&](const std::string&, const std::string&) -> QCoro::Task<McpDecision> {
        ++asked;
        // Records the highest number of questions open at once. It has to stay at 1.
        most = std::max(most, ++open);
        bool done = false;
        release = [&done] { done = true; };
        while (!done) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        --open;
        co_return answer;
    };
    auto first = std::make_shared<McpCallNote>();
    auto second = std::make_shared<McpCallNote>();
    auto third = std::make_shared<McpCallNote>();
    // Empty means still waiting, which a plain bool could not tell apart from a refusal.
    std::optional<bool> a, b, c;
    // As before, nothing is captured: the coroutine keeps its parameters, but not the lambda
    // object it was started from.
    auto run = [](McpService& s, std::string cap, std::shared_ptr<McpCallNote> note, std::optional<bool>& out) -> QCoro::Task<void> {
        out = co_await s.authorize("create_request", "clave s3cr3t\nsegunda línea", cap, note);
    };
    auto ta = run(server_, "write", first, a);
    auto tb = run(server_, "write", second, b);
    auto tc = run(server_, "exec", third, c);
    ASSERT_TRUE(test::waitUntil([&] { return asked == 1; }));
    // Gives the two waiting calls a chance to open a question of their own, which would raise
    // "most" above 1.
    test::pump();
    EXPECT_EQ(most, 1);
    release();
    // The session grant covers the waiting write question; the exec one is still asked.
    ASSERT_TRUE(test::waitUntil([&] { return a && b && asked == 2; }));
    EXPECT_EQ(first->pendingResult, "permitido");
    // The wording differs for a call that was let through without a question: it carries the
    // policy in force, "ask", while the call the user answered says plainly "permitido".
    EXPECT_EQ(second->pendingResult, "permitido (política: ask)");
    // Set before the release, because the hook reads the answer after its loop ends.
    answer = McpDecision::deny;
    release();
    ASSERT_TRUE(test::waitUntil([&] { return c.has_value(); }));
    EXPECT_FALSE(*c);
    EXPECT_EQ(most, 1);
    // Three calls but two notices: one for each question shown, none for the call covered by the
    // grant.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0], "clave ••••••\nsegunda línea");

    // A restart forgets the grant.
    EXPECT_EQ(server_.sessionAllowed().count("write"), 1u);
    // Calling start() on a running server restarts it.
    ASSERT_FALSE(test::runTask(server_.start(state_.get(), 0)));
    EXPECT_TRUE(server_.sessionAllowed().empty());
}

TEST_F(McpServerTest, ActivityLogKeepsForty) {
    const int ticks = server_.activityTick();
    for (int i = 0; i < 41; ++i) server_.log("k", std::to_string(i), "ok");
    // The tick counts every entry written, not the entries kept, so it goes on rising when the log
    // is full.
    EXPECT_EQ(server_.activityTick(), ticks + 41);
    ASSERT_EQ(server_.activity().size(), 40u);
    // Entries "0" to "40" were written. The oldest one, "0", was dropped, so the log now begins
    // with "1".
    EXPECT_EQ(server_.activity().front().detail, "1");
}

// A server whose tools fail in a way nobody foresaw.
class McpThrowingToolServer : public McpService {
protected:
    // Fills in the note before it throws, so the tests can see that a detail noted before a
    // failure still reaches the log. Only list_flows succeeds, always with id 1; the tests look at
    // the log and the status, not at that id.
    QCoro::Task<Json> dispatchTool(Json params, Json, std::shared_ptr<McpCallNote> note) override {
        note->pendingDetail = "detalle";
        if (params.value("name", "") == "list_flows") co_return Json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", Json::object()}};
        throw std::runtime_error("boom");
    }
};

TEST(McpServerFailures, AnUnforeseenToolFailureIsLoggedAndAnswers400) {
    test::TempDataDir data;
    AppConfig::resetForTests();
    McpThrowingToolServer server;
    // A null state is enough here, because the overridden tools do not touch it.
    ASSERT_FALSE(test::runTask(server.start(nullptr, 0)));
    const auto post = [&](const std::string& body) {
        McpHttpRequest request;
        request.method = "POST";
        request.path = "/mcp";
        request.headers["authorization"] = "Bearer " + server.sessionToken();
        request.body = body;
        return test::runTask(server.handle(request));
    };
    const McpHttpResponse single = post(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_flow"}})");
    EXPECT_EQ(single.status, 400);
    // An exception that escapes a tool is answered like a body that cannot be parsed: code -32700,
    // a null id and the exception's text, although the request itself was well formed.
    EXPECT_EQ(single.body, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: boom"}})");
    ASSERT_EQ(server.activity().size(), 1u);
    EXPECT_EQ(server.activity().back().kind, "get_flow");
    EXPECT_EQ(server.activity().back().detail, "detalle");
    EXPECT_EQ(server.activity().back().result, "error");
    // In a batch, the others finish and are logged, and the whole batch answers 400.
    const McpHttpResponse batch = post(R"([{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_flow"}},
        {"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_flows"}}])");
    EXPECT_EQ(batch.status, 400);
    // One entry from the single call and two from the batch. The call that throws is logged as
    // well as the one after it.
    EXPECT_EQ(server.activity().size(), 3u);
    EXPECT_EQ(server.activity().back().result, "ok");
    // This test does not use the fixture, so it has to stop its own server before the objects go
    // away.
    test::runTask(server.stop());
}

TEST_F(McpServerTest, AConfirmationHookThatThrowsCountsAsARefusal) {
    AppConfig::setMcpWritePolicy("ask");
    server_.confirmHook = [](const std::string&, const std::string&) -> QCoro::Task<McpDecision> {
        throw std::runtime_error("dialog broke");
        // Not reached, but needed: it turns the lambda into a coroutine. Without it the exception
        // would leave the call itself instead of arriving when the task is awaited.
        co_return McpDecision::allowOnce;
    };
    const Json call = Json::parse(post(R"({"jsonrpc":"2.0","id":1,"method":"tools/call",
        "params":{"name":"set_environment","arguments":{}}})", token_).body);
    // The failed dialog becomes an ordinary tool error, so the client gets a complete answer and
    // the log records a denial, not an error.
    EXPECT_EQ(call["result"]["isError"], true);
    EXPECT_EQ(server_.activity().back().kind, "set_environment");
    EXPECT_EQ(server_.activity().back().result, "denegado");
}

TEST_F(McpServerTest, PingsAnswerWhileCallsWaitAndStopDropsThem) {
    AppConfig::setMcpWritePolicy("ask");
    // "asked" counts the questions opened and "answered" the ones finished. The hook refers to all
    // three variables, so the test must not end while a question is still waiting on them.
    int asked = 0;
    bool answer = false;
    int answered = 0;
    // The user answers "for the session" only when the test says so.
    server_.confirmHook = [&](const std::string&, const std::string&) -> QCoro::Task<McpDecision> {
        ++asked;
        while (!answer) co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        ++answered;
        co_return McpDecision::allowSession;
    };
    // Ten calls wait on a question (one asked, nine queued) on ten workers; a ping still answers.
    std::vector<std::unique_ptr<QProcess>> waiting;
    for (int i = 0; i < 10; ++i) {
        auto p = std::make_unique<QProcess>();
        // Each curl prints the status code alone and discards the body. It has no time limit, so
        // nothing but an answer or a closed connection ends it.
        p->start("curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}", "-X", "POST", "-H",
                          QString::fromStdString("Authorization: Bearer " + token_), "--data",
                          R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"mock_control",)"
                          R"("arguments":{"action":"start","port":0}}})",
                          QString::fromStdString(base() + "/mcp")});
        waiting.push_back(std::move(p));
    }
    ASSERT_TRUE(test::waitUntil([&] { return asked == 1; }, 30000));
    EXPECT_EQ(post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", token_).status, 200);
    // None of the ten has been answered yet, so the ping really overtook them.
    for (auto& p : waiting) EXPECT_EQ(p->state(), QProcess::Running);
    // Stopping must not wait for the open question, as nobody has answered it at this point.
    // TearDown stops the server once more, so stop() has to accept a server that is already
    // stopped.
    test::runTask(server_.stop());
    for (auto& p : waiting) {
        EXPECT_TRUE(test::waitUntil([&] { return p->state() == QProcess::NotRunning; }, 30000));
        EXPECT_NE(p->readAllStandardOutput(), "200");
    }
    // The question on screen stays until answered; the dropped calls ask nothing more, and a
    // late "for the session" grants nothing.
    answer = true;
    // Waits until the hook has finished, both to see what the late answer does and because the
    // hook still uses this test's local variables.
    ASSERT_TRUE(test::waitUntil([&] { return answered == 1; }, 30000));
    // Lets everything woken by the answer run, so that a further question or a late grant would
    // show up in the checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(server_.sessionAllowed().empty());
}

// Ten thousand connections that never send a byte hold no worker: an authorized ping on a fresh
// connection is answered within a second (curl's own clock, connection included).
TEST_F(McpServerTest, PingAnswersThroughTenThousandIdleConnections) {
    constexpr std::size_t kIdle = 10000;
    // The limit is raised before any connection is opened. Where the system does not allow it the
    // test is skipped, because the failure would say nothing about the server.
    if (!test::IdleConnections::raiseFileLimit(kIdle + 4096))
        GTEST_SKIP() << "this process may not open " << kIdle + 4096 << " files";
    test::IdleConnections idle(server_.effectivePort(), kIdle);
    // All connections must really stand before timing begins, or the pings would be measured
    // against a lighter load.
    ASSERT_EQ(idle.established(), kIdle);
    // Every round starts a new curl process and so opens a new connection, which has to be
    // accepted beside the idle ones.
    for (int i = 0; i < 3; ++i) {
        QProcess ping;
        ping.start("curl", {"-s", "-o", "/dev/null", "-w", "%{http_code} %{time_total}", "--max-time", "30", "-X", "POST",
                            "-H", "Content-Type: application/json", "-H",
                            QString::fromStdString("Authorization: Bearer " + token_), "--data",
                            R"({"jsonrpc":"2.0","id":1,"method":"ping"})", QString::fromStdString(base() + "/mcp")});
        ASSERT_TRUE(test::waitUntil([&] { return ping.state() == QProcess::NotRunning; }, 60000));
        // The output has two parts, such as "200 0.012": the status and the seconds curl needed in
        // total.
        const QStringList out = QString::fromUtf8(ping.readAllStandardOutput()).split(' ');
        ASSERT_EQ(out.size(), 2) << out.join(' ').toStdString();
        EXPECT_EQ(out[0], "200");
        EXPECT_LT(out[1].toDouble(), 1.0) << out[1].toStdString() << " s";
    }
}

// Reads how much memory the process holds in RAM. The second number in statm counts pages, so with
// 4096-byte pages 25600 of them give 25600 * 4 = 102400 KB, or 100 MB. If the file cannot be read,
// the result is 0.
long mcpResidentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// An 8 MB batch of pings parses into some hundred MB of JSON values and tasks; once it is
// answered the process gives that memory back (it used to keep about 300 MB for good).
TEST_F(McpServerTest, ALargeBatchGivesItsMemoryBack) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory quarantined";
#endif
    std::string batch = "[";
    // The size is tested before an entry is added. The 200 bytes held back leave room for one more
    // entry, about 40 bytes plus the digits of its id, and for the closing bracket, so the batch
    // stays within the limit.
    for (int i = 0; batch.size() < McpService::kMaxBody - 200; ++i) {
        if (i) batch += ",";
        batch += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"ping"})";
    }
    batch += "]";
    QTemporaryDir dir;
    const QString file = dir.filePath("batch.json");
    std::ofstream(file.toStdString()) << batch;
    // One small request first, so that memory taken on first use is already part of the starting
    // value.
    EXPECT_EQ(post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", token_).status, 200);
    const long before = mcpResidentKb();
    // Both rounds are measured against the same starting value, so a loss adds up: 60 MB kept per
    // round would pass the first time and fail the second, at 120 MB.
    for (int round = 0; round < 2; ++round) {
        QProcess p;
        p.start("curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "60", "-X", "POST", "-H",
                         "Content-Type: application/json", "-H", QString::fromStdString("Authorization: Bearer " + token_),
                         "--data-binary", "@" + file, QString::fromStdString(base() + "/mcp")});
        ASSERT_TRUE(test::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 120000));
        EXPECT_EQ(p.readAllStandardOutput(), "200");
        // The memory goes back just after the answer is written: waited for, not raced.
        long grownKb = 0;
        // The growth is stored while it is being tested, so the failure message can report the
        // last reading. The bound is in KB: 96 * 1024 = 98304, that is 96 MB.
        EXPECT_TRUE(test::waitUntil([&] { return (grownKb = mcpResidentKb() - before) < 96 * 1024; }, 20000))
            << "round " << round << ": the process kept " << grownKb / 1024 << " MB";
    }
}

TEST(McpServerStart, BusyPortAndOnlyLoopback) {
    test::TempDataDir data;
    AppConfig::resetForTests();
    McpService server;
    QTcpServer holder;
    // Occupies a port chosen by the system, so the first start below is certain to find it taken.
    ASSERT_TRUE(holder.listen(QHostAddress("127.0.0.1"), 0));
    const int ticks = server.stateTick();
    const auto busy = test::runTask(server.start(nullptr, holder.serverPort()));
    ASSERT_TRUE(busy);
    EXPECT_TRUE(busy->starts_with("Puerto " + std::to_string(holder.serverPort()) + " ocupado: ")) << *busy;
    EXPECT_FALSE(server.running());
    // A failed start counts as a change of state too, so whoever watches the tick learns about the
    // error.
    EXPECT_GT(server.stateTick(), ticks);
    // No bridge token is stored for a server that is not running.
    EXPECT_TRUE(AppConfig::mcpBridgeToken().empty());

    // The same object can be started after a failed attempt.
    ASSERT_FALSE(test::runTask(server.start(nullptr, 0)));
    EXPECT_EQ(AppConfig::mcpBridgeToken().size(), 48u);
    // A restart makes new session and bridge tokens; the previous ones open nothing.
    const std::string oldBridge = AppConfig::mcpBridgeToken();
    const std::string oldSession = server.sessionToken();
    ASSERT_FALSE(test::runTask(server.start(nullptr, 0)));
    // bearerValid() takes the whole header value, scheme included.
    EXPECT_FALSE(server.bearerValid("Bearer " + oldBridge));
    EXPECT_FALSE(server.bearerValid("Bearer " + oldSession));
    EXPECT_TRUE(server.bearerValid("Bearer " + AppConfig::mcpBridgeToken()));
    EXPECT_TRUE(server.bearerValid("Bearer " + server.sessionToken()));
    // An access token minted for a fixed-token agent opens the endpoint until revoked.
    const std::string minted = server.mintClientToken();
    EXPECT_TRUE(server.bearerValid("Bearer " + minted));
    AppConfig::clearMcpAccessTokens();
    EXPECT_FALSE(server.bearerValid("Bearer " + minted));
    EXPECT_EQ(server.connectCommand(), "claude mcp add --transport http tolvex " + server.baseUrl() + "/mcp");
    // No application state: a tool call answers -32000.
    McpHttpRequest call;
    call.method = "POST";
    call.path = "/mcp";
    // The bridge token opens the endpoint as well, so the error below comes from the missing state
    // and not from a refused bearer.
    call.headers["authorization"] = "Bearer " + AppConfig::mcpBridgeToken();
    call.body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_flows"}})";
    EXPECT_EQ(Json::parse(test::runTask(server.handle(call)).body)["error"]["code"], -32000);

    // Any address outside loopback will do; with several, the last one found is used.
    std::optional<QHostAddress> outside;
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) outside = address;
    if (outside) {
        QProcess probe;
        // Asks for the same port on the machine's outside address, where nothing may answer. The
        // wait keeps the event loop running, so a server listening there would have its chance to
        // reply.
        probe.start("curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "10",
                             QString("http://%1:%2/mcp").arg(outside->toString()).arg(server.effectivePort())});
        ASSERT_TRUE(test::waitUntil([&] { return probe.state() == QProcess::NotRunning; }, 30000));
        // curl prints 000 when it received no HTTP answer at all, so even a refusal with a proper
        // status would fail here.
        EXPECT_EQ(probe.readAllStandardOutput(), "000");
        EXPECT_NE(probe.exitCode(), 0);
    }
    test::runTask(server.stop());
    EXPECT_FALSE(server.running());
    // Once stopped, there is no port in use, and the one from the settings is reported instead.
    EXPECT_EQ(server.effectivePort(), AppConfig::mcpPort());
    // Skipping comes last, so every other check has already run on a machine without such an
    // address.
    if (!outside) GTEST_SKIP() << "no non-loopback IPv4 address on this machine";
}

TEST_F(McpServerTest, ReferenceSdkClientConnectsWithOauth) {
    if (QStandardPaths::findExecutable("node").isEmpty()) GTEST_SKIP() << "node is not installed";
    const QString script = test::peersDir() + "/mcp_sdk_oauth_client.mjs";
    // Approves without asking, because the script has no user in front of it.
    server_.oauthApproveHook = [](const std::string&, const std::string&) -> QCoro::Task<bool> { co_return true; };
    QProcess node;
    node.setWorkingDirectory(test::peersDir());
    node.start("node", {script, QString::fromStdString(base())});
    // The script talks to the server in this process, so the event loop has to run until it ends.
    ASSERT_TRUE(test::waitUntil([&] { return node.state() == QProcess::NotRunning; }, 120000));
    const std::string out = node.readAllStandardOutput().toStdString();
    ASSERT_EQ(node.exitCode(), 0) << out << node.readAllStandardError().toStdString();
    // The whole standard output is parsed as one JSON document, so the script must print nothing
    // else there.
    const Json seen = Json::parse(out);
    EXPECT_EQ(seen["steps"], Json::array({"register", "authorize", "token"}));
    EXPECT_EQ(seen["stateEchoed"], true);
    EXPECT_EQ(seen["server"]["name"], "Tolvex");
    EXPECT_EQ(seen["schemaErrors"], Json::array());
    // The client has to see every tool of the catalogue in the same order, with none lost on the
    // way.
    Json names = Json::array();
    for (const Json& tool : mcp::toolDefs()) names.push_back(tool["name"]);
    EXPECT_EQ(seen["tools"], names);
}

// With no workspace open, the tools that would store something new say so and store nothing,
// before any question; a workspace opened afterwards has nothing of those calls in it.
TEST_F(McpServerTest, SdkToolsWithNoWorkspaceOpenStoreNothing) {
    if (QStandardPaths::findExecutable("node").isEmpty()) GTEST_SKIP() << "node is not installed";
    AppConfig::setMcpWritePolicy("ask");
    int asked = 0;
    // The hook would allow the call, so a tool that asked too early would both be counted and go
    // on to its storing step.
    server_.confirmHook = [&asked](const std::string&, const std::string&) -> QCoro::Task<McpDecision> {
        ++asked;
        co_return McpDecision::allowOnce;
    };
    // A small but complete description with one path, so the import has something it could store.
    const std::string spec = "openapi: 3.0.0\ninfo: {title: t, version: '1'}\npaths:\n  /b:\n    get:\n      responses:\n"
                             "        '200': {description: ok}\n";
    // The arguments are filled in for each tool, so the missing workspace is what stops the call.
    const Json calls = Json::array({
        Json{{"name", "create_environment"}, {"arguments", {{"name", "Dev"}}}},
        Json{{"name", "create_collection"}, {"arguments", {{"name", "Shop"}}}},
        Json{{"name", "set_variable"}, {"arguments", {{"scope", "globals"}, {"key", "base"}, {"value", "http://127.0.0.1"}}}},
        Json{{"name", "delete_variable"}, {"arguments", {{"scope", "globals"}, {"key", "base"}}}},
        Json{{"name", "create_flow"},
             {"arguments", {{"name", "F"}, {"steps", Json::array({Json{{"name", "fin"}, {"message", "hecho"}}})}}}},
        Json{{"name", "import_openapi"}, {"arguments", {{"spec", spec}}}},
    });
    const Json seen = test::runSdkTokenClient(server_, calls);
    ASSERT_FALSE(seen.contains("error")) << seen.dump();
    ASSERT_EQ(seen["calls"].size(), calls.size());
    for (const Json& call : seen["calls"]) {
        EXPECT_TRUE(call["isError"].get<bool>()) << call.dump();
        // The exact text matters: another error would mean that the tool failed for a different
        // reason.
        EXPECT_EQ(call["text"], mcp::kNoWorkspace) << call.dump();
    }
    EXPECT_EQ(asked, 0);
    // The state itself refuses a new collection too, not just the tools in front of it.
    EXPECT_FALSE(state_->addWholeCollection(Collection{}).ok());

    // The workspace opened afterwards: a clean repository, and nothing new in memory either.
    test::TempWorkspace root;
    // The workspace layout is created before the commit, so its files belong to the seed and do
    // not appear as changes later.
    ASSERT_TRUE(Storage::ensureLayout(root.path()).ok());
    test::setGitIdentity();
    test::git(root.path(), {"init", "-q", "-b", "main"});
    test::git(root.path(), {"add", "-A"});
    test::git(root.path(), {"commit", "-q", "-m", "seed"});
    test::runTask(state_->openWorkspace(root.path()));
    ASSERT_TRUE(state_->activeWorkspacePath());
    // Lists untracked files one by one, so a single file written by the earlier calls, or by
    // opening the workspace, would show up here.
    EXPECT_EQ(test::git(root.path(), {"status", "--porcelain", "--untracked-files=all"}), "");
    // The calls might also have left something in memory that was never written to disk, so each
    // kind of item is checked separately.
    EXPECT_TRUE(state_->collections().empty());
    EXPECT_TRUE(state_->environments().empty());
    EXPECT_TRUE(state_->globals().empty());
    EXPECT_TRUE(state_->flows().empty());
}

}  // namespace
}  // namespace tolvex
