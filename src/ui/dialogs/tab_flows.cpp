/*
 * Runs the conversations behind closing, saving and copying a request tab, as coroutines that
 * suspend while a dialog is open. Closing splits three ways in closeTabTask: drafts go to
 * closeDraft, edited requests to closeDirty, and the rest close straight away. saveDraftFlow is
 * the shared way of giving a draft a place, used when closing one and by both save commands. Tabs,
 * views and the state can change or go during a wait, so tabs are held by shared_ptr, the others
 * mostly by QPointer, and they are tested again before further use. Failures arrive as Status or
 * Result values and end in a toast.
 */
#include "ui/dialogs/tab_flows.h"

#include <QPointer>

#include "core/spawn.h"
#include "state/app_state.h"
#include "ui/app_scope.h"
#include "ui/dialogs/flow_dialogs.h"
#include "ui/theme/locale_scope.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {


// While a question about a dirty tab is open its autosave must not write: "Discard" has to
// leave the file as it was. Saving resumes afterwards, with the edits still pending.
class AutosaveHold {
public:
    // A tab without an onSave is left alone: saved_ stays empty and the destructor then has
    // nothing to put back.
    explicit AutosaveHold(std::shared_ptr<RequestTab> tab) : tab_(std::move(tab)), saved_(tab_->onSave) {
        if (saved_) tab_->onSave = [](RequestTab&) {};
    }
    ~AutosaveHold() {
        // A disposed tab gets neither its callback nor a new dirty mark.
        if (!saved_ || tab_->disposed()) return;
        // The callback goes back before markDirty, so whatever that call sets off finds the real
        // one and not the empty lambda.
        tab_->onSave = saved_;
        if (tab_->dirty()) tab_->markDirty();
    }
    // A second holder would put the callback back while the first still needs it muted, so copying
    // is ruled out.
    AutosaveHold(const AutosaveHold&) = delete;
    AutosaveHold& operator=(const AutosaveHold&) = delete;

private:
    // Must stay declared before saved_: members are initialised in declaration order, and saved_
    // is read through tab_, the parameter having been moved from by then.
    std::shared_ptr<RequestTab> tab_;
    std::function<void(RequestTab&)> saved_;
};

// The disposed test comes first, then the lookup in the strip; a negative index means the state no
// longer holds the tab.
bool isOpen(AppState& state, const TabPtr& tab) {
    return !tab->disposed() && state.tabsState().indexOf(tab.get()) >= 0;
}

void closeNow(AppState& state, const TabPtr& tab) {
    // The tab goes first, so the layout is synchronised with the tabs that remain.
    state.closeTab(tab);
    state.layout().sincronizarRespuesta();
}

// The name of the draft's item as stored (the tab's title falls back to "(untitled)").
QString itemName(AppState& state, const RequestTab& tab) {
    const Item* item = state.findItem(tab.collectionId, tab.itemId);
    return QString::fromStdString(item ? item->name : tab.title());
}

// False when the user cancelled: a close of several tabs then asks about no further draft.
QCoro::Task<bool> closeDraft(QPointer<QWidget> view, QPointer<AppState> state, std::shared_ptr<RequestTab> tab) {
    // Captures by reference are fine across the co_awaits below, because view is a by-value
    // parameter and lives in the coroutine's frame.
    auto t = [&](const char* en, const char* es) { return tr2(view, en, es); };
    const QString title = quotedName(tab->title());
    const auto destination = state->draftDestino(*tab);
    FlowQuestion q;
    q.title = t("Close draft", "Cerrar borrador");
    if (destination) {
        // The pair holds the collection and, optionally, a folder in it. The folder's name wins as
        // the nearer place: collection "API" with folder "Users" shows "Users".
        const std::string place = destination->second ? destination->second->name : destination->first->name;
        q.message = title + t(" will be saved in ", " se guardará en ") + quotedName(place) +
                    t(". Save it or discard it?", ". ¿Guardarlo o descartarlo?");
    } else {
        q.message = title + t(" doesn't live in any collection yet. Save it or discard it?",
                              " no vive en ninguna colección todavía. ¿Guardarlo o descartarlo?");
    }
    // The ids are what the answer is compared with further down; one that is neither "discard" nor
    // "save" counts as a cancel. The save label changes with the destination because without one a
    // collection picker follows.
    q.buttons = {
        {t("Cancel", "Cancelar"), QStringLiteral("cancel"), DsButtonVariant::secondary},
        {t("Discard", "Descartar"), QStringLiteral("discard"), DsButtonVariant::secondary},
        {destination ? t("Save", "Guardar") : t("Save to collection…", "Guardar en colección…"), QStringLiteral("save"),
         DsButtonVariant::primary},
    };
    QCoro::Task<FlowAnswer> asked = flowDialogs().ask(view, q);
    const FlowAnswer answer = co_await std::move(asked);
    // With the view or the state gone nobody can be asked further, so this reports a cancel and
    // closeAllTabsFlow stops.
    if (!stillShown(view) || !state) co_return false;
    // The tab was closed some other way during the question. That counts as settled, so a close of
    // several tabs goes on to the next draft.
    if (!isOpen(*state, tab)) co_return true;
    if (answer.choice == QLatin1String("discard")) {
        closeNow(*state, tab);
    } else if (answer.choice == QLatin1String("save")) {
        QCoro::Task<bool> saving = saveDraftFlow(view, tab);
        const bool saved = co_await std::move(saving);
        // A save that was cancelled or failed leaves the draft open, and the false also ends a
        // close of several tabs.
        if (!saved) co_return false;
        if (state && isOpen(*state, tab)) closeNow(*state, tab);
    } else {
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> closeDirty(QPointer<QWidget> view, QPointer<AppState> state, std::shared_ptr<RequestTab> tab) {
    // Taken before the wait, so a failed write can still be reported in the window when the view
    // itself has gone.
    QPointer<QWidget> window = view ? view->window() : nullptr;
    auto t = [&](const char* en, const char* es) { return tr2(view, en, es); };
    FlowQuestion q;
    q.title = t("Unsaved changes", "Cambios sin guardar");
    q.message = quotedName(tab->title()) + t(" has unsaved changes. What do you want to do?",
                                         " tiene cambios sin guardar. ¿Qué quieres hacer?");
    q.buttons = {
        {t("Cancel", "Cancelar"), QStringLiteral("cancel"), DsButtonVariant::secondary},
        {t("Discard", "Descartar"), QStringLiteral("discard"), DsButtonVariant::secondary},
        {t("Save and close", "Guardar y cerrar"), QStringLiteral("save"), DsButtonVariant::primary},
    };
    FlowAnswer answer;
    {
        // The inner braces end the hold as soon as the answer arrives, so the branches below run
        // with the tab's own callback in place.
        AutosaveHold hold(tab);
        QCoro::Task<FlowAnswer> asked = flowDialogs().ask(view, q);
        answer = co_await std::move(asked);
    }
    // The choice acts even when the view that asked has gone.
    if (!state || !isOpen(*state, tab)) co_return;
    // A cancel matches neither branch: the tab stays open with its edits.
    if (answer.choice == QLatin1String("discard")) {
        closeNow(*state, tab);
    } else if (answer.choice == QLatin1String("save")) {
        // A failed write keeps the tab open with its edits: closing now would lose them.
        if (Status saved = state->saveTab(*tab); !saved) {
            if (window) flowToast(window, QString::fromStdString(saved.error()));
            co_return;
        }
        closeNow(*state, tab);
    }
}

QCoro::Task<void> closeTabTask(QPointer<QWidget> view, QPointer<AppState> state, TabPtr tab) {
    if (tab->kind() == TabKind::Request) {
        auto request = std::static_pointer_cast<RequestTab>(tab);
        // The draft test has to come before the dirty one. An edited draft sent to closeDirty
        // would be written with saveTab and never be offered a collection.
        if (state->isDraftTab(*request)) {
            QCoro::Task<bool> asking = closeDraft(view, state, request);
            co_await std::move(asking);
            co_return;
        }
        if (request->dirty()) {
            QCoro::Task<void> asking = closeDirty(view, state, request);
            co_await std::move(asking);
            co_return;
        }
    }
    closeNow(*state, tab);
}

}  // namespace

QCoro::Task<void> confirmCloseTab(QWidget* context, TabPtr tab) {
    QPointer<QWidget> view(context);
    QPointer<AppState> state = context ? AppScope::maybeRead(context) : nullptr;
    // closeTabTask uses the state and the tab without testing them, so this check is its
    // precondition.
    if (!state || !tab || !isOpen(*state, tab)) co_return;
    QCoro::Task<void> closing = closeTabTask(view, state, tab);
    co_await std::move(closing);
}

QCoro::Task<void> closeAllTabsFlow(QWidget* context) {
    QPointer<QWidget> view(context);
    QPointer<AppState> state = context ? AppScope::maybeRead(context) : nullptr;
    if (!state) co_return;
    state->closeAllTabs();
    state->layout().sincronizarRespuesta();
    // The drafts stayed open: each is asked about as closing its tab asks, in strip order,
    // shown while it is asked about. Cancel keeps it and every draft after it.
    std::vector<std::shared_ptr<RequestTab>> drafts;
    // The drafts are copied out first because closing one changes the list being walked here.
    // Pinned tabs are passed over, so a pinned draft is not asked about.
    for (const TabPtr& tab : state->tabs()) {
        if (tab->pinned || tab->kind() != TabKind::Request) continue;
        auto request = std::static_pointer_cast<RequestTab>(tab);
        if (state->isDraftTab(*request)) drafts.push_back(request);
    }
    // With drafts A, B and C, discarding A and cancelling at B leaves B and C open. One closed
    // during an earlier question is skipped.
    for (const auto& draft : drafts) {
        if (!state || !stillShown(view)) co_return;
        if (!isOpen(*state, draft)) continue;
        state->setActiveTab(draft);
        QCoro::Task<bool> asking = closeDraft(view, state, draft);
        const bool goOn = co_await std::move(asking);
        if (!goOn) co_return;
    }
}

QCoro::Task<bool> saveDraftFlow(QWidget* context, std::shared_ptr<RequestTab> tab, bool elegirDestino) {
    QPointer<QWidget> view(context);
    QPointer<QWidget> window = context ? context->window() : nullptr;
    QPointer<AppState> state = context ? AppScope::maybeRead(context) : nullptr;
    if (!state || !tab || tab->disposed() || !state->isDraftTab(*tab)) co_return false;
    auto t = [&](const char* en, const char* es) { return tr2(window, en, es); };

    // Only ids are carried across the dialogs; pointers into the collections could dangle by the
    // time the answers arrive.
    std::string collectionId;
    std::optional<std::string> folderId;
    // When elegirDestino is set the remembered place is ignored: collectionId stays empty, which
    // brings up the picker, and folderId stays unset, so the draft goes to the top of the chosen
    // collection.
    if (!elegirDestino) {
        if (const auto destination = state->draftDestino(*tab)) {
            collectionId = destination->first->id;
            if (destination->second) folderId = destination->second->id;
        }
    }
    if (collectionId.empty()) {
        const std::vector<Collection>& collections = state->collections();
        if (collections.empty()) {
            flowToast(window, t("First create a collection (📁 button in the sidebar)",
                            "Primero crea una colección (botón 📁 del sidebar)"));
            co_return false;
        }
        const Collection* active = state->activeCollection();
        std::vector<CollectionChoice> rows;
        for (const Collection& c : collections)
            rows.push_back({c.id, QString::fromStdString(c.name), active && active->id == c.id});
        const QString title = t("Which collection?", "¿En qué colección?");
        QCoro::Task<std::optional<std::string>> picking = flowDialogs().pickCollection(view, title, rows);
        const std::optional<std::string> chosen = co_await std::move(picking);
        if (!chosen) co_return false;
        collectionId = *chosen;
    }
    // itemName dereferences both the state and the tab, so they are tested again after the picker.
    if (!stillShown(view) || !state || tab->disposed()) co_return false;

    const QString promptTitle = t("Save draft", "Guardar borrador");
    const QString hint = t("Name", "Nombre");
    const QString initial = itemName(*state, *tab);
    QCoro::Task<std::optional<QString>> naming = flowDialogs().prompt(view, promptTitle, hint, initial);
    const std::optional<QString> name = co_await std::move(naming);
    // A name of blanks alone counts as a cancel; otherwise the trimmed name is stored, " Login "
    // as "Login".
    if (!name || name->trimmed().isEmpty() || !stillShown(view)) co_return false;

    // Everything is looked up again: the workspace may have changed while the dialogs were open.
    if (!state || tab->disposed() || !state->isDraftTab(*tab)) co_return false;
    Collection* collection = state->collectionById(collectionId);
    // The drafts collection is refused as well as a missing one, since saving there would leave
    // the request a draft.
    if (!collection || collection->id == AppState::kDraftsCollectionId) {
        flowToast(window, t("That collection no longer exists", "Esa colección ya no existe"));
        co_return false;
    }
    // If the folder is no longer found the draft lands in the collection itself, and the toast
    // then names the collection.
    Item* folder = folderId ? collection->findFolder(*folderId) : nullptr;
    const std::string place = folder ? folder->name : collection->name;
    if (Status saved = state->saveDraftTo(*tab, *collection, name->trimmed().toStdString(), folder); !saved) {
        flowToast(window, QString::fromStdString(saved.error()));
        co_return false;
    }
    // The write has already succeeded, so the answer is true even with no state left to expand the
    // node in.
    if (!state) co_return true;
    state->workspaceState().expandNode("c:" + collectionId);
    flowToast(window, t("Saved to ", "Guardado en ") + quotedName(place));
    co_return true;
}

QCoro::Task<void> saveRequestAsFlow(QWidget* context, std::shared_ptr<RequestTab> tab) {
    QPointer<QWidget> view(context);
    QPointer<AppState> state = context ? AppScope::maybeRead(context) : nullptr;
    if (!state || !tab || tab->disposed()) co_return;
    // A draft is not in the workspace yet: its copy would live nowhere. Saving it is the
    // nearest meaning of "save as".
    if (state->isDraftTab(*tab)) {
        QCoro::Task<bool> saving = saveDraftFlow(context, tab, true);
        co_await std::move(saving);
        co_return;
    }
    auto t = [&](const char* en, const char* es) { return tr2(view, en, es); };
    const QString title = t("Save as…", "Guardar como…");
    const QString initial = itemName(*state, *tab) + t(" copy", " copia");
    QCoro::Task<std::optional<QString>> naming = flowDialogs().prompt(view, title, QString(), initial);
    const std::optional<QString> answer = co_await std::move(naming);
    // The view is not required from here on: the copy is made without it and only the toasts are
    // dropped.
    if (!answer || answer->trimmed().isEmpty() || !state || tab->disposed()) co_return;
    const std::string name = answer->trimmed().toStdString();
    // The first step that fails says why, and the flow ends there.
    std::optional<std::string> error;
    // Saving comes before the duplication, which works from the collection's item and not from the
    // tab.
    if (Status saved = state->saveTab(*tab); !saved) {
        error = saved.error();
    } else if (Collection* collection = state->collectionById(tab->collectionId)) {
        const Item* item = collection->findItem(tab->itemId);
        if (!item) co_return;
        const Result<Item> copy = state->duplicateItem(*collection, *item);
        if (!copy) {
            error = copy.error();
        } else {
            // An answer with the original's id means there is no separate copy, and going on would
            // rename the original.
            if (copy->id == tab->itemId) co_return;
            // The result carries an Item of its own, so the stored one is looked up by id for the
            // rename.
            if (const Item* placed = collection->findItem(copy->id)) {
                if (Status renamed = state->renameItem(*collection, *placed, name); !renamed) error = renamed.error();
            }
        }
    } else {
        co_return;
    }
    if (error) {
        if (stillShown(view)) toast(view, QString::fromStdString(*error));
        co_return;
    }
    if (stillShown(view)) toast(view, t("Saved as ", "Guardada como ") + quotedName(name));
}

QCoro::Task<void> newRequestFlow(QWidget* context) {
    // A raw pointer is enough, as nothing suspends between reading the state and using it.
    AppState* state = context ? AppScope::maybeRead(context) : nullptr;
    if (!state) co_return;
    state->newDraft({});
}

QCoro::Task<void> saveRequestFlow(QWidget* context, std::shared_ptr<RequestTab> tab) {
    QPointer<QWidget> view(context);
    // Raw as well: the only co_await is followed directly by the end of the flow, so the state is
    // not touched after it.
    AppState* state = context ? AppScope::maybeRead(context) : nullptr;
    if (!state || !tab || tab->disposed()) co_return;
    if (state->isDraftTab(*tab)) {
        QCoro::Task<bool> saving = saveDraftFlow(context, tab);
        co_await std::move(saving);
        co_return;
    }
    if (Status saved = state->saveTab(*tab); !saved && stillShown(view)) toast(view, QString::fromStdString(saved.error()));
}

}  // namespace tolvex
