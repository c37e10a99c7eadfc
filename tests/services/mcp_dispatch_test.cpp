// The MCP tool dispatcher and the reading tools on a workspace written to disk: routing, the two
// result shapes, argument kinds, lookups and their texts, paging, masking, and the reference SDK
// client calling the tools over loopback.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include "core/json.h"
#include "services/mcp_server/mcp_service.h"
#include "services/storage/app_config.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "support/echo_server.h"
#include "support/git_fixture.h"
#include "support/mcp_call.h"
#include "support/peer_process.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"
#include "support/wait.h"

namespace tolvex {
namespace {

// 250 requests: "API" holds 200 at the top, 20 in "Users" and 10 in "Users / Admin"; "Billing"
// holds 20. Two flows share the name "Login" in different cases; "Checkout" is alone.
class McpDispatchTest : public ::testing::Test {
protected:
    // Writes the fixture with Storage and then opens it, so the tools answer from what was read
    // back from files. A failed ASSERT here leaves SetUp at once and the test body does not run;
    // gtest still calls TearDown.
    void SetUp() override {
        AppConfig::resetForTests();
        ASSERT_TRUE(Storage::ensureLayout(root_.path()).ok());
        Collection api;
        api.name = "API";
        api.description = "La API";
        // This token is what get_collection has to return masked.
        api.auth.type = "bearer";
        api.auth.params = {{"token", "abcDEF1234567890abcDEF1234567890"}};
        api.variables.push_back(KeyValue{"base", "http://127.0.0.1"});
        // The type is set after construction. It is what makes the variable come back as secret
        // and masked, while "base" keeps its plain value.
        KeyValue hidden{"apiKey", "k-1"};
        hidden.type = "secret";
        api.variables.push_back(hidden);
        // Each of these 200 gets its own path, so a spec holding only GET /r0 matches one of them.
        // The requests in "Users" share /u and those in "Admin" share /a.
        for (int i = 0; i < 200; ++i) api.items.push_back(Item::newRequest("r" + std::to_string(i), getReq("/r" + std::to_string(i))));
        Item users = Item::newFolder("Users");
        for (int i = 0; i < 20; ++i) users.items.push_back(Item::newRequest("u" + std::to_string(i), getReq("/u")));
        Item admin = Item::newFolder("Admin");
        for (int i = 0; i < 10; ++i) admin.items.push_back(Item::newRequest("a" + std::to_string(i), getReq("/a")));
        // The id is read before admin is moved into its parent, because a moved-from string has no
        // dependable content.
        adminFolderId_ = admin.id;
        users.items.push_back(std::move(admin));
        api.items.push_back(std::move(users));
        apiId_ = api.id;
        firstRequestId_ = api.items.front().id;
        Collection billing;
        billing.name = "Billing";
        for (int i = 0; i < 20; ++i) billing.items.push_back(Item::newRequest("b" + std::to_string(i), getReq("/b")));
        billingId_ = billing.id;
        ASSERT_TRUE(Storage::saveCollection(root_.path(), api).ok());
        ASSERT_TRUE(Storage::saveCollection(root_.path(), billing).ok());
        // Fixes API ahead of Billing. The expected list_collections array and the rows found at
        // offset 200 both rely on this order.
        ASSERT_TRUE(Storage::saveCollectionOrder(root_.path(), {api.id, billing.id}).ok());
        Environment dev;
        dev.name = "dev";
        // The third field decides whether a variable is listed: "off" has false and is left out of
        // counts and lists. The fourth is reported as "secret": only "pin" has it, yet "password"
        // must come back masked too.
        dev.values = {EnvVar{"host", "http://127.0.0.1", true, false}, EnvVar{"password", "hunter2", true, false},
                      EnvVar{"off", "x", false, false}, EnvVar{"pin", "1234", true, true}};
        devId_ = dev.id;
        ASSERT_TRUE(Storage::saveEnvironment(root_.path(), dev).ok());
        Environment prod;
        prod.name = "prod";
        ASSERT_TRUE(Storage::saveEnvironment(root_.path(), prod).ok());
        // No order is saved for the flows, so the tests take their positions from state_.flows()
        // instead of assuming this one.
        for (const char* name : {"Login", "login", "Checkout"}) {
            Flow flow;
            flow.name = name;
            // One step per flow, which list_flows reports as "pasos":1.
            flow.steps.push_back(FlowStep{});
            flow.steps.back().id = "s1";
            ASSERT_TRUE(Storage::saveFlow(root_.path(), flow).ok());
        }
        // A real repository: one commit, then one file changed and one new.
        test::setGitIdentity();
        // Naming the branch makes the later check for "main" independent of the git configuration
        // on the machine.
        test::git(root_.path(), {"init", "-q", "-b", "main"});
        test::git(root_.path(), {"add", "-A"});
        test::git(root_.path(), {"commit", "-q", "-m", "seed"});
        // Written after the commit so that git reports it as untracked. Before "add -A" it would
        // be part of the commit and missing from the changes.
        test::writeTextFile(root_.path() + "/notes.txt", "new");
        Storage::resetDiskCache();
        test::runTask(state_.openWorkspace(root_.path()));
        ASSERT_EQ(state_.collections().size(), 2u);
        // The result is set when the start failed and then holds the reason.
        const auto error = test::runTask(server_.start(&state_, 0));
        ASSERT_FALSE(error) << *error;
    }
    // The server was given a pointer to state_, so it is stopped while state_ and the folders
    // still exist.
    void TearDown() override { test::runTask(server_.stop()); }

    // Only the URL is set, so the method is the default of RequestData, which the tools report as
    // GET. {{host}} stays unresolved in list_requests and is replaced in generated code.
    static RequestData getReq(const std::string& path) {
        RequestData r;
        r.url = "{{host}}" + path;
        return r;
    }

    // The JSON-RPC answer of one tools/call.
    Json rpc(const Json& params) {
        // Passes the message straight to the service without HTTP and keeps the whole envelope, so
        // a test can tell "error" from a "result" with isError. The message has an id, so JSON-RPC
        // requires an answer and value() relies on there being one.
        const Json message = Json{{"jsonrpc", "2.0"}, {"id", 7}, {"method", "tools/call"}, {"params", params}};
        return test::runTask(server_.handleMessage(message)).value();
    }
    using ToolOut = test::McpToolOut;
    // Shortcut for tests that care about the tool and not the envelope: value holds the parsed
    // JSON of a success, text the message of a failure.
    ToolOut call(const std::string& name, const Json& args = Json::object()) { return test::callMcpTool(server_, name, args); }

    // Members are destroyed in reverse order: server_ goes before the state_ it points to, and
    // both go before the temporary folders.
    test::TempDataDir data_;
    test::TempWorkspace root_;
    AppState state_;
    McpService server_;
    std::string apiId_, billingId_, devId_, adminFolderId_, firstRequestId_;
};

TEST_F(McpDispatchTest, RoutingAndResultShapes) {
    // No name: the JSON-RPC error with the word null; an unknown name likewise.
    Json answer = rpc(Json::object());
    // -32601 is JSON-RPC's "method not found"; an unknown tool is reported at the protocol level,
    // not as a tool result.
    EXPECT_EQ(answer["error"]["code"], -32601);
    EXPECT_EQ(answer["error"]["message"], "Herramienta desconocida: null");
    answer = rpc(Json{{"name", "List_Collections"}});
    // Tool names are case-sensitive: list_collections exists, List_Collections does not.
    EXPECT_EQ(answer["error"]["message"], "Herramienta desconocida: List_Collections");
    // Success: one text item holding JSON indented by two spaces, non-ASCII as is.
    answer = rpc(Json{{"name", "list_collections"}, {"arguments", "not an object"}});
    // The arguments were a string here, and the call still succeeds instead of being refused.
    const std::string text = answer["result"]["content"][0]["text"];
    EXPECT_EQ(answer["result"]["content"][0]["type"], "text");
    // A success leaves isError out; it is not sent as false.
    EXPECT_FALSE(answer["result"].contains("isError"));
    // Parsing and printing again gives the same text only if the tool used the layout of
    // prettyJson, so this checks the format whatever the content.
    EXPECT_EQ(text, prettyJson(Json::parse(text)));
    // Counts include nested folders: 200 + 20 + 10 = 230 for API.
    EXPECT_EQ(Json::parse(text), Json::parse(R"([{"id":")" + apiId_ + R"(","name":"API","requests":230},{"id":")" +
                                             billingId_ + R"(","name":"Billing","requests":20}])"));
    // A tool failure is a result with isError, never a JSON-RPC error.
    answer = rpc(Json{{"name", "get_collection"}, {"arguments", {{"collectionId", "nope"}}}});
    EXPECT_EQ(answer["result"]["isError"], true);
    EXPECT_EQ(answer["result"]["content"][0]["text"], "No se encontró la colección");
    // Tools not built yet still answer as before.
    answer = rpc(Json{{"name", "delete_flow"}});
    EXPECT_EQ(answer["result"]["isError"], true);

    // Without a workspace folder there is no repository to read.
    AppState bare;
    // A second service on a state that never opened a workspace; the fixture's own state has a
    // repository.
    McpService other;
    ASSERT_FALSE(test::runTask(other.start(&bare, 0)));
    // rpc() is tied to server_, so the message is built by hand.
    const Json noRoot = test::runTask(other.handleMessage(
        Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", {{"name", "git_status"}}}})).value();
    EXPECT_EQ(noRoot["result"]["content"][0]["text"], "No hay repositorio conectado en Tolvex.");
    test::runTask(other.stop());
}

TEST_F(McpDispatchTest, ListRequestsPagesAndCountsPerCollection) {
    // Without arguments the page starts at 0 with a limit of 200. 200 of 250 rows fit, so the next
    // offset is 0 + 200.
    ToolOut out = call("list_requests");
    ASSERT_FALSE(out.isError) << out.text;
    EXPECT_EQ(out.value["total"], 250);
    EXPECT_EQ(out.value["limit"], 200);
    EXPECT_EQ(out.value["siguienteOffset"], 200);
    // Counts cover the whole result and not the page: Billing shows 20 although the first 200 rows
    // all belong to API.
    EXPECT_EQ(out.value["porColeccion"], Json::parse(R"({"API":230,"Billing":20})"));
    EXPECT_EQ(out.value["requests"].size(), 200u);
    // Members in their order.
    std::vector<std::string> keys;
    for (const auto& item : out.value.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"total", "offset", "limit", "siguienteOffset", "porColeccion", "requests"}));
    const Json& first = out.value["requests"][0];
    // Full equality also shows that a request at the top of its collection has no "folder" member.
    EXPECT_EQ(first, Json::parse(R"({"collectionId":")" + apiId_ + R"(","requestId":")" + firstRequestId_ +
                                 R"(","name":"r0","method":"GET","url":"{{host}}/r0"})"));

    // The last page: 250 - 200 = 50 rows and no next offset.
    out = call("list_requests", {{"offset", 200}});
    EXPECT_EQ(out.value["requests"].size(), 50u);
    EXPECT_FALSE(out.value.contains("siguienteOffset"));
    EXPECT_TRUE(out.value.contains("porColeccion"));
    // Rows follow the order of the items, going into folders: rows 0 to 19 are u0 to u19, row 20
    // is a0, and Billing starts at row 30.
    EXPECT_EQ(out.value["requests"][20]["folder"], "Users / Admin");
    EXPECT_EQ(out.value["requests"][0]["folder"], "Users");

    struct Case {
        Json args;
        // The values the answer reports after adjustment, which can differ from those sent.
        long long limit, offset;
        std::size_t rows;
        // Whether siguienteOffset and porColeccion are present in the answer.
        bool next, perCollection;
    };
    // A limit is brought into 1 to 500, so 0 becomes 1 and 1000 becomes 500. An offset past the
    // end gives an empty page, not an error. In these cases porColeccion appears when the page
    // holds less than the whole result and no collection was chosen: a limit of 300 covers all 250
    // rows, so it is absent.
    const std::vector<Case> cases = {
        {{{"limit", 300}}, 300, 0, 250, false, false},
        {{{"limit", 0}}, 1, 0, 1, true, true},
        {{{"limit", 1000}}, 500, 0, 250, false, false},
        {{{"offset", 900}}, 200, 900, 0, false, true},
        {{{"offset", 1.9}, {"limit", 2}}, 2, 1, 2, true, true},
        {{{"collectionId", billingId_}, {"limit", 5}}, 5, 0, 5, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        out = call("list_requests", c.args);
        ASSERT_FALSE(out.isError) << out.text;
        EXPECT_EQ(out.value["limit"], c.limit);
        EXPECT_EQ(out.value["offset"], c.offset);
        EXPECT_EQ(out.value["requests"].size(), c.rows);
        EXPECT_EQ(out.value.contains("siguienteOffset"), c.next);
        EXPECT_EQ(out.value.contains("porColeccion"), c.perCollection);
    }
    // Shows that the fraction is cut before rows are picked: rounding 1.9 to 2 would start at r2.
    EXPECT_EQ(call("list_requests", {{"offset", 1.9}, {"limit", 2}}).value["requests"][0]["name"], "r1");
    // An unknown collection is an error that points to list_collections, not an empty page.
    out = call("list_requests", {{"collectionId", "zz"}});
    EXPECT_TRUE(out.isError);
    EXPECT_EQ(out.text, "No hay colección con id \"zz\". Usa list_collections para ver las válidas.");
}

TEST_F(McpDispatchTest, WrongArgumentKindsAreTheCallsToolError) {
    // Numeric text is not converted, and a negative offset is refused where a limit of 0 is merely
    // raised to 1. 1e300 is a valid JSON number but no integer type here can hold it, so it has a
    // text of its own.
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json{{"offset", "5"}}, "El argumento \"offset\" debe ser un número (llegó un texto)."},
        {Json{{"offset", -1}}, "El argumento \"offset\" no puede ser negativo (llegó -1)."},
        {Json{{"limit", true}}, "El argumento \"limit\" debe ser un número (llegó un booleano)."},
        {Json{{"limit", Json::array()}}, "El argumento \"limit\" debe ser un número (llegó una lista)."},
        {Json{{"limit", 1e300}}, "El argumento \"limit\" está fuera de rango."},
    };
    for (const auto& [args, text] : cases) {
        SCOPED_TRACE(args.dump());
        // Read before the call, so the check below proves that one failed call adds exactly one
        // activity entry.
        const int ticks = server_.activityTick();
        // Goes through the HTTP layer because the status and the activity log are under test too.
        // The status stays 200: the failure travels inside the body.
        const McpHttpResponse response = test::postMcpToolCall(server_, "list_requests", args);
        EXPECT_EQ(response.status, 200);
        const Json answer = Json::parse(response.body);
        EXPECT_EQ(answer["id"], 1);
        EXPECT_EQ(answer["result"]["isError"], true);
        EXPECT_EQ(answer["result"]["content"][0]["text"], text);
        EXPECT_EQ(server_.activityTick(), ticks + 1);
        EXPECT_EQ(server_.activity().back().kind, "list_requests");
        EXPECT_EQ(server_.activity().back().result, "error");
    }
}

TEST_F(McpDispatchTest, LookupsAndTheirTexts) {
    struct Case {
        std::string tool;
        Json args;
        std::string failure;  // empty: success
    };
    // Flows in workspace order, as the texts list them.
    std::string names, loginIds;
    // Builds the lists that the error texts quote: names in quotes, such as "Login", "login",
    // "Checkout" in whatever order the state has them, and the ids of the two login flows without
    // quotes.
    for (const Flow& f : state_.flows()) {
        names += (names.empty() ? "\"" : ", \"") + f.name + "\"";
        if (f.name != "Checkout") loginIds += (loginIds.empty() ? "" : ", ") + f.id;
    }
    // "LOGIN" equals neither name exactly and both when case is ignored, so the tool refuses to
    // choose and offers the ids. The text repeats the argument as it was sent.
    const std::string many = "Hay 2 flujos llamados \"LOGIN\". Usa su flowId: " + loginIds;
    // The matching rules differ by tool. A request needs its collectionId even when its own id
    // exists, and a folder's id does not pass for a request. Folder paths and flow names ignore
    // case, and " checkout " is trimmed; environment names are exact, so "Dev" misses "dev". Blank
    // text counts as missing for folder and spec.
    const std::vector<Case> cases = {
        {"get_request", {{"requestId", firstRequestId_}}, "No se encontró la request"},
        {"get_request", {{"collectionId", apiId_}, {"requestId", adminFolderId_}}, "No se encontró la request"},
        {"get_request", {{"collectionId", apiId_}, {"requestId", firstRequestId_}}, ""},
        {"get_folder", {{"collectionId", apiId_}}, "Falta la carpeta (folder)"},
        {"get_folder", {{"collectionId", apiId_}, {"folder", "  "}}, "Falta la carpeta (folder)"},
        {"get_folder", {{"collectionId", "x"}, {"folder", "Users"}}, "No se encontró la colección"},
        {"get_folder", {{"collectionId", apiId_}, {"folder", "users / admin"}}, ""},
        {"get_environment", {{"environmentName", "qa"}}, "No se encontró el environment"},
        {"get_environment", {{"environmentName", "Dev"}}, "No se encontró el environment"},
        {"get_flow", {{"flowId", "LOGIN"}}, many},
        {"get_flow", {{"flowId", " checkout "}}, ""},
        {"get_flow", {{"flowId", "Nada"}}, "No hay flujo \"Nada\". Los que hay: " + names},
        {"spec_drift", {{"collectionId", "x"}, {"spec", "{}"}}, "No se encontró la colección"},
        {"spec_drift", {{"collectionId", apiId_}, {"spec", " \n"}}, "Falta el spec"},
        {"spec_drift", {{"collectionId", apiId_}, {"spec", "hola"}}, "No se pudo leer el spec: ¿es OpenAPI válido?"},
        {"generate_code", {{"requestId", firstRequestId_}}, "No se encontró la request"},
        {"list_problems", {{"collectionId", "zz"}}, "No hay colección con id \"zz\". Usa list_collections para ver las válidas."},
        {"get_flow", Json::object(), "Falta \"flowId\". Los que hay: " + names},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.args.dump());
        const ToolOut out = call(c.tool, c.args);
        EXPECT_EQ(out.isError, !c.failure.empty());
        if (!c.failure.empty()) EXPECT_EQ(out.text, c.failure);
    }
    // An id selects one flow even when its name is shared, and the answer is the flow's own JSON.
    EXPECT_EQ(call("get_flow", {{"flowId", state_.flows()[1].id}}).value, state_.flows()[1].toJson());
    // The "folder" argument takes an id as well as a path.
    const Json folder = call("get_folder", {{"collectionId", apiId_}, {"folder", adminFolderId_}}).value;
    EXPECT_EQ(folder["name"], "Admin");
    EXPECT_EQ(folder["requests"], 10);
    // The fixture sets no auth on the folder, which is reported as inherited.
    EXPECT_EQ(folder["auth"], Json::parse(R"({"type":"inherit"})"));
}

TEST_F(McpDispatchTest, EnvironmentsVariablesAndCollectionsHideSecrets) {
    // Six bullets whatever the length of the value: "hunter2" and "1234" look the same, so the
    // mask does not reveal the length.
    const std::string mask = "\u2022\u2022\u2022\u2022\u2022\u2022";
    // No active environment yet.
    EXPECT_EQ(call("get_environment").text,
              "No hay environment activo: pasa environmentId o environmentName (ver list_environments).");
    // Unlike list_requests, an unknown collection is tolerated here: "collection" is left out, and
    // "environment" is null because none is active.
    Json vars = call("list_variables", {{"collectionId", "none"}}).value;
    EXPECT_TRUE(vars["environment"].is_null());
    EXPECT_FALSE(vars.contains("collection"));

    // Selects the environment directly in the state. It has to come after the checks above, which
    // need none to be active.
    state_.envState().selectedId = devId_;
    const Json list = call("list_environments").value;
    ASSERT_EQ(list.size(), 2u);
    // No order was saved for the environments, so the position of dev is looked up; with two
    // entries the other one is 1 - devAt.
    const std::size_t devAt = state_.environments()[0].id == devId_ ? 0 : 1;
    // Three variables: host, password and pin. The disabled "off" is not counted.
    EXPECT_EQ(list[devAt], Json::parse(R"({"id":")" + devId_ + R"(","name":"dev","active":true,"variables":3})"));
    EXPECT_EQ(list[1 - devAt]["active"], false);

    // "secret" repeats the variable's flag and does not say whether the value is masked: password
    // has false and is masked all the same.
    const Json expectedVars = Json::parse(R"([{"key":"host","value":"http://127.0.0.1","secret":false},
        {"key":"password","value":")" + mask + R"(","secret":false},{"key":"pin","value":")" + mask + R"(","secret":true}])");
    Json env = call("get_environment").value;
    EXPECT_EQ(env["variables"], expectedVars);
    // A present empty id decides: the active environment, whatever the name says.
    env = call("get_environment", {{"environmentId", ""}, {"environmentName", "prod"}}).value;
    EXPECT_EQ(env["name"], "dev");
    EXPECT_EQ(call("get_environment", {{"environmentName", "prod"}}).value["active"], false);

    vars = call("list_variables", {{"collectionId", apiId_}}).value;
    std::vector<std::string> keys;
    for (const auto& item : vars.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"environment", "collection", "globals", "vault"}));
    EXPECT_EQ(vars["environment"]["variables"], expectedVars);
    EXPECT_EQ(vars["collection"], Json::parse(R"({"name":"API","variables":[{"key":"base","value":"http://127.0.0.1","secret":false},
        {"key":"apiKey","value":")" + mask + R"(","secret":true}]})"));

    const Json collection = call("get_collection", {{"collectionId", apiId_}}).value;
    EXPECT_EQ(collection["description"], "La API");
    // The parameter keeps its key and only its value is replaced.
    EXPECT_EQ(collection["auth"]["params"]["token"], mask);
    EXPECT_EQ(collection["requests"], 230);
    // Nested folders are joined with " / ", the form get_folder accepts.
    EXPECT_EQ(collection["folders"], Json::parse(R"(["Users","Users / Admin"])"));
    // The fixture sets no such script, and the member is left out instead of sent empty.
    EXPECT_FALSE(collection.contains("preRequest"));

    const Json flows = call("list_flows").value;
    EXPECT_EQ(flows["total"], 3);
    // Any position would do, since each flow has one step.
    const Flow& last = state_.flows()[2];
    EXPECT_EQ(flows["flows"][2], Json::parse(R"({"flowId":")" + last.id + R"(","name":")" + last.name + R"(","pasos":1})"));
}

TEST_F(McpDispatchTest, ProblemsSummaryAndPages) {
    // 250 requests, most of them without tests, and two flows of one name: findings to group.
    const Json summary = call("list_problems").value;
    ASSERT_EQ(summary["modo"], "resumen");
    ASSERT_GT(summary["total"].get<int>(), 0);
    // The text "false" is not the boolean false, so the answer is still the summary.
    EXPECT_EQ(call("list_problems", {{"summary", "false"}}).value["modo"], "resumen");
    int grouped = 0;
    // Starts at the largest value so the first group passes; from then on no group may be larger
    // than the one before.
    std::size_t previous = SIZE_MAX;
    for (const Json& group : summary["porCodigo"]) {
        grouped += group["total"].get<int>();
        EXPECT_LE(group["total"].get<std::size_t>(), previous);
        previous = group["total"].get<std::size_t>();
        EXPECT_EQ(group["ejemplo"]["code"], group["code"]);
    }
    // The sum matches only if each finding is counted in one group and no group is left out.
    EXPECT_EQ(grouped, summary["total"]);

    const Json first = summary["porCodigo"][0];
    // A boolean false switches to pages. The limit is cut to 200 here, lower than the 500 of
    // list_requests.
    const Json page = call("list_problems", {{"summary", false}, {"code", first["code"]}, {"limit", 1000}}).value;
    EXPECT_EQ(page["total"], first["total"]);
    EXPECT_EQ(page["limit"], 200);
    // The example of a group is the first finding of its page, so both views must use the same
    // order.
    EXPECT_EQ(page["problems"][0], first["ejemplo"]);
    const Json small = call("list_problems", {{"summary", false}, {"limit", 1}}).value;
    EXPECT_EQ(small["problems"].size(), 1u);
    // With one row per page, a next offset exists only when there is a second finding.
    EXPECT_EQ(small.contains("siguienteOffset"), summary["total"].get<int>() > 1);
    // A severity that matches nothing gives a total of 0, not an error.
    EXPECT_EQ(call("list_problems", {{"severity", "WARNING"}}).value["total"], 0);
    const Json billing = call("list_problems", {{"summary", false}, {"collectionId", billingId_}, {"limit", 200}}).value;
    for (const Json& row : billing["problems"]) EXPECT_EQ(row["collectionId"], billingId_);
}

TEST_F(McpDispatchTest, SpecDriftAndCodeTargets) {
    // GET /r0 exists in the collection and POST /nuevo does not, so one matches and one is
    // missing. The match works although the stored URL is "{{host}}/r0".
    const std::string spec = R"({"openapi":"3.0.0","info":{"title":"t","version":"1"},
        "paths":{"/r0":{"get":{"responses":{"200":{"description":"ok"}}}},"/nuevo":{"post":{"responses":{"200":{"description":"ok"}}}}}})";
    const Json drift = call("spec_drift", {{"collectionId", apiId_}, {"spec", spec}}).value;
    EXPECT_EQ(drift["collection"], "API");
    EXPECT_EQ(drift["faltantes"], Json::parse(R"([{"method":"POST","path":"/nuevo"}])"));
    // 230 requests less the one matched. Requests that share a path are listed one by one,
    // otherwise the 20 on /u would shrink the number.
    ASSERT_EQ(drift["sobrantes"].size(), 229u);
    EXPECT_EQ(drift["sobrantes"][0]["name"], "r1");
    EXPECT_FALSE(drift["sobrantes"][0].contains("folder"));
    // The path is joined with "/" without spaces here, unlike the "Users / Admin" of
    // list_requests.
    EXPECT_EQ(drift["sobrantes"].back()["folder"], "Users/Admin");

    struct Case {
        Json lang;
        std::string label;
    };
    // A null lang stands for leaving the argument out. Languages are matched exactly: "python" is
    // known, while "Python" falls back to cURL without an error.
    for (const Case& c : std::vector<Case>{{Json(), "cURL"}, {"python", "Python (requests)"}, {"Python", "cURL"}}) {
        SCOPED_TRACE(c.lang.dump());
        Json args = {{"collectionId", apiId_}, {"requestId", firstRequestId_}};
        if (!c.lang.is_null()) args["lang"] = c.lang;
        EXPECT_EQ(call("generate_code", args).value["lang"], c.label);
    }
}

// The reference SDK client calls every reading tool over loopback with a bearer token; the
// generated curl command then runs against a loopback echo server.
TEST_F(McpDispatchTest, ReferenceSdkClientCallsEveryReadingTool) {
    if (QStandardPaths::findExecutable("node").isEmpty()) GTEST_SKIP() << "node is not installed";
    test::EchoServer echo;
    ASSERT_TRUE(echo.start());
    std::string echoBase = echo.url();
    // The request path begins with a slash, so keeping this one would give "//r0".
    if (echoBase.ends_with('/')) echoBase.pop_back();
    // Both settings must precede the calls: get_environment without arguments needs an active
    // environment, and {{host}} in the generated command takes its value from it. Position 0 is
    // host, the first variable of dev in the fixture.
    state_.envState().selectedId = devId_;
    state_.environments()[state_.environments()[0].id == devId_ ? 0 : 1].values[0].value = echoBase;
    // Each tool appears once, which the map below depends on. The spec for Billing is YAML,
    // whereas the other drift test sends JSON.
    const Json calls = Json::array({
        Json{{"name", "list_collections"}},
        Json{{"name", "list_requests"}},
        Json{{"name", "get_request"}, {"arguments", {{"collectionId", apiId_}, {"requestId", firstRequestId_}}}},
        Json{{"name", "list_environments"}},
        Json{{"name", "get_environment"}},
        Json{{"name", "list_variables"}, {"arguments", {{"collectionId", apiId_}}}},
        Json{{"name", "get_collection"}, {"arguments", {{"collectionId", apiId_}}}},
        Json{{"name", "get_folder"}, {"arguments", {{"collectionId", apiId_}, {"folder", "Users / Admin"}}}},
        Json{{"name", "list_flows"}},
        Json{{"name", "get_flow"}, {"arguments", {{"flowId", "checkout"}}}},
        Json{{"name", "list_problems"}},
        Json{{"name", "git_status"}},
        Json{{"name", "spec_drift"}, {"arguments", {{"collectionId", billingId_}, {"spec", "openapi: 3.0.0\ninfo: {title: t, version: '1'}\npaths:\n  /b:\n    get:\n      responses:\n        '200': {description: ok}\n"}}}},
        Json{{"name", "generate_code"}, {"arguments", {{"collectionId", apiId_}, {"requestId", firstRequestId_}}}},
    });
    const Json seen = test::runSdkTokenClient(server_, calls);
    ASSERT_FALSE(seen.contains("error")) << seen.dump();
    ASSERT_EQ(seen["calls"].size(), calls.size());
    // Keyed by tool name; a tool called twice would keep only its last answer.
    std::map<std::string, Json> byName;
    for (const Json& c : seen["calls"]) {
        EXPECT_FALSE(c["isError"].get<bool>()) << c.dump();
        byName[c["name"]] = Json::parse(c["text"].get<std::string>());
    }
    EXPECT_EQ(byName["list_requests"]["siguienteOffset"], 200);
    EXPECT_EQ(byName["list_requests"]["porColeccion"]["Billing"], 20);
    EXPECT_EQ(byName["list_problems"]["modo"], "resumen");
    EXPECT_EQ(byName["get_flow"]["name"], "Checkout");
    const Json git = byName["git_status"];
    EXPECT_EQ(git["branch"], "main");
    EXPECT_EQ(git["clean"], false);
    EXPECT_NE(git["changes"].dump().find(R"({"path":"notes.txt","status":"??"})"), std::string::npos) << git.dump();

    // The generated command, run by curl, reaches the echo server.
    const std::string code = byName["generate_code"]["code"];
    // Shows that {{host}} was replaced by the active environment's value before the command is
    // run.
    ASSERT_NE(code.find(echoBase + "/r0"), std::string::npos) << code;
    QProcess shell;
    // The code is a shell command line with its own quoting, so bash has to read it. The options
    // added at the end stop curl after 20 seconds and silence its progress output.
    shell.start("bash", {"-c", QString::fromStdString(code + " --max-time 20 -s")});
    // start() returns before bash has finished, so the exit code and output are read only once the
    // process has ended.
    ASSERT_TRUE(test::waitUntil([&] { return shell.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    // The reply repeats the requested path, which proves that the request arrived as /r0.
    EXPECT_NE(shell.readAllStandardOutput().toStdString().find("/r0"), std::string::npos) << code;
}

}  // namespace
}  // namespace tolvex
