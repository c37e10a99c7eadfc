// The git glue of the application state with the real git program: making a folder a
// repository, connecting to a team repository, and the git state's refresh and sync rules.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "l10n/strings.h"
#include "services/storage/app_config.h"
#include "services/storage/user_stores.h"
#include "state/app_state.h"
#include "support/app_state_access.h"
#include "support/fake_clock.h"
#include "support/git_fixture.h"
#include "support/memory_keychain.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"
#include "support/wait.h"

using namespace tolvex;

namespace {

bool exists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

int commitCount(const std::string& folder) {
    return std::stoi(test::git(folder, {"rev-list", "--count", "HEAD"}));
}

class AppStateGitTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppConfig::resetForTests();
        ConnectionStore::load();
        setStringsLocale("en");
        test::setGitIdentity();
    }
    void settle() {
        // Background status reads started by the workspace open finish on the event loop.
        test::waitUntil([&] { return !state.gitState().busy; });
        test::runTask(state.refreshGitStatus());
    }

    test::TempDataDir data;
    test::MemoryKeychain keychain;
    AppState state;
};

}  // namespace

TEST_F(AppStateGitTest, InitLocalRepoMakesTheFirstCommitAndOpensTheFolder) {
    test::TempWorkspace folder;
    int busyNotices = 0;
    QObject listener;  // ends the connection with the test body
    QObject::connect(&state.gitState(), &Observable::changed, &listener,
                     [&] { busyNotices += state.gitState().busy ? 1 : 0; });

    const GitResult r = test::runTask(state.initLocalRepo(folder.path()));
    ASSERT_TRUE(r.ok) << r.message();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.stdoutText.empty());
    EXPECT_GE(busyNotices, 1);
    EXPECT_FALSE(state.gitBusy());

    EXPECT_TRUE(exists(folder.file(".git")));
    EXPECT_EQ(commitCount(folder.path()), 1);
    EXPECT_EQ(test::git(folder.path(), {"log", "-1", "--format=%s"}), "Workspace start");
    // The workspace layout went into that first commit.
    EXPECT_EQ(test::git(folder.path(), {"status", "--porcelain"}), "");
    EXPECT_EQ(state.rootPath(), folder.path());
    EXPECT_EQ(state.gitBranch(), "main");
    ASSERT_TRUE(state.lastGitSnapshot());
    EXPECT_TRUE(state.lastGitSnapshot()->changes.empty());
}

TEST_F(AppStateGitTest, InitLocalRepoOnTheOpenRepositoryOnlyRefreshes) {
    test::TempWorkspace folder;
    ASSERT_TRUE(test::runTask(state.initLocalRepo(folder.path())).ok);
    settle();
    test::writeTextFile(folder.file("extra.json"), "{}");
    const int loadsBefore = state.loadSeq();

    const GitResult r = test::runTask(state.initLocalRepo(folder.path() + "/"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(commitCount(folder.path()), 1);
    EXPECT_EQ(state.loadSeq(), loadsBefore);  // not reopened
    EXPECT_EQ(state.gitState().changeCount, 1);
}

TEST_F(AppStateGitTest, InitLocalRepoPassesAFailureOnUnchanged) {
    test::TempWorkspace folder;
    AppConfig::setGitBinaryPath("/nonexistent/git-binary");
    const GitResult r = test::runTask(state.initLocalRepo(folder.path()));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_FALSE(state.gitBusy());
    EXPECT_FALSE(state.rootPath());
}

TEST_F(AppStateGitTest, ConnectRepoClonesALocalBareRepositoryAndStoresTheConnection) {
    test::BareRemote remote;
    remote.seed("main", "README.md", "team");
    test::TempWorkspace parent;
    const std::string local = parent.file("team-ws");

    const GitResult r = test::runTask(state.connectRepo(true, false, local, remote.url(), "s3cret", "me"));
    ASSERT_TRUE(r.ok) << r.message();
    EXPECT_FALSE(state.gitBusy());
    EXPECT_TRUE(exists(local + "/README.md"));
    EXPECT_TRUE(ConnectionStore::isConfigured());
    EXPECT_EQ(ConnectionStore::localPath(), local);
    EXPECT_EQ(ConnectionStore::remoteUrl(), remote.url());
    EXPECT_EQ(ConnectionStore::username(), "me");
    EXPECT_EQ(test::fileMode(data.dataDir() + "/connection.json"), 0600);
    EXPECT_EQ(state.rootPath(), local);
    settle();
    EXPECT_EQ(state.gitBranch(), "main");
    ASSERT_TRUE(state.lastGitSnapshot());
    EXPECT_EQ(state.lastGitSnapshot()->upstream, "origin/main");
    state.gitState().dispose();
}

TEST_F(AppStateGitTest, ConnectRepoAdoptsTheRemoteForARepositoryWithoutUpstream) {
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
    EXPECT_FALSE(ConnectionStore::isConfigured());
    EXPECT_FALSE(state.rootPath());
    EXPECT_FALSE(state.gitBusy());
}

TEST_F(AppStateGitTest, PushChangesPublishesToTheRemote) {
    test::BareRemote remote;
    test::TempWorkspace folder;
    ASSERT_TRUE(test::runTask(state.initLocalRepo(folder.path())).ok);
    ASSERT_TRUE(test::runTask(state.connectRepo(false, false, folder.path(), remote.url(), "", "")).ok);
    settle();
    test::writeTextFile(folder.file("new.json"), "{}");

    const GitResult r = test::runTask(state.pushChanges("Update collections"));
    ASSERT_TRUE(r.ok) << r.message();
    EXPECT_EQ(state.gitState().msg, GitMsg::pushed);
    EXPECT_EQ(state.gitState().changeCount, 0);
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
    GitResult r = test::runTask(state.fetchChanges());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.stderrText, "No repository open");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(state.gitState().msg, GitMsg::none);

    test::AppStateAccess::rootPath(state) = "/tmp";
    state.setGitBusy(true);
    r = test::runTask(state.pushChanges("m"));
    EXPECT_EQ(r.stderrText, "A sync is already in progress");
    EXPECT_EQ(state.gitState().msg, GitMsg::none);
    state.setGitBusy(false);
}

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
    auto first = git.refreshGitStatus();
    auto second = git.refreshGitStatus();
    auto third = git.refreshGitStatus();
    test::runTask(std::move(first));
    test::runTask(std::move(second));
    test::runTask(std::move(third));
    ASSERT_TRUE(test::waitUntil([&] { return notified == 2; }));
    EXPECT_EQ(git.readCount(), 2);
    // A folder that is not a repository keeps the previous values.
    EXPECT_FALSE(git.lastSnapshot);
    EXPECT_EQ(git.revision, 0);
}

TEST(GitStateRules, ShortErrorLine) {
    setStringsLocale("en");
    const std::string longLine(90, 'x');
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
    test::git(folder.path(), {"init", "-q", "-b", "main"});
    std::vector<std::string> notices;
    GitStateHooks hooks;
    hooks.repositoryPath = [&] { return std::optional<std::string>(folder.path()); };
    hooks.announce = [&](const std::string& text) { notices.push_back(text); };
    GitState git(hooks);

    test::runTask(git.statusInBackground(false));
    EXPECT_TRUE(notices.empty());
    test::writeTextFile(folder.file("a.json"), "{}");
    test::runTask(git.statusInBackground(false));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "You have 1 unpushed file · ⬆️ button top right");
    EXPECT_EQ(git.revision, 1);
    test::writeTextFile(folder.file("b.json"), "{}");
    test::runTask(git.statusInBackground(false));
    EXPECT_EQ(notices.back(), "You have 2 unpushed files · ⬆️ button top right");
}
