// The least of the collection tree operations that execution needs: finding items, saving a
// collection and the globals, and the tab lookup over the workspace and the drafts.
#include "core/log.h"
#include "services/storage/storage.h"
#include "state/app_state.h"

namespace tolvex {

namespace {

template <typename Items>
auto findRequestIn(Items& items, const std::string& id) -> decltype(&items[0]) {
    for (auto& item : items) {
        if (item.isFolder()) {
            if (auto* found = findRequestIn(item.items, id)) return found;
        } else if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

}  // namespace

const Collection* AppState::findCollection(const std::string& id) const {
    if (id == draftsCollection.id) return &draftsCollection;
    if (!workspaceState_ || !workspaceState_->workspace()) return nullptr;
    for (const auto& c : workspaceState_->workspace()->collections)
        if (c.id == id) return &c;
    return nullptr;
}

Collection* AppState::collectionById(const std::string& id) {
    return const_cast<Collection*>(findCollection(id));
}

const Item* AppState::findItem(const std::string& collectionId, const std::string& itemId) const {
    const Collection* c = findCollection(collectionId);
    return c ? findRequestIn(c->items, itemId) : nullptr;
}

const Environment* AppState::findEnvironment(const std::string& id) const {
    if (!envState_) return nullptr;
    for (const auto& e : envState_->environments)
        if (e.id == id) return &e;
    return nullptr;
}

const Flow* AppState::findFlow(const std::string& id) const {
    if (!workspaceState_ || !workspaceState_->workspace()) return nullptr;
    for (const auto& f : workspaceState_->workspace()->flows)
        if (f.id == id) return &f;
    return nullptr;
}

std::optional<AppState::FoundItem> AppState::_findItem(const std::string& collectionId, const std::string& itemId) {
    Collection* c = collectionById(collectionId);
    if (!c) return std::nullopt;
    Item* item = findRequestIn(c->items, itemId);
    if (!item) return std::nullopt;
    return FoundItem{c, item};
}

void AppState::saveCollection(Collection& collection) {
    const auto folder = activeWorkspacePath();
    // Drafts live in the per-user drafts file, never in the shared workspace.
    if (!folder || collection.id == kDraftsCollectionId) return;
    if (Status st = Storage::saveCollection(*folder, collection); !st) throw std::runtime_error(st.error());
    refreshGitStatusSoon();
    workspaceState().notifyListeners();
}

void AppState::saveGlobals(std::vector<EnvVar> list) {
    envState().globals = std::move(list);
    if (const auto folder = activeWorkspacePath()) {
        if (Status st = Storage::saveGlobals(*folder, envState().globals); !st) throw std::runtime_error(st.error());
    }
    refreshGitStatusSoon();
    envState().notifyListeners();
}

void AppState::promoteTab(const TabPtr& tab) { tabsState().promover(tab); }

}  // namespace tolvex

namespace tolvex {

namespace {
[[noreturn]] void notYet(const char* what) { throw std::logic_error(std::string(what) + ": not available yet"); }
}  // namespace

std::vector<Collection>& AppState::collections() {
    static std::vector<Collection> none;
    if (auto& ws = workspaceState().mutableWorkspace()) return ws->collections;
    none.clear();
    return none;
}
std::vector<Flow>& AppState::flows() {
    static std::vector<Flow> none;
    if (auto& ws = workspaceState().mutableWorkspace()) return ws->flows;
    none.clear();
    return none;
}
Collection& AppState::addCollection(const std::string&) { notYet("addCollection"); }
Item AppState::addFolder(Collection&, const std::string&, const Item*) { notYet("addFolder"); }
void AppState::renameItem(Collection&, const Item&, const std::string&) { notYet("renameItem"); }
void AppState::renameCollection(Collection&, const std::string&) { notYet("renameCollection"); }
Item AppState::duplicateItem(Collection&, const Item&) { notYet("duplicateItem"); }
Item AppState::moveItemInto(const Item&, Collection&, const Item*, Collection&, bool, std::optional<size_t>) {
    notYet("moveItemInto");
}
void AppState::reorderCollection(const Collection&, int) { notYet("reorderCollection"); }
std::optional<UndoAction> AppState::deleteItem(Collection&, const Item&) { notYet("deleteItem"); }
UndoAction AppState::deleteCollection(const Collection&) { notYet("deleteCollection"); }
void AppState::saveFlow(const Flow&) { notYet("saveFlow"); }
void AppState::deleteFlow(const Flow&) { notYet("deleteFlow"); }
void AppState::mcpResyncTab(const Item&) {}
Item* AppState::_findFolder(Collection&, const std::string&) { return nullptr; }
std::vector<std::string> AppState::itemPath(const Collection&, const Item&) { return {}; }

}  // namespace tolvex
