// The library backend against repositories built with the git CLI: each read compared with what
// git itself prints, the worker channel and its ordering, and the network operations over
// file://, a loopback HTTP server and a loopback HTTPS server running `git http-backend`.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <set>

#include "core/text_util.h"
#include "l10n/strings.h"
#include "services/git/git_lib2.h"
#include "services/git/git_library.h"
#include "services/git/git_service.h"
#include "services/git/git_worker.h"
#include "services/storage/app_config.h"
#include "support/git_fixture.h"
#include "support/git_http_backend.h"
#include "support/loopback_server.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"
#include "support/tls_server.h"

using namespace tolvex;
using test::git;
using test::runTask;

namespace {

std::vector<std::string> lib2Lines(const std::string& text) {
    std::vector<std::string> out;
    for (const QString& l : QString::fromStdString(text).split(u'\n', Qt::SkipEmptyParts)) out.push_back(l.toStdString());
    return out;
}

std::vector<std::string> lib2Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The part of a patch from its first hunk on (the header lines name blob ids differently).
std::string lib2Hunks(const std::string& patch) {
    const auto at = patch.find("@@");
    return at == std::string::npos ? std::string() : trimmedEnd(patch.substr(at));
}

// git's output untouched (the test helper trims it, and with it the status column of a first
// line that starts with a blank).
std::string lib2GitRaw(const std::string& folder, const QStringList& args) {
    QProcess proc;
    proc.setWorkingDirectory(QString::fromStdString(folder));
    proc.start(QStringLiteral("git"), args);
    proc.waitForFinished(30000);
    return proc.readAllStandardOutput().toStdString();
}

// Runs the event loop until `done` holds, for at most 30 s.
template <typename F>
bool lib2Until(F done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 30000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Awaits a task in the background and records when it ended.
struct Lib2Watch {
    bool done = false;
    int order = 0;
    GitResult result;
};
QCoro::Task<void> lib2Watch(QCoro::Task<GitResult> task, Lib2Watch& w, int& clock) {
    w.result = co_await std::move(task);
    w.done = true;
    w.order = ++clock;
}

class Lib2GitTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppConfig::resetForTests();
        setStringsLocale("en");
        test::setGitIdentity();
    }
    void TearDown() override { GitWorker::setNetworkLimitMs(60000); }

    // A commit with a fixed date, so that time ordering is the same for git and the library.
    void commitAt(const std::string& repo, const std::string& message, int minute) {
        const std::string date = "2024-05-01T10:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00";
        qputenv("GIT_AUTHOR_DATE", QByteArray::fromStdString(date));
        qputenv("GIT_COMMITTER_DATE", QByteArray::fromStdString(date));
        git(repo, {"commit", "-q", "-m", message});
        qunsetenv("GIT_AUTHOR_DATE");
        qunsetenv("GIT_COMMITTER_DATE");
    }
    // Another clone brings itself up to date and pushes one commit of a new file.
    void pushFromOther(const std::string& other, const std::string& file, const std::string& message) {
        git(other, {"pull", "-q"});
        edit(other, file, "t\n");
        git(other, {"add", "-A"});
        git(other, {"commit", "-q", "-m", message});
        git(other, {"push", "-q", "origin", "main"});
    }
    void edit(const std::string& repo, const std::string& file, const std::string& text) {
        QDir().mkpath(QFileInfo(QString::fromStdString(repo + "/" + file)).path());
        test::writeTextFile(repo + "/" + file, text);
    }

    // A clone of a seeded remote with history on two branches, a tag, two stashes, a remote two
    // commits ahead, one local commit and every kind of local change.
    std::string buildRich() {
        remote.seed("main", "a.txt", "one\n");
        const std::string other = otherClone.path().toStdString();
        const std::string w = work.path().toStdString();
        git(w, {"clone", "-q", remote.url(), "."});
        edit(w, "b.txt", "b1\n");
        edit(w, "c.txt", "c1\nc2\nc3\n");
        edit(w, "gone.txt", "bye\n");
        edit(w, "staged.txt", "s1\n");
        git(w, {"add", "-A"});
        commitAt(w, "add files", 1);
        git(w, {"push", "-q", "origin", "main"});
        git(w, {"tag", "v1"});
        git(w, {"checkout", "-q", "-b", "feature"});
        edit(w, "f.txt", "feature\n");
        git(w, {"add", "-A"});
        commitAt(w, "feature work", 2);
        git(w, {"push", "-q", "-u", "origin", "feature"});
        git(w, {"checkout", "-q", "main"});
        // The remote gains two commits from elsewhere.
        git(other, {"clone", "-q", remote.url(), "."});
        for (int i = 0; i < 2; ++i) {
            edit(other, "remote" + std::to_string(i) + ".txt", "r\n");
            git(other, {"add", "-A"});
            commitAt(other, "remote " + std::to_string(i), 3 + i);
        }
        git(other, {"push", "-q", "origin", "main"});
        git(w, {"fetch", "-q"});
        edit(w, "local.txt", "l\n");
        git(w, {"add", "-A"});
        commitAt(w, "local work", 6);
        // Two stashes, the newest first.
        edit(w, "b.txt", "stash one\n");
        git(w, {"stash", "push", "-q", "-m", "first"});
        edit(w, "c.txt", "stash two\n");
        git(w, {"stash", "push", "-q", "-m", "second"});
        // Local changes of every kind.
        edit(w, "new-staged.txt", "n\n");
        edit(w, "new-edited.txt", "x\n");
        git(w, {"add", "new-staged.txt", "new-edited.txt"});
        edit(w, "new-edited.txt", "x\ny\n");
        edit(w, "staged.txt", "s1\ns2\n");
        git(w, {"add", "staged.txt"});
        edit(w, "c.txt", "c1\nc2 changed\nc3\n");
        QFile::remove(QString::fromStdString(w + "/gone.txt"));
        edit(w, "dir/sub/untracked.txt", "u\n");
        return w;
    }

    test::TempDataDir data;
    test::BareRemote remote;
    QTemporaryDir work, otherClone;
};

std::string lib2Porcelain(const GitChange& c) { return std::string{c.x, c.y, ' '} + c.path; }

}  // namespace

// The program links no libgit2 code: the first request opens the module built beside the
// application library, which then serves it.
TEST_F(Lib2GitTest, WithNothingLinkedInTheFirstRequestOpensTheModule) {
    struct Restore {
        const GitLibraryCalls* linkedIn = GitLibrary::installed();
        ~Restore() { GitLibrary::install(linkedIn); }
    } restore;
    ASSERT_NE(restore.linkedIn, nullptr);
    const std::string w = work.path().toStdString();
    git(w, {"init", "-q", "-b", "main"});
    git(w, {"commit", "-q", "--allow-empty", "-m", "first"});
    GitLibrary::install(nullptr);
    GitRequest request;
    request.op = "currentBranch";
    request.path = w;
    const std::any answer = GitLibrary::serve(request);
    ASSERT_NE(GitLibrary::installed(), nullptr);
    EXPECT_NE(GitLibrary::installed(), restore.linkedIn);
    GitLibrary::closeAll();
    EXPECT_EQ(std::any_cast<std::string>(answer), "main");
}

TEST_F(Lib2GitTest, ReadsMatchTheGitProgram) {
    const std::string w = buildRich();
    Lib2Git lib(w, {});

    // Changes: the short status, untracked folders listed file by file.
    std::vector<std::string> ours;
    for (const auto& c : runTask(lib.changes())) ours.push_back(lib2Porcelain(c));
    QString porcelain = QString::fromStdString(lib2GitRaw(w, {"status", "--porcelain=v1", "-uall"}));
    std::vector<std::string> theirs;
    for (const QString& l : porcelain.split(u'\n', Qt::SkipEmptyParts)) theirs.push_back(l.toStdString());
    EXPECT_EQ(lib2Sorted(ours), lib2Sorted(theirs));

    // Ahead and behind against origin's branch of the same name.
    const auto [ahead, behind] = runTask(lib.aheadBehind());
    EXPECT_EQ(std::to_string(ahead) + "\t" + std::to_string(behind),
              git(w, {"rev-list", "--left-right", "--count", "HEAD...origin/main"}));

    // Branch rows against for-each-ref; local rows come before remote ones.
    const auto rows = runTask(lib.branchesDetailed());
    std::vector<std::string> rowText;
    bool remoteSeen = false;
    for (const auto& b : rows) {
        if (b.isRemote) remoteSeen = true;
        EXPECT_FALSE(!b.isRemote && remoteSeen) << "local row after a remote one: " << b.name;
        rowText.push_back(b.name + "|" + b.upstream + "|" + (b.isHead ? "*" : ""));
        if (!b.upstream.empty()) {
            EXPECT_EQ(std::to_string(b.ahead) + "\t" + std::to_string(b.behind),
                      git(w, {"rev-list", "--left-right", "--count", b.name + "..." + b.upstream}))
                << b.name;
        }
    }
    std::vector<std::string> refRows;
    for (const auto& l : lib2Lines(git(w, {"for-each-ref", "--format=%(refname:short)|%(upstream:short)|%(HEAD)",
                                           "refs/heads", "refs/remotes"}))) {
        if (l.rfind("origin|", 0) == 0 || l.find("/HEAD|") != std::string::npos) continue;  // origin/HEAD
        refRows.push_back(l.back() == ' ' ? l.substr(0, l.size() - 1) : l);
    }
    EXPECT_EQ(lib2Sorted(rowText), lib2Sorted(refRows));
    std::vector<std::string> names = runTask(lib.branches());
    EXPECT_NE(std::find(names.begin(), names.end(), "origin/feature"), names.end());

    // Stashes, newest first.
    std::vector<std::string> stashes;
    for (const auto& s : runTask(lib.stashList())) stashes.push_back(s.id + "\t" + s.message);
    EXPECT_EQ(stashes, lib2Lines(git(w, {"stash", "list", "--format=%gd%x09%gs"})));

    // History of every branch in topological and date order, with labels and parents.
    const auto log = runTask(lib.log(true));
    const auto cli = lib2Lines(git(w, {"log", "--branches", "--remotes", "--topo-order", "--date-order", "-n", "100",
                                       "--date=format-local:%Y-%m-%d %H:%M", "--format=%H|%P|%an|%cd|%s"}));
    ASSERT_EQ(log.size(), cli.size());
    for (size_t i = 0; i < log.size(); ++i) {
        std::string parents;
        for (const auto& p : log[i].parents) parents += (parents.empty() ? "" : " ") + p;
        EXPECT_EQ(log[i].hash + "|" + parents + "|" + log[i].author + "|" + log[i].date + "|" + log[i].subject, cli[i]);
    }
    const auto decorations = lib2Lines(git(w, {"log", "--branches", "--remotes", "--tags", "--no-walk=sorted",
                                               "--format=%H|%D"}));
    for (const auto& line : decorations) {
        const std::string hash = line.substr(0, 40);
        std::set<std::string> want;
        for (const QString& l : QString::fromStdString(line.substr(41)).split(QStringLiteral(", "), Qt::SkipEmptyParts))
            if (l != QLatin1String("origin/HEAD")) want.insert(l.toStdString());
        auto it = std::find_if(log.begin(), log.end(), [&](const GitCommit& c) { return c.hash == hash; });
        ASSERT_NE(it, log.end()) << hash;
        std::set<std::string> got;
        for (const QString& l : QString::fromStdString(it->refs).split(QStringLiteral(", "), Qt::SkipEmptyParts))
            got.insert(l.toStdString());
        EXPECT_EQ(got, want) << it->refs;
        if (want.count("HEAD -> main")) {
            EXPECT_EQ(it->refs.rfind("HEAD -> main", 0), 0u) << it->refs;
        }
    }
    // A limit keeps the newest commits; the log of one branch starts at its tip.
    const auto five = runTask(lib.log(true, 2));
    ASSERT_EQ(five.size(), 2u);
    EXPECT_EQ(five[1].hash, log[1].hash);
    const auto feature = runTask(lib.log(false, 100, std::string("feature")));
    ASSERT_FALSE(feature.empty());
    EXPECT_EQ(feature.front().hash, git(w, {"rev-parse", "feature"}));

    // Diffs of one path against HEAD: edited, deleted, new.
    for (const char* path : {"c.txt", "gone.txt", "staged.txt"})
        EXPECT_EQ(lib2Hunks(runTask(lib.diff(path))), lib2Hunks(git(w, {"diff", "HEAD", "--", path}))) << path;
    EXPECT_NE(runTask(lib.diff("new-edited.txt")).find("+y"), std::string::npos);
    EXPECT_EQ(runTask(lib.diff("nowhere.txt")), "");

    // The status listing names the same paths as git.
    std::vector<std::string> statusPaths;
    for (const auto& l : theirs) statusPaths.push_back(l.substr(3));
    const GitResult status = runTask(lib.status());
    ASSERT_TRUE(status.ok) << status.message();
    EXPECT_EQ(lib2Sorted(lib2Lines(status.stdoutText)), lib2Sorted(statusPaths));

    EXPECT_EQ(runTask(lib.lastCommit()), git(w, {"log", "-1", "--format=%h %s"}));
    EXPECT_EQ(runTask(lib.currentBranch()), "main");
    EXPECT_EQ(runTask(lib.headSha()), git(w, {"rev-parse", "HEAD"}));
    EXPECT_EQ(runTask(lib.upstream()).value_or(""), "origin/main");
    EXPECT_EQ(runTask(lib.repoState()), std::nullopt);
    EXPECT_TRUE(runTask(lib.isRepo()));

    // The snapshot holds the same reads.
    const GitSnapshot snap = runTask(lib.snapshot());
    EXPECT_EQ(snap.branch, "main");
    EXPECT_EQ(snap.changes.size(), ours.size());
    EXPECT_EQ(snap.ahead, ahead);
    EXPECT_EQ(snap.behind, behind);
    EXPECT_EQ(snap.log.size(), log.size());
    EXPECT_EQ(snap.stashes.size(), 2u);
    EXPECT_EQ(snap.upstream.value_or(""), "origin/main");

    // The remote listing has git's ls-remote --symref shape.
    const RemoteProbe probe = runTask(lib.probeRemote());
    const RemoteProbe want = RemoteProbe::fromLsRemote(
        GitResult::success(git(w, {"ls-remote", "--symref", "origin"})));
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_EQ(probe.defaultBranch, want.defaultBranch);
    EXPECT_EQ(probe.heads, want.heads);
}

TEST_F(Lib2GitTest, ReadsOfANewRepositoryAndOfStates) {
    const std::string w = work.path().toStdString();
    git(w, {"init", "-q", "-b", "main"});
    edit(w, "staged.txt", "s\n");
    git(w, {"add", "staged.txt"});
    edit(w, "loose.txt", "l\n");
    Lib2Git lib(w, {});
    std::vector<std::string> changes;
    for (const auto& c : runTask(lib.changes())) changes.push_back(lib2Porcelain(c));
    EXPECT_EQ(changes, (std::vector<std::string>{"A  staged.txt", "?? loose.txt"}));
    EXPECT_EQ(runTask(lib.aheadBehind()), std::make_pair(0, 0));
    EXPECT_TRUE(runTask(lib.log(true)).empty());
    EXPECT_EQ(runTask(lib.lastCommit()), "");
    EXPECT_EQ(runTask(lib.currentBranch()), "");
    EXPECT_EQ(runTask(lib.headSha()), "");
    EXPECT_EQ(runTask(lib.upstream()), std::nullopt);
    // The origin address, read alike by both backends.
    EXPECT_EQ(runTask(lib.originUrl()), std::nullopt);
    EXPECT_EQ(runTask(GitService(w, {}).originUrl()), std::nullopt);
    git(w, {"remote", "add", "origin", "https://git.example.com/team/apis.git"});
    EXPECT_EQ(runTask(lib.originUrl()).value_or(""), "https://git.example.com/team/apis.git");
    EXPECT_EQ(runTask(GitService(w, {}).originUrl()).value_or(""), "https://git.example.com/team/apis.git");

    // A subfolder is no repository for the library; neither is a plain folder.
    edit(w, "sub/x.txt", "x\n");
    EXPECT_FALSE(runTask(Lib2Git(w + "/sub", {}).isRepo()));
    EXPECT_FALSE(runTask(Lib2Git(otherClone.path().toStdString(), {}).isRepo()));
    EXPECT_TRUE(runTask(Lib2Git(otherClone.path().toStdString(), {}).snapshot()).branch.empty());

    // A merge stopped on a conflict.
    git(w, {"add", "-A"});
    git(w, {"commit", "-q", "-m", "base"});
    git(w, {"checkout", "-q", "-b", "other"});
    edit(w, "staged.txt", "theirs\n");
    git(w, {"commit", "-q", "-am", "theirs"});
    git(w, {"checkout", "-q", "main"});
    edit(w, "staged.txt", "ours\n");
    git(w, {"commit", "-q", "-am", "ours"});
    QProcess merge;
    merge.setWorkingDirectory(QString::fromStdString(w));
    merge.start("git", {"merge", "other"});
    merge.waitForFinished();
    EXPECT_EQ(runTask(lib.repoState()).value_or(""), "merge");
    const auto conflicted = runTask(lib.changes());
    ASSERT_EQ(conflicted.size(), 1u);
    EXPECT_TRUE(conflicted[0].conflicted());
}

TEST_F(Lib2GitTest, DiffStaysInsideTheWorkTree) {
    const std::string w = work.path().toStdString();
    git(w, {"init", "-q", "-b", "main"});
    edit(w, "a.txt", "a\n");
    QFile bin(QString::fromStdString(w + "/bin.dat"));
    ASSERT_TRUE(bin.open(QIODevice::WriteOnly));
    bin.write(QByteArray("\xff\xfe\x00\x01", 4));
    bin.close();
    git(w, {"add", "-A"});
    git(w, {"commit", "-q", "-m", "base"});
    ASSERT_TRUE(bin.open(QIODevice::WriteOnly));
    bin.write(QByteArray("\xff\x00\xfe\x02", 4));
    bin.close();
    QTemporaryDir outside;
    test::writeTextFile(outside.path().toStdString() + "/secret.txt", "secret\n");
    QFile::link(outside.path() + "/secret.txt", QString::fromStdString(w + "/link.txt"));
    Lib2Git lib(w, {});
    for (const std::string& path : {std::string("../") + QFileInfo(outside.path()).fileName().toStdString() +
                                        "/secret.txt",
                                    outside.path().toStdString() + "/secret.txt", std::string("link.txt/../../x"),
                                    std::string("link.txt")})
        EXPECT_EQ(runTask(lib.diff(path)), "") << path;
    // Not valid UTF-8: the patch of the full diff.
    EXPECT_NE(runTask(lib.diff("bin.dat")).find("Binary files"), std::string::npos);
}

TEST_F(Lib2GitTest, HistoryReadsMatchTheGitProgram) {
    const std::string w = work.path().toStdString();
    git(w, {"init", "-q", "-b", "main"});
    edit(w, "a.txt", "one\ntwo\n");
    edit(w, "b.txt", "bee\n");
    git(w, {"add", "-A"});
    commitAt(w, "root", 1);
    const std::string root = git(w, {"rev-parse", "HEAD"});
    edit(w, "a.txt", "one\ntwo changed\n");
    git(w, {"mv", "b.txt", "c.txt"});
    git(w, {"add", "-A"});
    commitAt(w, "second\n\nwith a body\n", 2);
    const std::string second = git(w, {"rev-parse", "HEAD"});
    git(w, {"checkout", "-q", "-b", "feature"});
    edit(w, "f.txt", "feature\n");
    git(w, {"add", "-A"});
    commitAt(w, "feature work", 3);
    git(w, {"checkout", "-q", "main"});
    edit(w, "a.txt", "main moved on\n");
    git(w, {"commit", "-q", "-am", "main later"});
    git(w, {"update-ref", "refs/remotes/origin/only-remote", "feature"});
    Lib2Git lib(w, {});

    // A commit's patch against its first parent, without rename detection; a root adds everything.
    for (const std::string& hash : {root, second, second.substr(0, 8)})
        EXPECT_EQ(trimmedEnd(runTask(lib.commitDiff(hash))),
                  git(w, {"show", "--no-renames", "--format=", hash}))
            << hash;
    EXPECT_EQ(trimmedEnd(runTask(lib.commitDiff(second, std::string("b.txt")))),
              git(w, {"show", "--no-renames", "--format=", second, "--", "b.txt"}));
    EXPECT_EQ(runTask(lib.commitDiff(root, std::string("c.txt"))), "");
    EXPECT_EQ(runTask(lib.commitDiff("HEAD")), "");
    EXPECT_EQ(runTask(lib.commitDiff("0123456789")), "");

    // Details: a rename is a deletion and an addition; the committer's time in local time.
    const auto detail = runTask(lib.commitDetail(second.substr(0, 10)));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->hash, second);
    EXPECT_EQ(detail->author + "|" + detail->email + "|" + detail->date,
              git(w, {"log", "-1", "--date=format-local:%Y-%m-%d %H:%M", "--format=%an|%ae|%cd", second}));
    EXPECT_EQ(detail->message, "second\n\nwith a body");
    std::vector<std::string> files;
    for (const auto& [code, path] : detail->files) files.push_back(code + "\t" + path);
    EXPECT_EQ(files, lib2Lines(git(w, {"show", "--no-renames", "--format=", "--name-status", second})));
    EXPECT_FALSE(runTask(lib.commitDetail("feedbeef")));

    // What a branch changed since it forked, local first, then a remote branch with its remote.
    EXPECT_EQ(trimmedEnd(runTask(lib.branchDiff("feature"))), git(w, {"diff", "--no-renames", "main...feature"}));
    EXPECT_EQ(trimmedEnd(runTask(lib.branchDiff("origin/only-remote"))),
              git(w, {"diff", "--no-renames", "main...origin/only-remote"}));
    EXPECT_EQ(runTask(lib.branchDiff("nowhere")), "");

    // Only the repository folder itself is a repository here.
    QDir().mkpath(QString::fromStdString(w + "/sub"));
    EXPECT_TRUE(runTask(lib.isRepo()));
    EXPECT_FALSE(runTask(Lib2Git(w + "/sub", {}).isRepo()));
}

TEST_F(Lib2GitTest, StashApplyKeepsTheStash) {
    const std::string w = work.path().toStdString();
    git(w, {"init", "-q", "-b", "main"});
    edit(w, "a.txt", "base\n");
    git(w, {"add", "-A"});
    git(w, {"commit", "-q", "-m", "base"});
    for (const char* text : {"zero\n", "one\n", "two\n"}) {
        edit(w, "a.txt", text);
        git(w, {"stash", "push", "-q", "-m", text});
    }
    Lib2Git lib(w, {});
    // stash@{2} is the oldest: "zero".
    ASSERT_TRUE(runTask(lib.stashApply("stash@{2}")).ok);
    EXPECT_EQ(test::readTextFile(w + "/a.txt"), "zero\n");
    EXPECT_EQ(runTask(lib.stashList()).size(), 3u);
    git(w, {"checkout", "--", "a.txt"});
    // An id without a number applies the newest.
    ASSERT_TRUE(runTask(lib.stashApply("latest")).ok);
    EXPECT_EQ(test::readTextFile(w + "/a.txt"), "two\n");
}

TEST_F(Lib2GitTest, ChannelAnswersAndRefusesUnknownOperations) {
    try {
        runTask(GitWorker::run(work.path().toStdString(), {}, "frobnicate"));
        FAIL() << "an unknown operation was answered";
    } catch (const GitWorkerError& e) {
        EXPECT_STREQ(e.what(), "op desconocida: frobnicate");
    }
    // Two requests sent together get the next two ids and are both answered.
    const auto before = GitWorker::lastId(GitWorker::Channel::Read);
    Lib2Git lib(work.path().toStdString(), {});
    auto first = lib.isRepo();
    auto second = lib.currentBranch();
    EXPECT_EQ(GitWorker::lastId(GitWorker::Channel::Read), before + 2);
    EXPECT_FALSE(runTask(std::move(first)));
    EXPECT_EQ(runTask(std::move(second)), "");
    // Closing the caches never starts a worker.
    if (!GitWorker::started(GitWorker::Channel::Net)) {
        Lib2Git::closeAllRepos();
        EXPECT_FALSE(GitWorker::started(GitWorker::Channel::Net));
    }
    // Operations the backend does not offer answer at once.
    EXPECT_EQ(runTask(lib.syncPushPaths("m", {"a"})).exitCode, GitResult::kNotAvailable);
    EXPECT_EQ(runTask(lib.abortRebase()).exitCode, GitResult::kNotAvailable);
    for (const char* name : {"origin", "origin/"})
        EXPECT_EQ(runTask(lib.checkoutRemote(name, false)).exitCode, GitResult::kNotAvailable) << name;
    EXPECT_EQ(runTask(lib.validateBranchName("  ")).value_or(""), "Enter a name for the branch");
    EXPECT_FALSE(runTask(lib.validateBranchName("HEAD")));
}

TEST_F(Lib2GitTest, CommitsAndTheFileRemote) {
    remote.seed("main", "a.txt", "one\n");
    const std::string w = work.path().toStdString(), other = otherClone.path().toStdString();
    const std::string url = "file://" + remote.url();
    ASSERT_TRUE(runTask(Lib2Git::clone(url, w, GitCredentials{"ana", "", false})).ok);
    EXPECT_EQ(git(w, {"config", "user.name"}), "ana");
    git(other, {"clone", "-q", remote.url(), "."});
    Lib2Git lib(w, {});

    // Nothing to commit, then a commit by the configured identity.
    const GitResult nothing = runTask(lib.commitAll("empty"));
    EXPECT_FALSE(nothing.ok);
    EXPECT_EQ(nothing.exitCode, 1);
    EXPECT_EQ(nothing.stdoutText, "nothing to commit");
    edit(w, "mine.txt", "m\n");
    ASSERT_TRUE(runTask(lib.commitAll("mine")).ok);
    EXPECT_EQ(git(w, {"log", "-1", "--format=%an|%s"}), "ana|mine");
    EXPECT_EQ(git(w, {"status", "--porcelain"}), "");

    // Push, then fetch and pull what another clone pushed.
    ASSERT_TRUE(runTask(lib.push()).ok);
    EXPECT_EQ(git(remote.url(), {"rev-parse", "main"}), git(w, {"rev-parse", "HEAD"}));
    pushFromOther(other, "theirs.txt", "theirs");
    ASSERT_TRUE(runTask(lib.fetch()).ok);
    EXPECT_EQ(git(w, {"rev-parse", "origin/main"}), git(other, {"rev-parse", "HEAD"}));
    const GitResult ff = runTask(lib.pull());
    ASSERT_TRUE(ff.ok) << ff.message();
    EXPECT_EQ(ff.stdoutText, "Fast-forward");
    EXPECT_EQ(git(w, {"rev-parse", "HEAD"}), git(other, {"rev-parse", "HEAD"}));
    EXPECT_EQ(runTask(lib.pull()).stdoutText, "Already up to date.");

    // Diverged without conflicts: a merge commit naming the branch.
    edit(other, "theirs2.txt", "t\n");
    git(other, {"add", "-A"});
    git(other, {"commit", "-q", "-m", "theirs 2"});
    git(other, {"push", "-q", "origin", "main"});
    edit(w, "mine2.txt", "m\n");
    ASSERT_TRUE(runTask(lib.commitAll("mine 2")).ok);
    const GitResult merged = runTask(lib.pull());
    ASSERT_TRUE(merged.ok) << merged.message();
    EXPECT_EQ(merged.stdoutText, "Merge");
    EXPECT_EQ(git(w, {"log", "-1", "--format=%s"}), "Merge branch 'main' of origin");
    EXPECT_EQ(QString::fromStdString(git(w, {"log", "-1", "--format=%P"})).split(u' ').size(), 2);

    // A rejected push says so; syncPush with nothing to commit still pulls and pushes.
    edit(other, "theirs3.txt", "t\n");
    git(other, {"pull", "-q", "--no-rebase"});
    git(other, {"add", "-A"});
    git(other, {"commit", "-q", "-m", "theirs 3"});
    git(other, {"push", "-q", "origin", "main"});
    const GitResult rejected = runTask(lib.push());
    EXPECT_FALSE(rejected.ok);
    EXPECT_EQ(rejected.exitCode, -1);
    ASSERT_TRUE(rejected.hint()) << rejected.message();
    EXPECT_EQ(rejected.hint()->rfind("The remote has commits", 0), 0u) << rejected.message();
    const GitResult synced = runTask(lib.syncPush("sync"));
    ASSERT_TRUE(synced.ok) << synced.message();
    EXPECT_EQ(git(remote.url(), {"rev-parse", "main"}), git(w, {"rev-parse", "HEAD"}));

    // A new branch pushed gets its upstream; a branch deleted on the remote is pruned.
    git(w, {"checkout", "-q", "-b", "topic"});
    ASSERT_TRUE(runTask(lib.push()).ok);
    EXPECT_EQ(runTask(lib.upstream()).value_or(""), "origin/topic");
    git(remote.url(), {"branch", "-D", "topic"});
    ASSERT_TRUE(runTask(lib.fetch()).ok);
    EXPECT_EQ(git(w, {"branch", "-r", "--list", "origin/topic"}), "");

    // A pull on a branch the remote lacks is "up to date"; a conflicting pull stops in a merge.
    EXPECT_EQ(runTask(lib.pull()).stdoutText, "up to date");
    git(w, {"checkout", "-q", "main"});
    edit(other, "a.txt", "theirs\n");
    git(other, {"pull", "-q", "--no-rebase"});
    git(other, {"commit", "-q", "-am", "theirs a"});
    git(other, {"push", "-q", "origin", "main"});
    edit(w, "a.txt", "mine\n");
    ASSERT_TRUE(runTask(lib.commitAll("mine a")).ok);
    const GitResult conflict = runTask(lib.pull());
    EXPECT_FALSE(conflict.ok);
    EXPECT_EQ(conflict.exitCode, 1);
    EXPECT_EQ(conflict.hint().value_or("").rfind("There are conflicts", 0), 0u) << conflict.message();
    EXPECT_EQ(runTask(lib.repoState()).value_or(""), "merge");
}

TEST_F(Lib2GitTest, WritesWaitForThePullWhileReadsAnswer) {
    QTemporaryDir served;
    const std::string bare = served.path().toStdString() + "/repo.git";
    remote.seed("main", "a.txt", "one\n");
    git(served.path().toStdString(), {"clone", "-q", "--bare", remote.url(), bare});
    test::GitHttpBackend backend(served.path().toStdString());
    test::LoopbackServer server;
    backend.mount(server.server());
    ASSERT_TRUE(server.start());
    const std::string url = server.url("/repo.git");
    const std::string w = work.path().toStdString();
    git(w, {"clone", "-q", bare, "."});
    git(w, {"remote", "set-url", "origin", url});
    QTemporaryDir second;
    git(second.path().toStdString(), {"clone", "-q", bare, "."});
    git(second.path().toStdString(), {"remote", "set-url", "origin", url});

    Lib2Git lib(w, {});
    int clock = 0;
    Lib2Watch pull, commit, fetch1, fetch2, other;
    backend.hold();
    auto pullRun = lib2Watch(lib.pull(), pull, clock);
    ASSERT_TRUE(lib2Until([&] { return backend.arrived() >= 1; }));
    edit(w, "new.txt", "n\n");
    auto commitRun = lib2Watch(lib.commitAll("while pulling"), commit, clock);
    // A read of the same path answers while both wait.
    EXPECT_FALSE(runTask(lib.log(true)).empty());
    EXPECT_FALSE(pull.done);
    EXPECT_FALSE(commit.done);
    EXPECT_EQ(git(w, {"rev-list", "--count", "HEAD"}), "1");
    backend.release();
    ASSERT_TRUE(lib2Until([&] { return pull.done && commit.done; }));
    EXPECT_TRUE(pull.result.ok) << pull.result.message();
    EXPECT_TRUE(commit.result.ok) << commit.result.message();
    EXPECT_LT(pull.order, commit.order);
    EXPECT_EQ(git(w, {"rev-list", "--count", "HEAD"}), "2");

    // A second fetch of one path waits for the first; a fetch of another path does not.
    const int start = backend.arrived();
    backend.hold();
    auto f1 = lib2Watch(lib.fetch(), fetch1, clock);
    ASSERT_TRUE(lib2Until([&] { return backend.arrived() >= start + 1; }));
    auto f2 = lib2Watch(lib.fetch(), fetch2, clock);
    auto f3 = lib2Watch(Lib2Git(second.path().toStdString(), {}).fetch(), other, clock);
    ASSERT_TRUE(lib2Until([&] { return backend.arrived() >= start + 2; }));
    EXPECT_EQ(backend.arrived(), start + 2);
    EXPECT_FALSE(fetch2.done);
    backend.release();
    ASSERT_TRUE(lib2Until([&] { return fetch1.done && fetch2.done && other.done; }));
    EXPECT_TRUE(fetch1.result.ok && fetch2.result.ok && other.result.ok) << fetch2.result.message();
    EXPECT_LT(fetch1.order, fetch2.order);
}

TEST_F(Lib2GitTest, NetworkLimitAnswersWithoutWaitingForTheServer) {
    QTemporaryDir served;
    remote.seed("main", "a.txt", "one\n");
    git(served.path().toStdString(), {"clone", "-q", "--bare", remote.url(), "repo.git"});
    test::GitHttpBackend backend(served.path().toStdString());
    test::LoopbackServer server;
    backend.mount(server.server());
    ASSERT_TRUE(server.start());
    const std::string w = work.path().toStdString();
    git(w, {"clone", "-q", remote.url(), "."});
    git(w, {"remote", "set-url", "origin", server.url("/repo.git")});

    GitWorker::setNetworkLimitMs(300);
    backend.hold();
    const GitResult late = runTask(Lib2Git(w, {}).fetch());
    backend.release();
    EXPECT_FALSE(late.ok);
    EXPECT_EQ(late.exitCode, -1);
    EXPECT_NE(late.stderrText.find("did not respond in time"), std::string::npos) << late.stderrText;
    EXPECT_EQ(late.hint().value_or("").rfind("Check your connection", 0), 0u);
    // The call that timed out finishes on its own; the next one on the path works.
    GitWorker::setNetworkLimitMs(60000);
    const GitResult again = runTask(Lib2Git(w, {}).fetch());
    EXPECT_TRUE(again.ok) << again.message();
}

TEST_F(Lib2GitTest, AQueuedPullIsTimedFromItsStartAndAFailedOneChangesNothing) {
    QTemporaryDir served;
    remote.seed("main", "a.txt", "one\n");
    const std::string bare = served.path().toStdString() + "/repo.git";
    git(served.path().toStdString(), {"clone", "-q", "--bare", remote.url(), bare});
    test::GitHttpBackend backend(served.path().toStdString());
    test::LoopbackServer server;
    backend.mount(server.server());
    ASSERT_TRUE(server.start());
    const std::string other = otherClone.path().toStdString();
    git(other, {"clone", "-q", bare, "."});

    struct Case {
        const char* what;
        // The server holds the fetch's first exchange until the fetch has been answered, then
        // answers at once; or every exchange takes 1.2 s, so that no call (two exchanges at
        // least) fits in the 2 s limit however fast or slow the machine.
        bool slowThroughout;
    };
    for (const Case& c : {Case{"a slow fetch, then a fast server", false}, Case{"a slow server throughout", true}}) {
        SCOPED_TRACE(c.what);
        const std::string w = work.path().toStdString() + (c.slowThroughout ? "/slow" : "/held");
        git(work.path().toStdString(), {"clone", "-q", bare, w});
        git(w, {"remote", "set-url", "origin", server.url("/repo.git")});
        // The remote moves on, so a pull that got through would move HEAD.
        pushFromOther(other, std::string(c.slowThroughout ? "slow" : "held") + ".txt", c.what);
        const std::string headBefore = git(w, {"log", "-1", "--format=%H"});
        const std::string trackingBefore = git(w, {"rev-parse", "origin/main"});
        const int arrivedBefore = backend.arrived();

        GitWorker::setNetworkLimitMs(2000);
        backend.setDelayMs(c.slowThroughout ? 1200 : 0);
        if (!c.slowThroughout) backend.hold();
        Lib2Git lib(w, {});
        int clock = 0;
        Lib2Watch fetch, pull, after;
        auto fetchRun = lib2Watch(lib.fetch(), fetch, clock);
        ASSERT_TRUE(lib2Until([&] { return backend.arrived() > arrivedBefore; }));
        auto pullRun = lib2Watch(lib.pull(), pull, clock);
        ASSERT_TRUE(lib2Until([&] { return fetch.done; }));
        EXPECT_FALSE(fetch.result.ok);
        EXPECT_NE(fetch.result.stderrText.find("did not respond in time"), std::string::npos)
            << fetch.result.stderrText;
        // The fetch's call still waits on the server: the pull has not started, so its time has
        // not run either.
        EXPECT_FALSE(pull.done);
        backend.release();

        ASSERT_TRUE(lib2Until([&] { return pull.done; }));
        QElapsedTimer sinceAnswer;
        sinceAnswer.start();
        if (c.slowThroughout) {
            EXPECT_FALSE(pull.result.ok);
            // Answered only after its own call had reached the server, behind the fetch's two.
            EXPECT_GT(backend.arrived(), arrivedBefore + 2);
        }
        if (pull.result.ok) {
            EXPECT_EQ(git(w, {"log", "-1", "--format=%H"}), git(bare, {"rev-parse", "main"}));
            continue;
        }
        EXPECT_NE(pull.result.stderrText.find("did not respond in time"), std::string::npos)
            << pull.result.stderrText;
        // The next writer of the path waits until the pull's call has really ended...
        auto afterRun = lib2Watch(lib.status(), after, clock);
        ASSERT_TRUE(lib2Until([&] { return after.done; }));
        EXPECT_EQ(backend.served(), backend.arrived());
        // ...and a pull reported failed has changed nothing, then or 4 s later.
        ASSERT_TRUE(lib2Until([&] { return sinceAnswer.elapsed() >= 4000; }));
        EXPECT_EQ(git(w, {"log", "-1", "--format=%H"}), headBefore);
        EXPECT_EQ(git(w, {"rev-parse", "origin/main"}), trackingBefore);

        // A server that answers in time: the same pull moves HEAD.
        backend.setDelayMs(0);
        GitWorker::setNetworkLimitMs(60000);
        const GitResult again = runTask(lib.pull());
        ASSERT_TRUE(again.ok) << again.message();
        EXPECT_EQ(git(w, {"log", "-1", "--format=%H"}), git(bare, {"rev-parse", "main"}));
    }
}

TEST_F(Lib2GitTest, HttpsRemoteCertificatesAndCredentials) {
    QTemporaryDir served;
    remote.seed("main", "a.txt", "one\n");
    git(served.path().toStdString(), {"clone", "-q", "--bare", remote.url(), "repo.git"});
    git(served.path().toStdString() + "/repo.git", {"tag", "v1"});
    test::GitHttpBackend backend(served.path().toStdString());
    backend.requireLogin("x-token-auth", "tok-123");
    test::TlsServer server;
    ASSERT_TRUE(server.makeCertificate());
    backend.mount(server.server());
    ASSERT_TRUE(server.start());
    const std::string url = server.url("/repo.git");
    const GitCredentials token{"someone", "tok-123", true};

    // The connection test's temporary repositories go to a folder of this test's own.
    QTemporaryDir tmp;
    const QByteArray previousTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.path().toUtf8());

    // A self-signed certificate is refused unless the request allows it.
    const GitResult refused = runTask(Lib2Git::testConnection(url, false, token));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.exitCode, -1);
    EXPECT_EQ(backend.arrived(), 0);

    const GitResult listed = runTask(Lib2Git::testConnection(url, true, token));
    ASSERT_TRUE(listed.ok) << listed.message();
    // One line, for the branch (the tag is left out), as git lists it.
    EXPECT_EQ(listed.stdoutText, git(served.path().toStdString(), {"ls-remote", "--heads", "repo.git"}));
    const auto users = backend.usersSeen();
    ASSERT_FALSE(users.empty());
    for (const auto& u : users) EXPECT_EQ(u, "x-token-auth");
    // The temporary repository is gone.
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    if (previousTmp.isEmpty()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", previousTmp);

    // The insecure choice went with that request only.
    EXPECT_FALSE(runTask(Lib2Git::testConnection(url, false, token)).ok);

    // Wrong credentials fail at once: offered once, not retried.
    const int before = backend.unauthorized();
    const GitResult wrong = runTask(Lib2Git::testConnection(url, true, GitCredentials{"bob", "nope", false}));
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(wrong.exitCode, -1);
    EXPECT_EQ(wrong.hint().value_or("").rfind("Invalid or expired credentials", 0), 0u) << wrong.message();
    EXPECT_LE(backend.unauthorized() - before, 2);
    // No credentials: the server's refusal.
    EXPECT_FALSE(runTask(Lib2Git::testConnection(url, true, GitCredentials{})).ok);

    // Clone over HTTPS with the user's setting allowing the certificate, credentials from the URL dropped.
    AppConfig::setAllowInsecure(true);
    const std::string w = work.path().toStdString() + "/clone";
    const std::string withUser = "https://someone:leaked@127.0.0.1:" + std::to_string(server.port()) + "/repo.git";
    const GitResult cloned = runTask(Lib2Git::clone(withUser, w, token));
    ASSERT_TRUE(cloned.ok) << cloned.message();
    EXPECT_EQ(git(w, {"rev-parse", "HEAD"}), git(served.path().toStdString() + "/repo.git", {"rev-parse", "main"}));
    EXPECT_EQ(git(w, {"remote", "get-url", "origin"}), url);
}

TEST_F(Lib2GitTest, APushTheServerRefusesFails) {
    QTemporaryDir served;
    remote.seed("main", "a.txt", "one\n");
    const std::string bare = served.path().toStdString() + "/repo.git";
    git(served.path().toStdString(), {"clone", "-q", "--bare", remote.url(), bare});
    test::writeTextFile(bare + "/hooks/pre-receive", "#!/bin/sh\necho 'policy says no' >&2\nexit 1\n");
    QFile::setPermissions(QString::fromStdString(bare + "/hooks/pre-receive"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    test::GitHttpBackend backend(served.path().toStdString());
    test::LoopbackServer server;
    backend.mount(server.server());
    ASSERT_TRUE(server.start());
    const std::string w = work.path().toStdString();
    git(w, {"clone", "-q", bare, "."});
    git(w, {"remote", "set-url", "origin", server.url("/repo.git")});
    edit(w, "b.txt", "b\n");
    Lib2Git lib(w, {});
    ASSERT_TRUE(runTask(lib.commitAll("refused")).ok);
    const GitResult pushed = runTask(lib.push());
    EXPECT_FALSE(pushed.ok);
    EXPECT_NE(pushed.message().find("rejected"), std::string::npos) << pushed.message();
    EXPECT_NE(git(bare, {"rev-parse", "main"}), git(w, {"rev-parse", "HEAD"}));
}

TEST_F(Lib2GitTest, CredentialsNeverTravelOverPlainHttp) {
    QTemporaryDir served;
    remote.seed("main", "a.txt", "one\n");
    git(served.path().toStdString(), {"clone", "-q", "--bare", remote.url(), "repo.git"});
    test::GitHttpBackend backend(served.path().toStdString());
    backend.requireLogin("ana", "pw");
    test::LoopbackServer server;
    backend.mount(server.server());
    ASSERT_TRUE(server.start());
    const GitResult r = runTask(Lib2Git::testConnection(server.url("/repo.git"), false, GitCredentials{"ana", "pw", false}));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.stderrText.find("http://"), std::string::npos) << r.stderrText;
    EXPECT_TRUE(backend.usersSeen().empty());
    // The text follows the request's language.
    setStringsLocale("es");
    const GitResult es = runTask(Lib2Git::testConnection(server.url("/repo.git"), false, GitCredentials{"ana", "pw", false}));
    EXPECT_NE(es.stderrText.find("Las credenciales no se envían"), std::string::npos) << es.stderrText;
    setStringsLocale("en");
}

TEST_F(Lib2GitTest, PushFetchAndPullOverHttpsWithALogin) {
    QTemporaryDir served;
    remote.seed("main", "a.txt", "one\n");
    const std::string bare = served.path().toStdString() + "/repo.git";
    git(served.path().toStdString(), {"clone", "-q", "--bare", remote.url(), bare});
    git(bare, {"config", "http.receivepack", "true"});
    test::GitHttpBackend backend(served.path().toStdString());
    backend.requireLogin("ana", "pw");
    test::TlsServer server;
    ASSERT_TRUE(server.makeCertificate());
    backend.mount(server.server());
    ASSERT_TRUE(server.start());
    const std::string url = server.url("/repo.git");
    const GitCredentials login{"ana", "pw", false};
    const std::string w = work.path().toStdString(), other = otherClone.path().toStdString();

    // The user's setting lets the self-signed certificate through.
    AppConfig::setAllowInsecure(true);
    ASSERT_TRUE(runTask(Lib2Git::clone(url, w, login)).ok);
    git(other, {"clone", "-q", bare, "."});
    Lib2Git lib(w, login);

    edit(w, "mine.txt", "m\n");
    ASSERT_TRUE(runTask(lib.commitAll("mine")).ok);
    const GitResult pushed = runTask(lib.push());
    ASSERT_TRUE(pushed.ok) << pushed.message();
    EXPECT_EQ(git(bare, {"rev-parse", "main"}), git(w, {"rev-parse", "HEAD"}));

    pushFromOther(other, "theirs.txt", "theirs");
    ASSERT_TRUE(runTask(lib.fetch()).ok);
    EXPECT_EQ(git(w, {"rev-parse", "origin/main"}), git(bare, {"rev-parse", "main"}));
    const GitResult pulled = runTask(lib.pull());
    ASSERT_TRUE(pulled.ok) << pulled.message();
    EXPECT_EQ(pulled.stdoutText, "Fast-forward");

    edit(w, "synced.txt", "s\n");
    const GitResult synced = runTask(lib.syncPush("synced"));
    ASSERT_TRUE(synced.ok) << synced.message();
    EXPECT_EQ(git(bare, {"show", "main:synced.txt"}), "s");
    EXPECT_EQ(git(bare, {"fsck", "--no-progress"}), "");
    for (const auto& user : backend.usersSeen()) EXPECT_EQ(user, "ana");

    // A wrong password and a refused certificate fail without changing the remote.
    edit(w, "late.txt", "l\n");
    ASSERT_TRUE(runTask(lib.commitAll("late")).ok);
    const GitResult wrong = runTask(Lib2Git(w, GitCredentials{"ana", "nope", false}).push());
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(wrong.exitCode, -1);
    EXPECT_EQ(wrong.hint().value_or("").rfind("Invalid or expired credentials", 0), 0u) << wrong.message();
    AppConfig::setAllowInsecure(false);
    const GitResult untrusted = runTask(lib.push());
    EXPECT_FALSE(untrusted.ok);
    EXPECT_EQ(untrusted.exitCode, -1);
    EXPECT_NE(git(bare, {"rev-parse", "main"}), git(w, {"rev-parse", "HEAD"}));
}
