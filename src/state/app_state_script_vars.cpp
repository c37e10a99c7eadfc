// Values that scripts set for collection variables and globals, and the saved input scenarios of
// flows: per-user data of a workspace root, kept out of the shared workspace files.
#include "core/log.h"
#include "core/text_util.h"
#include "state/app_state.h"

namespace tolvex {

namespace {

void logFailure(const Status& st, const char* what) {
    if (!st) qCWarning(lcStorage, "%s not written: %s", what, st.error().c_str());
}

}  // namespace

void AppState::_cargarScriptVars(const std::string& root) {
    auto [cols, globals] = ScriptVarsStore::load(root);
    scriptColVars = std::move(cols);
    scriptGlobals = std::move(globals);
    flowScenarios = FlowScenariosStore::load(root);
}

void AppState::_persistScriptVars() {
    if (!rootPath) return;
    logFailure(ScriptVarsStore::save(*rootPath, scriptColVars, scriptGlobals), "script variables");
}

std::map<std::string, TextMap> AppState::escenariosDe(const std::string& flowId) const {
    auto it = flowScenarios.find(flowId);
    return it != flowScenarios.end() ? it->second : std::map<std::string, TextMap>{};
}

void AppState::guardarEscenario(const std::string& flowId, const std::string& name, const TextMap& variables) {
    const std::string key = trimmed(name);
    if (key.empty()) return;
    flowScenarios[flowId][key] = variables;
    _persistEscenarios();
    notifyListeners();
}

void AppState::borrarEscenario(const std::string& flowId, const std::string& name) {
    auto flow = flowScenarios.find(flowId);
    if (flow == flowScenarios.end() || flow->second.erase(name) == 0) return;
    if (flow->second.empty()) flowScenarios.erase(flow);
    _persistEscenarios();
    notifyListeners();
}

void AppState::_persistEscenarios() {
    if (!rootPath) return;
    logFailure(FlowScenariosStore::save(*rootPath, flowScenarios), "flow scenarios");
}

}  // namespace tolvex
