/*
 * Finds, creates, moves and lists the folders of a collection's item tree. Paths typed with
 * slashes are first normalised to names joined by `kPathSep`, the form that lookup and creation
 * both compare or split. Items are held by value in nested vectors, and the functions hand out
 * plain pointers into them. An insertion, removal or move can therefore invalidate pointers
 * obtained earlier, and callers should look items up again after a change.
 */
#include "services/mcp_server/mcp_folders.h"

#include <algorithm>

#include "core/ids.h"
#include "core/text_util.h"

namespace tolvex::mcp {
namespace {

// Expects the output of `normPath`. An empty path gives no names, rather than a single empty one
// that would create a nameless folder.
std::vector<std::string> splitFolderPath(const std::string& normalised) {
    std::vector<std::string> names;
    if (normalised.empty()) return names;
    const std::string sep = kPathSep;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = normalised.find(sep, start);
        if (at == std::string::npos) {
            names.push_back(normalised.substr(start));
            break;
        }
        names.push_back(normalised.substr(start, at - start));
        // Skips the whole separator, whatever its length.
        start = at + sep.size();
    }
    return names;
}

int countFolderRequests(const std::vector<Item>& items) {
    int count = 0;
    // A folder adds what it contains but not itself, so an empty one counts as 0.
    for (const Item& item : items) count += item.isFolder() ? countFolderRequests(item.items) : 1;
    return count;
}

Json treeNodesOf(const std::vector<Item>& items) {
    Json nodes = Json::array();
    for (const Item& item : items) {
        Json node = Json::object();
        if (item.isFolder()) {
            node["type"] = "folder";
            node["id"] = item.id;
            node["name"] = item.name;
            // Counts requests at any depth below the folder, not just its direct children.
            node["requests"] = countFolderRequests(item.items);
            node["items"] = treeNodesOf(item.items);
        } else {
            node["type"] = "request";
            node["id"] = item.id;
            node["name"] = item.name;
            // An item without request data is still listed, with GET as its method.
            node["method"] = item.request ? item.request->method : std::string("GET");
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

}  // namespace

// Pieces are trimmed and empty ones dropped, so " A //B/ " gives A and B joined by `kPathSep`,
// while "/" or a blank text gives an empty path.
std::string normPath(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    // With `<=`, a text ending in a slash gets one more round with an empty piece, which is
    // dropped.
    while (start <= text.size()) {
        std::size_t at = text.find('/', start);
        if (at == std::string_view::npos) at = text.size();
        const std::string piece = trimmed(text.substr(start, at - start));
        if (!piece.empty()) {
            if (!out.empty()) out += kPathSep;
            out += piece;
        }
        start = at + 1;
    }
    return out;
}

// Each folder comes before its subfolders. The pointers refer into the live tree, so they hold
// only until one of its vectors changes.
std::vector<std::pair<Item*, std::string>> allFolders(std::vector<Item>& items, const std::string& prefix) {
    std::vector<std::pair<Item*, std::string>> out;
    for (Item& item : items) {
        if (!item.isFolder()) continue;
        std::string path = prefix.empty() ? item.name : prefix + kPathSep + item.name;
        out.emplace_back(&item, path);
        auto below = allFolders(item.items, path);
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}

// Matches by address, not by name or id. A folder outside this collection gives its bare name, and
// null gives an empty text.
std::string folderPathOf(Collection& collection, const Item* folder) {
    for (auto& [candidate, path] : allFolders(collection.items))
        if (candidate == folder) return path;
    return folder ? folder->name : std::string();
}

// Tries the id, the exact path, the path ignoring case and finally a bare name at any depth,
// accepting a path or name only if it is unique. A result with neither folder nor error means no
// folder was named.
FolderLookup resolveFolder(Collection& collection, const std::optional<std::string>& text) {
    if (!text || isBlank(*text)) return {};
    const std::string path = normPath(*text);
    if (path.empty()) return {};
    // A folder id, as the batch editor takes it, before any path: first in listing order.
    if (Item* byId = collection.findFolder(trimmed(*text))) return {byId, std::nullopt};
    const auto folders = allFolders(collection.items);

    std::vector<Item*> matches;
    for (const auto& [folder, folderPath] : folders)
        if (folderPath == path) matches.push_back(folder);
    if (matches.size() == 1) return {matches.front(), std::nullopt};

    // Runs only when the exact path was not unique, so "docs" finds "Docs" provided no other path
    // differs just in case.
    const std::string lowered = toLowerUnicode(path);
    matches.clear();
    for (const auto& [folder, folderPath] : folders)
        if (toLowerUnicode(folderPath) == lowered) matches.push_back(folder);
    if (matches.size() == 1) return {matches.front(), std::nullopt};

    // Without a separator the text may be the name of a nested folder: "Users" finds the one
    // inside "API" if no other folder has that name.
    if (path.find(kPathSep) == std::string::npos) {
        std::vector<const std::string*> named;
        matches.clear();
        for (const auto& [folder, folderPath] : folders) {
            if (toLowerUnicode(folder->name) != lowered) continue;
            matches.push_back(folder);
            named.push_back(&folderPath);
        }
        if (matches.size() == 1) return {matches.front(), std::nullopt};
        if (matches.size() > 1) {
            std::string list;
            for (const std::string* p : named) {
                if (!list.empty()) list += ", ";
                list += inQuotes(*p);
            }
            return {nullptr, "Hay " + std::to_string(matches.size()) + " carpetas llamadas " + inQuotes(*text) +
                                 " en " + inQuotes(collection.name) + ": " + list +
                                 ". Repite la llamada con la ruta completa."};
        }
    }
    return {nullptr, "No existe la carpeta " + inQuotes(*text) + " en " + inQuotes(collection.name) + "."};
}

// Walks down one name at a time, reusing the first sibling that matches ignoring case. If "API"
// exists, "api/v1/users" creates only "v1" and "users", and `created` lists those two paths from
// the outermost in.
EnsuredFolder ensureFolderPath(Collection& collection, const std::string& path) {
    EnsuredFolder out;
    std::vector<Item>* current = &collection.items;
    std::string accumulated;
    for (const std::string& name : splitFolderPath(normPath(path))) {
        accumulated = accumulated.empty() ? name : accumulated + kPathSep + name;
        const std::string lowered = toLowerUnicode(name);
        auto found = std::find_if(current->begin(), current->end(), [&](const Item& item) {
            return item.isFolder() && toLowerUnicode(item.name) == lowered;
        });
        if (found == current->end()) {
            current->push_back(Item::newFolder(name));
            // The append may move the vector's storage, so the iterator is taken again. Folders
            // higher up stay put, because only the innermost list grows.
            found = current->end() - 1;
            out.created.push_back(accumulated);
        }
        out.folder = &*found;
        current = &found->items;
    }
    return out;
}

Item* findItemById(Collection& collection, const std::string& id) {
    return collection.findItem(id);
}

// Gives the vector that directly holds the item, compared by address, or null when it is not in
// this tree.
std::vector<Item>* containerOf(Collection& collection, const Item* item) {
    struct Search {
        static std::vector<Item>* in(std::vector<Item>& items, const Item* target) {
            for (const Item& candidate : items)
                if (&candidate == target) return &items;
            for (Item& candidate : items)
                if (candidate.isFolder())
                    if (auto* found = in(candidate.items, target)) return found;
            return nullptr;
        }
    };
    return Search::in(collection.items, item);
}

// Destroys the item along with everything below it and returns false if it is not found. Pointers
// to siblings after it no longer refer to the same items.
bool detach(std::vector<Item>& items, const Item* item) {
    for (auto it = items.begin(); it != items.end(); ++it) {
        if (&*it == item) {
            items.erase(it);
            return true;
        }
    }
    for (Item& candidate : items)
        if (candidate.isFolder() && detach(candidate.items, item)) return true;
    return false;
}

Item* moveItem(Collection& collection, Item* item, Item* folder, std::optional<long long> seq) {
    // Checked before anything changes: a folder moved into itself or a descendant would lose its
    // destination when it is erased.
    if (item->isFolder() && folder && (folder == item || item->holds(folder->id)))
        throw OpError("No se puede mover " + inQuotes(item->name) + " dentro de sí misma.");
    std::vector<Item>* container = containerOf(collection, item);
    if (!container) throw OpError(inQuotes(item->name) + " ya no está en el árbol.");

    // Erasing shifts the siblings that follow, so the target is found again by its id.
    std::optional<std::string> targetId;
    if (folder) targetId = folder->id;
    // The content is taken out first, then the emptied slot is erased. The subtraction gives the
    // index and is valid only because `container` directly holds `item`.
    Item moving = std::move(*item);
    container->erase(container->begin() + (item - container->data()));

    std::vector<Item>* destination = &collection.items;
    if (targetId) {
        Item* target = collection.findFolder(*targetId);
        if (target) destination = &target->items;
    }
    auto at = destination->end();
    if (seq) {
        // The position counts after the removal: in [A, B, C], moving A to 2 gives [B, C, A]. A
        // negative value becomes 0 and one past the end appends.
        const long long clamped = std::clamp<long long>(*seq, 0, static_cast<long long>(destination->size()));
        at = destination->begin() + clamped;
    }
    // Callers must go on with this pointer, since the one they passed in no longer refers to the
    // moved item.
    return &*destination->insert(at, std::move(moving));
}

Json treeJson(const Collection& collection) {
    Json out = Json::object();
    out["collectionId"] = collection.id;
    out["name"] = collection.name;
    out["requests"] = countFolderRequests(collection.items);
    out["items"] = treeNodesOf(collection.items);
    return out;
}

}  // namespace tolvex::mcp
