// Collection tree operations: lookups, saving, adding, renaming, duplicating, moving, reordering
// and deleting items, collections and flows. Each writes through storage before it returns and
// keeps the open tabs in step with the tree.
#include <QString>

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

#include "core/log.h"
#include "core/spawn.h"
#include "core/text_util.h"
#include "l10n/strings.h"
#include "services/storage/storage.h"
#include "state/app_state.h"

namespace tolvex {


const Collection* AppState::findCollection(const std::string& id) const {
    if (id == draftsCollection_.id) return &draftsCollection_;
    if (!workspaceState_ || !workspaceState_->workspace()) return nullptr;
    return findCollectionIn(workspaceState_->workspace()->collections, id);
}

Collection* AppState::collectionById(const std::string& id) {
    return const_cast<Collection*>(findCollection(id));
}

const Item* AppState::findItem(const std::string& collectionId, const std::string& itemId) const {
    const Collection* c = findCollection(collectionId);
    return c ? c->findRequest(itemId) : nullptr;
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
    Item* item = c->findRequest(itemId);
    if (!item) return std::nullopt;
    return FoundItem{c, item};
}

std::optional<AppState::FoundItem> AppState::findRequest(const std::string& collectionId, const std::string& itemId) {
    return _findItem(collectionId, itemId);
}

Status AppState::saveCollection(Collection& collection) {
    const auto folder = activeWorkspacePath();
    // Drafts live in the per-user drafts file, never in the shared workspace.
    if (!folder || collection.id == kDraftsCollectionId) return {};
    if (Status st = Storage::saveCollection(*folder, collection); !st) {
        qCWarning(lcStorage, "collection not saved: %s", st.error().c_str());
        return st;
    }
    refreshGitStatusSoon();
    workspaceState().notifyListeners();
    return {};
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

// The ids of the item and of everything below it.
std::set<std::string> subtreeIds(const Item& item) {
    std::set<std::string> out{item.id};
    item.forEachItem([&](const Item& node) { out.insert(node.id); });
    return out;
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

Result<Collection*> AppState::addCollection(const std::string& name) {
    Collection created;
    created.name = name;
    auto& ws = workspaceState().mutableWorkspace();
    if (!ws) {
        // Nowhere to keep it: the caller gets a collection that is not stored.
        looseCollection() = std::move(created);
        return &looseCollection();
    }
    // Written while it is still the caller's own: the list only takes a stored collection.
    if (Status st = Storage::saveCollection(ws->path, created); !st) return Error{st.error()};
    const std::string id = created.id;
    ws->collections.push_back(std::move(created));
    _resortCollections();
    spawn(refreshGitStatus(), "git status after adding a collection");
    workspaceState().notifyListeners();
    return collectionById(id);
}

Result<Collection*> AppState::addWholeCollection(Collection collection) {
    auto& ws = workspaceState().mutableWorkspace();
    if (!ws)
        return Error{str()->pick("No workspace is open: nothing was saved.",
                                 "No hay ningún workspace abierto: no se guardó nada.")};
    // Written in one go before it joins the list; a write that fails part-way takes back what it
    // wrote, so a failed import leaves nothing behind on disk or in the tree.
    if (Status st = Storage::saveCollection(ws->path, collection); !st) {
        if (Status undone = Storage::deleteCollection(ws->path, collection); !undone)
            qCWarning(lcStorage, "a collection that failed to save was not removed: %s", undone.error().c_str());
        return Error{st.error()};
    }
    const std::string id = collection.id;
    ws->collections.push_back(std::move(collection));
    _resortCollections();
    spawn(refreshGitStatus(), "git status after adding a collection");
    workspaceState().notifyListeners();
    return collectionById(id);
}

Result<Item> AppState::addFolder(Collection& collection, const std::string& name, const Item* parent) {
    Item folder = Item::newFolder(name);
    Item* into = parent ? collection.findFolder(parent->id) : nullptr;
    std::vector<Item>& list = into ? into->items : collection.items;
    list.push_back(folder);
    if (Status st = saveCollection(collection); !st) {
        list.pop_back();
        return Error{st.error()};
    }
    return folder;
}

Status AppState::renameItem(Collection& collection, const Item& item, const std::string& name) {
    const std::string id = item.id;
    const std::string clean = trimmed(name);
    Item* node = collection.findItem(id);
    std::optional<std::string> before;
    if (node && !clean.empty()) {
        before = node->name;
        node->name = clean;
    }
    // Written even when the name was refused, as the user asked for a save.
    if (Status st = saveCollection(collection); !st) {
        if (before) node->name = *before;
        return st;
    }
    for (const TabPtr& tab : tabsState().tabs()) {
        const auto* request = dynamic_cast<const RequestTab*>(tab.get());
        const auto* doc = dynamic_cast<const DocTab*>(tab.get());
        if ((request && request->itemId == id) || (doc && doc->folderId == id)) tab->refresh();
    }
    return {};
}

Status AppState::renameCollection(Collection& collection, const std::string& name) {
    const std::string clean = trimmed(name);
    if (clean.empty()) return {};
    const std::string before = collection.name;
    collection.name = clean;
    const std::string id = collection.id;
    // Re-sorting moves collections within the list: find this one again by id.
    _resortCollections();
    Collection* renamed = collectionById(id);
    if (!renamed) return {};
    if (Status st = saveCollection(*renamed); !st) {
        renamed->name = before;
        _resortCollections();
        return st;
    }
    return {};
}

Result<Item> AppState::duplicateItem(Collection& collection, const Item& item) {
    auto slot = locate(collection.items, item.id);
    if (!slot) return item;
    Item copy = (*slot->list)[slot->index].clone();
    copy.name += str()->pick(" copy", " copia");
    const size_t at = slot->index + 1;
    insertAt(*slot->list, std::move(copy), at);
    if (Status st = saveCollection(collection); !st) {
        slot->list->erase(slot->list->begin() + static_cast<std::ptrdiff_t>(at));
        return Error{st.error()};
    }
    const Item inserted = (*slot->list)[at];
    if (!inserted.isFolder()) openRequest(collection, inserted);
    return inserted;
}

Result<Item> AppState::moveItemInto(const Item& item, Collection& fromCollection, const Item* folder,
                                    Collection& toCollection, bool copy, std::optional<size_t> index) {
    // Ids first: the references given may point into the lists this operation changes.
    const std::string itemId = item.id;
    const std::optional<std::string> folderId = folder ? std::optional<std::string>(folder->id) : std::nullopt;
    const std::set<std::string> subtree = subtreeIds(item);
    if (!copy && folderId && subtree.count(*folderId)) return item;
    const auto targetList = [&]() -> std::vector<Item>* {
        if (!folderId) return &toCollection.items;
        Item* target = toCollection.findFolder(*folderId);
        return target ? &target->items : nullptr;
    };
    if (!targetList()) return item;

    // Where a moved item was, by its parent's id (lists move in memory as items come and go).
    Collection* origin = nullptr;
    std::optional<Slot> originSlot;
    std::optional<Item> moved;
    if (copy) {
        moved = item.clone();
    } else {
        std::optional<size_t> oldPos;
        const std::vector<Item>& before = *targetList();
        for (size_t i = 0; i < before.size(); ++i)
            if (before[i].id == itemId) oldPos = i;
        for (Collection* c : {&fromCollection, &toCollection}) {
            if ((originSlot = locate(c->items, itemId))) {
                origin = c;
                break;
            }
        }
        if (!originSlot) return item;
        moved = removeFrom(origin->items, itemId);
        if (index && oldPos && *oldPos < *index) *index -= 1;
    }
    const std::string movedId = moved->id;
    insertAt(*targetList(), std::move(*moved), index);

    // A failed write puts everything back where it was.
    const auto putBack = [&] {
        std::optional<Item> taken = removeFrom(toCollection.items, movedId);
        if (!taken || !origin) return;
        Item* parent = originSlot->parentId ? origin->findFolder(*originSlot->parentId) : nullptr;
        insertAt(parent ? parent->items : origin->items, std::move(*taken), originSlot->index);
    };
    if (Status st = saveCollection(toCollection); !st) {
        putBack();
        return Error{st.error()};
    }
    const auto result = [&] {
        auto slot = locate(toCollection.items, movedId);
        return (*slot->list)[slot->index];
    };
    if (copy || fromCollection.id == toCollection.id) {
        workspaceState().notifyListeners();
        return result();
    }
    if (Status st = saveCollection(fromCollection); !st) {
        putBack();
        // The target's files already hold the item: write them back as memory has them now.
        if (Status again = saveCollection(toCollection); !again)
            qCWarning(lcStorage, "collection left with a moved item: %s", again.error().c_str());
        return Error{st.error()};
    }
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

Result<std::optional<std::string>> AppState::moveItemById(const std::string& itemId,
                                                          const std::string& fromCollectionId,
                                                          const std::optional<std::string>& intoFolderId,
                                                          const std::string& intoCollectionId, bool copy,
                                                          std::optional<size_t> index) {
    const std::optional<std::string> nothing;
    Collection* from = collectionById(fromCollectionId);
    Collection* into = collectionById(intoCollectionId);
    if (!from || !into) return nothing;
    const Item* item = from->findItem(itemId);
    if (!item) item = into->findItem(itemId);
    if (!item) return nothing;
    const Item* folder = nullptr;
    if (intoFolderId) {
        folder = into->findFolder(*intoFolderId);
        if (!folder) return nothing;
    }
    // The state takes the item out of its list, so it gets its own copy to move.
    const Item moving = *item;
    Result<Item> moved = moveItemInto(moving, *from, folder, *into, copy, index);
    if (!moved) return Error{moved.error()};
    // A refused move leaves the item where it was: it is not in the target list.
    const Item* target = intoFolderId ? into->findFolder(*intoFolderId) : nullptr;
    const std::vector<Item>& list = target ? target->items : into->items;
    const bool placed = std::any_of(list.begin(), list.end(), [&](const Item& i) { return i.id == moved->id; });
    return placed ? std::optional<std::string>(moved->id) : nothing;
}

Status AppState::reorderCollection(const Collection& collection, int newIndex) {
    auto& ws = workspaceState().mutableWorkspace();
    if (!ws) return {};
    auto& list = ws->collections;
    const std::string id = collection.id;
    const auto it = std::find_if(list.begin(), list.end(), [&](const Collection& c) { return c.id == id; });
    if (it == list.end()) return {};
    const auto oldIndex = static_cast<int>(it - list.begin());
    const int wanted = oldIndex < newIndex ? newIndex - 1 : newIndex;
    const int at = std::clamp(wanted, 0, static_cast<int>(list.size()) - 1);
    // The order file is written first; memory follows only a successful write.
    std::vector<std::string> ids;
    for (const Collection& c : list)
        if (c.id != id) ids.push_back(c.id);
    ids.insert(ids.begin() + at, id);
    if (Status st = Storage::saveCollectionOrder(ws->path, ids); !st) return st;
    Collection taken = std::move(*it);
    list.erase(it);
    list.insert(list.begin() + at, std::move(taken));
    refreshGitStatusSoon();
    workspaceState().notifyListeners();
    return {};
}

Result<UndoAction> AppState::deleteItem(Collection& collection, const Item& item) {
    auto slot = locate(collection.items, item.id);
    if (!slot) return UndoAction{};
    auto kept = std::make_shared<const Item>(std::move((*slot->list)[slot->index]));
    slot->list->erase(slot->list->begin() + static_cast<std::ptrdiff_t>(slot->index));
    if (Status st = saveCollection(collection); !st) {
        insertAt(*slot->list, *kept, slot->index);
        return Error{st.error()};
    }
    // Tabs of everything below a deleted folder close too.
    const std::set<std::string> subtree = subtreeIds(*kept);
    const std::string collectionId = collection.id;
    closeTabsOfItems(collectionId, std::vector<std::string>(subtree.begin(), subtree.end()));
    return UndoAction([this, kept, collectionId, parentId = slot->parentId, index = slot->index]() -> Status {
        Collection* c = collectionById(collectionId);
        if (!c || c->findItem(kept->id)) return {};
        // Back into the same list; when its folder is gone meanwhile, the top level keeps it.
        Item* parent = parentId ? c->findFolder(*parentId) : nullptr;
        std::vector<Item>& list = parent ? parent->items : c->items;
        const size_t at = std::min(index, list.size());
        insertAt(list, *kept, at);
        if (Status st = saveCollection(*c); !st) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
            return st;
        }
        return {};
    });
}

Result<UndoAction> AppState::deleteCollection(const Collection& collection) {
    auto kept = std::make_shared<Collection>(collection);
    if (const auto folder = activeWorkspacePath()) {
        if (Status st = Storage::deleteCollection(*folder, *kept); !st) return Error{st.error()};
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
    return UndoAction([this, kept]() -> Status {
        auto& ws = workspaceState().mutableWorkspace();
        if (!ws || collectionById(kept->id)) return {};
        // Written before it rejoins the list, so a failed write changes nothing in memory.
        Collection back = *kept;
        if (Status st = Storage::saveCollection(ws->path, back); !st) return st;
        ws->collections.push_back(std::move(back));
        std::stable_sort(ws->collections.begin(), ws->collections.end(), [](const Collection& a, const Collection& b) {
            return QString::fromStdString(a.name).toLower() < QString::fromStdString(b.name).toLower();
        });
        refreshGitStatusSoon();
        workspaceState().notifyListeners();
        return {};
    });
}

Status AppState::saveFlow(const Flow& flow) {
    auto& ws = workspaceState().mutableWorkspace();
    if (!ws) return {};
    Flow copy = flow;
    auto same = std::find_if(ws->flows.begin(), ws->flows.end(), [&](const Flow& f) { return f.id == copy.id; });
    // An editor's copy keeps the file of the flow it replaces.
    if (!copy.path && same != ws->flows.end()) copy.path = same->path;
    if (Status st = Storage::saveFlow(ws->path, copy); !st) return st;
    // An undo point once the state is on disk; a save that changed nothing records nothing.
    flowHistory_.registrar(copy);
    same = std::find_if(ws->flows.begin(), ws->flows.end(), [&](const Flow& f) { return f.id == copy.id; });
    if (same != ws->flows.end()) *same = std::move(copy);
    else ws->flows.push_back(std::move(copy));
    refreshGitStatusSoon();
    workspaceState().notifyListeners();
    return {};
}

Status AppState::deleteFlow(const Flow& flow) {
    const Flow kept = flow;
    auto& ws = workspaceState().mutableWorkspace();
    if (ws) {
        Flow target = kept;
        for (const Flow& f : ws->flows)
            if (f.id == kept.id && !target.path) target.path = f.path;
        if (Status st = Storage::deleteFlow(ws->path, target); !st) return st;
        std::erase_if(ws->flows, [&](const Flow& f) { return f.id == kept.id; });
    }
    flowRunState().olvidar(kept.id);
    dropTabs(tabsState(), [&](const WorkTab& tab) {
        const auto* flowTab = dynamic_cast<const FlowTab*>(&tab);
        return flowTab && flowTab->flowId == kept.id;
    });
    _persistSession();
    refreshGitStatusSoon();
    workspaceState().notifyListeners();
    return {};
}

std::optional<std::string> AppState::documentation(const std::string& collectionId,
                                                   const std::optional<std::string>& itemId) {
    const Collection* c = findCollection(collectionId);
    if (!c) return std::nullopt;
    if (!itemId) return c->description;
    const Item* node = c->findItem(*itemId);
    if (!node) return std::nullopt;
    return node->description;
}

Status AppState::setDocumentation(const std::string& collectionId, const std::optional<std::string>& itemId,
                                  const std::string& text) {
    Collection* c = collectionById(collectionId);
    Item* node = c && itemId ? c->findItem(*itemId) : nullptr;
    if (!c || (itemId && !node)) {
        return Error{str()->pick("It no longer exists in the workspace.", "Ya no existe en el workspace.")};
    }
    std::string& field = node ? node->description : c->description;
    std::string before = std::exchange(field, text);
    if (Status st = saveCollection(*c); !st) {
        field = std::move(before);
        return st;
    }
    return {};
}

void AppState::closeTabsOfItems(const std::string& collectionId, const std::vector<std::string>& itemIds) {
    if (itemIds.empty()) return;
    const std::set<std::string> ids(itemIds.begin(), itemIds.end());
    dropTabs(tabsState(), [&](const WorkTab& tab) {
        return requestTabOf(tab, collectionId, ids) || folderDocTabOf(tab, collectionId, ids);
    });
    _persistSession();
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
    return collection.findFolder(folderId);
}

std::vector<std::string> AppState::itemPath(const Collection& collection, const Item& item) {
    std::vector<std::string> path{collection.name};
    for (const Item* folder : WorkspaceState::ancestorFolders(collection, item)) path.push_back(folder->name);
    return path;
}


}  // namespace tolvex
