#pragma once
// What the rows of the collection tree do: the click of a row and the entries of its menu.
// Every flow looks its collection and item up again by id after each dialog, because the
// workspace may have been reloaded or edited meanwhile.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "ui/tree/tree_menu.h"
#include "ui/tree/tree_rows.h"

namespace tolvex {

class AppState;

// Services of other parts of the window that the tree calls; each has a working default.
struct TreeHooks {
    // Opens the collection runner for the collection, limited to the folder when one is given.
    std::function<void(QWidget* context, const std::string& collectionId, const std::optional<std::string>& folderId)>
        showRunner;
    // The share link of a collection, or of a request of it when an item id is given; none when
    // no link can be made.
    std::function<std::optional<std::string>(AppState& state, const std::string& collectionId,
                                             const std::optional<std::string>& itemId)>
        deepLinkFor;
};
TreeHooks& treeHooks();

// The click of a row: a collection or folder row toggles its node and opens its settings tab;
// a request row opens the request.
void treeRowClicked(AppState& state, const TreeRow& row);

// Runs one menu entry; the row is a copy taken when the menu opened.
QCoro::Task<void> runTreeAction(QWidget* context, AppState& state, TreeRow row, TreeAction action);

// The flows behind some entries, also used on their own.
QCoro::Task<void> renameRowFlow(QWidget* context, AppState& state, TreeRow row);
QCoro::Task<void> newFolderFlow(QWidget* context, AppState& state, std::string collectionId,
                                std::optional<std::string> folderId);
QCoro::Task<void> deleteItemFlow(QWidget* context, AppState& state, std::string collectionId, std::string itemId);
QCoro::Task<void> deleteCollectionFlow(QWidget* context, AppState& state, std::string collectionId);

// The confirmation texts of the two deletions (English or Spanish by `es`).
QString deleteItemMessage(const QString& name, int requests, bool es);
QString deleteCollectionMessage(const QString& name, int requests, bool es);

// How long the confirm button of a tree deletion stays locked.
inline constexpr int kTreeDeleteHoldSeconds = 2;

}  // namespace tolvex
