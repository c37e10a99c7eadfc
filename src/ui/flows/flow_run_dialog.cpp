/*
 * Collects name and value pairs for a flow run in a modal dialog and hands them back as a map.
 * pedirParametros works out the orphan variables, builds the body around them and the remembered
 * values, then waits for the dialog's result. The body keeps its rows in rows_, which the fields,
 * the remove buttons and scenario loading all work on, and resultado reads them back when the user
 * runs or saves a scenario. Changes to the chosen scenario end in rebuildScenarioLine, which
 * replaces the top line as a whole from the application state.
 */
#include "ui/flows/flow_run_dialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <set>

#include "core/text_util.h"
#include "services/flow/flow_layout.h"
#include "services/flow/flow_ports.h"
#include "state/app_state.h"
#include "ui/dialogs/flow_dialogs.h"
#include "ui/flows/flow_shared.h"
#include "ui/json/mono_style.h"
#include "ui/response/panel_widgets.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/overlay_host.h"

namespace tolvex {

// Lays the flow out, derives its ports from that graph and keeps the variable names of the orphan
// ones.
std::vector<std::string> flowOrphanNames(AppState& state, const Flow& flow) {
    const FlowGraph graph = layoutFlow(flow);
    // A step whose request is gone is judged against the workspace's first collection.
    const Collection* fallback = state.collections().empty() ? nullptr : &state.collections().front();
    const FlowPuertos ports = puertosDe(flow, graph, [&state](const FlowStep& s) { return varsDeRequest(state, s); },
                                        flowVariableDefined(state, fallback));
    // The set merges ports that share a variable and sorts the names: ports for b, a, b give {a,
    // b}, so the dialog shows one row per name.
    std::set<std::string> names;
    for (const FlowPuerto& p : ports.huerfanas()) names.insert(p.variable);
    return {names.begin(), names.end()};
}

// The run action may be empty here and set later with setRunAction. Widgets go into the column
// from top to bottom: scenario line, hint, rows, add button.
FlowRunParamsBody::FlowRunParamsBody(AppState& state, Flow flow, std::vector<std::string> orphans, FlowVars remembered,
                                     std::function<void()> run, QWidget* parent)
    : QWidget(parent), state_(state), flow_(std::move(flow)), run_(std::move(run)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(10);
    // Needs column_ and flow_ in place. This first call inserts the line at the top; later calls
    // swap it where it stands.
    rebuildScenarioLine();

    const int count = static_cast<int>(orphans.size());
    QColor hintColor;
    if (count > 0) {
        hint_ = count == 1 ? tr2(this, "1 flow variable is filled by nothing: fill it here",
                                 "1 variable del flujo no la llena nadie: se rellena aquí")
                           : QString::number(count) + tr2(this, " flow variables are filled by nothing: fill them here",
                                                          " variables del flujo no las llena nadie: se rellenan aquí");
    } else {
        hint_ = tr2(this, "These variables enter the flow before the first step and win over the environment.",
                    "Estas variables entran al flujo antes del primer paso y ganan sobre el ambiente.");
    }
    // Amber marks that something needs filling; with no orphans the hint is plain muted
    // information.
    auto* hint = new PanelText(hint_, uiFont(12.5), count > 0 ? fixedColor(QColor::fromRgba(kFixedAmber)) : mutedColor());
    hint->wrapping();
    column_->addWidget(hint);

    // The rows have a layout of their own, so addRow can append at its end and still stay above
    // the add button.
    auto* rowsHost = new QWidget;
    rowsColumn_ = new QVBoxLayout(rowsHost);
    rowsColumn_->setContentsMargins(0, 0, 0, 0);
    rowsColumn_->setSpacing(6);
    column_->addWidget(rowsHost);
    // Orphans first in their sorted order, then the other remembered names in the map's order.
    const std::set<std::string> orphanSet(orphans.begin(), orphans.end());
    // With orphans a and c and remembered values b=2 and c=3, the rows are a (blank), c=3, b=2 and
    // then the empty one added below.
    for (const std::string& name : orphans) {
        const auto it = remembered.find(name);
        addRow(QString::fromStdString(name), it != remembered.end() ? QString::fromStdString(it->second) : QString());
    }
    for (const auto& [name, value] : remembered)
        if (!orphanSet.count(name)) addRow(QString::fromStdString(name), QString::fromStdString(value));
    // The blank row invites a new entry and ensures that at least one row exists, even with no
    // orphans and nothing remembered.
    addRow();

    auto* add = new DsButton(tr2(this, "Add parameter", "Añadir parámetro"), [this] { addRow(); },
                             DsButton::Options{DsButtonVariant::ghost, VxIcons::add(), false, 30, false});
    add->setObjectName(QStringLiteral("addParameter"));
    auto* addLine = new QHBoxLayout;
    addLine->addWidget(add);
    addLine->addStretch(1);
    column_->addLayout(addLine);
}

// A named row with an empty value still produces an entry, so an orphan left unfilled enters the
// map as an empty string. Only a blank name drops a row.
FlowVars FlowRunParamsBody::resultado() const {
    FlowVars out;
    for (const Row& r : rows_) {
        const QString name = r.name->text().trimmed();
        if (name.isEmpty()) continue;
        out[name.toStdString()] = r.value->text().toStdString();
    }
    return out;
}

// Builds the widgets of one row, records them in rows_ and appends the line to the layout. The
// vector and the layout must keep the same order, since a later row wins in resultado.
void FlowRunParamsBody::addRow(const QString& name, const QString& value) {
    Row row;
    row.line = new QWidget;
    auto* h = new QHBoxLayout(row.line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    const QFont mono = monoStyle(this, std::nullopt, 12.5).font;
    row.name = new QLineEdit(name);
    row.name->setFont(mono);
    row.name->setMinimumHeight(30);
    row.name->setPlaceholderText(tr2(this, "Variable name", "Nombre de la variable"));
    row.value = new QLineEdit(value);
    row.value->setFont(mono);
    row.value->setMinimumHeight(30);
    row.value->setPlaceholderText(tr2(this, "value", "valor"));
    // run_ is read when Enter is pressed, not when the row is built, so rows created before
    // setRunAction use the new action too.
    connect(row.value, &QLineEdit::returnPressed, this, [this] {
        if (run_) run_();
    });
    QWidget* line = row.line;
    // The button remembers its line widget, not an index, because indexes shift when an earlier
    // row goes. The return matters: removeRow changes rows_, so the loop must not continue.
    row.remove = new DsIconButton(VxIcons::xmark(), [this, line] {
        for (size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].line == line) return removeRow(static_cast<int>(i));
    }, DsIconButton::Options{tr2(this, "Remove", "Quitar"), 14, 28});
    h->addWidget(row.name, 2);
    h->addWidget(new PanelText(QStringLiteral("="), mono, mutedColor()));
    h->addWidget(row.value, 3);
    h->addWidget(row.remove);
    rows_.push_back(row);
    rowsColumn_->addWidget(row.line);
    syncRemoveButtons();
}

// Refuses to remove the last row, so there is always a place to type; indexes out of range are
// ignored.
void FlowRunParamsBody::removeRow(int i) {
    if (rows_.size() <= 1 || i < 0 || i >= rowCount()) return;
    QWidget* line = rows_[i].line;
    rows_.erase(rows_.begin() + i);
    // The click comes from a button inside this line, so the line is hidden now and deleted only
    // once control is back in the event loop.
    line->hide();
    line->deleteLater();
    syncRemoveButtons();
}

// Must run after each change in the number of rows: going from one row to two enables both
// buttons, going back to one disables the button left.
void FlowRunParamsBody::syncRemoveButtons() {
    for (const Row& r : rows_) r.remove->setEnabled(rows_.size() > 1);
}

// Drops all rows, without the one-row minimum of removeRow, so the caller has to add at least one
// afterwards.
void FlowRunParamsBody::soltarFilas() {
    for (const Row& r : rows_) {
        r.line->hide();
        r.line->deleteLater();
    }
    rows_.clear();
}

void FlowRunParamsBody::cargarFilas(const FlowVars& values) {
    soltarFilas();
    for (const auto& [name, value] : values) addRow(QString::fromStdString(name), QString::fromStdString(value));
    addRow();
}

// A name that is not among the saved scenarios leaves the rows as they are, just as the empty name
// does.
void FlowRunParamsBody::chooseScenario(const std::string& name) {
    selected_ = name;
    if (!name.empty()) {
        // This is a copy of the scenarios, so the values stay valid while the rows are rebuilt
        // from them.
        const auto all = state_.escenariosDe(flow_.id);
        if (const auto it = all.find(name); it != all.end()) cargarFilas(it->second);
    }
    rebuildScenarioLine();
}

QCoro::Task<void> FlowRunParamsBody::saveScenario() {
    // The values are taken before the question, so what gets stored is what the rows held when
    // saving was asked. With no named row there is nothing to save and no question appears.
    const FlowVars values = resultado();
    if (values.empty()) co_return;
    QPointer<FlowRunParamsBody> self(this);
    const std::optional<QString> answer = co_await flowDialogs().prompt(
        this, tr2(this, "Scenario name", "Nombre del escenario"), QString(), QString::fromStdString(selected_));
    // The body can be destroyed while the prompt is open, so from here on members are reached only
    // through self, after this check.
    if (!self || !answer) co_return;
    const std::string name = trimmed(answer->toStdString());
    if (name.empty()) co_return;
    self->state_.guardarEscenario(self->flow_.id, name, values);
    self->selected_ = name;
    self->rebuildScenarioLine();
}

// Removes the stored scenario but keeps its values in the rows. The name is cleared only after the
// state has used it.
void FlowRunParamsBody::deleteScenario() {
    if (selected_.empty()) return;
    state_.borrarEscenario(flow_.id, selected_);
    selected_.clear();
    rebuildScenarioLine();
}

void FlowRunParamsBody::rebuildScenarioLine() {
    auto* line = new QWidget;
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    const auto scenarios = state_.escenariosDe(flow_.id);
    // Both pointers refer to widgets of the line being replaced. They stay null unless created
    // again below, which is what the offers... queries report.
    picker_ = nullptr;
    delete_ = nullptr;
    if (!scenarios.empty()) {
        std::vector<DsDropdownItem<std::string>> items{{"", tr2(this, "(no scenario)", "(sin escenario)"), std::nullopt}};
        for (const auto& [name, values] : scenarios) items.push_back({name, QString::fromStdString(name), std::nullopt});
        // A selected name that is no longer saved shows as "(no scenario)" in the picker.
        const std::string current = scenarios.count(selected_) ? selected_ : std::string();
        // The choice is handled in a queued call, so self is tested twice: when queuing and again
        // when the call runs.
        QPointer<FlowRunParamsBody> self(this);
        auto* dropdown = new DsDropdown<std::string>(current, std::move(items), [self](const std::string& v) {
            // Rebuilt after the menu has closed: the dropdown replaces itself.
            if (self) QMetaObject::invokeMethod(self, [self, v] { if (self) self->chooseScenario(v); }, Qt::QueuedConnection);
        });
        dropdown->setObjectName(QStringLiteral("scenarioPicker"));
        picker_ = dropdown;
        h->addWidget(dropdown, 1);
    } else {
        auto* hint = new PanelText(tr2(this, "Save these values as a scenario to avoid retyping them",
                                       "Guarda estos valores como escenario para no reteclearlos"),
                                   uiFont(12), mutedColor());
        hint->wrapping();
        h->addWidget(hint, 1);
    }
    h->addWidget(new DsIconButton(VxIcons::floppy_disk(), [this]() -> QCoro::Task<void> { return saveScenario(); },
                                  DsIconButton::Options{tr2(this, "Save as scenario", "Guardar como escenario"), 16, 28}));
    if (!selected_.empty() && scenarios.count(selected_)) {
        auto* del = new DsIconButton(VxIcons::trash(), [this] { deleteScenario(); },
                                     DsIconButton::Options{tr2(this, "Delete this scenario", "Borrar este escenario"), 16, 28});
        delete_ = del;
        h->addWidget(del);
    }
    if (scenarioLine_) {
        // The layout hands back the old line's item, which is ours to delete.
        delete column_->replaceWidget(scenarioLine_, line);
        // The old line may hold the delete button whose click led here, so it is hidden at once
        // and deleted later.
        scenarioLine_->hide();
        scenarioLine_->deleteLater();
    } else {
        column_->insertWidget(0, line);
    }
    scenarioLine_ = line;
}

QCoro::Task<std::optional<FlowVars>> pedirParametros(QWidget* context, Flow flow, AppState& state, FlowVars remembered) {
    std::vector<std::string> orphans = flowOrphanNames(state, flow);
    // The buttons and the body exist before their dialog; they reach it through this holder.
    auto holder = std::make_shared<QPointer<DsDialog>>();
    // Shared with the run action, and filled only by it. It stays empty when the dialog closes any
    // other way.
    auto answer = std::make_shared<std::optional<FlowVars>>();
    // No run action yet: it needs a pointer to this body, so it is set once the dialog exists.
    auto* body = new FlowRunParamsBody(state, flow, std::move(orphans), std::move(remembered), nullptr);
    QPointer<FlowRunParamsBody> bodyRef(body);
    auto run = [holder, answer, bodyRef] {
        // The values are copied out of the fields before the dialog is told to finish, so the code
        // waiting below does not need the body any more.
        if (!*holder || !bodyRef) return;
        *answer = bodyRef->resultado();
        (*holder)->finish(true);
    };
    auto* cancel = new DsButton(tr2(context, "Cancel", "Cancelar"), [holder] { if (*holder) (*holder)->finish(); },
                                {.variant = DsButtonVariant::secondary, .height = 34});
    auto* ok = new DsButton(tr2(context, "Run", "Ejecutar"), run,
                            {.variant = DsButtonVariant::primary, .icon = VxIcons::play_fill(), .height = 34});
    cancel->setObjectName(QStringLiteral("cancelButton"));
    ok->setObjectName(QStringLiteral("runButton"));
    auto* dialog = new DsDialog(tr2(context, "Run with parameters", "Ejecutar con parámetros"), body, {cancel, ok},
                                {.maxWidth = 560, .scrollable = true});
    *holder = dialog;
    // Enter in a value field does what Run does.
    body->setRunAction(run);
    OverlayRoute* route = showDialog(context, dialog);
    if (body->rowCount() > 0) {
        route->setFocusTarget(body->nameField(0));
        body->nameField(0)->setFocus(Qt::PopupFocusReason);
    }
    const QVariant v = co_await OverlayHost::result(route);
    // Both conditions must hold: the dialog finished with a value and the run action stored a map.
    // That map may be empty, which still means run, unlike the none returned here.
    if (!v.isValid() || !*answer) co_return std::nullopt;
    co_return **answer;
}

}  // namespace tolvex
