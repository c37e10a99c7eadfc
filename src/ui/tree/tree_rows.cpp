/*
 * Flattens the nested collections into the rows the tree view paints, and searches the same data
 * for the first matching request. buildTreeRows adds one row per collection and lets Builder walk
 * the items below it, appending to a shared list and cutting back whatever turns out not to match.
 * Expansion and item matching are asked of the workspace state, while the query is normalised once
 * so that all tests see the same text. Nothing is kept between calls.
 */
#include "ui/tree/tree_rows.h"

#include "core/text_util.h"
#include "state/workspace_state.h"

namespace tolvex {

namespace {

// One walk per build: every item's match test runs once, and a row pushed for a folder or a
// collection is taken back when nothing in it matches.
struct Builder {
    // The references point into buildTreeRows' arguments and its result, so a Builder must not
    // outlive that call, and the query must not change during the walk.
    const WorkspaceState& ws;
    const std::string& query;
    const std::string& activeItemId;
    TreeRows& out;
    std::string key;  // reused buffer for node keys

    // The prefixes passed here have to agree with TreeRow::nodeKey, or the view and this walk
    // would look up different nodes.
    bool expanded(const char* prefix, const std::string& id) {
        key.assign(prefix);
        key += id;
        return ws.isNodeExpanded(key);
    }

    // Appends the rows of the list when `emit` is set; answers whether anything in it matches
    // the query (always true without one).
    bool items(const Collection& c, const std::vector<Item>& list, int depth, const std::string* parent, bool emit) {
        const bool filtering = !query.empty();
        if (!filtering && !emit) return !list.empty();
        bool any = false;
        for (size_t i = 0; i < list.size(); ++i) {
            const Item& it = list[i];
            // An index rather than a reference marks the row, because deeper calls append to the
            // same vector and may move its storage.
            const size_t mark = out.rows.size();
            if (emit) {
                TreeRow& row = out.rows.emplace_back();
                row.depth = depth;
                row.label = it.name;
                row.collectionId = c.id;
                row.itemId = it.id;
                if (parent) row.parentFolderId = *parent;
                row.indexInParent = i;
                row.kind = it.isFolder() ? TreeRowKind::folder : TreeRowKind::request;
            }
            bool matched = !filtering || ws.itemMatches(it, query);
            if (it.isFolder()) {
                // Below a closed node nothing is emitted, so the expansion state is not even asked
                // there.
                const bool open = emit && expanded("f:", it.id);
                if (emit) {
                    TreeRow& row = out.rows[mark];
                    row.expanded = open;
                    row.documented = !isBlank(it.description);
                }
                // Without a match of its own, a folder is listed only for what lies below it.
                if (open || (filtering && !matched)) {
                    // Passing `open` as `emit` lets a closed folder be probed for matches without
                    // listing its children. A closed folder whose only match is a request inside
                    // it thus appears as a single row.
                    const bool below = items(c, it.items, depth + 1, &it.id, open);
                    if (!matched) matched = below;
                }
            } else if (emit) {
                TreeRow& row = out.rows[mark];
                row.method = it.request ? toUpperAscii(it.request->method) : std::string("GET");
            }
            if (!matched) {
                // Cuts off this row and everything appended after it, which can only be its own
                // descendants.
                if (emit) out.rows.resize(mark);
                continue;
            }
            any = true;
            if (emit && !it.isFolder() && !activeItemId.empty() && it.id == activeItemId) {
                out.rows[mark].active = true;
                // The index stays valid: a matching request makes each folder above it and its
                // collection count as matched, so none of them is cut back later.
                out.activeRow = static_cast<int>(mark);
            }
        }
        return any;
    }
};

// Goes through folders whether they are expanded or not. A folder whose own name matches is never
// the answer, only a request is. The pointer refers into the given list and lasts no longer than
// it.
const Item* firstIn(const std::vector<Item>& items, const WorkspaceState& ws, const std::string& query) {
    for (const Item& it : items) {
        if (it.isFolder()) {
            if (const Item* hit = firstIn(it.items, ws, query)) return hit;
        } else if (ws.subtreeMatches(it, query)) {
            return &it;
        }
    }
    return nullptr;
}

}  // namespace

std::string TreeRow::nodeKey() const {
    switch (kind) {
    case TreeRowKind::collection: return "c:" + collectionId;
    case TreeRowKind::folder: return "f:" + itemId;
    case TreeRowKind::request: break;
    }
    return {};
}

std::string treeQueryOf(const std::string& text) { return toLowerAscii(trimmed(text)); }

TreeRows buildTreeRows(const std::vector<Collection>& collections, const WorkspaceState& workspace,
                       const std::string& activeItemId) {
    TreeRows out;
    out.query = treeQueryOf(workspace.treeQuery());
    // Told apart from a filter without matches, so the view can show a different empty state. The
    // query is already filled in at this point.
    if (collections.empty()) {
        out.empty = TreeEmpty::noCollections;
        return out;
    }
    Builder b{workspace, out.query, activeItemId, out, {}};
    bool any = false;
    for (const Collection& c : collections) {
        const size_t mark = out.rows.size();
        TreeRow& row = out.rows.emplace_back();
        row.kind = TreeRowKind::collection;
        row.label = c.name;
        row.collectionId = c.id;
        row.documented = !isBlank(c.description);
        row.expanded = b.expanded("c:", c.id);
        // Copied out before the walk: b.items appends to out.rows, which may reallocate and leave
        // `row` dangling.
        const bool open = row.expanded;
        const bool nameMatch = out.query.empty() || toLowerAscii(c.name).find(out.query) != std::string::npos;
        // A collection listed for its name alone still lists only the items that match.
        const bool itemsMatch = (open || !nameMatch) && b.items(c, c.items, 1, nullptr, open);
        if (!nameMatch && !itemsMatch) {
            out.rows.resize(mark);
            continue;
        }
        any = true;
    }
    if (!any) out.empty = TreeEmpty::noMatches;
    return out;
}

// A folder with two requests and a subfolder holding one more gives 3; an empty list gives 0.
int countRequests(const std::vector<Item>& items) {
    int n = 0;
    for (const Item& it : items) n += it.isFolder() ? countRequests(it.items) : 1;
    return n;
}

std::optional<TreeHit> firstMatchingRequest(const std::vector<Collection>& collections,
                                            const WorkspaceState& workspace, const std::string& query) {
    const std::string q = treeQueryOf(query);
    // An empty query would match everything, so it is turned away before the search.
    if (q.empty()) return std::nullopt;
    for (const Collection& c : collections)
        if (const Item* hit = firstIn(c.items, workspace, q)) return TreeHit{c.id, hit->id};
    return std::nullopt;
}

}  // namespace tolvex
