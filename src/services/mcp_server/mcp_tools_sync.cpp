// The MCP tools that publish and pull the team's repository (git_sync, git_pull) and import
// OpenAPI documents and curl command lines (import_openapi, import_curl). The git tools only
// drive the git state, which keeps its own sync flag; the import tools build what they will
// create before asking, and write it only after the answer, looking the target up again by id.
#include "services/mcp_server/mcp_tools_sync.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "core/text_util.h"
#include "services/import/curl_import.h"
#include "services/import/openapi_import.h"
#include "services/mcp_server/mcp_batch.h"
#include "services/mcp_server/mcp_fetch_spec.h"
#include "services/mcp_server/mcp_local_reach.h"
#include "services/mcp_server/mcp_service.h"
#include "services/mcp_server/mcp_tools_edit.h"
#include "state/app_state.h"

namespace tolvex::mcp {
namespace {

const char* const kNoRepository = "No hay repositorio conectado en Tolvex.";
const char* const kGitBusy = "Hay una sincronización de git en curso; reintenta en unos segundos.";
// At most this many pending files are named in the git_sync question.
constexpr size_t kListedFiles = 10;

// The hint wins over the raw message when the result carries one; both callers put this text
// straight into the tool's failure answer.
std::string gitFailure(const GitResult& result) {
    return "git falló: " + result.hint().value_or(result.message());
}

// The `paths` of git_sync: each element's text, trimmed, blanks dropped. Absent or null is no
// list; another kind of value ends the call.
std::vector<std::string> chosenPaths(const Json& args) {
    // An empty result means "no selection": a missing argument, null, [] and ["", null] all end
    // here alike, and gitSync then pushes everything pending.
    std::vector<std::string> out;
    if (!args.is_object() || !args.contains("paths") || args["paths"].is_null()) return out;
    const Json& list = args["paths"];
    if (!list.is_array()) throw ArgTypeError::expected("paths", "una lista", list);
    for (const Json& element : list) {
        if (element.is_null()) continue;  // absent, like a null argument
        // An element that is no string is kept as its JSON text instead of being dropped, so
        // gitSync can name it among the paths without pending changes.
        std::string text = trimmed(element.is_string() ? element.get<std::string>() : compactJson(element));
        if (!text.empty()) out.push_back(std::move(text));
    }
    return out;
}

// Joins the paths one per line, indenting all but the first: the caller writes the two spaces
// before the list itself. An empty range gives an empty string.
std::string pathLines(std::vector<std::string>::const_iterator from, std::vector<std::string>::const_iterator to) {
    std::string out;
    for (auto it = from; it != to; ++it) out += (it == from ? "" : "\n  ") + *it;
    return out;
}

QCoro::Task<ToolAnswer> gitSync(AppState& app, McpService& service, Json args, std::shared_ptr<McpCallNote> note) {
    const std::string message = trimmed(argText(args, "message").value_or(""));
    if (message.empty()) co_return ToolAnswer::fail("Falta el mensaje de commit (message)");
    if (!app.rootPath()) co_return ToolAnswer::fail(kNoRepository);
    // Answered before the status is refreshed, so the user is not asked about a push while another
    // git operation is running.
    if (app.gitBusy()) co_return ToolAnswer::fail(kGitBusy);

    // The checks and the question below rest on this refreshed status. With no snapshot, pending
    // stays empty and ahead is 0: a call without paths then ends as nothing to push, and one with
    // paths fails because none of them is known.
    co_await app.refreshGitStatus();
    const std::optional<GitSnapshot> snapshot = app.lastGitSnapshot();
    std::vector<std::string> pending;
    if (snapshot)
        for (const GitChange& change : snapshot->changes) pending.push_back(change.path);
    const int ahead = snapshot ? snapshot->ahead : 0;

    const std::vector<std::string> chosen = chosenPaths(args);
    if (!chosen.empty()) {
        // Paths are compared as exact text with those in the snapshot, so "./a.json" does not
        // match "a.json". The unknown ones are gathered first, and a single answer names them
        // together; one is enough to stop the call before the user is asked.
        const std::set<std::string> known(pending.begin(), pending.end());
        std::string missing;
        for (const std::string& path : chosen)
            if (!known.contains(path)) missing += (missing.empty() ? "" : ", ") + path;
        if (!missing.empty())
            co_return ToolAnswer::fail("Estas rutas no tienen cambios pendientes: " + missing +
                                       ". Usa git_status para ver las que sí.");
    }
    // Both must be empty to stop here. With no pending files but ahead at 2, the call goes on: the
    // question speaks of 0 files and pushChanges still runs.
    if (pending.empty() && ahead == 0)
        co_return ToolAnswer{Json{{"ok", true}, {"nada", "no hay cambios que subir"}}, std::nullopt};

    const size_t files = chosen.empty() ? pending.size() : chosen.size();
    std::string list;
    if (!chosen.empty()) {
        // A chosen list is shown whole; the kListedFiles cap applies only to the branch below,
        // where the caller named nothing.
        list = pathLines(chosen.begin(), chosen.end());
    } else {
        // The min keeps the end iterator inside the vector when fewer than ten files are pending.
        // With 13 pending, ten are named and the line after adds "…y 3 más".
        list = pathLines(pending.begin(), pending.begin() + static_cast<long>(std::min(pending.size(), kListedFiles)));
        if (pending.size() > kListedFiles) list += "\n  …y " + std::to_string(pending.size() - kListedFiles) + " más";
    }
    const std::string description = "Commit y PUSH de " + std::to_string(files) + " archivo(s) al repo del equipo:\n\"" +
                                    message + "\"\n  " + list;
    // askWrite hands back a failure text when the call must not go on, and nothing when it may. No
    // push is started above this point.
    if (auto failure = co_await askWrite(app, service, "git_sync", description,
                                         "El usuario no autorizó subir los cambios.", note))
        co_return ToolAnswer::fail(*failure);

    GitResult result;
    // Without a selection, pushChanges gets the message alone, not the list that was shown; with
    // one, pushChangesOnly gets exactly the paths checked above.
    if (chosen.empty()) {
        result = co_await app.pushChanges(message);
    } else {
        const std::vector<std::string> paths = chosen;
        result = co_await app.pushChangesOnly(message, paths);
    }
    if (!result.ok) co_return ToolAnswer::fail(gitFailure(result));
    Json out = Json::object();
    out["ok"] = true;
    out["commit"] = message;
    // The count taken before the question, the same one the user saw, not a figure reported by the
    // push.
    out["archivos"] = files;
    // True whenever paths were given, even if they cover all the pending files.
    out["parcial"] = !chosen.empty();
    co_return ToolAnswer{std::move(out), std::nullopt};
}

QCoro::Task<ToolAnswer> gitPull(AppState& app, McpService& service, std::shared_ptr<McpCallNote> note) {
    if (!app.rootPath()) co_return ToolAnswer::fail(kNoRepository);
    if (app.gitBusy()) co_return ToolAnswer::fail(kGitBusy);
    if (auto failure = co_await askWrite(app, service, "git_pull", "Traer los cambios del repo del equipo (pull)",
                                         "El usuario no autorizó traer los cambios.", note))
        co_return ToolAnswer::fail(*failure);
    const GitResult result = co_await app.fetchChanges();
    if (!result.ok) co_return ToolAnswer::fail(gitFailure(result));
    // Read again after the pull, so that branch and behind describe the repository as it is now.
    // Without a snapshot the answer still succeeds, with a null branch and behind at 0.
    co_await app.refreshGitStatus();
    const std::optional<GitSnapshot> snapshot = app.lastGitSnapshot();
    Json out = Json::object();
    out["ok"] = true;
    out["branch"] = snapshot ? Json(snapshot->branch) : Json();
    out["behind"] = snapshot ? snapshot->behind : 0;
    co_return ToolAnswer{std::move(out), std::nullopt};
}

QCoro::Task<ToolAnswer> importOpenapi(AppState& app, McpService& service, Json args, std::shared_ptr<McpCallNote> note) {
    if (const auto closed = noWorkspaceFailure(app)) co_return ToolAnswer::fail(*closed);
    std::string spec = argText(args, "spec").value_or("");
    const std::string url = trimmed(argText(args, "url").value_or(""));
    // A blank spec counts as not given, so a spec of spaces together with a url goes on to the
    // download.
    if (!isBlank(spec) && !url.empty()) co_return ToolAnswer::fail("Manda \"spec\" O \"url\", no las dos.");
    if (!url.empty()) {
        // Before the question: the user is told what the document holds.
        const SpecFetchLimits limits{};
        SpecFetch fetched = co_await bajarSpec(url, limits);
        // A failed download is told by a non-empty error; the text is used only when error is
        // empty.
        if (!fetched.error.empty()) co_return ToolAnswer::fail(fetched.error);
        spec = std::move(fetched.text);
    }
    // Also catches a download that succeeded but brought only blank text.
    if (isBlank(spec))
        co_return ToolAnswer::fail(
            "Falta el spec: manda \"url\" (lo descarga el servidor, mejor para specs grandes) o \"spec\" con el "
            "JSON/YAML pegado.");
    std::optional<Collection> imported = collectionFromOpenApi(spec);
    if (!imported) co_return ToolAnswer::fail("No se pudo leer el spec: ¿es OpenAPI/Swagger válido (JSON o YAML)?");
    // A given name replaces the one read from the document, before the question is built, so the
    // user approves the name that will be stored.
    if (const auto name = argText(args, "name")) imported->name = *name;
    // Counted before the items are moved out further down; the question and the answer both use
    // this number.
    const int requests = countRequests(imported->items);

    std::string description = "Importar " + inQuotes(imported->name) + " desde OpenAPI: " + std::to_string(requests) +
                              " request(s)";
    if (!url.empty()) description += "\nDescargado de: " + url;
    if (auto failure = co_await askWrite(app, service, "import_openapi", description,
                                         "El usuario no autorizó la importación.", note))
        co_return ToolAnswer::fail(*failure);

    // Checked a second time because the workspace may have been closed while the question was
    // waiting.
    if (const auto closed = noWorkspaceFailure(app)) co_return ToolAnswer::fail(*closed);
    // One write of the whole collection: a failed import leaves nothing behind.
    Collection whole;
    // Only these four fields are carried over; any other keeps the default of a new Collection.
    whole.name = imported->name;
    whole.items = std::move(imported->items);
    whole.variables = std::move(imported->variables);
    whole.description = std::move(imported->description);
    const Result<Collection*> created = app.addWholeCollection(std::move(whole));
    if (!created) co_return ToolAnswer::fail(created.error());
    // The id and name are read from the stored collection, with no suspension between the write
    // and these reads that could leave the pointer stale.
    const Collection& collection = *created.value();
    Json out = Json::object();
    out["collectionId"] = collection.id;
    out["name"] = collection.name;
    out["requests"] = requests;
    co_return ToolAnswer{std::move(out), std::nullopt};
}

// The command's request from its text alone. Options that name a local file (-d @file, -T,
// -b cookie file...) are not read, and a form file (-F name=@path) is refused by the caller: the
// text comes from an agent, and a file it names would be copied into a shared collection or
// sent wherever the command points.
std::optional<RequestData> requestOfAgentCurl(const std::string& text) {
    CurlSources sources;
    // This reader returns an error for whatever path it is given, so the parser gets no file
    // content through it.
    sources.readFile = [](const std::string&) -> Result<std::string> {
        return Error{"los archivos locales no se leen desde un agente"};
    };
    auto imported = importCurl(text, sources);
    // No result and a failed result both become nullopt, so the caller gives the same answer for
    // text that is not curl and for a command that could not be imported.
    if (!imported || !imported->ok()) return std::nullopt;
    return std::move(imported->value().request);
}

QCoro::Task<ToolAnswer> importCurlTool(AppState& app, McpService& service, Json args, std::shared_ptr<McpCallNote> note) {
    std::optional<RequestData> parsed = requestOfAgentCurl(argText(args, "curl").value_or(""));
    if (!parsed) co_return ToolAnswer::fail("Eso no parece un comando cURL válido.");
    // -F name=@path would send a file of this machine that the agent chose.
    if (const auto refused = agentFileRefusal(nullptr, *parsed)) co_return ToolAnswer::fail(*refused);
    // This pointer serves only to word the question. It must not be used after the wait, when the
    // collection may have been removed.
    const Collection* found = collectionArg(app, args);
    if (!found) co_return ToolAnswer::fail(kNoCollection);
    const std::string name = argText(args, "name").value_or("Importada de cURL");
    if (auto failure = co_await askWrite(app, service, "import_curl",
                                         "Crear " + inQuotes(name) + " (" + parsed->method + ") desde cURL en " +
                                             inQuotes(found->name),
                                         "El usuario no autorizó crear la request.", note))
        co_return ToolAnswer::fail(*failure);

    // Looked up afresh from the same arguments, since the collection may have gone while the user
    // was deciding.
    Collection* collection = collectionArg(app, args);
    if (!collection) co_return ToolAnswer::fail(kNoCollection);
    // Method, url and the new id are copied out before the request and then the item are moved
    // away, because the answer needs them after the save.
    const std::string method = parsed->method;
    const std::string url = parsed->url;
    Item item = Item::newRequest(name, std::move(*parsed));
    const std::string requestId = item.id;
    if (auto failure = addToFolderAndSave(app, *collection, args, std::move(item))) co_return ToolAnswer::fail(*failure);
    Json out = Json::object();
    out["collectionId"] = collection->id;
    out["requestId"] = requestId;
    out["method"] = method;
    out["url"] = url;
    co_return ToolAnswer{std::move(out), std::nullopt};
}

}  // namespace

// These names must stay in step with the branches of runSyncTool.
bool isSyncTool(const std::string& name) {
    return name == "git_sync" || name == "git_pull" || name == "import_openapi" || name == "import_curl";
}

// Any name other than the first three runs the curl import, so call it only with names isSyncTool
// accepts. Name and args are taken by value so that the coroutine owns them across its waits; app
// and service are references and must outlive the task.
QCoro::Task<ToolAnswer> runSyncTool(AppState& app, McpService& service, std::string name, Json args,
                                    std::shared_ptr<McpCallNote> note) {
    if (name == "git_sync") co_return co_await gitSync(app, service, std::move(args), note);
    if (name == "git_pull") co_return co_await gitPull(app, service, note);
    if (name == "import_openapi") co_return co_await importOpenapi(app, service, std::move(args), note);
    co_return co_await importCurlTool(app, service, std::move(args), note);
}

}  // namespace tolvex::mcp
