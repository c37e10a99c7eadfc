/*
 * Keeps the open workspace, the set of expanded tree nodes and the tree filter, and answers which
 * items the filter matches. Public setters change the members first and notify last, so listeners
 * read a finished state. A filter change goes through queryOf, then expandMatches walks the
 * collections and adds the keys of matching folders to expanded_. The matching methods expect that
 * prepared query, because only the field side is lowered during the comparison.
 */
#include "state/workspace_state.h"

#include <algorithm>

#include "core/text_util.h"

namespace tolvex {

namespace {

// The query is already lower case; comparing byte by byte spares a lower-case copy of every
// field on every keystroke of the tree filter.
bool contains(const std::string& field, const std::string& query) {
    // Needed for empty fields: std::search answers its first iterator for an empty query, which
    // equals end() there and would read as no match.
    if (query.empty()) return true;
    return std::search(field.begin(), field.end(), query.begin(), query.end(),
                       [](char a, char b) { return toLowerAscii(a) == b; }) != field.end();
}

// Equal length plus containment leaves only a match at position 0, so "GET" equals "get" but not
// "ge".
bool equalsLower(const std::string& field, const std::string& query) {
    return field.size() == query.size() && contains(field, query);
}

// "  Users " becomes "users". Blank text becomes empty, which the setters take as no filter to
// expand for.
std::string queryOf(const std::string& text) { return toLowerAscii(trimmed(text)); }

// Depth-first search that keeps in path the folders currently entered, outermost first. A hit
// leaves them in place and a miss pops them, so item x in folder B in folder A yields A, B without
// x itself. The pointers refer into the given items and last only as long as those vectors stay
// unchanged.
bool findPath(const std::vector<Item>& items, const std::string& id, std::vector<const Item*>& path) {
    for (const Item& it : items) {
        if (it.id == id) return true;
        if (it.isFolder()) {
            path.push_back(&it);
            if (findPath(it.items, id, path)) return true;
            path.pop_back();
        }
    }
    return false;
}

}  // namespace

// expanded_ is kept: its keys are built from ids, so nodes with the same ids in the new workspace
// stay open.
void WorkspaceState::setWorkspace(std::optional<Workspace> ws) {
    workspace_ = std::move(ws);
    notifyListeners();
}

void WorkspaceState::bumpTree() {
    ++treeTick_;
    notifyListeners();
}

void WorkspaceState::expandNode(const std::string& key) {
    // Opening a node that is already open inserts nothing and therefore notifies nobody.
    if (expanded_.insert(key).second) bumpTree();
}

void WorkspaceState::toggleNode(const std::string& key) {
    // erase answers 0 when the key was absent, meaning the node was closed and has to open.
    if (!expanded_.erase(key)) expanded_.insert(key);
    bumpTree();
}

void WorkspaceState::expandAll() {
    // Clearing first also drops keys left from nodes that are no longer in the workspace.
    expanded_.clear();
    if (workspace_) {
        for (const Collection& c : workspace_->collections) {
            expanded_.insert(collectionKey(c));
            c.forEachItem([this](const Item& it) {
                if (it.isFolder()) expanded_.insert(folderKey(it));
            });
        }
    }
    bumpTree();
}

void WorkspaceState::collapseAll() {
    expanded_.clear();
    bumpTree();
}

void WorkspaceState::setTreeQuery(const std::string& text) {
    treeQuery_ = text;
    // Matches only add to expanded_, so nodes opened by a filter stay open when the text is
    // cleared.
    if (const std::string q = queryOf(text); !q.empty()) expandMatches(q);
    notifyListeners();
}

void WorkspaceState::setDeepSearch(bool on) {
    deepSearch_ = on;
    // treeQuery_ holds the text as typed, so it is prepared again here before matching under the
    // new mode.
    if (const std::string q = queryOf(treeQuery_); !q.empty()) expandMatches(q);
    notifyListeners();
}

bool WorkspaceState::itemMatches(const Item& item, const std::string& query) const {
    if (contains(item.name, query)) return true;
    const RequestData* r = item.request ? &*item.request : nullptr;
    // The method has to match whole while the URL may match in part: "get" finds every GET
    // request, "ge" does not find them by method.
    if (r && (contains(r->url, query) || equalsLower(r->method, query))) return true;
    if (!deepSearch_) return false;
    if (contains(item.description, query)) return true;
    if (!r) return false;
    if (contains(r->body.raw, query) || contains(r->preRequest, query) || contains(r->test, query)) return true;
    for (const KeyValue& h : r->headers)
        if (contains(h.key, query) || contains(h.value, query)) return true;
    return false;
}

bool WorkspaceState::subtreeMatches(const Item& item, const std::string& query) const {
    if (itemMatches(item, query)) return true;
    if (!item.isFolder()) return false;
    for (const Item& child : item.items)
        if (subtreeMatches(child, query)) return true;
    return false;
}

bool WorkspaceState::collectionMatches(const Collection& collection, const std::string& query) const {
    if (contains(collection.name, query)) return true;
    for (const Item& it : collection.items)
        if (subtreeMatches(it, query)) return true;
    return false;
}

namespace {

// One pass from the leaves up: a folder opens when it or anything below it matches; answers
// whether anything in the list matched. Asking each folder about its whole subtree again would
// visit deep trees once per level.
bool expandMatching(const WorkspaceState& ws, std::set<std::string>& expanded, const std::vector<Item>& items,
                    const std::string& query) {
    bool any = false;
    for (const Item& it : items) {
        bool match = ws.itemMatches(it, query);
        if (it.isFolder()) {
            // Runs even when the folder itself already matched; skipping it then would leave
            // matching folders further down closed.
            const bool below = expandMatching(ws, expanded, it.items, query);
            match = match || below;
            if (match) expanded.insert(WorkspaceState::folderKey(it));
        }
        any = any || match;
    }
    return any;
}

}  // namespace

void WorkspaceState::expandMatches(const std::string& query) {
    if (!workspace_) return;
    for (const Collection& c : workspace_->collections) {
        const bool itemsMatch = expandMatching(*this, expanded_, c.items, query);
        if (itemsMatch || contains(c.name, query)) expanded_.insert(collectionKey(c));
    }
}

void WorkspaceState::expandMatchingItems(const std::vector<Item>& items, const std::string& query) {
    expandMatching(*this, expanded_, items, query);
}

std::vector<const Item*> WorkspaceState::ancestorFolders(const Collection& collection, const Item& item) {
    std::vector<const Item*> path;
    // An unknown item and an item directly in the collection both give an empty list.
    if (!findPath(collection.items, item.id, path)) return {};
    return path;
}

void WorkspaceState::revelar(const Collection& collection, const Item& item) {
    expanded_.insert(collectionKey(collection));
    for (const Item* f : ancestorFolders(collection, item)) expanded_.insert(folderKey(*f));
    // Both counters move before a single notification; calling bumpTree here would notify once
    // before revealTick_ had changed.
    ++treeTick_;
    ++revealTick_;
    notifyListeners();
}

int WorkspaceState::requestFocusTreeSearch() {
    const int before = focusTreeSearch_++;
    notifyListeners();
    return before;
}

}  // namespace tolvex
