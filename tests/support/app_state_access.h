/*
 * Static forwarders into AppState, with no logic or state of their own. The field accessors return
 * live references, so a value written through one lands in the state directly, without whatever
 * work a public operation would do around it. The other functions pass their arguments on to the
 * state or its execution engine and hand back the result. A reference obtained here is good only
 * while its AppState exists.
 */
#pragma once
// What tests reach inside the application state: fields they seed or read back and the private
// steps they drive one at a time. Views and services go through the public operations.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "state/exec_engine.h"

namespace tolvex::test {

// A private member can be reached here only if the class that owns it names this struct as a
// friend, so renaming or moving the struct breaks that access.
struct AppStateAccess {
    static std::optional<std::string>& rootPath(AppState& s) { return s.rootPath_; }
    static bool& busy(AppState& s) { return s.busy_; }
    static int& legacyCount(AppState& s) { return s.legacyCount_; }
    static std::optional<std::string>& startupNotice(AppState& s) { return s.startupNotice_; }
    static std::optional<std::string>& updateNotice(AppState& s) { return s.updateNotice_; }
    static std::optional<std::string>& updateUrl(AppState& s) { return s.updateUrl_; }
    static int& activeTerminal(AppState& s) { return s.activeTerminal_; }
    static Collection& draftsCollection(AppState& s) { return s.draftsCollection_; }
    static std::map<std::string, DraftDestino>& draftDestinos(AppState& s) { return s.draftDestinos_; }
    static std::map<std::string, TextMap>& scriptColVars(AppState& s) { return s.scriptColVars_; }
    static TextMap& scriptGlobals(AppState& s) { return s.scriptGlobals_; }

    static std::string tabRef(const AppState& s, const WorkTab& tab) { return s._tabRef(tab); }
    static TabPtr tabFromRef(AppState& s, const std::string& reference) { return s._tabFromRef(reference); }
    static void cargarDrafts(AppState& s, const std::string& root) { s._cargarDrafts(root); }
    static void reabrirDrafts(AppState& s) { s._reabrirDrafts(); }
    static void cargarScriptVars(AppState& s, const std::string& root) { s._cargarScriptVars(root); }
    static void applyCollectionEnv(AppState& s, const Collection& c) { s._applyCollectionEnv(c); }
    // Returned by value, unlike the fields above, so assigning to the result changes nothing in
    // the state.
    static VarMap environmentMap(AppState& s) { return s._environmentMap(); }
    static std::shared_ptr<const VariableScope> maskedScope(AppState& s, const Collection& c) {
        return s.exec_->maskedScope(c);
    }
    static QCoro::Task<void> checkAppUpdate(AppState& s) { return s._checkAppUpdate(); }
    // `auth`, `scope` and `logs` are passed on by reference: keep them alive until the returned
    // task has finished, as it may use them after suspending.
    static QCoro::Task<void> maybeRefreshOAuth2(AppState& s, Auth& auth, const VariableScope& scope,
                                                std::vector<std::string>& logs) {
        return s.exec_->maybeRefreshOAuth2(auth, scope, logs);
    }
    // The last argument is fixed to nullptr, so a test cannot supply its own.
    static QCoro::Task<std::optional<std::string>> prefetchSecretosExternos(AppState& s, const RequestData& request,
                                                                            const VarMap& environment,
                                                                            const VarMap& collectionVars,
                                                                            const VarMap& globals) {
        return s.exec_->prefetchSecretosExternos(request, environment, collectionVars, globals, nullptr);
    }
};

}  // namespace tolvex::test
