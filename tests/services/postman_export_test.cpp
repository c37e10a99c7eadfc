// Exporting a collection or an environment as one Postman v2.1 file: file names, secrets written
// empty (the records untouched), and newman running the exported pair against a loopback server
// with the same outcome as the same files run here.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <mutex>

#include "core/json.h"
#include "core/paths.h"
#include "models/model_json.h"
#include "services/http/http_service.h"
#include "services/postman_export.h"
#include "services/scripts/script_runtime.h"
#include "support/collection_run.h"
#include "support/loopback_server.h"
#include "support/peer_process.h"
#include "support/run_task.h"

using namespace tolvex;
using namespace std::chrono_literals;

namespace {

// Builds a key/value row; type defaults to "text", and passing "secret" marks a value the export
// has to empty. The other fields, disabled among them, keep their defaults.
KeyValue row(std::string key, std::string value, std::string type = "text") {
    KeyValue kv;
    kv.key = std::move(key);
    kv.value = std::move(value);
    kv.type = std::move(type);
    return kv;
}

// The auth type is set to "noauth" explicitly, so a request adds nothing to the count of emptied
// secrets unless a test gives it another auth. The script lands in the request's test field, which
// runHere later hands to the script runtime.
Item request(std::string name, std::string method, std::string url, std::string test = {}) {
    RequestData r;
    r.method = std::move(method);
    r.url = std::move(url);
    r.auth.type = "noauth";
    r.test = std::move(test);
    return Item::newRequest(std::move(name), std::move(r));
}

// Two of the three parameters are tokens that must leave empty, and clientId must survive, so each
// use adds exactly two to the emptied count.
Auth oauth2WithTokens() {
    Auth a;
    a.type = "oauth2";
    a.setParam("accessToken", "at-123");
    a.setParam("refreshToken", "rt-456");
    a.setParam("clientId", "client");
    return a;
}

}  // namespace

// Pins the rules by example: outer whitespace is dropped and an inner run of it becomes one
// underscore ("  Prod  API " gives Prod_API), while a slash gets an underscore of its own, so " /
// " gives three. Dots stay, and an empty name falls back to sin-nombre.
TEST(PostmanExport, FileNamesFollowTheSlugRules) {
    struct Case {
        const char* name;
        const char* collection;
        const char* environment;
    };
    const Case cases[] = {
        {"Users / Admin", "Users___Admin.postman_collection.json", "Users___Admin.postman_environment.json"},
        {"  Prod  API ", "Prod_API.postman_collection.json", "Prod_API.postman_environment.json"},
        {"", "sin-nombre.postman_collection.json", "sin-nombre.postman_environment.json"},
        {"../../etc", ".._.._etc.postman_collection.json", ".._.._etc.postman_environment.json"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(collectionExportName(c.name), c.collection) << c.name;
        EXPECT_EQ(environmentExportName(c.name), c.environment) << c.name;
    }
}

TEST(PostmanExport, CollectionSecretsAndTokensGoOutEmpty) {
    Collection c;
    c.name = "Shop";
    c.description = "The *shop*";
    // Three cases in one list: a plain value that stays, a secret with a value that is emptied and
    // counted, and a secret that is already blank and must not be counted.
    c.variables = {row("base", "http://x"), row("apiKey", "s3cret", "secret"), row("blank", "", "secret")};
    c.auth = oauth2WithTokens();
    Item folder = Item::newFolder("Orders");
    folder.auth = oauth2WithTokens();
    Item inner = request("Create", "POST", "{{base}}/orders");
    inner.request->auth = oauth2WithTokens();
    // The folder takes a copy of inner, and c.items below copies the folder, so auth has to be set
    // on each before it is added.
    folder.items.push_back(inner);
    c.items = {request("List", "GET", "{{base}}/items"), folder};
    // Snapshot taken before the export; comparing against it afterwards shows that emptying
    // happens on the output and not on the record.
    const Json before = c.toJson();

    // Starts at -1 so that an export that never writes the counter cannot pass for a count.
    int emptied = -1;
    const Json out = collectionExportJson(c, &emptied);
    // apiKey gives 1 and blank gives 0; the collection, the folder and the inner request give 2
    // tokens each, so 1 + 3 * 2 = 7.
    EXPECT_EQ(emptied, 7) << "one variable and two tokens at each of three levels";
    EXPECT_EQ(out["info"]["name"], "Shop");
    EXPECT_EQ(out["info"]["schema"], kCollectionSchemaUrl);
    EXPECT_EQ(out["variable"][0]["value"], "http://x");
    EXPECT_EQ(out["variable"][1]["value"], "");
    EXPECT_EQ(out["variable"][1]["type"], "secret");
    // The tree is nested in the one document.
    ASSERT_EQ(out["item"].size(), 2u);
    EXPECT_EQ(out["item"][1]["item"][0]["name"], "Create");
    // No OAuth token leaves with the file, at any level; other parameters stay.
    const std::string text = prettyJson(out);
    // Searching the whole serialized text finds a leaked value wherever it sits, which checks on
    // single fields would miss.
    EXPECT_EQ(text.find("at-123"), std::string::npos);
    EXPECT_EQ(text.find("rt-456"), std::string::npos);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    // The quotes are part of the search: they match the complete value "client" and not the start
    // of the key "clientId".
    EXPECT_NE(text.find("\"client\""), std::string::npos);
    // The record keeps everything.
    EXPECT_EQ(c.toJson(), before);
    // Checked on the fields directly as well, since comparing two toJson results would not notice
    // a value that toJson itself leaves out.
    EXPECT_EQ(c.variables[1].value, "s3cret");
    EXPECT_EQ(c.items[1].items[0].request->auth.param("accessToken"), "at-123");

    // The file reads back as the same tree.
    const ExportFile file = exportCollectionFile(c);
    EXPECT_EQ(file.defaultName, "Shop.postman_collection.json");
    const Collection back = Collection::fromJson(*tryDecode(file.text));
    // The id survives export and reading back, so the file still identifies the same collection.
    EXPECT_EQ(back.id, c.id);
    ASSERT_EQ(back.items.size(), 2u);
    EXPECT_EQ(back.items[1].items[0].request->url, "{{base}}/orders");
    EXPECT_EQ(back.variables[1].value, "");
}

// Every value the workspace saver keeps in the secret store goes out empty, whatever kind of
// authorisation or row holds it; references to variables go out as written.
TEST(PostmanExport, NothingTheSaverKeepsApartLeavesWithTheFile) {
    // Values in this test carry their expected fate in the prefix: those starting with "sx-" must
    // be gone from the file, those starting with "kinds-" must still be there. Keep to that when
    // adding a case, and extend the matching list and the total below.
    Collection c;
    c.name = "Kinds";
    // Builds an Auth of any type from literal pairs, so each kind below fits on a line or two.
    const auto authOf = [](const char* type, std::vector<std::pair<const char*, const char*>> params) {
        Auth a;
        a.type = type;
        for (const auto& [k, v] : params) a.setParam(k, v);
        return a;
    };
    // Client secret, grant password and access token are emptied, which makes three; client id,
    // grant type and user name are not secrets.
    c.auth = authOf("oauth2", {{"clientId", "kinds-client"}, {"clientSecret", "sx-client-secret"},
                               {"grant_type", "password"}, {"username", "kinds-user"}, {"password", "sx-grant-password"},
                               {"accessToken", "sx-access"}});
    struct Node {
        const char* name;
        Auth auth;
    };
    // Seven values are emptied here: one each for Bearer, Key, Basic, Digest and Mixed, and two
    // for OAuth1. A value that is entirely a reference stays, but Mixed has literal text around
    // its reference and is emptied whole. The parameter name alone does not decide: "token" is a
    // secret for bearer and an ordinary value for oauth1.
    const std::vector<Node> nodes{
        {"Bearer", authOf("bearer", {{"token", "sx-bearer"}})},
        {"Bearer by reference", authOf("bearer", {{"token", "{{ token }}"}})},
        {"Key", authOf("apikey", {{"key", "X-Api-Key"}, {"value", "sx-api-key"}, {"in", "header"}})},
        {"Key by reference", authOf("apikey", {{"key", "X-Api-Key"}, {"value", "{{vault:keys/api}}"}})},
        {"Basic", authOf("basic", {{"username", "kinds-basic-user"}, {"password", "sx-basic"}})},
        {"Digest", authOf("digest", {{"username", "kinds-digest-user"}, {"password", "sx-digest"}})},
        {"OAuth1", authOf("oauth1", {{"consumerKey", "kinds-ck"}, {"consumerSecret", "sx-consumer"},
                                     {"token", "kinds-token"}, {"tokenSecret", "sx-token-secret"}})},
        {"Mixed", authOf("bearer", {{"token", "prefix-{{token}}-sx-mixed"}})},
    };
    Item folder = Item::newFolder("All");
    for (const Node& n : nodes) {
        Item item = request(n.name, "POST", "https://api.test/:tenant");
        item.request->auth = n.auth;
        folder.items.push_back(std::move(item));
    }
    // Holds four secret rows, yet counts as three: header, path variable and the rows of the
    // active body mode. The urlencoded row is not counted while the mode is formdata, but its
    // value must still be absent from the text.
    Item rows = request("Rows", "POST", "https://api.test/:tenant");
    rows.request->headers = {row("X-Secret", "sx-header", "secret"), row("X-Plain", "kinds-plain")};
    rows.request->pathVars = {row("tenant", "sx-path", "secret")};
    rows.request->body.mode = "formdata";
    rows.request->body.formdata = {row("client_secret", "sx-form", "secret"), row("name", "kinds-form")};
    rows.request->body.urlencoded = {row("pin", "sx-urlencoded", "secret")};
    folder.items.push_back(rows);
    // The same rows with the other body mode active, so that each kind of body row is once the
    // counted one. The copy gets its own id so that two items of the folder do not share one.
    Item encoded = rows;
    encoded.id = "encoded-rows";
    encoded.request->body.mode = "urlencoded";
    folder.items.push_back(encoded);
    c.items = {folder};
    const Json before = c.toJson();

    int emptied = 0;
    const std::string text = prettyJson(collectionExportJson(c, &emptied));
    // Each value is distinct, so a failure message names the very parameter or row that leaked.
    for (const char* secret : {"sx-client-secret", "sx-grant-password", "sx-access", "sx-bearer", "sx-api-key",
                               "sx-basic", "sx-digest", "sx-consumer", "sx-token-secret", "sx-mixed", "sx-header",
                               "sx-path", "sx-form", "sx-urlencoded"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
    // What is no secret stays, references included.
    for (const char* kept : {"kinds-client", "kinds-user", "{{ token }}", "{{vault:keys/api}}", "X-Api-Key",
                             "kinds-basic-user", "kinds-digest-user", "kinds-ck", "kinds-token", "kinds-plain",
                             "kinds-form"}) {
        EXPECT_NE(text.find(kept), std::string::npos) << kept;
    }
    // Three at the collection, seven in the nodes' auth, three rows in each of the two last.
    EXPECT_EQ(emptied, 3 + 7 + 3 + 3);
    EXPECT_EQ(c.toJson(), before);
}

TEST(PostmanExport, EnvironmentCountsOnlySecretsThatHeldAValue) {
    Environment env;
    env.name = "Staging";
    env.kind = "qa";
    // The two flags are enabled, then secret. Only "token" is both secret and non-empty, so the
    // count is 1; "empty" is secret without a value, and "off" is a disabled plain entry that must
    // still be exported.
    env.values = {{"host", "h", true, false}, {"token", "tok", true, true}, {"empty", "", true, true},
                  {"off", "x", false, false}};
    const Json before = env.toJson();
    const ExportFile file = exportEnvironmentFile(env);
    EXPECT_EQ(file.secretsEmptied, 1);
    EXPECT_EQ(file.defaultName, "Staging.postman_environment.json");
    const Json out = *tryDecode(file.text);
    EXPECT_EQ(out["values"][0]["value"], "h");
    EXPECT_EQ(out["values"][1]["value"], "");
    EXPECT_EQ(out["values"][2]["value"], "");
    // A disabled entry is kept in the file with its flag and is not dropped.
    EXPECT_EQ(out["values"][3]["enabled"], false);
    EXPECT_EQ(out["_postman_variable_scope"], "environment");
    EXPECT_EQ(out["kind"], "qa");
    EXPECT_EQ(env.toJson(), before);
    // Two-space indentation, as every file the application writes.
    EXPECT_EQ(file.text.substr(0, 10), "{\n  \"id\": ");

    // A secret entry without a value (hand-edited JSON) counts as empty and still gets "".
    Json odd = before;
    // Removes the value from "token", the one entry that counted before. With "empty" still blank,
    // no secret holds a value any more and the expected count falls from 1 to 0.
    odd["values"][1].erase("value");
    int n = -1;
    const Json fixed = environmentExportJson(Environment::fromJson(odd), &n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(fixed["values"][1]["value"], "");
}

// ---- newman parity ----

namespace {

// The common form into which all three runs are converted: one request with its status code and
// its test results in the order they were reported. The code stays 0 when there was no response.
struct Outcome {
    std::string name;
    int code = 0;
    std::vector<std::pair<std::string, bool>> tests;
    bool operator==(const Outcome&) const = default;
};

// Turns runs into text so that a mismatch prints as a readable line difference. The last request,
// for example, gives "Missing 404", then "  pass not found" and "  FAIL deliberately wrong".
std::string describe(const std::vector<Outcome>& runs) {
    std::string out;
    for (const Outcome& o : runs) {
        out += o.name + " " + std::to_string(o.code) + "\n";
        for (const auto& [t, ok] : o.tests) out += std::string("  ") + (ok ? "pass " : "FAIL ") + t + "\n";
    }
    return out;
}

// One runtime is created on the first call and shared by later ones. It is deliberately held
// through a pointer that is not deleted, so no destructor runs for it during static teardown.
ScriptRuntime& runtime() {
    static ScriptRuntime* shared = new ScriptRuntime(ScriptRuntime::Options{.timeLimit = 5s});
    return *shared;
}

// Runs every request of the collection in tree order as a collection run does here: variables
// resolved from the environment, the collection and no globals, each test script run on the
// response with its environment changes kept for the next request.
std::vector<Outcome> runHere(const Collection& c, const Environment& env) {
    // A working copy that gathers the scripts' changes; the environment passed in stays as it was.
    VarMap envVars = env.asVarMap();
    VarMap collectionVars;
    // Disabled rows and rows without a key are skipped; where a key occurs twice, the later row
    // wins.
    for (const KeyValue& v : c.variables)
        if (!v.disabled && !v.key.empty()) collectionVars[v.key] = v.value;
    const VarMap globals, vault;
    // These pointers refer to items inside c, which must therefore stay alive and unchanged until
    // the loop ends.
    std::vector<const Item*> requests;
    test::collectRequests(c.items, requests);
    std::vector<Outcome> out;
    for (const Item* item : requests) {
        // Built anew for each request, because the previous script may have changed envVars. That
        // is how itemId, set to "9" by the list request, turns the next URL into /items/9.
        const VariableScope scope(globals, collectionVars, envVars, vault);
        // The request's own auth is passed as the effective one; nothing is looked up from a
        // folder or the collection.
        const PreparedRequest prepared = HttpService::prepare(*item->request, scope, item->request->auth);
        const HttpResult result = test::runTask(HttpService::send(prepared));
        // EXPECT and not ASSERT, as a fatal gtest assertion cannot be used in a function that
        // returns a value. The run goes on, and the outcome is still recorded for comparison.
        EXPECT_FALSE(result.error) << item->name << ": " << result.error.value_or("");
        // A JSON object has one value per name, so if a header name came twice the last value
        // would be the one the script sees.
        Json headers = Json::object();
        for (const auto& [k, v] : result.headers) headers[k] = v;
        ScriptContext ctx{envVars, collectionVars, globals, Json{{"name", item->name}},
                          Json{{"code", result.statusCode}, {"status", result.reasonPhrase},
                               {"responseTime", result.elapsedMs}, {"size", result.bodyBytes().size()},
                               {"body", result.bodyText}, {"headers", headers}}};
        const ScriptRun run = runtime().runNow(item->request->test, ctx);
        EXPECT_FALSE(run.outcome.error) << item->name << ": " << run.outcome.error.value_or("");
        // The script's changes come back as lists and take effect only here. Removals are applied
        // after assignments, so a key present in both ends up removed.
        for (const auto& [k, v] : run.envSet) envVars[k] = v;
        for (const std::string& k : run.envUnset) envVars.erase(k);
        Outcome o{item->name, result.statusCode, {}};
        for (const TestResult& t : run.outcome.tests) o.tests.emplace_back(t.name, t.passed);
        out.push_back(o);
    }
    return out;
}

// The same run through the application's own execution routine, as the collection runner calls
// it. `environment` ends holding the run's changes.
std::vector<Outcome> runThroughState(const std::string& collectionFile, const std::string& environmentFile,
                                     VarMap& environment) {
    std::vector<Outcome> out;
    // The steps are reduced to the same Outcome form as in runHere, which lets the three runs be
    // compared as text. Errors are reported per step without stopping the loop.
    for (const test::RunStep& step : test::runImportedCollection(collectionFile, environmentFile, environment)) {
        const ExecResult& r = step.exec;
        EXPECT_FALSE(r.result.error) << step.name << ": " << r.result.error.value_or("");
        EXPECT_FALSE(r.scriptError) << step.name << ": " << r.scriptError.value_or("");
        Outcome o{step.name, r.result.statusCode, {}};
        for (const TestResult& t : r.tests) o.tests.emplace_back(t.name, t.passed);
        out.push_back(o);
    }
    return out;
}

// Converts newman's JSON report. An assertion entry counts as passed when it has no "error"
// member, and the executions keep the report's order, which the comparison relies on.
std::vector<Outcome> readNewmanReport(const Json& report) {
    std::vector<Outcome> out;
    for (const Json& ex : report["run"]["executions"]) {
        Outcome o;
        o.name = ex["item"]["name"].get<std::string>();
        // Both levels are checked first, so an execution without a response leaves the code at 0
        // and does not break the reading.
        if (ex.contains("response") && ex["response"].contains("code")) o.code = ex["response"]["code"].get<int>();
        if (ex.contains("assertions"))
            for (const Json& a : ex["assertions"])
                o.tests.emplace_back(a["assertion"].get<std::string>(), !a.contains("error"));
        out.push_back(o);
    }
    return out;
}

// Has to run before kGetTest, because it stores the id of the second item, 9, as the string "9".
// The page is compared with the string "2" since the server echoes query parameters as text, and
// the key is empty because the exported apiKey is.
const char* kListTest = R"(pm.test("status is 200", function () { pm.response.to.have.status(200); });
var body = pm.response.json();
pm.test("page comes from the collection", function () { pm.expect(body.page).to.eql("2"); });
pm.test("the secret key went out empty", function () { pm.expect(body.key).to.eql(""); });
pm.test("two items", function () { pm.expect(body.items.length).to.eql(2); });
pm.environment.set("itemId", String(body.items[1].id));)";

// The header is sent as "t={{token}}". With the token emptied it arrives as "t=", and the fixed
// prefix tells a header resolved to nothing from a header that was never sent.
const char* kGetTest = R"(pm.test("status is 200", function () { pm.response.to.have.status(200); });
pm.test("id chained from the list", function () { pm.expect(pm.response.json().id).to.eql("9"); });
pm.test("secret token went out empty", function () { pm.expect(pm.response.json().token).to.eql("t="); });)";

// Reads the expected name through pm.environment, so it covers both the substitution in the
// request body and the script's view of the environment.
const char* kCreateTest = R"(pm.test("created", function () { pm.response.to.have.status(201); });
pm.test("name from the environment", function () {
  pm.expect(pm.response.json().name).to.eql(pm.environment.get("orderName"));
});
pm.test("has a Location", function () { pm.response.to.have.header("Location"); });)";

// The second test fails on purpose: the runs must agree on failures too, not just on passes.
const char* kMissingTest = R"(pm.test("not found", function () { pm.response.to.have.status(404); });
pm.test("deliberately wrong", function () { pm.expect(pm.response.code).to.eql(200); });)";

}  // namespace

// Exports a collection and an environment, runs the files in newman, then runs the same files in
// two ways here, and requires identical outcomes from all three.
TEST(PostmanExportNewman, ExportedFilesRunTheSameInNewman) {
    const QString newman = test::peersDir() + "/node_modules/.bin/newman";
    // Both node and the newman script are needed. Without either the test is skipped, not failed,
    // so the suite still runs on a machine without them.
    if (QStandardPaths::findExecutable("node").isEmpty() || !QFile::exists(newman))
        GTEST_SKIP() << "newman is not installed in tests/peers (run scripts/bootstrap; needs node and npm)";

    test::LoopbackServer server;
    auto& s = server.server();
    // Echoes the query parameters, which lets the script see what each variable was resolved to.
    s.Get("/items", [](const httplib::Request& req, httplib::Response& res) {
        const Json body{{"page", req.get_param_value("page")}, {"key", req.get_param_value("key")},
                        {"items", Json::array({Json{{"id", 7}}, Json{{"id", 9}}})}};
        res.set_content(compactJson(body), "application/json");
    });
    // The captured path segment is returned as the id, so the reply shows whether the chained
    // itemId reached the URL.
    s.Get(R"(/items/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(compactJson(Json{{"id", req.matches[1].str()}, {"token", req.get_header_value("X-Token")}}),
                        "application/json");
    });
    s.Post("/orders", [](const httplib::Request& req, httplib::Response& res) {
        const auto sent = tryDecode(req.body);
        res.status = 201;
        res.set_header("Location", "/orders/1");
        // A body that does not parse gives a null name, which makes the script's name test fail
        // while the handler still answers.
        res.set_content(compactJson(Json{{"name", sent ? (*sent)["name"] : Json()}}), "application/json");
    });
    // Must succeed before the environment is built, because baseUrl takes its port from the
    // running server.
    ASSERT_TRUE(server.start());

    Collection c;
    c.name = "Shop / Parity";
    c.variables = {row("page", "2"), row("apiKey", "real-key", "secret")};
    Item items = Item::newFolder("Items");
    // After the export this resolves to /items?page=2&key= because page is a plain variable and
    // apiKey a secret.
    items.items.push_back(request("List items", "GET", "{{baseUrl}}/items?page={{page}}&key={{apiKey}}", kListTest));
    Item get = request("Get item", "GET", "{{baseUrl}}/items/{{itemId}}", kGetTest);
    get.request->headers = {row("X-Token", "t={{token}}")};
    items.items.push_back(get);
    Item create = request("Create order", "POST", "{{baseUrl}}/orders", kCreateTest);
    create.request->headers = {row("Content-Type", "application/json")};
    create.request->body.mode = "raw";
    create.request->body.raw = R"({"name": "{{orderName}}", "qty": 3})";
    // The order matters: the folder's list request comes first and sets the variable that its
    // second request uses. "Missing" asks for a path with no handler and so gets the 404.
    c.items = {items, create, request("Missing", "GET", "{{baseUrl}}/nothing", kMissingTest)};

    Environment env;
    env.name = "Local";
    env.values = {{"baseUrl", "http://127.0.0.1:" + std::to_string(server.port()), true, false},
                  {"token", "real-token", true, true},
                  {"orderName", "Widget", true, false}};

    // Holds both exported files and newman's report, and is removed with its contents when the
    // test ends, so it has to outlive every run below.
    QTemporaryDir dir;
    const ExportFile cf = exportCollectionFile(c);
    const ExportFile ef = exportEnvironmentFile(env);
    const std::string cPath = joinPath(dir.path().toStdString(), cf.defaultName);
    const std::string ePath = joinPath(dir.path().toStdString(), ef.defaultName);
    const std::string reportPath = joinPath(dir.path().toStdString(), "report.json");
    ASSERT_TRUE(writeFileAtomic(cPath, cf.text));
    ASSERT_TRUE(writeFileAtomic(ePath, ef.text));
    EXPECT_EQ(ef.secretsEmptied, 1);

    QProcess p;
    // Error output is merged into the log, which is printed if the report is missing or cannot be
    // parsed.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(newman, {"run", QString::fromStdString(cPath), "-e", QString::fromStdString(ePath), "-r", "json",
                     "--reporter-json-export", QString::fromStdString(reportPath), "--color", "off"});
    // Waits up to two minutes. The exit code is not asserted, as newman exits with a failure code
    // when any test fails and one does so here by design; the report decides instead.
    ASSERT_TRUE(p.waitForFinished(120000)) << "newman did not finish";
    const std::string log = p.readAll().toStdString();
    const auto report = readFileText(reportPath);
    ASSERT_TRUE(report) << log;
    const auto reportJson = tryDecode(*report);
    ASSERT_TRUE(reportJson) << log;
    const std::vector<Outcome> theirs = readNewmanReport(*reportJson);

    // The same exported files read back and run here.
    const std::vector<Outcome> ours =
        runHere(Collection::fromJson(*tryDecode(cf.text)), Environment::fromJson(*tryDecode(ef.text)));

    EXPECT_EQ(describe(ours), describe(theirs));

    // And through the execution routine, with the variable the run chains.
    VarMap environmentAfter;
    // Starts from the file paths, so reading the files from disk is covered too, whereas runHere
    // was given the exported text from memory.
    const std::vector<Outcome> routine = runThroughState(cPath, ePath, environmentAfter);
    EXPECT_EQ(describe(routine), describe(theirs));
    // Stays unset if newman's final environment has no itemId, which the comparison with "9" then
    // reports as a failure.
    std::optional<std::string> theirItemId;
    for (const Json& v : (*reportJson)["environment"]["values"])
        if (v.value("key", "") == "itemId") theirItemId = jsonText(v["value"]);
    EXPECT_EQ(theirItemId, "9");
    EXPECT_EQ(environmentAfter["itemId"], theirItemId.value_or(""));

    // Two requests in the folder and two beside it make four; without this check, runs that were
    // all empty would also agree with each other.
    ASSERT_EQ(ours.size(), 4u);
    // The run itself behaved as designed: every test but the deliberate failure passed.
    int failed = 0;
    for (const Outcome& o : ours)
        for (const auto& [t, ok] : o.tests) failed += ok ? 0 : 1;
    // Agreement alone would also hold if every run were broken in the same way, so the number of
    // failed tests is pinned to the single deliberate one.
    EXPECT_EQ(failed, 1) << describe(ours);
}
