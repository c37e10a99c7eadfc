// The MCP tools that run requests, collections and flows, and the mock server's switch. What a
// tool needs from the workspace is copied before the permission question: the workspace may be
// reloaded while the user decides, or during a long run, and what runs is what the user was
// shown.
#include "services/mcp_server/mcp_tools_run.h"

#include <QPointer>

#include <algorithm>
#include <climits>
#include <deque>
#include <set>
#include <variant>

#include "core/spawn.h"
#include "core/text_util.h"
#include "models/flow_run.h"
#include "services/mcp_server/mcp_folders.h"
#include "services/mcp_server/mcp_local_reach.h"
#include "services/mcp_server/mcp_service.h"
#include "services/mcp_server/mcp_tools_edit.h"
#include "services/mock/mock_service.h"
#include "services/runner/run_result.h"
#include "services/storage/app_config.h"
#include "state/app_state.h"

namespace tolvex::mcp {
namespace {

// Upper bound on the mock server hits put in one answer, so that a busy server does not swell it.
constexpr std::size_t kMockHitsShown = 10;

// Starts with a line break because it is appended straight to the first line of a permission
// question. It names the environment selected at that moment, or says that there is none.
std::string runEnvironmentLine(AppState& app) {
    const Environment* env = app.selectedEnv();
    return "\nEnvironment: " + (env ? env->name : std::string("(ninguno)"));
}

// Asks the "exec" permission; false when refused.
QCoro::Task<bool> runAskExec(AppState& app, McpService& service, std::string tool, std::string description,
                             std::shared_ptr<McpCallNote> note) {
    // The user may take any time to answer, and the app or the service can be destroyed meanwhile.
    // The references would then dangle, so both are watched through QPointer and checked before
    // control goes back to the caller. The strings are taken by value, so the coroutine frame owns
    // them.
    QPointer<AppState> alive(&app);
    QPointer<McpService> self(&service);
    const bool allowed = co_await service.authorize(std::move(tool), std::move(description), "exec", note);
    if (!self || !alive) throw OwnerGone{};
    co_return allowed;
}

// Looks the request up, copies it, asks, and sends the copy. Its own watch on the app covers the
// second wait, the send itself, because runAskExec has already checked the first one before
// returning.
QCoro::Task<ToolAnswer> runRequestTool(AppState& app, McpService& service, Json args, std::shared_ptr<McpCallNote> note) {
    QPointer<AppState> alive(&app);
    const auto found = app.findRequest(argText(args, "collectionId").value_or(""), argText(args, "requestId").value_or(""));
    if (!found) co_return ToolAnswer::fail(kNoRequest);
    // Copies: the send runs what the user approved, whatever happens to the tree meanwhile.
    const Collection collection = *found->collection;
    const Item item = *found->item;
    // An item without a request is shown in the question as a GET with an empty address, instead
    // of dereferencing a null request.
    const std::string method = item.request ? item.request->method : std::string("GET");
    const std::string url = item.request ? item.request->url : std::string();
    // The same LocalReach object writes the lines of the question and issues the grant for the
    // send, so both rest on what was collected before asking. Anything the run needs must be added
    // before questionLines is called, or the user would not see it.
    LocalReach reach;
    reach.addRequestRun(app, collection, item);
    std::string description = method + " " + shownUrl(url) + runEnvironmentLine(app) + reach.questionLines(true);
    const bool allowed = co_await runAskExec(app, service, "run_request", std::move(description), note);
    if (!allowed) co_return ToolAnswer::fail("El usuario no autorizó la ejecución en Tolvex.");
    Json answer = co_await app.executeForMcp(collection, item, reach.grant());
    if (!alive) throw OwnerGone{};
    co_return ToolAnswer{std::move(answer), std::nullopt};
}

// Lists passed and failed tests alike, unlike runStepJson, which names only the failures. Error
// texts go through the masker because a failed check can quote a value taken from a variable.
Json runTestsJson(AppState& app, const std::vector<TestResult>& tests) {
    Json out = Json::array();
    for (const TestResult& t : tests) {
        Json entry = Json::object();
        entry["name"] = t.name;
        entry["passed"] = t.passed;
        if (t.error) entry["error"] = app.maskSecretText(*t.error);
        out.push_back(std::move(entry));
    }
    return out;
}

// Runs a whole collection or one of its folders and reports a row for each result. The steps are:
// copy, resolve the folder, refuse an empty target, ask, run, summarise.
QCoro::Task<ToolAnswer> runCollectionTool(AppState& app, McpService& service, Json args, std::shared_ptr<McpCallNote> note) {
    QPointer<AppState> alive(&app);
    const Collection* live = collectionArg(app, args);
    if (!live) co_return ToolAnswer::fail(kNoCollection);
    // The run reads the requests to run from this copy when it starts, then each one live by id.
    Collection collection = *live;
    // The folder is resolved inside the local copy, not in the live tree. The pointer therefore
    // stays valid through both waits, as the coroutine frame keeps the copy, and it would dangle
    // if the copy were reassigned or changed. A null folder without an error means the whole
    // collection.
    const FolderLookup folder = resolveFolder(collection, argText(args, "folder"));
    if (folder.error) co_return ToolAnswer::fail(*folder.error);
    const int count = countRequests(folder.folder ? folder.folder->items : collection.items);
    // Checked before asking, so the user is not bothered with a question about a run that would
    // send nothing.
    if (count == 0) co_return ToolAnswer::fail("No hay requests que correr ahí.");
    const std::string place = folder.folder ? collection.name + " / " + folder.folder->name : collection.name;
    LocalReach reach;
    reach.addCollectionRun(app, collection, folder.folder);
    std::string description = "CORRER " + std::to_string(count) + " request(s) de \"" + place + "\"" +
                              runEnvironmentLine(app) + reach.questionLines(true);
    const bool allowed = co_await runAskExec(app, service, "run_collection", std::move(description), note);
    if (!allowed) co_return ToolAnswer::fail("El usuario no autorizó la corrida.");

    RunOptions options;
    // Points into the local copy that is passed along with it, so folder and collection belong to
    // the same tree.
    options.folder = folder.folder;
    options.localGrant = reach.grant();
    const std::vector<RunResult> results = co_await app.runCollection(collection, std::move(options));
    if (!alive) throw OwnerGone{};

    Json answer = Json::object();
    answer["collection"] = collection.name;
    if (folder.folder) answer["folder"] = folder.folder->name;
    answer["total"] = results.size();
    // Counts results, not failures: one with an error and three failed tests adds 1. With five
    // results, of which one has an error and two have failed tests, the figure is 3. The HTTP
    // status is not looked at here, so an unwelcome status counts only if it led to an error or a
    // failed test.
    answer["conFallos"] = std::count_if(results.begin(), results.end(),
                                        [](const RunResult& r) { return r.error.has_value() || r.failed() > 0; });
    Json rows = Json::array();
    for (const RunResult& r : results) {
        Json row = Json::object();
        row["name"] = r.name;
        row["method"] = r.method;
        row["status"] = r.status;
        row["ms"] = r.ms;
        if (r.error) row["error"] = app.maskSecretText(*r.error);
        if (!r.tests.empty()) row["tests"] = runTestsJson(app, r.tests);
        rows.push_back(std::move(row));
    }
    answer["results"] = std::move(rows);
    co_return ToolAnswer{std::move(answer), std::nullopt};
}

// Joins with ", " and puts no separator before the first part: "a" and "b" give "a, b", and an
// empty list gives an empty text.
std::string runJoined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : ", ") + part;
    return out;
}

// Turns one step of a flow run into JSON and writes the optional members only when they say
// something, so a plain step stays short. A step run without a step definition gets an empty name.
Json runStepJson(AppState& app, const FlowStepRun& paso) {
    Json out = Json::object();
    out["paso"] = paso.step ? paso.step->name : std::string();
    if (paso.reintento > 0) out["reintento"] = paso.reintento;
    out["status"] = paso.status;
    out["ms"] = paso.ms;
    out["ok"] = paso.ok();
    if (paso.error) out["error"] = app.maskSecretText(*paso.error);
    if (paso.mensaje) out["mensaje"] = app.maskSecretText(*paso.mensaje);
    // Present only for steps that took a decision: the question, the value it was judged on, the
    // branch taken and, if there is one, the step that follows. Only the value is masked, as it is
    // the part that comes from run data.
    if (paso.decision) {
        Json decision = Json::object();
        decision["pregunta"] = paso.decision->pregunta;
        if (paso.decision->valor) decision["valor"] = app.maskSecretText(*paso.decision->valor);
        decision["rama"] = paso.decision->rama;
        if (paso.decision->siguiente) decision["siguiente"] = *paso.decision->siguiente;
        out["decision"] = std::move(decision);
    }
    Json failed = Json::array();
    for (const TestResult& t : paso.tests) {
        if (t.passed) continue;
        // A failed test with an error text becomes "name — error"; one without, or with an empty
        // one, is listed by its name alone.
        failed.push_back(t.error && !t.error->empty() ? t.name + " — " + app.maskSecretText(*t.error) : t.name);
    }
    if (!failed.empty()) out["fallaron"] = std::move(failed);
    // Here hiding goes by the flag that each captured value carries: a secret one is replaced
    // whole by the fixed mask text.
    if (!paso.capturado.empty()) {
        Json captured = Json::object();
        for (const auto& [name, value] : paso.capturado)
            captured[name] = value.secret ? std::string(kFlowMaskedValue) : value.value;
        out["capturado"] = std::move(captured);
    }
    // The step must carry a non-null vars, even when its context is empty. These values have no
    // secret flag of their own, so each text goes through the app's masker instead.
    if (!paso.vars->empty()) {
        Json context = Json::object();
        for (const auto& [name, value] : *paso.vars) context[name] = app.maskSecretText(value);
        out["contexto"] = std::move(context);
    }
    return out;
}

// The environment and the input variables a run_flow call names: the environment by name or id
// (none named: the active one at the start of the run), the saved scenario's variables with the
// call's `variables` over them; or the failure text.
struct RunFlowInputs {
    std::optional<Environment> environment;
    FlowVars variables;
};

// Builds the inputs in layers, so the order of the parts matters: the scenario first, then the
// call's variables over it. A saved scenario with a=1 and b=2, called with b=3, gives a=1 and b=3.
// It returns a text as soon as a named environment or scenario is not found, and that text lists
// the names that do exist.
std::variant<RunFlowInputs, std::string> runFlowInputs(AppState& app, const Flow& flow, const Json& args) {
    RunFlowInputs inputs;
    const std::string envText = trimmed(argText(args, "environment").value_or(""));
    if (!envText.empty()) {
        const auto& envs = app.environments();
        const auto it = std::find_if(envs.begin(), envs.end(),
                                     [&](const Environment& e) { return e.name == envText || e.id == envText; });
        if (it == envs.end()) {
            std::vector<std::string> names;
            for (const Environment& e : envs) names.push_back(e.name);
            return "No hay ambiente \"" + envText + "\". Los que hay: " + runJoined(names);
        }
        inputs.environment = *it;
    }

    // A blank scenario counts as none, and the variables then come from the call alone.
    const std::string scenario = trimmed(argText(args, "scenario").value_or(""));
    if (!scenario.empty()) {
        const std::map<std::string, TextMap> saved = app.escenariosDe(flow.id);
        const auto it = saved.find(scenario);
        if (it == saved.end()) {
            std::string text = "El flujo \"" + flow.name + "\" no tiene un escenario \"" + scenario + "\".";
            if (saved.empty()) {
                text += " No tiene ninguno guardado (se guardan desde el diálogo de Ejecutar).";
            } else {
                std::vector<std::string> names;
                for (const auto& entry : saved) names.push_back(entry.first);
                std::sort(names.begin(), names.end());
                text += " Los que hay: " + runJoined(names);
            }
            return text;
        }
        // Replaces the whole map, which is correct only because nothing has been put in it yet;
        // done after the loop below, it would wipe out the call's variables.
        inputs.variables = it->second;
    }
    // Anything but an object under "variables" is ignored without an error. Flow variables are
    // texts, so a value that is not a string, such as a number or a nested object, is stored as
    // its JSON text.
    if (args.is_object() && args.contains("variables") && args["variables"].is_object()) {
        for (const auto& [name, value] : args["variables"].items())
            inputs.variables[name] = value.is_string() ? value.get<std::string>() : compactJson(value);
    }
    return inputs;
}

// Runs runFlowInputs twice: before the question, to work out what the flow may touch on this
// machine, and after it, to get the inputs for the run. The flow is copied before asking, because
// the pointer from the lookup leads into the live workspace and could be stale once the user has
// answered.
QCoro::Task<ToolAnswer> runFlowTool(AppState& app, McpService& service, Json args, std::shared_ptr<McpCallNote> note) {
    QPointer<AppState> alive(&app);
    const auto lookup = buscarFlujo(app, args);
    if (const auto* failure = std::get_if<std::string>(&lookup)) co_return ToolAnswer::fail(*failure);
    const Flow flow = *std::get<Flow*>(lookup);
    // What the steps start or send on this machine, over the inputs the run will start from (a
    // wrong environment or scenario is answered after the question, and then nothing runs).
    LocalReach reach;
    {
        // If the inputs cannot be resolved at this point, the reach is worked out with no
        // environment and no variables instead of stopping here.
        const auto planned = runFlowInputs(app, flow, args);
        const RunFlowInputs* inputs = std::get_if<RunFlowInputs>(&planned);
        const VarMap params = inputs ? VarMap(inputs->variables.begin(), inputs->variables.end()) : VarMap{};
        reach.addFlowRun(app, flow, inputs ? inputs->environment : std::nullopt, params);
    }
    std::string description = "Ejecutar el flujo \"" + flow.name + "\" (" + std::to_string(flow.steps.size()) +
                              " pasos): envía requests DE VERDAD" + reach.questionLines(true);
    const bool allowed = co_await runAskExec(app, service, "run_flow", std::move(description), note);
    if (!allowed) co_return ToolAnswer::fail("El usuario no autorizó ejecutar el flujo.");

    // From here on a wrong name does end the call. The grant still comes from the reach gathered
    // before the question, not from this second reading.
    auto read = runFlowInputs(app, flow, args);
    if (const auto* failure = std::get_if<std::string>(&read)) co_return ToolAnswer::fail(*failure);
    RunFlowInputs inputs = std::move(std::get<RunFlowInputs>(read));
    RunFlowOptions options;
    options.environment = std::move(inputs.environment);
    options.localGrant = reach.grant();

    Result<FlowRun> run = co_await app.runFlow(flow, std::move(inputs.variables), std::move(options));
    if (!alive) throw OwnerGone{};
    // A subflow that cannot be flattened stops the run before anything is sent.
    if (!run) co_return ToolAnswer::fail(run.error());

    Json steps = Json::array();
    for (const FlowStepRun& paso : run->pasos) steps.push_back(runStepJson(app, paso));
    Json answer = Json::object();
    // A flow that ran but did not complete is still a normal answer, with "ok" false and its
    // steps, so the caller can see where it stopped. The failure form is kept for runs that could
    // not start.
    answer["outcome"] = flowOutcomeName(run->outcome);
    answer["ok"] = run->outcome == FlowOutcome::completado;
    answer["pasos"] = std::move(steps);
    co_return ToolAnswer{std::move(answer), std::nullopt};
}

// Port and address are present only while the server runs, but the recent hits are given in both
// cases. At most the first ten entries of the list are taken, in the order the list keeps them.
Json runMockState(AppState& app) {
    Json out = Json::object();
    const bool running = app.mockRunning();
    out["running"] = running;
    if (running) {
        out["port"] = app.mockPort();
        out["baseUrl"] = "http://localhost:" + std::to_string(app.mockPort());
    }
    Json hits = Json::array();
    const std::deque<std::string>& recent = MockService::instance().recentHits();
    for (std::size_t i = 0; i < recent.size() && i < kMockHitsShown; ++i) hits.push_back(recent[i]);
    out["hitsRecientes"] = std::move(hits);
    return out;
}

// All three actions end in the same state report, so after a start or a stop the caller sees the
// result without a second call. "status", also the default, goes straight to that report and asks
// no permission, since it changes nothing.
QCoro::Task<ToolAnswer> mockControlTool(AppState& app, McpService& service, Json args, std::shared_ptr<McpCallNote> note) {
    QPointer<AppState> alive(&app);
    const std::string action = argText(args, "action").value_or("status");
    // Rejected before anything else, so a mistyped action does not pass for a status query.
    if (action != "status" && action != "start" && action != "stop")
        co_return ToolAnswer::fail("action \"" + action + "\" no existe. Válidos: start, stop, status.");
    if (action == "start") {
        // Out-of-range numbers reach the server's own port check as such.
        const long long wanted = argInt(args, "port", AppConfig::mockPort());
        // A plain cast would wrap around: 4294967376 would turn into port 80. Clamped, it becomes
        // 2147483647, which is still plainly not a port.
        const int port = static_cast<int>(std::clamp<long long>(wanted, INT_MIN, INT_MAX));
        if (auto failure = co_await askWrite(app, service, "mock_control",
                                             "Levantar el MOCK SERVER en el puerto " + std::to_string(port),
                                             "El usuario no autorizó levantar el mock.", note))
            co_return ToolAnswer::fail(*failure);
        const std::optional<std::string> error = co_await app.startMockServer(port);
        if (!alive) throw OwnerGone{};
        // The start can fail after the user has allowed it, and its text is then returned as the
        // tool's failure instead of the state.
        if (error) co_return ToolAnswer::fail(*error);
    } else if (action == "stop") {
        if (auto failure = co_await askWrite(app, service, "mock_control", "Detener el MOCK SERVER",
                                             "El usuario no autorizó detener el mock.", note))
            co_return ToolAnswer::fail(*failure);
        co_await app.stopMockServer();
        if (!alive) throw OwnerGone{};
    }
    co_return ToolAnswer{runMockState(app), std::nullopt};
}

}  // namespace

// Shortens by characters, not bytes, so the cut never lands inside a multi-byte one. If the limit
// were 3, "añbc" would advance through bytes 1, 3 and 4 of its 5 and give "añb…". A text that is
// no longer than the limit comes back unchanged, without the ellipsis.
std::string shownUrl(const std::string& url) {
    std::size_t at = 0;
    // At least one byte is consumed in each round, so a sequence length of 0 cannot leave the
    // position stuck. A length that overshoots the end is caught by the comparison after the loop.
    for (std::size_t chars = 0; chars < kShownUrlChars && at < url.size(); ++chars)
        at += std::max<std::size_t>(1, utf8SequenceLength(url, at));
    if (at >= url.size()) return url;
    return url.substr(0, at) + "…";
}

// Acts as the gate for runRunTool, so the two must be changed together.
bool isRunTool(const std::string& name) {
    static const std::set<std::string> names = {"run_request", "run_collection", "run_flow", "mock_control"};
    return names.contains(name);
}

// Expects a name that isRunTool accepts. Whatever is not one of the first three goes to the mock
// server's tool, so a new tool needs its own branch before the last line. The arguments are moved
// into the chosen coroutine, and awaiting it keeps this frame alive until it ends.
QCoro::Task<ToolAnswer> runRunTool(AppState& app, McpService& service, std::string name, Json args,
                                   std::shared_ptr<McpCallNote> note) {
    if (name == "run_request") co_return co_await runRequestTool(app, service, std::move(args), note);
    if (name == "run_collection") co_return co_await runCollectionTool(app, service, std::move(args), note);
    if (name == "run_flow") co_return co_await runFlowTool(app, service, std::move(args), note);
    co_return co_await mockControlTool(app, service, std::move(args), note);
}

}  // namespace tolvex::mcp
