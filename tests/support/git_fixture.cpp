/*
 * Runs the real git program for test set-up and finds git processes that are still running.
 * BareRemote builds on the git runner: it creates an empty bare repository, and seed fills it by
 * committing in a second folder and pushing. The search for running processes reads Linux's /proc.
 */
#include "support/git_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include "support/wait.h"

#include "support/temp_dirs.h"

namespace tolvex::test {

namespace {

// Whether a child of any of this process's threads is a running git program (from /proc).
bool gitChildRunning() {
    // Linux lists children per thread: a git started from a worker stands under that worker's
    // task, so looking at the main thread alone would miss it.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& pid : children.readAll().split(' ')) {
            // A space follows each pid, the last one too, so the split leaves an empty piece at
            // the end.
            if (pid.trimmed().isEmpty()) continue;
            QFile comm(QStringLiteral("/proc/") + QString::fromLatin1(pid.trimmed()) + QStringLiteral("/comm"));
            // The name in comm ends with a newline, hence the trim. The match is exact, so a
            // helper with a longer name such as git-remote-http does not count.
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "git") return true;
        }
    }
    return false;
}

}  // namespace

bool waitForGitChildren(int timeoutMs) { return waitUntil([] { return !gitChildRunning(); }, timeoutMs); }

void setGitIdentity() {
    qputenv("GIT_AUTHOR_NAME", "Tolvex Test");
    qputenv("GIT_AUTHOR_EMAIL", "test@tolvex.invalid");
    qputenv("GIT_COMMITTER_NAME", "Tolvex Test");
    qputenv("GIT_COMMITTER_EMAIL", "test@tolvex.invalid");
}

std::string git(const std::string& folder, const std::vector<std::string>& args) {
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    QProcess proc;
    proc.setWorkingDirectory(QString::fromStdString(folder));
    proc.start(QStringLiteral("git"), list);
    proc.waitForFinished(30000);
    EXPECT_EQ(proc.exitCode(), 0) << "git " << list.join(' ').toStdString() << ": "
                                  << proc.readAllStandardError().toStdString();
    return QString::fromUtf8(proc.readAllStandardOutput()).trimmed().toStdString();
}

// HEAD names main from the start, though no branch exists until something is pushed.
BareRemote::BareRemote() { git(dir_.path().toStdString(), {"init", "--bare", "-q", "-b", "main"}); }

std::string BareRemote::url() const { return dir_.path().toStdString(); }

// The commit needs an author, so setGitIdentity has to run first where git has no identity
// configured.
void BareRemote::seed(const std::string& branch, const std::string& file, const std::string& text) {
    const std::string work = work_.path().toStdString();
    git(work, {"init", "-q", "-b", branch});
    writeTextFile(work + "/" + file, text);
    git(work, {"add", "-A"});
    git(work, {"commit", "-q", "-m", "seed"});
    git(work, {"push", "-q", url(), branch});
}

std::vector<std::string> BareRemote::heads() const {
    std::vector<std::string> out;
    // A remote without branches gives an empty listing, which the split turns into an empty
    // vector.
    const QString listing =
        QString::fromStdString(git(url(), {"for-each-ref", "--format=%(refname:short)", "refs/heads"}));
    for (const QString& line : listing.split(u'\n', Qt::SkipEmptyParts)) out.push_back(line.toStdString());
    return out;
}

}  // namespace tolvex::test
