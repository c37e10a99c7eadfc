/*
 * Builds the dialog that lists the open tabs and switches to the one picked. showTabSwitcher
 * creates the list body, gives it the dialog it has to close, fills it and then waits for the
 * dialog to end. Filling runs the tabs, in list order, through tabSwitcherSearchText and
 * tabSwitcherMatches and adds a row for those that match. A tapped row closes the dialog first and
 * activates its tab afterwards, so its callback holds the body and the tab only weakly.
 */
#include "ui/shell/tab_switcher.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "state/app_state.h"
#include "state/request_tab.h"
#include "ui/app_scope.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/filtered_list.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// The collection's name and the folders that hold a request tab's item; empty when it is gone.
QStringList switcherItemPath(AppState& state, const RequestTab& tab) {
    QStringList path;
    if (const auto found = state.findRequest(tab.collectionId, tab.itemId))
        for (const std::string& part : state.itemPath(*found->collection, *found->item))
            path << QString::fromStdString(part);
    return path;
}

// A fixed-width slot in front of a row, so that titles line up whatever the badge's width.
QWidget* switcherLeadingSlot(QWidget* content) {
    auto* slot = new QWidget;
    slot->setFixedWidth(48);
    auto* row = new QHBoxLayout(slot);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(content, 0, Qt::AlignLeft | Qt::AlignVCenter);
    return slot;
}

class TabSwitcherBody : public FilteredListBody {
public:
    TabSwitcherBody(AppState& state, QWidget* parent)
        : FilteredListBody(tr2(parent, "Filter by name, URL, or collection…", "Filtrar por nombre, URL o colección…"),
                           18, QStringLiteral("tabSwitcherFilter"), parent),
          state_(state) {}
    // Has to be set before a row can be tapped, since the tap calls finish through it directly;
    // showTabSwitcher does so before the first fill.
    DsDialog* dialog = nullptr;

    // Rebuilds the list from scratch, reading the tabs and the filter text anew, so a call after
    // either has changed shows the current state.
    void fill() override {
        clearRows();
        QWidget* host = rowHost();
        const TabPtr active = state_.activeTab();
        int shown = 0;
        for (const TabPtr& tab : state_.tabs()) {
            if (!tabSwitcherMatches(tabSwitcherSearchText(state_, *tab), filter()->text())) continue;
            addTabRow(host, tab, tab == active);
            ++shown;
        }
        if (shown == 0) addNoMatches(QStringLiteral("tabSwitcherEmpty"), 1);
        else endRows();
    }

private:
    void addTabRow(QWidget* host, const TabPtr& tab, bool active) {
        QWidget* leading = nullptr;
        QString subtitle;
        if (tab->kind() == TabKind::Request) {
            // The cast relies on the kind check just above; other kinds of tab have no request, so
            // they show an icon and their kind label instead.
            const auto& request = static_cast<const RequestTab&>(*tab);
            leading = new MethodBadge(QString::fromStdString(request.request.method), 11);
            subtitle = switcherItemPath(state_, request).join(QStringLiteral(" › "));
        } else {
            leading = glyphLabel(tabKindIcon(*tab), 17, Vx::of(this).textMuted, nullptr);
            subtitle = tabKindLabel(*tab);
        }
        QWidget* trailing = tab->dirty() ? glyphLabel(VxIcons::circle_fill(), 8, accentOf(this), nullptr) : nullptr;
        if (trailing) trailing->setObjectName(QStringLiteral("tabSwitcherDirty"));
        QPointer<TabSwitcherBody> self(this);
        // Weak, so that an open switcher does not keep a tab alive once the tab list has let go of
        // it.
        std::weak_ptr<WorkTab> target = tab;
        auto* row = new DsListRow(QString::fromStdString(tab->title()),
                                  {.leading = switcherLeadingSlot(leading),
                                   .subtitle = subtitle,
                                   .trailing = trailing,
                                   .selected = active,
                                   .onTap =
                                       [self, target] {
                                           if (!self) return;
                                           // Taken before finish, because closing the dialog may
                                           // destroy the body; from there on only this reference
                                           // and the captured target are used. A tab that has
                                           // since gone or been disposed is not activated.
                                           AppState& state = self->state_;
                                           self->dialog->finish(true);
                                           if (TabPtr tab = target.lock(); tab && !tab->disposed())
                                               state.setActiveTab(tab, true);
                                       }},
                                  host);
        row->setObjectName(QStringLiteral("tabSwitcherRow"));
        row->setAccessibleName(QString::fromStdString(tab->title()));
        addRow(row);
    }

    AppState& state_;
};

}  // namespace

// Joins the parts with single spaces, so a filter can span two of them: name "Login", URL "/auth",
// method "POST" and path "Shop", "Users" give "Login /auth POST Shop Users", which "post shop"
// matches. If the item is gone, name and path are empty but URL and method still count.
QString tabSwitcherSearchText(AppState& state, const WorkTab& tab) {
    if (tab.kind() != TabKind::Request) return QString::fromStdString(tab.title()) + QLatin1Char(' ') + tabKindLabel(tab);
    const auto& request = static_cast<const RequestTab&>(tab);
    QString name;
    if (const auto found = state.findRequest(request.collectionId, request.itemId))
        name = QString::fromStdString(found->item->name);
    return name + QLatin1Char(' ') + QString::fromStdString(request.request.url) + QLatin1Char(' ') +
           QString::fromStdString(request.request.method) + QLatin1Char(' ') +
           switcherItemPath(state, request).join(QLatin1Char(' '));
}

// The words are not matched separately: " Get " becomes "get" and is found in "Login GET", but
// "get login" is not.
bool tabSwitcherMatches(const QString& searchText, const QString& filter) {
    const QString needle = filter.trimmed().toLower();
    return needle.isEmpty() || searchText.toLower().contains(needle);
}

QCoro::Task<void> showTabSwitcher(QWidget* context) {
    AppState* state = context ? AppScope::maybeRead(context) : nullptr;
    if (!state) co_return;
    if (state->tabs().empty()) {
        toast(context, tr2(context, "No open tabs", "No hay pestañas abiertas"));
        co_return;
    }
    auto* body = new TabSwitcherBody(*state, nullptr);
    body->setFixedHeight(dialogH(context, 460));
    auto* close = new DsButton(tr2(context, "Close", "Cerrar"), nullptr, {.variant = DsButtonVariant::secondary});
    // The count is taken once, when the dialog opens.
    const QString title = tr2(context, "Open tabs (", "Pestañas abiertas (") + QString::number(state->tabs().size()) +
                          QLatin1Char(')');
    auto* dialog = new DsDialog(title, body, {close}, DsDialog::Options{.maxWidth = 560});
    dialog->setObjectName(QStringLiteral("tabSwitcherDialog"));
    body->dialog = dialog;
    QPointer<DsDialog> guard(dialog);
    // The button has to exist before the dialog that takes it, so its action is attached only now
    // that there is a dialog to close.
    close->setAction([guard] {
        if (guard) guard->finish();
    });
    body->fill();
    QLineEdit* filter = body->filter();
    // Focus is set from the event loop, after execDialog has had its turn to start. With the field
    // as the timer's context, the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, filter, [filter] { filter->setFocus(Qt::OtherFocusReason); });
    co_await execDialog(context, dialog);
}

}  // namespace tolvex
