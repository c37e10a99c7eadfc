// Loading a generated workspace of 10,000 requests in 500 collections and folders (50
// collections, each with 9 folders; 20 requests in every collection and folder), how long the
// UI thread is held while a load runs on the worker, and the load against node walking the same
// folder and parsing every JSON file in it (interleaved rounds; the median ratio next to its
// ceiling of 1).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/paths.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "support/bench_data.h"
#include "support/gap_ticker.h"
#include "support/verdict.h"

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

// Walks the folder given as the first argument, reads and parses every ".json" file below it,
// as many times as the second argument says, and prints each walk's milliseconds on a line.
constexpr const char* kNodeWalk = R"JS(
const fs = require("fs"), path = require("path");
function walk(dir) {
  let n = 0;
  for (const e of fs.readdirSync(dir, {withFileTypes: true})) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) n += walk(p);
    else if (e.name.endsWith(".json")) { JSON.parse(fs.readFileSync(p, "utf8")); n++; }
  }
  return n;
}
const times = Number(process.argv[2]);
for (let i = 0; i < times; i++) {
  const t = process.hrtime.bigint();
  walk(process.argv[1]);
  console.log(Number(process.hrtime.bigint() - t) / 1e6);
}
)JS";

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Each round: three loads and three walks in one node process (its first walk warms its JIT and
// file cache as our first load does); the median of each, then the median ratio over rounds.
void BM_LoadVersusNodeWalk(benchmark::State& state) {
    constexpr int kRounds = 5, kPerRound = 3;
    constexpr double kCeiling = 1.0;
    const std::string w = workspaceFolder();
    for (auto _ : state) {
        std::vector<double> ratios, ours, theirs;
        for (int round = 0; round < kRounds; ++round) {
            std::vector<double> loads;
            for (int i = 0; i < kPerRound; ++i) {
                QElapsedTimer timer;
                timer.start();
                Workspace ws = Storage::load(w);
                benchmark::DoNotOptimize(ws);
                loads.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            }
            QProcess node;
            node.start(QStringLiteral("node"), {QStringLiteral("-e"), QString::fromUtf8(kNodeWalk),
                                                QString::fromStdString(w), QString::number(kPerRound)});
            if (!node.waitForFinished(120000) || node.exitCode() != 0) {
                state.SkipWithError("node did not run the walk");
                return;
            }
            std::vector<double> walks;
            for (const QByteArray& line : node.readAllStandardOutput().split('\n'))
                if (!line.trimmed().isEmpty()) walks.push_back(line.toDouble());
            if (walks.empty()) {
                state.SkipWithError("node printed no times");
                return;
            }
            ours.push_back(median(loads));
            theirs.push_back(median(walks));
            ratios.push_back(ours.back() / theirs.back());
        }
        const double ratio = median(ratios);
        state.counters["load_ms"] = median(ours);
        state.counters["node_ms"] = median(theirs);
        state.counters["ratio"] = ratio;
        state.counters["ceiling"] = kCeiling;
        std::printf("10,000-request workspace: Storage::load %.0f ms, node walk and parse %.0f ms; ratio %.2f "
                    "(ceiling %.1f) %s\n",
                    median(ours), median(theirs), ratio, kCeiling, ratio <= kCeiling ? "MET" : "NOT MET");
    }
}
BENCHMARK(BM_LoadVersusNodeWalk)->Iterations(1)->Unit(benchmark::kMillisecond);

// A whole open through AppState: the read runs on the worker while a 1 ms timer on the UI thread
// records the longest gap between its ticks (the longest time the UI thread was held).
void BM_LoadOnWorkerUiGap(benchmark::State& state) {
    const std::string w = workspaceFolder();
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    double worstGapMs = 0;
    for (auto _ : state) {
        AppState app;
        const bench::GapTicker ticker;
        auto open = [&]() -> QCoro::Task<bool> {
            const Result<bool> loaded = co_await app.loadWorkspaceDir(w);
            co_return loaded.valueOr(false);
        };
        const bool applied = QCoro::waitFor(open());
        if (!applied) state.SkipWithError("load dropped");
        worstGapMs = std::max(worstGapMs, ticker.longestGapMs());
    }
    state.counters["worst_ui_gap_ms"] = worstGapMs;
    // The floor: the same timer's longest gap for as long with nothing loading.
    const double idleGap = bench::GapTicker::idleGapMs(1000);
    bench::verdict(&state, "longest UI-thread gap while a 10,000-request workspace opens", worstGapMs, 16, "ms",
                   "the same timer with nothing loading", idleGap);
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
