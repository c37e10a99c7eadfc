// The state's execution, variable-scope and masking operations: each is the engine's.
#include "state/app_state.h"
#include "state/exec_engine.h"

namespace tolvex {

// Passes execution, variable, auth and masking calls on to exec_, so callers work with AppState
// while the engine does the work. Nothing is checked or cached on the way, and exec_ must be set
// before any of these calls. _execute is not a coroutine itself but returns the engine's task: the
// collection, item and three variable maps go by reference and must stay alive until that task
// ends.
QCoro::Task<ExecResult> AppState::_execute(const Collection& collection, const Item& item, RequestData request,
                                           VarMap& environment, VarMap& collectionVars, VarMap& globals,
                                           ExecOptions options) {
    return exec_->execute(collection, item, std::move(request), environment, collectionVars, globals,
                          std::move(options));
}

VarMap AppState::_globalsMap() { return exec_->globalsMap(); }
VarMap AppState::_collectionVars(const Collection& collection) { return exec_->collectionVars(collection); }
VarMap AppState::_environmentMap() { return exec_->environmentMap(); }
// Returns the engine's own reference, not a copy, so its lifetime is the engine's to decide.
const VariableScope& AppState::scopeForCollection(const Collection& collection) {
    return exec_->scopeForCollection(collection);
}
Auth AppState::effectiveAuth(const Collection& collection, const Item& item) const {
    return exec_->effectiveAuth(collection, item);
}
// Unlike effectiveAuth, which returns a value, this gives a pointer through which the caller can
// change the record.
Auth* AppState::effectiveAuthRecord(Collection& collection, const Item& item) {
    return exec_->effectiveAuthRecord(collection, item);
}
PreparedRequest AppState::prepareForTab(const RequestTab& tab, bool maskSecrets) {
    return exec_->prepareForTab(tab, maskSecrets);
}
std::string AppState::resolveText(const std::string& text) { return exec_->resolveText(text); }
std::optional<std::string> AppState::varRawValue(const Collection& collection, const std::string& name) {
    return exec_->varRawValue(collection, name);
}
std::string AppState::varState(const Collection& collection, const std::string& name) {
    return exec_->varState(collection, name);
}
// The collection is a pointer here, and a null one is passed on unchanged.
std::vector<VarSuggestion> AppState::varSuggestions(const Collection* collection, const std::string& query) {
    return exec_->varSuggestions(collection, query);
}
TextMap AppState::colVarsSesionDe(const Collection& collection) const { return exec_->colVarsSesionDe(collection); }
bool AppState::isSecretKey(const std::string& name) { return exec_->isSecretKey(name); }
std::string AppState::maskSecretText(const std::string& text) { return exec_->maskSecretText(text); }

}  // namespace tolvex
