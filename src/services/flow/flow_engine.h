#pragma once
// The flow engine: runs one flow step by step over four callbacks (is-cancelled, send a step's
// request, evaluate an expression, on-step) and returns the record of the run. It knows neither
// the application state nor the network, keeps nothing between runs, and reads only the copy of
// the flow it is given. Every run is bounded: a step budget that loops grow only for work they
// bound (see FlowRunner::grantLoop), a cap on consecutive runs of one step, on loop items, on
// waits and on retries, and Cancel ends any pause at once.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/result.h"
#include "models/flow.h"
#include "models/flow_run.h"
#include "models/runtime.h"

namespace tolvex {

struct CancelSignal;

// What the send callback reports for one attempt. `res` is present whenever an exchange took
// place (its own error tells a failed exchange); `error` is set when nothing was sent.
struct FlowSendResult {
    std::optional<std::string> error;
    std::optional<HttpResult> res;
    std::optional<std::vector<TestResult>> tests;
};

struct FlowRunOptions {
    // True when the run must stop; asked before each step, after each wait and pause, and
    // during pauses.
    std::function<bool()> cancelado;
    // Optional: the same cancellation as a signal, so that a pause ends as soon as it fires
    // instead of at the next poll of `cancelado`.
    std::shared_ptr<CancelSignal> cancelSignal;
    // Per-step captures to start from: empty for a fresh run, a record's antes.porPaso for a rerun.
    FlowPorPaso capturadoPorInicial;
    // The step to start at; none starts at the first.
    std::optional<std::string> desde;
    // Sends the request of a request step with the variables the step sees. Must not throw
    // (a throw is recorded as the attempt's error).
    std::function<QCoro::Task<FlowSendResult>(const FlowStep& step, FlowVars variables)> enviar;
    // Evaluates an expression against the last response (or none) and the step's variables; none
    // when it gives nothing or fails.
    std::function<QCoro::Task<std::optional<std::string>>(std::string expr, std::optional<HttpResult> response,
                                                          FlowVars variables)>
        evaluar;
    // Called with each record right after it is appended to the run.
    std::function<void(const FlowStepRun&)> onPaso;
    // The starting variables.
    FlowVars vars;
};

class FlowEngine {
public:
    // Steps a run may execute before any loop grows the budget; a flow with more steps than
    // this gets one execution per step, so a straight flow runs to its end whatever its length.
    static constexpr std::int64_t kStepBudget = 500;
    static constexpr int kMaxConsecutive = 10;
    static constexpr size_t kMaxLoopItems = 1000;
    static constexpr std::int64_t kMaxWaitMs = 600000;
    // Retries a request step may ask for, and the longest pause between two attempts.
    static constexpr std::int64_t kMaxRetries = 100;
    static constexpr std::int64_t kMaxRetryPauseMs = kMaxWaitMs;
    // Longest stretch of steps run without letting the event loop in.
    static constexpr int kSliceMs = 5;

    // Runs the flow (its subflows already flattened). Fails only when `desde` names no step of
    // the flow, before any step runs.
    static QCoro::Task<Result<FlowRun>> run(Flow flow, FlowRunOptions options);
};

// Replaces every {{name}} reference whose trimmed name the variables hold, in one pass; other
// references stay as written.
std::string flowConVars(const std::string& text, const FlowVars& vars);

// The text of a value taken from a response or a list: texts unchanged, numbers in decimal
// ("200"), booleans "true"/"false", lists and objects as compact JSON, null as "null".
std::string flowValueText(const Json& value);

}  // namespace tolvex
