// The open tabs of each workspace, stored and rebuilt.
#include "state/app_state.h"

namespace tolvex {

std::string AppState::_tabRef(const WorkTab& tab) const { return TabsState::refDe(tab); }
void AppState::_persistSession() {}
void AppState::_restoreSession() {}
TabPtr AppState::_tabFromRef(const std::string&) { return nullptr; }

}  // namespace tolvex
