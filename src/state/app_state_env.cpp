// Environments, globals and the masking of secret values.
#include "state/app_state.h"

namespace tolvex {

namespace {
[[noreturn]] void notYet(const char* what) { throw std::logic_error(std::string(what) + ": not available yet"); }
}  // namespace

std::vector<Environment>& AppState::environments() { return envState().environments; }
Environment* AppState::selectedEnv() { return envState().selected(); }
const std::vector<EnvVar>& AppState::globals() { return envState().globals; }
void AppState::setEnvironments(std::vector<Environment> list) { envState().environments = std::move(list); }
void AppState::setGlobals(std::vector<EnvVar> list) { envState().globals = std::move(list); }
void AppState::setSelectedEnv(const Environment* environment) {
    envState().selectedId = environment ? std::optional<std::string>(environment->id) : std::nullopt;
}
void AppState::selectEnvironment(const Environment*) { notYet("selectEnvironment"); }
void AppState::_applyCollectionEnv(const Collection&) {}
void AppState::_restoreSelectedEnv() {}
void AppState::saveEnvironment(const Environment&) { notYet("saveEnvironment"); }
UndoAction AppState::deleteEnvironment(const Environment&) { notYet("deleteEnvironment"); }
std::optional<std::string> AppState::envKind(const std::optional<std::string>&) { return std::nullopt; }
std::optional<std::string> AppState::effectiveEnvKind(const Environment&) { return std::nullopt; }
void AppState::setVariableValue(Collection&, const std::string&, const std::string&, const std::string&) {
    notYet("setVariableValue");
}
bool AppState::isSecretKey(const std::string&) { return false; }
std::string AppState::maskSecretText(const std::string& text) { return text; }

}  // namespace tolvex
