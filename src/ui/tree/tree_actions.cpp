/*
 * Carries out clicks and menu entries on tree rows by turning the ids in a row into live pointers,
 * then calling the state or starting a dialog flow. `runTreeAction` is the dispatcher: short
 * actions finish inside its switch, while those that wait for the user hand back a task that is
 * awaited at the end. The flows share one pattern: resolve ids, ask, resolve again, change the
 * state, report through `shown`. Pointers into the state are not carried across a dialog, and the
 * widget is held in a `QPointer` because it may be destroyed meanwhile. The state is held by
 * reference, so it must outlive every running flow.
 */
#include "ui/tree/tree_actions.h"

#include <QApplication>
#include <QClipboard>

#include "core/log.h"
#include "core/text_util.h"
#include "state/app_state.h"
#include "ui/app_scope.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/dialogs/doc_dialog.h"
#include "ui/dialogs/export_flows.h"
#include "ui/dialogs/move_copy_dialog.h"
#include "ui/dialogs/runner_dialog.h"
#include "core/spawn.h"
#include "ui/theme/locale_scope.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

bool isEs(const QWidget* context) { return L10nScope::of(context)->isEs(); }


// The one place a tree flow shows the error of a state operation; true when it succeeded.
template <typename R>
bool shown(QWidget* context, const char* what, const R& outcome) {
    // Works for any outcome type that converts to bool and has a string `error()`. A null
    // `context` is allowed: flows pass a `QPointer`, which turns null once its widget is
    // destroyed, and the failure is then logged without a toast.
    if (outcome) return true;
    qCWarning(lcCore, "tree %s failed: %s", what, outcome.error().c_str());
    if (context) toast(context, QString::fromStdString(outcome.error()));
    return false;
}

// Borrowed pointers into the state's own data. They are good for immediate use only and must be
// looked up again after a `co_await` or a call that may change the tree.
struct Target {
    Collection* collection = nullptr;
    Item* item = nullptr;  // none for a collection row
};

// An empty `itemId` means the collection itself. A null `item` can therefore mean "not asked for"
// or "not found", and callers tell these apart by the row kind or the id they passed. A non-null
// `item` implies a non-null `collection`, so checking `item` alone is enough when an item is
// required.
Target lookUp(AppState& state, const std::string& collectionId, const std::string& itemId) {
    Target t;
    t.collection = state.collectionById(collectionId);
    if (t.collection && !itemId.empty()) t.item = t.collection->findItem(itemId);
    return t;
}

void openNewDraft(QWidget* context, AppState& state, const TreeRow& row, TreeAction action) {
    Target t = lookUp(state, row.collectionId, row.itemId);
    if (!t.collection) return;
    DraftOptions o;
    o.destino = t.collection;
    // Only a folder row supplies a folder; for other rows the draft gets the collection alone as
    // its destination.
    o.folder = row.kind == TreeRowKind::folder ? t.item : nullptr;
    switch (action) {
    case TreeAction::newGrpc: o.kind = RequestKind::grpc; break;
    case TreeAction::newMcp: o.kind = RequestKind::mcp; break;
    case TreeAction::newSse: o.kind = RequestKind::sse; break;
    // `newRequest` has no case of its own and ends here as a plain HTTP draft.
    default: o.kind = RequestKind::http; break;
    }
    state.newDraft(o);
}

void copyLink(QWidget* context, AppState& state, const TreeRow& row) {
    std::optional<std::string> link;
    const std::optional<std::string> item = row.isCollection() ? std::nullopt : std::optional<std::string>(row.itemId);
    if (treeHooks().deepLinkFor) link = treeHooks().deepLinkFor(state, row.collectionId, item);
    // Without a link the clipboard keeps its content and no toast claims a copy.
    if (!link) return;
    QApplication::clipboard()->setText(QString::fromStdString(*link));
    toast(context, row.isCollection()
                       ? tr2(context, "Link copied · opening it lands on this collection",
                             "Liga copiada · quien la abra llegará a esta colección")
                       : tr2(context, "Link copied · opening it lands on this request",
                             "Liga copiada · quien la abra llegará a esta request"));
}

// `row` is taken by value because a coroutine copies value parameters into its frame, whereas a
// reference could dangle once the caller has gone on.
QCoro::Task<void> requestDocumentation(QWidget* context, AppState& state, TreeRow row) {
    Target t = lookUp(state, row.collectionId, row.itemId);
    if (!t.item) co_return;
    AppState* s = &state;
    QPointer<QWidget> view(context);
    // Saving goes by ids and not through `t.item`, since the item may have been replaced while the
    // dialog was open. The widget is captured as a `QPointer` for the same reason.
    auto onSave = [s, view, col = row.collectionId, id = row.itemId](const QString& text) {
        shown(view, "save documentation", s->setDocumentation(col, id, text.toStdString()));
    };
    QCoro::Task<void> dialog = showDocumentation(context, QString::fromStdString(t.item->description), onSave,
                                                 QString::fromStdString(t.item->name));
    co_await std::move(dialog);
}

}  // namespace

TreeHooks& treeHooks() {
    // Built once, on the first call, by the lambda invoked in place. Callers get a mutable
    // reference, so replacing a hook affects every later use in the process.
    static TreeHooks hooks = [] {
        TreeHooks h;
        h.showRunner = [](QWidget* context, const std::string& collectionId,
                          const std::optional<std::string>& folderId) {
            if (!context) return;
            // A widget with no `AppState` in its scope opens no runner.
            if (AppState* s = AppScope::maybeRead(context))
                spawn(showRunner(context, *s, collectionId, folderId), "runner dialog");
        };
        h.deepLinkFor = [](AppState& state, const std::string& collectionId,
                           const std::optional<std::string>& itemId) -> std::optional<std::string> {
            Collection* collection = state.collectionById(collectionId);
            if (!collection) return std::nullopt;
            const Item* item = itemId ? state.findItem(collectionId, *itemId) : nullptr;
            // An item id that no longer resolves yields no link, instead of falling back to a link
            // to the whole collection. Below this line a null `item` means that the collection was
            // asked for.
            if (itemId && !item) return std::nullopt;
            return state.deepLinkFor(*collection, item);
        };
        return h;
    }();
    return hooks;
}

void treeRowClicked(AppState& state, const TreeRow& row) {
    Target t = lookUp(state, row.collectionId, row.itemId);
    if (!t.collection) return;
    switch (row.kind) {
    case TreeRowKind::collection:
        // The node is toggled before the tab opens, and the collection is looked up again in
        // between so that no pointer from before the state change is used.
        state.workspaceState().toggleNode(row.nodeKey());
        t = lookUp(state, row.collectionId, {});
        if (t.collection) state.openCollectionTab(*t.collection);
        return;
    case TreeRowKind::folder:
        state.workspaceState().toggleNode(row.nodeKey());
        // A folder that is not found still has its node toggled, but opens no tab.
        t = lookUp(state, row.collectionId, row.itemId);
        if (t.collection && t.item) state.openCollectionTab(*t.collection, t.item);
        return;
    case TreeRowKind::request:
        if (t.item) state.openRequest(*t.collection, *t.item);
        return;
    }
}

QCoro::Task<void> runTreeAction(QWidget* context, AppState& state, TreeRow row, TreeAction action) {
    Target t = lookUp(state, row.collectionId, row.itemId);
    // The row was copied when the menu opened, so its collection or item may be gone by now; the
    // action then ends silently.
    if (!t.collection || (!row.isCollection() && !t.item)) co_return;
    // Null for both collection and request rows. In the calls below a null folder, or an empty
    // `folderId`, stands for the collection as a whole.
    const Item* folder = row.kind == TreeRowKind::folder ? t.item : nullptr;
    const std::optional<std::string> folderId = folder ? std::optional<std::string>(row.itemId) : std::nullopt;
    // Flows that wait on a dialog hand their task out here; it is awaited as a named value.
    std::optional<QCoro::Task<void>> next;
    switch (action) {
    case TreeAction::open:
        state.openRequest(*t.collection, *t.item);
        break;
    case TreeAction::documentation:
        // A request's documentation is edited in a dialog that must be awaited, while collections
        // and folders show theirs in a tab that opens at once.
        if (row.kind == TreeRowKind::request) next.emplace(requestDocumentation(context, state, row));
        else state.openDocTab(*t.collection, folder);
        break;
    case TreeAction::copyLink: copyLink(context, state, row); break;
    case TreeAction::run:
        if (treeHooks().showRunner) treeHooks().showRunner(context, row.collectionId, folderId);
        break;
    case TreeAction::edit:
        state.openCollectionTab(*t.collection, folder);
        break;
    case TreeAction::newRequest:
    case TreeAction::newGrpc:
    case TreeAction::newMcp:
    case TreeAction::newSse: openNewDraft(context, state, row, action); break;
    case TreeAction::newFolder: next.emplace(newFolderFlow(context, state, row.collectionId, folderId)); break;
    case TreeAction::exportCollection: next.emplace(exportCollection(context, *t.collection)); break;
    case TreeAction::duplicate: {
        // Passes a separate copy, so the argument does not refer into the very item list that the
        // duplication changes.
        const Item copy = *t.item;
        shown(context, "duplicate", state.duplicateItem(*t.collection, copy));
        break;
    }
    case TreeAction::moveTo:
    case TreeAction::copyTo:
        // Both entries share one flow; the last argument is true for a copy and false for a move.
        next.emplace(moveOrCopyItemFlow(context, row.collectionId, row.itemId, action == TreeAction::copyTo));
        break;
    case TreeAction::rename: next.emplace(renameRowFlow(context, state, row)); break;
    case TreeAction::remove:
        if (row.isCollection()) next.emplace(deleteCollectionFlow(context, state, row.collectionId));
        else next.emplace(deleteItemFlow(context, state, row.collectionId, row.itemId));
        break;
    }
    // Still empty when the action finished inside the switch. Otherwise the task lives in this
    // coroutine's frame until the flow has ended.
    if (next) co_await std::move(*next);
}

QCoro::Task<void> renameRowFlow(QWidget* context, AppState& state, TreeRow row) {
    QPointer<QWidget> view(context);
    Target t = lookUp(state, row.collectionId, row.itemId);
    if (!t.collection || (!row.isCollection() && !t.item)) co_return;
    const QString title = row.isCollection() ? tr2(context, "Rename collection", "Renombrar colección")
                                             : tr2(context, "Rename", "Renombrar");
    const QString initial = QString::fromStdString(row.isCollection() ? t.collection->name : t.item->name);
    QCoro::Task<std::optional<QString>> asking = promptText(context, title, QString(), initial);
    const std::optional<QString> answer = co_await std::move(asking);
    // Cancelling gives no answer and a blank name counts as none, so both leave the row unchanged.
    if (!answer || isBlank(answer->toStdString())) co_return;
    // The pointers from before the dialog may be stale, so the ids are resolved again and checked
    // in the same way.
    t = lookUp(state, row.collectionId, row.itemId);
    if (!t.collection || (!row.isCollection() && !t.item)) co_return;
    const std::string name = answer->toStdString();
    if (row.isCollection()) {
        shown(view, "rename collection", state.renameCollection(*t.collection, name));
    } else {
        const Item target = *t.item;
        shown(view, "rename", state.renameItem(*t.collection, target, name));
    }
}

QCoro::Task<void> newFolderFlow(QWidget* context, AppState& state, std::string collectionId,
                                std::optional<std::string> folderId) {
    QPointer<QWidget> view(context);
    QCoro::Task<std::optional<QString>> asking = promptText(context, tr2(context, "New folder", "Nueva carpeta"));
    const std::optional<QString> answer = co_await std::move(asking);
    if (!answer || isBlank(answer->toStdString())) co_return;
    // Without a folder id the empty string makes `lookUp` skip the item, and the null `t.item`
    // later tells `addFolder` to use the top level.
    Target t = lookUp(state, collectionId, folderId.value_or(""));
    // A parent folder that vanished during the dialog must stop the flow here; its null `t.item`
    // would otherwise read as "top level" and put the new folder in the wrong place.
    if (!t.collection || (folderId && !t.item)) co_return;
    const std::string name = trimmed(answer->toStdString());
    if (!shown(view, "new folder", state.addFolder(*t.collection, name, t.item))) co_return;
    // Opens the parent only after the folder was added, so the new row can be seen. Folder keys
    // start with `f:` and collection keys with `c:`, so folder id `12` gives `f:12`.
    state.workspaceState().expandNode(folderId ? "f:" + *folderId : "c:" + collectionId);
}

// A count of 0 covers both a single request and a folder without requests, and gives the short
// question. With 3 the English text ends in "and its 3 request(s)?".
QString deleteItemMessage(const QString& name, int requests, bool es) {
    if (requests == 0) return (es ? QStringLiteral("¿Eliminar ") : QStringLiteral("Delete ")) + quotedName(name) + QStringLiteral("?");
    const QString n = QString::number(requests);
    return es ? QStringLiteral("¿Eliminar ") + quotedName(name) + QStringLiteral(" y sus ") + n + QStringLiteral(" request(s)?")
              : QStringLiteral("Delete ") + quotedName(name) + QStringLiteral(" and its ") + n + QStringLiteral(" request(s)?");
}

QString deleteCollectionMessage(const QString& name, int requests, bool es) {
    if (requests == 0)
        return es ? QStringLiteral("¿Eliminar ") + quotedName(name) + QStringLiteral(" del workspace?")
                  : QStringLiteral("Delete ") + quotedName(name) + QStringLiteral(" from the workspace?");
    const QString n = QString::number(requests);
    return es ? QStringLiteral("¿Eliminar ") + quotedName(name) + QStringLiteral(" con ") + n +
                    QStringLiteral(" request(s) del workspace?")
              : QStringLiteral("Delete ") + quotedName(name) + QStringLiteral(" with ") + n +
                    QStringLiteral(" request(s) from the workspace?");
}

QCoro::Task<void> deleteItemFlow(QWidget* context, AppState& state, std::string collectionId, std::string itemId) {
    QPointer<QWidget> view(context);
    Target t = lookUp(state, collectionId, itemId);
    if (!t.item) co_return;
    // Name and count are copied out before the dialog: the toast still needs the name after the
    // item has been deleted.
    const QString name = QString::fromStdString(t.item->name);
    const bool folder = t.item->isFolder();
    const int count = folder ? countRequests(t.item->items) : 0;
    const QString title = folder ? tr2(context, "Delete folder", "Eliminar carpeta") : tr2(context, "Delete request", "Eliminar request");
    DestructiveOptions options;
    options.holdSeconds = kTreeDeleteHoldSeconds;
    QCoro::Task<bool> asking = confirmDestructive(context, deleteItemMessage(name, count, isEs(context)), title, options);
    const bool ok = co_await std::move(asking);
    if (!ok) co_return;
    t = lookUp(state, collectionId, itemId);
    if (!t.item) co_return;
    // A copy again, because the deletion removes the original that `t.item` points to.
    const Item target = *t.item;
    const Result<UndoAction> undo = state.deleteItem(*t.collection, target);
    if (!shown(view, "delete", undo)) co_return;
    // The item is already deleted here; only the toast is skipped, when there is no undo action or
    // the view is gone or hidden. `view` must be tested before `isVisible()` is called on it.
    if (!undo.value() || !view || !view->isVisible()) co_return;
    toast(view, quotedName(name) + tr2(view, " deleted", " eliminado"), tr2(view, "Undo", "Deshacer"),
          [undo = undo.value(), view] { shown(view, "undo delete", undo()); });
}

QCoro::Task<void> deleteCollectionFlow(QWidget* context, AppState& state, std::string collectionId) {
    QPointer<QWidget> view(context);
    Collection* c = state.collectionById(collectionId);
    if (!c) co_return;
    const QString name = QString::fromStdString(c->name);
    // Counted before the question is asked, so the message describes the collection as it was when
    // the dialog opened.
    const int count = countRequests(c->items);
    DestructiveOptions options;
    options.holdSeconds = kTreeDeleteHoldSeconds;
    QCoro::Task<bool> asking = confirmDestructive(context, deleteCollectionMessage(name, count, isEs(context)),
                                                  tr2(context, "Delete collection", "Eliminar colección"), options);
    const bool ok = co_await std::move(asking);
    if (!ok) co_return;
    // The collection may have been removed or reloaded during the dialog, so it is fetched again
    // by id and the flow stops quietly if it is gone.
    c = state.collectionById(collectionId);
    if (!c) co_return;
    const Result<UndoAction> undo = state.deleteCollection(*c);
    if (!shown(view, "delete collection", undo)) co_return;
    if (!undo.value() || !view || !view->isVisible()) co_return;
    toast(view, tr2(view, "Collection ", "Colección ") + quotedName(name) + tr2(view, " deleted", " eliminada"),
          tr2(view, "Undo", "Deshacer"), [undo = undo.value(), view] { shown(view, "undo delete", undo()); });
}

}  // namespace tolvex
