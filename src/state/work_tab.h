#pragma once
// Editor tabs: the common base and the kinds the window can show.
#include <string>

namespace tolvex {

enum class TabKind { Request, Env, Collection, Doc, Vault, CheatSheet, Flow, Diff, Ws };

class WorkTab {
public:
    explicit WorkTab(TabKind kind) : kind_(kind) {}
    virtual ~WorkTab() = default;
    WorkTab(const WorkTab&) = delete;
    WorkTab& operator=(const WorkTab&) = delete;

    TabKind kind() const { return kind_; }
    virtual std::string title() const = 0;
    // Unsaved edits; only request tabs hold edits that closing the window could lose.
    virtual bool dirty() const { return false; }
    // Collection and documentation tabs of a folder (rather than a whole collection).
    virtual bool forFolder() const { return false; }
    // A WebSocket tab's connection status ("connected" while connected); empty for other kinds.
    virtual std::string connectionStatus() const { return {}; }

    bool pinned = false;
    bool preview = false;

private:
    TabKind kind_;
};

}  // namespace tolvex
