/*
 * Builds the widgets that show a flow run and starts a rerun from a recorded step. A change
 * signalled by the flow run state or the workspace state queues a rebuild, which drops the old
 * body and makes bar, error, step rows, unsaved captures and history anew. A step row turns its
 * record into text in the constructor and afterwards changes nothing but the fold of its
 * variables. Two things hide secrets: a masker run over messages, values and errors, and a set of
 * secret names that grows from row to row. A retry tap goes through the pane's coroutine to the
 * state, and whatever the state then signals comes back as another rebuild.
 */
#include "ui/flows/flow_run_pane.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <set>

#include "core/spawn.h"
#include "l10n/l10n.h"
#include "state/app_state.h"
#include "state/flow_run_state.h"
#include "ui/json/mono_style.h"
#include "ui/response/panel_widgets.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/tap_surface.h"

namespace tolvex {

namespace {

QString runPaneQ(const std::string& s) { return QString::fromStdString(s); }

// The "N variables at this point" line: highlighted under the pointer, a tap flips the list.
class FlowRunVarsToggle : public TapSurface {
public:
    explicit FlowRunVarsToggle(std::function<void()> onTap) : onTap_(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void tapped() override {
        // Calling an empty std::function throws, so a toggle made without a callback must be
        // checked here.
        if (onTap_) onTap_();
    }
    void paintEvent(QPaintEvent*) override {
        // The chevron and text are child widgets that paint themselves, so without the pointer
        // over it there is nothing to draw.
        if (!hovered()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Vx::of(this).hover);
        p.drawRoundedRect(QRectF(rect()), 4, 4);
    }

private:
    std::function<void()> onTap_;
};

QFont runPaneMono(const QWidget* w, double size = 12, bool bold = false) {
    QFont f = monoStyle(w, std::nullopt, size).font;
    if (bold) f.setWeight(QFont::Bold);
    return f;
}

}  // namespace

// ---- an executed step ----

FlowRunStepRow::FlowRunStepRow(AppState& state, const FlowStepRun& paso, const std::set<std::string>& secretNames,
                               std::function<void()> retry, QWidget* parent)
    : QWidget(parent) {
    const Masker mask = stateMasker(&state);
    ok_ = paso.ok();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    auto* sign = new GlyphLabel(ok_ ? VxIcons::checkmark_circle_fill() : VxIcons::xmark_circle_fill(), 16,
                                fixedColor(QColor::fromRgba(ok_ ? kFixedGreen : kFixedRed)));
    row->addWidget(sign, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(3);
    row->addLayout(col, 1);

    // Header line.
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    // A record may come without its step; the row is still built, with an empty name.
    nombre_ = paso.step ? runPaneQ(paso.step->name) : QString();
    head->addWidget(new DsLabel(nombre_, 13, 600, [](const QWidget* w) { return Vx::of(w).text; }), 0);
    resumen_ = FlowRunPane::mono(this, paso);
    head->addWidget(new PanelText(resumen_, runPaneMono(this, 11.5), mutedColor()));
    // Zero means a first try and leaves both the label and reintento_ empty; a value of 2 shows
    // "retry 2".
    if (paso.reintento > 0) {
        reintento_ = tr2(this, "retry ", "reintento ") + QString::number(paso.reintento);
        head->addWidget(new PanelText(reintento_, uiFont(11.5, 600), fixedColor(QColor::fromRgba(kFixedAmber))));
    }
    head->addStretch(1);
    // The pane passes an empty function while a run is going or when the flow is gone. Then there
    // is no button and retryButton_ stays null, so callers of retryButton() must expect that.
    if (retry) {
        retryButton_ = new DsIconButton(VxIcons::arrow_clockwise(), DsAction(std::move(retry)),
                                        DsIconButton::Options{tr2(this, "Retry from this step", "Reintentar desde este paso"),
                                                              14, 24});
        head->addWidget(retryButton_);
    }
    col->addLayout(head);

    // An absent message and an empty one are treated alike: no label, and mensaje_ stays empty.
    if (paso.mensaje && !paso.mensaje->empty()) {
        mensaje_ = runPaneQ(mask(*paso.mensaje));
        col->addWidget(&(new PanelText(mensaje_, uiFont(12.5), textColor()))->selectable().wrapping());
    }
    if (!paso.capturado.empty()) {
        QStringList pairs;
        // A secret capture is replaced whole by the fixed masked text. The others still pass
        // through the masker, because an ordinary capture can contain a value it has to hide.
        for (const auto& [name, captured] : paso.capturado)
            pairs << runPaneQ(name) + " = " +
                         (captured.secret ? QString::fromUtf8(kFlowMaskedValue) : runPaneQ(mask(captured.value)));
        capturas_ = pairs.join(QStringLiteral(" · "));
        auto* text = new PanelText(capturas_, runPaneMono(this, 11.5), fixedColor(QColor::fromRgba(kFixedGreen)));
        text->wrapping();
        // At most three lines; the rest is cut with an ellipsis.
        const QFontMetrics fm(text->font());
        // With a line spacing of 15 pixels the limit is 15 * 3 + 2 = 47.
        text->setMaximumHeight(fm.lineSpacing() * 3 + 2);
        // The tooltip gives the text that the height limit cuts off. It reuses the string masked
        // above, so it shows no more than the label may.
        text->setToolTip(capturas_);
        col->addWidget(text);
    }
    if (paso.error && !paso.error->empty()) {
        error_ = runPaneQ(mask(*paso.error));
        col->addWidget(&(new PanelText(error_, runPaneMono(this, 11.5), fixedColor(QColor::fromRgba(kFixedRed))))
                            ->selectable()
                            .wrapping());
    }
    // Passed tests leave no trace in the row. A failed one reads like "✗ name — reason", and the
    // dash is left out when there is no reason.
    for (const TestResult& t : paso.tests) {
        if (t.passed) continue;
        QString line = QStringLiteral("✗ ") + runPaneQ(t.name);
        if (t.error && !t.error->empty()) line += QStringLiteral(" — ") + runPaneQ(mask(*t.error));
        tests_ << line;
        col->addWidget(&(new PanelText(line, uiFont(12), fixedColor(QColor::fromRgba(kFixedRed))))->wrapping());
    }

    // The variables in force before the step; a value captured as secret earlier in the run shows
    // masked here too (the recorded values are the real ones, kept for a rerun).
    const FlowVars& antes = paso.antes.vars.get();
    // Without variables neither the toggle nor the body is made, and varsBody_ and chevron_ stay
    // null; toggleVariables() relies on that to do nothing.
    if (!antes.empty()) {
        QStringList lines;
        for (const auto& [name, value] : antes)
            lines << runPaneQ(name) + " = " +
                         (secretNames.count(name) ? QString::fromUtf8(kFlowMaskedValue) : runPaneQ(mask(value)));
        variables_ = lines.join('\n');
        // The singular has its own text, since the plural is the count joined to a suffix that
        // starts with a space: 3 gives "3 variables at this point".
        toggle_ = antes.size() == 1 ? tr2(this, "1 variable at this point", "1 variable en este punto")
                                    : QString::number(antes.size()) +
                                          tr2(this, " variables at this point", " variables en este punto");
        // The layout makes the toggle a child of this row, so it cannot be tapped after the row is
        // gone and capturing this is enough.
        auto* toggle = new FlowRunVarsToggle([this] { toggleVariables(); });
        auto* tl = new QHBoxLayout(toggle);
        tl->setContentsMargins(2, 1, 6, 1);
        tl->setSpacing(4);
        chevron_ = new GlyphLabel(VxIcons::chevron_right(), 12, mutedColor());
        tl->addWidget(chevron_);
        tl->addWidget(new PanelText(toggle_, uiFont(11.5), mutedColor()));
        tl->addStretch(1);
        col->addWidget(toggle);
        auto* body = new PanelText(variables_, runPaneMono(this, 11.5), textColor());
        body->selectable().wrapping();
        // The left margin of 18 equals the toggle's margin 2, the chevron's 12 and the spacing 4,
        // which puts the variables under the toggle's words.
        body->setContentsMargins(18, 0, 0, 0);
        // The body starts hidden to agree with expanded_ being false and the chevron pointing
        // right. Change one of the three and the first tap shows the wrong state.
        body->setVisible(false);
        varsBody_ = body;
        col->addWidget(body);
    }
}

// Flips the flag first and derives both the visibility and the chevron from it, so the three stay
// in step.
void FlowRunStepRow::toggleVariables() {
    if (!varsBody_) return;
    expanded_ = !expanded_;
    varsBody_->setVisible(expanded_);
    if (chevron_) {
        // The chevron's parent is the toggle, whose layout holds it. The new glyph joins that same
        // layout, so this lookup works again on the next tap.
        auto* layout = chevron_->parentWidget()->layout();
        auto* fresh = new GlyphLabel(expanded_ ? VxIcons::chevron_down() : VxIcons::chevron_right(), 12, mutedColor());
        layout->replaceWidget(chevron_, fresh);
        // Deletion waits for the event loop because this code may be running inside a tap on the
        // widget that holds the glyph.
        chevron_->deleteLater();
        chevron_ = fresh;
    }
}

// ---- the panel ----

FlowRunPane::FlowRunPane(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(0);
    connect(&state.flowRunState(), &Observable::changed, this, &FlowRunPane::scheduleRebuild);
    // The workspace matters too: whether a retry is offered depends on the flow still being among
    // the stored ones.
    connect(&state.workspaceState(), &Observable::changed, this, &FlowRunPane::scheduleRebuild);
    // The first build is direct, so the pane has content before any signal arrives.
    rebuildNow();
}

// Picks the first form that fits: the branch of a decision, the time of a wait, "=" for a
// calculation, "FIN" for a final step, otherwise status and time. The step pointer may be null, in
// which case the record falls through to the last form unless it has a decision.
QString FlowRunPane::mono(const QWidget* context, const FlowStepRun& paso) {
    if (paso.decision) return runPaneQ(paso.decision->rama);
    const FlowStep* step = paso.step.get();
    if (step && step->kind == FlowStepKind::espera) return QString::number(paso.ms) + "ms";
    if (step && step->kind == FlowStepKind::calculo) return QStringLiteral("=");
    if (step && step->esFinal()) return QStringLiteral("FIN");
    Q_UNUSED(context);
    // Status 0 stands for no response status and is shown as a word: 0 with 120 ms gives "ERR ·
    // 120ms", 200 gives "200 · 120ms".
    return (paso.status == 0 ? QStringLiteral("ERR") : QString::number(paso.status)) + QStringLiteral(" · ") +
           QString::number(paso.ms) + "ms";
}

// The order of the checks is the rule: a run in progress hides any error or result still held, and
// an error comes before the result. With none of them the text is empty.
std::pair<QString, QColor> FlowRunPane::desenlace(const QWidget* c, const FlowRunState& runs) {
    const QColor muted = Vx::of(c).textMuted;
    const QColor red = QColor::fromRgba(kFixedRed);
    if (runs.corriendo()) return {tr2(c, "Running…", "Ejecutando…"), muted};
    if (runs.error()) return {tr2(c, "Failed", "Falló"), red};
    if (!runs.resultado()) return {QString(), muted};
    switch (runs.resultado()->outcome) {
    case FlowOutcome::completado: return {tr2(c, "Completed", "Completado"), QColor::fromRgba(kFixedGreen)};
    case FlowOutcome::fallado: return {tr2(c, "Failed", "Falló"), red};
    case FlowOutcome::cancelado: return {tr2(c, "Cancelled", "Cancelado"), muted};
    case FlowOutcome::bucle:
        return {tr2(c, "Loop: two steps jump to each other", "Bucle: dos pasos se saltan entre sí"),
                QColor::fromRgba(kFixedAmber)};
    }
    // Reached when the value matches no case above, so the function still returns something.
    return {QString(), muted};
}

void FlowRunPane::scheduleRebuild() {
    // Rebuilt on the next turn: a button of the rows may be the one whose tap changed the state.
    if (pending_) return;
    // Signals that arrive before the timer fires share this one rebuild, so five changes in a turn
    // cost one.
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        // A direct rebuildNow() lowers the flag, and a timer already queued then has nothing left
        // to do. The timer is tied to this pane and does not fire after its destruction.
        if (pending_) rebuildNow();
    });
}

// Empties what the getters report and lets go of the body. rows_ and cancel_ point to widgets
// inside the body, so they must be dropped along with it or they would dangle.
void FlowRunPane::clearColumn() {
    rows_.clear();
    history_.clear();
    unsaved_.clear();
    cancel_ = nullptr;
    spinner_ = false;
    outcome_.clear();
    flowName_.clear();
    error_.clear();
    if (body_) {
        // deleteLater leaves the widget alive until control returns to the event loop; hiding it
        // keeps the old body from showing beside the new one meanwhile.
        body_->hide();
        body_->deleteLater();
        body_ = nullptr;
    }
}

void FlowRunPane::rebuildNow() {
    pending_ = false;
    clearColumn();
    const FlowRunState& runs = state_.flowRunState();
    // History alone is enough to build the full column; the hint needs both no current flow and no
    // archived run.
    empty_ = !runs.flujoId() && runs.historial().empty();
    if (empty_) {
        body_ = centredHint(tr2(this, "No runs yet. Open a flow and hit Run.",
                                "Ninguna corrida todavía. Abre un flujo y dale a Ejecutar."),
                            QStringLiteral("flow-run-empty"));
        outer_->addWidget(body_);
        return;
    }
    body_ = new QWidget;
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(barra(runs));
    QVBoxLayout* list = nullptr;
    // scrollingColumn fills in the list pointer, so nothing can be added to the list before this
    // call. The stretch of 1 gives it the height the bar leaves.
    col->addWidget(scrollingColumn(&list, QMargins(12, 8, 12, 10), 2), 1);
    const Masker mask = stateMasker(&state_);
    if (runs.error()) {
        error_ = runPaneQ(mask(*runs.error()));
        list->addWidget(&(new PanelText(error_, runPaneMono(this, 12), fixedColor(QColor::fromRgba(kFixedRed))))
                             ->selectable()
                             .wrapping());
    }
    bool canRetry = false;
    // These are the conditions reintentarDesde() tests again on the tap, since the state can
    // change between building the button and using it.
    if (!runs.corriendo() && runs.flujoId())
        for (const Flow& f : state_.flows())
            if (f.id == *runs.flujoId()) canRetry = true;
    std::set<std::string> secretNames;
    for (const FlowStepRun& paso : runs.pasos()) {
        std::function<void()> retry;
        if (canRetry) {
            QPointer<FlowRunPane> self(this);
            // The step is captured by value because the record in the state may be replaced before
            // or during the rerun. The guarded pointer turns the call into nothing if the pane is
            // gone.
            retry = [self, paso] {
                if (self) spawn(self->reintentarDesde(paso), "retry a flow from a step");
            };
        }
        // The row is built before its own secret captures join the set, so it gets the names from
        // earlier steps. If step 1 captures a secret token, row 1 hides it through the capture's
        // own flag and row 2 hides it among its variables. A name stays in the set for the rest of
        // the run.
        auto* row = new FlowRunStepRow(state_, paso, secretNames, std::move(retry));
        rows_.push_back(row);
        list->addWidget(row);
        for (const auto& [name, captured] : paso.capturado)
            if (captured.secret) secretNames.insert(name);
    }
    // Captures the run could not save: said where they went, under the steps that made them.
    if (runs.resultado()) {
        const auto l10n = L10nScope::of(this);
        for (const FlowUnsaved& kept : runs.resultado()->unsaved) {
            const QString text = runPaneQ(flowUnsavedText(*l10n, kept));
            unsaved_ << text;
            auto* line = new PanelText(text, uiFont(12), fixedColor(QColor::fromRgba(kFixedAmber)));
            line->selectable().wrapping();
            line->setContentsMargins(0, 6, 0, 2);
            list->addWidget(line);
        }
    }
    if (!runs.historial().empty()) {
        list->addSpacing(10);
        const TextStyle eyebrow = dsEyebrow(this);
        list->addWidget(new PanelText(tr2(this, "Previous runs", "Corridas anteriores").toUpper(), eyebrow.font, mutedColor()));
        // historyRow() also appends to history_, so the order of these calls is the order
        // historyRows() reports.
        for (const FlowRunEntry& e : runs.historial()) list->addWidget(historyRow(e));
    }
    // The stretch takes the spare height and keeps a short list at the top.
    list->addStretch(1);
    outer_->addWidget(body_);
}

// Returns a wrapper holding the bar and a one pixel line below it. On the way it sets flowName_,
// outcome_, spinner_ and cancel_, which is why clearColumn() has to run before it.
QWidget* FlowRunPane::barra(const FlowRunState& runs) {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("flow-run-bar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 6, 8, 6);
    row->setSpacing(8);
    if (runs.corriendo()) {
        row->addWidget(new DsSpinner(14, 2, bar));
        spinner_ = true;
    }
    flowName_ = runs.flujoNombre() ? runPaneQ(*runs.flujoNombre()) : QString();
    auto* name = new DsLabel(flowName_, 13, 700, [](const QWidget* w) { return Vx::of(w).text; });
    // Ignoring the width hint lets a long flow name shrink instead of forcing the panel wider; the
    // stretch gives it the room that is left.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(name, 1);
    const auto [text, color] = desenlace(this, runs);
    outcome_ = text;
    const bool running = runs.corriendo();
    // While running, the colour is read from the theme at each call; afterwards it is the one
    // desenlace() chose at build time.
    row->addWidget(new PanelText(text, runPaneMono(this, 12, true), [running, color](const QWidget* w) {
        return running ? Vx::of(w).textMuted : color;
    }));
    if (running) {
        AppState* s = &state_;
        // The handler holds the state and not the pane. Rebuilds are deferred, so this button is
        // not destroyed under its own tap when cancelling signals a change.
        cancel_ = new DsButton(tr2(this, "Cancel", "Cancelar"), [s] { s->flowRunState().cancelar(); },
                               DsButton::Options{DsButtonVariant::ghost, std::nullopt, false, 26, false});
        row->addWidget(cancel_);
    }
    // The bottom border.
    bar->setAutoFillBackground(false);
    auto* wrap = new QWidget;
    auto* wl = new QVBoxLayout(wrap);
    wl->setContentsMargins(0, 0, 0, 0);
    wl->setSpacing(0);
    wl->addWidget(bar);
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    // HexArgb keeps the alpha of the border colour, in the #AARRGGBB form that style sheets read.
    line->setStyleSheet(QStringLiteral("background:%1").arg(Vx::of(this).border.name(QColor::HexArgb)));
    wl->addWidget(line);
    return wrap;
}

QWidget* FlowRunPane::historyRow(const FlowRunEntry& e) {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 3, 0, 3);
    row->setSpacing(8);
    const bool ok = e.ok();
    row->addWidget(new GlyphLabel(ok ? VxIcons::checkmark_circle_fill() : VxIcons::xmark_circle_fill(), 14,
                                  fixedColor(QColor::fromRgba(ok ? kFixedGreen : kFixedRed))));
    // QDateTime wants milliseconds since the epoch; the conversion to local time follows, and the
    // row shows the time of day without a date.
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(e.cuando.time_since_epoch()).count();
    const QString when = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("HH:mm:ss"));
    row->addWidget(new PanelText(when, runPaneMono(this, 11.5), mutedColor()));
    auto* name = new DsLabel(runPaneQ(e.nombre), 12.5, 400, [](const QWidget* x) { return Vx::of(x).text; });
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(name, 1);
    const QString steps = e.pasos.size() == 1 ? tr2(this, "1 step", "1 paso")
                                              : QString::number(e.pasos.size()) + tr2(this, " steps", " pasos");
    row->addWidget(new PanelText(steps, uiFont(11.5), mutedColor()));
    history_.emplace_back(ok, when + " · " + runPaneQ(e.nombre) + " · " + steps);
    return w;
}

// Takes the step by value so that the coroutine keeps its own copy while it is suspended. It gives
// up silently if a run is going, no flow is current, the record has no step or the flow is no
// longer stored.
QCoro::Task<void> FlowRunPane::reintentarDesde(FlowStepRun paso) {
    FlowRunState& runs = state_.flowRunState();
    if (runs.corriendo() || !runs.flujoId() || !paso.step) co_return;
    // The flow is copied out of the state's list, so the run does not depend on that list staying
    // unchanged.
    std::optional<Flow> flow;
    for (const Flow& f : state_.flows())
        if (f.id == *runs.flujoId()) flow = f;
    if (!flow) co_return;
    RunFlowOptions options;
    options.desde = paso.step->id;
    // Captures kept per step are handed over apart from the flat variables, so both kinds of
    // lookup start as they stood before this step.
    options.capturadoPorInicial = paso.antes.porPaso.get();
    // The recorded variables go in as parameters: they sit above the globals and the
    // environment, so every name keeps the value it had just before that step.
    co_await state_.runFlowTracked(std::move(*flow), paso.antes.vars.get(), std::move(options));
}

}  // namespace tolvex
