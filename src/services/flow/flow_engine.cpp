/*
 * Drives one flow from its start step until a step yields an outcome, then hands back the records,
 * the outcome and the captured values. Each turn of the loop freezes variables and per-step
 * captures in antes_, lets the handler for the step's kind work, and follows the index or outcome
 * it returns in a FlowStepEnd. Records share the variable and capture maps by pointer, so writes
 * must go through writeVars and writePorPaso, which clone a map still held elsewhere. Requests
 * also replace lastResponse_, which later calculations, decisions and loops read.
 */
#include "services/flow/flow_engine.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <exception>
#include <utility>

#include "core/json.h"
#include "core/text_util.h"
#include "services/assertions.h"
#include "services/flow/flow_pause.h"
#include "services/flow/flow_runner.h"
#include "services/variables.h"

namespace tolvex {

namespace {

// The engine's texts are Spanish in both interface languages.
std::string flowTextMissingStart(const std::string& desde) {
    return "no se puede reintentar desde " + inQuotes(desde) + ": ese paso ya no existe en el flujo";
}
// Recorded when the send callback is absent, or reports neither a response nor an error.
constexpr const char* kFlowTextNoResponse = "sin respuesta";
std::string flowTextCaptureNotFound(const FlowCapture& capture) {
    return "no se pudo capturar " + inQuotes(capture.variable) + " de " + inQuotes(capture.target) +
           " (no existe en la respuesta)";
}
std::string flowTextCaptureFailure(const FlowCapture& capture, const std::string& failure) {
    return "captura " + inQuotes(capture.variable) + ": " + failure;
}
// Chosen by vista when input.ref is not in byId_; a known step without that capture gets
// flowTextInputNotYet instead.
std::string flowTextInputSourceGone(const FlowInput& input, const FlowStep& step) {
    return "la entrada " + inQuotes(input.variable) + " de " + inQuotes(step.name) +
           " viene de un paso que ya no existe";
}
std::string flowTextInputNotYet(const FlowInput& input, const FlowStep& step, const FlowStep& source) {
    return "la entrada " + inQuotes(input.variable) + " de " + inQuotes(step.name) + " viene de " +
           inQuotes(source.name) + ", que aún no la ha capturado";
}

}  // namespace

std::string flowConVars(const std::string& text, const FlowVars& vars) {
    if (text.find("{{") == std::string::npos) return text;
    // Match offsets count UTF-16 units of the QString, so pieces are cut from source; offsets into
    // the UTF-8 text would differ after an accented letter.
    const QString source = QString::fromStdString(text);
    QString out;
    qsizetype last = 0;
    auto it = varPattern().globalMatch(source);
    while (it.hasNext()) {
        const auto m = it.next();
        const auto found = vars.find(m.captured(1).trimmed().toStdString());
        // An unknown name is skipped without moving last, so its text is copied with the next
        // piece. With a = 1 and no b, "{{ a }}/{{b}}" becomes "1/{{b}}".
        if (found == vars.end()) continue;
        out += QStringView(source).mid(last, m.capturedStart() - last);
        out += QString::fromStdString(found->second);
        last = m.capturedEnd();
    }
    // Each replacement moves last past the closing braces, so zero means nothing was replaced.
    if (last == 0) return text;
    out += QStringView(source).mid(last);
    return out.toStdString();
}

std::string flowValueText(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string: return value.get<std::string>();
        case Json::value_t::array:
        case Json::value_t::object: return compactJson(value);
        default: return json2Text(value);
    }
}

QCoro::Task<Result<FlowRun>> FlowEngine::run(Flow flow, FlowRunOptions options) {
    // The runner lives in this coroutine's frame, so its state and the callbacks it owns survive
    // every suspension of the run.
    flow_detail::FlowRunner runner(std::move(flow), std::move(options));
    Result<FlowRun> result = co_await runner.run();
    co_return result;
}

namespace flow_detail {

FlowRunner::FlowRunner(Flow flow, FlowRunOptions options) : flow_(std::move(flow)), options_(std::move(options)) {
    steps_.reserve(flow_.steps.size());
    for (size_t i = 0; i < flow_.steps.size(); ++i) {
        steps_.push_back(std::make_shared<const FlowStep>(flow_.steps[i]));
        // With a duplicate id the later step wins, so jumps to that id land on the last one.
        byId_[flow_.steps[i].id] = i;
    }
    // The working copy changes as steps capture; options_.vars stays as given, and inputs of
    // origin entorno read it.
    vars_ = std::make_shared<FlowVars>(options_.vars);
    porPaso_ = std::make_shared<FlowPorPaso>(options_.capturadoPorInicial);
    // Length is not a cycle: a flow longer than the budget may still run each step once.
    budget_ = std::max<std::int64_t>(FlowEngine::kStepBudget, static_cast<std::int64_t>(steps_.size()));
}

// Serves one run per runner: counters and loop states are not reset, and run_ is moved out at the
// end.
QCoro::Task<Result<FlowRun>> FlowRunner::run() {
    // An empty flow returns here, before desde is looked up.
    if (steps_.empty()) co_return FlowRun{};
    size_t index = 0;
    if (options_.desde) {
        const auto start = indexOf(*options_.desde);
        if (!start) co_return Error{flowTextMissingStart(*options_.desde)};
        index = *start;
    }
    sliceStarted();
    while (true) {
        if (sliceOver()) {
            co_await flowYield();
            sliceStarted();
        }
        // Asked after the yield, so a cancellation that arrived while the event loop ran stops the
        // run before another step starts.
        if (cancelled()) {
            run_.outcome = FlowOutcome::cancelado;
            break;
        }
        // Counted before the step runs: with a budget of 500, the 501st execution ends the run as
        // bucle and leaves no record.
        if (++executed_ > budget_) {
            run_.outcome = FlowOutcome::bucle;
            break;
        }
        const FlowStep& step = stepAt(index);
        // Retries happen inside runRequest and do not count here. With a cap of 10, the eleventh
        // arrival in a row at the same step ends the run.
        consecutive_ = previousId_ == step.id ? consecutive_ + 1 : 1;
        if (consecutive_ > FlowEngine::kMaxConsecutive) {
            run_.outcome = FlowOutcome::bucle;
            break;
        }
        // Holding these pointers raises the use counts, so the step's first write clones the maps
        // and the snapshot keeps the state from before the step.
        antes_ = FlowAntes{FlowShared<FlowPorPaso>(std::shared_ptr<const FlowPorPaso>(porPaso_)),
                           FlowShared<FlowVars>(std::shared_ptr<const FlowVars>(vars_))};

        FlowStepEnd end;
        if (step.esFinal()) {
            end = runFinal(index);
        } else {
            switch (step.kind) {
                case FlowStepKind::espera: end = co_await runEspera(index); break;
                case FlowStepKind::calculo: end = co_await runCalculo(index); break;
                case FlowStepKind::bucle: end = runBucle(index); break;
                case FlowStepKind::condicion:
                case FlowStepKind::seleccion: end = co_await runDecision(index); break;
                // After flattening no subflujo step arrives; one that does is sent like a request.
                default: end = co_await runRequest(index); break;
            }
        }
        previousId_ = step.id;
        if (end.outcome) {
            run_.outcome = *end.outcome;
            break;
        }
        // A handler that returns no outcome must supply next, since it is dereferenced unchecked.
        index = *end.next;
    }
    // These captures carry real values even for secrets; the per-step records carry the mask
    // instead.
    run_.capturado = captured_;
    co_return std::move(run_);
}

std::optional<size_t> FlowRunner::indexOf(const std::string& id) const {
    const auto it = byId_.find(id);
    if (it == byId_.end()) return std::nullopt;
    return it->second;
}

// Builds what one step sees: the run's variables with the step's inputs laid over them in order,
// so a later input of the same name wins. An input of origin paso that cannot be filled sets
// view.error, which callers other than runFinal treat as a failure.
FlowView FlowRunner::vista(const FlowStep& step) const {
    FlowView view(*vars_);
    for (const FlowInput& input : step.inputs) {
        switch (input.origen) {
            case FlowInputOrigen::literal: view.own()[input.variable] = input.ref; break;
            case FlowInputOrigen::entorno: {
                // Looks at the starting variables, not the current ones. A name missing there is
                // erased, so that a capture of the same name made during the run does not show
                // through.
                const auto it = options_.vars.find(input.variable);
                if (it != options_.vars.end()) view.own()[input.variable] = it->second;
                else view.own().erase(input.variable);
                break;
            }
            case FlowInputOrigen::paso: {
                const auto byStep = porPaso_->find(input.ref);
                if (byStep != porPaso_->end()) {
                    const auto value = byStep->second.find(input.variable);
                    if (value != byStep->second.end()) {
                        view.own()[input.variable] = value->second;
                        break;
                    }
                }
                // The first failure is the one reported; later inputs are still resolved.
                if (view.error) break;
                const auto source = indexOf(input.ref);
                view.error = source ? flowTextInputNotYet(input, step, stepAt(*source))
                                    : flowTextInputSourceGone(input, step);
                break;
            }
        }
    }
    return view;
}

// Masks by name, so a secret's value is still visible if it was copied into a variable that
// secretNames_ does not hold.
FlowVars FlowRunner::foto(const FlowVars& vars) const {
    FlowVars out = vars;
    for (const std::string& name : secretNames_) {
        const auto it = out.find(name);
        if (it != out.end()) it->second = kFlowMaskedValue;
    }
    return out;
}

FlowShared<FlowVars> FlowRunner::fotoShared() {
    bool anySecret = false;
    for (const std::string& name : secretNames_) {
        if (vars_->count(name)) {
            anySecret = true;
            break;
        }
    }
    // With nothing to mask, the record shares the live map; the next writeVars sees the extra
    // holder and clones before changing it.
    if (!anySecret) return FlowShared<FlowVars>(std::shared_ptr<const FlowVars>(vars_));
    // Identifies the state the masked copy was made from. The size is enough for secretNames_
    // because names are only added to it. Steps that change no variable thus reuse one copy.
    const std::pair<std::uint64_t, size_t> from{varsVersion_, secretNames_.size()};
    if (!masked_ || maskedFrom_ != from) {
        masked_ = FlowShared<FlowVars>(foto(*vars_));
        maskedFrom_ = from;
    }
    return *masked_;
}

// Call it anew for each write and do not keep the reference: a later snapshot may share the map,
// and the version must rise for fotoShared to drop its masked copy.
FlowVars& FlowRunner::writeVars() {
    ++varsVersion_;
    if (vars_.use_count() > 1) vars_ = std::make_shared<FlowVars>(*vars_);
    return *vars_;
}

FlowPorPaso& FlowRunner::writePorPaso() {
    if (porPaso_.use_count() > 1) porPaso_ = std::make_shared<FlowPorPaso>(*porPaso_);
    return *porPaso_;
}

FlowStepRun FlowRunner::newRecord(size_t index) const {
    FlowStepRun record;
    record.step = steps_[index];
    // Taken before the step began, so all attempts of one request carry the same antes, even when
    // an earlier attempt captured something.
    record.antes = antes_;
    return record;
}

void FlowRunner::append(FlowStepRun record) {
    // Taken here, after the handler's writes, so vars shows the state the step left behind and
    // names just marked secret are already masked.
    record.vars = fotoShared();
    run_.pasos.push_back(std::move(record));
    if (options_.onPaso) options_.onPaso(run_.pasos.back());
}

// Gives the step an exit leads to, or none when the run ends there. None covers parar, fallar, a
// jump to an unknown id and siguiente on the last step (index 2 of 3 gives 3, out of range), so
// callers pick the outcome from exit.action.
std::optional<size_t> FlowRunner::resolver(const FlowNext& exit, size_t index) const {
    switch (exit.action) {
        case FlowAction::parar:
        case FlowAction::fallar: return std::nullopt;
        case FlowAction::ir: return exit.stepId ? indexOf(*exit.stepId) : std::nullopt;
        case FlowAction::siguiente: return index + 1 < steps_.size() ? std::optional<size_t>(index + 1) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> FlowRunner::nameAt(std::optional<size_t> index) const {
    if (!index) return std::nullopt;
    return stepAt(*index).name;
}

// Stores one value in four places: the step's record, the run's captures, the variables and the
// step's own entry in porPaso_, where inputs of origin paso find it.
void FlowRunner::keep(const FlowStep& step, const std::string& name, const FlowCapture& capture,
                      const std::string& value, FlowCapturedMap& stepCaptured) {
    FlowCaptured record{capture.scope, capture.secret, value};
    if (capture.secret) {
        // The name stays secret for the rest of the run, so later snapshots mask it whichever step
        // writes it.
        secretNames_.insert(name);
        stepCaptured.set(name, FlowCaptured{capture.scope, true, kFlowMaskedValue});
    } else {
        stepCaptured.set(name, record);
    }
    captured_.set(name, std::move(record));
    writeVars()[name] = value;
    writePorPaso()[step.id][name] = value;
}

bool FlowRunner::cancelled() const { return options_.cancelado && options_.cancelado(); }

QCoro::Task<bool> FlowRunner::pause(std::int64_t ms) {
    auto pausing = flowPause(ms, options_.cancelado, options_.cancelSignal);
    const bool elapsed = co_await std::move(pausing);
    // Time spent waiting is not time spent running, so the slice starts afresh.
    sliceStarted();
    co_return elapsed;
}

// Gives none without a callback, and turns a thrown std::exception into none, so callers have a
// single failure case to handle.
QCoro::Task<std::optional<std::string>> FlowRunner::evaluate(const std::string& expr, const FlowVars& view) {
    std::optional<std::string> result;
    if (!options_.evaluar) co_return result;
    try {
        auto evaluating = options_.evaluar(expr, lastResponse_, view);
        result = co_await std::move(evaluating);
    } catch (const std::exception&) {
        result.reset();
    }
    sliceStarted();
    co_return result;
}

// Tested between steps and between attempts, so one long synchronous step can still exceed the
// slice.
bool FlowRunner::sliceOver() const {
    return std::chrono::steady_clock::now() - sliceStart_ >= std::chrono::milliseconds(FlowEngine::kSliceMs);
}

void FlowRunner::sliceStarted() { sliceStart_ = std::chrono::steady_clock::now(); }

FlowStepEnd FlowRunner::runFinal(size_t index) {
    const FlowStep& step = stepAt(index);
    const FlowView view = vista(step);
    FlowStepRun record = newRecord(index);
    // Expanded with masked variables, because the message is stored in the record. An input that
    // could not be filled does not stop the ending.
    if (!step.message.empty()) record.mensaje = flowConVars(step.message, foto(view.vars()));
    append(std::move(record));
    return FlowStepEnd::end(step.onOk.action == FlowAction::fallar ? FlowOutcome::fallado : FlowOutcome::completado);
}

QCoro::Task<FlowStepEnd> FlowRunner::runRequest(size_t index) {
    const FlowStep& step = stepAt(index);
    // Retries come on top of the first attempt: veces 2 allows attempts 0, 1 and 2, and a negative
    // value allows just attempt 0.
    const std::int64_t retries = std::clamp<std::int64_t>(step.retry.veces, 0, FlowEngine::kMaxRetries);
    const std::int64_t pauseMs = std::clamp<std::int64_t>(step.retry.esperaMs, 0, FlowEngine::kMaxRetryPauseMs);
    bool lastOk = false;
    for (int attempt = 0;; ++attempt) {
        if (sliceOver()) {
            co_await flowYield();
            sliceStarted();
        }
        // Rebuilt for every attempt, since captures from a failed attempt may have changed the
        // variables.
        const FlowView view = vista(step);
        // Another attempt would meet the same missing input, so the failure is recorded once and
        // the step leaves through onFail.
        if (view.error) {
            FlowStepRun record = newRecord(index);
            record.reintento = attempt;
            record.error = view.error;
            append(std::move(record));
            lastOk = false;
            break;
        }
        FlowSendResult sent;
        try {
            if (options_.enviar) {
                FlowVars copy = view.vars();
                auto sending = options_.enviar(step, std::move(copy));
                sent = co_await std::move(sending);
            }
        } catch (const std::exception& e) {
            sent = FlowSendResult{e.what(), std::nullopt, std::nullopt};
        }
        // An attempt without a response leaves the previous one in place for later steps to read.
        if (sent.res) lastResponse_ = sent.res;
        FlowStepRun record = attemptRecord(index, attempt, sent);
        lastOk = record.ok();
        append(std::move(record));
        if (lastOk || attempt >= retries) break;
        if (pauseMs > 0) co_await pause(pauseMs);
        // Checked even when there is no pause. The attempts already recorded stay in the run, and
        // neither exit is taken.
        if (cancelled()) co_return FlowStepEnd::end(FlowOutcome::cancelado);
    }

    const FlowNext& exit = lastOk ? step.onOk : step.onFail;
    if (const auto next = resolver(exit, index)) co_return FlowStepEnd::to(*next);
    // Reached when the exit leads to no step. Here parar completes the run even after a failed
    // request, while fallar and a jump to an unknown id fail it.
    switch (exit.action) {
        case FlowAction::parar: co_return FlowStepEnd::end(FlowOutcome::completado);
        case FlowAction::siguiente:
            co_return FlowStepEnd::end(lastOk ? FlowOutcome::completado : FlowOutcome::fallado);
        default: co_return FlowStepEnd::end(FlowOutcome::fallado);
    }
}

// Turns one attempt into a record and stores its captures. Captures are kept even when an
// assertion or another capture fails, so the next attempt and later steps see them.
FlowStepRun FlowRunner::attemptRecord(size_t index, int attempt, const FlowSendResult& sent) {
    const FlowStep& step = stepAt(index);
    FlowStepRun record = newRecord(index);
    record.reintento = attempt;
    if (!sent.res) {
        record.error = sent.error ? *sent.error : std::string(kFlowTextNoResponse);
        return record;
    }
    const HttpResult& res = *sent.res;
    if (sent.tests) record.tests = *sent.tests;
    for (TestResult& test : evaluateAsserts(step.asserts, res)) record.tests.push_back(std::move(test));
    record.status = res.statusCode;
    record.ms = res.elapsedMs;
    // A failed exchange still has its assertions evaluated, but nothing is captured from it.
    if (res.error) {
        record.error = res.error;
        return record;
    }
    for (const FlowCapture& capture : step.captures) {
        if (isBlank(capture.variable) || isBlank(capture.target)) continue;
        try {
            const auto got = assertions::extract(trimmed(capture.target), res);
            // A JSON null counts as not found, so no variable receives the text "null" from a
            // capture.
            if (got.found && !got.value.is_null()) {
                keep(step, capture.variable, capture, flowValueText(got.value), record.capturado);
            } else if (!record.error) {
                // Only the first failure is reported; the remaining captures are still tried.
                record.error = flowTextCaptureNotFound(capture);
            }
        } catch (const std::exception& e) {
            if (!record.error) record.error = flowTextCaptureFailure(capture, e.what());
        }
    }
    return record;
}

// Exit of waits and calculations. An error makes the ending fallado even with parar, unlike in
// runRequest.
FlowStepEnd FlowRunner::exitAfterAction(const FlowNext& exit, size_t index, bool hadError) const {
    if (const auto next = resolver(exit, index)) return FlowStepEnd::to(*next);
    return FlowStepEnd::end(hadError || exit.action == FlowAction::fallar ? FlowOutcome::fallado
                                                                          : FlowOutcome::completado);
}

// Exit of loops and decisions: parar alone completes the run, so siguiente on the last step ends
// it as fallado.
FlowStepEnd FlowRunner::exitAfterDecision(const FlowNext& exit, size_t index) const {
    if (const auto next = resolver(exit, index)) return FlowStepEnd::to(*next);
    return FlowStepEnd::end(exit.action == FlowAction::parar ? FlowOutcome::completado : FlowOutcome::fallado);
}

}  // namespace flow_detail

}  // namespace tolvex
