#pragma once
// The private state of one flow run and the handlers of its step kinds. Only the engine's own
// sources include this header; callers go through FlowEngine::run.
#include <chrono>
#include <cstdint>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "services/flow/flow_engine.h"

namespace tolvex::flow_detail {

// Where a step leaves the run: the next step, or the end with its outcome.
struct FlowStepEnd {
    std::optional<size_t> next;
    std::optional<FlowOutcome> outcome;

    static FlowStepEnd to(size_t index) { return {index, std::nullopt}; }
    static FlowStepEnd end(FlowOutcome outcome) { return {std::nullopt, outcome}; }
};

// The variables a step sees: the run variables themselves, or a copy with the step's inputs
// applied; and the error of the first input that found no value.
class FlowView {
public:
    explicit FlowView(const FlowVars& run) : run_(&run) {}
    const FlowVars& vars() const { return own_ ? *own_ : *run_; }
    FlowVars& own() {
        if (!own_) own_ = *run_;
        return *own_;
    }
    std::optional<std::string> error;

private:
    const FlowVars* run_;
    std::optional<FlowVars> own_;
};

struct FlowLoopState {
    std::vector<std::string> items;
    size_t vuelta = 0;  // position of the next item
    // The allowance this start of the loop was granted (an index into the runner's grants plus
    // one), or 0 when it was granted none; and when its last pass began, in passes of the run.
    std::uint64_t grant = 0;
    std::uint64_t lastPass = 0;
};

// One allowance granted to a loop start, and the pass of the loop around it that it was granted
// in (grant 0: none around it).
struct FlowLoopGrant {
    std::string loopId;
    std::uint64_t parentGrant = 0;
    size_t parentPass = 0;
};

class FlowRunner {
public:
    FlowRunner(Flow flow, FlowRunOptions options);

    QCoro::Task<Result<FlowRun>> run();

private:
    // Shared by the handlers.
    const FlowStep& stepAt(size_t index) const { return *steps_[index]; }
    std::optional<size_t> indexOf(const std::string& id) const;
    FlowView vista(const FlowStep& step) const;
    // The variables with every value captured as secret masked.
    FlowVars foto(const FlowVars& vars) const;
    // The same of the run variables, shared with earlier records while nothing changed.
    FlowShared<FlowVars> fotoShared();
    // The run variables and per-step captures for writing: copied first while a record shares them.
    FlowVars& writeVars();
    FlowPorPaso& writePorPaso();
    // A record of the step at `index` with its `antes`.
    FlowStepRun newRecord(size_t index) const;
    // Appends the record with the run variables after the step, and reports it.
    void append(FlowStepRun record);
    // The step an exit leads to, or none.
    std::optional<size_t> resolver(const FlowNext& exit, size_t index) const;
    std::optional<std::string> nameAt(std::optional<size_t> index) const;
    // Keeps one captured value: run captures, run variables and the step's own captures.
    void keep(const FlowStep& step, const std::string& name, const FlowCapture& capture, const std::string& value,
              FlowCapturedMap& stepCaptured);
    bool cancelled() const;
    QCoro::Task<bool> pause(std::int64_t ms);
    QCoro::Task<std::optional<std::string>> evaluate(const std::string& expr, const FlowVars& view);
    // True when the steps since the last suspension have held the event loop long enough.
    bool sliceOver() const;
    void sliceStarted();

    // One handler per kind; each appends its records and says where the run goes.
    FlowStepEnd runFinal(size_t index);
    QCoro::Task<FlowStepEnd> runRequest(size_t index);
    FlowStepRun attemptRecord(size_t index, int attempt, const FlowSendResult& sent);
    QCoro::Task<FlowStepEnd> runEspera(size_t index);
    QCoro::Task<FlowStepEnd> runCalculo(size_t index);
    FlowStepEnd runBucle(size_t index);
    QCoro::Task<FlowStepEnd> runDecision(size_t index);
    // The text of a target's value in the last response; none when there is no response, the
    // value is not there or is null.
    std::optional<std::string> responseText(const std::string& target) const;
    // The items of a loop over a list, or none when `sobre` gives no list.
    std::optional<std::vector<std::string>> lista(const std::string& sobre, const FlowVars& view) const;
    // Grows the step budget for a loop that starts with `items` items, unless this loop was
    // already granted its allowance within the same pass of the loop around it (once per run
    // for a loop with none around it). A loop re-entered through its own exit, or two loops
    // re-entering each other, thus live on what they were granted and end as a cycle, while
    // nested loops get one allowance per pass of their outer loop. Gives the grant, or 0.
    std::uint64_t grantLoop(const FlowStep& step, size_t items);
    // espera and calculo: where an exit that leads nowhere ends the run.
    FlowStepEnd exitAfterAction(const FlowNext& exit, size_t index, bool hadError) const;
    // condicion, seleccion and bucle: only parar ends well.
    FlowStepEnd exitAfterDecision(const FlowNext& exit, size_t index) const;

    Flow flow_;
    FlowRunOptions options_;
    std::vector<std::shared_ptr<const FlowStep>> steps_;
    std::map<std::string, size_t> byId_;  // a later step with the same id wins

    std::shared_ptr<FlowVars> vars_;
    std::uint64_t varsVersion_ = 0;  // grows with every write to vars_
    std::shared_ptr<FlowPorPaso> porPaso_;
    // The last masked copy, and the version of the variables and the secret names it was made from.
    std::optional<FlowShared<FlowVars>> masked_;
    std::pair<std::uint64_t, size_t> maskedFrom_{0, 0};
    FlowCapturedMap captured_;
    std::set<std::string> secretNames_;
    std::map<std::string, FlowLoopState> loops_;
    std::vector<FlowLoopGrant> grants_;
    std::set<std::tuple<std::string, std::uint64_t, size_t>> grantedIn_;  // (loop, parent grant, pass)
    std::uint64_t passes_ = 0;  // loop passes begun in the run
    std::optional<HttpResult> lastResponse_;
    std::int64_t budget_ = FlowEngine::kStepBudget;  // at least the number of steps; set at the start
    std::int64_t executed_ = 0;
    std::optional<std::string> previousId_;
    int consecutive_ = 0;
    FlowAntes antes_;
    FlowRun run_;
    std::chrono::steady_clock::time_point sliceStart_;
};

}  // namespace tolvex::flow_detail
