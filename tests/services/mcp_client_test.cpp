// The MCP client against real servers: the reference server over stdio and streamable HTTP, a
// scripted stdio server for the edge cases, and a scripted HTTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <condition_variable>
#include <mutex>

#include <signal.h>

#include "support/fake_clock.h"
#include "support/loopback_server.h"
#include "support/peer_process.h"
#include "support/run_task.h"
#include "services/mcp_client/mcp_client.h"
#include "services/protocol_errors.h"
#include "support/wait.h"

namespace tolvex {
namespace {

const QString kFake = test::peersDir() + "/mcp_fake_stdio.py";

// The script path is quoted so that blanks in it survive the splitting of the command. The extra
// text is added as it is, so a caller passing a path must bring its own quotes. Python is looked
// up once, on first use.
std::string fakeCommand(const std::string& mode, const std::string& extra = {}) {
    static const QString python = test::pythonWithModule("json");
    return python.toStdString() + " \"" + kFake.toStdString() + "\" " + mode + (extra.empty() ? "" : " " + extra);
}

std::string everythingIndex() {
    return QString(test::peersDir() + "/node_modules/@modelcontextprotocol/server-everything/dist/index.js").toStdString();
}

// The tests against the reference server and the asking server skip when this is false, instead of
// failing for lack of an installation.
bool everythingInstalled() {
    return QFile::exists(QString::fromStdString(everythingIndex()));
}

// Runs one whole call to its end and hands back the result. Exceptions of the call come out of
// here as well, which failureOf relies on. The default limit of 20 s is far above what the
// scripted servers need, so a test that reaches it has found a wait that should have ended sooner.
McpResultado runMcp(const std::string& operation, const std::string& target, const std::string& transport,
                 McpCallOptions options = {}, std::optional<std::string> workspaceDir = std::nullopt,
                 std::int64_t timeoutMs = 20000) {
    return test::runTask(McpClient::call(workspaceDir, operation, target, timeoutMs, transport, std::move(options)));
}

// Turns the outcome of an action into text that can be compared. An exception of another type, or
// none, gives a text that matches no expected message and says what happened. The wanted type has
// to be caught first, because std::exception would take it too. Types derived from the wanted one
// are accepted.
template <typename Exception>
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("wrong exception: ") + e.what();
    }
    return "no exception";
}

// Whether the process is gone (a zombie left for its new parent to reap counts as gone).
bool processGone(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The entry under /proc disappears once the process has been reaped, so failing to open it
    // means gone.
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    // The state letter follows the command name, which stands in parentheses and may hold
    // parentheses or blanks itself; hence the search for the last one. In "123 (py) Z 1" it is at
    // index 7, and the letter at 7 + 2 = 9 is Z, a zombie. Text without a parenthesis counts as
    // still alive, so a caller that is waiting keeps waiting.
    const auto close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) == "Z";
}

// ---- pure pieces ----------------------------------------------------------------------------

TEST(McpCommandTest, SplitsWordsWithQuotes) {
    using Words = std::vector<std::string>;
    // Quotes group characters but do not end a word: ab"c d"e is a single word, abc de. An empty
    // pair gives an empty word instead of nothing, a quote of the other kind inside is an ordinary
    // character, and a quote left open runs to the end of the command.
    const std::pair<std::string, Words> cases[] = {
        {"node server.js --port 3", {"node", "server.js", "--port", "3"}},
        {"  a\t\tb  ", {"a", "b"}},
        {"python3 -c \"print('hi there')\"", {"python3", "-c", "print('hi there')"}},
        {"run 'last part with blanks'", {"run", "last part with blanks"}},
        {"ab\"c d\"e", {"abc de"}},
        {"x \"\" y", {"x", "", "y"}},
        {"x 'unclosed rest", {"x", "unclosed rest"}},
        {"   ", {}},
    };
    for (const auto& [command, words] : cases) EXPECT_EQ(splitComando(command), words) << command;
}

// The three texts after the operation are the tool name, the resource uri and the prompt name, of
// which each operation reads its own. They are trimmed, so "  echo " is sent as echo.
TEST(McpParamsTest, ParamsOfEachOperation) {
    EXPECT_EQ(McpClient::paramsDe("tools/list", "", "", "", Json::object()), Json::object());
    EXPECT_EQ(McpClient::paramsDe("tools/call", "  echo ", "", "", Json{{"message", "hi"}}),
              (Json{{"name", "echo"}, {"arguments", {{"message", "hi"}}}}));
    EXPECT_EQ(McpClient::paramsDe("resources/read", "", " demo://a ", "", Json::object()), (Json{{"uri", "demo://a"}}));
    // With no arguments the member is left out for a prompt, not sent as an empty object.
    EXPECT_EQ(McpClient::paramsDe("prompts/get", "", "", "p", Json::object()), (Json{{"name", "p"}}));
    // Values of prompt arguments are turned into text: 3 becomes "3", true becomes "true" and 1.5
    // becomes "1.5", while "x" gets no extra quotes. The arguments of a tool keep their types.
    EXPECT_EQ(McpClient::paramsDe("prompts/get", "", "", "p", Json{{"n", 3}, {"s", "x"}, {"b", true}, {"f", 1.5}}),
              (Json{{"name", "p"}, {"arguments", {{"n", "3"}, {"s", "x"}, {"b", "true"}, {"f", "1.5"}}}}));
    const std::pair<std::string, std::string> failures[] = {
        {"tools/call", "tools/call necesita el nombre de la tool"},
        {"resources/read", "resources/read necesita la uri del resource"},
        {"prompts/get", "prompts/get necesita el nombre del prompt"},
    };
    for (const auto& [operation, message] : failures) {
        // The names are single blanks and not empty texts: trimming comes before the check, so a
        // blank name counts as missing.
        EXPECT_EQ(failureOf<InvalidArgumentError>([&] { McpClient::paramsDe(operation, " ", " ", " ", Json::object()); }),
                  message);
    }
}

TEST(McpParamsTest, ArgumentsFromBody) {
    // A body with nothing but white space means no arguments, not invalid JSON.
    EXPECT_EQ(argumentsDeBody(" \n"), Json::object());
    EXPECT_EQ(argumentsDeBody(R"({"a": 1})"), (Json{{"a", 1}}));
    // Valid JSON is not enough: an array has no names to match with arguments, so it gets a
    // message of its own.
    EXPECT_EQ(failureOf<FormatError>([] { argumentsDeBody("[1]"); }), "los arguments deben ser un objeto JSON");
    // Just the beginning is compared, since the parser's own explanation follows it.
    EXPECT_EQ(failureOf<FormatError>([] { argumentsDeBody("{x"); }).rfind("los arguments no son JSON válido: ", 0), 0u);
}

TEST(McpResultTest, HttpResultOfOutcomes) {
    McpResultado missing;
    missing.code = -32601;
    const HttpResult notFound = httpResultDeMcp(missing);
    EXPECT_EQ(notFound.statusCode, -32601);
    EXPECT_EQ(notFound.reasonPhrase, "METHOD_NOT_FOUND");
    // Without a message from the server, the name of the code takes its place in the body; the
    // next check shows that a given message is kept.
    EXPECT_EQ(tryDecode(notFound.bodyText), (Json{{"code", -32601}, {"message", "METHOD_NOT_FOUND"}}));
    missing.message = "no such method";
    EXPECT_EQ(tryDecode(httpResultDeMcp(missing).bodyText), (Json{{"code", -32601}, {"message", "no such method"}}));

    // Codes without a name of their own become ERROR, whatever their sign: both -1 and 42 end
    // there.
    const std::pair<int, std::string> names[] = {{-32700, "PARSE_ERROR"},   {-32600, "INVALID_REQUEST"},
                                                 {-32602, "INVALID_PARAMS"}, {-32603, "INTERNAL_ERROR"},
                                                 {-1, "ERROR"},              {42, "ERROR"}};
    for (const auto& [code, name] : names) {
        McpResultado r;
        r.code = code;
        EXPECT_EQ(httpResultDeMcp(r).reasonPhrase, name);
    }

    McpResultado empty;
    // A null result is still a success: the status is 0 and the body is empty, without the word
    // null.
    empty.result = Json(nullptr);
    empty.serverInfo = Json{{"name", "srv"}, {"version", 7}};
    empty.elapsedMs = 5;
    const HttpResult ok = httpResultDeMcp(empty);
    EXPECT_EQ(ok.statusCode, 0);
    EXPECT_EQ(ok.reasonPhrase, "OK");
    EXPECT_TRUE(ok.bodyText.empty());
    EXPECT_EQ(ok.elapsedMs, 5);
    // The server's name and version become headers after the content type. The version arrives as
    // the number 7 and is written as text.
    const std::vector<std::pair<std::string, std::string>> headers{
        {"content-type", "application/json"}, {"mcp-server-name", "srv"}, {"mcp-server-version", "7"}};
    EXPECT_EQ(ok.headers, headers);

    McpResultado listed;
    listed.result = Json{{"tools", Json::array()}};
    EXPECT_EQ(httpResultDeMcp(listed).bodyText, prettyJson(Json{{"tools", Json::array()}}));
    // This result has no serverInfo, so the content type is the one header left.
    EXPECT_EQ(httpResultDeMcp(listed).headers.size(), 1u);
}

// The exception type tells the two stages apart: a launch attempt would end in
// McpTransportException, and failureOf would then report a wrong exception. The blank tool name
// shows that arguments are checked at this stage too, not just the operation and the transport.
TEST(McpCallTest, RefusesBadArgumentsBeforeConnecting) {
    // The command would fail to start: an argument error must come first.
    const std::string unstartable = "/nonexistent/tolvex-mcp-server";
    EXPECT_EQ(failureOf<InvalidArgumentError>([&] { runMcp("tools/destroy", unstartable, "stdio"); }),
              "operación MCP desconocida: 'tools/destroy'");
    EXPECT_EQ(failureOf<InvalidArgumentError>([&] { runMcp("tools/call", unstartable, "stdio", {.toolName = "  "}); }),
              "tools/call necesita el nombre de la tool");
    EXPECT_EQ(failureOf<InvalidArgumentError>([&] { runMcp("tools/list", unstartable, "websocket"); }),
              "transporte MCP desconocido: 'websocket'");
}

// ---- stdio ----------------------------------------------------------------------------------

TEST(McpStdioTest, LaunchFailures) {
    // A command of blanks splits into no words, so there is no program to launch; it gets its own
    // message.
    EXPECT_EQ(failureOf<McpTransportException>([] { runMcp("tools/list", "  \t ", "stdio"); }), "el comando del server está vacío");
    const std::string message = failureOf<McpTransportException>([] { runMcp("tools/list", "/nonexistent/tolvex-mcp x", "stdio"); });
    // The message names the program alone, without its arguments. What follows the colon comes
    // from the system and is not compared.
    EXPECT_EQ(message.rfind("no se pudo lanzar \"/nonexistent/tolvex-mcp\": ", 0), 0u) << message;
}

TEST(McpStdioTest, AnswerFoundAmongLogsAndNotifications) {
    const McpResultado r = runMcp("tools/list", fakeCommand("chatty"), "stdio");
    EXPECT_EQ(r.code, 0);
    // Id 2 belongs to the operation, since initialize uses 1. Finding it here shows that the
    // client passed over the other output and took the answer to its second request.
    EXPECT_EQ(r.result, (Json{{"method", "tools/list"}, {"id", 2}}));
    EXPECT_EQ(r.serverInfo, (Json{{"name", "fake"}, {"version", 7}}));
}

TEST(McpStdioTest, MessageShapesIdsAndWorkingFolder) {
    QTemporaryDir dir;
    const McpResultado init = runMcp("initialize", fakeCommand("echo"), "stdio", {}, dir.path().toStdString());
    // Fatal because the next lines dereference the result.
    ASSERT_TRUE(init.result);
    const Json& received = (*init.result)["received"];
    // Compared as text, so the order of the members counts as well as their values.
    EXPECT_EQ(received.dump(), R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"tolvex","version":"1.0"}}})");
    // Both sides are made canonical because the temporary folder may be reached through a symbolic
    // link, and the server reports the resolved path.
    EXPECT_EQ(QDir(QString::fromStdString((*init.result)["cwd"].get<std::string>())).canonicalPath(), QDir(dir.path()).canonicalPath());
    EXPECT_EQ(httpResultDeMcp(init).headers.at(1), (std::pair<std::string, std::string>{"mcp-server-name", "fake"}));

    // No working folder is given this time. The count goes out as "3", the same conversion that
    // paramsDe does, now seen in the message the server received.
    const McpResultado prompt = runMcp("prompts/get", fakeCommand("echo"), "stdio",
                                    {.promptName = "p", .arguments = Json{{"count", 3}}});
    ASSERT_TRUE(prompt.result);
    EXPECT_EQ((*prompt.result)["request"].dump(),
              R"({"jsonrpc":"2.0","id":2,"method":"prompts/get","params":{"name":"p","arguments":{"count":"3"}}})");
}

// An error answered by the server is an outcome to show, so it comes back in the result instead of
// as an exception. Exceptions are kept for calls that got no usable answer. The server information
// is there because initialize had succeeded before the operation failed.
TEST(McpStdioTest, JsonRpcErrorIsAResult) {
    const McpResultado r = runMcp("tools/list", fakeCommand("error"), "stdio");
    EXPECT_EQ(r.code, -32601);
    EXPECT_EQ(r.message, "error");
    EXPECT_FALSE(r.result);
    EXPECT_TRUE(r.serverInfo);
    EXPECT_EQ(httpResultDeMcp(r).reasonPhrase, "METHOD_NOT_FOUND");
}

TEST(McpStdioTest, ServerThatEndsWithoutAnswering) {
    // What the server wrote to its error output is added after the message, which is often the one
    // clue to why it ended. When it wrote nothing, as in the next case, the message ends without a
    // colon.
    EXPECT_EQ(failureOf<McpTransportException>([] { runMcp("tools/list", fakeCommand("die"), "stdio"); }),
              "el server murió sin responder a initialize:\nfallo: no hay base de datos");
    EXPECT_EQ(failureOf<McpTransportException>([] { runMcp("tools/list", fakeCommand("close"), "stdio"); }),
              "el server cerró stdout sin responder a initialize");
    // Standard output closed while the process lives on: answered at once, not at the time-out.
    EXPECT_EQ(failureOf<McpTransportException>([] { runMcp("tools/list", fakeCommand("closeout"), "stdio"); }),
              "el server cerró stdout sin responder a initialize");
}

TEST(McpStdioTest, SilentServerTimesOutAndIsStopped) {
    test::FakeClock clock;
    QTemporaryDir dir;
    bool finished = false;
    std::string message;
    // The coroutine uses the lambda's captures after it suspends, so the lambda needs a name that
    // lives as long as the test; calling a temporary one would leave those captures dangling.
    auto task = [&]() -> QCoro::Task<void> {
        try {
            // A limit of 0 does not mean no waiting: it selects the default of 30000 ms, which the
            // clock steps below measure to the millisecond.
            co_await McpClient::call(std::nullopt, "tools/list", fakeCommand("silent"), 0, "stdio");
        } catch (const McpTransportException& e) {
            message = e.what();
        }
        finished = true;
    };
    auto running = task();
    // The clock may be moved only once the client has set its timer. Advancing earlier would use
    // up the time before the timer existed, and the test would hang.
    ASSERT_TRUE(test::waitUntil([&] { return clock.pendingTimers() > 0; }));
    // One millisecond short of the limit: nothing may have ended yet.
    clock.advance(29999);
    EXPECT_FALSE(finished);
    clock.advance(1);
    // Standard input is closed, SIGTERM is ignored: the group is killed.
    ASSERT_TRUE(test::waitUntil([&] { return finished; }));
    EXPECT_EQ(message, "timeout de 30000 ms esperando al server");
}

TEST(McpStdioTest, ClosingEndsTheLaunchersChildrenToo) {
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("child.pid");
    // The path is quoted here because fakeCommand adds the extra text as it is.
    const McpResultado r = runMcp("tools/list", fakeCommand("launcher", "\"" + pidFile.toStdString() + "\""), "stdio");
    EXPECT_EQ(r.code, 0);
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t child = file.readAll().trimmed().toInt();
    // toInt() gives 0 for an empty or broken file, and 0 is not the child's process id. Stopping
    // here keeps the check below from looking at the wrong process.
    ASSERT_GT(child, 0);
    // Polled for up to 3 s, because the child may still be ending when the call returns.
    EXPECT_TRUE(test::waitUntil([&] { return processGone(child); }, 3000)) << "child " << child << " survived";
}

TEST(McpStdioTest, InvalidUtf8IsAnErrorAtOnce) {
    QElapsedTimer watch;
    watch.start();
    // The error type is the general std::runtime_error, so the exact text is what tells this
    // failure from the others.
    const std::string message = failureOf<std::runtime_error>([] { runMcp("tools/list", fakeCommand("badutf8"), "stdio"); });
    EXPECT_EQ(message, "la salida del server no es UTF-8 válido");
    // Well under the 20 s time-out, with room for a loaded machine to start the server.
    EXPECT_LT(watch.elapsed(), 8000) << "not left to the 20 s time-out";
}

std::string askingServer() { return test::peersDir().toStdString() + "/mcp_asking_server.mjs"; }

// What the asking server's tool reports of the requests it sent the client during the call.
Json askedAnswers(const McpResultado& r) {
    // A missing result, or a text that is not JSON, gives null. The comparison then fails with a
    // readable message instead of the test crashing on an empty optional.
    if (!r.result) return Json();
    return tryDecode((*r.result)["content"][0]["text"].get<std::string>()).value_or(Json());
}

// The client offers no sampling, elicitation or roots, so those requests get the JSON-RPC code for
// an unknown method, while a ping is answered normally. Refusing is still answering: a server left
// without a reply would wait, and the call with it.
const Json kRefusedButPinged = Json{{"sampling", -32601}, {"elicitation", -32601}, {"roots", -32601}, {"ping", "ok"}};

TEST(McpStdioTest, ServerRequestsDuringACallAreAnswered) {
    if (!everythingInstalled()) GTEST_SKIP() << "tests/peers has no node_modules (run scripts/bootstrap)";
    QElapsedTimer watch;
    watch.start();
    // The tool sends its own requests to the client before it finishes, so the call can end only
    // if the client replies while it is still waiting for its result.
    const McpResultado r = runMcp("tools/call", "node \"" + askingServer() + "\" stdio", "stdio", {.toolName = "ask"});
    ASSERT_EQ(r.code, 0) << r.message.value_or("");
    EXPECT_EQ(askedAnswers(r), kRefusedButPinged) << r.result->dump();
    EXPECT_LT(watch.elapsed(), 10000) << "the server's own requests did not wait for a time-out";
}

TEST(McpHttpAskingTest, ServerRequestsInTheEventStreamAreAnswered) {
    if (!everythingInstalled()) GTEST_SKIP() << "tests/peers has no node_modules (run scripts/bootstrap)";
    test::PeerProcess server;
    // Up to 60 s for the server to start, since loading node and its modules can be slow on a busy
    // machine.
    ASSERT_TRUE(server.start("node", {QString::fromStdString(askingServer()), "http"}, 60000)) << server.error();
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/mcp";
    const McpResultado r = runMcp("tools/call", url, "http", {.toolName = "ask"});
    ASSERT_EQ(r.code, 0) << r.message.value_or("");
    EXPECT_EQ(askedAnswers(r), kRefusedButPinged) << r.result->dump();
}

TEST(McpStdioTest, ReferenceServer) {
    if (!everythingInstalled()) GTEST_SKIP() << "tests/peers has no node_modules (run scripts/bootstrap)";
    const std::string command = "node \"" + everythingIndex() + "\" stdio";
    const McpResultado echo = runMcp("tools/call", command, "stdio", {.toolName = "echo", .arguments = Json{{"message", "hola"}}});
    ASSERT_EQ(echo.code, 0) << echo.message.value_or("");
    // The echoed text is searched for anywhere in the result, because the words around it are the
    // server's own.
    EXPECT_NE(echo.result->dump().find("hola"), std::string::npos) << echo.result->dump();
    ASSERT_TRUE(echo.serverInfo);
    EXPECT_TRUE((*echo.serverInfo).contains("name"));
}

// ---- streamable HTTP: the reference server --------------------------------------------------

class McpEverythingHttpTest : public ::testing::Test {
protected:
    // One server is started for the whole suite, since starting node for each test would be slow.
    // A reason for not running is kept in skip_ instead of being raised here, and SetUp then skips
    // each test with it. A server that fails to start also leads to a skip, with its error as the
    // reason.
    static void SetUpTestSuite() {
        if (!everythingInstalled()) {
            skip_ = "tests/peers has no node_modules (run scripts/bootstrap)";
            return;
        }
        server_ = std::make_unique<test::PeerProcess>();
        if (!server_->start("node", {test::peersDir() + "/mcp_everything_http.mjs"}, 60000)) skip_ = server_->error();
    }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
    }
    // Valid only while skip_ is empty: without a started server there is no port to read. SetUp
    // skips the test before its body can call this.
    static std::string url() { return "http://127.0.0.1:" + std::to_string(server_->port()) + "/mcp"; }

    static inline std::string skip_;
    static inline std::unique_ptr<test::PeerProcess> server_;
};

// Each runMcp call goes through its own initialize, so the steps share no session; what passes
// from one to the next is just the uri taken from the list.
TEST_F(McpEverythingHttpTest, ToolsResourcesAndPrompts) {
    const McpResultado init = runMcp("initialize", url(), "http");
    ASSERT_EQ(init.code, 0) << init.message.value_or("");
    EXPECT_TRUE(init.result->contains("capabilities"));

    const McpResultado tools = runMcp("tools/list", url(), "http");
    ASSERT_EQ(tools.code, 0);
    bool hasEcho = false;
    for (const auto& tool : (*tools.result)["tools"]) hasEcho = hasEcho || tool["name"] == "echo";
    EXPECT_TRUE(hasEcho);

    const McpResultado sum = runMcp("tools/call", url(), "http", {.toolName = "get-sum", .arguments = Json{{"a", 2}, {"b", 3}}});
    ASSERT_EQ(sum.code, 0);
    EXPECT_NE(sum.result->dump().find("is 5"), std::string::npos) << sum.result->dump();

    const McpResultado resources = runMcp("resources/list", url(), "http");
    ASSERT_EQ(resources.code, 0);
    ASSERT_FALSE((*resources.result)["resources"].empty());
    // The uri comes from the server's own list, so the test does not depend on which resources the
    // reference server offers. The list was checked for being empty first.
    const std::string uri = (*resources.result)["resources"][0]["uri"];
    const McpResultado read = runMcp("resources/read", url(), "http", {.resourceUri = uri});
    ASSERT_EQ(read.code, 0) << read.message.value_or("");
    EXPECT_EQ((*read.result)["contents"][0]["uri"], uri);

    const McpResultado prompts = runMcp("prompts/list", url(), "http");
    ASSERT_EQ(prompts.code, 0);
    EXPECT_FALSE((*prompts.result)["prompts"].empty());
    const McpResultado prompt = runMcp("prompts/get", url(), "http", {.promptName = "args-prompt", .arguments = Json{{"city", "Lima"}}});
    ASSERT_EQ(prompt.code, 0) << prompt.message.value_or("");
    EXPECT_NE(prompt.result->dump().find("What's weather in Lima?"), std::string::npos);

    // An unknown prompt comes back as a result with an error code. The code itself is not fixed
    // here, because the server chooses it.
    const McpResultado unknown = runMcp("prompts/get", url(), "http", {.promptName = "no-such-prompt"});
    EXPECT_NE(unknown.code, 0);
}

// ---- streamable HTTP: a scripted server -----------------------------------------------------

struct Seen {
    // The handlers run on the server's threads while the test reads from its own, so every access
    // to the members below is made holding this mutex.
    std::mutex mutex;
    std::vector<std::string> postSessions;  // mcp-session-id of each POST ("" when absent)
    std::vector<std::string> bodies;
    std::string contentType, accept, apiKey;
    std::vector<std::string> deleteSessions;
    int deletes = 0;
    // The asking route: the client's reply to the server's ping, and the answer that follows it.
    std::condition_variable changed;
    // These two flags form a handshake between the two requests of the asking route, and each
    // change is announced through the condition variable above.
    bool replySeen = false;
    bool answerSent = false;
};

class McpScriptedHttpTest : public ::testing::Test {
protected:
    // The routes are registered before the server starts, so no request can arrive before its
    // handler exists.
    void SetUp() override {
        auto& http = server_.server();
        http.Post("/mcp", [this](const httplib::Request& req, httplib::Response& res) {
            {
                // Locked just while the request is recorded; the inner braces release it before
                // the answer is built.
                std::lock_guard lock(seen_.mutex);
                seen_.postSessions.push_back(req.get_header_value("mcp-session-id"));
                seen_.bodies.push_back(req.body);
                seen_.contentType = req.get_header_value("content-type");
                seen_.accept = req.get_header_value("accept");
                seen_.apiKey = req.get_header_value("x-api-key");
            }
            const Json message = Json::parse(req.body);
            // A message without an id is a notification, which has no JSON-RPC answer: it is
            // accepted with 202 and an empty body.
            if (!message.contains("id")) {
                res.status = 202;
                return;
            }
            if (message["method"] == "initialize") {
                res.set_header("mcp-session-id", "sess-1");
                // The wanted answer comes last, behind things a reader has to pass over: a comment
                // line, a notification without an id and an answer to id 7. It also mixes line
                // endings and splits the JSON over two data lines, which must be joined before
                // parsing.
                res.set_content(": a comment\n"
                                "event: message\n"
                                "data: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\",\"params\":{}}\n\n"
                                "data: {\"jsonrpc\":\"2.0\",\"id\":7,\"result\":{}}\n\n"
                                "id: 9\r\n"
                                "data: {\"jsonrpc\":\"2.0\",\r\n"
                                "data:   \"id\":1,\"result\":{\"serverInfo\":{\"name\":\"scripted\",\"version\":\"2\"}}}\r\n\r\n",
                                "text/event-stream");
                return;
            }
            // A different session id, sent with the second answer, to see that the client keeps
            // the first one.
            res.set_header("mcp-session-id", "other");
            // The id is 99 though the request carried 2. In a plain JSON body there is a single
            // answer to the POST, and the test expects it to be taken; in an event stream the id
            // has to match.
            res.set_content(R"({"jsonrpc":"2.0","id":99,"result":{"tools":[{"name":"t"}]}})", "application/json");
        });
        http.Delete("/mcp", [this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard lock(seen_.mutex);
            ++seen_.deletes;
            seen_.deleteSessions.push_back(req.get_header_value("mcp-session-id"));
        });
        http.Post("/denied", [](const httplib::Request&, httplib::Response& res) {
            res.status = 401;
            // Two lines, of which just the first may appear in the error message.
            res.set_content("token inválido\nmás detalle", "text/plain");
        });
        http.Post("/denied-empty", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
        http.Post("/no-answer", [](const httplib::Request&, httplib::Response& res) {
            // The id is right, but the blank line that ends an event is missing, so the event is
            // incomplete when the stream closes and does not count as an answer.
            res.set_content("data: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}", "text/event-stream");
        });
        // A call whose event stream asks the client first and answers only once the reply came;
        // the reply itself is acknowledged after the answer went out, so the stream ends while
        // the client is still posting.
        http.Post("/asks", [this](const httplib::Request& req, httplib::Response& res) {
            const Json message = Json::parse(req.body);
            // A message without a method is the client's reply to the ping below. It arrives as a
            // separate POST while the stream is still open, so the server must handle both
            // requests at the same time.
            if (!message.contains("method")) {
                std::unique_lock lock(seen_.mutex);
                seen_.replySeen = true;
                seen_.changed.notify_all();
                // The reply is held back until the answer has gone out. Waiting releases the
                // mutex, which lets the stream's thread go on, and the limit of 10 s keeps a
                // broken client from blocking the test forever.
                seen_.changed.wait_for(lock, std::chrono::seconds(10), [this] { return seen_.answerSent; });
                res.status = 202;
                return;
            }
            if (!message.contains("id")) {
                res.status = 202;
                return;
            }
            if (message["method"] == "initialize") {
                res.set_content(R"({"jsonrpc":"2.0","id":1,"result":{"serverInfo":{"name":"asks"}}})", "application/json");
                return;
            }
            const auto id = message["id"].get<std::int64_t>();
            // The provider runs after this handler has returned, so it takes its own copy of the
            // id; a reference to the local variable would dangle.
            res.set_chunked_content_provider("text/event-stream", [this, id](size_t, httplib::DataSink& sink) {
                const std::string ask = "data: {\"jsonrpc\":\"2.0\",\"id\":\"s1\",\"method\":\"ping\"}\n\n";
                sink.write(ask.data(), ask.size());
                {
                    // The tool list is held back until the reply to the ping has come. The braces
                    // end the lock before the answer is written.
                    std::unique_lock lock(seen_.mutex);
                    seen_.changed.wait_for(lock, std::chrono::seconds(10), [this] { return seen_.replySeen; });
                }
                const std::string answer =
                    "data: {\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"result\":{\"tools\":[]}}\n\n";
                sink.write(answer.data(), answer.size());
                sink.done();
                std::lock_guard lock(seen_.mutex);
                // Set after the answer is written and the stream closed. Setting it earlier could
                // release the waiting POST too soon, and the overlap under test would be lost.
                seen_.answerSent = true;
                seen_.changed.notify_all();
                return true;
            });
        });
        http.Post("/not-json", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hola\nmundo", "text/plain");
        });
        // Valid JSON of the wrong shape, to tell this error apart from a body that is not JSON.
        http.Post("/array", [](const httplib::Request&, httplib::Response& res) { res.set_content("[1]", "application/json"); });
        ASSERT_TRUE(server_.start());
    }

    std::string url(const std::string& path) const { return server_.url(path); }

    test::LoopbackServer server_;
    Seen seen_;
};

TEST_F(McpScriptedHttpTest, SessionFromEventStreamThenPlainJson) {
    const McpResultado r = runMcp("tools/list", url("/mcp"), "http", {.headers = {{"x-api-key", "k1"}}});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.result, (Json{{"tools", Json::array({Json{{"name", "t"}}})}}));
    EXPECT_EQ(r.serverInfo, (Json{{"name", "scripted"}, {"version", "2"}}));
    std::lock_guard lock(seen_.mutex);
    // initialize without a session, then the notification and the operation with it; a later
    // session header does not replace the first.
    EXPECT_EQ(seen_.postSessions, (std::vector<std::string>{"", "sess-1", "sess-1"}));
    // Exactly one DELETE, with the session learnt at the start: the client ends its session when
    // the call is over.
    EXPECT_EQ(seen_.deleteSessions, (std::vector<std::string>{"sess-1"}));
    EXPECT_EQ(seen_.contentType, "application/json; charset=utf-8");
    EXPECT_EQ(seen_.accept, "application/json, text/event-stream");
    EXPECT_EQ(seen_.apiKey, "k1");
    // Fatal because the next two lines index into the vector.
    ASSERT_EQ(seen_.bodies.size(), 3u);
    EXPECT_EQ(seen_.bodies[1], R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})");
    EXPECT_EQ(seen_.bodies[2], R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{}})");
}

TEST_F(McpScriptedHttpTest, AnswerThatArrivesWhileAReplyIsPosted) {
    const McpResultado r = runMcp("tools/list", url("/asks"), "http");
    ASSERT_EQ(r.code, 0) << r.message.value_or("");
    EXPECT_EQ(r.result, (Json{{"tools", Json::array()}}));
    std::lock_guard lock(seen_.mutex);
    // A correct result alone could also come from the route's own 10 s limit running out; this
    // shows that the client did answer the ping.
    EXPECT_TRUE(seen_.replySeen);
}

TEST_F(McpScriptedHttpTest, TransportFailures) {
    // These routes fail at the first request, so the messages that name an operation name
    // initialize and not tools/list. Where the server sent a text, its first line is added; with
    // an empty body the message ends after the status.
    const std::pair<std::string, std::string> cases[] = {
        {"/denied", "HTTP 401 del server MCP: token inválido"},
        {"/denied-empty", "HTTP 503 del server MCP"},
        {"/no-answer", "el SSE terminó sin la respuesta a initialize"},
        {"/not-json", "la respuesta a initialize no es JSON: hola"},
        {"/array", "respuesta JSON-RPC inválida a initialize"},
    };
    for (const auto& [path, message] : cases) {
        EXPECT_EQ(failureOf<McpTransportException>([&] { runMcp("tools/list", url(path), "http"); }), message) << path;
    }
    // No session was ever learnt: no DELETE.
    std::lock_guard lock(seen_.mutex);
    EXPECT_EQ(seen_.deletes, 0);
}

TEST(McpHttpConnectTest, RefusedConnection) {
    // Port 0 lets the system pick a free port. Closing the probe leaves a port where nothing
    // listens, so the connection is refused at once and no fixed number is needed.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(probe.serverPort()) + "/mcp";
    probe.close();
    const std::string message = failureOf<McpTransportException>([&] { runMcp("tools/list", url, "http"); });
    EXPECT_EQ(message.rfind("no se pudo conectar a " + url + ": ", 0), 0u) << message;
}

}  // namespace
}  // namespace tolvex
