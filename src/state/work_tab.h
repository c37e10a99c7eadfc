#pragma once
// Editor tabs: the observable base and the kinds the main area can show. Tabs name the model
// objects they show by id and read them through a lookup, because the workspace is a tree of
// plain values that a reload replaces wholesale.
#include <functional>
#include <optional>
#include <string>

#include "core/observable.h"

namespace tolvex {

struct Collection;
class Item;
struct Environment;
struct Flow;

enum class TabKind { Request, Env, Collection, Doc, Vault, CheatSheet, Flow, Diff, Ws };

// Where tabs find the objects they show; the application state answers from the open
// workspace and the drafts. Pointers are valid until the model next changes.
class TabLookup {
public:
    virtual ~TabLookup() = default;
    virtual const Collection* findCollection(const std::string& id) const = 0;
    virtual const Item* findItem(const std::string& collectionId, const std::string& itemId) const = 0;
    virtual const Environment* findEnvironment(const std::string& id) const = 0;
    virtual const Flow* findFlow(const std::string& id) const = 0;
};

class WorkTab : public Observable {
    Q_OBJECT
public:
    explicit WorkTab(TabKind kind) : kind_(kind) {}

    TabKind kind() const { return kind_; }
    virtual std::string title() const = 0;
    // The persistent reference text of the tab (stored session, closed and recent lists).
    // Kinds that cannot be rebuilt answer "tab:" and their identity.
    virtual std::string reference() const;
    // Unsaved edits; only request tabs hold edits that closing the window could lose.
    virtual bool dirty() const { return false; }
    // Tells the listeners to redraw, unless the tab was disposed.
    virtual void refresh() {
        if (!disposed_) notifyListeners();
    }
    // Final: releases listeners and resources; a disposed tab is never used again.
    virtual void dispose();
    bool disposed() const { return disposed_; }
    // Collection and documentation tabs of a folder (rather than a whole collection).
    virtual bool forFolder() const { return false; }
    // A WebSocket tab's connection status ("connected" while connected); empty for other kinds.
    virtual std::string connectionStatus() const { return {}; }

    bool pinned = false;
    bool preview = false;

private:
    TabKind kind_;
    bool disposed_ = false;
};

// A collection's or a folder's settings (or, for DocTab, its documentation).
class CollectionTab : public WorkTab {
    Q_OBJECT
public:
    CollectionTab(const TabLookup& lookup, std::string collectionId, std::optional<std::string> folderId,
                  TabKind kind = TabKind::Collection)
        : WorkTab(kind), collectionId(std::move(collectionId)), folderId(std::move(folderId)), lookup_(lookup) {}
    std::string title() const override;
    // "coll:" (or "doc:") + collection id + "/" + folder id (nothing for the collection itself).
    std::string reference() const override;
    bool forFolder() const override { return folderId.has_value(); }

    std::string collectionId;
    std::optional<std::string> folderId;  // none: the collection itself

private:
    const TabLookup& lookup_;
};

class DocTab : public CollectionTab {
    Q_OBJECT
public:
    DocTab(const TabLookup& lookup, std::string collectionId, std::optional<std::string> folderId)
        : CollectionTab(lookup, std::move(collectionId), std::move(folderId), TabKind::Doc) {}
};

class FlowTab : public WorkTab {
    Q_OBJECT
public:
    FlowTab(const TabLookup& lookup, std::string flowId) : WorkTab(TabKind::Flow), flowId(std::move(flowId)), lookup_(lookup) {}
    std::string title() const override;
    std::string reference() const override { return "flow:" + flowId; }
    std::string flowId;

private:
    const TabLookup& lookup_;
};

class EnvTab : public WorkTab {
    Q_OBJECT
public:
    EnvTab(const TabLookup& lookup, std::string environmentId)
        : WorkTab(TabKind::Env), environmentId(std::move(environmentId)), lookup_(lookup) {}
    std::string title() const override;
    std::string reference() const override { return "env:" + environmentId; }

    std::string environmentId;
    double scrollOffset = 0.0;  // scroll position of its editor
    bool addVar = false;        // the editor is asked to start adding a variable

private:
    const TabLookup& lookup_;
};

class VaultTab : public WorkTab {
    Q_OBJECT
public:
    VaultTab() : WorkTab(TabKind::Vault) {}
    std::string title() const override { return "Vault"; }
    std::string reference() const override { return "vault"; }
};

class CheatSheetTab : public WorkTab {
    Q_OBJECT
public:
    CheatSheetTab() : WorkTab(TabKind::CheatSheet) {}
    std::string title() const override;
    std::string reference() const override { return "sheet"; }
};

class DiffTab : public WorkTab {
    Q_OBJECT
public:
    explicit DiffTab(std::string path) : WorkTab(TabKind::Diff), path(std::move(path)) {}
    std::string title() const override;

    std::string path;                      // what is compared, usually a file path
    std::optional<std::string> diffText;   // the unified diff, none until loaded
    std::optional<std::string> badge;      // branch or short commit label
    std::optional<std::string> arrowTarget;  // what the diff compares against
};

}  // namespace tolvex
