/*
 * Turns the drag of one tree row onto another into at most one change of the application state.
 * The payload comes from the dragged row, the pointer's height gives a zone, and planDrop combines
 * both with the target into plain data that applyDrop then carries out. Planning does not repeat
 * the test in acceptsDrag, so that has to be asked first.
 */
#include "ui/tree/tree_drag.h"

#include <algorithm>

#include "state/app_state.h"

namespace tolvex {

TreeDrag TreeDrag::of(const TreeRow& row) {
    TreeDrag d{row.collectionId, std::nullopt};
    // A payload without an item id stands for a whole collection; the functions below branch on
    // that alone.
    if (!row.isCollection()) d.itemId = row.itemId;
    return d;
}

DropAt dropZone(double y, double height, bool inside) {
    if (height <= 0) return DropAt::despues;
    // The clamp keeps a pointer outside the row in its first or last zone. In a row 30 high, y 6
    // gives 0.2 and antes, 15 gives 0.5 and dentro.
    const double f = std::clamp(y / height, 0.0, 1.0);
    if (inside) {
        if (f < 0.3) return DropAt::antes;
        if (f <= 0.7) return DropAt::dentro;
        return DropAt::despues;
    }
    return f < 0.5 ? DropAt::antes : DropAt::despues;
}

bool insideAllowed(const TreeRow& target, const TreeDrag& drag) { return target.mayHoldItems() && drag.itemId.has_value(); }

bool acceptsDrag(const TreeRow& target, const TreeDrag& drag, const std::vector<Collection>& collections) {
    if (!drag.itemId) return target.isCollection() && target.collectionId != drag.collectionId;
    if (target.isCollection()) return true;
    const Collection* from = findCollectionIn(collections, drag.collectionId);
    const Item* dragged = from ? from->findItem(*drag.itemId) : nullptr;
    // With the dragged item not found its subtree is unknown, so only its own id is ruled out.
    if (!dragged) return target.itemId != *drag.itemId;
    return !dragged->holds(target.itemId);
}

DropCall planDrop(const TreeDrag& drag, DropAt zone, const TreeRow& target, const std::vector<Collection>& collections) {
    DropCall call;
    if (!drag.itemId) {
        if (!target.isCollection()) return call;
        for (size_t p = 0; p < collections.size(); ++p) {
            if (collections[p].id != target.collectionId) continue;
            call.kind = DropCall::Kind::reorderCollection;
            call.collectionId = drag.collectionId;
            // Counts gaps, not collections: over index 2, antes gives 2 and any other zone 3.
            call.position = static_cast<int>(zone == DropAt::antes ? p : p + 1);
            return call;
        }
        return call;
    }
    call.kind = DropCall::Kind::moveItem;
    call.itemId = *drag.itemId;
    call.fromCollectionId = drag.collectionId;
    call.intoCollectionId = target.collectionId;
    if (target.isCollection()) return call;  // always the end of the collection's top level
    if (zone == DropAt::dentro && target.kind == TreeRowKind::folder) {
        call.intoFolderId = target.itemId;
        return call;
    }
    call.intoFolderId = target.parentFolderId;
    // Lands beside the target under the same parent: at index 4, despues gives 5, otherwise 4.
    call.index = zone == DropAt::despues ? target.indexInParent + 1 : target.indexInParent;
    return call;
}

Status applyDrop(AppState& state, const DropCall& call) {
    switch (call.kind) {
    case DropCall::Kind::none: return {};
    case DropCall::Kind::reorderCollection: {
        // The plan holds only ids, so a collection that is gone by now makes the drop a successful
        // no-op.
        const Collection* c = state.findCollection(call.collectionId);
        if (!c) return {};
        return state.reorderCollection(*c, call.position);
    }
    case DropCall::Kind::moveItem: {
        const Result<std::optional<std::string>> moved = state.moveItemById(
            call.itemId, call.fromCollectionId, call.intoFolderId, call.intoCollectionId, false, call.index);
        if (!moved) return Error{moved.error()};
        return {};
    }
    }
    return {};
}

}  // namespace tolvex
