/*
 * Turns keys, menu choices and dialog answers into changes to one flow, which stays in AppState
 * and is looked up by id on each use. Edits work on a copy of the flow and end in guardarFlujo,
 * which saves it and emits rebuild so the view redraws from the stored flow. Methods that ask the
 * user something are coroutines: once answered they check that the controller still exists, and
 * those that edit an existing step find it again by id, since its index may have changed
 * meanwhile. Selection and run state are shared through FlowRunState, whose run on this flow locks
 * most edits.
 */
#include "ui/flows/flow_pane_controller.h"

#include <algorithm>

#include "core/ids.h"
#include "l10n/l10n.h"
#include "services/assertions.h"
#include "services/flow/flow_edit.h"
#include "state/app_state.h"
#include "state/flow_history.h"
#include "state/flow_run_state.h"
#include "ui/theme/locale_scope.h"

namespace tolvex {

namespace {

// Offset on both axes for pasted and duplicated steps, so a copy does not land exactly on top of
// its source.
constexpr double kPasteShift = 32;
// Shown as the hint when a condition or a capture asks for a target. The middle dots are not
// ASCII, so it has to be converted with fromUtf8.
const char* const kTargetHint = "data.token · header:Location · status · time · regex:id=(\\d+)";

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Starting rule for new and edited conditions: it compares with "equals" and leaves the expected
// value at its default.
AssertRule flowPaneRule(std::string target) {
    AssertRule rule;
    rule.target = std::move(target);
    rule.op = "equals";
    return rule;
}

}  // namespace

// Maps a key press to an editor action, or to nothing so the caller can let the key go on.
// Modifiers are compared as a whole set, so Ctrl+Alt+C is not taken for Ctrl+C.
std::optional<FlowKeyAction> flowKeyAction(int key, Qt::KeyboardModifiers modifiers) {
    // Qt adds the keypad flag to keys from the numeric pad, and on some platforms to the arrows.
    // Left in, it would make the exact comparisons below fail.
    modifiers &= ~Qt::KeypadModifier;
    // Control and Meta both count as the command key, but not pressed together, because each
    // comparison is exact.
    const bool cmd = modifiers == Qt::ControlModifier || modifiers == Qt::MetaModifier;
    const bool cmdShift = modifiers == (Qt::ControlModifier | Qt::ShiftModifier) ||
                          modifiers == (Qt::MetaModifier | Qt::ShiftModifier);
    if (cmd) {
        switch (key) {
        case Qt::Key_C: return FlowKeyAction::copiar;
        case Qt::Key_X: return FlowKeyAction::cortar;
        case Qt::Key_V: return FlowKeyAction::pegar;
        case Qt::Key_D: return FlowKeyAction::duplicar;
        case Qt::Key_Z: return FlowKeyAction::deshacer;
        case Qt::Key_Y: return FlowKeyAction::rehacer;
        default: return std::nullopt;
        }
    }
    // Redo has two chords: this one and Ctrl+Y above. Other keys with command and shift fall
    // through to the NoModifier test and yield nothing.
    if (cmdShift && key == Qt::Key_Z) return FlowKeyAction::rehacer;
    if (modifiers == Qt::AltModifier) {
        if (key == Qt::Key_Up) return FlowKeyAction::subir;
        if (key == Qt::Key_Down) return FlowKeyAction::bajar;
        return std::nullopt;
    }
    if (modifiers != Qt::NoModifier) return std::nullopt;
    switch (key) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace: return FlowKeyAction::eliminar;
    case Qt::Key_Up: return FlowKeyAction::anterior;
    case Qt::Key_Down: return FlowKeyAction::siguiente;
    case Qt::Key_Escape: return FlowKeyAction::soltar;
    default: return std::nullopt;
    }
}

// Gives the step a fresh UUID, since selection, jumps between steps and the lookups after a dialog
// all identify steps by id. Callers fill in the kind and the rest.
FlowStep nuevoPaso() {
    FlowStep step;
    step.id = uuidV4();
    return step;
}

// Only a count of 1 is singular; 0 gives "0 steps" or "0 pasos".
QString textoPasos(size_t count, bool es) {
    if (count == 1) return es ? QStringLiteral("1 paso") : QStringLiteral("1 step");
    return QString::number(count) + (es ? QStringLiteral(" pasos") : QStringLiteral(" steps"));
}

FlowPaneController::FlowPaneController(AppState& state, std::string flowId, FlowUiPort& port, QObject* parent)
    : QObject(parent), state_(state), flowId_(std::move(flowId)), port_(port) {}

// Coroutines waiting on a dialog hold their own copy of alive_, so they can still read the flag
// after this object is gone and stop before touching its members.
FlowPaneController::~FlowPaneController() { *alive_ = false; }

std::shared_ptr<const L10n> FlowPaneController::l10n() const { return L10nScope::of(nullptr); }

// Picks the language at the time of the call. The Spanish texts carry accents, hence fromUtf8.
QString FlowPaneController::t(const char* en, const char* es) const { return QString::fromUtf8(l10n()->pick(en, es)); }

const Flow* FlowPaneController::flow() const { return state_.findFlow(flowId_); }

// True only while the run in progress belongs to this flow; a run of another flow does not lock
// editing here.
bool FlowPaneController::bloqueado() const { return state_.flowRunState().corriendoEs(flowId_); }

// Returns -1 both when the flow no longer exists and when no step has that id, so a result of 0 or
// more also tells the caller that flow() is not null.
int FlowPaneController::indiceDe(const std::string& stepId) const {
    const Flow* f = flow();
    if (!f) return -1;
    for (size_t i = 0; i < f->steps.size(); ++i)
        if (f->steps[i].id == stepId) return static_cast<int>(i);
    return -1;
}

int FlowPaneController::indiceVivo(const std::string& stepId) const { return indiceDe(stepId); }

// Returns a copy, which callers can keep using after a save has replaced the flow's steps. A
// selected id whose step has gone counts as no selection.
std::optional<FlowStep> FlowPaneController::seleccionado() const {
    const std::optional<std::string> id = state_.flowRunState().seleccionDe(flowId_);
    if (!id) return std::nullopt;
    const int i = indiceDe(*id);
    if (i < 0) return std::nullopt;
    return flow()->steps[static_cast<size_t>(i)];
}

// Only changes the shared state. It emits no rebuild, so a caller that does not save afterwards
// has to emit one itself, as navegar does.
void FlowPaneController::seleccionar(const std::optional<std::string>& stepId) {
    if (stepId) state_.flowRunState().seleccionar(flowId_, *stepId);
    else state_.flowRunState().seleccionar(std::nullopt, std::nullopt);
}

// The last entry of the run's list is taken as the step in progress. There is none once the run
// has a result, before the first entry, or when that entry carries no step.
std::optional<std::string> FlowPaneController::pasoCorriendo() const {
    const FlowRunState& run = state_.flowRunState();
    if (!run.corriendoEs(flowId_) || run.resultado() || run.pasos().empty() || !run.pasos().back().step)
        return std::nullopt;
    return run.pasos().back().step->id;
}

// The common end of all edits, undo and redo included. A failed save shows its error and returns
// false without calling onGuardado or emitting rebuild, so the view keeps showing what is stored.
bool FlowPaneController::guardarFlujo(Flow f) {
    if (Status st = state_.saveFlow(f); !st) {
        port_.toast(qs(st.error()));
        return false;
    }
    if (onGuardado) onGuardado();
    Q_EMIT rebuild();
    return true;
}

// Copies the live flow and swaps only its steps, so the name and other fields stay as they are
// now. Returns false if the flow has been deleted.
bool FlowPaneController::guardar(std::vector<FlowStep> steps) {
    const Flow* live = flow();
    if (!live) return false;
    Flow f = *live;
    f.steps = std::move(steps);
    return guardarFlujo(std::move(f));
}

// ---- history and runs ----

void FlowPaneController::deshacer(bool rehacer) {
    // Serves both directions: the flag picks redo instead of undo. The snapshot is applied to a
    // copy, so one that cannot be read leaves the live flow untouched.
    if (bloqueado() || !flow()) return;
    FlowHistory& history = state_.flowHistory();
    const std::optional<Json> snapshot = rehacer ? history.rehacer(flowId_) : history.deshacer(flowId_);
    if (!snapshot) return;
    Flow f = *flow();
    if (Status st = aplicarEstado(f, *snapshot); !st) {
        port_.toast(qs(st.error()));
        return;
    }
    // The restored state may lack the selected step, for instance after undoing its creation. The
    // selection is cleared before saving, so the rebuild that the save emits does not find it
    // pointing at a missing step.
    if (const auto sel = state_.flowRunState().seleccionDe(flowId_)) {
        const bool kept = std::any_of(f.steps.begin(), f.steps.end(), [&](const FlowStep& s) { return s.id == *sel; });
        if (!kept) seleccionar(std::nullopt);
    }
    guardarFlujo(std::move(f));
}

QCoro::Task<void> FlowPaneController::correr(bool pedirEntradas) {
    FlowRunState& runs = state_.flowRunState();
    // This asks about a run of any flow, unlike bloqueado, so a second run cannot start while
    // another flow is running.
    if (runs.corriendo() || !flow()) co_return;
    FlowVars params = runs.entradasDe(flowId_);
    if (pedirEntradas) {
        // Copies the handle to the flag into the coroutine's own frame. Reading alive_ after the
        // wait would go through the controller, which may have been destroyed by then.
        const auto alive = alive_;
        const std::optional<FlowVars> chosen = co_await port_.runParameters(*flow(), params);
        if (!*alive || !chosen) co_return;
        runs.recordarEntradas(flowId_, *chosen);
        params = *chosen;
        // While the dialog was open another run may have started or the flow may have been
        // deleted, so both conditions are tested again. The inputs are remembered even if the run
        // is then refused.
        if (runs.corriendo() || !flow()) co_return;
    }
    // The run starts at once (it marks the flow as running before it first waits); the run panel
    // then opens on it. Nothing after the wait touches this controller: the pane may be gone.
    QCoro::Task<void> run = state_.runFlowTracked(*flow(), std::move(params));
    state_.abrirPanel(Panel::corridaFlujo);
    co_await std::move(run);
}

void FlowPaneController::cancelar() { state_.flowRunState().cancelar(); }

// ---- adding steps ----

void FlowPaneController::anadir(FlowStep step) {
    // Always appends at the end, whatever the selection. The vector is copied because the live
    // flow may only change through a save.
    const Flow* live = flow();
    if (!live) return;
    std::vector<FlowStep> steps = live->steps;
    steps.push_back(std::move(step));
    guardar(std::move(steps));
}

QCoro::Task<void> FlowPaneController::anadirPaso(QWidget* anchor) {
    const auto alive = alive_;
    const std::optional<RequestElegida> picked = co_await port_.pickRequest(anchor);
    if (!*alive || !picked) co_return;
    // The request is looked up only after the answer, and the step takes its current name. If it
    // cannot be found, nothing is added.
    const auto found = state_.findRequest(picked->collectionId, picked->itemId);
    if (!found) co_return;
    FlowStep step = nuevoPaso();
    step.kind = FlowStepKind::request;
    step.name = found->item->name;
    step.collectionId = picked->collectionId;
    step.requestId = picked->itemId;
    anadir(std::move(step));
}

// Shared by the steps that need only a name. Title and fill are taken by value because fill runs
// after the wait, when the caller's own objects may be gone; a cancelled or blank answer adds
// nothing.
QCoro::Task<void> FlowPaneController::anadirConNombre(QString title, std::function<void(FlowStep&)> fill) {
    const auto alive = alive_;
    const std::optional<QString> answer = co_await port_.prompt(title, QString(), QString());
    if (!*alive || !answer || answer->trimmed().isEmpty()) co_return;
    FlowStep step = nuevoPaso();
    step.name = answer->trimmed().toStdString();
    fill(step);
    anadir(std::move(step));
}

// Not a coroutine itself: it prepares the title and the filler and returns the task of
// anadirConNombre. The lambda captures choice by value because it runs after this function has
// returned.
QCoro::Task<void> FlowPaneController::anadirDecision(FlowStepKind kind) {
    const bool choice = kind == FlowStepKind::seleccion;
    const QString title = choice ? t("What it looks at (e.g. \"by status\")", "Qué se mira (p. ej. \"según el estado\")")
                                 : t("What it asks (e.g. \"in stock?\")", "Qué se pregunta (p. ej. \"¿hay stock?\")");
    std::function<void(FlowStep&)> fill = [choice](FlowStep& step) {
        step.kind = choice ? FlowStepKind::seleccion : FlowStepKind::condicion;
        step.condition = FlowCondition{flowPaneRule("status"), std::nullopt};
    };
    return anadirConNombre(title, std::move(fill));
}

QCoro::Task<void> FlowPaneController::anadirBucle() {
    // Both exits go on to the next step.
    return anadirConNombre(t("Loop name", "Nombre del bucle"), [](FlowStep& step) {
        step.kind = FlowStepKind::bucle;
        step.loop = FlowLoop{};
        step.onFail = FlowNext{FlowAction::siguiente, std::nullopt};
    });
}

QCoro::Task<void> FlowPaneController::anadirEspera() {
    return anadirConNombre(t("Wait name", "Nombre de la espera"), [](FlowStep& step) {
        step.kind = FlowStepKind::espera;
        step.wait = "3000";
    });
}

// Starts with a rule whose target is empty and with one blank capture, both to be filled in later.
QCoro::Task<void> FlowPaneController::anadirCalculo() {
    return anadirConNombre(t("Calculation name", "Nombre del cálculo"), [](FlowStep& step) {
        step.kind = FlowStepKind::calculo;
        step.condition = FlowCondition{flowPaneRule(""), std::nullopt};
        step.captures = {FlowCapture{}};
    });
}

QCoro::Task<void> FlowPaneController::anadirSubflujo(QWidget* anchor) {
    const auto alive = alive_;
    const bool es = l10n()->isEs();
    std::vector<FlowMenuOption> options;
    // The flow itself is left out of the menu, so it cannot be picked as its own subflow here.
    // Each option's id is the flow's id, which is looked up again once chosen.
    for (const Flow& f : state_.flows())
        if (f.id != flowId_) options.push_back({f.id, qs(f.name), textoPasos(f.steps.size(), es), false});
    if (options.empty()) {
        port_.toast(t("There is no other flow to call: create one first", "No hay otro flujo al que llamar: crea uno primero"));
        co_return;
    }
    const QString header = t("Choose flow…", "Elegir flujo…");
    const std::optional<std::string> chosen = co_await port_.menu(anchor, header, options);
    if (!*alive || !chosen) co_return;
    const Flow* called = state_.findFlow(*chosen);
    if (!called) co_return;
    FlowStep step = nuevoPaso();
    step.name = called->name;
    step.kind = FlowStepKind::subflujo;
    step.subflow = called->id;
    anadir(std::move(step));
}

QCoro::Task<void> FlowPaneController::anadirFinal() {
    // A request step without a request: the engine ends the flow there, and the file keeps it
    // without a kind, so it reads back as an ending.
    return anadirConNombre(t("How it ends (e.g. \"Out of stock\")", "Cómo termina (p. ej. \"Sin stock\")"),
                           [](FlowStep& step) { step.kind = FlowStepKind::request; });
}

// ---- single-step edits ----

void FlowPaneController::quitar(int index) {
    const Flow* live = flow();
    if (!live || index < 0 || index >= static_cast<int>(live->steps.size())) return;
    std::vector<FlowStep> steps = live->steps;
    steps.erase(steps.begin() + index);
    guardar(std::move(steps));
}

// Puts the given step in place of the one at index. Callers build it with pasoCon from the live
// step, so that an edit made while a dialog was open is kept.
void FlowPaneController::reemplazar(int index, const FlowStep& step) {
    const Flow* live = flow();
    if (!live || index < 0 || index >= static_cast<int>(live->steps.size())) return;
    std::vector<FlowStep> steps = live->steps;
    steps[static_cast<size_t>(index)] = step;
    guardar(std::move(steps));
}

// Swaps two steps instead of shifting those between them, which for a delta of 1 or -1 is the same
// as moving one place. At either end the target falls outside the list and nothing is saved.
void FlowPaneController::mover(int index, int delta) {
    const Flow* live = flow();
    if (!live) return;
    const int n = static_cast<int>(live->steps.size());
    const int target = index + delta;
    if (index < 0 || index >= n || target < 0 || target >= n) return;
    std::vector<FlowStep> steps = live->steps;
    std::swap(steps[static_cast<size_t>(index)], steps[static_cast<size_t>(target)]);
    guardar(std::move(steps));
}

void FlowPaneController::reorganizar() {
    const Flow* live = flow();
    if (!live || bloqueado()) return;
    std::vector<FlowStep> steps = live->steps;
    // Clears the stored positions rather than computing new ones. This is saved as an ordinary
    // edit.
    for (FlowStep& s : steps) {
        s.x.reset();
        s.y.reset();
    }
    guardar(std::move(steps));
}

QCoro::Task<void> FlowPaneController::renombrarPaso(int index) {
    const Flow* live = flow();
    if (!live || bloqueado() || index < 0 || index >= static_cast<int>(live->steps.size())) co_return;
    // The id is kept rather than the index: if a step before this one is removed while the dialog
    // is open, index 3 would name a different step.
    const std::string id = live->steps[static_cast<size_t>(index)].id;
    const auto alive = alive_;
    const QString title = t("Rename", "Renombrar");
    const QString initial = qs(live->steps[static_cast<size_t>(index)].name);
    const std::optional<QString> answer = co_await port_.prompt(title, QString(), initial);
    // The lock is tested again because a run may have started during the wait.
    if (!*alive || !answer || answer->trimmed().isEmpty() || bloqueado()) co_return;
    const int now = indiceVivo(id);
    if (now < 0) co_return;
    PasoCambios c;
    c.name = answer->trimmed().toStdString();
    reemplazar(now, pasoCon(flow()->steps[static_cast<size_t>(now)], c));
}

// Sets where the flow goes after the step, on success or on failure. The first option differs:
// success may end the flow well, failure may stop it as failed. The current choice is marked in
// the menu.
QCoro::Task<void> FlowPaneController::elegirSalida(QWidget* anchor, int index, bool exito) {
    const Flow* live = flow();
    if (!live || bloqueado() || index < 0 || index >= static_cast<int>(live->steps.size())) co_return;
    // Copied, not referenced, because a save during the wait can replace the vector that live
    // points into.
    const FlowStep step = live->steps[static_cast<size_t>(index)];
    const FlowNext current = exito ? step.onOk : step.onFail;
    std::vector<FlowMenuOption> options;
    if (exito)
        options.push_back({"parar", t("End here (flow succeeded)", "Terminar aquí (el flujo va bien)"), {},
                           current.action == FlowAction::parar});
    else
        options.push_back(
            {"fallar", t("Stop the flow (fail)", "Parar el flujo (falla)"), {}, current.action == FlowAction::fallar});
    options.push_back({"siguiente", t("Continue to the next", "Seguir con el siguiente"), {},
                       current.action == FlowAction::siguiente});
    // Jumps to other steps carry the prefix "ir:" before the step id, which keeps them apart from
    // the fixed option ids. A step with id "a1" is offered as "ir:a1".
    for (const FlowStep& other : live->steps)
        if (other.id != step.id)
            options.push_back({"ir:" + other.id, t("Go to: ", "Ir a: ") + qs(other.name), {},
                               current.action == FlowAction::ir && current.stepId == other.id});
    const auto alive = alive_;
    const QString header = exito ? t("If it goes well", "Si va bien") : t("On failure", "Si falla");
    const std::optional<std::string> chosen = co_await port_.menu(anchor, header, options);
    if (!*alive || !chosen || bloqueado()) co_return;
    const int now = indiceVivo(step.id);
    if (now < 0) co_return;
    FlowNext next;
    // Removes the three characters of the prefix, so "ir:a1" becomes a jump to "a1". An id that
    // matches none of the tests means going on to the next step.
    if (chosen->rfind("ir:", 0) == 0) next = FlowNext{FlowAction::ir, chosen->substr(3)};
    else if (*chosen == "fallar") next = FlowNext{FlowAction::fallar, std::nullopt};
    else if (*chosen == "parar") next = FlowNext{FlowAction::parar, std::nullopt};
    else next = FlowNext{FlowAction::siguiente, std::nullopt};
    PasoCambios c;
    if (exito) c.onOk = next;
    else c.onFail = next;
    reemplazar(now, pasoCon(flow()->steps[static_cast<size_t>(now)], c));
}

// Asks for up to three things in turn: target, comparison and expected value. Nothing is stored
// until the last answer, so cancelling at any point leaves the condition as it was.
QCoro::Task<void> FlowPaneController::editarCondicion(int index) {
    const Flow* live = flow();
    if (!live || bloqueado() || index < 0 || index >= static_cast<int>(live->steps.size())) co_return;
    const FlowStep step = live->steps[static_cast<size_t>(index)];
    const AssertRule rule =
        step.condition && step.condition->rule ? *step.condition->rule : flowPaneRule("status");
    const auto alive = alive_;
    const QString targetTitle = t("What to look at", "Qué mirar");
    const QString hint = QString::fromUtf8(kTargetHint);
    const QString initialTarget = qs(rule.target);
    const std::optional<QString> target = co_await port_.prompt(targetTitle, hint, initialTarget);
    if (!*alive || !target || target->trimmed().isEmpty()) co_return;
    // Built afresh, with the old rule serving only to prefill the questions. Changing "equals"
    // with a value to "exists" therefore drops the old value.
    AssertRule out = flowPaneRule(target->trimmed().toStdString());
    // A step of kind seleccion is asked only for its target and keeps the "equals" that
    // flowPaneRule sets.
    if (step.kind != FlowStepKind::seleccion) {
        const bool spanish = l10n()->isEs();
        std::vector<FlowMenuOption> options;
        for (const char* op : {"equals", "notEquals", "contains", "notContains", "exists", "notExists", "gt", "lt", "matches"})
            options.push_back({op, QString::fromStdString(assertOpWords(op, spanish)), {}, rule.op == op});
        const QString header = t("Comparison", "Comparación");
        const std::optional<std::string> op = co_await port_.menu(nullptr, header, options);
        if (!*alive || !op) co_return;
        out.op = *op;
        if (assertOpNeedsValue(*op)) {
            const QString valueTitle = t("Expected value", "Valor esperado");
            const QString initialValue = qs(rule.value);
            const std::optional<QString> value = co_await port_.prompt(valueTitle, QString(), initialValue);
            // Only cancelling stops here. An empty text is accepted, so a rule can compare with
            // nothing.
            if (!*alive || !value) co_return;
            out.value = value->toStdString();
        }
    }
    if (bloqueado()) co_return;
    const int now = indiceVivo(step.id);
    if (now < 0) co_return;
    PasoCambios c;
    c.condition = FlowCondition{out, std::nullopt};
    reemplazar(now, pasoCon(flow()->steps[static_cast<size_t>(now)], c));
}

// Asks for the variable, then its source, then whether it is a credential. Cancelling or leaving
// blank either of the first two adds nothing.
QCoro::Task<void> FlowPaneController::anadirCaptura(int index) {
    const Flow* live = flow();
    if (!live || bloqueado() || index < 0 || index >= static_cast<int>(live->steps.size())) co_return;
    const std::string id = live->steps[static_cast<size_t>(index)].id;
    const auto alive = alive_;
    const QString variableTitle = t("Variable name", "Nombre de la variable");
    const std::optional<QString> variable = co_await port_.prompt(variableTitle, QString(), QString());
    if (!*alive || !variable || variable->trimmed().isEmpty()) co_return;
    const QString sourceTitle = t("Where to take it from", "De dónde sacarlo");
    const QString hint = QString::fromUtf8(kTargetHint);
    const QString initialSource = QStringLiteral("data.");
    const std::optional<QString> source = co_await port_.prompt(sourceTitle, hint, initialSource);
    if (!*alive || !source || source->trimmed().isEmpty()) co_return;
    const QString confirmTitle = t("It is a credential (not versioned)", "Es una credencial (no se versiona)");
    const QString confirmText = variable->trimmed() + QStringLiteral(" = ?");
    // Answering no does not cancel: the capture is still added, just not marked as secret.
    const bool secret = co_await port_.confirm(confirmTitle, confirmText);
    if (!*alive || bloqueado()) co_return;
    const int now = indiceVivo(id);
    if (now < 0) co_return;
    // This reference into the live flow is usable because no wait follows it, and pasoCon builds
    // the new step before reemplazar saves.
    const FlowStep& step = flow()->steps[static_cast<size_t>(now)];
    PasoCambios c;
    c.captures = step.captures;
    FlowCapture capture;
    capture.variable = variable->trimmed().toStdString();
    capture.target = source->trimmed().toStdString();
    capture.secret = secret;
    c.captures->push_back(capture);
    reemplazar(now, pasoCon(step, c));
}

void FlowPaneController::quitarCaptura(int index, const FlowCapture& capture) {
    const Flow* live = flow();
    if (!live || bloqueado() || index < 0 || index >= static_cast<int>(live->steps.size())) return;
    const FlowStep& step = live->steps[static_cast<size_t>(index)];
    PasoCambios c;
    c.captures = step.captures;
    // Finds the capture by its content, not its position. With two identical captures only the
    // first goes, and if none matches nothing is saved.
    const auto it = std::find(c.captures->begin(), c.captures->end(), capture);
    if (it == c.captures->end()) return;
    c.captures->erase(it);
    reemplazar(index, pasoCon(step, c));
}

void FlowPaneController::ciclarReintentos(int index) {
    const Flow* live = flow();
    if (!live || bloqueado() || index < 0 || index >= static_cast<int>(live->steps.size())) return;
    const FlowStep& step = live->steps[static_cast<size_t>(index)];
    PasoCambios c;
    // Each call adds one retry and wraps after 5: 0, 1, 2, 3, 4, 5, then 0 again. The second value
    // is reset to 500 every time.
    c.retry = FlowRetry{(step.retry.veces + 1) % 6, 500};
    reemplazar(index, pasoCon(step, c));
}

// The step passed in serves only for its id. The new position is applied to the live step, so an
// outdated copy held by the canvas cannot undo other edits.
void FlowPaneController::moverA(const FlowStep& step, QPointF point) {
    const int i = indiceVivo(step.id);
    if (i < 0 || bloqueado()) return;
    PasoCambios c;
    c.x = point.x();
    c.y = point.y();
    reemplazar(i, pasoCon(flow()->steps[static_cast<size_t>(i)], c));
}

void FlowPaneController::colorear(const FlowStep& step, const std::string& color) {
    const int i = indiceVivo(step.id);
    if (i < 0 || bloqueado()) return;
    PasoCambios c;
    c.color = color;
    reemplazar(i, pasoCon(flow()->steps[static_cast<size_t>(i)], c));
}

// Turns a dragged field into a capture of the step it was dropped on. A target already captured
// there is refused; a variable name already in use gets a number instead.
void FlowPaneController::soltarCampo(const FlowStep& step, const CampoArrastrado& campo) {
    const int i = indiceVivo(step.id);
    if (i < 0 || bloqueado()) return;
    // A copy, because the id is still needed after guardar has replaced the stored steps.
    const FlowStep live = flow()->steps[static_cast<size_t>(i)];
    const QString target = campo.expresion.trimmed();
    for (const FlowCapture& c : live.captures)
        if (qs(c.target).trimmed() == target) {
            port_.toast(t("That field is already captured in this step: ", "Ese campo ya se captura en este paso: ") +
                        campo.etiqueta);
            return;
        }
    const std::string base = campo.variable.toStdString();
    auto taken = [&live](const std::string& n) {
        return std::any_of(live.captures.begin(), live.captures.end(), [&](const FlowCapture& c) { return c.variable == n; });
    };
    std::string name = base;
    // Tries numbers from 2 upwards until a name is free: with "token" and "token2" taken, the new
    // variable is "token3". Names are compared only within this step.
    for (int n = 2; taken(name); ++n) name = base + std::to_string(n);
    PasoCambios c;
    c.captures = live.captures;
    FlowCapture capture;
    capture.variable = name;
    capture.target = campo.expresion.toStdString();
    c.captures->push_back(capture);
    // Calls guardar directly instead of reemplazar, which returns nothing, so that a failed save
    // skips the selection, the panel and the success message.
    if (!guardar([&] {
            std::vector<FlowStep> steps = flow()->steps;
            steps[static_cast<size_t>(i)] = pasoCon(live, c);
            return steps;
        }()))
        return;
    seleccionar(live.id);
    state_.abrirPanel(Panel::inspectorFlujo);
    port_.toast(t("Captured: ", "Capturado: ") + qs(name) + QStringLiteral(" ← ") + campo.etiqueta);
}

void FlowPaneController::abrirRequest(const FlowStep& step) {
    if (!state_.openRequestById(step.collectionId, step.requestId))
        port_.toast(t("That request no longer exists", "Esa request ya no existe"));
}

// ---- selection, keys and clipboard ----

void FlowPaneController::copiar(bool cortar) {
    const std::optional<FlowStep> step = seleccionado();
    if (!step || (cortar && bloqueado())) return;
    port_.setClipboard(qs(pasosAJson({*step})));
    if (cortar) {
        quitar(indiceVivo(step->id));
        port_.toast(t("Cut: ", "Cortado: ") + qs(step->name));
    } else {
        port_.toast(t("Copied: ", "Copiado: ") + qs(step->name));
    }
}

CloneStepsOptions FlowPaneController::opcionesDeCopia() const {
    const auto lang = l10n();
    CloneStepsOptions options;
    options.desplazarX = kPasteShift;
    options.desplazarY = kPasteShift;
    // Captures the shared pointer by value, so the localisation object lives as long as the
    // options do.
    options.sufijo = [lang](const std::string& name) { return lang->flujosCopiaDe(name); };
    return options;
}

void FlowPaneController::pegar() {
    if (bloqueado() || !flow()) return;
    const QString text = port_.clipboard();
    const std::optional<std::vector<FlowStep>> read = pasosDeJson(text.toStdString());
    // Text that is not flow steps and an empty list get the same message. The empty case has to
    // stop here because copies.front() below needs at least one element.
    if (!read || read->empty()) {
        port_.toast(t("The clipboard has no flow steps", "En el portapapeles no hay pasos de un flujo"));
        return;
    }
    const CloneStepsOptions options = opcionesDeCopia();
    std::vector<FlowStep> steps = flow()->steps;
    // Receives the flow's present steps as well as those read, and returns the copies to insert,
    // leaving both lists unchanged.
    const std::vector<FlowStep> copies = clonarPasos(*read, steps, options);
    const std::optional<FlowStep> sel = seleccionado();
    // Copies go right after the selected step, or at the end without a selection. In a flow of
    // three steps with the first selected, two copies take indexes 1 and 2.
    const size_t at = sel ? static_cast<size_t>(indiceDe(sel->id)) + 1 : steps.size();
    steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(at), copies.begin(), copies.end());
    // Selected before saving, because the save emits rebuild and the view should already find the
    // new selection then. This works because seleccionar does not check that the step exists.
    seleccionar(copies.front().id);
    if (!guardar(std::move(steps))) return;
    port_.toast(copies.size() == 1 ? t("1 step pasted", "1 paso pegado")
                                   : QString::number(copies.size()) + t(" steps pasted", " pasos pegados"));
}

// Like pasting a single copy right after the selected step, but without touching the clipboard.
// The copy becomes the selection, so repeating the command duplicates the latest one.
void FlowPaneController::duplicar() {
    const std::optional<FlowStep> sel = seleccionado();
    if (!sel || bloqueado()) return;
    const CloneStepsOptions options = opcionesDeCopia();
    std::vector<FlowStep> steps = flow()->steps;
    const std::vector<FlowStep> copies = clonarPasos({*sel}, steps, options);
    const int at = indiceDe(sel->id) + 1;
    steps.insert(steps.begin() + at, copies.front());
    seleccionar(copies.front().id);
    guardar(std::move(steps));
}

// Moves the selection by delta steps in list order; 0 clears it. It edits nothing, so it also
// works during a run, and it emits rebuild itself because no save does so.
void FlowPaneController::navegar(int delta) {
    const Flow* live = flow();
    if (!live || live->steps.empty()) return;
    if (delta == 0) {
        seleccionar(std::nullopt);
        Q_EMIT rebuild();
        return;
    }
    const int n = static_cast<int>(live->steps.size());
    const std::optional<FlowStep> sel = seleccionado();
    int target;
    // Without a selection, down starts at the first step and up at the last. With one, the result
    // is held within the list: in three steps, down from index 2 stays at 2.
    if (!sel) target = delta > 0 ? 0 : n - 1;
    else target = std::clamp(indiceDe(sel->id) + delta, 0, n - 1);
    seleccionar(live->steps[static_cast<size_t>(target)].id);
    state_.abrirPanel(Panel::inspectorFlujo);
    Q_EMIT rebuild();
}

// Moves the step itself in the list, while navegar moves only the selection. The selection follows
// the step because it is kept by id.
void FlowPaneController::moverSeleccionado(int delta) {
    const std::optional<FlowStep> sel = seleccionado();
    if (!sel || bloqueado()) return;
    mover(indiceDe(sel->id), delta);
}

void FlowPaneController::eliminarSeleccionado() {
    const std::optional<FlowStep> sel = seleccionado();
    if (!sel || bloqueado()) return;
    quitar(indiceDe(sel->id));
}

// Selects first so that actions working on the selection, such as duplicar or copiar, apply to
// this step. The action runs before the call returns, so the reference is not kept.
void FlowPaneController::conSeleccion(const FlowStep& step, const std::function<void()>& action) {
    seleccionar(step.id);
    action();
}

// Carries out what flowKeyAction decided. Up and previous pass -1, down and next pass 1, and
// soltar passes 0, which navegar takes as clearing the selection.
void FlowPaneController::ejecutar(FlowKeyAction action) {
    switch (action) {
    case FlowKeyAction::copiar: copiar(); break;
    case FlowKeyAction::cortar: copiar(true); break;
    case FlowKeyAction::pegar: pegar(); break;
    case FlowKeyAction::duplicar: duplicar(); break;
    case FlowKeyAction::deshacer: deshacer(); break;
    case FlowKeyAction::rehacer: deshacer(true); break;
    case FlowKeyAction::eliminar: eliminarSeleccionado(); break;
    case FlowKeyAction::subir: moverSeleccionado(-1); break;
    case FlowKeyAction::bajar: moverSeleccionado(1); break;
    case FlowKeyAction::anterior: navegar(-1); break;
    case FlowKeyAction::siguiente: navegar(1); break;
    case FlowKeyAction::soltar: navegar(0); break;
    }
}

}  // namespace tolvex
