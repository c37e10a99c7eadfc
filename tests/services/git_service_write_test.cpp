// The host-git backend's changing operations against real repositories and a local bare remote.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <functional>

#include "l10n/strings.h"
#include "services/git/git_service.h"
#include "services/storage/app_config.h"
#include "support/git_fixture.h"
#include "support/git_repo_fixture.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"

using namespace tolvex;

namespace {

// Exercises the git service's changing operations on a real repository and checks the outcome from
// two sides: the service's own queries and direct git calls or file reads. Each test starts from
// one root commit holding a.json with "one\n", and the service calls return tasks that runTask
// drives to a result. Steps inside a test build on the branch, stash and files the earlier steps
// left, so their order matters. ASSERT guards the steps whose failure would make later ones
// meaningless, such as indexing into a list.
class GitWriteTest : public test::GitRepoTest {
protected:
    void SetUp() override {
        GitRepoTest::SetUp();
        write("a.json", "one\n");
        // This commit gives discards a HEAD to restore from and gives diverging branches a common
        // base.
        commitAll("root");
    }
    std::string read(const std::string& relative) { return test::readTextFile(folder.file(relative)); }
    bool exists(const std::string& relative) { return QFileInfo::exists(QString::fromStdString(folder.file(relative))); }
    // A branch "other" whose a.json differs from main's.
    void divergingBranch() {
        // Ends back on main, where a.json is "one\n" again. Main has no new commit at this point,
        // so merging "other" would simply fast-forward; a test that wants a conflict must commit
        // its own change to a.json first.
        test::git(repo(), {"checkout", "-q", "-b", "other"});
        write("a.json", "theirs\n");
        commitAll("theirs");
        test::git(repo(), {"checkout", "-q", "main"});
    }
};

}  // namespace

TEST_F(GitWriteTest, RemoteAddressWithoutCredentials) {
    // The surrounding spaces and the "me:pw@" part must both be gone from what git stores. The
    // second call has to replace the existing origin, which a plain "git remote add" would refuse
    // to do.
    ASSERT_TRUE(test::runTask(api.setRemoteUrl(" https://me:pw@git.example.com/ws.git ")).ok);
    EXPECT_EQ(test::git(repo(), {"remote", "get-url", "origin"}), "https://git.example.com/ws.git");
    ASSERT_TRUE(test::runTask(api.setRemoteUrl("https://git.example.com/other.git")).ok);
    EXPECT_EQ(test::git(repo(), {"remote", "get-url", "origin"}), "https://git.example.com/other.git");
}

TEST_F(GitWriteTest, DiscardingChanges) {
    // A staged rename goes back to the old path and the new one disappears.
    test::git(repo(), {"mv", "a.json", "b.json"});
    // The staged rename must come back as one entry, not as a deletion plus an addition, because
    // undoing it touches both paths.
    auto listed = test::runTask(api.changes());
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_TRUE(test::runTask(api.discardChange(listed[0])).ok);
    EXPECT_TRUE(exists("a.json"));
    EXPECT_FALSE(exists("b.json"));
    EXPECT_TRUE(test::runTask(api.changes()).empty());

    write("a.json", "edited\n");
    write("new.json", "{}\n");
    // The same call has two outcomes: a tracked file returns to its HEAD content, while an
    // untracked one has no earlier content and is deleted.
    ASSERT_TRUE(test::runTask(api.discard("a.json")).ok);
    EXPECT_EQ(read("a.json"), "one\n");
    ASSERT_TRUE(test::runTask(api.discard("new.json")).ok);
    EXPECT_FALSE(exists("new.json"));

    write("a.json", "edited\n");
    write("dir/x.json", "{}\n");
    write(".gitignore", "ignored.txt\n");
    // Committing .gitignore keeps the ignore rule out of the discard; left untracked, it would be
    // a change to remove itself. HEAD now holds a.json as "edited\n".
    commitAll("ignore");
    write("ignored.txt", "stays\n");
    write("dir/x.json", "{}\n");
    write("a.json", "edited again\n");
    ASSERT_TRUE(test::runTask(api.discardAll()).ok);
    EXPECT_TRUE(test::runTask(api.changes()).empty());
    EXPECT_TRUE(exists("ignored.txt"));
}

TEST_F(GitWriteTest, DiscardAllWithoutCommitsStillRemovesUntrackedFiles) {
    // A separate repository is needed because the fixture's own already has a commit. Here HEAD
    // points to a branch that does not exist yet, so there is nothing to reset to.
    test::TempWorkspace fresh;
    test::git(fresh.path(), {"init", "-q", "-b", "main"});
    test::writeTextFile(fresh.file("dir/x.json"), "{}\n");
    GitService empty(fresh.path(), {});
    const GitResult r = test::runTask(empty.discardAll());
    EXPECT_TRUE(r.ok) << r.message();
    // Checked apart from ok, so that a step failing for lack of a HEAD cannot leave its exit code
    // in a successful result.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(fresh.file("dir/x.json"))));
}

TEST_F(GitWriteTest, MergeConflictsResolvedOrAborted) {
    divergingBranch();
    // Both branches now change the same line of "one\n", which rules out a fast-forward and forces
    // the conflict.
    write("a.json", "ours\n");
    commitAll("ours");
    const GitResult merged = test::runTask(api.merge("other"));
    EXPECT_FALSE(merged.ok);
    // rfind with position 0 is a starts-with test: it returns 0 on a match and npos otherwise. A
    // missing hint becomes "" and fails the check instead of throwing.
    EXPECT_EQ(merged.hint().value_or("").rfind("There are conflicts", 0), 0u) << merged.message();
    EXPECT_EQ(test::runTask(api.repoState()), "merge");
    ASSERT_TRUE(test::runTask(api.abortMerge()).ok);
    EXPECT_FALSE(test::runTask(api.repoState()));

    for (const bool ours : {true, false}) {
        // The result is ignored because this merge is known to conflict. The abort at the end of
        // each round restores main, so the second round meets the same conflict.
        test::runTask(api.merge("other"));
        ASSERT_TRUE(test::runTask(api.resolveConflict("a.json", ours)).ok);
        EXPECT_EQ(read("a.json"), ours ? "ours\n" : "theirs\n");
        const auto changes = test::runTask(api.changes());
        ASSERT_EQ(changes.size(), ours ? 0u : 1u);  // ours equals HEAD: nothing left to list
        // The merge is still in progress even when no change is listed, since resolving a file
        // does not commit, so there is something to abort in both rounds.
        ASSERT_TRUE(test::runTask(api.abortMerge()).ok);
    }
}

TEST_F(GitWriteTest, BranchManagement) {
    ASSERT_TRUE(test::runTask(api.createBranch("feature/x")).ok);
    EXPECT_EQ(test::runTask(api.currentBranch()), "feature/x");
    // This commit exists only on feature/x, which is what makes the unforced delete below refuse.
    write("f.json", "{}\n");
    commitAll("on feature");
    // Git does not delete the branch that is checked out, so the test has to leave it first.
    ASSERT_TRUE(test::runTask(api.checkout("main")).ok);
    // Not merged: kept unless forced.
    const GitResult kept = test::runTask(api.deleteBranch("feature/x"));
    EXPECT_FALSE(kept.ok);
    EXPECT_EQ(kept.hint().value_or("").rfind("The branch has unmerged commits", 0), 0u) << kept.message();
    ASSERT_TRUE(test::runTask(api.renameBranch("feature/x", "feature/y")).ok);
    ASSERT_TRUE(test::runTask(api.deleteBranch("feature/y", true)).ok);
    ASSERT_TRUE(test::runTask(api.createBranch("from-root", std::string("main"))).ok);
    EXPECT_EQ(test::runTask(api.branches()), (std::vector<std::string>{"from-root", "main"}));
}

TEST_F(GitWriteTest, SwitchingWithAutostash) {
    divergingBranch();
    // "plain" points to the same commit as main, so changes carried between the two cannot
    // conflict.
    test::git(repo(), {"branch", "plain"});
    // A clean work tree: no stash is made or popped.
    ASSERT_TRUE(test::runTask(api.switchBranch("plain", true)).ok);
    EXPECT_TRUE(test::runTask(api.stashList()).empty());
    test::git(repo(), {"checkout", "-q", "main"});

    // Changes that apply cleanly travel along.
    write("carried.json", "{}\n");
    ASSERT_TRUE(test::runTask(api.switchBranch("plain", true)).ok);
    EXPECT_TRUE(exists("carried.json"));
    EXPECT_TRUE(test::runTask(api.stashList()).empty());

    // A branch that does not exist: the checkout fails and the changes are back in place.
    const GitResult missing = test::runTask(api.switchBranch("nowhere", true));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(exists("carried.json"));
    EXPECT_TRUE(test::runTask(api.stashList()).empty());

    // Changes that conflict with the target: switched, with the conflict text, the stash kept.
    test::git(repo(), {"checkout", "-q", "main"});
    // The three versions all differ: the stash was made on "one\n", "other" holds "theirs\n" and
    // the change is "mine\n". Reapplying it therefore conflicts after the switch has already
    // happened, which is why ok is false while the current branch is "other".
    write("a.json", "mine\n");
    const GitResult conflicted = test::runTask(api.switchBranch("other", true));
    EXPECT_FALSE(conflicted.ok);
    EXPECT_EQ(conflicted.stderrText.rfind("Switched to \"other\", but reapplying your changes caused conflicts:\n", 0),
              0u)
        << conflicted.stderrText;
    EXPECT_EQ(test::runTask(api.currentBranch()), "other");
    const auto stashes = test::runTask(api.stashList());
    // Git drops a popped stash only when it applies cleanly, so the user's change survives here.
    // The "On main" prefix names the branch where the stash was made, not the one now checked out.
    ASSERT_EQ(stashes.size(), 1u);
    EXPECT_EQ(stashes[0].message, "On main: velmora: cambio de rama");
}

TEST_F(GitWriteTest, StashPushPopDrop) {
    write("a.json", "edited\n");
    write("b.json", "new\n");
    // b.json is untracked, so the stash has to take in untracked files, yet only those under the
    // given paths: the edit to a.json stays.
    ASSERT_TRUE(test::runTask(api.stashPush("only b", {"b.json"})).ok);
    EXPECT_FALSE(exists("b.json"));
    EXPECT_EQ(read("a.json"), "edited\n");
    // With no paths, all that is left is stashed, and the empty message is replaced by a default
    // one.
    ASSERT_TRUE(test::runTask(api.stashPush("")).ok);
    auto stashes = test::runTask(api.stashList());
    // The newest stash comes first, so "only b" has moved from stash@{0} to stash@{1}.
    ASSERT_EQ(stashes.size(), 2u);
    EXPECT_EQ(stashes[0].message, "On main: velmora");
    EXPECT_EQ(stashes[1].message, "On main: only b");
    ASSERT_TRUE(test::runTask(api.stashPop("stash@{1}")).ok);
    EXPECT_TRUE(exists("b.json"));
    // Popping stash@{1} left the newer entry at index 0, so this drop empties the list.
    ASSERT_TRUE(test::runTask(api.stashDrop("stash@{0}")).ok);
    EXPECT_TRUE(test::runTask(api.stashList()).empty());
}

// Names from a user, a remote or an agent that git would take as options never reach it.
TEST_F(GitWriteTest, OptionLikeNamesAreRefused) {
    const std::string evil = "--upload-pack=touch pwned";
    // Each entry holds a function, not a started task, so the operations run one at a time in the
    // loop. In the checkoutRemote case the leading dash shows up only once "origin/" is split off,
    // so the check must cover the branch part too.
    const std::vector<std::pair<const char*, std::function<QCoro::Task<GitResult>()>>> attempts = {
        {"createBranch", [&] { return api.createBranch(evil); }},
        {"createBranch from", [&] { return api.createBranch("ok", evil); }},
        {"deleteBranch", [&] { return api.deleteBranch(evil, true); }},
        {"renameBranch", [&] { return api.renameBranch("main", evil); }},
        {"checkout", [&] { return api.checkout(evil); }},
        {"switchBranch", [&] { return api.switchBranch(evil, true); }},
        {"checkoutRemote", [&] { return api.checkoutRemote("origin/" + evil, false); }},
        {"merge", [&] { return api.merge(evil); }},
        {"pushBranch", [&] { return api.pushBranch(evil); }},
        {"stashPop", [&] { return api.stashPop(evil); }},
        {"stashDrop", [&] { return api.stashDrop(evil); }},
    };
    for (const auto& [name, start] : attempts) {
        const GitResult r = test::runTask(start());
        EXPECT_FALSE(r.ok) << name;
        EXPECT_NE(r.stderrText.find("cannot begin with \"-\""), std::string::npos) << name << ": " << r.stderrText;
    }
    EXPECT_FALSE(exists("pwned"));
    // Also shows that "ok" was not created: a valid new name does not help when the start point is
    // refused.
    EXPECT_EQ(test::runTask(api.branches()), (std::vector<std::string>{"main"}));
    EXPECT_FALSE(test::runTask(api.commitDetail(evil)));
    EXPECT_EQ(test::runTask(api.branchDiff(evil)), "");
}

TEST_F(GitWriteTest, PushPullAndSyncAgainstABareRemote) {
    test::BareRemote remote;
    ASSERT_TRUE(test::runTask(api.setRemoteUrl(remote.url())).ok);
    // A new branch without upstream: "push -u origin main".
    const GitResult first = test::runTask(api.push());
    ASSERT_TRUE(first.ok) << first.message();
    EXPECT_EQ(test::runTask(api.upstream()), "origin/main");
    EXPECT_EQ(remote.heads(), (std::vector<std::string>{"main"}));

    // Another clone pushes; syncPush with a clean tree still pulls and pushes our earlier commit.
    test::TempWorkspace peer;
    test::git(peer.path(), {"clone", "-q", remote.url(), "."});
    test::writeTextFile(peer.file("peer.json"), "{}\n");
    test::git(peer.path(), {"add", "-A"});
    test::git(peer.path(), {"commit", "-q", "-m", "peer"});
    test::git(peer.path(), {"push", "-q"});
    write("mine.json", "{}\n");
    commitAll("mine");
    const GitResult synced = test::runTask(api.syncPush("nothing new"));
    ASSERT_TRUE(synced.ok) << synced.message();
    EXPECT_TRUE(exists("peer.json"));
    // The peer's commit is already on the remote, so "mine" as the tip means our commit was placed
    // on top of it, with no merge commit and no "nothing new" commit after it.
    EXPECT_EQ(test::git(remote.url(), {"log", "-1", "--format=%s", "main"}), "mine");

    // Only the given paths are committed and published.
    write("x.json", "x\n");
    write("y.json", "y\n");
    const GitResult some = test::runTask(api.syncPushPaths("only x", {"x.json"}));
    ASSERT_TRUE(some.ok) << some.message();
    EXPECT_EQ(test::git(remote.url(), {"show", "--name-only", "--format=", "main"}), "x.json");
    const GitResult none = test::runTask(api.syncPushPaths("none", {}));
    // A refusal can carry exit code 0, so callers must test ok and not the exit code.
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.stderrText, "sin archivos que subir");
    EXPECT_EQ(none.exitCode, 0);

    // pushBranch publishes a branch without making it the upstream.
    test::git(repo(), {"branch", "side"});
    ASSERT_TRUE(test::runTask(api.pushBranch("side")).ok);
    EXPECT_EQ(remote.heads(), (std::vector<std::string>{"main", "side"}));
    // The --default option makes git print an empty value for a missing key instead of failing.
    EXPECT_EQ(test::git(repo(), {"config", "--default", "", "--get", "branch.side.remote"}), "");

    // checkoutRemote: an existing local branch is switched to; a missing one tracks the remote.
    test::git(peer.path(), {"push", "-q", "origin", "main:feature/z"});
    // The fetch is needed so that origin/feature/z, just pushed by the peer, is known locally.
    ASSERT_TRUE(test::runTask(api.fetch()).ok);
    ASSERT_TRUE(test::runTask(api.checkoutRemote("origin/feature/z", false)).ok);
    EXPECT_EQ(test::runTask(api.currentBranch()), "feature/z");
    EXPECT_EQ(test::runTask(api.upstream()), "origin/feature/z");
    ASSERT_TRUE(test::runTask(api.checkoutRemote("origin/main", false)).ok);
    EXPECT_EQ(test::runTask(api.currentBranch()), "main");

    // A branch configured with another remote pulls from that remote.
    test::BareRemote second;
    // Seeds the second remote with the first one's main, so the histories are related and the
    // later pull can go through.
    test::git(second.url(), {"fetch", "-q", remote.url(), "main:main"});
    test::git(repo(), {"remote", "add", "second", second.url()});
    test::git(repo(), {"config", "branch.main.remote", "second"});
    // The peer catches up first so that its commit builds on what "second" holds. It then pushes
    // only there, so the file can reach us from no other remote.
    test::git(peer.path(), {"pull", "-q"});
    test::writeTextFile(peer.file("only-second.json"), "{}\n");
    test::git(peer.path(), {"add", "-A"});
    test::git(peer.path(), {"commit", "-q", "-m", "to second"});
    test::git(peer.path(), {"push", "-q", second.url(), "main"});
    const GitResult pulled = test::runTask(api.pull());
    ASSERT_TRUE(pulled.ok) << pulled.message();
    EXPECT_TRUE(exists("only-second.json"));

    // A detached head pushes with a plain "push", which git refuses.
    test::git(repo(), {"checkout", "-q", "--detach"});
    test::git(repo(), {"config", "--unset", "branch.main.remote"});
    EXPECT_FALSE(test::runTask(api.push()).ok);
}

TEST_F(GitWriteTest, RebaseContinueAndAbort) {
    divergingBranch();
    write("a.json", "ours\n");
    commitAll("ours");
    test::git(repo(), {"checkout", "-q", "other"});
    // Started directly because the rebase is expected to stop with a non-zero exit;
    // waitForFinished checks only that the process ended within 30 seconds.
    QProcess rebase;
    rebase.setWorkingDirectory(QString::fromStdString(repo()));
    rebase.start(QStringLiteral("git"), {QStringLiteral("rebase"), QStringLiteral("main")});
    ASSERT_TRUE(rebase.waitForFinished(30000));
    EXPECT_EQ(test::runTask(api.repoState()), "rebase");
    ASSERT_TRUE(test::runTask(api.abortRebase()).ok);
    EXPECT_FALSE(test::runTask(api.repoState()));

    rebase.start(QStringLiteral("git"), {QStringLiteral("rebase"), QStringLiteral("main")});
    ASSERT_TRUE(rebase.waitForFinished(30000));
    // Staging the file marks the conflict as resolved, without which git refuses to continue. The
    // text differs from main's "ours\n", so the replayed commit is not empty.
    write("a.json", "settled\n");
    test::git(repo(), {"add", "a.json"});
    const GitResult continued = test::runTask(api.continueRebase());
    EXPECT_TRUE(continued.ok) << continued.message();
    EXPECT_FALSE(test::runTask(api.repoState()));
    // The replayed commit keeps its message although its content is now "settled\n".
    EXPECT_EQ(test::git(repo(), {"log", "-1", "--format=%s"}), "theirs");
}
