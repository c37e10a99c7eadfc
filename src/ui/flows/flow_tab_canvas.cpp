/*
 * Shows the node canvas of one flow or, when the flow is gone or has no steps, an invitation to
 * add one. A change in the workspace or the run state calls rebuild, which hands the canvas a
 * fresh copy of the flow together with the callbacks. Edits come back through those callbacks: the
 * step is looked up again by id, pasoCon makes the changed copy, and reemplazar puts it into a
 * copy of the flow and saves that. Selection is not part of the flow and goes to the flow run
 * state.
 */
#include "ui/flows/flow_tab_canvas.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "services/flow/flow_edit.h"
#include "state/app_state.h"
#include "ui/flows/flow_canvas.h"
#include "ui/flows/flow_shared.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/icons/vx_icons.h"
#include "ui/response/panel_widgets.h"
#include "ui/shell/shell_services.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/toast.h"

namespace tolvex {

FlowTabCanvas::FlowTabCanvas(AppState& state, std::string flowId, QWidget* parent)
    : QWidget(parent), state_(state), flowId_(std::move(flowId)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    canvas_ = new FlowCanvas(state, this);
    empty_ = new QWidget(this);
    auto* emptyCol = new QVBoxLayout(empty_);
    emptyCol->setSpacing(12);
    emptyCol->addStretch(1);
    emptyCol->addWidget(new GlyphLabel(VxIcons::flujos(), 28, [](const QWidget* w) { return Vx::of(w).textFaint; }, empty_), 0,
                        Qt::AlignHCenter);
    auto* text = new QLabel(tr2(this, "This flow has no steps yet. Add the first request and chain from there.",
                                "Este flujo aún no tiene pasos. Añade la primera request y encadena desde ahí."),
                            empty_);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setFont(uiFont(12.5));
    QPalette pal = text->palette();
    pal.setColor(QPalette::WindowText, Vx::of(this).textMuted);
    text->setPalette(pal);
    emptyCol->addWidget(text);
    DsButton::Options add;
    add.icon = VxIcons::add();
    // Adding steps comes with the flow pane's step editing; until then the button says so.
    emptyCol->addWidget(new DsButton(tr2(this, "Add step", "Añadir paso"), [this] { notAvailableYet(this); }, add, empty_), 0,
                        Qt::AlignHCenter);
    emptyCol->addStretch(1);
    // Both widgets sit in the same column; rebuild hides one of them, which leaves the whole space
    // to the other.
    col->addWidget(canvas_);
    col->addWidget(empty_);
    connect(&state.workspaceState(), &Observable::changed, this, &FlowTabCanvas::rebuild);
    connect(&state.flowRunState(), &Observable::changed, this, &FlowTabCanvas::rebuild);
    // The signals report later changes, so the first content has to be set here.
    rebuild();
}

// A missing flow returns early with the canvas hidden. A flow without steps still reaches
// setInputs, so the hidden canvas does not keep the steps it showed before.
void FlowTabCanvas::rebuild() {
    const Flow* flow = state_.findFlow(flowId_);
    const bool hasSteps = flow && !flow->steps.empty();
    canvas_->setVisible(hasSteps);
    empty_->setVisible(!hasSteps);
    if (!flow) return;
    FlowRunState& run = state_.flowRunState();
    FlowCanvasInputs in;
    in.flow = *flow;
    in.corridas = run.pasosDe(flowId_);
    const bool running = run.corriendoEs(flowId_);
    // The last entry of the run's step list is taken as the one at work, as long as the run has no
    // result yet; otherwise no step is marked.
    if (running && !run.resultado() && !run.pasos().empty() && run.pasos().back().step)
        in.corriendo = run.pasos().back().step->id;
    in.seleccionado = run.seleccionDe(flowId_);
    in.mostrarDatos = true;
    AppState* st = &state_;
    const std::string id = flowId_;
    in.onSeleccionar = [st, id](const FlowStep& s) { st->flowRunState().seleccionar(id, s.id); };
    in.onFondo = [st] { st->flowRunState().seleccionar(std::nullopt, std::nullopt); };
    in.onAbrirRequest = [this](const FlowStep& s) { abrirRequest(s); };
    in.onCopiar = [this](const FlowStep& s) { copiar(s); };
    // While this flow runs the three editing callbacks stay unset; selecting, opening the request
    // and copying remain possible.
    if (!running) {
        in.onMover = [this](const FlowStep& s, QPointF p) { mover(s, p); };
        in.onColor = [this](const FlowStep& s, const std::string& c) { pintar(s, c); };
        in.onSoltarCampo = [this](const FlowStep& s, const CampoArrastrado& c) { soltarCampo(s, c); };
    }
    canvas_->setInputs(std::move(in));
}

// Works on a copy of the flow, so the workspace keeps its own version until saveFlow accepts the
// new one. A failed save shows its error and also answers false.
bool FlowTabCanvas::reemplazar(const FlowStep& step) {
    const Flow* live = state_.findFlow(flowId_);
    if (!live) return false;
    Flow flow = *live;
    for (auto& s : flow.steps)
        if (s.id == step.id) {
            s = step;
            if (Status st = state_.saveFlow(flow); !st) {
                toast(this, QString::fromStdString(st.error()));
                return false;
            }
            return true;
        }
    return false;
}

namespace {
// The pointer leads into the flow held by the state, so it must not be used after a save or kept
// across events.
const FlowStep* liveStep(AppState& state, const std::string& flowId, const std::string& stepId) {
    const Flow* flow = state.findFlow(flowId);
    if (!flow) return nullptr;
    for (const auto& s : flow->steps)
        if (s.id == stepId) return &s;
    return nullptr;
}
}  // namespace

// Starts from the live step, because the one passed by the canvas dates from its last rebuild and
// could bring back old values of other fields.
void FlowTabCanvas::mover(const FlowStep& step, QPointF point) {
    const FlowStep* live = liveStep(state_, flowId_, step.id);
    if (!live) return;
    PasoCambios c;
    c.x = point.x();
    c.y = point.y();
    reemplazar(pasoCon(*live, c));
}

void FlowTabCanvas::pintar(const FlowStep& step, const std::string& color) {
    const FlowStep* live = liveStep(state_, flowId_, step.id);
    if (!live) return;
    PasoCambios c;
    c.color = color;
    reemplazar(pasoCon(*live, c));
}

// Adds one capture to the step for the dropped field, then selects the step. A field whose target
// is already captured is refused, whatever variable holds it.
void FlowTabCanvas::soltarCampo(const FlowStep& step, const CampoArrastrado& campo) {
    const FlowStep* live = liveStep(state_, flowId_, step.id);
    if (!live) return;
    // Both sides are trimmed, so surrounding spaces do not make the same target look new.
    const std::string target = campo.expresion.trimmed().toStdString();
    for (const auto& c : live->captures)
        if (QString::fromStdString(c.target).trimmed().toStdString() == target) {
            toast(this, tr2(this, "That field is already captured in this step: ", "Ese campo ya se captura en este paso: ") +
                            campo.etiqueta);
            return;
        }
    const std::string base = campo.variable.toStdString();
    std::string name = base;
    auto taken = [live](const std::string& n) {
        for (const auto& c : live->captures)
            if (c.variable == n) return true;
        return false;
    };
    // Numbers start at 2 and go up until a name is free: with "token" and "token2" taken, the new
    // variable is "token3".
    for (int i = 2; taken(name); ++i) name = base + std::to_string(i);
    std::vector<FlowCapture> captures = live->captures;
    FlowCapture capture;
    capture.variable = name;
    capture.target = campo.expresion.toStdString();
    captures.push_back(capture);
    PasoCambios c;
    c.captures = captures;
    // Copied before the save, since `live` may no longer be valid once the flow has been replaced.
    const std::string stepId = live->id;
    if (!reemplazar(pasoCon(*live, c))) return;
    state_.flowRunState().seleccionar(flowId_, stepId);
    toast(this, tr2(this, "Captured: ", "Capturado: ") + QString::fromStdString(name) + QStringLiteral(" ← ") + campo.etiqueta);
}

void FlowTabCanvas::abrirRequest(const FlowStep& step) {
    if (!state_.openRequestById(step.collectionId, step.requestId))
        toast(this, tr2(this, "That request no longer exists", "Esa request ya no existe"));
}

// Puts the live step on the clipboard as a list of one. If the step is gone, the clipboard keeps
// what it had.
void FlowTabCanvas::copiar(const FlowStep& step) {
    state_.flowRunState().seleccionar(flowId_, step.id);
    if (const FlowStep* live = liveStep(state_, flowId_, step.id))
        QGuiApplication::clipboard()->setText(QString::fromStdString(pasosAJson({*live})));
}

}  // namespace tolvex
