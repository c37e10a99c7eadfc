// Opening, activating, moving and closing tabs.
#include <QPointer>

#include <algorithm>

#include "state/app_state.h"
#include "state/ws_tab.h"

namespace tolvex {

namespace {

// The first open tab of type T that satisfies `match`, or none.
template <typename T, typename Match>
std::shared_ptr<T> findTab(const std::vector<TabPtr>& tabs, Match match) {
    for (const TabPtr& tab : tabs) {
        // The cast also accepts types derived from T, so a caller that needs one exact sort of tab
        // has to test for it in match.
        auto typed = std::dynamic_pointer_cast<T>(tab);
        if (typed && match(*typed)) return typed;
    }
    return nullptr;
}

// Collection and documentation tabs share a type; the kind tells them apart.
std::shared_ptr<CollectionTab> findCollectionTab(const std::vector<TabPtr>& tabs, TabKind kind,
                                                 const std::string& collectionId,
                                                 const std::optional<std::string>& folderId) {
    return findTab<CollectionTab>(tabs, [&](const CollectionTab& t) {
        // Two empty folder ids are equal, and an empty one never equals a set one: the tab of the
        // collection itself and those of its folders stay apart.
        return t.kind() == kind && t.collectionId == collectionId && t.folderId == folderId;
    });
}

}  // namespace

const std::vector<TabPtr>& AppState::tabs() { return tabsState().tabs(); }
TabPtr AppState::activeTab() { return tabsState().activa(); }
void AppState::setActiveTabOnly(TabPtr tab) { tabsState().setActiva(std::move(tab)); }
std::shared_ptr<RequestTab> AppState::activeRequest() { return std::dynamic_pointer_cast<RequestTab>(activeTab()); }

Collection* AppState::activeCollection() {
    // Tabs that belong to no collection, such as the vault or an environment, give null, as does
    // having no active tab.
    const TabPtr tab = activeTab();
    if (!tab) return nullptr;
    if (auto* request = dynamic_cast<RequestTab*>(tab.get())) return collectionById(request->collectionId);
    if (auto* collection = dynamic_cast<CollectionTab*>(tab.get())) return collectionById(collection->collectionId);
    return nullptr;
}

std::vector<TabPtr> AppState::recentTabs() { return tabsState().recientes(); }

std::shared_ptr<RequestTab> AppState::openRequest(Collection& collection, const Item& item) {
    // Copies first: saving a replaced preview tab must not reach through these references.
    const std::string collectionId = collection.id;
    const std::string itemId = item.id;
    // An item without a request opens as an empty one. The clone keeps edits in the tab away from
    // the tree until they are saved.
    const RequestData request = item.request ? item.request->clone() : RequestData{};
    auto existing = findTab<RequestTab>(tabs(), [&](const RequestTab& t) {
        return t.itemId == itemId && t.collectionId == collectionId;
    });
    // The builder refers to local variables of this call, so it must run before openRequest
    // returns and must not be stored.
    const TabPtr shown = tabsState().abrirPreview(
        existing,
        [&]() -> TabPtr {
            auto tab = std::make_shared<RequestTab>(*this, collectionId, itemId, request);
            QPointer<AppState> self(this);
            tab->onSave = [self](RequestTab& t) {
                if (self) (void)self->saveTab(t);
            };
            return tab;
        },
        "req:" + collectionId + "/" + itemId);
    auto tab = std::static_pointer_cast<RequestTab>(shown);
    QPointer<AppState> self(this);
    // The tab owns the callback below. A shared pointer inside it would make the tab own itself
    // and never be freed.
    std::weak_ptr<WorkTab> weak = tab;
    // Set on every opening, for a reused tab as well as for a new one.
    tab->onFirstEdit = [self, weak] {
        if (auto t = weak.lock(); t && self) self->promoteTab(t);
    };
    _touchRecent(activeTab());
    // Drafts are kept outside the workspace, so there is no place in its tree to reveal.
    if (collectionId != kDraftsCollectionId) {
        abrirPanel(Panel::colecciones);
        // Looked up again by id, because the collection and item passed in may no longer be valid
        // after the tab change above.
        if (auto found = _findItem(collectionId, itemId)) {
            workspaceState().revelar(*found->collection, *found->item);
            _applyCollectionEnv(*found->collection);
        }
    }
    // Comes after the tab change, because _persistSession reads the list and the active tab as
    // they are at this moment.
    _persistSession();
    notifyListeners();
    return tab;
}

TabPtr AppState::openCollectionTab(Collection& collection, const Item* folder) {
    const std::string collectionId = collection.id;
    const std::optional<std::string> folderId = folder ? std::optional<std::string>(folder->id) : std::nullopt;
    // Without a folder the key ends in the slash, as in "coll:c1/"; with folder f2 it is
    // "coll:c1/f2".
    TabPtr tab = tabsState().abrirPreview(
        findCollectionTab(tabs(), TabKind::Collection, collectionId, folderId),
        [&]() -> TabPtr { return std::make_shared<CollectionTab>(*this, collectionId, folderId); },
        "coll:" + collectionId + "/" + folderId.value_or(""));
    _touchRecent(activeTab());
    _persistSession();
    notifyListeners();
    return tab;
}

TabPtr AppState::openDocTab(Collection& collection, const Item* folder) {
    const std::string collectionId = collection.id;
    const std::optional<std::string> folderId = folder ? std::optional<std::string>(folder->id) : std::nullopt;
    // Takes the same path as openCollectionTab but looks for the Doc kind, so a collection's
    // documentation and its own tab can be open side by side.
    TabPtr tab = tabsState().abrirPreview(
        findCollectionTab(tabs(), TabKind::Doc, collectionId, folderId),
        [&]() -> TabPtr { return std::make_shared<DocTab>(*this, collectionId, folderId); },
        "doc:" + collectionId + "/" + folderId.value_or(""));
    _touchRecent(activeTab());
    _persistSession();
    notifyListeners();
    return tab;
}

TabPtr AppState::openFlowTab(const Flow& flow) {
    const std::string flowId = flow.id;
    // Runs on every opening, even when the tab is reused. _onTabClosed calls olvidar for the same
    // flow id when the tab goes.
    flowHistory_.sembrar(flow);
    TabPtr tab = tabsState().abrirPreview(
        findTab<FlowTab>(tabs(), [&](const FlowTab& t) { return t.flowId == flowId; }),
        [&]() -> TabPtr { return std::make_shared<FlowTab>(*this, flowId); }, "flow:" + flowId);
    _touchRecent(tab);
    _persistSession();
    notifyListeners();
    return tab;
}

namespace {

// The reused tab, or `build()` appended as a permanent tab.
template <typename T>
std::shared_ptr<T> reuseOrAppend(TabsState& tabs, std::shared_ptr<T> existing, const std::function<std::shared_ptr<T>()>& build) {
    // Only finds or adds the tab: activating it, marking it recent and storing the session are
    // left to the caller. build runs only when there is nothing to reuse.
    if (existing) return existing;
    auto tab = build();
    tabs.append(tab);
    return tab;
}

}  // namespace

TabPtr AppState::openEnvTab(const Environment& environment) {
    const std::string id = environment.id;
    TabPtr tab = reuseOrAppend<EnvTab>(tabsState(), findTab<EnvTab>(tabs(), [&](const EnvTab& t) { return t.environmentId == id; }),
                                       [&] { return std::make_shared<EnvTab>(*this, id); });
    tabsState().setActiva(tab);
    _touchRecent(tab);
    _persistSession();
    notifyListeners();
    return tab;
}

void AppState::openEnvTabAddVar(const Environment& environment) {
    // The cast holds because openEnvTab returns either an EnvTab it found or one it built.
    auto tab = std::static_pointer_cast<EnvTab>(openEnvTab(environment));
    // Set after the tab is open, so a reused tab gets the flag too; the refresh then makes it
    // known to the tab.
    tab->addVar = true;
    tab->refresh();
    notifyListeners();
}

TabPtr AppState::openVaultTab() {
    // The test accepts whichever vault tab comes first, so this method never adds a second one.
    TabPtr tab = reuseOrAppend<VaultTab>(tabsState(), findTab<VaultTab>(tabs(), [](const VaultTab&) { return true; }),
                                         [] { return std::make_shared<VaultTab>(); });
    tabsState().setActiva(tab);
    _touchRecent(tab);
    _persistSession();
    notifyListeners();
    return tab;
}

TabPtr AppState::openCheatSheetTab() {
    TabPtr tab = reuseOrAppend<CheatSheetTab>(
        tabsState(), findTab<CheatSheetTab>(tabs(), [](const CheatSheetTab&) { return true; }),
        [] { return std::make_shared<CheatSheetTab>(); });
    tabsState().setActiva(tab);
    _touchRecent(tab);
    _persistSession();
    notifyListeners();
    return tab;
}

void AppState::toggleCheatSheet() {
    const TabPtr active = activeTab();
    // Closes the sheet only when it is the active tab. One that is open behind another tab is
    // brought forward instead.
    if (active && active->kind() == TabKind::CheatSheet) {
        closeTab(active);
    } else {
        openCheatSheetTab();
    }
}

TabPtr AppState::openWsTab(const std::string& url) {
    // An empty address always gets a tab of its own; a connected tab is never taken over.
    std::shared_ptr<WsTab> existing;
    if (!url.empty()) {
        existing = findTab<WsTab>(tabs(), [&](const WsTab& t) { return t.url == url && t.state() != WsState::connected; });
    }
    TabPtr tab = reuseOrAppend<WsTab>(tabsState(), existing, [&] { return std::make_shared<WsTab>(url); });
    tabsState().setActiva(tab);
    _touchRecent(tab);
    _persistSession();
    notifyListeners();
    return tab;
}

std::shared_ptr<DiffTab> AppState::openDiffTab(const std::string& path) {
    // A single diff tab serves all paths. On reuse the old text is dropped along with the old
    // path, so it is not shown under the new one.
    auto tab = findTab<DiffTab>(tabs(), [](const DiffTab&) { return true; });
    if (tab) {
        tab->path = path;
        tab->diffText.reset();
    } else {
        tab = std::make_shared<DiffTab>(path);
        tabsState().append(tab);
    }
    // Opening a diff does not store the session by itself, unlike the other openings here.
    tabsState().setActiva(tab);
    _touchRecent(tab);
    tab->refresh();
    notifyListeners();
    return tab;
}

bool AppState::openRequestById(const std::string& collectionId, const std::string& itemId) {
    // An unknown collection or item returns false before any tab or panel changes.
    const auto found = _findItem(collectionId, itemId);
    if (!found) return false;
    openRequest(*found->collection, *found->item);
    return true;
}

bool AppState::openRequestAndShowResponse(const std::string& collectionId, const std::string& itemId) {
    if (!openRequestById(collectionId, itemId)) return false;
    // Must follow the opening, because openRequest switches to the collections panel for a request
    // that is not a draft.
    abrirPanel(Panel::response);
    return true;
}

void AppState::setActiveTab(const TabPtr& tab, bool revealInTree) {
    if (!tab) return;
    // Activation comes before _persistSession, which stores the position of the active tab.
    tabsState().setActiva(tab);
    _touchRecent(tab);
    if (const auto* request = dynamic_cast<const RequestTab*>(tab.get())) {
        if (Collection* collection = collectionById(request->collectionId)) {
            // The collection's environment is applied on each activation of a request tab, whether
            // or not the item is revealed in the tree.
            _applyCollectionEnv(*collection);
            if (revealInTree) {
                if (auto found = _findItem(request->collectionId, request->itemId))
                    workspaceState().revelar(*found->collection, *found->item);
            }
        }
    }
    _persistSession();
    notifyListeners();
}

void AppState::activateTabByIndex(int index) {
    const auto& list = tabs();
    // An index outside the list is ignored, so a shortcut for a tab that is not there does
    // nothing.
    if (index < 0 || index >= static_cast<int>(list.size())) return;
    setActiveTab(list[static_cast<size_t>(index)]);
}

void AppState::activateAdjacentTab(int offset) {
    const auto& list = tabs();
    const int count = static_cast<int>(list.size());
    const int current = tabsState().indexOf(activeTab().get());
    // Needs a second tab to go to and an active tab to start from.
    if (count < 2 || current < 0) return;
    // Wraps at both ends. The remainder of a negative number is negative in C++, hence the added
    // count: with 4 tabs, going back from 0 gives (-1 + 4) % 4 = 3, and going on from 3 gives 4 %
    // 4 = 0.
    const int next = ((current + offset) % count + count) % count;
    setActiveTab(list[static_cast<size_t>(next)]);
}

void AppState::reorderTab(int from, int to) { tabsState().reordenar(from, to); }
void AppState::togglePinTab(const TabPtr& tab) { tabsState().togglePin(tab); }
void AppState::promoteActiveTab() { tabsState().promoverActiva(); }

void AppState::_touchRecent(const TabPtr& tab) {
    // Callers pass activeTab(), which can be null.
    if (tab) tabsState().tocarReciente(tab);
}

void AppState::closeTab(const TabPtr& tab) { tabsState().cerrar(tab); }
void AppState::closeTabsToRight(const TabPtr& tab) { tabsState().cerrarDerecha(tab); }
void AppState::closeOtherTabs(const TabPtr& tab) { tabsState().cerrarOtras(tab); }
bool AppState::reopenLastClosedTab() { return tabsState().reabrirUltimaCerrada(); }

void AppState::closeAllTabs() {
    // Unsaved edits are written before the tabs holding them are disposed.
    flushDirtyTabs();
    TabsState& state = tabsState();
    std::vector<TabPtr>& list = state.mutableTabs();
    // Collected first, because erasing from the list while looping over it would invalidate the
    // loop. These pointers also keep the tabs alive until they are disposed.
    std::vector<TabPtr> closing;
    for (const TabPtr& tab : list) {
        if (!tab->pinned && !isDraftTab(*tab)) closing.push_back(tab);
    }
    for (const TabPtr& tab : closing) list.erase(std::find(list.begin(), list.end(), tab));
    _disposeTabs(closing);
    // Only a pinned or draft tab can still be active here. If the active one was closed, the first
    // survivor takes its place, or none when the list is empty.
    if (state.indexOf(state.activa().get()) < 0) state.setActiva(list.empty() ? nullptr : list.front());
    _persistSession();
    notifyListeners();
}

// Takes the list by value, so the loop is not disturbed if disposing a tab changes the caller's
// list.
void AppState::_disposeTabs(std::vector<TabPtr> list) {
    for (const auto& tab : list) tab->dispose();
}

void AppState::_onTabClosed(const TabPtr& tab) {
    // A null tab gives a null cast and goes on to the check below, where it returns.
    if (const auto* flowTab = dynamic_cast<const FlowTab*>(tab.get())) {
        flowHistory_.olvidar(flowTab->flowId);
        return;
    }
    if (!tab || !isDraftTab(*tab)) return;
    // The cast relies on isDraftTab accepting request tabs only. The id is copied for use in the
    // removals that follow.
    const std::string itemId = static_cast<const RequestTab&>(*tab).itemId;
    auto& drafts = draftsCollection_.items;
    // Closing a draft's tab deletes the draft itself, not just its view.
    drafts.erase(std::remove_if(drafts.begin(), drafts.end(), [&](const Item& item) { return item.id == itemId; }),
                 drafts.end());
    draftDestinos_.erase(itemId);
    // Written last, once both the item and its entry in draftDestinos_ are gone.
    _persistDrafts();
}

// Does not store the session: that would overwrite the saved references with an empty list, and
// _restoreSession would find nothing to reopen.
void AppState::_disposeAllTabs() {
    TabsState& state = tabsState();
    // The list is emptied before any tab is disposed, so code reached from dispose() finds no
    // half-closed tabs in it.
    std::vector<TabPtr> all = std::move(state.mutableTabs());
    state.mutableTabs().clear();
    _disposeTabs(all);
    state.setActiva(nullptr);
}

void AppState::installTabHooks() {
    // The hooks hold a plain pointer to this state, so they must not be called once it has been
    // destroyed.
    workspaceHooks_.disposeAllTabs = [this] { _disposeAllTabs(); };
    workspaceHooks_.restoreSession = [this] { _restoreSession(); };
    workspaceHooks_.reopenDrafts = [this] { _reabrirDrafts(); };
    workspaceHooks_.rebuildTabsAfterReload = [this] { _rebuildTabsAfterReload(); };
}

}  // namespace tolvex
