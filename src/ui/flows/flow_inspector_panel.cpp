/*
 * Keeps the step inspector matched to three observables: a change in run, tabs or workspace state
 * calls refrescar, which finds the active flow and its selected step again and hands the inspector
 * copies plus fresh callbacks. Edits travel the other way, from a callback to a lookup by id, then
 * to a changed copy of the flow and guardar. flowId_ links the two directions: refrescar sets it,
 * and while it is empty reemplazar, quitarPaso and navegar do nothing.
 */
#include "ui/flows/flow_inspector_panel.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "core/spawn.h"
#include "state/app_state.h"
#include "state/flow_run_state.h"
#include "state/tabs_state.h"
#include "state/work_tab.h"
#include "ui/flows/flow_inspector.h"
#include "ui/flows/flow_pane.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"

namespace tolvex {

// ownPort_ is declared before port_, so it is already built when port_ binds to it; swapping the
// two fields would dereference an unset pointer. A port passed in is not owned and must outlive
// the panel.
FlowInspectorPanel::FlowInspectorPanel(AppState& state, FlowUiPort* port, QWidget* parent)
    : QWidget(parent),
      state_(state),
      ownPort_(port ? nullptr : std::make_unique<FlowDialogPort>(this, state)),
      port_(port ? *port : *ownPort_) {
    setObjectName(QStringLiteral("flowInspectorPanel"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    hint_ = new QLabel(this);
    hint_->setObjectName(QStringLiteral("flowInspectorHint"));
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setWordWrap(true);
    hint_->setFont(uiFont(12.5));
    hint_->setContentsMargins(24, 0, 24, 0);
    QPalette pal = hint_->palette();
    pal.setColor(QPalette::WindowText, Vx::of(this).textFaint);
    hint_->setPalette(pal);
    col->addWidget(hint_);
    inspector_ = new FlowInspector(state, port_, this);
    col->addWidget(inspector_, 1);
    connect(&state.flowRunState(), &Observable::changed, this, &FlowInspectorPanel::refrescar);
    connect(&state.tabsState(), &Observable::changed, this, &FlowInspectorPanel::refrescar);
    connect(&state.workspaceState(), &Observable::changed, this, &FlowInspectorPanel::refrescar);
    refrescar();
}

// A suspended cambiarRequest holds its own reference to this flag, so it can still read it after
// the panel is gone and stop before touching a member.
FlowInspectorPanel::~FlowInspectorPanel() { *alive_ = false; }

bool FlowInspectorPanel::muestraPista() const { return !hint_->isHidden(); }

const Flow* FlowInspectorPanel::flujoActivo() const {
    const TabPtr& tab = state_.tabsState().activa();
    if (!tab || tab->kind() != TabKind::Flow) return nullptr;
    return state_.findFlow(static_cast<const FlowTab&>(*tab).flowId);
}

void FlowInspectorPanel::refrescar() {
    hint_->setText(tr2(this, "Pick a step on the canvas to edit it here.", "Elige un paso en el lienzo para editarlo aquí."));
    const Flow* flow = flujoActivo();
    const std::optional<std::string> selected = flow ? state_.flowRunState().seleccionDe(flow->id) : std::nullopt;
    const FlowStep* step = nullptr;
    if (flow && selected)
        for (const FlowStep& s : flow->steps)
            if (s.id == *selected) {
                step = &s;
                break;
            }
    if (!step) {
        // With the id empty, a late callback from the hidden inspector finds no flow and saves
        // nothing.
        flowId_.clear();
        inspector_->hide();
        hint_->show();
        return;
    }
    flowId_ = flow->id;
    // Callbacks hold the id by value: the step pointer leads into the stored flow, which a save
    // may replace.
    const std::string id = step->id;
    FlowInspectorCallbacks cb;
    cb.onCambio = [this](const FlowStep& changed) { reemplazar(changed); };
    cb.onQuitar = [this, id] { quitarPaso(id); };
    cb.onCambiarRequest = [this, id](QWidget* anchor) { spawn(cambiarRequest(anchor, id), "change a step's request"); };
    if (step->envia()) {
        const FlowStep shown = *step;
        cb.onAbrirRequest = [this, shown] { abrirRequest(shown); };
    }
    if (flow->steps.size() >= 2) cb.onNavegar = [this, id](int delta) { navegar(id, delta); };
    hint_->hide();
    inspector_->show();
    // The inspector keeps its fields when it is the same step: typing keeps focus and caret.
    const Flow copy = *flow;
    const FlowStep shownStep = *step;
    inspector_->mostrar(copy, shownStep, std::move(cb));
}

bool FlowInspectorPanel::guardar(Flow flow) {
    // The error text reaches the user here, so callers only need the result to decide whether to
    // go on.
    if (Status st = state_.saveFlow(flow); !st) {
        port_.toast(QString::fromStdString(st.error()));
        return false;
    }
    return true;
}

void FlowInspectorPanel::reemplazar(const FlowStep& changed) {
    const Flow* live = flowId_.empty() ? nullptr : state_.findFlow(flowId_);
    if (!live) return;
    Flow flow = *live;
    auto it = std::find_if(flow.steps.begin(), flow.steps.end(), [&](const FlowStep& s) { return s.id == changed.id; });
    // A step another view has just removed stays removed.
    if (it == flow.steps.end()) return;
    *it = changed;
    guardar(std::move(flow));
}

void FlowInspectorPanel::quitarPaso(const std::string& stepId) {
    const Flow* live = flowId_.empty() ? nullptr : state_.findFlow(flowId_);
    if (!live) return;
    Flow flow = *live;
    std::erase_if(flow.steps, [&](const FlowStep& s) { return s.id == stepId; });
    if (!guardar(std::move(flow))) return;
    // Selection is dropped only after a successful save; on failure the step is still there and
    // stays selected.
    state_.flowRunState().seleccionar(std::nullopt, std::nullopt);
}

QCoro::Task<void> FlowInspectorPanel::cambiarRequest(QWidget* anchor, std::string stepId) {
    // The step id is a by-value parameter and the flow id is copied before the wait, because the
    // user can select another step or tab while the picker is open. After it, flow, step and
    // request are all looked up again, and the change is dropped if one is gone.
    const auto alive = alive_;
    const std::string flowId = flowId_;
    const std::optional<RequestElegida> picked = co_await port_.pickRequest(anchor);
    if (!*alive || !picked) co_return;
    const Flow* flow = state_.findFlow(flowId);
    if (!flow) co_return;
    const auto step = std::find_if(flow->steps.begin(), flow->steps.end(), [&](const FlowStep& s) { return s.id == stepId; });
    const auto found = state_.findRequest(picked->collectionId, picked->itemId);
    if (step == flow->steps.end() || !found) co_return;
    const FlowStep changed = pasoConRequest(state_, *step, picked->collectionId, *found->item);
    if (flowId_ != flowId) {
        // The panel moved to another flow meanwhile: the change still belongs to the first one.
        Flow copy = *flow;
        *std::find_if(copy.steps.begin(), copy.steps.end(), [&](const FlowStep& s) { return s.id == stepId; }) = changed;
        guardar(std::move(copy));
        co_return;
    }
    reemplazar(changed);
}

void FlowInspectorPanel::abrirRequest(const FlowStep& step) {
    if (!state_.openRequestById(step.collectionId, step.requestId))
        port_.toast(tr2(this, "That request no longer exists", "Esa request ya no existe"));
}

void FlowInspectorPanel::navegar(const std::string& stepId, int delta) {
    const Flow* flow = flowId_.empty() ? nullptr : state_.findFlow(flowId_);
    if (!flow) return;
    const int n = static_cast<int>(flow->steps.size());
    int i = -1;
    for (int k = 0; k < n; ++k)
        if (flow->steps[static_cast<size_t>(k)].id == stepId) i = k;
    if (i < 0) return;
    // The target stops at both ends: with 3 steps, index 2 and delta 1 give clamp(3, 0, 2) = 2,
    // equal to i, so no selection is made.
    const int target = std::clamp(i + delta, 0, n - 1);
    if (target != i) state_.flowRunState().seleccionar(flow->id, flow->steps[static_cast<size_t>(target)].id);
}

}  // namespace tolvex
