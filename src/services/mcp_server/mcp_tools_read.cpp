// The MCP reading tools: they change nothing and ask no permission; every call reads the
// workspace as it is at that moment.
#include <algorithm>
#include <map>

#include "core/secrets_detect.h"
#include "core/text_util.h"
#include "services/codegen/code_gen.h"
#include "services/import/spec_drift.h"
#include "services/lint/workspace_lint.h"
#include "services/mcp_server/mcp_dispatch.h"
#include "services/mcp_server/mcp_folders.h"
#include "state/app_state.h"
#include "services/git/git_records.h"
#include "state/request_tab.h"

namespace tolvex::mcp {

namespace {

// The type is present in each answer, while "params" appears only when the auth has some. The
// values come from maskAuthParams rather than from auth.params directly, so a new way of reporting
// auth has to go through the same masker.
Json readAuthJson(const Auth& auth, const TextMasker& masker) {
    Json out = Json::object();
    out["type"] = auth.type;
    if (!auth.params.empty()) {
        Json params = Json::object();
        for (const auto& [key, value] : maskAuthParams(auth.params, masker)) params[key] = value;
        out["params"] = std::move(params);
    }
    return out;
}

// Disabled variables are left out, in step with the count that listEnvironments gives, which also
// takes enabled ones only. The value is whatever val makes of the key, the stored text and the
// secret flag, and the flag itself goes out beside it so that the caller can tell the two kinds
// apart.
Json readEnvVars(const std::vector<EnvVar>& values) {
    Json vars = Json::array();
    for (const EnvVar& v : values)
        if (v.enabled) vars.push_back(Json{{"key", v.key}, {"value", val(v.key, v.value, v.secret)}, {"secret", v.secret}});
    return vars;
}

// "total", "offset", "limit" and, only while rows remain after the page, "siguienteOffset".
Json pagingMembers(long long total, long long offset, long long limit, std::size_t pageSize) {
    // Worked case: with 450 rows, offset 200 and a page of 200, next is 400, which is below 450,
    // so it is reported. The following call returns 50 rows, next becomes 450 and the member is
    // absent, which tells the caller to stop. An offset past the end gives an empty page and no
    // next offset either.
    Json out = Json::object();
    out["total"] = total;
    out["offset"] = offset;
    out["limit"] = limit;
    const long long next = offset + static_cast<long long>(pageSize);
    if (next < total) out["siguienteOffset"] = next;
    return out;
}

// Collects the rows of one collection, or of all of them in workspace order, and then cuts a page
// out of that list. The list is rebuilt on each call, so an offset stays meaningful only while the
// workspace keeps its order between two pages.
ToolAnswer listRequests(AppState& app, const Json& args) {
    const auto id = argText(args, "collectionId");
    Json rows = Json::array();
    // A given id that matches nothing is an error that quotes the id, not an empty list, so the
    // caller does not take a mistyped id for a collection without requests.
    if (id) {
        Collection* c = collectionArg(app, args);
        if (!c) return ToolAnswer::fail(unknownCollectionId(*id));
        walkRequests(*c, c->items, "", rows);
    } else {
        for (const Collection& c : app.collections()) walkRequests(c, c.items, "", rows);
    }
    const long long offset = argOffset(args);
    // A limit of 0 or less becomes 1 and one of 10000 becomes 500. The lower bound matters for
    // paging: with a limit of 0 the page would be empty and the next offset would equal the
    // current one, so a caller following it would never advance.
    const long long limit = std::clamp(argInt(args, "limit", 200), 1LL, 500LL);
    const long long total = static_cast<long long>(rows.size());
    Json page = Json::array();
    // The rows are moved out, not copied, so after this loop the entries of rows that fell in the
    // page are spent. The total was taken from the size beforehand, and rows must not be read
    // again.
    for (long long i = offset; i < total && i < offset + limit; ++i) page.push_back(std::move(rows[static_cast<std::size_t>(i)]));
    Json out = pagingMembers(total, offset, limit, page.size());
    // Counts for each collection are added only to an unfiltered listing that does not fit in one
    // page, for example 450 requests with a limit of 200. They let the caller narrow the next call
    // by collection instead of paging through everything.
    if (!id && limit < total) {
        Json byCollection = Json::object();
        for (const Collection& c : app.collections()) byCollection[c.name] = countRequests(c.items);
        out["porColeccion"] = std::move(byCollection);
    }
    out["requests"] = std::move(page);
    return {out};
}

// The request and its collection are looked up separately from the same arguments, and both are
// needed to build the answer. If either is missing the caller gets the same "no request" text.
ToolAnswer getRequest(AppState& app, const Json& args, const TextMasker& masker) {
    const Item* item = requestArg(app, args);
    Collection* c = collectionArg(app, args);
    if (!item || !c) return ToolAnswer::fail(kNoRequest);
    return {requestJson(*c, *item, masker)};
}

// With no environment selected, active is null and each row reports "active" as false. The
// comparison is by id, so two environments with the same name are still told apart.
ToolAnswer listEnvironments(AppState& app) {
    const Environment* active = app.selectedEnv();
    Json out = Json::array();
    for (const Environment& e : app.environments()) {
        const auto enabled = std::count_if(e.values.begin(), e.values.end(), [](const EnvVar& v) { return v.enabled; });
        out.push_back(Json{{"id", e.id}, {"name", e.name}, {"active", active && active->id == e.id}, {"variables", enabled}});
    }
    return {out};
}

// Resolves which environment is meant in three steps: the id when it is present and not null,
// otherwise the name, and when the chosen text is blank, the active environment. The answer has
// the same id, name and "active" members as a listing row, but "variables" holds the variables
// themselves instead of their count.
ToolAnswer getEnvironment(AppState& app, const Json& args) {
    const auto key = args.contains("environmentId") && !args["environmentId"].is_null() ? argText(args, "environmentId")
                                                                                      : argText(args, "environmentName");
    const std::string t = trimmed(key.value_or(""));
    // The key worked out above only decides whether one was named at all; findEnv reads the
    // arguments again for the actual search. That is also why the failure has two texts: nothing
    // named and none active, or named but not found.
    const Environment* env = t.empty() ? app.selectedEnv() : findEnv(app, args);
    if (!env)
        return ToolAnswer::fail(t.empty() ? "No hay environment activo: pasa environmentId o environmentName (ver list_environments)."
                                          : "No se encontró el environment");
    const Environment* active = app.selectedEnv();
    Json out = Json::object();
    out["id"] = env->id;
    out["name"] = env->name;
    out["active"] = active && active->id == env->id;
    out["variables"] = readEnvVars(env->values);
    return {out};
}

// Puts the scopes side by side without merging them, so a key defined in both the environment and
// the globals shows up in both. "environment" is null when none is active, whereas "collection" is
// absent when no collection was resolved.
ToolAnswer listVariables(AppState& app, const Json& args) {
    Json out = Json::object();
    if (const Environment* env = app.selectedEnv())
        out["environment"] = Json{{"name", env->name}, {"variables", readEnvVars(env->values)}};
    else
        out["environment"] = nullptr;
    // A missing or unknown collection is not a failure here: the other scopes are still worth
    // answering, so the member is simply left out.
    if (const Collection* c = collectionArg(app, args)) {
        Json vars = Json::array();
        for (const KeyValue& kv : c->variables)
            if (!kv.disabled) vars.push_back(Json{{"key", kv.key}, {"value", val(kv.key, kv.value, kv.secret())}, {"secret", kv.secret()}});
        out["collection"] = Json{{"name", c->name}, {"variables", std::move(vars)}};
    }
    out["globals"] = readEnvVars(app.globals());
    // Only the names of the vault entries are listed. Their values are not put in the answer, not
    // even in masked form.
    Json vault = Json::array();
    for (const auto& entry : app.vaultEfectivo()) vault.push_back(entry.first);
    out["vault"] = std::move(vault);
    return {out};
}

// The members a collection and a folder share: description, auth and scripts.
void readScopeMembers(Json& out, const std::string& description, const Auth& auth, const std::string& preRequest,
                      const std::string& test, const TextMasker& masker) {
    // Empty texts are left out to keep the answer short, so an absent "preRequest" or "test" means
    // that this scope has no such script. "auth" is written in each case, since its type says
    // something even without parameters.
    if (!description.empty()) out["description"] = description;
    out["auth"] = readAuthJson(auth, masker);
    if (!preRequest.empty()) out["preRequest"] = preRequest;
    if (!test.empty()) out["test"] = test;
}

ToolAnswer getCollection(AppState& app, const Json& args, const TextMasker& masker) {
    Collection* c = collectionArg(app, args);
    if (!c) return ToolAnswer::fail(kNoCollection);
    Json out = Json::object();
    out["id"] = c->id;
    out["name"] = c->name;
    readScopeMembers(out, c->description, c->auth, c->preRequest, c->test, masker);
    out["requests"] = countRequests(c->items);
    Json folders = Json::array();
    for (const auto& entry : allFolders(c->items)) folders.push_back(entry.second);
    out["folders"] = std::move(folders);
    return {out};
}

ToolAnswer getFolder(AppState& app, const Json& args, const TextMasker& masker) {
    Collection* c = collectionArg(app, args);
    if (!c) return ToolAnswer::fail(kNoCollection);
    // The lookup has three outcomes: an error text, a folder, or neither of the two, which here
    // means that no folder was named. The error has to be tested first, so that its more exact
    // text wins over the "missing folder" one.
    const FolderLookup found = resolveFolder(*c, argText(args, "folder"));
    if (found.error) return ToolAnswer::fail(*found.error);
    if (!found.folder) return ToolAnswer::fail("Falta la carpeta (folder)");
    const Item& folder = *found.folder;
    Json out = Json::object();
    out["collectionId"] = c->id;
    out["folderId"] = folder.id;
    out["name"] = folder.name;
    readScopeMembers(out, folder.description, folder.auth, folder.preRequest, folder.test, masker);
    out["requests"] = countRequests(folder.items);
    return {out};
}

// Gives a summary row for each flow with the number of its steps only; get_flow returns the whole
// definition for a flowId taken from here. There is no paging, so "total" equals the number of
// rows.
ToolAnswer listFlows(AppState& app) {
    Json flows = Json::array();
    for (const Flow& f : app.flows()) {
        Json row = Json::object();
        row["flowId"] = f.id;
        row["name"] = f.name;
        if (!f.description.empty()) row["description"] = f.description;
        row["pasos"] = f.steps.size();
        flows.push_back(std::move(row));
    }
    return {Json{{"total", app.flows().size()}, {"flows", std::move(flows)}}};
}

// The lookup yields either a failure text or a pointer into the workspace's flows. The pointer is
// used at once to build the JSON and is not kept.
ToolAnswer getFlow(AppState& app, const Json& args) {
    auto found = buscarFlujo(app, args);
    if (auto* text = std::get_if<std::string>(&found)) return ToolAnswer::fail(*text);
    return {std::get<Flow*>(found)->toJson()};
}

// These words are also what listProblems compares its "severity" argument with, so changing one
// changes what callers must send. The return after the switch covers a value outside the listed
// enumerators.
std::string severityName(LintSeverity severity) {
    switch (severity) {
    case LintSeverity::error: return "error";
    case LintSeverity::warning: return "warning";
    case LintSeverity::info: return "info";
    }
    return "info";
}

// An issue may concern a collection, a request, an environment or none of them, so each id is
// written only when its pointer is set. The ids can be passed on to the other tools.
Json fila(const LintIssue& issue) {
    Json row = Json::object();
    row["severity"] = severityName(issue.severity);
    row["code"] = issue.code;
    row["message"] = issue.message;
    row["location"] = issue.location;
    if (issue.collection) row["collectionId"] = issue.collection->id;
    if (issue.item) row["requestId"] = issue.item->id;
    if (issue.env) row["environmentId"] = issue.env->id;
    if (!issue.fixLabel.empty()) row["fix"] = issue.fixLabel;
    return row;
}

// Lints the whole workspace, keeps the issues that pass all the given filters, and answers in one
// of two shapes: a page of single issues, or by default a summary grouped by rule. An unknown
// severity or code simply matches nothing and gives a total of 0, while an unknown collection id
// is an error.
ToolAnswer listProblems(AppState& app, const Json& args) {
    const std::string severity = argText(args, "severity").value_or("");
    const std::string code = argText(args, "code").value_or("");
    const auto collectionId = argText(args, "collectionId");
    if (collectionId && !collectionArg(app, args)) return ToolAnswer::fail(unknownCollectionId(*collectionId));
    std::vector<LintIssue> kept;
    for (LintIssue& issue : lintWorkspace(app)) {
        if (!severity.empty() && severityName(issue.severity) != severity) continue;
        if (!code.empty() && issue.code != code) continue;
        // An issue tied to no collection, such as one about an environment alone, is dropped as
        // soon as a collection filter is given.
        if (collectionId && (!issue.collection || issue.collection->id != *collectionId)) continue;
        kept.push_back(std::move(issue));
    }
    const long long total = static_cast<long long>(kept.size());
    // Only the JSON value false selects the detail; an absent member, null or the string "false"
    // keeps the summary.
    if (args.contains("summary") && args["summary"] == Json(false)) {
        const long long offset = argOffset(args);
        const long long limit = std::clamp(argInt(args, "limit", 100), 1LL, 200LL);
        Json page = Json::array();
        for (long long i = offset; i < total && i < offset + limit; ++i) page.push_back(fila(kept[static_cast<std::size_t>(i)]));
        Json out = pagingMembers(total, offset, limit, page.size());
        out["problems"] = std::move(page);
        return {out};
    }
    // Groups by rule in order of first appearance, then the largest first (a stable sort keeps
    // equal sizes in that order).
    std::vector<std::pair<std::string, std::vector<const LintIssue*>>> groups;
    // The groups hold pointers into kept, so kept must not grow or be reordered from here on. For
    // issues with codes A, B, B, C, B, C the groups form as A(1), B(3), C(2), and the sort below
    // turns them into B, C, A.
    for (const LintIssue& issue : kept) {
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == issue.code; });
        if (it == groups.end()) it = groups.insert(groups.end(), {issue.code, {}});
        it->second.push_back(&issue);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
    Json byCode = Json::array();
    // A group is created together with its first issue, so front() always exists. That first issue
    // supplies both the example and the severity shown for the whole rule.
    for (const auto& [rule, issues] : groups)
        byCode.push_back(Json{{"code", rule},
                              {"total", issues.size()},
                              {"severity", severityName(issues.front()->severity)},
                              {"ejemplo", fila(*issues.front())}});
    Json out = Json::object();
    out["total"] = total;
    out["modo"] = "resumen";
    out["comoVerElDetalle"] =
        "vuelve a llamar con summary:false y filtra por code, severity o collectionId (y usa limit/offset si aún es mucho)";
    out["porCodigo"] = std::move(byCode);
    return {out};
}

ToolAnswer specDrift(AppState& app, const Json& args) {
    Collection* c = collectionArg(app, args);
    if (!c) return ToolAnswer::fail(kNoCollection);
    const std::string spec = argText(args, "spec").value_or("");
    if (trimmed(spec).empty()) return ToolAnswer::fail("Falta el spec");
    // An empty result means the spec could not be read, which is different from a drift whose two
    // lists are both empty.
    const std::optional<SpecDrift> drift = computeSpecDrift(*c, spec);
    if (!drift) return ToolAnswer::fail("No se pudo leer el spec: ¿es OpenAPI válido?");
    Json missing = Json::array();
    for (const SpecEndpoint& e : drift->missing) missing.push_back(Json{{"method", e.method}, {"path", e.path}});
    Json extra = Json::array();
    // An extra entry points at a request of the collection, so it can carry a requestId and a
    // folder; a missing endpoint has only a method and a path.
    for (const ExtraRequest& e : drift->extra) {
        Json row = Json{{"name", e.item->name}, {"requestId", e.item->id}, {"method", e.method}, {"path", e.path}};
        if (!e.folder.empty()) row["folder"] = e.folder;
        extra.push_back(std::move(row));
    }
    return {Json{{"collection", c->name}, {"faltantes", std::move(missing)}, {"sobrantes", std::move(extra)}}};
}

// The match is exact and case-sensitive. Anything else, including an absent language or "Python"
// with a capital, falls back to curl, and the "lang" label in the answer shows which language was
// really used.
CodeLang langOf(const std::string& text) {
    static const std::pair<const char*, CodeLang> kLangs[] = {
        {"python", CodeLang::python}, {"go", CodeLang::go},         {"node", CodeLang::nodeAxios},  {"php", CodeLang::php},
        {"csharp", CodeLang::csharp}, {"dart", CodeLang::dartHttp}, {"jsfetch", CodeLang::jsFetch},
    };
    for (const auto& [name, lang] : kLangs)
        if (text == name) return lang;
    return CodeLang::curl;
}

// Prepares the request through a temporary tab and generates code from the prepared form. The tab
// receives a clone, so the saved request is not the object being worked on. An item without a
// request, such as a folder, is refused first because there would be nothing to clone.
ToolAnswer generateCodeTool(AppState& app, const Json& args) {
    const Item* item = requestArg(app, args);
    if (!item || !item->request) return ToolAnswer::fail(kNoRequest);
    const CodeLang lang = langOf(argText(args, "lang").value_or(""));
    // A short-lived tab gives the request exactly as a send from its tab would prepare it.
    RequestTab tab(app, argText(args, "collectionId").value_or(""), item->id, item->request->clone());
    const PreparedRequest prepared = app.prepareForTab(tab, true);
    // The tab is needed only for the preparation. The generator works from the prepared value
    // alone, so the tab can be closed before it runs.
    tab.dispose();
    return {Json{{"lang", std::string(codeLangLabel(lang))}, {"code", generateCode(lang, prepared)}}};
}

// Refreshes first and then reads the snapshot that the refresh left in the app state, so the order
// of the two matters: reading first would give the state of some earlier refresh. Without a root
// path there is nothing to refresh.
QCoro::Task<ToolAnswer> gitStatus(AppState& app) {
    if (!app.rootPath()) co_return ToolAnswer::fail("No hay repositorio conectado en Tolvex.");
    co_await app.refreshGitStatus();
    const std::optional<GitSnapshot> snapshot = app.lastGitSnapshot();
    if (!snapshot) co_return ToolAnswer::fail("No se pudo leer el estado de git.");
    Json out = Json::object();
    out["branch"] = snapshot->branch;
    if (snapshot->upstream) out["upstream"] = *snapshot->upstream;
    out["ahead"] = snapshot->ahead;
    out["behind"] = snapshot->behind;
    if (snapshot->state) out["state"] = *snapshot->state;
    Json changes = Json::array();
    for (const GitChange& change : snapshot->changes) {
        Json row = Json{{"path", change.path}};
        if (change.from) row["from"] = *change.from;
        // The two status characters are joined and trimmed: 'A' and 'M' give "AM", while 'M' with
        // a blank gives "M" whichever side the blank is on.
        row["status"] = trimmed(std::string{change.x, change.y});
        changes.push_back(std::move(row));
    }
    out["changes"] = std::move(changes);
    // Taken from the snapshot because the local changes array has just been moved into the answer.
    out["clean"] = snapshot->changes.empty();
    co_return ToolAnswer{std::move(out), std::nullopt};
}

}  // namespace

// Lies outside the unnamed namespace, so other parts of the server can call it too. The id in each
// row is what the other tools expect as collectionId.
Json listCollectionsValue(AppState& app) {
    Json out = Json::array();
    for (const Collection& c : app.collections())
        out.push_back(Json{{"id", c.id}, {"name", c.name}, {"requests", countRequests(c.items)}});
    return out;
}

// Must list the same names as the branches of runReadingTool. A name present here without a branch
// there ends in that function's "not available" answer.
bool isReadingTool(const std::string& name) {
    static const char* const kNames[] = {"list_collections", "list_requests", "get_request", "list_environments",
                                         "get_environment",  "list_variables", "get_collection", "get_folder",
                                         "list_flows",       "get_flow",      "git_status",     "list_problems",
                                         "spec_drift",       "generate_code"};
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return name == n; });
}

// The name, arguments and masker are taken by value because a coroutine's frame must own what it
// may still need after suspending. Only git_status actually waits; the other tools finish in one
// go, so the workspace pointers they hold cannot go stale midway. The masker is handed to the
// three tools that report auth or a full request.
QCoro::Task<ToolAnswer> runReadingTool(AppState& app, std::string name, Json args, TextMasker masker) {
    if (name == "list_collections") co_return ToolAnswer{listCollectionsValue(app), std::nullopt};
    if (name == "list_requests") co_return listRequests(app, args);
    if (name == "get_request") co_return getRequest(app, args, masker);
    if (name == "list_environments") co_return listEnvironments(app);
    if (name == "get_environment") co_return getEnvironment(app, args);
    if (name == "list_variables") co_return listVariables(app, args);
    if (name == "get_collection") co_return getCollection(app, args, masker);
    if (name == "get_folder") co_return getFolder(app, args, masker);
    if (name == "list_flows") co_return listFlows(app);
    if (name == "get_flow") co_return getFlow(app, args);
    if (name == "git_status") co_return co_await gitStatus(app);
    if (name == "list_problems") co_return listProblems(app, args);
    if (name == "spec_drift") co_return specDrift(app, args);
    if (name == "generate_code") co_return generateCodeTool(app, args);
    co_return ToolAnswer::fail("La herramienta " + name + " aún no está disponible en esta versión de Tolvex.");
}

}  // namespace tolvex::mcp
