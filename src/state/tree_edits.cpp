/*
 * Resolves ids to collections and items in the open workspace and runs documentation and move
 * operations on what it finds. Lookups return pointers into the workspace's own vectors, so edits
 * through them change the live tree, and a pointer should not be held across a change to that
 * tree. An id that matches nothing gives null, none or false, while exceptions from saving or
 * moving are caught here and turned into a return value.
 */
#include "state/tree_edits.h"

#include <QString>

#include <algorithm>

#include "core/log.h"
#include "state/app_state.h"
#include "state/work_tab.h"

namespace tolvex {

namespace {

// Searches depth first, testing an item before its children, and returns the first match. ItemT is
// passed explicitly so the same code serves const and mutable trees.
template <typename ItemT, typename ListT>
ItemT* findIn(ListT& items, const std::string& id) {
    for (auto& item : items) {
        if (item.id == id) return &item;
        if (ItemT* found = findIn<ItemT>(item.items, id)) return found;
    }
    return nullptr;
}

Collection* byId(std::vector<Collection>& collections, const std::string& id) {
    for (Collection& c : collections)
        if (c.id == id) return &c;
    return nullptr;
}

// Goes through QString so that letters outside ASCII are lowered too.
std::string lower(const std::string& s) { return QString::fromStdString(s).toLower().toStdString(); }

void addFolders(const Collection& c, const std::vector<Item>& items, int depth,
                const std::optional<std::string>& excludedId, std::vector<MoveDestination>& out) {
    for (const Item& item : items) {
        // Skipping the excluded folder also skips the recursion into it, so a folder being moved
        // is never offered its own descendants as a destination.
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
    // The save reports failure by throwing; callers get the message as an Error instead.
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
    // A tab without a folder id stands for the collection itself. An empty description still comes
    // back as a value, which keeps it distinct from a missing target.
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
        // Depth starts at 0 for the collection, so its top folders get 1 and a folder inside one
        // of those gets 2.
        all.push_back({c.id, c.name, std::nullopt, {}, 0});
        addFolders(c, c.items, 1, excludedId, all);
    }
    // A filter of only spaces trims to nothing and keeps the whole list.
    const std::string f = lower(QString::fromStdString(filter).trimmed().toStdString());
    if (f.empty()) return all;
    std::vector<MoveDestination> kept;
    for (const MoveDestination& d : all) {
        // A match on the collection name keeps that collection's folders as well. A match on a
        // folder name does not bring in its subfolders, since rows are tested one by one.
        if (lower(d.collectionName).find(f) != std::string::npos ||
            (d.folderId && lower(d.folderName).find(f) != std::string::npos))
            kept.push_back(d);
    }
    return kept;
}

std::string destinationLabel(const MoveDestination& d) {
    return d.folderId ? d.collectionName + " / " + d.folderName : d.collectionName;
}

std::optional<std::string> moveItemInto(AppState& state, const std::string& itemId, const std::string& fromCollectionId,
                                        const std::optional<std::string>& intoFolderId,
                                        const std::string& intoCollectionId, bool copy, std::optional<size_t> index) {
    Collection* from = findCollection(state, fromCollectionId);
    Collection* into = findCollection(state, intoCollectionId);
    if (!from || !into) return std::nullopt;
    const Item* item = findItemIn(*from, itemId);
    // Falls back to the target collection when the source does not hold the item.
    if (!item) item = findItemIn(*into, itemId);
    if (!item) return std::nullopt;
    const Item* folder = nullptr;
    if (intoFolderId) {
        folder = findItemIn(*into, *intoFolderId);
        // Requests share the item type with folders, so finding the id is not enough to accept it
        // as a destination.
        if (!folder || !folder->isFolder()) return std::nullopt;
    }
    std::string inserted;
    try {
        // Only the id is kept, which stays usable however the move rearranges the vectors.
        inserted = state.moveItemInto(*item, *from, folder, *into, copy, index).id;
    } catch (const std::exception& e) {
        qCWarning(lcStorage) << "saving a collection after a move failed:" << e.what();
        state.announce(e.what());
        return std::nullopt;
    }
    // A refused move leaves the item where it was: it is not in the target list.
    const std::vector<Item>& target = intoFolderId ? findItemIn(*into, *intoFolderId)->items : into->items;
    // The target list was looked up again by id, because the move may have relocated the items
    // that the earlier folder pointer referred to.
    const bool placed = std::any_of(target.begin(), target.end(), [&](const Item& i) { return i.id == inserted; });
    return placed ? std::optional<std::string>(inserted) : std::nullopt;
}

}  // namespace tolvex
