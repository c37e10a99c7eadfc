// Collection tree operations: lookups, saving, adding, renaming, duplicating, moving, reordering
// and deleting items, collections and flows. Each writes through storage before it returns and
// keeps the open tabs in step with the tree.
#include <QString>

#include <algorithm>
#include <functional>
#include <set>

#include "core/log.h"
#include "core/spawn.h"
#include "core/text_util.h"
#include "l10n/strings.h"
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

void AppState::promoteTab(const TabPtr& tab) { tabsState().promover(tab); }

}  // namespace tolvex

namespace tolvex {

namespace {

// Where an item sits: its list, its index there and the folder holding that list (none: the
// collection's top level).
struct Slot {
    std::vector<Item>* list;
    size_t index;
    std::optional<std::string> parentId;
};

// The list holding the item: this level first, then each folder depth first in order.
std::optional<Slot> locate(std::vector<Item>& items, const std::string& id,
                           const std::optional<std::string>& parentId = std::nullopt) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].id == id) return Slot{&items, i, parentId};
    for (Item& item : items) {
        if (!item.isFolder()) continue;
        if (auto found = locate(item.items, id, item.id)) return found;
    }
    return std::nullopt;
}

Item* findFolderIn(std::vector<Item>& items, const std::string& id) {
    for (Item& item : items) {
        if (!item.isFolder()) continue;
        if (item.id == id) return &item;
        if (Item* found = findFolderIn(item.items, id)) return found;
    }
    return nullptr;
}

void collectIds(const Item& item, std::set<std::string>& out) {
    out.insert(item.id);
    for (const Item& child : item.items) collectIds(child, out);
}

// Takes the item out of the first list that holds it.
std::optional<Item> removeFrom(std::vector<Item>& items, const std::string& id) {
    auto slot = locate(items, id);
    if (!slot) return std::nullopt;
    Item taken = std::move((*slot->list)[slot->index]);
    slot->list->erase(slot->list->begin() + static_cast<std::ptrdiff_t>(slot->index));
    return taken;
}

void insertAt(std::vector<Item>& list, Item item, std::optional<size_t> index) {
    const size_t at = std::min(index.value_or(list.size()), list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
}

// A request tab of one of the ids in the collection.
bool requestTabOf(const WorkTab& tab, const std::string& collectionId, const std::set<std::string>& ids) {
    const auto* request = dynamic_cast<const RequestTab*>(&tab);
    return request && request->collectionId == collectionId && ids.count(request->itemId) != 0;
}

// A documentation tab of one of the folder ids in the collection.
bool folderDocTabOf(const WorkTab& tab, const std::string& collectionId, const std::set<std::string>& ids) {
    const auto* doc = dynamic_cast<const DocTab*>(&tab);
    return doc && doc->collectionId == collectionId && doc->folderId && ids.count(*doc->folderId) != 0;
}

// Removes the matching tabs without remembering them as closed; when the active one goes, the
// last remaining tab becomes active. The removed tabs are disposed.
void dropTabs(TabsState& tabs, const std::function<bool(const WorkTab&)>& match) {
    std::vector<TabPtr> removed;
    auto& list = tabs.mutableTabs();
    for (auto it = list.begin(); it != list.end();) {
        if (match(**it)) {
            removed.push_back(*it);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    if (removed.empty()) return;
    const bool activeGone = std::find(removed.begin(), removed.end(), tabs.activa()) != removed.end();
    if (activeGone) tabs.setActiva(list.empty() ? nullptr : list.back());
    else tabs.notifyListeners();
    for (const TabPtr& tab : removed) tab->dispose();
}

Collection& looseCollection() {
    static Collection loose;
    return loose;
}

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

Collection& AppState::addCollection(const std::string& name) {
    Collection created;
    created.name = name;
    auto& ws = workspaceState().mutableWorkspace();
    if (!ws) {
        // Nowhere to keep it: the caller gets a collection that is not stored.
        looseCollection() = std::move(created);
        return looseCollection();
    }
    const std::string id = created.id;
    ws->collections.push_back(std::move(created));
    saveCollection(ws->collections.back());
    _resortCollections();
    spawn(refreshGitStatus(), "git status after adding a collection");
    workspaceState().notifyListeners();
    return *collectionById(id);
}

Item AppState::addFolder(Collection& collection, const std::string& name, const Item* parent) {
    Item folder = Item::newFolder(name);
    Item* into = parent ? findFolderIn(collection.items, parent->id) : nullptr;
    (into ? into->items : collection.items).push_back(folder);
    saveCollection(collection);
    return folder;
}

void AppState::renameItem(Collection& collection, const Item& item, const std::string& name) {
    const std::string id = item.id;
    const std::string clean = trimmed(name);
    if (auto slot = locate(collection.items, id); slot && !clean.empty()) (*slot->list)[slot->index].name = clean;
    // Written even when the name was refused, as the user asked for a save.
    saveCollection(collection);
    for (const TabPtr& tab : tabsState().tabs()) {
        const auto* request = dynamic_cast<const RequestTab*>(tab.get());
        const auto* doc = dynamic_cast<const DocTab*>(tab.get());
        if ((request && request->itemId == id) || (doc && doc->folderId == id)) tab->refresh();
    }
}

void AppState::renameCollection(Collection& collection, const std::string& name) {
    const std::string clean = trimmed(name);
    if (clean.empty()) return;
    collection.name = clean;
    const std::string id = collection.id;
    // Re-sorting moves collections within the list: find this one again by id.
    _resortCollections();
    if (Collection* renamed = collectionById(id)) saveCollection(*renamed);
}

Item AppState::duplicateItem(Collection& collection, const Item& item) {
    auto slot = locate(collection.items, item.id);
    if (!slot) return item;
    Item copy = (*slot->list)[slot->index].clone();
    copy.name += str()->pick(" copy", " copia");
    const std::string copyId = copy.id;
    insertAt(*slot->list, std::move(copy), slot->index + 1);
    saveCollection(collection);
    auto placed = locate(collection.items, copyId);
    const Item& inserted = (*placed->list)[placed->index];
    if (!inserted.isFolder()) openRequest(collection, inserted);
    return inserted;
}

Item AppState::moveItemInto(const Item& item, Collection& fromCollection, const Item* folder, Collection& toCollection,
                            bool copy, std::optional<size_t> index) {
    // Ids first: the references given may point into the lists this operation changes.
    const std::string itemId = item.id;
    const std::optional<std::string> folderId = folder ? std::optional<std::string>(folder->id) : std::nullopt;
    std::set<std::string> subtree;
    collectIds(item, subtree);
    if (!copy && folderId && subtree.count(*folderId)) return item;
    const auto targetList = [&]() -> std::vector<Item>* {
        if (!folderId) return &toCollection.items;
        Item* target = findFolderIn(toCollection.items, *folderId);
        return target ? &target->items : nullptr;
    };
    if (!targetList()) return item;

    std::optional<Item> moved;
    if (copy) {
        moved = item.clone();
    } else {
        std::optional<size_t> oldPos;
        const std::vector<Item>& before = *targetList();
        for (size_t i = 0; i < before.size(); ++i)
            if (before[i].id == itemId) oldPos = i;
        std::optional<Item> taken = removeFrom(fromCollection.items, itemId);
        if (!taken) taken = removeFrom(toCollection.items, itemId);
        if (!taken) return item;
        moved = std::move(taken);
        if (index && oldPos && *oldPos < *index) *index -= 1;
    }
    const std::string movedId = moved->id;
    insertAt(*targetList(), std::move(*moved), index);
    saveCollection(toCollection);
    const auto result = [&] {
        auto slot = locate(toCollection.items, movedId);
        return (*slot->list)[slot->index];
    };
    if (copy || fromCollection.id == toCollection.id) {
        workspaceState().notifyListeners();
        return result();
    }
    saveCollection(fromCollection);
    // Tabs of the moved subtree follow it, so their next save lands in the new collection.
    for (const TabPtr& tab : tabsState().tabs()) {
        if (requestTabOf(*tab, fromCollection.id, subtree)) {
            static_cast<RequestTab&>(*tab).collectionId = toCollection.id;
            tab->refresh();
        } else if (folderDocTabOf(*tab, fromCollection.id, subtree)) {
            static_cast<DocTab&>(*tab).collectionId = toCollection.id;
            tab->refresh();
        }
    }
    workspaceState().notifyListeners();
    return result();
}

void AppState::reorderCollection(const Collection& collection, int newIndex) {
    auto& ws = workspaceState().mutableWorkspace();
    if (!ws) return;
    auto& list = ws->collections;
    const auto it = std::find_if(list.begin(), list.end(), [&](const Collection& c) { return c.id == collection.id; });
    if (it == list.end()) return;
    const auto oldIndex = static_cast<int>(it - list.begin());
    Collection taken = std::move(*it);
    list.erase(it);
    const int wanted = oldIndex < newIndex ? newIndex - 1 : newIndex;
    const int at = std::clamp(wanted, 0, static_cast<int>(list.size()));
    list.insert(list.begin() + at, std::move(taken));
    std::vector<std::string> ids;
    for (const Collection& c : list) ids.push_back(c.id);
    if (Status st = Storage::saveCollectionOrder(ws->path, ids); !st) throw std::runtime_error(st.error());
    refreshGitStatusSoon();
    workspaceState().notifyListeners();
}

std::optional<UndoAction> AppState::deleteItem(Collection& collection, const Item& item) {
    auto slot = locate(collection.items, item.id);
    if (!slot) return std::nullopt;
    auto kept = std::make_shared<const Item>(std::move((*slot->list)[slot->index]));
    slot->list->erase(slot->list->begin() + static_cast<std::ptrdiff_t>(slot->index));
    // Tabs of everything below a deleted folder close too: their edits would have nowhere to go.
    std::set<std::string> subtree;
    collectIds(*kept, subtree);
    const std::string collectionId = collection.id;
    dropTabs(tabsState(), [&](const WorkTab& tab) {
        return requestTabOf(tab, collectionId, subtree) || folderDocTabOf(tab, collectionId, subtree);
    });
    _persistSession();
    saveCollection(collection);
    return UndoAction([this, kept, collectionId, parentId = slot->parentId, index = slot->index] {
        Collection* c = collectionById(collectionId);
        if (!c || locate(c->items, kept->id)) return;
        // Back into the same list; when its folder is gone meanwhile, the top level keeps it.
        Item* parent = parentId ? findFolderIn(c->items, *parentId) : nullptr;
        insertAt(parent ? parent->items : c->items, *kept, index);
        saveCollection(*c);
    });
}

UndoAction AppState::deleteCollection(const Collection& collection) {
    auto kept = std::make_shared<Collection>(collection);
    if (const auto folder = activeWorkspacePath()) {
        if (Status st = Storage::deleteCollection(*folder, *kept); !st) throw std::runtime_error(st.error());
    }
    std::erase_if(collections(), [&](const Collection& c) { return c.id == kept->id; });
    const std::string id = kept->id;
    dropTabs(tabsState(), [&](const WorkTab& tab) {
        if (const auto* request = dynamic_cast<const RequestTab*>(&tab)) return request->collectionId == id;
        if (const auto* doc = dynamic_cast<const DocTab*>(&tab)) return doc->collectionId == id;
        return false;
    });
    _persistSession();
    spawn(refreshGitStatus(), "git status after deleting a collection");
    workspaceState().notifyListeners();
    return [this, kept] {
        auto& ws = workspaceState().mutableWorkspace();
        if (!ws || collectionById(kept->id)) return;
        ws->collections.push_back(*kept);
        std::stable_sort(ws->collections.begin(), ws->collections.end(), [](const Collection& a, const Collection& b) {
            return QString::fromStdString(a.name).toLower() < QString::fromStdString(b.name).toLower();
        });
        saveCollection(*collectionById(kept->id));
    };
}

void AppState::saveFlow(const Flow& flow) {
    auto& ws = workspaceState().mutableWorkspace();
    if (!ws) return;
    Flow copy = flow;
    auto same = std::find_if(ws->flows.begin(), ws->flows.end(), [&](const Flow& f) { return f.id == copy.id; });
    // An editor's copy keeps the file of the flow it replaces.
    if (!copy.path && same != ws->flows.end()) copy.path = same->path;
    if (Status st = Storage::saveFlow(ws->path, copy); !st) throw std::runtime_error(st.error());
    same = std::find_if(ws->flows.begin(), ws->flows.end(), [&](const Flow& f) { return f.id == copy.id; });
    if (same != ws->flows.end()) *same = std::move(copy);
    else ws->flows.push_back(std::move(copy));
    refreshGitStatusSoon();
    workspaceState().notifyListeners();
}

void AppState::deleteFlow(const Flow& flow) {
    const Flow kept = flow;
    auto& ws = workspaceState().mutableWorkspace();
    if (ws) {
        Flow target = kept;
        for (const Flow& f : ws->flows)
            if (f.id == kept.id && !target.path) target.path = f.path;
        Storage::deleteFlow(ws->path, target);
        std::erase_if(ws->flows, [&](const Flow& f) { return f.id == kept.id; });
    }
    dropTabs(tabsState(), [&](const WorkTab& tab) {
        const auto* flowTab = dynamic_cast<const FlowTab*>(&tab);
        return flowTab && flowTab->flowId == kept.id;
    });
    _persistSession();
    refreshGitStatusSoon();
    workspaceState().notifyListeners();
}

void AppState::mcpResyncTab(const Item& item) {
    if (!item.request) return;
    const RequestData fresh = *item.request;
    for (const TabPtr& tab : tabsState().tabs()) {
        auto* request = dynamic_cast<RequestTab*>(tab.get());
        if (!request || request->itemId != item.id) continue;
        // The file on disk wins over edits the tab had not saved.
        request->request = fresh;
        request->markSaved();
        request->refresh();
    }
}

Item* AppState::_findFolder(Collection& collection, const std::string& folderId) {
    return findFolderIn(collection.items, folderId);
}

std::vector<std::string> AppState::itemPath(const Collection& collection, const Item& item) {
    std::vector<std::string> path{collection.name};
    for (const Item* folder : WorkspaceState::ancestorFolders(collection, item)) path.push_back(folder->name);
    return path;
}


}  // namespace tolvex
