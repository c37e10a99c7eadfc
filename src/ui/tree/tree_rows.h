#pragma once
// The collection tree as a flat list of rows: every collection, and under each expanded node its
// items depth first, filtered by the tree search text. Built afresh on every change; the view
// only paints the rows it is given, so the list stays fluid with many thousands of requests.
#include <optional>
#include <string>
#include <vector>

#include "models/collection.h"

namespace tolvex {

class WorkspaceState;

enum class TreeRowKind { collection, folder, request };

struct TreeRow {
    TreeRowKind kind = TreeRowKind::request;
    // 0 for a collection, 1 at the top of a collection, one more per folder level.
    int depth = 0;
    bool expanded = false;  // never set on a request row
    std::string method;     // request rows: upper case, "GET" without request data
    std::string label;
    bool active = false;      // the request row of the active tab
    bool documented = false;  // a collection or folder with a non-blank description
    std::string collectionId;
    std::string itemId;  // empty on collection rows
    // Item rows: the parent folder (none at the top of a collection) and the position among all
    // siblings, shown or not.
    std::optional<std::string> parentFolderId;
    size_t indexInParent = 0;

    bool isCollection() const { return kind == TreeRowKind::collection; }
    bool container() const { return kind != TreeRowKind::request; }
    bool mayHoldItems() const { return container(); }
    // "c:<id>" or "f:<id>"; empty for a request row.
    std::string nodeKey() const;
};

enum class TreeEmpty { none, noCollections, noMatches };

struct TreeRows {
    std::vector<TreeRow> rows;
    int activeRow = -1;
    TreeEmpty empty = TreeEmpty::none;
    std::string query;  // trimmed, lower case
};

// The filter text as the matching operations take it: trimmed, ASCII lower case.
std::string treeQueryOf(const std::string& text);

// `activeItemId`: the item of the active request tab, empty when there is none.
TreeRows buildTreeRows(const std::vector<Collection>& collections, const WorkspaceState& workspace,
                       const std::string& activeItemId);

// Requests in the list and in every folder below it; folders count nothing.
int countRequests(const std::vector<Item>& items);

// The first request, in collection order and depth first inside each, that the filter's match
// test takes; folders are only searched through. None for a blank query or no match.
struct TreeHit {
    std::string collectionId;
    std::string itemId;
};
std::optional<TreeHit> firstMatchingRequest(const std::vector<Collection>& collections,
                                            const WorkspaceState& workspace, const std::string& query);

}  // namespace tolvex
