#pragma once
// Helpers of the documentation views and the move/copy dialog over the application state's tree
// operations: lookups by id, writing a collection, the documentation text of a DocTab, the
// destinations the move/copy dialog offers, and moving or copying by ids.
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "models/collection.h"

namespace tolvex {

class AppState;
class DocTab;

// ---- lookups in the open workspace (none when nothing is open or nothing matches) ----
Collection* findCollection(AppState& state, const std::string& collectionId);
// An item anywhere in the collection's tree.
Item* findItemIn(Collection& collection, const std::string& itemId);
const Item* findItemIn(const Collection& collection, const std::string& itemId);
// The collections of the open workspace in display order; empty when none is open.
std::vector<Collection>* workspaceCollections(AppState& state);

// Writes the collection into the open workspace, asks for a git status refresh and notifies the
// workspace state. An error when no workspace is open or the write fails.
Status saveCollectionNow(AppState& state, Collection& collection);

// ---- documentation of a collection or folder ----
// The folder's description when the tab names a folder, else the collection's; none when the
// tab's collection or folder no longer exists.
std::optional<std::string> docTabMarkdown(AppState& state, const DocTab& tab);
// Stores the text in that same field (in memory; the caller saves). False when it is gone.
bool setDocTabMarkdown(AppState& state, const DocTab& tab, const std::string& text);

// ---- move or copy ----

// One destination of the move/copy dialog: a collection (no folder, depth 0) or a folder.
struct MoveDestination {
    std::string collectionId;
    std::string collectionName;
    std::optional<std::string> folderId;
    std::string folderName;
    int depth = 0;
    bool operator==(const MoveDestination&) const = default;
};

// Every collection, each followed by its folders depth first in stored order; requests are
// never listed. `excludedId` (the item being moved) leaves out that folder and everything below
// it. A non-empty filter (trimmed, lower case) keeps rows whose collection name or own folder
// name contains it.
std::vector<MoveDestination> moveDestinations(const std::vector<Collection>& collections,
                                              const std::optional<std::string>& excludedId, const std::string& filter);

// The text a toast names a destination by: the collection's name, or the collection's name,
// " / " and the folder's own name.
std::string destinationLabel(const MoveDestination& destination);

// The application state's move (or copy) by ids, for the move/copy dialog: the item goes into the
// folder or the top level of the target collection, at `index` (clamped) or at the end. The id of
// the inserted item, or none when an id is unknown, the folder is not a folder or the move was
// refused (into the item itself or its own subtree); a failed write is logged and announced.
std::optional<std::string> moveItemInto(AppState& state, const std::string& itemId, const std::string& fromCollectionId,
                                        const std::optional<std::string>& intoFolderId,
                                        const std::string& intoCollectionId, bool copy,
                                        std::optional<size_t> index = std::nullopt);

}  // namespace tolvex
