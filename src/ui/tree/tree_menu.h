#pragma once
// The context menu of each kind of tree row: its entries in order, with both texts.
#include <vector>

#include "ui/tree/tree_rows.h"

namespace tolvex {

enum class TreeAction {
    open,
    documentation,
    copyLink,
    run,
    edit,
    newRequest,
    newGrpc,
    newMcp,
    newSse,
    newFolder,
    exportCollection,
    duplicate,
    moveTo,
    copyTo,
    rename,
    remove,
};

struct TreeMenuEntry {
    TreeAction action;
    const char* en;
    const char* es;
    bool danger = false;
};

std::vector<TreeMenuEntry> treeMenuFor(TreeRowKind kind);

}  // namespace tolvex
