/*
 * Asks for a collection or folder and then moves or copies an item there. moveDestinations()
 * flattens the collection trees into indented rows, and DestinationPicker shows them, rebuilt on
 * each change of the search text. A press ends the dialog with the row's index, which
 * pickDestination() turns back into a destination using the rows saved as the dialog finished. For
 * that, attach() must have given the picker its dialog. moveOrCopyItemFlow() ties it together: it
 * looks up the item, waits for the choice, lets AppState make the change and reports the outcome
 * in a toast.
 */
#include "ui/dialogs/move_copy_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "state/app_state.h"
#include "ui/app_scope.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

QString lowered(const std::string& s) { return QString::fromStdString(s).toLower(); }

// Walks depth first, so each folder is followed directly by its own subfolders. Skipping the
// excluded folder also skips everything below it, which keeps a folder from being offered a place
// inside itself.
void addFolders(const Collection& c, const std::vector<Item>& items, int depth,
                const std::optional<std::string>& excludedId, std::vector<MoveDestination>& out) {
    for (const Item& item : items) {
        if (!item.isFolder() || (excludedId && item.id == *excludedId)) continue;
        out.push_back({c.id, c.name, item.id, item.name, depth});
        addFolders(c, item.items, depth + 1, excludedId, out);
    }
}

}  // namespace

std::vector<MoveDestination> moveDestinations(const std::vector<Collection>& collections,
                                              const std::optional<std::string>& excludedId, const std::string& filter) {
    std::vector<MoveDestination> all;
    for (const Collection& c : collections) {
        // A collection is a destination too: without a folder id it stands for its top level.
        // "API" with a folder "Users" that holds "Admin" gives the depths 0, 1 and 2.
        all.push_back({c.id, c.name, std::nullopt, {}, 0});
        addFolders(c, c.items, 1, excludedId, all);
    }
    const QString f = QString::fromStdString(filter).trimmed().toLower();
    if (f.isEmpty()) return all;
    std::vector<MoveDestination> kept;
    for (const MoveDestination& d : all) {
        // A folder stays for its own name or its collection's, but not for a parent folder's. In
        // that example "api" keeps all three rows, while "adm" keeps only "Admin", still at depth
        // 2.
        if (lowered(d.collectionName).contains(f) || (d.folderId && lowered(d.folderName).contains(f)))
            kept.push_back(d);
    }
    return kept;
}

std::string destinationLabel(const MoveDestination& d) {
    // Only the innermost folder is named: "Admin" inside "Users" reads "API / Admin".
    return d.folderId ? d.collectionName + " / " + d.folderName : d.collectionName;
}

DestinationPicker::DestinationPicker(AppState& state, std::optional<std::string> excludedId, QWidget* parent)
    : QWidget(parent), state_(state), excluded_(std::move(excludedId)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("destinationSearch"));
    search_->setPlaceholderText(tr2(this, "Filter collections and folders…", "Filtrar colecciones y carpetas…"));
    search_->setFont(uiFont(13));
    search_->setFixedHeight(32);
    search_->addAction(glyphIcon(VxIcons::search(), 18, outlineOf(this)), QLineEdit::LeadingPosition);
    column->addWidget(search_);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    list_ = new QWidget(scroll);
    listBox_ = new QVBoxLayout(list_);
    listBox_->setContentsMargins(0, 0, 0, 0);
    listBox_->setSpacing(0);
    scroll->setWidget(list_);
    // The dialog's surface shows through the list.
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget() switches the background fill on for the widget it takes, so this has to come
    // after it.
    list_->setAutoFillBackground(false);
    scroll_ = scroll;
    column->addWidget(scroll, 1);

    empty_ = new QLabel(tr2(this, "No matches", "Sin coincidencias"), this);
    empty_->setObjectName(QStringLiteral("destinationEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setFont(uiFont(13));
    empty_->setStyleSheet(QStringLiteral("color:%1").arg(Vx::of(this).textMuted.name()));
    // The label has the same stretch as the list and takes its place; rebuild() shows one of the
    // two at a time.
    column->addWidget(empty_, 1);

    connect(search_, &QLineEdit::textChanged, this, [this] { rebuild(); });
    rebuild();
}

std::vector<QWidget*> DestinationPicker::rowWidgets() const {
    std::vector<QWidget*> out;
    // The closing stretch is a layout item without a widget and is passed over, so the result
    // lines up with rows_.
    for (int i = 0; i < listBox_->count(); ++i)
        if (QWidget* w = listBox_->itemAt(i)->widget()) out.push_back(w);
    return out;
}

// isHidden() reflects what rebuild() set, even before the dialog is on screen, when isVisible()
// would still be false.
bool DestinationPicker::showsNoMatches() const { return !empty_->isHidden(); }

void DestinationPicker::choose(size_t i) {
    // Does nothing until attach() has been called. The index travels as qulonglong because
    // pickDestination() reads it back with toULongLong().
    if (i < rows_.size() && dialog_) dialog_->finish(static_cast<qulonglong>(i));
}

void DestinationPicker::rebuild() {
    // The layout item and its widget are released separately, since deleting the item leaves the
    // widget alive. deleteLater() lets a row finish an event it may still be handling.
    while (QLayoutItem* item = listBox_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    // Without an open workspace this stays null, the rows are empty and the "No matches" label
    // shows.
    const std::vector<Collection>* all = nullptr;
    if (const auto& ws = state_.workspaceState().workspace()) all = &ws->collections;
    rows_ = all ? moveDestinations(*all, excluded_, search_->text().toStdString()) : std::vector<MoveDestination>{};
    const QColor ink = Vx::of(this).textMuted;
    for (size_t i = 0; i < rows_.size(); ++i) {
        const MoveDestination& d = rows_[i];
        auto* icon = new QLabel;
        icon->setPixmap(glyphPixmap(d.folderId ? VxIcons::folder() : VxIcons::coleccion(), 17, ink, devicePixelRatioF()));
        icon->setFixedSize(17, 17);
        // The handler keeps the index, not the destination. That works because rows_ and the row
        // widgets are replaced together. Each level indents by 18 px, so depth 2 starts at 12 + 36
        // = 48 px.
        auto* row = new DsListRow(QString::fromStdString(d.folderId ? d.folderName : d.collectionName),
                                  {.leading = icon,
                                   .onTap = [this, i] { choose(i); },
                                   .padding = QMargins(12 + 18 * d.depth, 6, 12, 6)},
                                  list_);
        row->setObjectName(QStringLiteral("destinationRow"));
        // Collections stand out from their folders.
        for (QWidget* child : row->findChildren<QWidget*>())
            if (auto* label = dynamic_cast<DsLabel*>(child)) label->setStyle(13, d.folderId ? 400 : 600);
        listBox_->addWidget(row);
    }
    listBox_->addStretch(1);
    scroll_->setVisible(!rows_.empty());
    empty_->setVisible(rows_.empty());
}

QCoro::Task<std::optional<MoveDestination>> pickDestination(QWidget* context, AppState& state, QString title,
                                                            std::optional<std::string> excludedId) {
    auto* body = new DestinationPicker(state, std::move(excludedId));
    body->setFixedHeight(dialogH(context, 440));
    auto holder = std::make_shared<QPointer<DsDialog>>();
    auto* cancel = new DsButton(tr2(context, "Cancel", "Cancelar"), [holder] { if (*holder) (*holder)->finish(); },
                                {.variant = DsButtonVariant::secondary, .height = 34});
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* dialog = new DsDialog(title, body, {cancel}, {.maxWidth = 460});
    *holder = dialog;
    body->attach(dialog);
    // The rows are copied now: the dialog is gone once the result arrives.
    auto rows = std::make_shared<std::vector<MoveDestination>>();
    // Connected before the dialog is shown, so the copy is made while the body still exists. The
    // shared vector outlives both and is read after the await.
    QObject::connect(dialog, &DsDialog::finished, dialog, [rows, body] { *rows = body->rows(); });
    OverlayRoute* route = showDialog(context, dialog);
    route->setFocusTarget(body->searchField());
    body->searchField()->setFocus(Qt::PopupFocusReason);
    const QVariant v = co_await OverlayHost::result(route);
    // Cancel finishes without a value, which arrives here as an invalid QVariant. It has to be
    // told apart from index 0, which is the first row.
    if (!v.isValid()) co_return std::nullopt;
    const auto i = static_cast<size_t>(v.toULongLong());
    // Guards the lookup in case the saved rows do not reach the index, such as when none were
    // saved.
    if (i >= rows->size()) co_return std::nullopt;
    co_return (*rows)[i];
}

// The ids are taken by value because they are needed again after the dialog closes. A move
// excludes the item itself, and with it a folder's whole subtree; a copy excludes nothing, so a
// folder may be copied into itself.
QCoro::Task<void> moveOrCopyItemFlow(QWidget* context, std::string collectionId, std::string itemId, bool copy) {
    QPointer<QWidget> view(context);
    AppState* state = AppScope::maybeRead(context);
    if (!state) co_return;
    const Collection* c = state->collectionById(collectionId);
    const Item* item = c ? c->findItem(itemId) : nullptr;
    if (!item) co_return;
    // The name is copied now because the workspace can change while the dialog is open. The
    // collection and item pointers are not used after the await.
    const QString name = QString::fromStdString(item->name);
    const QString title = copy ? tr2(context, "Copy \"%1\" to…", "Copiar \"%1\" a…").arg(name)
                               : tr2(context, "Move \"%1\" to…", "Mover \"%1\" a…").arg(name);
    // Arguments of awaited calls are named first: g++ 12 mishandles temporaries in co_await operands.
    const std::optional<std::string> excluded = copy ? std::nullopt : std::optional<std::string>(itemId);
    const std::optional<MoveDestination> dest = co_await pickDestination(context, *state, title, excluded);
    // Stops when nothing was chosen, or when the calling view was deleted or hidden meanwhile. In
    // those cases nothing is moved or copied.
    if (!dest || !view || !view->isVisible()) co_return;
    // There are three outcomes: an error text, success without a value, and success with one. Only
    // the last leads to the closing toast.
    const Result<std::optional<std::string>> placed =
        state->moveItemById(itemId, collectionId, dest->folderId, dest->collectionId, copy);
    if (!placed) {
        toast(view, QString::fromStdString(placed.error()));
        co_return;
    }
    // Nothing moved (the item or the destination went away meanwhile): no success to report.
    if (!placed.value()) co_return;
    const QString where = QString::fromStdString(destinationLabel(*dest));
    toast(view, copy ? tr2(view, "Copied to \"%1\"", "Copiada a \"%1\"").arg(where)
                     : tr2(view, "Moved to \"%1\"", "Movida a \"%1\"").arg(where));
}

}  // namespace tolvex
