// Start to first window: the time from starting a program to the first flush of its painted
// window, for Tolvex and for a bare Qt window, started in turns so that both see the same load
// on the machine. The moment comes from a small library preloaded into both programs alike, which
// writes one line at the first flush. (Qt's paint log tells it too, but writes a line for every
// widget painted: it made the program with more widgets slower to measure, not to start.) Run
// under a display (DISPLAY set) or offscreen.
// STARTUP_PROGRAM replaces the program measured (e.g. another build's bin/tolvex); STARTUP_REPS
// sets the starts of each (default 15; the first of each is a warm-up and not counted);
// STARTUP_BASELINE adds another build's program to the same turns and reports its ratio too.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "support/verdict.h"

#include <algorithm>
#include <vector>

namespace {

// Milliseconds from start to the first flushed frame, or a negative value on failure.
double timeToFirstFrame(const QString& program, const QProcessEnvironment& env) {
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProgram(program);
    // Qt's log goes to standard error; standard output is not read.
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setReadChannel(QProcess::StandardError);
    QElapsedTimer clock;
    QByteArray seen;
    double at = -1;
    clock.start();
    child.start();
    if (!child.waitForStarted(10000)) return -1;
    while (at < 0 && child.state() == QProcess::Running && clock.elapsed() < 20000) {
        if (!child.waitForReadyRead(50)) continue;
        seen += child.readAllStandardError();
        if (seen.contains("first flush")) at = clock.nsecsElapsed() / 1e6;
        // Only the unfinished last line matters for the next read.
        if (const qsizetype nl = seen.lastIndexOf('\n'); nl >= 0) seen.remove(0, nl + 1);
    }
    child.kill();
    child.waitForFinished(5000);
    return at;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

void BM_StartToFirstWindow(benchmark::State& state) {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A private home: the settings, single-instance socket and caches of a user of our own.
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        env.insert(QString::fromLatin1(var), home.path() + QLatin1Char('/') + QString::fromLatin1(var).toLower());
    for (const QString& d : {QStringLiteral("home"), QStringLiteral("xdg_data_home"), QStringLiteral("xdg_config_home"),
                             QStringLiteral("xdg_cache_home"), QStringLiteral("xdg_runtime_dir")}) {
        QDir(home.path()).mkpath(d);
        QFile::setPermissions(home.path() + QLatin1Char('/') + d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QString preload = env.value(QStringLiteral("LD_PRELOAD"));
    env.insert(QStringLiteral("LD_PRELOAD"), preload.isEmpty() ? QStringLiteral(FIRST_FLUSH_PROBE)
                                                               : QStringLiteral(FIRST_FLUSH_PROBE ":") + preload);
    if (env.value(QStringLiteral("DISPLAY")).isEmpty() && env.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString program = qEnvironmentVariableIsEmpty("STARTUP_PROGRAM") ? QStringLiteral(TOLVEX_PROGRAM)
                                                                           : qEnvironmentVariable("STARTUP_PROGRAM");
    const QString bare = QStringLiteral(BARE_WINDOW_PROGRAM);
    const int reps = std::max(2, qEnvironmentVariableIntValue("STARTUP_REPS") ? qEnvironmentVariableIntValue("STARTUP_REPS") : 15);
    const QString baseline = qEnvironmentVariable("STARTUP_BASELINE");
    std::vector<double> ours, bares, theirs;
    for (auto _ : state) {
        for (int r = 0; r < reps; ++r) {
            const double b = timeToFirstFrame(bare, env);
            const double o = timeToFirstFrame(program, env);
            const double t = baseline.isEmpty() ? -1 : timeToFirstFrame(baseline, env);
            if (r == 0) continue;
            if (b > 0) bares.push_back(b);
            if (o > 0) ours.push_back(o);
            if (t > 0) theirs.push_back(t);
        }
    }
    if (ours.empty() || bares.empty()) {
        state.SkipWithError("a program did not show its window");
        return;
    }
    const double o = median(ours), b = median(bares);
    state.counters["tolvex_ms"] = o;
    state.counters["bare_window_ms"] = b;
    state.counters["ratio"] = o / b;
    state.counters["goal_ratio"] = 2.0;
    tolvex::bench::verdict(nullptr, "start to first frame, times a bare Qt window's", o / b, 2.0, "x",
                           "the bare window's start", b, true, "ms");
    if (!theirs.empty()) {
        state.counters["baseline_ms"] = median(theirs);
        state.counters["baseline_ratio"] = median(theirs) / b;
    }
}
BENCHMARK(BM_StartToFirstWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
