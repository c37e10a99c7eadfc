// The open tabs of each workspace, stored and rebuilt.
#include <QPointer>

#include <algorithm>
#include <map>
#include <set>

#include "core/platform_probes.h"
#include "services/storage/app_config.h"
#include "state/app_state.h"
#include "state/ws_tab.h"

namespace tolvex {

namespace {

// Splits at the first "/": none when there is none.
std::optional<std::pair<std::string, std::string>> splitAtSlash(const std::string& text) {
    // Splits at the first slash only, so "a/b/c" gives "a" and "b/c". A trailing slash gives an
    // empty second part, which _tabFromRef reads as the top level of the collection.
    const auto slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    return std::make_pair(text.substr(0, slash), text.substr(slash + 1));
}

// Tabs whose content does not come from workspace files: a reload keeps them as they are.
bool keptOverReload(const WorkTab& tab) {
    return tab.kind() == TabKind::Ws || tab.kind() == TabKind::Vault || tab.kind() == TabKind::CheatSheet;
}

}  // namespace

std::string AppState::_tabRef(const WorkTab& tab) const { return TabsState::refDe(tab); }

void AppState::_persistSession() {
    const auto folder = activeWorkspacePath();
    if (!folder) return;
    PerfLog::span("persistSession", [&] {
        const TabsState& state = tabsState();
        std::vector<std::string> references;
        references.reserve(state.tabs().size());
        // The list keeps the order of the tabs. The "*" in front marks a pinned tab, and
        // _restoreSession strips it before it compares or parses the reference.
        for (const TabPtr& tab : state.tabs()) references.push_back((tab->pinned ? "*" : "") + _tabRef(*tab));
        const int index = state.indexOf(state.activa().get());
        const int active = std::clamp(index < 0 ? 0 : index, 0, static_cast<int>(references.size()));
        AppConfig::setOpenTabs(*folder, references, active);
    });
}

void AppState::_restoreSession() {
    const auto folder = activeWorkspacePath();
    if (!folder) return;
    const AppConfig::OpenTabs stored = AppConfig::openTabs(*folder);
    TabsState& state = tabsState();
    bool appended = false;
    // A copy of each reference, because the pin mark is erased from it below.
    for (std::string reference : stored.references) {
        const bool pinned = reference.starts_with("*");
        if (pinned) reference.erase(0, 1);
        // Tabs appended by earlier rounds count as open too, so a reference stored twice opens
        // once. A tab that was already open keeps its own pinned state.
        const bool open = std::any_of(state.tabs().begin(), state.tabs().end(),
                                      [&](const TabPtr& t) { return _tabRef(*t) == reference; });
        if (open) continue;
        TabPtr tab = _tabFromRef(reference);
        // What the reference named is gone from the workspace: the rest of the session still
        // opens.
        if (!tab) continue;
        tab->pinned = pinned;
        state.append(tab);
        appended = true;
    }
    // With nothing added, the current active tab stays as it is.
    if (!appended) return;
    const int last = static_cast<int>(state.tabs().size()) - 1;
    // The list can be shorter than when it was stored. With a stored index of 4 and three tabs,
    // last is 2 and the third tab becomes active. At least one tab was appended, so last is never
    // negative.
    const TabPtr active = state.tabs()[static_cast<size_t>(std::clamp(stored.active, 0, last))];
    state.setActiva(active);
    if (const auto* request = dynamic_cast<const RequestTab*>(active.get())) {
        if (Collection* collection = collectionById(request->collectionId)) _applyCollectionEnv(*collection);
    }
}

// Builds the tab but leaves appending and pinning to the caller. The prefixed forms are tested
// first, because a request reference has no prefix and is whatever remains.
TabPtr AppState::_tabFromRef(const std::string& reference) {
    if (reference == "sheet") return std::make_shared<CheatSheetTab>();
    if (reference == "vault") return std::make_shared<VaultTab>();
    // The address is taken whole, before any split, so slashes inside it survive.
    if (reference.starts_with("ws:")) return std::make_shared<WsTab>(reference.substr(3));
    if (reference.starts_with("env:")) {
        const std::string id = reference.substr(4);
        return findEnvironment(id) ? std::make_shared<EnvTab>(*this, id) : nullptr;
    }
    if (reference.starts_with("flow:")) {
        const std::string id = reference.substr(5);
        return findFlow(id) ? std::make_shared<FlowTab>(*this, id) : nullptr;
    }
    const bool doc = reference.starts_with("doc:");
    if (doc || reference.starts_with("coll:")) {
        // The prefix is cut by its length: "doc:c1/f2" loses 4 characters and "coll:c1/f2" loses
        // 5, and both leave "c1" and "f2".
        const auto parts = splitAtSlash(reference.substr(doc ? 4 : 5));
        if (!parts) return nullptr;
        const auto& [collectionId, folderId] = *parts;
        Collection* collection = collectionId == kDraftsCollectionId ? nullptr : collectionById(collectionId);
        if (!collection) return nullptr;
        std::optional<std::string> folder;
        if (!folderId.empty()) {
            // A missing folder gives no tab; it does not fall back to the tab of the whole
            // collection.
            if (!_findFolder(*collection, folderId)) return nullptr;
            folder = folderId;
        }
        if (doc) return std::make_shared<DocTab>(*this, collectionId, folder);
        return std::make_shared<CollectionTab>(*this, collectionId, folder);
    }
    const auto parts = splitAtSlash(reference);
    // Drafts come back from the drafts file, never from a reference.
    if (!parts || parts->first == kDraftsCollectionId) return nullptr;
    const auto found = _findItem(parts->first, parts->second);
    if (!found || !found->item->request) return nullptr;
    // The tab edits its own clone, so the item in the tree changes only when saveTab writes it.
    auto tab = std::make_shared<RequestTab>(*this, parts->first, parts->second, found->item->request->clone());
    // The tab may outlive the state. QPointer turns null when the state is destroyed, and the save
    // then does nothing.
    QPointer<AppState> self(this);
    tab->onSave = [self](RequestTab& t) {
        if (self) (void)self->saveTab(t);
    };
    return tab;
}

// Empties the tab list, lets _restoreSession build it again from the stored references, then puts
// the surviving tabs and the old results back into the new list.
void AppState::_rebuildTabsAfterReload() {
    TabsState& state = tabsState();
    // A multimap, so that tabs with the same reference are all held until they are put back or
    // disposed.
    std::multimap<std::string, TabPtr> kept;
    std::map<std::string, std::shared_ptr<RequestTab>> oldRequests;
    std::vector<TabPtr> leaving;
    for (const TabPtr& tab : state.tabs()) {
        if (keptOverReload(*tab)) {
            kept.emplace(_tabRef(*tab), tab);
        } else {
            // This shared pointer keeps the old request tab in memory after its disposal, so its
            // results can still be copied further down.
            if (tab->kind() == TabKind::Request) oldRequests.emplace(_tabRef(*tab), std::static_pointer_cast<RequestTab>(tab));
            leaving.push_back(tab);
        }
    }
    _disposeTabs(leaving);
    // Must come before _restoreSession, which skips references that are already open and would
    // otherwise rebuild nothing for them.
    state.mutableTabs().clear();
    state.setActiva(nullptr);

    _restoreSession();
    // Taken as a position, because the loop below replaces the tab objects: the active pointer
    // could be left on a tab that has just been disposed.
    const int activeIndex = state.indexOf(state.activa().get());
    std::set<const WorkTab*> putBack;
    for (TabPtr& slot : state.mutableTabs()) {
        auto it = kept.find(_tabRef(*slot));
        if (it == kept.end()) continue;
        it->second->pinned = slot->pinned;
        slot->dispose();
        slot = it->second;
        putBack.insert(it->second.get());
        // Leaves in kept only the tabs without a slot, which are disposed at the end. Without
        // this, a tab back in the list would be disposed too.
        kept.erase(it);
    }
    if (activeIndex >= 0 && activeIndex < static_cast<int>(state.tabs().size()))
        state.setActiva(state.tabs()[static_cast<size_t>(activeIndex)]);

    // The request itself comes from the reloaded workspace; only the last run and the chosen
    // editor sections are carried over from the old tab.
    for (const TabPtr& tab : state.tabs()) {
        if (tab->kind() != TabKind::Request) continue;
        auto it = oldRequests.find(_tabRef(*tab));
        if (it == oldRequests.end()) continue;
        auto& now = static_cast<RequestTab&>(*tab);
        const RequestTab& before = *it->second;
        now.result = before.result;
        now.prepared = before.prepared;
        now.tests = before.tests;
        now.logs = before.logs;
        now.scriptError = before.scriptError;
        now.editorSection = before.editorSection;
        now.scriptSection = before.scriptSection;
        now.responseSection = before.responseSection;
    }
    for (auto& [reference, tab] : kept) tab->dispose();
    // _tabFromRef turns down draft references, so draft tabs need this step of their own.
    _reabrirDrafts();
}

}  // namespace tolvex
