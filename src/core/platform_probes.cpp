/*
 * Finds out whether git can be run by starting it once and caching the answer, whether yes or no,
 * for later callers. The cache, the program name and the time-out are shared statics guarded by
 * one mutex, which is held for the whole probe.
 */
#include "core/platform_probes.h"

#include <QProcess>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>
#include <optional>

#include "core/log.h"
#include "core/paths.h"
#include "core/worker_pool.h"

namespace tolvex {

namespace {

int& probeTimeoutMs() {
    static int ms = 5000;
    return ms;
}

std::optional<bool>& cachedGit() {
    static std::optional<bool> v;
    return v;
}
std::mutex& probeMutex() {
    static std::mutex m;
    return m;
}
QString& gitProgram() {
    static QString p = QStringLiteral("git");
    return p;
}

}  // namespace

bool VxPlatform::hostGit() {
    const std::lock_guard lock(probeMutex());
    auto& cached = cachedGit();
    if (cached) return *cached;
    QProcess proc;
    proc.setWorkingDirectory(QString::fromStdString(safeCwd()));
    proc.start(gitProgram(), {QStringLiteral("--version")});
    bool ok = false;
    // Starting and finishing each get the full time-out, so with 5000 ms and the wait after a kill
    // a caller can block for about 11 seconds.
    if (proc.waitForStarted(probeTimeoutMs())) {
        if (proc.waitForFinished(probeTimeoutMs())) {
            ok = proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0;
        } else {
            proc.kill();
            // Lets the killed process end before the QProcess is destroyed.
            proc.waitForFinished(1000);
            qCWarning(lcCore, "git --version did not answer in time; treating git as absent");
        }
    }
    cached = ok;
    return ok;
}

void VxPlatform::probeInBackground() {
    (void)QtConcurrent::run(workerPool(), [] { (void)hostGit(); });
}

void VxPlatform::resetForTests(const char* program, int timeoutMs) {
    const std::lock_guard lock(probeMutex());
    cachedGit().reset();
    gitProgram() = QString::fromUtf8(program);
    probeTimeoutMs() = timeoutMs;
}

}  // namespace tolvex
