// Reading the status of a 10,000-file repository (100 folders of 100 files, one commit, 500
// files then edited and 50 new ones): through the library backend the change list a status
// refresh asks for and the plain status listing, each sent to the read worker and awaited on
// this thread as the application does; through the host's git program the whole snapshot.
// Target: under 200 ms per read; floor: `git status --porcelain` of the git program on the same
// repository, timed in the same run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "services/git/git_lib2.h"
#include "services/git/git_service.h"

using namespace tolvex;

namespace {

constexpr int kFolders = 100, kPerFolder = 100, kEdited = 500, kAdded = 50;
constexpr double kCeilingMs = 200.0;

void writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text);
}

bool runGit(const QString& folder, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral("git"), args);
    return p.waitForFinished(300000) && p.exitCode() == 0;
}

// The repository, generated once per process (the git program only builds it).
const std::string& repoFolder() {
    static QTemporaryDir home, dir;
    static const std::string path = [] {
        qputenv("HOME", home.path().toUtf8());
        qputenv("GIT_AUTHOR_NAME", "Bench");
        qputenv("GIT_AUTHOR_EMAIL", "bench@example.invalid");
        qputenv("GIT_COMMITTER_NAME", "Bench");
        qputenv("GIT_COMMITTER_EMAIL", "bench@example.invalid");
        const QString root = dir.path();
        for (int f = 0; f < kFolders; ++f) {
            const QString folder = root + QStringLiteral("/dir%1").arg(f, 3, 10, QLatin1Char('0'));
            QDir().mkpath(folder);
            for (int i = 0; i < kPerFolder; ++i)
                writeFile(folder + QStringLiteral("/req%1.json").arg(i, 3, 10, QLatin1Char('0')),
                          QByteArray("{\n  \"name\": \"request ") + QByteArray::number(f * kPerFolder + i) +
                              "\",\n  \"method\": \"GET\"\n}\n");
        }
        if (!runGit(root, {"init", "-q", "-b", "main"}) || !runGit(root, {"add", "-A"}) ||
            !runGit(root, {"commit", "-q", "-m", "seed"}))
            std::fprintf(stderr, "could not build the repository\n");
        for (int e = 0; e < kEdited; ++e) {
            const int f = e % kFolders, i = e / kFolders;
            writeFile(root + QStringLiteral("/dir%1/req%2.json").arg(f, 3, 10, QLatin1Char('0')).arg(i, 3, 10, QLatin1Char('0')),
                      QByteArray("{\n  \"name\": \"edited ") + QByteArray::number(e) + "\"\n}\n");
        }
        for (int a = 0; a < kAdded; ++a)
            writeFile(root + QStringLiteral("/dir000/new%1.json").arg(a), QByteArray("{}\n"));
        return root.toStdString();
    }();
    return path;
}

// The git program's own status listing: the median of five.
double gitProgramMs() {
    static const double ms = [] {
        const QString repo = QString::fromStdString(repoFolder());
        std::vector<double> times;
        for (int i = 0; i < 6; ++i) {
            QProcess git;
            QElapsedTimer timer;
            timer.start();
            git.start(QStringLiteral("git"), {QStringLiteral("-C"), repo, QStringLiteral("status"), QStringLiteral("--porcelain")});
            if (!git.waitForFinished(60000)) return -1.0;
            if (i > 0) times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }();
    return ms;
}

template <typename Read>
void measure(benchmark::State& state, const char* what, Read read) {
    const std::string repo = repoFolder();
    size_t count = read(repo);  // warm: worker start, index load, file cache
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        count = read(repo);
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    const double ms = times[times.size() / 2];
    state.counters["median_ms"] = ms;
    state.counters["paths"] = static_cast<double>(count);
    std::printf("%s of %d files: median %.1f ms, %zu paths (target under %.0f ms) %s; floor, git status --porcelain: "
                "%.1f ms\n",
                what, kFolders * kPerFolder, ms, count, kCeilingMs, ms < kCeilingMs ? "MET" : "NOT MET", gitProgramMs());
}

void BM_ChangesOf10kFiles(benchmark::State& state) {
    measure(state, "change list", [](const std::string& repo) {
        Lib2Git git(repo, {});
        return QCoro::waitFor(git.changes()).size();
    });
}
BENCHMARK(BM_ChangesOf10kFiles)->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_StatusOf10kFiles(benchmark::State& state) {
    measure(state, "status listing", [](const std::string& repo) {
        Lib2Git git(repo, {});
        const GitResult r = QCoro::waitFor(git.status());
        return static_cast<size_t>(std::count(r.stdoutText.begin(), r.stdoutText.end(), '\n') + (r.ok ? 1 : 0));
    });
}
BENCHMARK(BM_StatusOf10kFiles)->Unit(benchmark::kMillisecond)->Iterations(15);

// The whole snapshot through the host's git program: the eight reads a status refresh queues.
void BM_HostSnapshotOf10kFiles(benchmark::State& state) {
    measure(state, "host git snapshot", [](const std::string& repo) {
        GitService git(repo, {});
        return QCoro::waitFor(git.snapshot()).changes.size();
    });
}
BENCHMARK(BM_HostSnapshotOf10kFiles)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
