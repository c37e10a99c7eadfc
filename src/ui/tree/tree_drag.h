#pragma once
// Drag and drop between rows of the collection tree: which rows take a dragged row, the zone
// under the pointer, and the one state operation a drop turns into.
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "models/collection.h"
#include "ui/tree/tree_rows.h"

namespace tolvex {

class AppState;

// What a drag carries: the row's collection and, for a folder or request row, its item.
struct TreeDrag {
    std::string collectionId;
    std::optional<std::string> itemId;
    static TreeDrag of(const TreeRow& row);
};

// Where a drop lands relative to the target row.
enum class DropAt { antes, dentro, despues };

// `y` is the pointer's distance from the row's top. A row not laid out yet (height 0) answers
// `despues`. With inside allowed: below 0.3 before, up to 0.7 inside, above after; without:
// below 0.5 before, else after.
DropAt dropZone(double y, double height, bool insideAllowed);
// Inside is offered only by rows that may hold items, and only to a dragged item.
bool insideAllowed(const TreeRow& target, const TreeDrag& drag);

// Whether the row takes the payload: a collection only onto another collection's row; an item
// onto any collection row, and onto any item row but itself and its own subtree.
bool acceptsDrag(const TreeRow& target, const TreeDrag& drag, const std::vector<Collection>& collections);

// The state call a drop makes.
struct DropCall {
    enum class Kind { none, reorderCollection, moveItem } kind = Kind::none;
    // reorderCollection: the dragged collection and its new position.
    std::string collectionId;
    int position = 0;
    // moveItem
    std::string itemId;
    std::string fromCollectionId;
    std::optional<std::string> intoFolderId;
    std::string intoCollectionId;
    std::optional<size_t> index;
};

DropCall planDrop(const TreeDrag& drag, DropAt zone, const TreeRow& target, const std::vector<Collection>& collections);

// Makes the call through the application state; the error when its write failed.
Status applyDrop(AppState& state, const DropCall& call);

}  // namespace tolvex
