// Opening, activating, moving and closing tabs.
#include "state/app_state.h"

namespace tolvex {

namespace {
[[noreturn]] void notYet(const char* what) { throw std::logic_error(std::string(what) + ": not available yet"); }
}  // namespace

const std::vector<TabPtr>& AppState::tabs() { return tabsState().tabs(); }
TabPtr AppState::activeTab() { return tabsState().activa(); }
void AppState::setActiveTabOnly(TabPtr tab) { tabsState().setActiva(std::move(tab)); }
std::shared_ptr<RequestTab> AppState::activeRequest() { return std::dynamic_pointer_cast<RequestTab>(activeTab()); }
Collection* AppState::activeCollection() { notYet("activeCollection"); }
std::vector<TabPtr> AppState::recentTabs() { return tabsState().recientes(); }
std::shared_ptr<RequestTab> AppState::openRequest(Collection&, const Item&) { notYet("openRequest"); }
TabPtr AppState::openCollectionTab(Collection&, const Item*) { notYet("openCollectionTab"); }
TabPtr AppState::openDocTab(Collection&, const Item*) { notYet("openDocTab"); }
TabPtr AppState::openFlowTab(const Flow&) { notYet("openFlowTab"); }
TabPtr AppState::openEnvTab(const Environment&) { notYet("openEnvTab"); }
void AppState::openEnvTabAddVar(const Environment&) { notYet("openEnvTabAddVar"); }
TabPtr AppState::openVaultTab() { notYet("openVaultTab"); }
TabPtr AppState::openCheatSheetTab() { notYet("openCheatSheetTab"); }
void AppState::toggleCheatSheet() { notYet("toggleCheatSheet"); }
TabPtr AppState::openWsTab(const std::string&) { notYet("openWsTab"); }
std::shared_ptr<DiffTab> AppState::openDiffTab(const std::string&) { notYet("openDiffTab"); }
bool AppState::openRequestById(const std::string&, const std::string&) { notYet("openRequestById"); }
bool AppState::openRequestAndShowResponse(const std::string&, const std::string&) {
    notYet("openRequestAndShowResponse");
}
void AppState::setActiveTab(const TabPtr&, bool) { notYet("setActiveTab"); }
void AppState::activateTabByIndex(int) { notYet("activateTabByIndex"); }
void AppState::activateAdjacentTab(int) { notYet("activateAdjacentTab"); }
void AppState::reorderTab(int from, int to) { tabsState().reordenar(from, to); }
void AppState::togglePinTab(const TabPtr& tab) { tabsState().togglePin(tab); }
void AppState::promoteActiveTab() { tabsState().promoverActiva(); }
void AppState::_touchRecent(const TabPtr& tab) { tabsState().tocarReciente(tab); }
void AppState::closeTab(const TabPtr& tab) { tabsState().cerrar(tab); }
void AppState::closeTabsToRight(const TabPtr& tab) { tabsState().cerrarDerecha(tab); }
void AppState::closeOtherTabs(const TabPtr& tab) { tabsState().cerrarOtras(tab); }
bool AppState::reopenLastClosedTab() { return tabsState().reabrirUltimaCerrada(); }
void AppState::closeAllTabs() { notYet("closeAllTabs"); }
void AppState::_disposeTabs(std::vector<TabPtr> list) {
    for (const auto& tab : list) tab->dispose();
}

}  // namespace tolvex
