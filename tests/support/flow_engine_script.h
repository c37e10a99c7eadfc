#pragma once
// Scripted callbacks for the flow engine: sends answer from a queue (then a default answer),
// expressions from a table, and every call is recorded with the fake-clock time it came at. A
// run is driven to its end by moving the fake clock from one timer to the next, so waits and
// retry pauses take no real time.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "models/flow.h"
#include "models/flow_run.h"
#include "services/flow/flow_engine.h"
#include "services/http/http_service.h"
#include "support/fake_clock.h"
#include "support/ui_task_capture.h"

namespace tolvex::test {

inline HttpResult flowResponse(int status, std::string body = {}, std::int64_t ms = 7) {
    HttpResult r;
    r.statusCode = status;
    r.bodyText = body;
    r.setBodyBytes(std::move(body));
    r.elapsedMs = ms;
    r.headers = {{"Content-Type", "application/json"}};
    return r;
}

inline FlowSendResult flowAnswer(int status, std::string body = {}) {
    return FlowSendResult{std::nullopt, flowResponse(status, std::move(body)), std::nullopt};
}

inline FlowSendResult flowAnswerFailedTest(int status) {
    return FlowSendResult{std::nullopt, flowResponse(status), std::vector<TestResult>{{"script test", false, "no"}}};
}

// A request step with a request; other kinds are set by the test.
inline FlowStep flowReq(const std::string& id, const std::string& name = {}) {
    FlowStep s;
    s.id = id;
    s.name = name.empty() ? id : name;
    s.collectionId = "c1";
    s.requestId = "req-" + id;
    return s;
}

inline FlowStep flowOfKind(const std::string& id, FlowStepKind kind, const std::string& name = {}) {
    FlowStep s;
    s.id = id;
    s.name = name.empty() ? id : name;
    s.kind = kind;
    return s;
}

inline FlowNext flowGo(const std::string& id) { return FlowNext{FlowAction::ir, id}; }
inline FlowNext flowDo(FlowAction action) { return FlowNext{action, std::nullopt}; }

inline Flow flowOf(std::vector<FlowStep> steps) {
    Flow f;
    f.id = "flow-1";
    f.name = "Flow";
    f.steps = std::move(steps);
    return f;
}

struct FlowSendCall {
    std::string stepId;
    FlowVars vars;
    std::int64_t atMs;  // fake time since the run started
};

struct FlowEvalCall {
    std::string expr;
    bool hadResponse;
    FlowVars vars;
};

class FlowScript {
public:
    // Answers, front first; once empty, `fallback` answers every send.
    std::deque<FlowSendResult> answers;
    FlowSendResult fallback = flowAnswer(200);
    // Expression results by expression text; an expression not listed gives nothing.
    std::map<std::string, std::optional<std::string>> expressions;
    // Asked each time the run waits on a timer, before the clock moves (fake ms since the start).
    std::function<void(std::int64_t)> onIdle;

    std::vector<FlowSendCall> sends;
    std::vector<FlowEvalCall> evals;
    std::vector<std::string> reported;  // step id and attempt of each record handed to onPaso
    bool cancelled = false;
    std::shared_ptr<CancelSignal> signal;
    std::int64_t elapsedMs = 0;  // fake time the last run took

    FakeClock clock;

    FlowRunOptions options(FlowVars vars = {}) {
        FlowRunOptions o;
        o.vars = std::move(vars);
        o.cancelado = [this] { return cancelled || (signal && signal->cancelled); };
        o.cancelSignal = signal;
        o.enviar = [this](const FlowStep& step, FlowVars variables) -> QCoro::Task<FlowSendResult> {
            sends.push_back({step.id, variables, clock.nowMs() - startMs_});
            FlowSendResult answer = fallback;
            if (!answers.empty()) {
                answer = std::move(answers.front());
                answers.pop_front();
            }
            co_return answer;
        };
        o.evaluar = [this](std::string expr, std::optional<HttpResult> response,
                           FlowVars variables) -> QCoro::Task<std::optional<std::string>> {
            evals.push_back({expr, response.has_value(), variables});
            const auto it = expressions.find(expr);
            std::optional<std::string> result;
            if (it != expressions.end()) result = it->second;
            co_return result;
        };
        o.onPaso = [this](const FlowStepRun& r) {
            reported.push_back(r.step->id + "#" + std::to_string(r.reintento));
        };
        return o;
    }

    Result<FlowRun> run(const Flow& flow, FlowRunOptions o) {
        startMs_ = clock.nowMs();
        auto c = capture(FlowEngine::run(flow, std::move(o)));
        int idleRounds = 0;
        size_t recordsSeen = reported.size();
        while (true) {
            pumpEvents(1);
            if (c->done) break;
            const auto due = clock.nextDue();
            if (!due) {
                // Only a yield to the event loop is pending: a long run yields often, so only
                // rounds that add no record count towards giving up.
                if (reported.size() != recordsSeen) {
                    recordsSeen = reported.size();
                    idleRounds = 0;
                }
                if (++idleRounds > 1000) {
                    ADD_FAILURE() << "the run neither ended nor waits on a timer";
                    break;
                }
                continue;
            }
            idleRounds = 0;
            if (onIdle) {
                onIdle(clock.nowMs() - startMs_);
                pumpEvents(1);
                if (c->done) break;
            }
            if (const auto next = clock.nextDue()) clock.advance(*next - clock.nowMs());
        }
        elapsedMs = clock.nowMs() - startMs_;
        if (!c->value) return Error{"no result"};
        return std::move(*c->value);
    }

    Result<FlowRun> run(const Flow& flow, FlowVars vars = {}) { return run(flow, options(std::move(vars))); }

private:
    std::int64_t startMs_ = 0;
};

// The step ids of a run's records, in order.
inline std::vector<std::string> flowRecordIds(const FlowRun& run) {
    std::vector<std::string> ids;
    for (const FlowStepRun& r : run.pasos) ids.push_back(r.step->id);
    return ids;
}

// A generated flow of `n` steps for comparing the editor's computations with a direct reading of
// their rules: every kind of exit (jumps to missing ids too), selections, loops, an id now and
// then repeated, and captures, references and inputs over a few variable names.
inline Flow flowGenerated(std::mt19937& rng, int n) {
    const auto pick = [&rng](int k) { return static_cast<int>(rng() % static_cast<unsigned>(k)); };
    const auto someId = [&] { return pick(12) == 0 ? std::string("missing") : "s" + std::to_string(pick(n)); };
    const auto someVar = [&] { return std::string(1, static_cast<char>('a' + pick(3))); };
    const auto someExit = [&]() -> FlowNext {
        switch (pick(5)) {
            case 0: return flowDo(FlowAction::siguiente);
            case 1: return flowDo(FlowAction::parar);
            case 2: return flowDo(FlowAction::fallar);
            default: return flowGo(someId());
        }
    };
    std::vector<FlowStep> steps;
    for (int i = 0; i < n; ++i) {
        FlowStep s = flowReq(pick(15) == 0 && i > 0 ? steps[pick(i)].id : "s" + std::to_string(i));
        s.onOk = someExit();
        s.onFail = someExit();
        switch (pick(6)) {
            case 0:
                s.kind = FlowStepKind::seleccion;
                for (int c = 0, k = pick(3); c < k; ++c) s.cases.push_back({std::to_string(c), someId()});
                break;
            case 1: s.kind = FlowStepKind::bucle; s.loop = FlowLoop{"2", "", pick(2) ? someVar() : "", ""}; break;
            case 2: s.requestId.clear(); break;
            default: break;
        }
        for (int c = 0, k = pick(3); c < k; ++c) s.captures.push_back({someVar(), "body.id", "environment", false});
        s.message = "{{" + someVar() + "}} {{" + someVar() + "}}";
        for (int c = 0, k = pick(3); c < k; ++c) {
            const int origin = pick(3);
            s.inputs.push_back({someVar(), origin == 0 ? FlowInputOrigen::paso : origin == 1 ? FlowInputOrigen::literal
                                                                                              : FlowInputOrigen::entorno,
                                origin == 0 ? someId() : "x"});
        }
        steps.push_back(std::move(s));
    }
    return flowOf(std::move(steps));
}

}  // namespace tolvex::test
