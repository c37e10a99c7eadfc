#pragma once
// What sending requests does on this machine beyond the network, for the permission questions of
// the MCP tools: the programs that stdio MCP requests start (named whole, with the form their
// variable references take now) and the local files that form-data bodies send. The questions
// of the editing tools name the programs a request will start; those of the running tools name
// programs and files, and the same record becomes the run's grant, so the run uses nothing else.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/collection.h"
#include "models/flow.h"
#include "services/local_grant.h"
#include "services/variables.h"

namespace tolvex {

class AppState;

namespace mcp {

class LocalReach {
public:
    // Adds what sending `request` (named `label` in the question) would start or read, its
    // references resolved over these maps and the effective vault.
    void add(AppState& app, const std::string& label, const RequestData& request, const VarMap& environment,
             const VarMap& collectionVars, const VarMap& globals);
    // The same with the maps a run of a request of `collection` starts from (the selected
    // environment, the collection's variables, the globals).
    void addForCollection(AppState& app, const std::string& label, const RequestData& request,
                          const Collection& collection);
    // The requests of a collection run (`folder`'s, or the whole collection's), then the
    // collection's auth-provider request, which a 401 sends.
    void addCollectionRun(AppState& app, const Collection& collection, const Item* folder);
    // One request, then its collection's auth-provider request.
    void addRequestRun(AppState& app, const Collection& collection, const Item& item);
    // The request steps of a flow with its subflows flattened, over the maps the run starts from
    // (`environment`, else the selected one, with the run's parameters over it).
    void addFlowRun(AppState& app, const Flow& flow, const std::optional<Environment>& environment,
                    const VarMap& params);

    bool empty() const { return programs_.empty() && files_.empty(); }
    // The lines the question appends (each begins with a line break); empty when nothing.
    // `running`: the question is about sending now (programs and files), else about storing a
    // request that will start a program when sent.
    std::string questionLines(bool running) const;
    // What the run may use: exactly what the question named.
    std::shared_ptr<const LocalGrant> grant() const;

private:
    struct Program {
        std::string label;
        std::string command;   // as stored
        std::string resolved;  // references resolved, unmasked: what the grant holds
        std::string shownResolved;  // resolved with secrets masked; empty when it equals the command
    };
    struct File {
        std::string label;
        std::string path;
    };
    void addAuthProvider(AppState& app, const Collection& collection);

    std::vector<Program> programs_;
    std::vector<File> files_;
};

// The failure when `after` would send a local file that `before` (none for a new request) does
// not already send: an agent never chooses a file of this machine to send. None otherwise.
std::optional<std::string> agentFileRefusal(const RequestData* before, const RequestData& after);

}  // namespace mcp
}  // namespace tolvex
