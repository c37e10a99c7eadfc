// Linting the generated workspace of 10,000 requests in 500 collections and folders: one full
// pass of every rule, the way the Problems pane and the agents' problem list run it. Goal: within
// 100 ms; floor: one walk over every request that reads its URL.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "services/lint/workspace_lint.h"
#include "state/app_state.h"
#include "support/bench_data.h"
#include "support/state_bench_main.h"
#include "support/verdict.h"

using namespace tolvex;

namespace {

size_t urlBytes(const std::vector<Item>& items) {
    size_t n = 0;
    for (const Item& item : items) n += item.request ? item.request->url.size() : urlBytes(item.items);
    return n;
}

void BM_LintGeneratedWorkspace(benchmark::State& state) {
    QTemporaryDir dir;
    bench::writeGeneratedWorkspace(dir.path().toStdString());
    AppState app;
    app.workspaceState().setWorkspace(Storage::load(dir.path().toStdString()));
    std::size_t findings = 0;
    const bench::LoopCpu cpu;
    for (auto _ : state) {
        const auto issues = lintWorkspace(app);
        findings = issues.size();
        benchmark::DoNotOptimize(issues.data());
    }
    const double ms = cpu.perIterationMs(state);
    const double floorMs = bench::cpuMsOf([&] {
        size_t n = 0;
        for (const Collection& c : app.collections()) n += urlBytes(c.items);
        benchmark::DoNotOptimize(n);
    });
    bench::verdict(&state, "linting 10,000 requests", ms, 100, "ms", "reading every request's URL", floorMs);
    // Every request refers to {{baseUrl}}, which nothing defines: one finding per request.
    state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(BM_LintGeneratedWorkspace)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::runStateBenchmarks(argc, argv); }
