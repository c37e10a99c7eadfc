// What the flow editor recomputes on every rebuild of a 500-step flow: the layout, the list
// lanes, the ports and the checks. A user opening such a flow must see them at once: the goal is
// all four within one 16 ms frame; the floor is a copy of the flow (what any rebuild touches).
#include <benchmark/benchmark.h>

#include <random>

#include "l10n/l10n.h"
#include "services/flow/flow_check.h"
#include "services/flow/flow_lanes.h"
#include "services/flow/flow_ports.h"
#include "support/verdict.h"

using namespace tolvex;

namespace {

// Each part's processor time per rebuild (the last run of its benchmark), summed by the last
// benchmark into one verdict.
double partMs[4] = {};

constexpr int kSteps = 500;

// Mostly straight runs with jumps back and forth, selections, loops and captures used later.
Flow viewsFlow() {
    std::mt19937 rng(500);
    Flow flow;
    flow.name = "bench";
    for (int i = 0; i < kSteps; ++i) {
        FlowStep s;
        s.id = "s" + std::to_string(i);
        s.name = "Paso " + std::to_string(i);
        s.collectionId = "c";
        s.requestId = "r" + std::to_string(i);
        s.captures = {FlowCapture{"v" + std::to_string(i), "json:$.id", "environment", false}};
        const auto target = [&] { return std::optional<std::string>("s" + std::to_string(rng() % kSteps)); };
        if (i % 25 == 7) {
            s.kind = FlowStepKind::seleccion;
            s.condition = FlowCondition{std::nullopt, std::string("{{v" + std::to_string(i / 2) + "}}")};
            s.cases = {{"a", *target()}, {"b", *target()}};
        } else if (i % 25 == 13) {
            s.kind = FlowStepKind::bucle;
            s.loop = FlowLoop{"3", "", "item", "i"};
        }
        if (rng() % 6 == 0) s.onOk = FlowNext{FlowAction::ir, target()};
        if (rng() % 4 == 0) s.onFail = FlowNext{FlowAction::ir, target()};
        if (i > 0) s.inputs = {FlowInput{"v" + std::to_string(i - 1), FlowInputOrigen::paso, "s" + std::to_string(i - 1)}};
        flow.steps.push_back(std::move(s));
    }
    return flow;
}

std::vector<std::string> viewsRequestVars(const FlowStep& s) {
    const int i = std::stoi(s.id.substr(1));
    return {"base", "v" + std::to_string(i > 0 ? i - 1 : 0), "v" + std::to_string(i / 3), "token"};
}

void BM_FlowLayout(benchmark::State& state) {
    const Flow flow = viewsFlow();
    const bench::LoopCpu cpu;
    for (auto _ : state) benchmark::DoNotOptimize(layoutFlow(flow));
    partMs[0] = cpu.perIterationMs(state);
}

void BM_FlowLanes(benchmark::State& state) {
    const Flow flow = viewsFlow();
    const FlowGraph graph = layoutFlow(flow);
    const bench::LoopCpu cpu;
    for (auto _ : state) benchmark::DoNotOptimize(rielesDe(flow, graph));
    partMs[1] = cpu.perIterationMs(state);
}

void BM_FlowPorts(benchmark::State& state) {
    const Flow flow = viewsFlow();
    const FlowGraph graph = layoutFlow(flow);
    const FlowDisponible env = [](const FlowStep&, const std::string& n) { return n == "base"; };
    const bench::LoopCpu cpu;
    for (auto _ : state) benchmark::DoNotOptimize(puertosDe(flow, graph, viewsRequestVars, env));
    partMs[2] = cpu.perIterationMs(state);
}

void BM_FlowChecks(benchmark::State& state) {
    const Flow flow = viewsFlow();
    const L10nEn l10n;
    const FlowTextos texts = flowCheckTexts(l10n);
    const FlowLookup none = [](const std::string&) -> const Flow* { return nullptr; };
    const FlowExisteRequest exists = [](const FlowStep&) { return true; };
    const bench::LoopCpu cpu;
    for (auto _ : state) benchmark::DoNotOptimize(revisarFlujo(flow, none, exists, texts));
    partMs[3] = cpu.perIterationMs(state);
    const double floorMs = bench::cpuMsOf([&] {
        Flow copy = flow;
        benchmark::DoNotOptimize(copy.steps.data());
    });
    bench::verdict(&state, "layout, lanes, ports and checks of a 500-step flow",
                   partMs[0] + partMs[1] + partMs[2] + partMs[3], 16, "ms", "a copy of the flow",
                   floorMs);
}

}  // namespace

BENCHMARK(BM_FlowLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlowLanes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlowPorts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlowChecks)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
