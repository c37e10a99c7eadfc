#include "ui/tree/tree_rows.h"

#include "core/text_util.h"
#include "state/workspace_state.h"

namespace tolvex {

namespace {

struct Builder {
    const WorkspaceState& ws;
    const std::string& query;
    const std::string& activeItemId;
    TreeRows& out;
    std::string key;  // reused buffer for node keys

    bool expanded(const char* prefix, const std::string& id) {
        key.assign(prefix);
        key += id;
        return ws.isNodeExpanded(key);
    }

    void items(const Collection& c, const std::vector<Item>& list, int depth, const std::string* parent) {
        for (size_t i = 0; i < list.size(); ++i) {
            const Item& it = list[i];
            if (!query.empty() && !ws.subtreeMatches(it, query)) continue;
            TreeRow& row = out.rows.emplace_back();
            row.depth = depth;
            row.label = it.name;
            row.collectionId = c.id;
            row.itemId = it.id;
            if (parent) row.parentFolderId = *parent;
            row.indexInParent = i;
            if (it.isFolder()) {
                row.kind = TreeRowKind::folder;
                row.expanded = expanded("f:", it.id);
                row.documented = !isBlank(it.description);
                if (row.expanded) items(c, it.items, depth + 1, &it.id);
            } else {
                row.kind = TreeRowKind::request;
                row.method = it.request ? toUpperAscii(it.request->method) : std::string("GET");
                if (!activeItemId.empty() && it.id == activeItemId) {
                    row.active = true;
                    out.activeRow = static_cast<int>(out.rows.size()) - 1;
                }
            }
        }
    }
};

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
    if (collections.empty()) {
        out.empty = TreeEmpty::noCollections;
        return out;
    }
    Builder b{workspace, out.query, activeItemId, out, {}};
    bool any = false;
    for (const Collection& c : collections) {
        if (!out.query.empty() && !workspace.collectionMatches(c, out.query)) continue;
        any = true;
        TreeRow& row = out.rows.emplace_back();
        row.kind = TreeRowKind::collection;
        row.label = c.name;
        row.collectionId = c.id;
        row.documented = !isBlank(c.description);
        row.expanded = b.expanded("c:", c.id);
        if (row.expanded) b.items(c, c.items, 1, nullptr);
    }
    if (!any) out.empty = TreeEmpty::noMatches;
    return out;
}

int countRequests(const std::vector<Item>& items) {
    int n = 0;
    for (const Item& it : items) n += it.isFolder() ? countRequests(it.items) : 1;
    return n;
}

std::optional<TreeHit> firstMatchingRequest(const std::vector<Collection>& collections,
                                            const WorkspaceState& workspace, const std::string& query) {
    const std::string q = treeQueryOf(query);
    if (q.empty()) return std::nullopt;
    for (const Collection& c : collections)
        if (const Item* hit = firstIn(c.items, workspace, q)) return TreeHit{c.id, hit->id};
    return std::nullopt;
}

}  // namespace tolvex
