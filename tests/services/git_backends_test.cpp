// One table of changing scenarios run through both git backends, the host's git program and the
// library backend, each on its own identical repository built with the git CLI. Every effect is
// read back with the git CLI, and every run must leave `git fsck` clean and no temporary
// reference behind. Where the backends are meant to differ, the row says how.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cctype>
#include <deque>
#include <functional>
#include <ostream>
#include <memory>

#include "l10n/strings.h"
#include "services/git/git_lib2.h"
#include "services/git/git_service.h"
#include "services/storage/app_config.h"
#include "support/git_fixture.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"

using namespace tolvex;
using test::git;
using test::runTask;

namespace {

// A scenario's folder: the repository in "repo", room beside it for a remote and outside files.
struct BackendsPlace {
    // Each row gets a root of its own from backendsRunOne, and the bare remote, the second clone
    // and the outside files are placed directly under it, so they vanish together with the
    // temporary folder.
    std::string root;
    std::string repo() const { return root + "/repo"; }
    std::string file(const std::string& rel) const { return repo() + "/" + rel; }
    void write(const std::string& rel, const std::string& text) const {
        // Missing parent folders are made first, so a row can write "newdir/sub/x.txt" in one
        // call. For a file at the top the parent is repo() itself, and mkpath accepts a folder
        // that is already there.
        QDir().mkpath(QFileInfo(QString::fromStdString(file(rel))).path());
        test::writeTextFile(file(rel), text);
    }
    std::string read(const std::string& rel) const { return test::readTextFile(file(rel)); }
    // This follows symbolic links, so a link whose target is missing counts as absent. The row
    // about a link asks isSymLink() instead, which looks at the link itself.
    bool exists(const std::string& rel) const { return QFileInfo::exists(QString::fromStdString(file(rel))); }
    std::string g(const std::vector<std::string>& args) const { return git(repo(), args); }
    // `add -A` takes in edits, deletions and untracked files alike. A build step therefore has to
    // call this before it makes the changes that should stay uncommitted.
    void commit(const std::string& message) const {
        g({"add", "-A"});
        g({"commit", "-q", "-m", message});
    }
};

// Exit code and output of git without failing the test on an error.
struct BackendsRun {
    int code = 0;
    std::string out;
};
// The arguments go to git as a list with no shell between, so they need no quoting. It serves the
// calls whose exit code is itself the thing checked, such as `git fsck` or a config key that
// should be unset.
BackendsRun backendsGitRaw(const std::string& folder, const QStringList& args) {
    QProcess proc;
    proc.setWorkingDirectory(QString::fromStdString(folder));
    proc.start(QStringLiteral("git"), args);
    proc.waitForFinished(30000);
    // Standard output comes first and standard error after it in one string, so a search for a
    // word finds it on either stream. White space at both ends is trimmed.
    return {proc.exitCode(), QString::fromUtf8(proc.readAllStandardOutput() + proc.readAllStandardError()).trimmed().toStdString()};
}

// A repository on main with three tracked files and a configured identity.
void backendsBase(const BackendsPlace& p) {
    // The folder has to exist before `git init`, because git is started with it as the working
    // directory.
    QDir().mkpath(QString::fromStdString(p.repo()));
    // The branch name is given outright, since the default of `git init` depends on the host's
    // configuration and the rows compare against "main" by name.
    p.g({"init", "-q", "-b", "main"});
    // The identity is written to this repository's own config. The amend row needs it to differ
    // from the author it passes by hand, so that a lost author would show.
    p.g({"config", "user.name", "Ana"});
    p.g({"config", "user.email", "ana@example.test"});
    p.write("a.txt", "a\n");
    p.write("b.txt", "b\n");
    p.write("c.txt", "c\n");
    // This leaves exactly one commit, the number that the rows counting with `rev-list --count
    // HEAD` start from: "1" means nothing was added and "2" means one commit was.
    p.commit("base");
}

// main and a branch "feature" that changed `file`; main changed `mainFile` unless it is empty.
void backendsDiverged(const BackendsPlace& p, const std::string& file, const std::string& mainFile) {
    // The two file arguments choose the kind of merge. ("f.txt", "") leaves main an ancestor of
    // feature, so it can fast-forward; ("f.txt", "m.txt") gives two histories that merge without
    // conflict; ("a.txt", "a.txt") changes the same line on both sides and conflicts.
    backendsBase(p);
    p.g({"checkout", "-q", "-b", "feature"});
    p.write(file, "feature side\n");
    p.commit("feature work");
    // HEAD goes back to main before main's own commit is made, so both branches start from "base".
    // The function also ends on main, and the rows merge, switch or delete from there.
    p.g({"checkout", "-q", "main"});
    if (!mainFile.empty()) {
        p.write(mainFile, "main side\n");
        p.commit("main work");
    }
}

// The base repository with a bare "origin" beside it that holds main, and a second clone that
// stands for someone else pushing.
void backendsWithRemote(const BackendsPlace& p) {
    backendsBase(p);
    // The remote is bare because git refuses by default to push to a branch that is checked out in
    // an ordinary repository. Naming main as its HEAD makes the later clone check out main.
    git(p.root, {"init", "-q", "--bare", "-b", "main", p.root + "/remote.git"});
    p.g({"remote", "add", "origin", p.root + "/remote.git"});
    // `-u` records origin/main as the upstream of main. Branches that rows create afterwards have
    // no upstream until something sets one, which several rows depend on.
    p.g({"push", "-q", "-u", "origin", "main"});
    // The clone comes after the push, so that it starts with the base commit checked out rather
    // than with an empty repository.
    git(p.root, {"clone", "-q", p.root + "/remote.git", p.root + "/other"});
}
void backendsTheirs(const BackendsPlace& p, const std::string& file, const std::string& text) {
    const std::string other = p.root + "/other";
    // The clone catches up first, so that its push is a fast-forward even if the main repository
    // has pushed since the clone was made. `--no-rebase` overrides a pull setting in the host's
    // own configuration.
    git(other, {"pull", "-q", "--no-rebase"});
    test::writeTextFile(other + "/" + file, text);
    git(other, {"add", "-A"});
    git(other, {"commit", "-q", "-m", "theirs " + file});
    // HEAD pushes the clone's current branch, main, under the same name. The repository under test
    // is not told: its origin/main stays at the old commit until it fetches, and the fetch, pull
    // and sync rows need that gap.
    git(other, {"push", "-q", "origin", "HEAD"});
}
std::string backendsRemoteRev(const BackendsPlace& p, const std::string& ref) {
    return git(p.root + "/remote.git", {"rev-parse", ref});
}

// Empty lines are dropped, so empty output gives an empty vector and size() can serve as a count
// of entries. Splitting "" without that option would give one empty line.
std::vector<std::string> backendsLines(const std::string& text) {
    std::vector<std::string> out;
    for (const QString& l : QString::fromStdString(text).split(u'\n', Qt::SkipEmptyParts)) out.push_back(l.toStdString());
    return out;
}

// The three steps run in the order build, act, check, and once per backend on a fresh folder. A
// row must therefore keep no state between runs; the few values its lambdas capture are fixed when
// the row is made.
struct BackendsScenario {
    // The text is borrowed, not owned. Most rows point to a string literal, and a name put
    // together at run time needs storage that outlives the row.
    const char* name;
    // This runs before the backend object exists, so the starting state owes nothing to the code
    // under test.
    std::function<void(const BackendsPlace&)> build;
    // The returned result is the one that check receives. A row that needs several calls asserts
    // the earlier ones in here and returns the last.
    std::function<GitResult(GitApi&, const BackendsPlace&)> act;
    // `lib` tells which backend ran, for the rows where they are meant to differ.
    std::function<void(const BackendsPlace&, const GitResult&, bool lib)> check;
};

// googletest calls this while it registers the tests, before any SetUp has run. It may therefore
// only describe the work in lambdas; folders and git commands have to wait until a row is run.
std::vector<BackendsScenario> backendsScenarios() {
    std::vector<BackendsScenario> rows;

    rows.push_back({"discard a modified file keeps the other changes",
                    [](const BackendsPlace& p) {
                        backendsBase(p);
                        p.write("a.txt", "changed\n");
                        p.write("b.txt", "changed too\n");
                        // One file is changed in the index and the other only in the work tree.
                        // Discarding a.txt has to undo both its staged and its work tree state,
                        // and must not turn into a reset of everything.
                        p.g({"add", "a.txt"});
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.discard("a.txt")); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        EXPECT_EQ(p.read("a.txt"), "a\n");
                        EXPECT_EQ(p.read("b.txt"), "changed too\n");
                        // git prints " M b.txt" here and the leading space is trimmed away. A
                        // staged change would read "M  b.txt" with two spaces, so this also shows
                        // that b.txt was not staged along the way.
                        EXPECT_EQ(p.g({"status", "--porcelain"}), "M b.txt");
                    }});

    rows.push_back({"discard an untracked file deletes it",
                    [](const BackendsPlace& p) {
                        backendsBase(p);
                        p.write("new.txt", "n\n");
                        // A second untracked file shows that the delete is limited to the named
                        // path and is not a clean of the whole work tree.
                        p.write("keep.txt", "k\n");
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.discard("new.txt")); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        EXPECT_FALSE(p.exists("new.txt"));
                        EXPECT_TRUE(p.exists("keep.txt"));
                    }});

    rows.push_back({"discard a new file that is staged",
                    [](const BackendsPlace& p) {
                        backendsBase(p);
                        p.write("new.txt", "n\n");
                        // The file is now in the index but not in HEAD, which is neither of the
                        // two cases above: it counts as tracked, yet HEAD holds no earlier text to
                        // put back.
                        p.g({"add", "new.txt"});
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.discard("new.txt")); },
                    [](const BackendsPlace& p, const GitResult& r, bool lib) {
                        EXPECT_TRUE(r.ok) << r.message();
                        // Out of the index on both; the host's restore also deletes the file, the
                        // library's checkout of HEAD leaves it in the work tree, untracked.
                        EXPECT_EQ(p.g({"diff", "--cached", "--name-only"}), "");
                        EXPECT_EQ(p.exists("new.txt"), lib);
                    }});

    rows.push_back({"discard a link to a folder outside deletes the link only",
                    [](const BackendsPlace& p) {
                        backendsBase(p);
                        QDir().mkpath(QString::fromStdString(p.root + "/outside"));
                        test::writeTextFile(p.root + "/outside/precious.txt", "keep me\n");
                        // The link sits inside the work tree as "link" and points to the folder
                        // beside the repository. To git it is one untracked entry, although a walk
                        // through it would reach files outside.
                        QFile::link(QString::fromStdString(p.root + "/outside"), QString::fromStdString(p.file("link")));
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.discard("link")); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        EXPECT_FALSE(QFileInfo(QString::fromStdString(p.file("link"))).isSymLink());
                        // A recursive delete that followed the link would have emptied the folder
                        // behind it, so the content is checked as well as the link.
                        EXPECT_EQ(test::readTextFile(p.root + "/outside/precious.txt"), "keep me\n");
                    }});

    rows.push_back({"discard of a path leading out of the work tree is refused",
                    [](const BackendsPlace& p) {
                        backendsBase(p);
                        // From the work tree, "../outside.txt" leads to this very file. It really
                        // exists, so a refusal cannot come from the path merely being missing.
                        test::writeTextFile(p.root + "/outside.txt", "keep me\n");
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.discard("../outside.txt")); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_FALSE(r.ok);
                        // The error result alone would not be enough, since a call can report
                        // failure after it has already deleted or changed the file.
                        EXPECT_EQ(test::readTextFile(p.root + "/outside.txt"), "keep me\n");
                    }});

    rows.push_back({"discard all resets, deletes untracked folders and keeps ignored files",
                    [](const BackendsPlace& p) {
                        backendsBase(p);
                        p.write(".gitignore", "*.log\n");
                        // The ignore file is committed before the changes start. Left untracked it
                        // would be deleted with the rest, and debug.log would then no longer count
                        // as ignored.
                        p.commit("ignore logs");
                        p.write("a.txt", "changed\n");
                        p.write("b.txt", "staged\n");
                        p.g({"add", "b.txt"});
                        // Together with the two lines above this gives one file edited, one staged
                        // and one missing, so that each kind of tracked change has to be put back.
                        QFile::remove(QString::fromStdString(p.file("c.txt")));
                        p.write("newdir/sub/x.txt", "x\n");
                        p.write("debug.log", "log\n");
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.discardAll()); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        // Ignored files are not listed by `status --porcelain`, so an empty status
                        // says nothing about debug.log. It gets a check of its own below.
                        EXPECT_EQ(p.g({"status", "--porcelain"}), "");
                        EXPECT_EQ(p.read("c.txt"), "c\n");
                        EXPECT_FALSE(p.exists("newdir"));
                        EXPECT_TRUE(p.exists("debug.log"));
                    }});

    rows.push_back({"merge of a branch already in HEAD",
                    [](const BackendsPlace& p) {
                        backendsBase(p);
                        // The branch stays at the base commit while main moves one commit on,
                        // which makes "old" an ancestor of HEAD with nothing left to merge.
                        p.g({"branch", "old"});
                        p.write("a.txt", "later\n");
                        p.commit("later");
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.merge("old")); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        EXPECT_NE(r.stdoutText.find("Already up to date."), std::string::npos) << r.stdoutText;
                        // The newest commit is still the one from the build step, so no empty
                        // merge commit was added on top.
                        EXPECT_EQ(p.g({"log", "-1", "--format=%s"}), "later");
                    }});

    rows.push_back({"merge of a branch ahead fast-forwards",
                    [](const BackendsPlace& p) { backendsDiverged(p, "f.txt", ""); },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.merge("feature")); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        EXPECT_NE(r.stdoutText.find("Fast-forward"), std::string::npos) << r.stdoutText;
                        // Equal hashes mean that main was only moved forward. A merge commit would
                        // have the same files but a hash of its own.
                        EXPECT_EQ(p.g({"rev-parse", "main"}), p.g({"rev-parse", "feature"}));
                        EXPECT_EQ(p.read("f.txt"), "feature side\n");
                        EXPECT_EQ(p.g({"status", "--porcelain"}), "");
                    }});

    rows.push_back({"merge of a diverged branch makes a commit with two parents",
                    [](const BackendsPlace& p) { backendsDiverged(p, "f.txt", "m.txt"); },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.merge("feature")); },
                    [](const BackendsPlace& p, const GitResult& r, bool lib) {
                        EXPECT_TRUE(r.ok) << r.message();
                        // The exact word is checked for the library backend alone, since the host
                        // backend's text comes from the git program.
                        if (lib) EXPECT_EQ(r.stdoutText, "Merge");
                        EXPECT_EQ(p.g({"log", "-1", "--format=%s"}), "Merge branch 'feature'");
                        // %P prints the parent hashes with a space between them, so a merge of two
                        // branches splits into 2 parts and an ordinary commit into 1. The same
                        // count is used wherever a row has to tell a merge from a plain commit.
                        EXPECT_EQ(QString::fromStdString(p.g({"log", "-1", "--format=%P"})).split(u' ').size(), 2);
                        EXPECT_EQ(p.read("f.txt"), "feature side\n");
                        EXPECT_EQ(p.read("m.txt"), "main side\n");
                        EXPECT_EQ(p.g({"status", "--porcelain"}), "");
                    }});

    rows.push_back({"merge of a commit hash",
                    [](const BackendsPlace& p) { backendsDiverged(p, "f.txt", ""); },
                    [](GitApi& api, const BackendsPlace& p) { return runTask(api.merge(p.g({"rev-parse", "feature"}))); },
                    [](const BackendsPlace& p, const GitResult& r, bool lib) {
                        // The library backend merges local branches only.
                        EXPECT_EQ(r.ok, !lib) << r.message();
                        if (lib) EXPECT_EQ(r.exitCode, -1);
                        // On the host, main fast-forwards to feature and the two hashes become
                        // equal. With the library backend they must stay different, which shows
                        // that the refused call moved nothing.
                        EXPECT_EQ(p.g({"rev-parse", "main"}) == p.g({"rev-parse", "feature"}), !lib);
                    }});

    rows.push_back({"a conflicting merge stops in the merge state and abort restores HEAD",
                    [](const BackendsPlace& p) { backendsDiverged(p, "a.txt", "a.txt"); },
                    [](GitApi& api, const BackendsPlace& p) {
                        // The state in the middle is checked here and not in the check step,
                        // because the abort at the end removes the very things being looked at:
                        // the merge state and the conflict markers.
                        const GitResult merged = runTask(api.merge("feature"));
                        EXPECT_FALSE(merged.ok);
                        // A conflict is reported with exit code 1, as the git program does, and
                        // not with the -1 that the library backend gives for a commit hash in the
                        // row above.
                        EXPECT_EQ(merged.exitCode, 1) << merged.message();
                        EXPECT_EQ(runTask(api.repoState()).value_or(""), "merge");
                        EXPECT_NE(p.read("a.txt").find("<<<<<<<"), std::string::npos);
                        return runTask(api.abortMerge());
                    },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        EXPECT_EQ(p.read("a.txt"), "main side\n");
                        EXPECT_EQ(p.g({"status", "--porcelain"}), "");
                        // git keeps the commit being merged in this file for as long as a merge is
                        // open. Were it left behind, the next commit would be recorded as a merge.
                        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(p.file(".git/MERGE_HEAD"))));
                    }});

    // The two rows differ only in the side chosen. The lambdas take `ours` by value, because they
    // run long after this loop variable is gone.
    for (bool ours : {true, false}) {
        rows.push_back({ours ? "a conflict resolved with our side and committed is a merge"
                             : "a conflict resolved with their side and committed is a merge",
                        [](const BackendsPlace& p) { backendsDiverged(p, "a.txt", "a.txt"); },
                        [ours](GitApi& api, const BackendsPlace&) {
                            EXPECT_EQ(runTask(api.merge("feature")).exitCode, 1);
                            const GitResult resolved = runTask(api.resolveConflict("a.txt", ours));
                            EXPECT_TRUE(resolved.ok) << resolved.message();
                            // The final commit has to pick up the open merge by itself. If it
                            // ignored that state, the files would be right but the commit would
                            // have one parent, and feature would still count as unmerged.
                            return runTask(api.commitAll("merged by hand"));
                        },
                        [ours](const BackendsPlace& p, const GitResult& r, bool) {
                            EXPECT_TRUE(r.ok) << r.message();
                            // Both sides rewrote the whole of a.txt, so the chosen side must come
                            // through unmixed: "main side" for ours and "feature side" for theirs,
                            // with no conflict markers left.
                            EXPECT_EQ(p.read("a.txt"), ours ? "main side\n" : "feature side\n");
                            EXPECT_EQ(QString::fromStdString(p.g({"log", "-1", "--format=%P"})).split(u' ').size(), 2);
                            EXPECT_EQ(p.g({"status", "--porcelain"}), "");
                            EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(p.file(".git/MERGE_HEAD"))));
                        }});
    }

    rows.push_back({"create a branch at HEAD switches to it",
                    [](const BackendsPlace& p) {
                        backendsBase(p);
                        // An uncommitted edit is left in place on purpose. The new branch starts
                        // at the current commit, so switching to it has no reason to touch the
                        // file.
                        p.write("a.txt", "carried\n");
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.createBranch("topic")); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        EXPECT_EQ(p.g({"branch", "--show-current"}), "topic");
                        // The branch points to the same commit as main, so the edit was carried
                        // along uncommitted and was not committed on the way.
                        EXPECT_EQ(p.g({"rev-parse", "topic"}), p.g({"rev-parse", "main"}));
                        EXPECT_EQ(p.read("a.txt"), "carried\n");
                    }});

    rows.push_back({"create a branch at another branch and at a commit hash",
                    [](const BackendsPlace& p) { backendsDiverged(p, "f.txt", "m.txt"); },
                    [](GitApi& api, const BackendsPlace& p) {
                        EXPECT_TRUE(runTask(api.createBranch("from-feature", std::string("feature"))).ok);
                        // This is checked before the second branch is made. At the end the work
                        // tree belongs to from-hash.
                        EXPECT_EQ(p.g({"rev-parse", "from-feature"}), p.g({"rev-parse", "feature"}));
                        // `--max-parents=0` lists commits without parents, and here that is only
                        // the base commit. The hash is cut to its first 10 characters to show that
                        // a shortened one is accepted too.
                        const std::string first = p.g({"rev-list", "--max-parents=0", "main"}).substr(0, 10);
                        return runTask(api.createBranch("from-hash", first));
                    },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        EXPECT_EQ(p.g({"rev-parse", "from-hash"}), p.g({"rev-list", "--max-parents=0", "main"}));
                        EXPECT_EQ(p.g({"branch", "--show-current"}), "from-hash");
                        // f.txt was added on feature only, so it is there after the first branch
                        // is created. Its absence shows that the second call really moved the work
                        // tree to the base commit.
                        EXPECT_FALSE(p.exists("f.txt"));
                    }});

    rows.push_back({"an unmerged branch survives a delete without force",
                    [](const BackendsPlace& p) { backendsDiverged(p, "f.txt", "m.txt"); },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.deleteBranch("feature")); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_FALSE(r.ok);
                        EXPECT_EQ(r.exitCode, 1);
                        EXPECT_NE(r.message().find("not fully merged"), std::string::npos) << r.message();
                        // rfind with start 0 can match only at the beginning, so this tests for a
                        // prefix. A missing hint becomes "" and gives npos, which fails the
                        // comparison rather than passing it.
                        EXPECT_EQ(r.hint().value_or("").rfind("The branch has unmerged commits", 0), 0u);
                        // git puts two spaces before a branch that is not checked out, and
                        // trimming leaves the bare name. An empty result, as in the next rows,
                        // means that the branch is gone.
                        EXPECT_EQ(p.g({"branch", "--list", "feature"}), "feature");
                    }});

    rows.push_back({"a forced delete removes an unmerged branch",
                    [](const BackendsPlace& p) { backendsDiverged(p, "f.txt", "m.txt"); },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.deleteBranch("feature", true)); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        EXPECT_EQ(p.g({"branch", "--list", "feature"}), "");
                    }});

    rows.push_back({"a merged branch is deleted without force",
                    [](const BackendsPlace& p) {
                        backendsDiverged(p, "f.txt", "");
                        // The fast-forward puts feature's commit into main, the checked-out
                        // branch. That makes it merged, so deleting the branch loses no commit.
                        p.g({"merge", "-q", "--ff-only", "feature"});
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.deleteBranch("feature")); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        EXPECT_EQ(p.g({"branch", "--list", "feature"}), "");
                    }});

    rows.push_back({"switch carries a change the other branch does not touch",
                    [](const BackendsPlace& p) {
                        backendsDiverged(p, "f.txt", "");
                        // b.txt is the same in main and feature, so switching has no need to write
                        // it and the local edit can stay.
                        p.write("b.txt", "mine\n");
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.switchBranch("feature")); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        EXPECT_EQ(p.g({"branch", "--show-current"}), "feature");
                        EXPECT_EQ(p.read("f.txt"), "feature side\n");
                        EXPECT_EQ(p.read("b.txt"), "mine\n");
                    }});

    rows.push_back({"switch refuses to overwrite a local change",
                    [](const BackendsPlace& p) {
                        backendsDiverged(p, "a.txt", "");
                        // This is the opposite case: a.txt differs between the two branches, so
                        // the switch would have to write over the uncommitted text.
                        p.write("a.txt", "mine\n");
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.switchBranch("feature")); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_FALSE(r.ok);
                        // A refused switch must leave both HEAD and the file as they were. A
                        // half-done switch could keep the text and still have moved the branch.
                        EXPECT_EQ(p.g({"branch", "--show-current"}), "main");
                        EXPECT_EQ(p.read("a.txt"), "mine\n");
                    }});

    rows.push_back({"checkout of a remote branch creates a tracking branch",
                    [](const BackendsPlace& p) {
                        backendsBase(p);
                        const std::string bare = p.root + "/remote.git";
                        git(p.root, {"init", "-q", "--bare", "-b", "main", bare});
                        p.g({"remote", "add", "origin", bare});
                        p.g({"checkout", "-q", "-b", "feature/x"});
                        p.write("x.txt", "x\n");
                        p.commit("x");
                        // Pushing also records origin/main and origin/feature/x in this
                        // repository, so no fetch is needed before the checkout. Without `-u` no
                        // upstream is set, and the one found later must come from the checkout.
                        p.g({"push", "-q", "origin", "main", "feature/x"});
                        p.g({"checkout", "-q", "main"});
                        // The capital -D is needed because the commit on feature/x is not in main.
                        // Once the local branch is gone, the checkout has to create it from the
                        // remote one.
                        p.g({"branch", "-q", "-D", "feature/x"});
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.checkoutRemote("origin/feature/x", false)); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        // Only the remote's name is cut from "origin/feature/x". The slash inside
                        // the branch name stays, so the local branch is "feature/x" and not "x".
                        EXPECT_EQ(p.g({"branch", "--show-current"}), "feature/x");
                        EXPECT_EQ(p.g({"rev-parse", "--abbrev-ref", "feature/x@{upstream}"}), "origin/feature/x");
                        EXPECT_EQ(p.read("x.txt"), "x\n");
                    }});

    rows.push_back({"a whole stash with a message",
                    [](const BackendsPlace& p) {
                        backendsBase(p);
                        p.write("a.txt", "changed\n");
                        // An untracked file is part of the setup because a plain `git stash push`
                        // would leave it behind. The empty status below shows that it was stashed
                        // too.
                        p.write("new.txt", "n\n");
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.stashPush("msg")); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        EXPECT_EQ(p.g({"stash", "list", "--format=%gs"}), "On main: msg");
                        EXPECT_EQ(p.g({"status", "--porcelain"}), "");
                    }});

    rows.push_back({"a whole stash without a message",
                    [](const BackendsPlace& p) {
                        backendsBase(p);
                        p.write("a.txt", "changed\n");
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.stashPush("")); },
                    [](const BackendsPlace& p, const GitResult& r, bool lib) {
                        EXPECT_TRUE(r.ok) << r.message();
                        // Only the host backend puts its own word in an empty message.
                        EXPECT_EQ(p.g({"stash", "list", "--format=%gs"}), lib ? "On main:" : "On main: velmora");
                    }});

    rows.push_back({"a stash of one chosen file leaves the other changes",
                    [](const BackendsPlace& p) {
                        backendsBase(p);
                        p.write("c.txt", "old stash\n");
                        // An older stash is made first, so the new one has to land on top and move
                        // it from stash@{0} to stash@{1}. It would be lost if the list were
                        // replaced rather than extended.
                        p.g({"stash", "push", "-q", "-m", "older"});
                        p.write("a.txt", "chosen\n");
                        p.write("b.txt", "other\n");
                        p.write("new.txt", "untracked\n");
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.stashPush("msg", {"a.txt"})); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        EXPECT_EQ(backendsLines(p.g({"stash", "list", "--format=%gd %gs"})),
                                  (std::vector<std::string>{"stash@{0} On main: msg", "stash@{1} On main: older"}));
                        // The stash must hold the chosen file only. If the edit to b.txt were
                        // recorded as well, popping the stash later would bring back a change that
                        // was never chosen.
                        EXPECT_EQ(p.g({"stash", "show", "--name-only", "stash@{0}"}), "a.txt");
                        EXPECT_EQ(p.read("a.txt"), "a\n");
                        EXPECT_EQ(p.read("b.txt"), "other\n");
                        EXPECT_EQ(p.read("new.txt"), "untracked\n");
                        // It comes back whole.
                        p.g({"checkout", "--", "b.txt"});
                        p.g({"stash", "pop", "-q"});
                        // The chosen text returns from the stash, so the file was saved before it
                        // was reset and not merely discarded.
                        EXPECT_EQ(p.read("a.txt"), "chosen\n");
                    }});

    rows.push_back({"a stash of chosen paths with an untracked file and no message",
                    [](const BackendsPlace& p) {
                        backendsBase(p);
                        p.write("a.txt", "chosen\n");
                        p.write("new.txt", "untracked\n");
                        p.write("b.txt", "other\n");
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.stashPush("", {"a.txt", "new.txt"})); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        // With chosen paths both backends fill in the same word, unlike the whole
                        // stash without a message, where the library backend leaves it empty.
                        EXPECT_EQ(p.g({"stash", "list", "--format=%gs"}), "On main: velmora");
                        EXPECT_EQ(p.read("a.txt"), "a\n");
                        // The untracked file was named, so it has to leave the work tree with the
                        // stash. `git stash` on the host needs to be told to include such files.
                        EXPECT_FALSE(p.exists("new.txt"));
                        EXPECT_EQ(p.g({"status", "--porcelain"}), "M b.txt");
                    }});

    rows.push_back({"pop and drop by id",
                    [](const BackendsPlace& p) {
                        backendsBase(p);
                        // Each push goes on top and puts a.txt back to "a", so after the loop
                        // stash@{0} is "two", stash@{1} is "one" and stash@{2} is "zero".
                        for (const char* text : {"zero\n", "one\n", "two\n"}) {
                            p.write("a.txt", text);
                            p.g({"stash", "push", "-q", "-m", text});
                        }
                    },
                    [](GitApi& api, const BackendsPlace&) {
                        // The oldest stash is dropped first because that renumbers nothing:
                        // stash@{1} still means "one" afterwards. Dropping stash@{0} first would
                        // have shifted the others down by one.
                        EXPECT_TRUE(runTask(api.stashDrop("stash@{2}")).ok);
                        return runTask(api.stashPop("stash@{1}"));
                    },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        EXPECT_EQ(p.read("a.txt"), "one\n");
                        // Only "two" is left. "zero" was dropped, and "one" was removed by the pop
                        // that applied it.
                        EXPECT_EQ(p.g({"stash", "list", "--format=%gs"}), "On main: two");
                    }});

    rows.push_back({"pop of an id without a number",
                    [](const BackendsPlace& p) {
                        backendsBase(p);
                        // After the two pushes stash@{0} is "one" and stash@{1} is "zero", so the
                        // newest is the one holding "one".
                        for (const char* text : {"zero\n", "one\n"}) {
                            p.write("a.txt", text);
                            p.g({"stash", "push", "-q", "-m", text});
                        }
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.stashPop("newest")); },
                    [](const BackendsPlace& p, const GitResult& r, bool lib) {
                        // The library backend reads a missing number as the newest stash.
                        EXPECT_EQ(r.ok, lib) << r.message();
                        EXPECT_EQ(p.read("a.txt"), lib ? "one\n" : "a\n");
                        // A pop removes what it applied, which leaves 1 of the 2 stashes. The host
                        // refuses the id, so both stay and a.txt keeps its committed text.
                        EXPECT_EQ(backendsLines(p.g({"stash", "list"})).size(), lib ? 1u : 2u);
                    }});

    rows.push_back({"a commit of two paths leaves a third staged file uncommitted",
                    [](const BackendsPlace& p) {
                        backendsBase(p);
                        p.write("a.txt", "one\n");
                        p.write("b.txt", "two\n");
                        p.write("c.txt", "staged only\n");
                        // c.txt is already in the index when the commit is asked for. Committing
                        // the index as it stands would take it along, so the chosen paths have to
                        // be kept apart from what was staged before.
                        p.g({"add", "c.txt"});
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.commitAll("two paths", false, {"a.txt", "b.txt"})); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        // The empty format drops the commit's header, which leaves the changed
                        // paths as the only lines to compare.
                        EXPECT_EQ(backendsLines(p.g({"show", "--format=", "--name-only", "HEAD"})),
                                  (std::vector<std::string>{"a.txt", "b.txt"}));
                        // The third file must still be staged afterwards. Emptying the index would
                        // also keep it out of the commit, but would lose what the user had
                        // prepared.
                        EXPECT_EQ(p.g({"diff", "--cached", "--name-only"}), "c.txt");
                        EXPECT_EQ(p.g({"show", "HEAD:c.txt"}), "c");
                    }});

    rows.push_back({"a commit of a deleted path and a new file",
                    [](const BackendsPlace& p) {
                        backendsBase(p);
                        // A chosen path that no longer exists on disk has to be recorded as a
                        // deletion and not rejected as missing.
                        QFile::remove(QString::fromStdString(p.file("a.txt")));
                        // The new file is chosen through its folder, "dir", so the backend has to
                        // expand a folder into the untracked files below it.
                        p.write("dir/new.txt", "n\n");
                        p.write("b.txt", "not chosen\n");
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.commitAll("some", false, {"a.txt", "dir"})); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        // The status letter and the path are separated by a tab: D for the deleted
                        // file and A for the added one. b.txt was edited but not chosen, so it
                        // must not appear.
                        EXPECT_EQ(backendsLines(p.g({"show", "--format=", "--name-status", "HEAD"})),
                                  (std::vector<std::string>{"D\ta.txt", "A\tdir/new.txt"}));
                        EXPECT_EQ(p.g({"status", "--porcelain"}), "M b.txt");
                    }});

    rows.push_back({"nothing to commit",
                    [](const BackendsPlace& p) { backendsBase(p); },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.commitAll("empty")); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_FALSE(r.ok);
                        // This matches `git commit`, which exits with 1 when there is nothing to
                        // record. The commit count below shows that no empty commit was made
                        // either.
                        EXPECT_EQ(r.exitCode, 1);
                        EXPECT_NE(r.message().find("nothing to commit"), std::string::npos) << r.message();
                        EXPECT_EQ(p.g({"rev-list", "--count", "HEAD"}), "1");
                    }});

    rows.push_back({"amend keeps the author and changes the message",
                    [](const BackendsPlace& p) {
                        backendsBase(p);
                        p.write("a.txt", "first\n");
                        p.g({"add", "-A"});
                        // The author is set by hand and differs from the configured "Ana", who is
                        // the committer. An amend that built the commit from the configured
                        // identity alone would replace Bea.
                        p.g({"commit", "-q", "--author", "Bea <bea@example.test>", "-m", "first try"});
                        p.write("a.txt", "fixed\n");
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.commitAll("second try", true)); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        EXPECT_EQ(p.g({"log", "-1", "--format=%an|%s"}), "Bea|second try");
                        // The two are the base commit and the amended one. A third would mean that
                        // a new commit was added on top instead of the last one being replaced.
                        EXPECT_EQ(p.g({"rev-list", "--count", "HEAD"}), "2");
                        EXPECT_EQ(p.g({"show", "HEAD:a.txt"}), "fixed");
                    }});

    // ---- with a remote ----

    rows.push_back({"push of a new branch creates it on the remote and sets its upstream",
                    [](const BackendsPlace& p) {
                        backendsWithRemote(p);
                        // A branch made this way has no upstream, so a bare `git push` would
                        // normally stop and ask for one. The backend has to choose the remote and
                        // the name itself.
                        p.g({"checkout", "-q", "-b", "topic"});
                        p.write("t.txt", "t\n");
                        p.commit("topic work");
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.push()); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        EXPECT_EQ(backendsRemoteRev(p, "topic"), p.g({"rev-parse", "HEAD"}));
                        EXPECT_EQ(p.g({"rev-parse", "--abbrev-ref", "topic@{upstream}"}), "origin/topic");
                    }});

    rows.push_back({"push of one branch leaves its upstream alone",
                    [](const BackendsPlace& p) {
                        backendsWithRemote(p);
                        // The branch is created but not checked out, so the push has to go by the
                        // given name and not by HEAD.
                        p.g({"branch", "side"});
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.pushBranch("side")); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        EXPECT_EQ(backendsRemoteRev(p, "side"), p.g({"rev-parse", "side"}));
                        // `git config` exits with a non-zero code when the key is not set. That is
                        // the result wanted here, so the call goes through the helper that
                        // tolerates errors.
                        EXPECT_NE(backendsGitRaw(p.repo(), {"config", "branch.side.remote"}).code, 0);
                    }});

    rows.push_back({"fetch removes a branch deleted on the remote",
                    [](const BackendsPlace& p) {
                        backendsWithRemote(p);
                        p.g({"push", "-q", "origin", "main:gone"});
                        p.g({"fetch", "-q"});
                        // The branch is removed inside the bare repository itself, so the
                        // repository under test still holds origin/gone and can lose it only by
                        // pruning during the fetch.
                        git(p.root + "/remote.git", {"branch", "-D", "gone"});
                        // A new commit on main gives the same fetch something to bring in, so the
                        // row covers both the removal and the ordinary update.
                        backendsTheirs(p, "t.txt", "t\n");
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.fetch()); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        EXPECT_EQ(p.g({"branch", "-r", "--list", "origin/gone"}), "");
                        EXPECT_EQ(p.g({"rev-parse", "origin/main"}), backendsRemoteRev(p, "main"));
                    }});

    rows.push_back({"a branch merged into its upstream only is deleted without force",
                    [](const BackendsPlace& p) {
                        backendsWithRemote(p);
                        p.g({"checkout", "-q", "-b", "pushed"});
                        p.write("p.txt", "p\n");
                        p.commit("pushed work");
                        p.g({"push", "-q", "-u", "origin", "pushed"});
                        // Back on main, the commit is in origin/pushed but not in HEAD. A check
                        // against HEAD alone would call the branch unmerged and refuse, so the
                        // upstream has to be considered as well.
                        p.g({"checkout", "-q", "main"});
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.deleteBranch("pushed")); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        EXPECT_EQ(p.g({"branch", "--list", "pushed"}), "");
                        // Only the local branch may go. This reads the branch on the remote and
                        // its local tracking reference, so both must still exist and agree.
                        EXPECT_EQ(backendsRemoteRev(p, "pushed"), p.g({"rev-parse", "origin/pushed"}));
                    }});

    rows.push_back({"create a branch at a remote branch",
                    [](const BackendsPlace& p) {
                        backendsWithRemote(p);
                        backendsTheirs(p, "t.txt", "theirs\n");
                        // The fetch moves origin/main one commit ahead of main, so the starting
                        // point named by the row is not simply the current commit.
                        p.g({"fetch", "-q"});
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.createBranch("from-remote", std::string("origin/main"))); },
                    [](const BackendsPlace& p, const GitResult& r, bool lib) {
                        // The library backend starts branches at local branches and hashes only.
                        EXPECT_EQ(r.ok, !lib) << r.message();
                        // A refusal must leave HEAD on main and create no branch, which the next
                        // line confirms from the branch list.
                        EXPECT_EQ(p.g({"branch", "--show-current"}), lib ? "main" : "from-remote");
                        EXPECT_EQ(p.g({"branch", "--list", "from-remote"}).empty(), lib);
                    }});

    rows.push_back({"pull of commits made only on the remote",
                    [](const BackendsPlace& p) {
                        backendsWithRemote(p);
                        backendsTheirs(p, "t.txt", "theirs\n");
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.pull()); },
                    [](const BackendsPlace& p, const GitResult& r, bool lib) {
                        EXPECT_TRUE(r.ok) << r.message();
                        if (lib) EXPECT_EQ(r.stdoutText, "Fast-forward");
                        // With no local commits to combine, the pull ends on exactly the remote's
                        // commit. A needless merge commit would have a different hash.
                        EXPECT_EQ(p.g({"rev-parse", "HEAD"}), backendsRemoteRev(p, "main"));
                        EXPECT_EQ(p.read("t.txt"), "theirs\n");
                    }});

    rows.push_back({"pull of a diverged branch",
                    [](const BackendsPlace& p) {
                        backendsWithRemote(p);
                        backendsTheirs(p, "t.txt", "theirs\n");
                        p.write("l.txt", "mine\n");
                        // The local commit touches l.txt and the other side's t.txt, so the
                        // histories diverge without a conflict and what differs is only how each
                        // backend joins them.
                        p.commit("mine");
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.pull()); },
                    [](const BackendsPlace& p, const GitResult& r, bool lib) {
                        EXPECT_TRUE(r.ok) << r.message();
                        EXPECT_EQ(p.read("t.txt"), "theirs\n");
                        EXPECT_EQ(p.read("l.txt"), "mine\n");
                        const auto parents = QString::fromStdString(p.g({"log", "-1", "--format=%P"})).split(u' ');
                        if (lib) {
                            // A merge commit naming the branch and origin.
                            EXPECT_EQ(parents.size(), 2);
                            EXPECT_EQ(p.g({"log", "-1", "--format=%s"}), "Merge branch 'main' of origin");
                        } else {
                            // The host's pull rebases the local commit onto the remote's.
                            EXPECT_EQ(parents.size(), 1);
                            EXPECT_EQ(p.g({"rev-parse", "HEAD^"}), backendsRemoteRev(p, "main"));
                        }
                    }});

    rows.push_back({"pull of a branch the remote does not have",
                    [](const BackendsPlace& p) {
                        backendsWithRemote(p);
                        // The branch exists only here and has no upstream, so the remote has
                        // nothing to answer for it.
                        p.g({"checkout", "-q", "-b", "local-only"});
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.pull()); },
                    [](const BackendsPlace& p, const GitResult& r, bool lib) {
                        // Only the library backend counts it as up to date.
                        EXPECT_EQ(r.ok, lib) << r.message();
                        if (lib) EXPECT_EQ(r.stdoutText, "up to date");
                        EXPECT_EQ(p.g({"rev-parse", "HEAD"}), p.g({"rev-parse", "main"}));
                    }});

    rows.push_back({"sync with nothing to commit still pulls and pushes",
                    [](const BackendsPlace& p) {
                        backendsWithRemote(p);
                        backendsTheirs(p, "t.txt", "theirs\n");
                        p.write("l.txt", "mine\n");
                        // The work is committed beforehand, so the sync finds a clean work tree.
                        // The plain commit reports "nothing to commit" as a failure, and the sync
                        // must not stop at that.
                        p.commit("mine");
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.syncPush("sync")); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        // The remote ends at the same commit as HEAD whichever way the histories
                        // were joined, so one check covers both a merge and a rebase.
                        EXPECT_EQ(backendsRemoteRev(p, "main"), p.g({"rev-parse", "HEAD"}));
                        EXPECT_EQ(p.read("t.txt"), "theirs\n");
                        EXPECT_EQ(git(p.root + "/remote.git", {"show", "main:l.txt"}), "mine");
                    }});

    rows.push_back({"sync commits every change, pulls and pushes",
                    [](const BackendsPlace& p) {
                        backendsWithRemote(p);
                        backendsTheirs(p, "t.txt", "theirs\n");
                        p.write("a.txt", "edited\n");
                        // One edited and one untracked file are left uncommitted, so the commit
                        // inside the sync has to stage new files as well.
                        p.write("new.txt", "new\n");
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.syncPush("sync msg")); },
                    [](const BackendsPlace& p, const GitResult& r, bool) {
                        EXPECT_TRUE(r.ok) << r.message();
                        EXPECT_EQ(backendsRemoteRev(p, "main"), p.g({"rev-parse", "HEAD"}));
                        EXPECT_EQ(p.g({"status", "--porcelain"}), "");
                        EXPECT_EQ(git(p.root + "/remote.git", {"show", "main:new.txt"}), "new");
                        // The whole log is searched and not just the newest commit, because
                        // pulling can put a merge commit on top of the one that carries this
                        // message.
                        EXPECT_NE(p.g({"log", "--format=%s"}).find("sync msg"), std::string::npos);
                    }});

    rows.push_back({"sync of chosen paths",
                    [](const BackendsPlace& p) {
                        backendsWithRemote(p);
                        p.write("a.txt", "chosen\n");
                        p.write("b.txt", "not chosen\n");
                    },
                    [](GitApi& api, const BackendsPlace&) { return runTask(api.syncPushPaths("some", {"a.txt"})); },
                    [](const BackendsPlace& p, const GitResult& r, bool lib) {
                        if (lib) {
                            // Not offered by the library backend: nothing is committed or sent.
                            EXPECT_EQ(r.exitCode, GitResult::kNotAvailable);
                            EXPECT_EQ(r.stderrText, "This git operation is not available on this platform yet.");
                            EXPECT_EQ(p.g({"rev-list", "--count", "HEAD"}), "1");
                        } else {
                            EXPECT_TRUE(r.ok) << r.message();
                            EXPECT_EQ(git(p.root + "/remote.git", {"show", "main:a.txt"}), "chosen");
                        }
                        EXPECT_EQ(p.read("b.txt"), "not chosen\n");
                        // A search is used because the full status differs: where nothing was
                        // committed, a.txt is listed as changed too. b.txt has to be listed in
                        // either case.
                        EXPECT_NE(p.g({"status", "--porcelain"}).find("b.txt"), std::string::npos);
                    }});

    // A repository that was only started locally has nowhere to fetch from or push to: every
    // backend says so in words the hint table turns into one piece of advice.
    const std::vector<std::pair<const char*, std::function<GitResult(GitApi&)>>> remoteOps = {
        {"fetch", [](GitApi& api) { return runTask(api.fetch()); }},
        {"pull", [](GitApi& api) { return runTask(api.pull()); }},
        {"push", [](GitApi& api) { return runTask(api.push()); }},
        {"sync", [](GitApi& api) { return runTask(api.syncPush("local only")); }},
    };
    for (const auto& [op, call] : remoteOps) {
        const std::string name = std::string("without a remote, ") + op + " says there is none";
        // Of the four operations only the sync makes a commit before it reaches the remote, so its
        // expected commit count is 2 and that of the others 1.
        const bool commits = std::string(op) == "sync";
        // The copy gives the lambda something it can keep. C++17 does not allow capturing a
        // structured binding, and the list it refers to is gone once this function returns.
        auto act = call;
        // The rows keep a pointer to their name for the whole run.
        static std::deque<std::string> names;
        // Adding to the end of a deque leaves the existing strings where they are, so pointers
        // handed out earlier stay valid. A growing vector would move them, and a short string
        // keeps its characters inside the object that moves.
        names.push_back(name);
        rows.push_back({names.back().c_str(),
                        [](const BackendsPlace& p) {
                            backendsBase(p);
                            // The edit gives the sync something to commit. The other three
                            // operations have to leave it uncommitted, which the count in the
                            // check step shows.
                            p.write("a.txt", "edited\n");
                        },
                        [act](GitApi& api, const BackendsPlace&) { return act(api); },
                        [commits](const BackendsPlace& p, const GitResult& r, bool) {
                            EXPECT_FALSE(r.ok);
                            EXPECT_TRUE(gitSaysNoRemote(r.message())) << r.message();
                            EXPECT_EQ(r.hint().value_or(""),
                                      "This workspace has no remote yet — connect a repository to share it")
                                << r.message();
                            // The sync commits before it looks for the remote, as with one.
                            EXPECT_EQ(p.g({"rev-list", "--count", "HEAD"}), commits ? "2" : "1");
                        }});
    }

    rows.push_back({"a snapshot names the remotes",
                    [](const BackendsPlace& p) {
                        backendsWithRemote(p);
                        // The second remote points to the same bare repository, since only its
                        // name matters. It is added after origin but expected before it, so the
                        // list is in alphabetical order and not in order of creation.
                        p.g({"remote", "add", "mirror", p.root + "/remote.git"});
                    },
                    [](GitApi& api, const BackendsPlace&) {
                        const GitSnapshot snap = runTask(api.snapshot());
                        std::string names;
                        // The check step receives only a GitResult, so the names are packed into
                        // its text, each followed by a space. For the two remotes that gives
                        // "mirror origin ", with the space at the end.
                        for (const std::string& n : snap.remotes) names += n + " ";
                        return GitResult::success(names);
                    },
                    [](const BackendsPlace&, const GitResult& r, bool) { EXPECT_EQ(r.stdoutText, "mirror origin "); }});

    return rows;
}

// googletest finds this by the type's namespace and uses it to show a row in its messages. Without
// it a row would be printed as raw bytes.
void PrintTo(const BackendsScenario& s, std::ostream* out) { *out << s.name; }

class GitBackendsTest : public ::testing::TestWithParam<BackendsScenario> {
protected:
    void SetUp() override {
        AppConfig::resetForTests();
        // The rows compare hints and error texts word for word in English, so the language is
        // fixed before each of them.
        setStringsLocale("en");
        test::setGitIdentity();
    }
    // As a member it is constructed before SetUp runs and destroyed after the test body has
    // finished, so it is in place for everything in between.
    test::TempDataDir data;
};

void backendsRunOne(const BackendsScenario& s, bool lib) {
    // Both backends run within one test, so each failure message needs to say which of them it
    // belongs to.
    SCOPED_TRACE(std::string(lib ? "libgit2: " : "git program: ") + s.name);
    QTemporaryDir dir;
    // The canonical path has any links in it resolved, as the system's temporary folder can itself
    // be reached through one. Paths built from root then agree with the ones git reports.
    const BackendsPlace place{QFileInfo(dir.path()).canonicalFilePath().toStdString()};
    // The repository has to be there before the backend object is created for it in the lines
    // below.
    s.build(place);
    std::unique_ptr<GitApi> api;
    if (lib) api = std::make_unique<Lib2Git>(place.repo(), GitCredentials{});
    else api = std::make_unique<GitService>(place.repo(), GitCredentials{});
    // Both backends are driven through the same interface, so a row cannot tell them apart while
    // acting. Only the check step is told which one ran.
    const GitResult result = s.act(*api, place);
    s.check(place, result, lib);
    // This comes after the row's own checks, some of which still change the repository with the
    // git CLI, so it judges the final state.
    const BackendsRun fsck = backendsGitRaw(place.repo(), {"fsck", "--no-progress"});
    EXPECT_EQ(fsck.code, 0) << fsck.out;
    // The output is searched as well as the exit code, so a line containing "error" fails the row
    // even if git ends with 0.
    EXPECT_EQ(fsck.out.find("error"), std::string::npos) << fsck.out;
    EXPECT_EQ(backendsGitRaw(place.repo(), {"show-ref"}).out.find("refs/vx/"), std::string::npos);
    // This runs for both backends and before the function returns, when `dir` deletes the folder.
    // Handles still open on its files would keep some systems from deleting them.
    Lib2Git::closeAllRepos();
}

TEST_P(GitBackendsTest, BothBackends) {
    // Each call builds its own folder, so nothing carries over from one backend to the other.
    // Failed EXPECT checks do not end the test, and a failure here still lets the second backend
    // run.
    backendsRunOne(GetParam(), false);
    backendsRunOne(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, GitBackendsTest, ::testing::ValuesIn(backendsScenarios()),
                         [](const ::testing::TestParamInfo<BackendsScenario>& info) {
                             std::string name;
                             // googletest accepts only letters, digits and underscores in these
                             // names, so each other character becomes an underscore. The cast is
                             // needed because isalnum is undefined for negative values and char
                             // may be signed.
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             // The index keeps names unique even if two rows differ only in
                             // characters that were replaced. The first row becomes
                             // "discard_a_modified_file_keeps_the_other_changes_0".
                             return name + "_" + std::to_string(info.index);
                         });

}  // namespace
