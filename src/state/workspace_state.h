#pragma once
// The open workspace, tree expansion and tree search.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/observable.h"
#include "models/workspace.h"

namespace tolvex {

class WorkspaceState : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;

    // The open workspace; none before one is loaded.
    const std::optional<Workspace>& workspace() const { return workspace_; }
    std::optional<Workspace>& mutableWorkspace() { return workspace_; }
    // Replaces the open workspace and notifies.
    void setWorkspace(std::optional<Workspace> ws);

    // Node keys: "c:" + collection id, "f:" + folder id.
    static std::string collectionKey(const Collection& c) { return "c:" + c.id; }
    static std::string folderKey(const Item& f) { return "f:" + f.id; }

    const std::set<std::string>& expanded() const { return expanded_; }
    int treeTick() const { return treeTick_; }
    int revealTick() const { return revealTick_; }
    int focusTreeSearch() const { return focusTreeSearch_; }
    const std::string& treeQuery() const { return treeQuery_; }
    bool deepSearch() const { return deepSearch_; }

    void expandNode(const std::string& key);
    void toggleNode(const std::string& key);
    bool isNodeExpanded(const std::string& key) const { return expanded_.count(key) != 0; }
    void expandAll();
    void collapseAll();
    void setTreeQuery(const std::string& text);
    void setDeepSearch(bool on);

    // The query is already trimmed and lower case.
    bool itemMatches(const Item& item, const std::string& query) const;
    bool subtreeMatches(const Item& item, const std::string& query) const;
    bool collectionMatches(const Collection& collection, const std::string& query) const;

    // Expands the collection and every folder above the item, then asks the tree to scroll to it.
    void revelar(const Collection& collection, const Item& item);
    static std::vector<const Item*> ancestorFolders(const Collection& collection, const Item& item);
    // Returns the value before the increment.
    int requestFocusTreeSearch();

private:
    void bumpTree();
    void expandMatches(const std::string& query);
    void expandMatchingItems(const std::vector<Item>& items, const std::string& query);

    std::optional<Workspace> workspace_;
    std::set<std::string> expanded_;
    int treeTick_ = 0;
    std::string treeQuery_;
    bool deepSearch_ = false;
    int revealTick_ = 0;
    int focusTreeSearch_ = 0;
};

}  // namespace tolvex
