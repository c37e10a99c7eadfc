#include "support/git_fixture.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include "support/temp_dirs.h"

namespace tolvex::test {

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

BareRemote::BareRemote() { git(dir_.path().toStdString(), {"init", "--bare", "-q", "-b", "main"}); }

std::string BareRemote::url() const { return dir_.path().toStdString(); }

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
    const QString listing =
        QString::fromStdString(git(url(), {"for-each-ref", "--format=%(refname:short)", "refs/heads"}));
    for (const QString& line : listing.split(u'\n', Qt::SkipEmptyParts)) out.push_back(line.toStdString());
    return out;
}

}  // namespace tolvex::test
