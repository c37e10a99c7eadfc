/*
 * Collects the local programs and form-data files that a single request, a collection run or a
 * flow run would use, then turns that record into question text and into a grant. The run-level
 * methods pick the requests and their variable maps, and they end in add(), the one place where
 * entries are made. Both lists only grow, so the adds for a run have to come before
 * questionLines() and grant(), which read the same entries and thereby keep what is shown in step
 * with what is granted. A separate check compares two versions of a request and refuses newly
 * attached files.
 */
#include "services/mcp_server/mcp_local_reach.h"

#include <algorithm>
#include <set>

#include "core/text_util.h"
#include "l10n/strings.h"
#include "services/flow/flow_subflows.h"
#include "services/var_expansion.h"
#include "state/app_state.h"

namespace tolvex::mcp {

namespace {

// The program line as the execution would start it now; the stored text when its references
// expand without end (the execution then refuses it as well).
std::string reachResolved(AppState& app, const std::string& command, const VarMap& environment,
                          const VarMap& collectionVars, const VarMap& globals) {
    const VarMap vault = app.vaultEfectivo();
    const VariableScope scope(globals, collectionVars, environment, vault);
    try {
        return resolveVars(command, scope);
    } catch (const VariableExpansionError&) {
        // With the stored text as the result, add() leaves shownResolved empty unless masking
        // changes that text, so the question prints no second line.
        return command;
    }
}

}  // namespace

void LocalReach::add(AppState& app, const std::string& label, const RequestData& request, const VarMap& environment,
                     const VarMap& collectionVars, const VarMap& globals) {
    if (request.startsLocalProgram()) {
        Program program;
        program.label = label;
        program.command = request.url;
        program.resolved = reachResolved(app, request.url, environment, collectionVars, globals);
        const std::string shown = app.maskSecretText(program.resolved);
        // The comparison uses the masked text, which is the form the question prints; the unmasked
        // one stays in `resolved` for grant().
        if (shown != program.command) program.shownResolved = shown;
        // An entry repeats only when both label and resolved line match. Two requests with
        // different names that start the same line are both listed, so the user sees each of them.
        const bool known = std::any_of(programs_.begin(), programs_.end(), [&](const Program& p) {
            return p.label == program.label && p.resolved == program.resolved;
        });
        if (!known) programs_.push_back(std::move(program));
    }
    // Checked whether or not the request starts a program, so one request can add to both lists.
    for (const std::string& path : request.formFilesRead()) {
        const bool known = std::any_of(files_.begin(), files_.end(),
                                       [&](const File& f) { return f.label == label && f.path == path; });
        if (!known) files_.push_back(File{label, path});
    }
}

void LocalReach::addForCollection(AppState& app, const std::string& label, const RequestData& request,
                                  const Collection& collection) {
    const AppState::RunVarMaps vars = app._runVarMaps(collection);
    add(app, label, request, vars.environment, vars.collectionVars, vars.globals);
}

// Adds nothing when no provider is set, its id is empty, or the id finds no item with a request.
// The label's suffix keeps the entry apart from the same request listed as an ordinary part of the
// run, so a provider can appear twice.
void LocalReach::addAuthProvider(AppState& app, const Collection& collection) {
    if (!collection.authProvider || collection.authProvider->empty()) return;
    const Item* provider = collection.findRequest(*collection.authProvider);
    if (!provider || !provider->request) return;
    const std::string label =
        inQuotes(provider->name) + str()->pick(" (sent on a 401 response)", " (se envía si la respuesta es 401)");
    addForCollection(app, label, *provider->request, collection);
}

// A null `folder` means the whole collection. The variable maps are built once and shared by every
// request visited. The provider is added even when it lies outside `folder`, since any request of
// the run may trigger it.
void LocalReach::addCollectionRun(AppState& app, const Collection& collection, const Item* folder) {
    const AppState::RunVarMaps vars = app._runVarMaps(collection);
    const auto take = [&](const Item& node) {
        if (!node.isFolder() && node.request)
            add(app, inQuotes(node.name), *node.request, vars.environment, vars.collectionVars, vars.globals);
    };
    if (folder) folder->forEachItem(take);
    else collection.forEachItem(take);
    addAuthProvider(app, collection);
}

void LocalReach::addRequestRun(AppState& app, const Collection& collection, const Item& item) {
    if (item.request) addForCollection(app, inQuotes(item.name), *item.request, collection);
    // A request that is its own auth provider is not sent again on a 401.
    if (collection.authProvider != item.id) addAuthProvider(app, collection);
}

void LocalReach::addFlowRun(AppState& app, const Flow& flow, const std::optional<Environment>& environment,
                            const VarMap& params) {
    // The maps a step resolves with at the start of the run: the globals, then the environment
    // and the parameters over them (see AppState::runFlow).
    const VarMap globals = app._globalsMap();
    // Later layers overwrite earlier ones: if `host` is "a" in the globals, "b" in the environment
    // and "c" in the parameters, the steps resolve it to "c".
    VarMap variables = globals;
    const Environment* env = environment ? &*environment : app.selectedEnv();
    if (env)
        for (const auto& [k, v] : env->asVarMap()) variables[k] = v;
    for (const auto& [k, v] : params) variables[k] = v;
    const FlowAplanado flat = aplanarSubflujos(flow, [&app](const std::string& id) -> const Flow* {
        const auto& list = app.flows();
        const auto it = std::find_if(list.begin(), list.end(), [&](const Flow& f) { return f.id == id; });
        return it == list.end() ? nullptr : &*it;
    });
    // Gathers collection ids so that several steps from one collection add its provider once,
    // after all the steps.
    std::set<std::string> collections;
    for (const FlowStep& step : flat.flujo.steps) {
        if (!step.envia()) continue;
        const auto found = app.findRequest(step.collectionId, step.requestId);
        if (!found || !found->item->request) continue;
        add(app, inQuotes(found->item->name), *found->item->request, variables, app._collectionVars(*found->collection),
            globals);
        collections.insert(found->collection->id);
    }
    for (const std::string& id : collections)
        if (const Collection* collection = app.collectionById(id)) addAuthProvider(app, *collection);
}

// With `running` false, files are left out, so a record holding only files gives an empty string
// here although empty() returns false.
std::string LocalReach::questionLines(bool running) const {
    std::string out;
    if (!programs_.empty()) {
        out += running ? str()->pick("\n⚠ PROGRAMS that will run on this machine:",
                                     "\n⚠ PROGRAMAS que se ejecutarán en esta máquina:")
                       : str()->pick("\n⚠ Runs a PROGRAM on this machine when sent:",
                                     "\n⚠ Ejecuta un PROGRAMA en esta máquina al enviarse:");
        for (const Program& p : programs_) {
            out += "\n  " + p.label + ": " + shownLiterally(p.command);
            if (!p.shownResolved.empty())
                out += str()->pick("\n    with the current variables: ", "\n    con las variables de ahora: ") +
                       shownLiterally(p.shownResolved);
        }
    }
    if (running && !files_.empty()) {
        out += str()->pick("\n⚠ Local FILES that will leave this machine:",
                           "\n⚠ ARCHIVOS locales que saldrán de esta máquina:");
        for (const File& f : files_) out += "\n  " + f.label + ": " + shownLiterally(f.path);
    }
    return out;
}

// Builds a new snapshot on each call; entries added afterwards do not reach a grant already handed
// out. It takes the unmasked `resolved`, because masked text would not be the line that is
// started.
std::shared_ptr<const LocalGrant> LocalReach::grant() const {
    auto grant = std::make_shared<LocalGrant>();
    for (const Program& p : programs_) grant->commands.insert(p.resolved);
    for (const File& f : files_) grant->files.insert(f.path);
    return grant;
}

// Compares paths, not rows: moving an already attached path to another row passes, and so does
// removing one. With "a.txt" before and "a.txt", "b.txt" after, the refusal names "b.txt"; the
// first new path ends the search. A null `before` makes every path new.
std::optional<std::string> agentFileRefusal(const RequestData* before, const RequestData& after) {
    const std::vector<std::string> kept = before ? before->formFilesRead() : std::vector<std::string>{};
    const std::vector<std::string> read = after.formFilesRead();
    for (const std::string& path : read) {
        if (std::find(kept.begin(), kept.end(), path) != kept.end()) continue;
        // Looks up the row only to name it in the message; the key stays empty if no row's `src`
        // equals the path.
        const auto row = std::find_if(after.body.formdata.begin(), after.body.formdata.end(),
                                      [&](const KeyValue& r) { return r.src && *r.src == path; });
        const std::string key = row == after.body.formdata.end() ? std::string() : row->key;
        return "body.formdata: la fila " + inQuotes(key) + " adjuntaría el archivo local " + inQuotes(path) +
               ". Un agente no puede elegir archivos de esta máquina para enviarlos: pide al usuario que lo adjunte "
               "desde Tolvex.";
    }
    return std::nullopt;
}

}  // namespace tolvex::mcp
