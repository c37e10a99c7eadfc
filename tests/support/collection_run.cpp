/*
 * Imports the files into a temporary workspace, flattens the item tree into a list of requests and
 * executes them one after another, waiting for each. The three variable maps are created once and
 * handed to every execution, so what one request sets is there for the next.
 */
#include "support/collection_run.h"

#include <gtest/gtest.h>

#include "services/http/http_service.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "support/memory_keychain.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"

namespace tolvex::test {

// Folders are descended into but not listed themselves. The pointers refer into `items`, so the
// tree must not be changed or destroyed while `out` is in use.
void collectRequests(const std::vector<Item>& items, std::vector<const Item*>& out) {
    for (const Item& i : items) {
        if (i.isFolder()) collectRequests(i.items, out);
        else out.push_back(&i);
    }
}

std::vector<RunStep> runImportedCollection(const std::string& collectionFile, const std::string& environmentFile,
                                           VarMap& environment) {
    TempDataDir data;
    MemoryKeychain keychain;
    TempWorkspace root;
    AppState state;
    EXPECT_TRUE(Storage::ensureLayout(root.path()));
    runTask(state.openWorkspace(root.path()));
    EXPECT_EQ(runTask(state.importFile(collectionFile)).value(), "collection");
    if (!environmentFile.empty()) {
        EXPECT_EQ(runTask(state.importFile(environmentFile)).value(), "environment");
    }
    const Collection& live = state.workspaceState().workspace()->collections.at(0);
    const auto& environments = state.workspaceState().workspace()->environments;
    // Whatever the caller had in `environment` is replaced, by an empty map when the workspace has
    // no environment.
    environment = environments.empty() ? VarMap{} : environments.at(0).asVarMap();
    VarMap collectionVars = state._collectionVars(live);
    VarMap globals;
    std::vector<const Item*> requests;
    collectRequests(live.items, requests);
    std::vector<RunStep> out;
    for (const Item* item : requests) {
        ExecOptions options;
        options.source = "runner";
        out.push_back({item->name, runTask(state._execute(live, *item, *item->request, environment, collectionVars,
                                                          globals, options))});
    }
    // Kept-alive connections would otherwise make a loopback server wait for them when it stops.
    HttpService::resetClient();
    return out;
}

}  // namespace tolvex::test
