/*
 * Lists the workspace's flows as rows and carries out the actions on them. A change in the
 * workspace or the tabs makes rebuild drop all rows and create them again, so row callbacks hold a
 * flow id and look the flow up when they are used. The actions are coroutines: those that wait for
 * a menu or a dialog check afterwards that their widget still exists before going on. Saves and
 * deletions go through the application state, and flowSaved reports those that fail.
 */
#include "ui/flows/flows_list_pane.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/ids.h"
#include "core/spawn.h"
#include "core/text_util.h"
#include "l10n/l10n.h"
#include "services/flow/flow_edit.h"
#include "state/app_state.h"
#include "ui/dialogs/flow_dialogs.h"
#include "ui/response/panel_widgets.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_menu.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/row_views.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// The trimmed answer of a name prompt; none for a dismissed or blank one.
std::optional<std::string> flowNameAnswer(const std::optional<QString>& answer) {
    if (!answer) return std::nullopt;
    const QString name = answer->trimmed();
    // An answer of blanks counts the same as a dismissed prompt, so the callers end without
    // saving.
    if (name.isEmpty()) return std::nullopt;
    return name.toStdString();
}

// Shows the save's failure; true when it went through.
bool flowSaved(QWidget* context, const Status& st) {
    if (st) return true;
    // The context is null when its widget went away during a wait; the failure then goes unshown,
    // but the caller still gets false and stops.
    if (context) toast(context, QString::fromStdString(st.error()));
    return false;
}

// Shows a row's actions button while the pointer is over the row or its menu is open.
class FlowRowActionsShown : public QObject {
public:
    // The filter is a child of the row, so it lives exactly as long as the row it watches and
    // needs no other owner.
    FlowRowActionsShown(QWidget* row, QWidget* button) : QObject(row), button_(button) {
        button->setVisible(false);
        row->installEventFilter(this);
    }

protected:
    // Always answers false, so the row still handles its own events. The "menuOpen" property is
    // set by FlowsPanel::menu: leaving the row for the open menu must not hide the button that
    // anchors it.
    bool eventFilter(QObject*, QEvent* e) override {
        if (!button_) return false;
        if (e->type() == QEvent::Enter) button_->setVisible(true);
        else if (e->type() == QEvent::Leave && !button_->property("menuOpen").toBool()) button_->setVisible(false);
        return false;
    }

private:
    QPointer<QWidget> button_;
};

}  // namespace

FlowsPanel::FlowsPanel(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Gives column_ its value, which rebuild needs; this must come before the first call of
    // rebuild.
    outer->addWidget(scrollingColumn(&column_, QMargins(6, 4, 6, 6), 1));
    connect(&state.workspaceState(), &Observable::changed, this, &FlowsPanel::rebuild);
    // Tabs matter here because the row of the active flow tab is shown as selected.
    connect(&state.tabsState(), &Observable::changed, this, &FlowsPanel::rebuild);
    rebuild();
}

QString FlowsPanel::pasosTexto(const QWidget* context, size_t count) {
    // Zero takes the plural form below: "0 steps".
    if (count == 1) return tr2(context, "1 step", "1 paso");
    return QString::number(count) + tr2(context, " steps", " pasos");
}

// empty_ and rows_ point at widgets of the old column, so they are reset together with it and
// never refer to the previous content.
void FlowsPanel::rebuild() {
    clearLayout(column_);
    empty_ = nullptr;
    rows_.clear();
    const auto& flows = state_.flows();
    if (flows.empty()) {
        empty_ = emptyState();
        column_->addWidget(empty_);
        column_->addStretch(1);
        return;
    }
    std::string activeFlow;
    // The check of the kind is what makes the cast to FlowTab valid; with another kind of tab, or
    // none, activeFlow stays empty.
    if (const TabPtr& tab = state_.tabsState().activa(); tab && tab->kind() == TabKind::Flow)
        activeFlow = static_cast<const FlowTab&>(*tab).flowId;
    for (const Flow& f : flows) column_->addWidget(rowFor(f, f.id == activeFlow));
    column_->addStretch(1);
}

QWidget* FlowsPanel::emptyState() {
    auto* box = new QWidget(this);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(16, 24, 16, 16);
    col->setSpacing(12);
    col->addWidget(new GlyphLabel(VxIcons::flujos(), 28, mutedColor(), box), 0, Qt::AlignHCenter);
    auto* text = new QLabel(tr2(this,
                                "No flows yet. A flow chains several requests: it saves data from one response and uses it in the next step.",
                                "Aún no hay flujos. Un flujo encadena varias requests: guarda datos de una respuesta y los usa en el siguiente paso."),
                            box);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setFont(uiFont(12));
    QPalette pal = text->palette();
    pal.setColor(QPalette::WindowText, Vx::of(this).textMuted);
    text->setPalette(pal);
    col->addWidget(text);
    DsButton::Options o;
    o.icon = VxIcons::add();
    AppState* st = &state_;
    // The button hands over a guarded pointer; nuevoFlujo ends at once if it has become null.
    QPointer<QWidget> self(this);
    auto* button = new DsButton(tr2(this, "New flow", "Nuevo flujo"),
                                [self, st]() -> QCoro::Task<void> { return nuevoFlujo(self, *st); }, o, box);
    col->addWidget(button, 0, Qt::AlignHCenter);
    return box;
}

QWidget* FlowsPanel::rowFor(const Flow& flow, bool selected) {
    const std::string id = flow.id;
    AppState* st = &state_;
    DsListRow::Options o;
    o.leading = new GlyphLabel(VxIcons::flujos(), 16, mutedColor());
    o.subtitle = pasosTexto(this, flow.steps.size());
    o.selected = selected;
    // The flow is looked up at the tap, not stored in the row; a tap on a flow that no longer
    // exists does nothing.
    o.onTap = [st, id] {
        if (const Flow* f = st->findFlow(id)) st->openFlowTab(*f);
    };
    DsIconButton::Options bo;
    bo.tooltip = tr2(this, "Flow actions", "Acciones del flujo");
    bo.iconSize = 14;
    bo.boxSize = 24;
    QPointer<FlowsPanel> self(this);
    // Created without an action, because the action needs a pointer to the button itself and is
    // set just after.
    auto* more = new DsIconButton(VxIcons::ellipsis_vertical(), nullptr, bo, nullptr);
    QPointer<DsIconButton> anchor(more);
    more->setAction([self, anchor, id]() -> QCoro::Task<void> {
        // Each path has to return a task, so a vanished panel or button gives one that finishes at
        // once. The lambda is not a coroutine itself: menu receives the anchor and its own copy of
        // the id, and needs none of the captures while it waits.
        if (!self || !anchor) return []() -> QCoro::Task<void> { co_return; }();
        return self->menu(anchor, id);
    });
    o.trailing = more;
    auto* row = new DsListRow(QString::fromStdString(flow.name), o, this);
    new FlowRowActionsShown(row, more);
    rows_.push_back(row);
    return row;
}

// Shows the actions of one flow and runs the chosen one. The id is taken by value because the row
// it came from may be rebuilt while the menu is open.
QCoro::Task<void> FlowsPanel::menu(QWidget* anchor, std::string flowId) {
    QPointer<FlowsPanel> self(this);
    std::vector<DsMenuItem> items;
    auto t = [this](const char* en, const char* es) { return tr2(this, en, es); };
    items.push_back(dsMenuItem(t("Rename", "Renombrar"), QStringLiteral("rename"), {.icon = VxIcons::pencil()}));
    items.push_back(dsMenuItem(t("Duplicate", "Duplicar"), QStringLiteral("dup"), {.icon = VxIcons::square_on_square()}));
    items.push_back(dsMenuItem(t("Copy as JSON", "Copiar como JSON"), QStringLiteral("json"), {.icon = VxIcons::doc_on_doc()}));
    items.push_back(dsMenuItem(t("Delete flow", "Borrar flujo"), QStringLiteral("del"), {.danger = true, .icon = VxIcons::trash()}));
    QPointer<QWidget> button(anchor);
    // Set before the wait, so that FlowRowActionsShown keeps the button visible while the pointer
    // is on the menu.
    anchor->setProperty("menuOpen", true);
    const auto chosen = co_await showDsMenu(anchor, std::move(items));
    // The button is checked apart from the panel, since a rebuild can remove the row while the
    // panel lives on. If the pointer is no longer over the row, the button is hidden here, because
    // the leave event was ignored while the menu was open.
    if (button) {
        button->setProperty("menuOpen", false);
        if (button->parentWidget() && !button->parentWidget()->underMouse()) button->setVisible(false);
    }
    if (!self || !chosen) co_return;
    const Flow* f = self->state_.findFlow(flowId);
    if (!f) co_return;
    // The pointer from findFlow may not survive the waits below, so the action gets a copy.
    // copiarComoJson takes it by reference, which holds because this coroutine keeps the copy
    // until the awaited call ends.
    const Flow flow = *f;
    const QString v = chosen->toString();
    if (v == "rename") co_await self->renombrar(flow);
    else if (v == "dup") co_await self->duplicar(flow);
    else if (v == "json") co_await copiarComoJson(self, flow);
    else if (v == "del") co_await self->borrar(flow);
}

QCoro::Task<void> FlowsPanel::nuevoFlujo(QWidget* context, AppState& state) {
    QPointer<QWidget> ctx(context);
    if (!context) co_return;
    const auto answer = co_await flowDialogs().prompt(context, tr2(context, "Flow name", "Nombre del flujo"), {}, {});
    const auto name = flowNameAnswer(answer);
    // Ends on a dismissed or blank name, and also when the context went away while the prompt was
    // open.
    if (!name || !ctx) co_return;
    Flow flow;
    flow.id = uuidV4();
    flow.name = *name;
    if (!flowSaved(ctx, state.saveFlow(flow))) co_return;
    // The tab is opened from the flow as stored, found again by its new id, not from the local
    // object.
    if (const Flow* saved = state.findFlow(flow.id)) state.openFlowTab(*saved);
}

QCoro::Task<void> FlowsPanel::importarFlujo(QWidget* context, AppState& state) {
    QPointer<QWidget> ctx(context);
    const QString text = QGuiApplication::clipboard()->text();
    // An empty clipboard and a text that flujoDeJson does not accept end in the same message.
    const auto flow = text.isEmpty() ? std::nullopt : flujoDeJson(text.toStdString());
    if (!flow) {
        if (ctx) toast(ctx, tr2(ctx, "The clipboard has no flow", "En el portapapeles no hay un flujo"));
        co_return;
    }
    if (!flowSaved(ctx, state.saveFlow(*flow))) co_return;
    if (const Flow* saved = state.findFlow(flow->id)) state.openFlowTab(*saved);
    if (ctx) toast(ctx, tr2(ctx, "Imported flow ", "Importado el flujo ") + quotedName(flow->name));
}

QCoro::Task<void> FlowsPanel::copiarComoJson(QWidget* context, const Flow& flow) {
    // The clipboard is written before the context is tested, so copying works without a widget to
    // show the message.
    QGuiApplication::clipboard()->setText(QString::fromStdString(flujoAJson(flow)));
    if (context)
        toast(context, tr2(context, "Copied flow ", "Copiado el flujo ") + quotedName(flow.name) +
                           tr2(context, " as JSON", " como JSON"));
    co_return;
}

QCoro::Task<void> FlowsPanel::renombrar(Flow flow) {
    QPointer<FlowsPanel> self(this);
    const auto answer = co_await flowDialogs().prompt(this, tr2(this, "Flow name", "Nombre del flujo"), {},
                                                      QString::fromStdString(flow.name));
    const auto name = flowNameAnswer(answer);
    if (!name || !self) co_return;
    // Read again after the prompt: steps or other fields changed while it was open are kept, and
    // the name alone is replaced.
    const Flow* live = self->state_.findFlow(flow.id);
    if (!live) co_return;
    Flow renamed = *live;
    renamed.name = *name;
    flowSaved(self, self->state_.saveFlow(renamed));
}

// Builds a new flow with its own id and a translated copy name; the description is taken over and
// the steps go through clonarPasos. Nothing is awaited here, so `this` is used without a guard.
QCoro::Task<void> FlowsPanel::duplicar(Flow flow) {
    Flow copy;
    copy.id = uuidV4();
    copy.name = L10nScope::of(this)->flujosCopiaDe(flow.name);
    copy.description = flow.description;
    copy.steps = clonarPasos(flow.steps, {});
    if (!flowSaved(this, state_.saveFlow(copy))) co_return;
    if (const Flow* saved = state_.findFlow(copy.id)) state_.openFlowTab(*saved);
    co_return;
}

QCoro::Task<void> FlowsPanel::borrar(Flow flow) {
    QPointer<FlowsPanel> self(this);
    DestructiveOptions o;
    o.confirmLabel = tr2(this, "Delete flow", "Borrar flujo");
    const bool ok = co_await flowDialogs().confirmDestructive(
        this,
        tr2(this, "This deletes the flow ", "Se borrará el flujo ") + quotedName(flow.name) +
            tr2(this, ". It cannot be undone.", ". No se puede deshacer."),
        tr2(this, "Delete flow", "Borrar flujo"), o);
    // Deletes after a clear yes, and not if the panel vanished while the question was open.
    if (!ok || !self) co_return;
    flowSaved(self, self->state_.deleteFlow(flow));
}

}  // namespace tolvex
