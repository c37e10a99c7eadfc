#include "state/tree_edits.h"

#include <QString>

#include "core/log.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "state/work_tab.h"

namespace tolvex {

namespace {

template <typename ItemT, typename ListT>
ItemT* findIn(ListT& items, const std::string& id) {
    for (auto& item : items) {
        if (item.id == id) return &item;
        if (ItemT* found = findIn<ItemT>(item.items, id)) return found;
    }
    return nullptr;
}

std::optional<Item> removeFromTree(std::vector<Item>& items, const std::string& id) {
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].id == id) {
            Item taken = std::move(items[i]);
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
            return taken;
        }
        if (auto taken = removeFromTree(items[i].items, id)) return taken;
    }
    return std::nullopt;
}

Collection* byId(std::vector<Collection>& collections, const std::string& id) {
    for (Collection& c : collections)
        if (c.id == id) return &c;
    return nullptr;
}

// The list a destination appends to; none when the folder is missing or is not a folder.
std::vector<Item>* targetList(Collection& into, const std::optional<std::string>& folderId) {
    if (!folderId) return &into.items;
    Item* folder = findItemIn(into, *folderId);
    if (!folder || !folder->isFolder()) return nullptr;
    return &folder->items;
}

void collectIds(const Item& item, std::vector<std::string>& out) {
    out.push_back(item.id);
    for (const Item& c : item.items) collectIds(c, out);
}

std::string lower(const std::string& s) { return QString::fromStdString(s).toLower().toStdString(); }

void addFolders(const Collection& c, const std::vector<Item>& items, int depth,
                const std::optional<std::string>& excludedId, std::vector<MoveDestination>& out) {
    for (const Item& item : items) {
        if (!item.isFolder() || (excludedId && item.id == *excludedId)) continue;
        out.push_back({c.id, c.name, item.id, item.name, depth});
        addFolders(c, item.items, depth + 1, excludedId, out);
    }
}

}  // namespace

std::vector<Collection>* workspaceCollections(AppState& state) {
    auto& ws = state.workspaceState().mutableWorkspace();
    return ws ? &ws->collections : nullptr;
}

Collection* findCollection(AppState& state, const std::string& collectionId) {
    std::vector<Collection>* all = workspaceCollections(state);
    return all ? byId(*all, collectionId) : nullptr;
}

Item* findItemIn(Collection& collection, const std::string& itemId) { return findIn<Item>(collection.items, itemId); }

const Item* findItemIn(const Collection& collection, const std::string& itemId) {
    return findIn<const Item>(collection.items, itemId);
}

Status saveCollectionNow(AppState& state, Collection& collection) {
    if (!state.workspaceState().workspace()) return Error{"No workspace open"};
    try {
        state.saveCollection(collection);
    } catch (const std::exception& e) {
        return Error{e.what()};
    }
    return {};
}

std::optional<std::string> docTabMarkdown(AppState& state, const DocTab& tab) {
    Collection* c = findCollection(state, tab.collectionId);
    if (!c) return std::nullopt;
    if (!tab.folderId) return c->description;
    const Item* folder = findItemIn(*c, *tab.folderId);
    if (!folder) return std::nullopt;
    return folder->description;
}

bool setDocTabMarkdown(AppState& state, const DocTab& tab, const std::string& text) {
    Collection* c = findCollection(state, tab.collectionId);
    if (!c) return false;
    if (!tab.folderId) {
        c->description = text;
        return true;
    }
    Item* folder = findItemIn(*c, *tab.folderId);
    if (!folder) return false;
    folder->description = text;
    return true;
}

std::vector<MoveDestination> moveDestinations(const std::vector<Collection>& collections,
                                              const std::optional<std::string>& excludedId, const std::string& filter) {
    std::vector<MoveDestination> all;
    for (const Collection& c : collections) {
        all.push_back({c.id, c.name, std::nullopt, {}, 0});
        addFolders(c, c.items, 1, excludedId, all);
    }
    const std::string f = lower(QString::fromStdString(filter).trimmed().toStdString());
    if (f.empty()) return all;
    std::vector<MoveDestination> kept;
    for (const MoveDestination& d : all) {
        if (lower(d.collectionName).find(f) != std::string::npos ||
            (d.folderId && lower(d.folderName).find(f) != std::string::npos))
            kept.push_back(d);
    }
    return kept;
}

std::string destinationLabel(const MoveDestination& d) {
    return d.folderId ? d.collectionName + " / " + d.folderName : d.collectionName;
}

std::optional<std::string> moveItemInTree(std::vector<Collection>& collections, const std::string& itemId,
                                          const std::string& fromCollectionId,
                                          const std::optional<std::string>& intoFolderId,
                                          const std::string& intoCollectionId, bool copy, std::optional<size_t> index) {
    Collection* into = byId(collections, intoCollectionId);
    Collection* from = byId(collections, fromCollectionId);
    if (!into) return std::nullopt;
    Collection* holder = from && findItemIn(*from, itemId) ? from : (findItemIn(*into, itemId) ? into : nullptr);
    if (!holder) return std::nullopt;
    const Item* item = findItemIn(*holder, itemId);
    if (!copy && intoFolderId && (*intoFolderId == itemId || findIn<const Item>(item->items, *intoFolderId)))
        return std::nullopt;
    std::vector<Item>* list = targetList(*into, intoFolderId);
    if (!list) return std::nullopt;

    if (copy) {
        Item dup = item->clone();
        std::string id = dup.id;
        const size_t at = std::min(index.value_or(list->size()), list->size());
        list->insert(list->begin() + static_cast<std::ptrdiff_t>(at), std::move(dup));
        return id;
    }
    std::optional<size_t> oldPos;
    for (size_t i = 0; i < list->size(); ++i)
        if ((*list)[i].id == itemId) oldPos = i;
    std::optional<Item> moved = removeFromTree(holder->items, itemId);
    if (!moved) return std::nullopt;
    if (index && oldPos && *index > *oldPos) *index -= 1;
    list = targetList(*into, intoFolderId);  // the removal may have moved the list
    const size_t at = std::min(index.value_or(list->size()), list->size());
    list->insert(list->begin() + static_cast<std::ptrdiff_t>(at), std::move(*moved));
    return itemId;
}

std::optional<std::string> moveItemInto(AppState& state, const std::string& itemId, const std::string& fromCollectionId,
                                        const std::optional<std::string>& intoFolderId,
                                        const std::string& intoCollectionId, bool copy, std::optional<size_t> index) {
    std::vector<Collection>* all = workspaceCollections(state);
    if (!all) return std::nullopt;
    std::vector<std::string> subtree;
    if (Collection* from = byId(*all, fromCollectionId))
        if (const Item* item = findItemIn(*from, itemId)) collectIds(*item, subtree);

    const std::optional<std::string> inserted =
        moveItemInTree(*all, itemId, fromCollectionId, intoFolderId, intoCollectionId, copy, index);
    if (!inserted) return std::nullopt;

    const bool across = !copy && fromCollectionId != intoCollectionId;
    for (const std::string& id : across ? std::vector<std::string>{intoCollectionId, fromCollectionId}
                                        : std::vector<std::string>{intoCollectionId}) {
        Collection* c = findCollection(state, id);
        if (!c) continue;
        if (Status st = saveCollectionNow(state, *c); !st) {
            qCWarning(lcStorage) << "saving a collection after a move failed:" << QString::fromStdString(st.error());
            state.announce(st.error());
        }
    }
    if (across) {
        const auto inSubtree = [&](const std::string& id) {
            return std::find(subtree.begin(), subtree.end(), id) != subtree.end();
        };
        for (const TabPtr& tab : state.tabsState().tabs()) {
            if (auto* req = dynamic_cast<RequestTab*>(tab.get())) {
                if (req->collectionId == fromCollectionId && inSubtree(req->itemId)) {
                    req->collectionId = intoCollectionId;
                    req->refresh();
                }
            } else if (auto* doc = dynamic_cast<DocTab*>(tab.get())) {
                if (doc->collectionId == fromCollectionId && doc->folderId && inSubtree(*doc->folderId)) {
                    doc->collectionId = intoCollectionId;
                    doc->refresh();
                }
            }
        }
    }
    state.workspaceState().notifyListeners();
    return inserted;
}

}  // namespace tolvex
