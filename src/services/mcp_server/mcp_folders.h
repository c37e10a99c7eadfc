#pragma once
// Folder paths and item placement for the MCP tools: agents name folders by text (a full path
// "API / Users", a path in other capitalisation, a bare folder name or a folder id), and the
// tools place items by id. Nothing here writes files or asks permission: callers do both.
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "models/collection.h"

namespace tolvex::mcp {

// A structural operation that cannot be carried out; the text goes to the agent as is.
class OpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The separator of folder paths.
inline constexpr const char* kPathSep = " / ";

// Pieces split at "/", trimmed, empty ones dropped, joined with " / ".
std::string normPath(std::string_view text);

// Every folder below `items` with its path, depth first, each folder before its children.
std::vector<std::pair<Item*, std::string>> allFolders(std::vector<Item>& items, const std::string& prefix = {});

// The folder's path in the collection; its bare name when it is no longer in the tree.
std::string folderPathOf(Collection& collection, const Item* folder);

// The folder a text names, or an error text; neither means the collection root.
struct FolderLookup {
    Item* folder = nullptr;
    std::optional<std::string> error;
};
FolderLookup resolveFolder(Collection& collection, const std::optional<std::string>& text);

// The leaf of the path, creating the missing folders; `created` lists the paths made, as
// written in the argument. The normalised path must not be empty.
struct EnsuredFolder {
    Item* folder = nullptr;
    std::vector<std::string> created;
};
EnsuredFolder ensureFolderPath(Collection& collection, const std::string& path);

// The first item, folder or request, with exactly this id (depth first), or none.
Item* findItemById(Collection& collection, const std::string& id);
// The list that directly holds the item, or none.
std::vector<Item>* containerOf(Collection& collection, const Item* item);
// Removes the item from the list or any folder below it; whether it was there.
bool detach(std::vector<Item>& items, const Item* item);
// Moves the item under `folder` (none: the root), appended or at `seq` clamped to the list
// after the removal. Throws OpError and moves nothing when it cannot. Pointers into the tree
// (the item's included) are stale afterwards; the moved item is returned.
Item* moveItem(Collection& collection, Item* item, Item* folder, std::optional<long long> seq);

// {collectionId, name, requests, items} with folders as {type, id, name, requests, items} and
// requests as {type, id, name, method}.
Json treeJson(const Collection& collection);

}  // namespace tolvex::mcp
