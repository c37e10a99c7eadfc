// The flow engine on a long run: a loop over 1,000 items whose body is 10 steps (requests with
// captures, a condition and a calculation), with sends that answer at once. It records steps per
// second and the longest gap between the ticks of a 16 ms timer on the same thread: the run must
// never hold the event loop (target: no gap above 50 ms). Then the run is shown and cleared away
// as the flow editor does, and the UI thread's time for that drop is set beside freeing the same
// records in place, its floor (target: within one 16 ms frame).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <cstdio>
#include <vector>

#include "core/spawn.h"
#include "core/worker_pool.h"
#include "services/flow/flow_engine.h"
#include "state/flow_run_state.h"
#include "support/verdict.h"

using namespace tolvex;

namespace {

constexpr int kItems = 1000;
constexpr int kBodySteps = 10;
constexpr int kTickMs = 16;
constexpr double kMaxGapMs = 50;
constexpr double kMaxDropMs = 16;

Flow longFlow() {
    Flow flow;
    flow.name = "bench";
    FlowStep loop;
    loop.id = "loop";
    loop.name = "Cada pedido";
    loop.kind = FlowStepKind::bucle;
    loop.loop = FlowLoop{std::to_string(kItems), "", "n", "i"};
    loop.onOk = FlowNext{FlowAction::ir, std::string("s0")};
    loop.onFail = FlowNext{FlowAction::ir, std::string("end")};
    flow.steps.push_back(loop);
    for (int k = 0; k < kBodySteps; ++k) {
        FlowStep s;
        s.id = "s" + std::to_string(k);
        s.name = "Paso " + std::to_string(k);
        if (k == 4) {
            s.kind = FlowStepKind::condicion;
            AssertRule rule;
            rule.target = "status";
            rule.op = "equals";
            rule.value = "200";
            s.condition = FlowCondition{rule, std::nullopt};
        } else if (k == 7) {
            s.kind = FlowStepKind::calculo;
            AssertRule rule;
            rule.target = "json:$.total";
            s.condition = FlowCondition{rule, std::nullopt};
            s.captures = {FlowCapture{"total", "", "environment", false}};
        } else {
            s.collectionId = "c";
            s.requestId = "r" + std::to_string(k);
            s.captures = {FlowCapture{"id" + std::to_string(k), "json:$.id", "environment", false}};
        }
        if (k == kBodySteps - 1) s.onOk = FlowNext{FlowAction::ir, std::string("loop")};
        flow.steps.push_back(s);
    }
    FlowStep end;
    end.id = "end";
    end.name = "Fin";
    end.kind = FlowStepKind::fin;
    end.message = "listo: {{total}}";
    flow.steps.push_back(end);
    return flow;
}

struct RoundResult {
    size_t steps = 0;
    double seconds = 0;
    double maxGapMs = 0;
    double freeMs = 0;  // processor time freeing the run's records in place once the run is over
    double dropMs = 0;  // the UI thread's processor time clearing the shown run away
    bool completed = false;
};

// The longest gap of the same timer over a second in which nothing else runs.
double idleGapMs() {
    QEventLoop loop;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    double gap = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        gap = std::max(gap, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    ticker.start(kTickMs);
    sinceTick.start();
    loop.exec();
    return gap;
}

// `intoView`: the run is then shown and cleared away as the editor does; otherwise its records
// are freed in place.
RoundResult runOnce(const Flow& flow, bool intoView) {
    HttpResult answer;
    answer.statusCode = 200;
    answer.bodyText = R"({"id":"a1b2c3","total":42,"items":[1,2,3]})";
    answer.elapsedMs = 1;

    FlowRunOptions options;
    for (int k = 0; k < 12; ++k) options.vars["var" + std::to_string(k)] = "value-" + std::to_string(k);
    options.cancelado = [] { return false; };
    options.enviar = [answer](const FlowStep&, FlowVars) -> QCoro::Task<FlowSendResult> {
        FlowSendResult sent{std::nullopt, answer, std::nullopt};
        co_return sent;
    };

    RoundResult result;
    QEventLoop loop;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        result.maxGapMs = std::max(result.maxGapMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    QElapsedTimer wall;
    bool done = false;
    std::optional<FlowRun> kept;
    spawn(
        [](Flow f, FlowRunOptions o, std::optional<FlowRun>& out, bool& finished, QEventLoop& l) -> QCoro::Task<void> {
            auto running = FlowEngine::run(std::move(f), std::move(o));
            Result<FlowRun> run = co_await std::move(running);
            if (run.ok()) out = std::move(*run);
            finished = true;
            l.quit();
        }(flow, std::move(options), kept, done, loop),
        "flow bench run");
    // The run is under way as far as its first yield; the clocks start with the ticker.
    ticker.start(kTickMs);
    sinceTick.start();
    wall.start();
    if (!done) loop.exec();
    result.seconds = wall.nsecsElapsed() / 1e9;
    result.maxGapMs = std::max(result.maxGapMs, sinceTick.nsecsElapsed() / 1e6);
    ticker.stop();
    if (kept) {
        result.steps = kept->pasos.size();
        result.completed = kept->outcome == FlowOutcome::completado;
        if (intoView) {
            // The run as the run state holds it: each step as it came, then the result.
            FlowRunState shown;
            shown.iniciar(flow);
            for (const FlowStepRun& paso : kept->pasos) shown.agregarPaso(paso);
            shown.terminar(std::move(*kept));
            kept.reset();
            shown.detener();
            const double from = bench::threadCpuMs();
            shown.limpiar();
            result.dropMs = bench::threadCpuMs() - from;
            workerPool()->waitForDone();
        } else {
            // The records owned by nothing else, freed where they are.
            const double from = bench::threadCpuMs();
            kept.reset();
            result.freeMs = bench::threadCpuMs() - from;
        }
    }
    return result;
}

void BM_FlowRunTenThousandSteps(benchmark::State& state) {
    const Flow flow = longFlow();
    for (auto _ : state) {
        std::vector<double> rates;
        double worstGap = 0, worstFree = 0, worstDrop = 0;
        size_t steps = 0;
        for (int round = 0; round < 5; ++round) {
            const RoundResult r = runOnce(flow, true);
            if (!r.completed) {
                state.SkipWithError("the run did not complete");
                return;
            }
            steps = r.steps;
            rates.push_back(static_cast<double>(r.steps) / r.seconds);
            worstGap = std::max(worstGap, r.maxGapMs);
            worstFree = std::max(worstFree, runOnce(flow, false).freeMs);
            worstDrop = std::max(worstDrop, r.dropMs);
        }
        std::sort(rates.begin(), rates.end());
        const double rate = rates[rates.size() / 2];
        state.counters["steps"] = static_cast<double>(steps);
        state.counters["steps_per_s"] = rate;
        state.counters["max_gap_ms"] = worstGap;
        state.counters["free_records_ms"] = worstFree;
        state.counters["drop_shown_run_ms"] = worstDrop;
        std::printf("flow run of %zu steps: %.0f steps/s (median of 5); longest gap of a %d ms timer %.1f ms "
                    "(target <= %.0f ms) %s; floor, the same timer with nothing running: %.1f ms\n",
                    steps, rate, kTickMs, worstGap, kMaxGapMs, worstGap <= kMaxGapMs ? "MET" : "NOT MET", idleGapMs());
        std::printf("clearing that run away from view: up to %.1f ms on the UI thread (target <= %.0f ms) %s; "
                    "floor, freeing its records in place: up to %.1f ms\n",
                    worstDrop, kMaxDropMs, worstDrop <= kMaxDropMs ? "MET" : "NOT MET", worstFree);
    }
}
BENCHMARK(BM_FlowRunTenThousandSteps)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
