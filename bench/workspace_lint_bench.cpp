// Linting the generated workspace of 10,000 requests in 500 collections and folders: one full
// pass of every rule, the way the Problems pane and the agents' problem list run it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "services/lint/workspace_lint.h"
#include "state/app_state.h"
#include "support/bench_data.h"
#include "support/state_bench_main.h"

using namespace tolvex;

namespace {

void BM_LintGeneratedWorkspace(benchmark::State& state) {
    QTemporaryDir dir;
    bench::writeGeneratedWorkspace(dir.path().toStdString());
    AppState app;
    app.workspaceState().setWorkspace(Storage::load(dir.path().toStdString()));
    std::size_t findings = 0;
    for (auto _ : state) {
        const auto issues = lintWorkspace(app);
        findings = issues.size();
        benchmark::DoNotOptimize(issues.data());
    }
    // Every request refers to {{baseUrl}}, which nothing defines: one finding per request.
    state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(BM_LintGeneratedWorkspace)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::runStateBenchmarks(argc, argv); }
