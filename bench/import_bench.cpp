// Importing a Postman collection of 100,000 requests (1,000 folders of 100) through AppState: the
// file is read, checked and written on a worker while a 1 ms timer on the UI thread records the
// longest gap between its ticks, the longest time the UI thread was held (goal: at most 50 ms;
// floor: the same timer's longest gap with nothing importing). Also the time of the whole import
// and the files it wrote per second, beside the JSON library's parse of the same file alone.
// Last, the refusal of a 1 GB file (sparse), which must come back at once (goal: within one
// 16 ms frame; floor: asking a worker for the file's size and awaiting its answer).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <unistd.h>
#include <vector>

#include "core/json.h"
#include "core/paths.h"
#include "core/worker_pool.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "support/gap_ticker.h"
#include "support/verdict.h"

using namespace tolvex;

namespace {

constexpr int kImportRequests = 100'000;
constexpr double kMaxUiGapMs = 50;
constexpr double kMaxRefusalMs = 16;

// The collection file, written once per process.
const std::string& importFile() {
    static QTemporaryDir dir;
    static const std::string path = [] {
        Json folders = Json::array();
        for (int f = 0; f < kImportRequests / 100; ++f) {
            Json items = Json::array();
            for (int r = f * 100; r < (f + 1) * 100; ++r) {
                items.push_back({{"name", "Request " + std::to_string(r)},
                                 {"request",
                                  {{"method", "POST"},
                                   {"url", "{{base}}/v1/things/" + std::to_string(r)},
                                   {"body", {{"mode", "raw"}, {"raw", "{\"n\": " + std::to_string(r) + "}"}}}}}});
            }
            folders.push_back({{"name", "Folder " + std::to_string(f)}, {"item", std::move(items)}});
        }
        const std::string file = dir.path().toStdString() + "/many.postman_collection.json";
        writeFileAtomic(file, Json{{"info", {{"_postman_id", "c-bench"}, {"name", "Bench"}}}, {"item", folders}}.dump());
        return file;
    }();
    return path;
}

// Runs `work` on the event loop while a 1 ms timer measures the longest gap between its ticks.
template <typename T>
T withTicker(QCoro::Task<T> work, double& gapMs) {
    const bench::GapTicker ticker;
    std::optional<T> out;
    auto run = [](QCoro::Task<T> task, std::optional<T>& into) -> QCoro::Task<void> { into = co_await std::move(task); };
    QCoro::waitFor(run(std::move(work), out));
    gapMs = std::max(gapMs, ticker.longestGapMs());
    return std::move(*out);
}

void BM_ImportHundredThousandRequests(benchmark::State& state) {
    const std::string file = importFile();
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    double worstGapMs = 0;
    std::size_t files = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir workspace;
        AppState app;
        QCoro::waitFor(app.openWorkspace(workspace.path().toStdString()));
        state.ResumeTiming();
        QElapsedTimer took;
        took.start();
        const auto kind = withTicker(app.importFile(file, [&files](std::size_t written, std::size_t) { files = written; }),
                                     worstGapMs);
        seconds = took.nsecsElapsed() / 1e9;
        if (!kind || *kind != std::optional<std::string>("collection")) {
            state.SkipWithError(kind ? "not a collection" : kind.error().c_str());
            break;
        }
    }
    state.counters["worst_ui_gap_ms"] = worstGapMs;
    state.counters["files_per_s"] = seconds > 0 ? files / seconds : 0;
    // What any import of the file costs at least: the JSON library reading it, and nothing more.
    const std::string text = readFileText(file).value_or("");
    const double parseMs = bench::cpuMsOf([&] { benchmark::DoNotOptimize(Json::parse(text).size()); }, 3);
    state.counters["library_parse_ms"] = parseMs;
    std::printf("100,000 requests: %zu files in %.1f s (%.0f files/s); the JSON library alone parses the file in %.0f ms\n",
                files, seconds, seconds > 0 ? files / seconds : 0, parseMs);
    bench::verdict(&state, "longest UI-thread gap while 100,000 requests import", worstGapMs, kMaxUiGapMs, "ms",
                   "the same timer with nothing importing", bench::GapTicker::idleGapMs(1000));
}
BENCHMARK(BM_ImportHundredThousandRequests)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_ImportRefusesAGigabyteFile(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string huge = dir.path().toStdString() + "/huge.json";
    writeFileAtomic(huge, "");
    if (::truncate(huge.c_str(), 1024ll * 1024 * 1024) != 0) state.SkipWithError("no sparse file");
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    QTemporaryDir workspace;
    AppState app;
    QCoro::waitFor(app.openWorkspace(workspace.path().toStdString()));
    std::vector<double> refusals, floors;
    for (auto _ : state) {
        double gapMs = 0;
        QElapsedTimer took;
        took.start();
        const auto refused = withTicker(app.importFile(huge), gapMs);
        refusals.push_back(took.nsecsElapsed() / 1e6);
        if (refused) state.SkipWithError("a 1 GB file was not refused");
        // The same round trip to a worker with only the file's size asked there.
        auto sizeOnWorker = [&huge]() -> QCoro::Task<std::uintmax_t> {
            QFuture<std::uintmax_t> asking = QtConcurrent::run(workerPool(), [&huge] {
                std::error_code ec;
                return std::filesystem::file_size(huge, ec);
            });
            co_return co_await asking;
        };
        state.PauseTiming();
        took.restart();
        benchmark::DoNotOptimize(QCoro::waitFor(sizeOnWorker()));
        floors.push_back(took.nsecsElapsed() / 1e6);
        state.ResumeTiming();
    }
    bench::verdict(&state, "refusing a 1 GB file, median", bench::medianOf(refusals), kMaxRefusalMs, "ms",
                   "asking a worker for the file's size", bench::medianOf(floors));
}
BENCHMARK(BM_ImportRefusesAGigabyteFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
