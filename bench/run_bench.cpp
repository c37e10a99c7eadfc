// A collection run of 1,000 loopback requests, each with one pm.test, through
// AppState::runCollection, beside newman (tests/peers) running the same collection, exported,
// against the same minimal static server in a child process. Newman's cost per request leaves
// out its start: it is the difference of a 1,000-request run and a 1-request run, divided by
// 999. Rounds alternate the two; the median throughput ratio is printed next to its floor.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/paths.h"
#include "services/postman_export.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "static_http_server.h"

using namespace tolvex;

namespace {

// The verdict at the end reads MET only when the median ratio reaches this floor and no request
// failed, so a fast run with broken answers does not pass.
constexpr double kFloor = 20.0;  // ours against newman, in requests per second
constexpr int kRequests = 1000;
constexpr int kRounds = 3;

// Set by main before the benchmarks run, because the environment's base URL is built from it; 0
// stands for a server that did not start.
int serverPort = 0;

// The only test in the run. The check in ours relies on it giving exactly one test result per
// request.
const char* kOneTest = R"(pm.test("status is 200", function () { pm.response.to.have.status(200); });)";

// Takes its argument by value, so sorting leaves the caller's round order alone. The list must not
// be empty; with three rounds the middle one is index 1, so one disturbed round does not move the
// result.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QString newmanProgram() { return QStringLiteral(TOLVEX_SOURCE_DIR "/tests/peers/node_modules/.bin/newman"); }

// Seconds newman takes for the whole run of `iterations` passes; negative when it failed.
double newmanSeconds(const std::string& collectionFile, const std::string& environmentFile, int iterations) {
    // The clock starts before the process does, so the figure includes newman's own start. The
    // caller removes that by subtracting a one-pass run.
    QProcess p;
    QElapsedTimer timer;
    timer.start();
    p.start(newmanProgram(), {"run", QString::fromStdString(collectionFile), "-e", QString::fromStdString(environmentFile),
                              "-n", QString::number(iterations), "--silent"});
    // Waits at most ten minutes. A program that cannot start, a timeout, a crash and a non-zero
    // exit code all end up as -1, so a failed run is never taken for a fast one.
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return -1;
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

void BM_RunVersusNewman(benchmark::State& state) {
    QTemporaryDir dataHome, root, exports;
    // Must be set before AppState is created below, so that data kept under this path goes to a
    // temporary folder and not to the user's own.
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    const std::string w = root.path().toStdString();

    Collection collection;
    collection.name = "Run bench";
    RequestData ping;
    // The address goes through a variable, so both sides resolve {{base}} from their environment
    // for every request.
    ping.url = "{{base}}/ping";
    ping.test = kOneTest;
    collection.items.push_back(Item::newRequest("Ping", std::move(ping)));
    Environment environment;
    environment.name = "bench";
    environment.values = {EnvVar{"base", "http://127.0.0.1:" + std::to_string(serverPort), true, false}};
    // The workspace has to be on disk before openWorkspace reads it back.
    if (!Storage::ensureLayout(w) || !Storage::saveCollection(w, collection) || !Storage::saveEnvironment(w, environment)) {
        state.SkipWithError("the workspace could not be written");
        return;
    }
    // Newman gets exports of the very same objects, so both sides run one request definition and
    // one test.
    const ExportFile cf = exportCollectionFile(collection);
    const ExportFile ef = exportEnvironmentFile(environment);
    const std::string cPath = joinPath(exports.path().toStdString(), cf.defaultName);
    const std::string ePath = joinPath(exports.path().toStdString(), ef.defaultName);
    if (!writeFileAtomic(cPath, cf.text) || !writeFileAtomic(ePath, ef.text)) {
        state.SkipWithError("the exported files could not be written");
        return;
    }
    const bool haveNewman = QFile::exists(newmanProgram());

    AppState app;
    QCoro::waitFor(app.openWorkspace(w));
    // The run needs this environment selected, since {{base}} is defined nowhere else.
    app.setSelectedEnv(app.findEnvironment(environment.id));
    // The run uses the collection as the app loaded it, looked up by id, and not the local object
    // that was saved.
    const Collection* live = app.findCollection(collection.id);
    if (!live) {
        state.SkipWithError("the workspace did not open");
        return;
    }
    // Adds up over the warm-up and all rounds, so one bad answer anywhere turns the verdict to NOT
    // MET.
    int failures = 0;
    const auto ours = [&](int iterations) {
        QElapsedTimer timer;
        timer.start();
        const std::vector<RunResult> results =
            QCoro::waitFor(app.runCollection(*live, RunOptions{.iterations = iterations}));
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        // A result counts as good only if the request succeeded and its single test was recorded;
        // a script that silently did not run is a failure too.
        for (const RunResult& r : results) failures += r.ok() && r.tests.size() == 1 ? 0 : 1;
        // The collection holds one request, so there must be one result per iteration.
        if (results.size() != static_cast<size_t>(iterations)) ++failures;
        return seconds;
    };
    ours(50);  // warm: connection open, script engine and Chai loaded

    for (auto _ : state) {
        std::vector<double> oursPerSecond, theirsPerSecond, ratios;
        for (int round = 0; round < kRounds; ++round) {
            // 1,000 requests in 0.5 s, for example, give 2,000 requests/s.
            oursPerSecond.push_back(kRequests / ours(kRequests));
            if (!haveNewman) continue;
            const double one = newmanSeconds(cPath, ePath, 1);
            const double many = newmanSeconds(cPath, ePath, kRequests);
            if (one < 0 || many < 0) {
                state.SkipWithError("newman failed the run");
                return;
            }
            // If one pass takes 1.2 s and 1,000 passes 11.19 s, the 999 extra requests took 9.99
            // s, which is 100 requests/s. The lower bound keeps the divisor above zero when timing
            // noise makes the two runs equal or reversed.
            theirsPerSecond.push_back((kRequests - 1) / std::max(many - one, 1e-6));
            // Each ratio pairs figures of the same round, so a load on the machine that lasts a
            // whole round weighs on both sides.
            ratios.push_back(oursPerSecond.back() / theirsPerSecond.back());
        }
        state.counters["ours_per_s"] = median(oursPerSecond);
        state.counters["failures"] = failures;
        if (!haveNewman) {
            std::printf("collection run: %.0f requests/s; newman is not installed in tests/peers, no comparison\n",
                        median(oursPerSecond));
            continue;
        }
        const double ratio = median(ratios);
        state.counters["newman_per_s"] = median(theirsPerSecond);
        state.counters["ratio"] = ratio;
        state.counters["floor"] = kFloor;
        std::printf("collection run of %d requests with one pm.test each: runCollection %.0f requests/s, newman "
                    "6.2.2 %.0f requests/s (start left out); ratio %.1f (floor %.0f) %s\n",
                    kRequests, median(oursPerSecond), median(theirsPerSecond), ratio, kFloor,
                    ratio >= kFloor && failures == 0 ? "MET" : "NOT MET");
    }
}
// One iteration is enough, as the body repeats its own rounds and reports through counters.
BENCHMARK(BM_RunVersusNewman)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The server lives in main's scope, so it outlasts every benchmark that talks to it.
int main(int argc, char** argv) {
    const bench::StaticServerProcess server(
        std::map<std::string, std::string>{{"/ping", R"({"ok":true})"}}, "application/json");
    serverPort = server.port();
    if (serverPort == 0) return 1;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
