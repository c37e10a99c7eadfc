// Saving request tabs.
#include "state/app_state.h"

namespace tolvex {

std::optional<std::string> AppState::saveTab(RequestTab& tab) {
    // Request tabs can only be saved once a workspace store exists to hold them.
    return std::string("No se pudo guardar \"") + tab.title() + "\": no hay un workspace abierto.";
}

void AppState::flushDirtyTabs() {
    for (const auto& tab : tabsState().dirtyRequestTabs()) saveTab(*tab);
}

}  // namespace tolvex
