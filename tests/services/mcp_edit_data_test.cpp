// The MCP tools that change variables, response examples, flows and environments, on a workspace
// written to disk and kept in a git repository: exactly the expected files change (secrets never
// reach them), a blocked or denied call changes nothing, a session answer covers "write" only,
// and a reload or a deletion while the question is open makes the call fail with nothing written.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>

#include <algorithm>
#include <map>

#include "core/json.h"
#include "services/mcp_server/mcp_tools_edit.h"
#include "services/mcp_server/mcp_service.h"
#include "services/storage/app_config.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "support/git_fixture.h"
#include "support/mcp_call.h"
#include "support/mcp_workspace_fixture.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"

namespace tolvex {
namespace {

// Beside "Shop": "Lab" (variable base; request Echo with the example "OK"), environments Dev
// (host, old, the secret apiKey; active) and Prod, the global region, flows Smoke (sends Echo)
// and Old.
class McpEditDataTest : public test::McpWorkspaceFixture {
protected:
    // The seeds go to disk through Storage and are never put into state_, so the tests see them
    // only because the workspace is loaded afterwards; SetUp checks that by counting collections
    // and flows. An ASSERT here leaves only this function, which is why SetUp looks at
    // HasFatalFailure.
    void seedExtra() override {
        Collection lab;
        lab.name = "Lab";
        KeyValue base;
        base.key = "base";
        base.value = "http://127.0.0.1";
        lab.variables.push_back(base);
        Item echo = request("Echo", "/echo");
        // The example is stored as raw JSON with the keys name, code, body and header. Its name is
        // upper case on purpose for the lookups: everyTool() deletes it as "ok", so example names
        // have to match whatever their case.
        echo.responsesRaw.push_back(Json{{"name", "OK"}, {"code", 200}, {"body", "pong"}, {"header", Json::array()}});
        // The id must be read before the next line moves echo into the collection.
        echoId_ = echo.id;
        lab.items.push_back(std::move(echo));
        labId_ = lab.id;
        ASSERT_TRUE(Storage::saveCollection(root_.path(), lab).ok());
        Environment dev;
        dev.name = "Dev";
        // The last flag of an EnvVar marks a secret. Only apiKey has it, and it is seeded with an
        // empty value, so any value it has later came from a tool call.
        dev.values = {EnvVar{"host", "dev.local", true, false}, EnvVar{"old", "x", true, false},
                      EnvVar{"apiKey", "", true, true}};
        devId_ = dev.id;
        ASSERT_TRUE(Storage::saveEnvironment(root_.path(), dev).ok());
        Environment prod;
        prod.name = "Prod";
        prodId_ = prod.id;
        ASSERT_TRUE(Storage::saveEnvironment(root_.path(), prod).ok());
        ASSERT_TRUE(Storage::saveGlobals(root_.path(), {EnvVar{"region", "us", true, false}}).ok());
        Flow smoke;
        // The flows get fixed ids, because the file name ends with what follows the last dash of
        // the id: "flow-smoke" named "Smoke" is expected as flows/Smoke-smoke.json.
        smoke.id = "flow-smoke";
        smoke.name = "Smoke";
        smoke.steps.push_back(FlowStep{});
        smoke.steps.back().id = "s1";
        smoke.steps.back().collectionId = labId_;
        smoke.steps.back().requestId = echoId_;
        ASSERT_TRUE(Storage::saveFlow(root_.path(), smoke).ok());
        Flow old;
        old.id = "flow-old";
        old.name = "Old";
        // One step without a collection or request is enough here: Old is only renamed or deleted,
        // and its step count shows up in the question for delete_flow as "(1 pasos)".
        old.steps.push_back(FlowStep{});
        old.steps.back().id = "o1";
        ASSERT_TRUE(Storage::saveFlow(root_.path(), old).ok());
    }
    void SetUp() override {
        test::McpWorkspaceFixture::SetUp();
        // A failed ASSERT in the base SetUp or in seedExtra() does not stop this function by
        // itself, and going on would work on a half-built workspace.
        if (HasFatalFailure()) return;
        ASSERT_EQ(state_.collections().size(), 2u);
        ASSERT_EQ(state_.flows().size(), 2u);
        // Dev has to be active, since several calls name no environment and rely on the active
        // one. It is selected after the load because the pointer must refer to an object held by
        // state_.
        state_.selectEnvironment(findEnvNamed("Dev"));
    }

    // The comparison is exact, so "dev" and "Dev" are two environments. The pointer leads into the
    // list of state_, so look it up again after a reload or after a call that adds or removes
    // environments; the result is null when the name is gone.
    Environment* findEnvNamed(const std::string& name) {
        for (Environment& env : state_.environments())
            if (env.name == name) return &env;
        return nullptr;
    }
    // Looked up by id on each use, because a reload may replace the Collection object while its id
    // stays. It dereferences without a check, so Lab must still exist.
    Collection& lab() { return *state_.collectionById(labId_); }
    // Every file of the workspace folder, read whole.
    std::string allWorkspaceText() {
        std::string text;
        // Hidden files are included, so that a value written to a dot file would be found too.
        QDirIterator it(QString::fromStdString(root_.path()), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The repository's own data is left out: it is git's storage and not something the
            // tools write.
            if (path.contains("/.git/")) continue;
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) text += file.readAll().toStdString();
        }
        return text;
    }
    Workspace fromDisk() {
        // The cache is reset first because the callers want to know what the files hold, not what
        // this process remembers about them.
        Storage::resetDiskCache();
        return Storage::load(root_.path());
    }

    struct Call {
        std::string tool;
        Json args;
    };
    // One valid call of each tool, each changing something.
    std::vector<Call> everyTool() {
        // The order of the list below is part of its contract. Tests read answers[k] and
        // kEditDataRefusals[k] by position, and the calls run one after the other on one
        // workspace: "Created" is added before "ok" is deleted, so the example count goes 1, 2, 1.
        // A new call needs its refusal text at the same place, and its effects in the expected
        // files.
        const Json step = Json{{"name", "echo"}, {"collectionId", labId_}, {"requestId", echoId_}};
        return {
            {"set_variable", {{"key", "host"}, {"value", "new.local"}}},
            {"set_variable", {{"scope", "collection"}, {"collectionId", labId_}, {"key", "apiToken"}, {"value", "tok-SECRET-42"}}},
            {"set_variable", {{"scope", "globals"}, {"key", "region"}, {"value", "eu"}}},
            {"delete_variable", {{"environmentName", "Dev"}, {"key", "old"}}},
            {"set_response_example",
             {{"collectionId", labId_}, {"requestId", echoId_}, {"name", "Created"}, {"code", 201},
              {"headers", Json::array({Json{{"key", "X-A"}, {"value", "1"}}})}}},
            {"delete_response_example", {{"collectionId", labId_}, {"requestId", echoId_}, {"name", "ok"}}},
            {"create_flow", {{"name", "Nightly"}, {"steps", Json::array({step})}}},
            {"update_flow", {{"flowId", "smoke"}, {"name", "Smoke 2"}, {"description", "renamed"}}},
            {"delete_flow", {{"flowId", "flow-old"}}},
            {"create_environment", {{"name", "Staging"}}},
            {"delete_environment", {{"environmentId", prodId_}}},
        };
    }

    // Filled by seedExtra() and used by everyTool(), so everyTool() gives usable arguments only
    // after SetUp.
    std::string labId_, echoId_, devId_, prodId_;
};

// Sends all the calls through an SDK client rather than through tool(), then checks the result
// three ways: the answers, what git reports, and a new load from disk.
TEST_F(McpEditDataTest, SdkClientWithPolicyAlwaysChangesExactlyTheExpectedFiles) {
    AppConfig::setMcpWritePolicy("always");
    Json calls = Json::array();
    for (const Call& c : everyTool()) calls.push_back(Json{{"name", c.tool}, {"arguments", c.args}});
    const Json seen = test::runSdkTokenClient(server_, calls);
    ASSERT_TRUE(seen.is_object());
    // The answers are read by index further down, so a missing one has to stop the test here.
    ASSERT_EQ(seen["calls"].size(), everyTool().size());
    std::vector<Json> answers;
    for (const Json& c : seen["calls"]) {
        ASSERT_FALSE(c["isError"].get<bool>()) << c.dump();
        // A tool's answer travels as text that itself holds JSON, so it is parsed a second time
        // before it can be compared by key.
        answers.push_back(Json::parse(c["text"].get<std::string>()));
    }
    EXPECT_TRUE(questions_.empty());
    EXPECT_EQ(answers[0], Json::parse(R"({"ok":true,"scope":"environment","environment":"Dev","key":"host"})"));
    EXPECT_EQ(answers[1], Json::parse(R"({"ok":true,"scope":"collection","collection":"Lab","key":"apiToken"})"));
    EXPECT_EQ(answers[2], Json::parse(R"({"ok":true,"scope":"globals","key":"region"})"));
    // Lab starts with "OK"; adding "Created" makes 2, and deleting "ok" in the next call leaves 1.
    EXPECT_EQ(answers[4], (Json{{"ok", true}, {"requestId", echoId_}, {"examples", 2}}));
    EXPECT_EQ(answers[5], (Json{{"ok", true}, {"requestId", echoId_}, {"examples", 1}}));
    EXPECT_EQ(answers[6]["pasos"], 1);
    // The call passed "smoke" and the answer gives "flow-smoke", so a flow can be found by its
    // name in any case. The step count stays 1 because the call sent no steps.
    EXPECT_EQ(answers[7], (Json{{"ok", true}, {"flowId", "flow-smoke"}, {"pasos", 1}}));
    EXPECT_EQ(answers[8], Json::parse(R"({"ok":true,"borrado":"Old"})"));
    // Dev is active while Staging is created, so Staging must not take its place, and the answer
    // warns about that. NewEnvironmentBecomesActiveWhenNoneIs covers the other case.
    EXPECT_EQ(answers[9]["activo"], false);
    EXPECT_EQ(answers[9]["aviso"],
              "NO es el ambiente activo (lo es \"Dev\"). Sus variables no se resolverán hasta que llames set_environment.");
    EXPECT_EQ(answers[10], Json::parse(R"({"ok":true,"deleted":"Prod"})"));

    // The files: what git sees, then what a fresh load reads back.
    const std::string changes = gitChanges();
    SCOPED_TRACE(changes);
    // Gives the part of an id after its last dash: "flow-smoke" becomes "smoke". Without a dash
    // rfind returns npos, npos + 1 wraps to 0, and the whole id comes back.
    const auto tag = [](const std::string& id) { return id.substr(id.rfind('-') + 1); };
    const std::string labDir = "collections/Lab-" + tag(labId_) + "/";
    // The text is compared whole, so one extra or missing file fails the test. Tracked changes
    // come first in path order by byte ("Echo" before "collection", as capitals sort first), then
    // the untracked files. Smoke keeps its file name although the flow is now "Smoke 2": the
    // rename shows as a modification, not as a deletion plus a new file.
    EXPECT_EQ(changes, " M " + labDir + "Echo-" + tag(echoId_) + ".json\n" +     // examples
                           " M " + labDir + "collection.json\n" +                  // variable apiToken
                           " M environments/Dev-" + tag(devId_) + ".json\n" +      // host set, old deleted
                           " D environments/Prod-" + tag(prodId_) + ".json\n" +    //
                           " D flows/Old-old.json\n" +                             //
                           " M flows/Smoke-smoke.json\n" +                         // renamed
                           " M globals.json\n" +                                   // region
                           "?? environments/Staging-" + tag(answers[9]["id"].get<std::string>()) + ".json\n" +
                           "?? flows/Nightly-" + tag(answers[6]["flowId"].get<std::string>()) + ".json\n");
    // The call that set this value did not ask for a secret; the key apiToken alone made it one,
    // as the type check below confirms.
    EXPECT_EQ(allWorkspaceText().find("tok-SECRET-42"), std::string::npos);
    const Workspace disk = fromDisk();
    const Collection* labOnDisk = findCollectionIn(disk.collections, labId_);
    ASSERT_TRUE(labOnDisk);
    // Index 0 is the seeded base and index 1 the added apiToken: a new variable goes to the end.
    ASSERT_EQ(labOnDisk->variables.size(), 2u);
    EXPECT_EQ(labOnDisk->variables[1].key, "apiToken");
    EXPECT_EQ(labOnDisk->variables[1].type, "secret");
    const Item* echo = labOnDisk->findRequest(echoId_);
    ASSERT_TRUE(echo);
    ASSERT_EQ(echo->responsesRaw.size(), 1u);
    // The call gave no body, and the stored example has an empty one rather than no "body" key.
    // The header list is stored under "header", though the argument is called "headers".
    EXPECT_EQ(echo->responsesRaw[0],
              Json::parse(R"({"name":"Created","code":201,"body":"","header":[{"key":"X-A","value":"1"}]})"));
    std::map<std::string, std::string> envs;
    for (const Environment& env : disk.environments) {
        std::string keys;
        // Each environment becomes one line, "key=value " per variable with a trailing space, so
        // Dev reads "host=new.local apiKey=(secret) " and an environment without variables is an
        // empty string. A secret shows a marker instead of its value.
        for (const EnvVar& v : env.values) keys += v.key + "=" + (v.secret ? "(secret)" : v.value) + " ";
        envs[env.name] = keys;
    }
    EXPECT_EQ(envs, (std::map<std::string, std::string>{{"Dev", "host=new.local apiKey=(secret) "}, {"Staging", ""}}));
    std::map<std::string, std::string> flows;
    // Written as description/steps: Nightly has no description and one step, which gives "/1".
    // Using maps keeps the check independent of the order in which files are loaded.
    for (const Flow& flow : disk.flows) flows[flow.name] = flow.description + "/" + std::to_string(flow.steps.size());
    EXPECT_EQ(flows, (std::map<std::string, std::string>{{"Nightly", "/1"}, {"Smoke 2", "renamed/1"}}));
    // Still one entry, so setting region replaced the seeded variable instead of adding a second
    // with the same key.
    ASSERT_EQ(Storage::loadGlobals(root_.path()).size(), 1u);
    EXPECT_EQ(Storage::loadGlobals(root_.path()).front().value, "eu");
}


// The refusal text of each tool, in the order of everyTool().
const std::vector<std::string> kEditDataRefusals = {
    "El usuario no autorizó tocar la variable.",   "El usuario no autorizó tocar la variable.",
    "El usuario no autorizó tocar la variable.",   "El usuario no autorizó tocar la variable.",
    "El usuario no autorizó tocar los ejemplos.",  "El usuario no autorizó tocar los ejemplos.",
    "El usuario no autorizó el cambio.",           "El usuario no autorizó el cambio.",
    "El usuario no autorizó borrar el flujo.",     "El usuario no autorizó crear el environment.",
    "El usuario no autorizó borrar el environment.",
};

// Runs the same calls under both policies. The refusal texts are the same for a blocked call and a
// denied one; only the number of questions tells them apart.
TEST_F(McpEditDataTest, BlockedAndDeniedCallsChangeNothing) {
    // Taken once, before both rounds, so the second round is also compared with the seeded state
    // and not with what the first one left.
    const Json shopBefore = lab().toJson();
    for (const char* policy : {"block", "ask"}) {
        SCOPED_TRACE(policy);
        AppConfig::setMcpWritePolicy(policy);
        // Set in both rounds, though it matters only under "ask": under "block" no question
        // reaches the point where a decision is used.
        decision_ = McpDecision::deny;
        // Questions pile up across calls, so without this the count for the second round would
        // include earlier ones.
        questions_.clear();
        const std::vector<Call> calls = everyTool();
        for (std::size_t k = 0; k < calls.size(); ++k) {
            SCOPED_TRACE(calls[k].tool);
            const ToolOut out = tool(calls[k].tool, calls[k].args);
            ASSERT_TRUE(out.isError) << out.text;
            EXPECT_EQ(out.text, kEditDataRefusals[k]);
        }
        // Blocked: nobody is asked; denied: each call asked once.
        EXPECT_EQ(questions_.size(), policy == std::string("block") ? 0u : calls.size());
        // Checks the disk; the lines after it check memory, since a refused call could leave
        // either one changed without the other.
        EXPECT_EQ(gitChanges(), "");
        EXPECT_EQ(lab().toJson(), shopBefore);
        EXPECT_EQ(state_.flows().size(), 2u);
        EXPECT_EQ(state_.environments().size(), 2u);
        EXPECT_EQ(state_.globals().front().value, "us");
    }
}

// The first question is answered for the whole session, and the other calls of everyTool() must
// then pass without asking. Both policies are "ask", so the later run_request shows whether that
// answer leaks into the other kind of permission.
TEST_F(McpEditDataTest, SessionAnswerCoversWriteQuestionsOnly) {
    AppConfig::setMcpWritePolicy("ask");
    AppConfig::setMcpExecPolicy("ask");
    decision_ = McpDecision::allowSession;
    const std::vector<Call> calls = everyTool();
    for (const Call& c : calls) {
        SCOPED_TRACE(c.tool);
        const ToolOut out = tool(c.tool, c.args);
        EXPECT_FALSE(out.isError) << out.text;
    }
    // Eleven calls leave one question, and it is the one of the first call; the rest were covered
    // by the answer to it.
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0], "set_variable: Guardar la variable \"host\" en el environment \"Dev\"");
    // A sending tool still asks.
    decision_ = McpDecision::deny;
    tool("run_request", {{"collectionId", labId_}, {"requestId", echoId_}});
    ASSERT_EQ(questions_.size(), 2u);
    // rfind with position 0 matches only at the start, so this is a "starts with" check that
    // leaves the rest of the question open.
    EXPECT_EQ(questions_[1].rfind("run_request: ", 0), 0u) << questions_[1];
    EXPECT_NE(gitChanges(), "");
}

// The first half reloads the workspace during each question, the second deletes the target of the
// call. Both rely on duringQuestion_, which runs after a tool has made its first checks and before
// it acts on the answer.
TEST_F(McpEditDataTest, ReloadOrDeletionWhileAskingWritesNothing) {
    AppConfig::setMcpWritePolicy("ask");
    const std::string reloaded = mcp::kReloadedMeanwhile;
    // The reload is run through runTask so that it takes place inside the question; the loadSeq
    // check below proves this for each call.
    duringQuestion_ = [this] { test::runTask(state_.reloadWorkspace()); };
    for (const Call& c : everyTool()) {
        SCOPED_TRACE(c.tool);
        // Read before every call, because a reload raises it. If the hook did not run, the number
        // would stay equal and the test would fail instead of passing for the wrong reason.
        const int loads = state_.loadSeq();
        const ToolOut out = tool(c.tool, c.args);
        ASSERT_TRUE(out.isError) << out.text;
        EXPECT_EQ(out.text, reloaded);
        EXPECT_GT(state_.loadSeq(), loads);
    }
    // One question per call: a call that failed because of a reload still asked, and it left no
    // answer behind that spares the next call its question.
    EXPECT_EQ(questions_.size(), everyTool().size());
    EXPECT_EQ(gitChanges(), "");

    // The target deleted by the user while the question is open: the call fails cleanly and
    // writes nothing (no environment file comes back, no flow is re-created).
    struct Case {
        // A call that is valid when it starts, the deletion that makes it invalid during the
        // question, and the error expected afterwards.
        Call call;
        std::function<void()> removeTarget;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {{"set_variable", {{"environmentName", "Prod"}, {"key", "k"}, {"value", "v"}}},
         [this] { ASSERT_TRUE(state_.deleteEnvironment(*findEnvNamed("Prod"))); },
         "No se encontró el environment"},
        {{"update_flow", {{"flowId", "flow-old"}, {"name", "Renamed"}}},
         [this] {
             // Searched by id when the hook runs, not before, because earlier calls and reloads
             // may have changed the list. The ASSERT keeps end() from being dereferenced.
             const auto old = std::find_if(state_.flows().begin(), state_.flows().end(),
                                           [](const Flow& f) { return f.id == "flow-old"; });
             ASSERT_NE(old, state_.flows().end());
             // The expected error lists only "Smoke", so the tool looks the flow up again after
             // the answer. It names "Old" although the call passed "flow-old".
             ASSERT_TRUE(state_.deleteFlow(*old).ok());
         },
         "No hay flujo \"Old\". Los que hay: \"Smoke\""},
        {{"set_response_example", {{"collectionId", labId_}, {"requestId", echoId_}, {"name", "x"}}},
         [this] {
             // Echo is the only item of Lab, so front() is the request that the call is about.
             ASSERT_TRUE(state_.deleteItem(lab(), lab().items.front()));
         },
         "No se encontró la request"},
    };
    // The cases run in order on one workspace, and each deletion stays in place for the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call.tool);
        duringQuestion_ = c.removeTarget;
        // Commits the deletion of the previous case, so that gitChanges() shows only what happens
        // in the current one. In the first case nothing has changed yet, and git would refuse the
        // commit without --allow-empty.
        test::git(root_.path(), {"add", "-A"});
        test::git(root_.path(), {"commit", "-q", "--allow-empty", "-m", "user change"});
        const ToolOut out = tool(c.call.tool, c.call.args);
        ASSERT_TRUE(out.isError) << out.text;
        EXPECT_EQ(out.text, c.failure);
        const std::string changes = gitChanges();
        // Only the user's own deletion shows.
        EXPECT_EQ(changes.find(" M "), std::string::npos) << changes;
        // A modified or a new file would mean that the tool wrote something; lines for deleted
        // files are expected and not checked here.
        EXPECT_EQ(changes.find("?? "), std::string::npos) << changes;
    }
}

// Every call here is wrong in a way that can be seen from its arguments and the workspace, so it
// must fail before the user is bothered. The policy is "ask", which would make any check placed
// after the permission show up in questions_.
TEST_F(McpEditDataTest, ChecksBeforeThePermissionAskNothing) {
    AppConfig::setMcpWritePolicy("ask");
    // Expected twice: an empty list of steps and a missing one get the same message.
    const std::string longSteps =
        "Un flujo necesita al menos un paso en \"steps\". Cada paso: {name, collectionId, requestId, captures?, asserts?, "
        "onOk?, onFail?, retry?}. Los ids salen de list_requests. Para ramificar sin mandar nada, un paso con kind "
        "\"condicion\" (if/else) o \"seleccion\" (switch).";
    // Each entry goes with the text at the same position in failures. Names are trimmed before
    // they are checked: "  " counts as missing and " Dev " collides with "Dev". Environment names
    // and scopes depend on case, so "dev" is not found and "Environment" is no valid scope.
    const std::vector<Call> calls = {
        {"set_variable", {{"value", "v"}}},
        {"set_variable", {{"key", "k"}, {"scope", "Environment"}}},
        {"set_variable", {{"key", "k"}, {"scope", "vault"}}},
        {"delete_variable", {{"key", "k"}, {"scope", "collection"}, {"collectionId", "nope"}}},
        {"set_response_example", {{"collectionId", labId_}, {"requestId", "nope"}}},
        {"delete_response_example", {{"collectionId", labId_}, {"requestId", echoId_}, {"name", "  "}}},
        {"create_flow", {{"name", "F"}, {"steps", Json::array()}}},
        {"create_flow", {{"name", "F"}}},
        {"create_flow", {{"name", "  "}, {"steps", Json::array({Json{{"name", "s"}}})}}},
        {"update_flow", {{"flowId", "nada"}}},
        {"update_flow", {{"flowId", "flow-old"}, {"name", " "}}},
        {"delete_flow", {}},
        {"create_environment", {{"name", " "}}},
        {"create_environment", {{"name", " Dev "}}},
        {"delete_environment", {{"environmentName", "dev"}}},
    };
    const std::vector<std::string> failures = {
        "Falta la clave (key)",
        "scope \"Environment\" no existe. Válidos: environment, collection, globals. (El vault no se escribe por el MCP: "
        "sus valores son secretos.)",
        "scope \"vault\" no existe. Válidos: environment, collection, globals. (El vault no se escribe por el MCP: sus "
        "valores son secretos.)",
        "scope \"collection\" necesita collectionId",
        "No se encontró la request",
        "Falta el nombre del ejemplo (name)",
        longSteps,
        longSteps,
        "Falta \"name\" del flujo.",
        "No hay flujo \"nada\". Los que hay: \"Old\", \"Smoke\"",
        "Falta \"name\" del flujo.",
        "Falta \"flowId\". Los que hay: \"Old\", \"Smoke\"",
        "Falta el nombre (name)",
        "Ya existe un environment llamado \"Dev\"",
        "No se encontró el environment",
    };
    // The two lists are matched by position, so a pair with one side missing has to stop the test
    // before the loop reads past the end.
    ASSERT_EQ(calls.size(), failures.size());
    for (std::size_t k = 0; k < calls.size(); ++k) {
        SCOPED_TRACE(calls[k].args.dump());
        const ToolOut out = tool(calls[k].tool, calls[k].args);
        ASSERT_TRUE(out.isError) << out.text;
        EXPECT_EQ(out.text, failures[k]);
    }
    // No environment active and none named.
    state_.selectEnvironment(nullptr);
    // With no active environment to fall back on, the message also says which arguments to pass.
    EXPECT_EQ(tool("set_variable", {{"key", "k"}, {"environmentId", "nope"}}).text,
              "No se encontró el environment (y no hay uno activo): pasa environmentId o environmentName.");
    // Arguments of the wrong kind: the call's tool error, before any question.
    const std::vector<std::pair<Call, std::string>> mistyped = {
        {{"set_response_example", {{"collectionId", labId_}, {"requestId", echoId_}, {"headers", "X-A: 1"}}},
         "El argumento \"headers\" debe ser una lista (llegó un texto)."},
        {{"set_response_example", {{"collectionId", labId_}, {"requestId", echoId_}, {"code", "201"}}},
         "El argumento \"code\" debe ser un número (llegó un texto)."},
        {{"create_flow", {{"name", "F"}, {"steps", "ping"}}}, "El argumento \"steps\" debe ser una lista (llegó un texto)."},
    };
    for (const auto& [c, text] : mistyped) {
        SCOPED_TRACE(c.args.dump());
        const ToolOut out = tool(c.tool, c.args);
        EXPECT_TRUE(out.isError);
        EXPECT_EQ(out.text, text);
    }
    // Checked once at the end, which covers all the calls above: the 15 pairs, the one without an
    // active environment and the 3 with a wrong type.
    EXPECT_TRUE(questions_.empty());
    EXPECT_EQ(gitChanges(), "");
}

// Compares the exact question shown to the user for each tool, then checks what the allowed calls
// left in memory and on disk.
TEST_F(McpEditDataTest, DescriptionsSecretsAndExampleNames) {
    AppConfig::setMcpWritePolicy("ask");
    struct Case {
        Call call;
        std::string question;
    };
    // The order counts, as each call changes the workspace for the next. Without a name an example
    // is called "Ejemplo", and the following " ejemplo " is trimmed and replaces it. Deleting the
    // global "missing", which does not exist, still asks and is no error. "dev" may be created
    // next to "Dev" because only an exact match is a duplicate.
    const std::vector<Case> cases = {
        {{"delete_variable", {{"key", "old"}}}, "delete_variable: BORRAR la variable \"old\" en el environment \"Dev\""},
        {{"set_variable", {{"key", "authToken"}, {"value", "plain-literal-value"}, {"secret", false}}},
         "set_variable: Guardar la variable \"authToken\" en el environment \"Dev\""},
        {{"set_variable", {{"key", "apiKey"}, {"value", "hello"}}},
         "set_variable: Guardar la variable \"apiKey\" en el environment \"Dev\""},
        {{"set_variable", {{"scope", "collection"}, {"collectionId", labId_}, {"key", "base"}, {"value", "http://h"}}},
         "set_variable: Guardar la variable \"base\" en la colección \"Lab\""},
        {{"delete_variable", {{"scope", "globals"}, {"key", "missing"}}}, "delete_variable: BORRAR la variable GLOBAL \"missing\""},
        {{"set_response_example", {{"collectionId", labId_}, {"requestId", echoId_}}},
         "set_response_example: Guardar el ejemplo \"Ejemplo\" de \"Echo\""},
        {{"set_response_example", {{"collectionId", labId_}, {"requestId", echoId_}, {"name", " ejemplo "}, {"body", "b"}}},
         "set_response_example: Guardar el ejemplo \"ejemplo\" de \"Echo\""},
        {{"delete_response_example", {{"collectionId", labId_}, {"requestId", echoId_}, {"name", "OK"}}},
         "delete_response_example: BORRAR el ejemplo \"OK\" de \"Echo\""},
        {{"create_flow",
          {{"name", " Two "}, {"steps", Json::array({Json{{"name", "a"}, {"collectionId", labId_}, {"requestId", echoId_}},
                                                     Json{{"name", "b"}, {"collectionId", labId_}, {"requestId", echoId_}}})}}},
         "create_flow: Crear el flujo \"Two\" con 2 paso(s)"},
        {{"update_flow", {{"flowId", "SMOKE"}, {"description", nullptr}}}, "update_flow: Editar el flujo \"Smoke\""},
        {{"delete_flow", {{"flowId", "Old"}}}, "delete_flow: BORRAR el flujo \"Old\" (1 pasos)"},
        {{"create_environment", {{"name", "dev"}}}, "create_environment: Crear el environment \"dev\""},
        {{"delete_environment", {{"environmentName", "Prod"}}},
         "delete_environment: BORRAR el environment \"Prod\" y todas sus variables"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call.tool);
        // Cleared for each case, so that questions_[0] belongs to the call just made.
        questions_.clear();
        const ToolOut out = tool(c.call.tool, c.call.args);
        EXPECT_FALSE(out.isError) << out.text;
        ASSERT_EQ(questions_.size(), 1u);
        EXPECT_EQ(questions_[0], c.question);
    }
    const Environment* dev = findEnvNamed("Dev");
    ASSERT_TRUE(dev);
    std::map<std::string, EnvVar> vars;
    for (const EnvVar& v : dev->values) vars[v.key] = v;
    // count() is used because operator[] would add the key it is asked about.
    EXPECT_FALSE(vars.count("old"));
    // A credential-looking key is stored secret whatever `secret` says; a secret stays secret.
    EXPECT_TRUE(vars["authToken"].secret);
    EXPECT_TRUE(vars["apiKey"].secret);
    // The value is kept in memory for use; the search at the end of the test shows that it did not
    // reach the files.
    EXPECT_EQ(vars["apiKey"].value, "hello");
    // The counterpart of authToken: an ordinary key such as base stays a plain text variable after
    // being set.
    EXPECT_EQ(lab().variables.front().type, "text");
    // "Ejemplo" replaced by " ejemplo ", "OK" deleted.
    const Item* echo = lab().findRequest(echoId_);
    // "OK" plus "Ejemplo" is 2, the replacement keeps it at 2, and deleting "OK" leaves 1.
    ASSERT_EQ(echo->responsesRaw.size(), 1u);
    EXPECT_EQ(echo->responsesRaw[0]["name"], "ejemplo");
    EXPECT_EQ(echo->responsesRaw[0]["body"], "b");
    // Flows: "Two" created with two steps, Smoke keeps its step, Old gone; "dev" beside "Dev".
    ASSERT_EQ(state_.flows().size(), 2u);
    EXPECT_EQ(state_.flows()[0].name, "Smoke");
    EXPECT_EQ(state_.flows()[0].steps.size(), 1u);
    EXPECT_EQ(state_.flows()[1].name, "Two");
    EXPECT_TRUE(findEnvNamed("dev"));
    EXPECT_FALSE(findEnvNamed("Prod"));
    EXPECT_EQ(allWorkspaceText().find("plain-literal-value"), std::string::npos);
    EXPECT_EQ(allWorkspaceText().find("hello"), std::string::npos);
}

TEST_F(McpEditDataTest, NewEnvironmentBecomesActiveWhenNoneIs) {
    AppConfig::setMcpWritePolicy("always");
    state_.selectEnvironment(nullptr);
    const ToolOut out = tool("create_environment", {{"name", "Staging"}});
    ASSERT_FALSE(out.isError) << out.text;
    // The id is generated, so it is copied from the answer itself. Comparing the whole object
    // still matters: it proves that there is no "aviso" when the new environment becomes active.
    EXPECT_EQ(out.value, (Json{{"id", out.value["id"]}, {"name", "Staging"}, {"activo", true}}));
    ASSERT_TRUE(state_.selectedEnv());
    EXPECT_EQ(state_.selectedEnv()->name, "Staging");
    // A variable without an environment named goes to the new active one.
    ASSERT_FALSE(tool("set_variable", {{"key", "host"}, {"value", "stg"}}).isError);
    // A new environment has no variables, so the single one is the host just set.
    EXPECT_EQ(state_.selectedEnv()->values.size(), 1u);
    EXPECT_NE(gitChanges().find("?? "), std::string::npos);
}

TEST_F(McpEditDataTest, FailedWriteLeavesMemoryAsItWas) {
    AppConfig::setMcpWritePolicy("always");
    // Puts everything the tools can change into one JSON value, so a single comparison finds any
    // difference, the active environment included. An empty string stands for no active
    // environment.
    const auto snapshot = [this] {
        Json out = Json::object();
        out["lab"] = lab().toJson();
        for (const Environment& env : state_.environments()) out["envs"].push_back(env.toJson());
        for (const Flow& flow : state_.flows()) out["flows"].push_back(flow.toJson());
        for (const EnvVar& v : state_.globals()) out["globals"].push_back(v.toJson());
        out["active"] = state_.selectedEnv() ? state_.selectedEnv()->id : std::string();
        return out;
    };
    const Json before = snapshot();
    // Each file of the workspace becomes a folder holding a file: no write, rename or delete of
    // it can succeed, whoever runs the test.
    std::vector<QString> files;
    QDirIterator it(QString::fromStdString(root_.path()), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.contains("/.git/")) files.push_back(path);
    }
    for (const QString& path : files) {
        ASSERT_TRUE(QFile::remove(path));
        // mkpath makes path itself a directory and "blocker" another one inside it. The inner one
        // matters: an empty directory could still be removed or replaced.
        ASSERT_TRUE(QDir().mkpath(path + "/blocker"));
    }
    // Seven of the eleven calls remain. Each must leave memory untouched, so the next one still
    // finds its target; deleting the example "ok", for instance, gets as far as the failed save.
    for (const Call& c : everyTool()) {
        // New files get names of their own, and a deletion finds no file (already gone): neither
        // can be made to fail this way.
        if (c.tool == "create_flow" || c.tool == "create_environment" || c.tool == "delete_flow" ||
            c.tool == "delete_environment")
            continue;
        SCOPED_TRACE(c.tool);
        const ToolOut out = tool(c.tool, c.args);
        ASSERT_TRUE(out.isError) << out.text;
        // Only the start is compared, because the rest of the message is the reason for the failed
        // save.
        EXPECT_EQ(out.text.rfind("No se pudo guardar: ", 0), 0u) << out.text;
    }
    // Compared once after all the calls: a change that any of them made in memory and did not undo
    // shows up here.
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace tolvex
