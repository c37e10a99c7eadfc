// Values that scripts set for collection variables and globals, and the saved input scenarios of
// flows: per-user data of a workspace root, kept out of the shared workspace files.
#include "core/log.h"
#include "core/text_util.h"
#include "state/app_state.h"

namespace tolvex {

namespace {

// Holds script values and flow scenarios in memory: loading replaces them from a root, and each
// save writes them whole to rootPath_. Scenario edits change the map, save, then notify listeners.
// A failed save only logs a warning, so the edit stays in memory.
void logFailure(const Status& st, const char* what) {
    if (!st) qCWarning(lcStorage, "%s not written: %s", what, st.error().c_str());
}

}  // namespace

void AppState::_cargarScriptVars(const std::string& root) {
    auto [cols, globals] = ScriptVarsStore::load(root);
    scriptColVars_ = std::move(cols);
    scriptGlobals_ = std::move(globals);
    flowScenarios_ = FlowScenariosStore::load(root);
}

void AppState::_persistScriptVars() {
    if (!rootPath_) return;
    logFailure(ScriptVarsStore::save(*rootPath_, scriptColVars_, scriptGlobals_), "script variables");
}

std::map<std::string, TextMap> AppState::escenariosDe(const std::string& flowId) const {
    // Looked up with find, since operator[] would add an empty entry for an unknown flow.
    auto it = flowScenarios_.find(flowId);
    return it != flowScenarios_.end() ? it->second : std::map<std::string, TextMap>{};
}

void AppState::guardarEscenario(const std::string& flowId, const std::string& name, const TextMap& variables) {
    // " login " and "login" share one key, so the later save replaces the earlier; a blank name is
    // dropped.
    const std::string key = trimmed(name);
    if (key.empty()) return;
    flowScenarios_[flowId][key] = variables;
    _persistEscenarios();
    notifyListeners();
}

void AppState::borrarEscenario(const std::string& flowId, const std::string& name) {
    auto flow = flowScenarios_.find(flowId);
    if (flow == flowScenarios_.end() || flow->second.erase(name) == 0) return;
    // A flow that loses its last scenario goes too, so no empty entry is saved.
    if (flow->second.empty()) flowScenarios_.erase(flow);
    _persistEscenarios();
    notifyListeners();
}

void AppState::_persistEscenarios() {
    if (!rootPath_) return;
    logFailure(FlowScenariosStore::save(*rootPath_, flowScenarios_), "flow scenarios");
}

}  // namespace tolvex
