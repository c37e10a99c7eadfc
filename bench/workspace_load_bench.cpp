// Loading a generated workspace of 10,000 requests in 500 collections and folders (50
// collections, each with 9 folders; 20 requests in every collection and folder), and how long
// the UI thread is held while a load runs on the worker.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "core/paths.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "support/bench_data.h"

using namespace tolvex;

namespace {

using namespace tolvex::bench;

// The workspace folder, generated once per process.
const std::string& workspaceFolder() {
    static QTemporaryDir dir;
    static const std::string path = [] {
        writeGeneratedWorkspace(dir.path().toStdString());
        return dir.path().toStdString();
    }();
    return path;
}

void BM_LoadWorkspace(benchmark::State& state) {
    const std::string w = workspaceFolder();
    size_t requests = 0;
    for (auto _ : state) {
        Workspace ws = Storage::load(w);
        requests = 0;
        for (const auto& c : ws.collections) {
            requests += c.items.size() - kFoldersPerCollection;
            for (const auto& it : c.items) requests += it.items.size();
        }
        benchmark::DoNotOptimize(ws);
    }
    state.counters["requests"] = static_cast<double>(requests);
}
BENCHMARK(BM_LoadWorkspace)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// A whole open through AppState: the read runs on the worker while a 1 ms timer on the UI thread
// records the longest gap between its ticks (the longest time the UI thread was held).
void BM_LoadOnWorkerUiGap(benchmark::State& state) {
    const std::string w = workspaceFolder();
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    double worstGapMs = 0;
    for (auto _ : state) {
        AppState app;
        QElapsedTimer sinceTick;
        double gap = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            gap = std::max(gap, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        ticker.start();
        sinceTick.start();
        const bool applied = QCoro::waitFor([](AppState& a, std::string folder) -> QCoro::Task<bool> {
            const Result<bool> r = co_await a.loadWorkspaceDir(std::move(folder));
            co_return r && r.value();
        }(app, w));
        gap = std::max(gap, sinceTick.nsecsElapsed() / 1e6);
        if (!applied) state.SkipWithError("load dropped");
        worstGapMs = std::max(worstGapMs, gap);
    }
    state.counters["worst_ui_gap_ms"] = worstGapMs;
}
BENCHMARK(BM_LoadOnWorkerUiGap)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
