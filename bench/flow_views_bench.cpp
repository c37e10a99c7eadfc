// What the flow editor recomputes on every rebuild of a flow: the layout, the list lanes, the
// ports, the checks and the flattening of subflows, for a 500-step flow and for flows at the
// loader's step limit (10,000): a mixed one, a plain chain, and one whose every step jumps back
// to the first. A user opening a 500-step flow must see them at once (the goal: all four within
// one 16 ms frame; the floor is a copy of the flow, what any rebuild touches); at the limit each
// stays near-linear (a 20x larger flow costs about 20x, not 400x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "l10n/l10n.h"
#include "services/flow/flow_check.h"
#include "services/flow/flow_lanes.h"
#include "services/flow/flow_ports.h"
#include "services/flow/flow_subflows.h"
#include "support/verdict.h"

using namespace tolvex;

namespace {

// Mostly straight runs with jumps back and forth, selections, loops and captures used later.
Flow viewsFlow(int kSteps) {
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

// The flow of a minimal flow file: request steps with an id, each going on to the next.
Flow chainFlow(int steps) {
    Flow flow;
    for (int i = 0; i < steps; ++i) {
        FlowStep s;
        s.id = std::to_string(i);
        s.requestId = "r";
        flow.steps.push_back(std::move(s));
    }
    return flow;
}

// Every step is a loop whose failure exit jumps back to the first step: spans of every length.
Flow backJumpFlow(int steps) {
    Flow flow;
    for (int i = 0; i < steps; ++i) {
        FlowStep s;
        s.id = "b" + std::to_string(i);
        s.kind = FlowStepKind::bucle;
        s.loop = FlowLoop{"2", "", "item", ""};
        s.onFail = FlowNext{FlowAction::ir, std::string("b0")};
        flow.steps.push_back(std::move(s));
    }
    return flow;
}

// A flow by shape (0 mixed, 1 chain, 2 back jumps) and size.
Flow shapedFlow(const benchmark::State& state) {
    const int steps = static_cast<int>(state.range(1));
    switch (state.range(0)) {
    case 1: return chainFlow(steps);
    case 2: return backJumpFlow(steps);
    default: return viewsFlow(steps);
    }
}

void viewsShapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"shape", "steps"});
    b->Args({0, 500})->Args({0, 10000})->Args({1, 10000})->Args({2, 10000});
}

// Each part's processor time per rebuild of the 500-step mixed flow (the last run of its
// benchmark), summed by the checks' benchmark into one verdict.
double partMs[4] = {};

bool isVerdictShape(const benchmark::State& state) { return state.range(0) == 0 && state.range(1) == 500; }

std::vector<std::string> viewsRequestVars(const FlowStep& s) {
    const int i = s.id.size() > 1 && s.id[0] == 's' ? std::stoi(s.id.substr(1)) : 0;
    return {"base", "v" + std::to_string(i > 0 ? i - 1 : 0), "v" + std::to_string(i / 3), "token"};
}

void BM_FlowLayout(benchmark::State& state) {
    const Flow flow = shapedFlow(state);
    const bench::LoopCpu cpu;
    for (auto _ : state) benchmark::DoNotOptimize(layoutFlow(flow));
    if (isVerdictShape(state)) partMs[0] = cpu.perIterationMs(state);
}

// The gutter built for the whole flow, then read for a window of rows as a list shows them (the
// first rows, where a flow of jumps back is crossed by every span) in a gutter of 12 lanes.
void BM_FlowLanes(benchmark::State& state) {
    const Flow flow = shapedFlow(state);
    const FlowGraph graph = layoutFlow(flow);
    std::size_t spans = 0, drawn = 0;
    const bench::LoopCpu cpu;
    for (auto _ : state) {
        const FlowRieles rieles = rielesDe(flow, graph);
        spans = rieles.spans.size();
        drawn = 0;
        for (int row = 0; row < std::min(40, static_cast<int>(rieles.filas.size())); ++row)
            drawn += rieles.fila(row, 12).tramos.size();
        benchmark::DoNotOptimize(drawn);
    }
    // What the gutter keeps (one span per jump) and what the window draws.
    state.counters["spans"] = static_cast<double>(spans);
    state.counters["drawn"] = static_cast<double>(drawn);
    if (isVerdictShape(state)) partMs[1] = cpu.perIterationMs(state);
}

void BM_FlowPorts(benchmark::State& state) {
    const Flow flow = shapedFlow(state);
    const FlowGraph graph = layoutFlow(flow);
    const FlowDisponible env = [](const FlowStep&, const std::string& n) { return n == "base"; };
    const bench::LoopCpu cpu;
    for (auto _ : state) benchmark::DoNotOptimize(puertosDe(flow, graph, viewsRequestVars, env));
    if (isVerdictShape(state)) partMs[2] = cpu.perIterationMs(state);
}

void BM_FlowChecks(benchmark::State& state) {
    const Flow flow = shapedFlow(state);
    const L10nEn l10n;
    const FlowTextos texts = flowCheckTexts(l10n);
    const FlowLookup none = [](const std::string&) -> const Flow* { return nullptr; };
    const FlowExisteRequest exists = [](const FlowStep&) { return true; };
    const bench::LoopCpu cpu;
    for (auto _ : state) benchmark::DoNotOptimize(revisarFlujo(flow, none, exists, texts));
    if (!isVerdictShape(state)) return;
    partMs[3] = cpu.perIterationMs(state);
    const double floorMs = bench::cpuMsOf([&] {
        Flow copy = flow;
        benchmark::DoNotOptimize(copy.steps.data());
    });
    bench::verdict(&state, "layout, lanes, ports and checks of a 500-step flow",
                   partMs[0] + partMs[1] + partMs[2] + partMs[3], 16, "ms", "a copy of the flow", floorMs);
}

// A flow that calls a 5,000-step subflow from every hundredth of its steps.
void BM_FlowFlatten(benchmark::State& state) {
    const Flow caller = [&] {
        Flow f = viewsFlow(static_cast<int>(state.range(0)));
        for (size_t i = 0; i < f.steps.size(); i += 100) {
            f.steps[i].kind = FlowStepKind::subflujo;
            f.steps[i].subflow = "child";
        }
        return f;
    }();
    Flow child = chainFlow(5000);
    child.id = "child";
    const FlowLookup find = [&](const std::string& id) -> const Flow* { return id == "child" ? &child : nullptr; };
    for (auto _ : state) benchmark::DoNotOptimize(aplanarSubflujos(caller, find));
}

}  // namespace

BENCHMARK(BM_FlowLayout)->Apply(viewsShapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlowLanes)->Apply(viewsShapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlowPorts)->Apply(viewsShapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlowChecks)->Apply(viewsShapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlowFlatten)->Arg(500)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
