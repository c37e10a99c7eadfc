// The git glue of the application state with the real git program: making a folder a
// repository, connecting to a team repository, and the git state's refresh and sync rules.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "core/paths.h"
#include "core/platform_probes.h"
#include "l10n/strings.h"
#include "services/storage/app_config.h"
#include "services/storage/storage.h"
#include "services/storage/user_stores.h"
#include "state/app_state.h"
#include "support/app_state_access.h"
#include "support/fake_clock.h"
#include "support/git_fixture.h"
#include "support/memory_keychain.h"
#include "support/run_task.h"
#include "support/tabs_workspace.h"
#include "support/temp_dirs.h"
#include "support/wait.h"

using namespace tolvex;

namespace {

bool exists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

// Counts the commits reachable from HEAD, so only the checked-out branch is measured. The folder
// needs at least one commit, because git cannot resolve HEAD on a branch that has none.
int commitCount(const std::string& folder) {
    return std::stoi(test::git(folder, {"rev-list", "--count", "HEAD"}));
}

// Fresh settings and connection, English texts, an identity for commits.
void resetForGitTest() {
    AppConfig::resetForTests();
    // Both fixtures create their TempDataDir as a member, so it exists before SetUp gets here and
    // the connection is read from the temporary folder, not from the user's own.
    ConnectionStore::load();
    // Several tests compare whole English messages, so the locale must not depend on the machine.
    setStringsLocale("en");
    test::setGitIdentity();
}

// Runs a complete AppState against a temporary data folder and an in-memory keychain, while git
// itself is the real program working on real folders.
class AppStateGitTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetForGitTest();
    }
    // Brings the git state to rest before a test reads or compares it. Without this, a status read
    // still under way could change the values between two checks.
    void settle() {
        // Background status reads started by the workspace open finish on the event loop.
        test::waitUntil([&] { return !state.gitState().busy; });
        // One more read after the wait, so branch, snapshot and change count describe the folder
        // as it is now.
        test::runTask(state.refreshGitStatus());
    }

    // Members are built in this order and destroyed in reverse, so the data folder and the
    // keychain are in place before the state is constructed and outlive it.
    test::TempDataDir data;
    test::MemoryKeychain keychain;
    AppState state;
};

}  // namespace

TEST_F(AppStateGitTest, InitLocalRepoMakesTheFirstCommitAndOpensTheFolder) {
    test::TempWorkspace folder;
    int busyNotices = 0;
    QObject listener;  // ends the connection with the test body
    // Counts only the notifications sent while the flag is up. The final one, sent with the flag
    // down, adds nothing, so a count of 1 or more proves that listeners could see the operation
    // running.
    QObject::connect(&state.gitState(), &Observable::changed, &listener,
                     [&] { busyNotices += state.gitState().busy ? 1 : 0; });

    const GitResult r = test::runTask(state.initLocalRepo(folder.path()));
    ASSERT_TRUE(r.ok) << r.message();
    EXPECT_EQ(r.exitCode, 0);
    // Empty output marks a repository that was really created. For a folder that is already the
    // open repository the same call returns kAlreadyRepository here.
    EXPECT_TRUE(r.stdoutText.empty());
    EXPECT_GE(busyNotices, 1);
    EXPECT_FALSE(state.gitBusy());

    EXPECT_TRUE(exists(folder.file(".git")));
    EXPECT_EQ(commitCount(folder.path()), 1);
    EXPECT_EQ(test::git(folder.path(), {"log", "-1", "--format=%s"}), "Workspace start");
    // The workspace layout went into that first commit.
    EXPECT_EQ(test::git(folder.path(), {"status", "--porcelain"}), "");
    EXPECT_EQ(state.rootPath(), folder.path());
    // Started here, the workspace carries its folder's name rather than showing as "(root)".
    EXPECT_EQ(state.workspaceName(folder.path()), lastPathSegment(folder.path()));
    EXPECT_EQ(state.gitBranch(), "main");
    // Stops the test when no snapshot was read, since the next line dereferences it.
    ASSERT_TRUE(state.lastGitSnapshot());
    EXPECT_TRUE(state.lastGitSnapshot()->changes.empty());
}

TEST_F(AppStateGitTest, InitLocalRepoKeepsANameTheFolderAlreadyHas) {
    test::TempWorkspace folder;
    // The name is stored before the folder becomes a repository. Init falls back to the folder's
    // own name only when none is set, so "Team APIs" has to survive.
    ASSERT_TRUE(Storage::setRootWorkspaceName(folder.path(), "Team APIs"));
    ASSERT_TRUE(test::runTask(state.initLocalRepo(folder.path())).ok);
    EXPECT_EQ(state.workspaceName(folder.path()), "Team APIs");
}

TEST_F(AppStateGitTest, InitLocalRepoOnTheOpenRepositoryOnlyRefreshes) {
    test::TempWorkspace folder;
    ASSERT_TRUE(test::runTask(state.initLocalRepo(folder.path())).ok);
    settle();
    // Written after the state has settled, so the change count can reach 1 only if the second init
    // call reads the status again.
    test::writeTextFile(folder.file("extra.json"), "{}");
    const int loadsBefore = state.loadSeq();

    // The trailing slash spells the same folder differently. It must still be recognised as the
    // open root, or the workspace would be loaded a second time.
    const GitResult r = test::runTask(state.initLocalRepo(folder.path() + "/"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.stdoutText, AppState::kAlreadyRepository);
    // Still the first commit alone: extra.json is reported as a change but not committed.
    EXPECT_EQ(commitCount(folder.path()), 1);
    EXPECT_EQ(state.loadSeq(), loadsBefore);  // not reopened
    EXPECT_EQ(state.gitState().changeCount, 1);
}

TEST_F(AppStateGitTest, InitLocalRepoLeavesHiddenAndSecretFilesOutOfTheFirstCommit) {
    test::TempWorkspace folder;
    // Four of the five names are hidden, sit in a hidden folder or look like a key file. Only
    // notes.txt is ordinary.
    for (const char* f : {".env", ".ssh/id_ed25519", ".config/x", "notes.txt", "deploy.pem"}) {
        // Creates .ssh and .config first, because a file cannot be written into a folder that does
        // not exist.
        QDir().mkpath(QFileInfo(QString::fromStdString(folder.file(f))).path());
        // All five files hold the same text and notes.txt is still committed, so the choice goes
        // by name and place, not by content.
        test::writeTextFile(folder.file(f), "secret");
    }
    const GitResult r = test::runTask(state.initLocalRepo(folder.path()));
    ASSERT_TRUE(r.ok) << r.message();
    EXPECT_TRUE(r.stdoutText.empty());
    EXPECT_EQ(test::git(folder.path(), {"log", "-1", "--format=%s"}), "Workspace start");
    // Of the files written above only notes.txt is tracked. The other three entries come from the
    // workspace layout that init creates.
    EXPECT_EQ(test::git(folder.path(), {"ls-files"}), ".gitignore\nREADME.md\nnotes.txt\nworkspace.json");
    // Kept out, not left pending: nothing waits to be committed or pushed later.
    EXPECT_EQ(test::git(folder.path(), {"status", "--porcelain"}), "");
    settle();
    EXPECT_EQ(state.gitState().changeCount, 0);
}

TEST_F(AppStateGitTest, InitLocalRepoPassesAFailureOnUnchanged) {
    test::TempWorkspace folder;
    // A path with no program behind it makes the very first git call fail to start.
    AppConfig::setGitBinaryPath("/nonexistent/git-binary");
    const GitResult r = test::runTask(state.initLocalRepo(folder.path()));
    EXPECT_FALSE(r.ok);
    // No git process ran, so there is no real exit code and -1 takes its place.
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_FALSE(state.gitBusy());
    // The folder is opened only after init succeeds, so a failure leaves the state without a
    // workspace.
    EXPECT_FALSE(state.rootPath());
}

TEST_F(AppStateGitTest, ConnectRepoClonesALocalBareRepositoryAndStoresTheConnection) {
    test::BareRemote remote;
    remote.seed("main", "README.md", "team");
    test::TempWorkspace parent;
    // Only the parent folder exists at this point. The clone has to create team-ws itself.
    const std::string local = parent.file("team-ws");

    const GitResult r = test::runTask(state.connectRepo(true, false, local, remote.url(), "s3cret", "me"));
    ASSERT_TRUE(r.ok) << r.message();
    EXPECT_FALSE(state.gitBusy());
    EXPECT_TRUE(exists(local + "/README.md"));
    EXPECT_TRUE(ConnectionStore::isConfigured());
    EXPECT_EQ(ConnectionStore::localPath(), local);
    EXPECT_EQ(ConnectionStore::remoteUrl(), remote.url());
    EXPECT_EQ(ConnectionStore::username(), "me");
    // Octal 0600: the owner may read and write the connection file, and nobody else has access.
    EXPECT_EQ(test::fileMode(data.dataDir() + "/connection.json"), 0600);
    EXPECT_EQ(state.rootPath(), local);
    settle();
    EXPECT_EQ(state.gitBranch(), "main");
    ASSERT_TRUE(state.lastGitSnapshot());
    EXPECT_EQ(state.lastGitSnapshot()->upstream, "origin/main");
    // The remote and the parent folder are locals of the test body and are removed before the
    // fixture's state is destroyed. Disposing here stops the timers first, so no later check runs
    // against deleted folders.
    state.gitState().dispose();
}

TEST_F(AppStateGitTest, ConnectRepoAdoptsTheRemoteForARepositoryWithoutUpstream) {
    // Left unseeded on purpose: it has no branch, so there is nothing to pull and the local branch
    // has to be published instead.
    test::BareRemote remote;
    test::TempWorkspace folder;
    ASSERT_TRUE(test::runTask(state.initLocalRepo(folder.path())).ok);
    settle();

    const GitResult r = test::runTask(state.connectRepo(false, false, folder.path(), remote.url(), "", ""));
    ASSERT_TRUE(r.ok) << r.message();
    // The empty remote received the local branch: adopted, not pulled.
    EXPECT_EQ(remote.heads(), (std::vector<std::string>{"main"}));
    EXPECT_EQ(test::git(remote.url(), {"log", "-1", "--format=%s", "main"}), "Workspace start");
    EXPECT_FALSE(ConnectionStore::autoFetch());
    state.gitState().dispose();
}

TEST_F(AppStateGitTest, ConnectRepoFailureStoresNothing) {
    test::TempWorkspace parent;
    const GitResult r =
        test::runTask(state.connectRepo(true, false, parent.file("ws"), parent.file("missing-remote"), "", ""));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.message().empty());
    // The connection is saved and the folder opened only after git has succeeded. A failed attempt
    // must leave no half-made setup for the next start to pick up.
    EXPECT_FALSE(ConnectionStore::isConfigured());
    EXPECT_FALSE(state.rootPath());
    EXPECT_FALSE(state.gitBusy());
}

TEST_F(AppStateGitTest, PushChangesPublishesToTheRemote) {
    test::BareRemote remote;
    test::TempWorkspace folder;
    ASSERT_TRUE(test::runTask(state.initLocalRepo(folder.path())).ok);
    // Connecting publishes the first commit to the empty remote, so the push below sends only new
    // work to a branch that is already there.
    ASSERT_TRUE(test::runTask(state.connectRepo(false, false, folder.path(), remote.url(), "", "")).ok);
    settle();
    test::writeTextFile(folder.file("new.json"), "{}");

    const GitResult r = test::runTask(state.pushChanges("Update collections"));
    ASSERT_TRUE(r.ok) << r.message();
    EXPECT_EQ(state.gitState().msg, GitMsg::pushed);
    EXPECT_EQ(state.gitState().changeCount, 0);
    // Read from the bare remote rather than the local clone, which proves that the commit arrived
    // and carries the given message.
    EXPECT_EQ(test::git(remote.url(), {"log", "-1", "--format=%s", "main"}), "Update collections");

    // Nothing new: the commit step's "nothing to commit" is no failure.
    EXPECT_TRUE(test::runTask(state.pushChanges("again")).ok);
    // An empty path list is refused before anything else.
    const GitResult none = test::runTask(state.pushChangesOnly("x", {}));
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.exitCode, -1);
    state.gitState().dispose();
}

TEST_F(AppStateGitTest, SyncsAreRefusedWithoutARepositoryAndWhileOneRuns) {
    // No workspace has been opened, so the call ends at the repository check before it touches the
    // message or the flag.
    GitResult r = test::runTask(state.fetchChanges());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.stderrText, "No repository open");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(state.gitState().msg, GitMsg::none);

    // Sets the root directly, without opening a workspace, to get past the repository check. The
    // folder need not be a repository, because the busy check refuses the call before git is
    // asked.
    test::AppStateAccess::rootPath(state) = "/tmp";
    state.setGitBusy(true);
    r = test::runTask(state.pushChanges("m"));
    EXPECT_EQ(r.stderrText, "A sync is already in progress");
    EXPECT_EQ(state.gitState().msg, GitMsg::none);
    state.setGitBusy(false);
}

// Ten calls at 0, 50, up to 450 ms leave the clock at 500, which is 50 ms after the last one.
// Advancing 600 - 50 - 1 = 549 reaches 599 ms after that call with no read yet, and one more
// millisecond starts the single read. Every call therefore restarts the wait.
TEST(GitStateRules, DebouncedRefreshIsOneReadAfterTheLastCall) {
    test::FakeClock clock;
    test::TempWorkspace folder;
    GitStateHooks hooks;
    hooks.repositoryPath = [&] { return std::optional<std::string>(folder.path()); };
    GitState git(hooks);
    for (int i = 0; i < 10; ++i) {
        git.refreshGitStatusSoon();
        clock.advance(50);
    }
    EXPECT_EQ(git.readCount(), 0);
    clock.advance(GitState::kRefreshDebounceMs - 50 - 1);  // 1 ms before 600 ms after the last call
    EXPECT_EQ(git.readCount(), 0);
    clock.advance(1);
    EXPECT_EQ(git.readCount(), 1);

    // Without a repository path no timer starts.
    GitState none;
    none.refreshGitStatusSoon();
    EXPECT_FALSE(none.refreshPending());
}

// The first call starts a read. The second and third arrive while it runs and share one follow-up,
// which gives 1 + 1 = 2 reads for three calls. The follow-up is needed because the running read
// may have missed what the later callers changed.
TEST(GitStateRules, CallsDuringAReadQueueExactlyOneMore) {
    // Below a broken ".git" folder: git is asked (a folder with none above is answered at once,
    // and the reads would not overlap) and answers that this is no repository.
    test::TempWorkspace folder;
    QDir(QString::fromStdString(folder.path())).mkpath(QStringLiteral(".git"));
    QDir(QString::fromStdString(folder.path())).mkpath(QStringLiteral("inner"));
    const std::string inner = folder.file("inner");
    GitStateHooks hooks;
    hooks.repositoryPath = [&] { return std::optional<std::string>(inner); };
    GitState git(hooks);
    int notified = 0;
    QObject::connect(&git, &Observable::changed, [&] { ++notified; });
    // A QCoro task starts when it is called and runs up to its first suspension, so the three
    // calls overlap even though their results are awaited one after another below.
    auto first = git.refreshGitStatus();
    auto second = git.refreshGitStatus();
    auto third = git.refreshGitStatus();
    test::runTask(std::move(first));
    test::runTask(std::move(second));
    test::runTask(std::move(third));
    // Each finished read notifies once, including one that found no repository, so two
    // notifications mean both reads are done.
    ASSERT_TRUE(test::waitUntil([&] { return notified == 2; }));
    EXPECT_EQ(git.readCount(), 2);
    // A folder that is not a repository keeps the previous values.
    EXPECT_FALSE(git.lastSnapshot);
    // The revision counts changes of the values read. Failed reads change none, so it stays at its
    // start value.
    EXPECT_EQ(git.revision, 0);
}

TEST(GitStateRules, ShortErrorLine) {
    setStringsLocale("en");
    const std::string longLine(90, 'x');
    // Transfer chatter such as "From", "remote:" and a ref range is passed over in favour of a
    // line that says what went wrong. When nothing useful is left, or the text is empty, the
    // result is "Sync failed". The 90-character line is cut to 67 characters plus an ellipsis.
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"From https://h/x\nfatal: couldn't find remote ref", "fatal: couldn't find remote ref"},
        {"From https://h/x\n remote: counting\n", "Sync failed"},
        {"something went wrong\nhint: try again", "something went wrong"},
        {"abcdef1..1234567  main -> origin/main\nplain line", "plain line"},
        {longLine, std::string(67, 'x') + "…"},
        {"", "Sync failed"},
    };
    for (const auto& c : cases) EXPECT_EQ(GitState::shortGitError(c.text), c.expected) << c.text;
}

TEST(GitStateRules, BackgroundStatusAnnouncesUnpushedFiles) {
    setStringsLocale("en");
    test::setGitIdentity();
    test::TempWorkspace folder;
    // The branch has no commit yet, so the status read also has to cope with a repository that has
    // no HEAD commit.
    test::git(folder.path(), {"init", "-q", "-b", "main"});
    std::vector<std::string> notices;
    GitStateHooks hooks;
    hooks.repositoryPath = [&] { return std::optional<std::string>(folder.path()); };
    hooks.announce = [&](const std::string& text) { notices.push_back(text); };
    GitState git(hooks);

    test::runTask(git.statusInBackground(false));
    EXPECT_TRUE(notices.empty());
    test::writeTextFile(folder.file("a.json"), "{}");
    // Without a remote there is nothing to push to: no notice.
    test::runTask(git.statusInBackground(false));
    EXPECT_TRUE(notices.empty());
    test::BareRemote remote;
    // The only thing that changes before the next read is this remote. a.json was already there,
    // so the notice that follows depends on having somewhere to push to.
    test::git(folder.path(), {"remote", "add", "origin", remote.url()});
    test::runTask(git.statusInBackground(false));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "You have 1 unpushed file · ⬆️ button top right");
    // Three background reads have finished, with a file and a remote added between them, yet the
    // revision has risen only once.
    EXPECT_EQ(git.revision, 1);
    test::writeTextFile(folder.file("b.json"), "{}");
    test::runTask(git.statusInBackground(false));
    // A second file switches the text to the plural form.
    EXPECT_EQ(notices.back(), "You have 2 unpushed files · ⬆️ button top right");
}

namespace {

// A clone of a seeded bare remote and a git state bound to it, with counters for the hooks.
class GitStateRemoteTest : public ::testing::Test {
protected:
    // The remote is seeded before it is cloned, so the clone starts with a main branch that
    // already tracks origin/main.
    void SetUp() override {
        resetForGitTest();
        remote.seed("main", "README.md", "team");
        test::git(parent.path(), {"clone", "-q", remote.url(), "local"});
        GitStateHooks hooks;
        hooks.repositoryPath = [this] { return std::optional<std::string>(local()); };
        hooks.flushDirtyTabs = [this] {
            ++flushes;
            // Tested first because calling an empty std::function throws. Tests set this hook to
            // run code in the middle of a sync.
            if (onFlush) onFlush();
        };
        // The co_return makes this lambda a coroutine, so the exception above it is kept in the
        // task and reaches the sync when it awaits the reload, not when it calls the hook.
        hooks.reloadWorkspace = [this]() -> QCoro::Task<void> {
            ++reloads;
            if (throwOnReload) throw std::runtime_error("reload failed");
            co_return;
        };
        git = std::make_unique<GitState>(std::move(hooks));
        // The connection has no context object to end it. The dispose call in TearDown detaches
        // the listener before the counter it writes to is gone.
        QObject::connect(git.get(), &Observable::changed, [this] { ++notices; });
    }
    void TearDown() override {
        git->dispose();
        // The saved connection is process-wide: later tests must not check this remote.
        if (ConnectionStore::isConfigured()) EXPECT_TRUE(ConnectionStore::save(false, false, "", "", "", "").ok());
    }

    std::string local() const { return parent.file("local"); }
    // A commit on the remote's main made from another clone.
    void remoteCommit(const std::string& file) {
        // The clone folder is named after the file, so a test that calls this more than once must
        // pass a different name each time. A fresh clone starts at the remote's current head, so
        // its push is a fast-forward.
        const std::string other = parent.file("other-" + file);
        test::git(parent.path(), {"clone", "-q", remote.url(), other});
        test::writeTextFile(other + "/" + file, "theirs");
        test::git(other, {"add", "-A"});
        test::git(other, {"commit", "-q", "-m", "theirs " + file});
        test::git(other, {"push", "-q", "origin", "main"});
    }

    test::TempDataDir data;
    test::MemoryKeychain keychain;
    test::BareRemote remote;
    test::TempWorkspace parent;
    // Held by pointer because the hooks must be complete before the state is built, and SetUp
    // fills them in.
    std::unique_ptr<GitState> git;
    int flushes = 0;
    int reloads = 0;
    int notices = 0;
    bool throwOnReload = false;
    std::function<void()> onFlush;
};

}  // namespace

TEST_F(GitStateRemoteTest, RevisionRisesOnlyWhenTheFingerprintChanges) {
    test::runTask(git->refreshGitStatus());
    EXPECT_EQ(git->branch, "main");
    EXPECT_EQ(git->revision, 1);  // from the empty start
    const int before = notices;
    test::runTask(git->refreshGitStatus());
    EXPECT_EQ(git->revision, 1);
    EXPECT_GT(notices, before);  // an equal read still notifies

    // Committing turns the new file from a change into an unpushed commit: the change count stays
    // 0, ahead becomes 1 and the revision goes from 1 to 2.
    test::writeTextFile(local() + "/a.json", "{}");
    test::git(local(), {"add", "-A"});
    test::git(local(), {"commit", "-q", "-m", "local"});
    test::runTask(git->refreshGitStatus());
    EXPECT_EQ(git->ahead, 1);
    EXPECT_EQ(git->changeCount, 0);
    EXPECT_EQ(git->revision, 2);
}

TEST_F(GitStateRemoteTest, APullThatDoesNotMoveHeadReloadsNothing) {
    // The remote still matches the clone, so the pull succeeds with HEAD where it was. Tabs are
    // flushed all the same, since that happens before anyone knows whether the pull brings
    // something.
    GitResult r = test::runTask(git->fetchChanges());
    ASSERT_TRUE(r.ok) << r.message();
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(git->msg, GitMsg::updated);
    EXPECT_EQ(flushes, 1);
    EXPECT_FALSE(git->busy);

    // Now the pull moves HEAD, so files on disk have changed and the workspace must be loaded
    // again.
    remoteCommit("b.json");
    r = test::runTask(git->fetchChanges());
    ASSERT_TRUE(r.ok) << r.message();
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(git->behind, 0);
}

TEST_F(GitStateRemoteTest, ARejectedPushEndsInPushErrorWithItsHint) {
    // Pulls come from the remote, pushes go to a copy that has moved on: the pull finds nothing
    // new and the push is not a fast-forward.
    test::TempWorkspace elsewhere;
    const std::string copy = elsewhere.file("copy.git");
    test::git(elsewhere.path(), {"clone", "-q", "--bare", remote.url(), copy});
    const std::string other = elsewhere.file("other");
    test::git(elsewhere.path(), {"clone", "-q", copy, other});
    test::writeTextFile(other + "/theirs.json", "{}");
    test::git(other, {"add", "-A"});
    test::git(other, {"commit", "-q", "-m", "theirs"});
    test::git(other, {"push", "-q", "origin", "main"});
    // Changes the push address only. Fetches still go to the unchanged remote, so the pull step
    // cannot bring in the commit that makes the push fail.
    test::git(local(), {"remote", "set-url", "--push", "origin", copy});

    test::writeTextFile(local() + "/mine.json", "{}");
    const int readsBefore = git->readCount();
    const GitResult r = test::runTask(git->pushChanges("mine"));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(git->msg, GitMsg::pushError);
    EXPECT_EQ(git->errorText, gitHintFor("non-fast-forward"));
    ASSERT_TRUE(git->errorText);
    // The hint has to name the way out, which is fetching the other side's commits first.
    EXPECT_NE(git->errorText->find("Fetch"), std::string::npos);
    EXPECT_FALSE(git->busy);
    // The status was read again before the publish returned: the local commit is ahead.
    EXPECT_GT(git->readCount(), readsBefore);
    // The commit step ran before the push was rejected, so the work is kept locally and can be
    // published later.
    EXPECT_EQ(git->ahead, 1);
}

TEST_F(GitStateRemoteTest, OneSyncAtATimeAndRefusalsDecideOnOk) {
    const auto expectRefused = [](const GitResult& r, const std::string& text) {
        // Callers (status bar, palette, git panel, MCP tools) decide on `ok`: the exit code is 0.
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.stderrText, text);
    };
    // The flag is up before the tabs' flush: a sync started from inside it is refused.
    std::vector<GitResult> fromFlush;
    // Starts a fetch from inside the push's own flush, the earliest moment at which other code
    // could get in.
    onFlush = [&] { fromFlush.push_back(test::runTask(git->fetchChanges())); };
    test::writeTextFile(local() + "/mine.json", "{}");
    // The task is kept without being awaited. It has already run through the flush to its first
    // suspension, which holds the sync open for the refusals tested below.
    QCoro::Task<GitResult> first = git->pushChanges("mine");
    // Cleared at once, so no later flush in this test starts another fetch.
    onFlush = nullptr;
    ASSERT_EQ(fromFlush.size(), 1u);
    expectRefused(fromFlush[0], "A sync is already in progress");
    EXPECT_TRUE(git->busy);
    EXPECT_EQ(git->msg, GitMsg::pushing);

    const int noticesBefore = notices;
    expectRefused(test::runTask(git->pushChanges("second")), "A sync is already in progress");
    expectRefused(test::runTask(git->pushChangesOnly("second", {"mine.json"})), "A sync is already in progress");
    expectRefused(test::runTask(git->fetchChanges()), "A sync is already in progress");
    EXPECT_EQ(notices, noticesBefore);  // a refusal notifies nobody
    EXPECT_EQ(git->msg, GitMsg::pushing);

    const GitResult r = test::runTask(std::move(first));
    ASSERT_TRUE(r.ok) << r.message();
    EXPECT_EQ(git->msg, GitMsg::pushed);
    EXPECT_FALSE(git->busy);
    // The remote shows "mine", so none of the refused calls left a commit behind.
    EXPECT_EQ(test::git(remote.url(), {"log", "-1", "--format=%s", "main"}), "mine");

    // No repository: refused the same way, the message left as it was.
    GitState none;
    expectRefused(test::runTask(none.pushChanges("m")), "No repository open");
    expectRefused(test::runTask(none.fetchChanges()), "No repository open");
    EXPECT_EQ(none.msg, GitMsg::none);
    // An empty path list is refused before every other check.
    const GitResult empty = test::runTask(none.pushChangesOnly("m", {}));
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.exitCode, -1);
}

TEST_F(GitStateRemoteTest, TheFlagClearsWhenAStepThrows) {
    // Without a new remote commit the pull would not move HEAD, the reload hook would not be
    // called and nothing would throw.
    remoteCommit("b.json");
    throwOnReload = true;
    GitResult r = test::runTask(git->fetchChanges());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(git->msg, GitMsg::syncError);
    EXPECT_EQ(git->errorText, "reload failed");
    EXPECT_FALSE(git->busy);

    // This failure comes from the flush, the step before git commits anything, so it covers the
    // other end of the sync.
    onFlush = [] { throw std::runtime_error("disk full"); };
    r = test::runTask(git->pushChanges("m"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(git->msg, GitMsg::pushError);
    EXPECT_FALSE(git->busy);

    onFlush = nullptr;
    throwOnReload = false;
    // A flag left up by either failure would refuse this call with "A sync is already in
    // progress".
    r = test::runTask(git->fetchChanges());
    EXPECT_TRUE(r.ok) << r.message();
    EXPECT_EQ(git->msg, GitMsg::updated);
}

TEST_F(GitStateRemoteTest, RemoteChecksRunEvery180SecondsWhileAConnectionIsSaved) {
    test::FakeClock clock;
    git->startRemoteCheck();
    EXPECT_FALSE(git->remoteCheckScheduled());  // no connection saved: no checks

    ASSERT_TRUE(ConnectionStore::save(false, false, local(), remote.url(), "", "").ok());
    git->startRemoteCheck();
    ASSERT_TRUE(git->remoteCheckScheduled());
    // The clock has not moved yet, so this read belongs to the immediate check. The wait is needed
    // because git runs as a real process and its answer arrives through the event loop.
    ASSERT_TRUE(test::waitUntil([&] { return git->readCount() == 1; }));  // the check at once
    EXPECT_EQ(git->behind, 0);

    remoteCommit("b.json");
    // One millisecond short of the interval must not start a check, and the next millisecond must.
    clock.advance(GitState::kRemoteCheckMs - 1);
    EXPECT_EQ(git->readCount(), 1);
    clock.advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return git->behind == 1; }));
    EXPECT_TRUE(git->remoteCheckScheduled());
    EXPECT_EQ(reloads, 0);  // a check fetches, it does not pull
    EXPECT_EQ(git->msg, GitMsg::none);

    // A workspace without a saved connection stops the checks of the previous one.
    ASSERT_TRUE(ConnectionStore::save(false, false, "", "", "", "").ok());
    git->startRemoteCheck();
    EXPECT_FALSE(git->remoteCheckScheduled());
}

TEST_F(GitStateRemoteTest, FirstReadPullsOnlyWhenAsked) {
    // A connection is saved and the remote is ahead, so a pull is possible in both calls below.
    // Only the argument decides whether it happens.
    ASSERT_TRUE(ConnectionStore::save(true, false, local(), remote.url(), "", "").ok());
    remoteCommit("b.json");
    test::runTask(git->statusInBackground(false));
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(git->msg, GitMsg::none);
    test::runTask(git->statusInBackground(true));
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(git->msg, GitMsg::updated);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(local() + "/b.json")));
}

TEST_F(GitStateRemoteTest, PublishingChosenPathsWithTheLibraryBackendIsNotAvailable) {
    // With no git program to be found, the platform probe selects the library backend, which
    // cannot publish a chosen list of paths.
    VxPlatform::resetForTests("/nonexistent/git-binary");
    test::writeTextFile(local() + "/mine.json", "{}");
    const GitResult r = test::runTask(git->pushChangesOnly("m", {"mine.json"}));
    // The probe result is process-wide, so it is put back right after the call, before the checks
    // and the later tests.
    VxPlatform::resetForTests();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.exitCode, GitResult::kNotAvailable);
    EXPECT_EQ(git->msg, GitMsg::pushError);
    EXPECT_EQ(git->errorText, "This git operation is not available on this platform yet.");
    EXPECT_FALSE(git->busy);
}

TEST(GitStateRules, MessagesKeepTheirOrderAndTextForm) {
    const std::pair<GitMsg, std::string> order[] = {
        {GitMsg::none, "GitMsg.none"},         {GitMsg::syncing, "GitMsg.syncing"},
        {GitMsg::updated, "GitMsg.updated"},   {GitMsg::pushing, "GitMsg.pushing"},
        {GitMsg::pushed, "GitMsg.pushed"},     {GitMsg::syncError, "GitMsg.syncError"},
        {GitMsg::pushError, "GitMsg.pushError"},
    };
    // The row index doubles as the expected number, so updated must be 2 and pushError 6. A value
    // inserted in the middle shifts all that follow. The bound is written out, so a new row also
    // needs a higher limit here.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(static_cast<int>(order[i].first), i);
        EXPECT_EQ(gitMsgName(order[i].first), order[i].second);
    }
}

TEST(GitStateRules, DisposeStopsTimersAndReleasesListeners) {
    test::FakeClock clock;
    test::TempWorkspace folder;
    GitStateHooks hooks;
    hooks.repositoryPath = [&] { return std::optional<std::string>(folder.path()); };
    GitState git(hooks);
    int notified = 0;
    QObject::connect(&git, &Observable::changed, [&] { ++notified; });
    git.refreshGitStatusSoon();
    // Makes sure a timer is really waiting. Otherwise the checks after dispose would pass without
    // proving anything.
    ASSERT_TRUE(git.refreshPending());
    git.dispose();
    EXPECT_FALSE(git.refreshPending());
    // The full debounce time passes, which would have started the read had the timer survived.
    clock.advance(GitState::kRefreshDebounceMs);
    EXPECT_EQ(git.readCount(), 0);
    // A direct notification after dispose reaches nobody, so code that finishes late cannot call
    // into a listener that is gone.
    git.notifyListeners();
    EXPECT_EQ(notified, 0);
}

TEST(GitStatePublishTabs, ADirtyTabsEditIsInThePushedCommit) {
    test::TabsWorkspace ws;
    test::setGitIdentity();
    test::BareRemote remote;
    const std::string root = ws.root.path();
    test::git(root, {"init", "-q", "-b", "main"});
    test::git(root, {"add", "-A"});
    test::git(root, {"commit", "-q", "-m", "start"});
    test::git(root, {"remote", "add", "origin", remote.url()});
    // Pushing with -u sets the upstream, so the workspace opens as a repository that is level with
    // its remote.
    test::git(root, {"push", "-q", "-u", "origin", "main"});
    auto state = ws.open();
    auto tab = state->openRequest(*state->collectionById("c1"), *state->findRequest("c1", "r1")->item);
    // Changes the request in the tab only. The file on disk keeps the old address until something
    // saves the tab.
    tab->update([](RequestData& r) { r.url = "https://edited-before-push.test"; });
    ASSERT_TRUE(tab->dirty());

    // The push flushes the dirty tabs before it commits. In the other order the commit would miss
    // the edit and the saved file would be left behind as a new change.
    const GitResult r = test::runTask(state->pushChanges("tab edit"));
    ASSERT_TRUE(r.ok) << r.message();
    EXPECT_FALSE(tab->dirty());
    EXPECT_EQ(state->gitState().msg, GitMsg::pushed);
    // Shows the newest commit on the remote with its diff, so finding the address there proves
    // that this very push carried the edit.
    const std::string pushed = test::git(remote.url(), {"show", "main"});
    EXPECT_NE(pushed.find("https://edited-before-push.test"), std::string::npos) << pushed;
    EXPECT_EQ(test::git(root, {"status", "--porcelain"}), "");
    state->gitState().dispose();
}
