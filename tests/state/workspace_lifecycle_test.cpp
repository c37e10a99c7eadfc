/*
 * Opens, switches and reloads workspaces through AppState, and checks which load wins and when
 * outside file changes cause a reload. Two means make the timing exact: a hook that replaces the
 * asynchronous load with promises the test finishes by hand, and a fake clock that moves only when
 * told to. The watcher tests need real files and a drain of pending events before the clock moves.
 * AppConfig is shared between AppState objects, which is how a second one finds the workspace that
 * was last active.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QPromise>

#include <qcoro/qcorotask.h>

#include <unistd.h>

#include "core/json.h"
#include "core/paths.h"
#include "core/spawn.h"
#include "platform/folder_watcher.h"
#include "services/storage/app_config.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "support/fake_clock.h"
#include "support/memory_keychain.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"
#include "support/wait.h"

using namespace tolvex;
using test::writeTextFile;

namespace {

// The file has no items of its own: in this layout the requests are separate files in the same
// folder, written with requestFile.
std::string lifecycleCollectionFile(const std::string& id, const std::string& name) {
    return prettyJson(Json{{"info", {{"_postman_id", id}, {"name", name}}}, {"layout", 2}});
}

// The id follows from the name, "one" giving "id-one", so different names are enough to keep ids
// apart within a test.
std::string requestFile(const std::string& name, int seq, const std::string& url = "https://x.test") {
    return prettyJson(Json{{"id", "id-" + name}, {"name", name}, {"request", {{"url", url}}}, {"seq", seq}});
}

class WorkspaceLifecycleTest : public ::testing::Test {
protected:
    // Writes files without opening anything, so that each test can set hooks, links or broken
    // input before the first load.
    void SetUp() override {
        writeTextFile(root.file("collections/Shop/collection.json"), lifecycleCollectionFile("c-1", "Shop"));
        writeTextFile(root.file("collections/Shop/one.json"), requestFile("one", 0));
        writeTextFile(root.file("team/environments/dev.json"), prettyJson(Json{{"id", "e-1"}, {"name", "dev"}}));
        clock.advance(10'000);  // far from any earlier write stamp
    }
    // Counts the top-level items of the first collection. It gives 0 while no workspace or
    // collection is there, so it can be polled during a load.
    size_t requestCount() {
        const auto& ws = state.workspaceState().workspace();
        return ws && !ws->collections.empty() ? ws->collections[0].items.size() : 0;
    }

    test::TempDataDir data;
    test::FakeClock clock;
    test::MemoryKeychain keychain;
    test::TempWorkspace root;
    AppState state;
};

TEST_F(WorkspaceLifecycleTest, OpensTheRootAndRemembersIt) {
    test::runTask(state.openWorkspace(root.path()));
    EXPECT_FALSE(state.busy());
    EXPECT_EQ(state.workspaces(), (std::vector<std::string>{root.path(), root.path() + "/team"}));
    EXPECT_EQ(state.activeWorkspacePath(), root.path());
    EXPECT_EQ(requestCount(), 1u);
    // The root and the active workspace are stored as two values. The second AppState below is
    // given just the root, so it can learn about "team" from the stored data alone.
    EXPECT_EQ(AppConfig::repoPath(), root.path());
    EXPECT_EQ(AppConfig::activeWorkspace(), root.path());
    EXPECT_TRUE(state.fsWatchActive());

    test::runTask(state.switchWorkspace(root.path() + "/team"));
    EXPECT_EQ(state.activeWorkspacePath(), root.path() + "/team");
    ASSERT_EQ(state.envState().environments.size(), 1u);
    EXPECT_EQ(state.envState().environments[0].name, "dev");

    // Opened again, the remembered sub-workspace comes back.
    AppState again;
    test::runTask(again.openWorkspace(root.path()));
    EXPECT_EQ(again.activeWorkspacePath(), root.path() + "/team");
}

TEST_F(WorkspaceLifecycleTest, AnOpenErrorIsAnnounced) {
    // A plain file stands where a folder is expected, so the open has to fail.
    writeTextFile(root.file("afile"), "x");
    test::runTask(state.openWorkspace(root.file("afile")));
    // The busy flag must drop on the failure path too, or the state would look as if it were still
    // opening.
    EXPECT_FALSE(state.busy());
    const auto notice = state.takeStartupNotice();
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->find("workspace"), std::string::npos) << *notice;
    EXPECT_FALSE(state.activeWorkspacePath());
}

TEST_F(WorkspaceLifecycleTest, AnOlderLoadFinishingLastIsDropped) {
    // Keeps the promises by folder so the test decides which load ends first. It also keeps them
    // alive: a QPromise destroyed before it is finished cancels its future.
    std::map<std::string, std::shared_ptr<QPromise<Workspace>>> pending;
    state.workspaceHooks().loadAsync = [&](const std::string& folder) {
        auto promise = std::make_shared<QPromise<Workspace>>();
        promise->start();
        pending[folder] = promise;
        return promise->future();
    };
    const auto finish = [&](const std::string& folder) {
        Workspace ws;
        ws.path = folder;
        pending.at(folder)->addResult(ws);
        pending.at(folder)->finish();
    };
    const std::string a = root.path();
    const std::string b = root.path() + "/team";
    // QCoro tasks begin running at the call, so both loads have gone through the hook, older
    // first, before either one is finished. Otherwise pending.at() would throw.
    auto older = state.loadWorkspaceDir(a);
    auto newer = state.loadWorkspaceDir(b);
    finish(b);
    EXPECT_TRUE(test::runTask(std::move(newer)).value());
    finish(a);
    // The older load did read its workspace, but it reports false because a newer one was
    // requested after it. The active path therefore stays on b.
    EXPECT_FALSE(test::runTask(std::move(older)).value());
    EXPECT_EQ(state.activeWorkspacePath(), b);
}

// A reload still reading when its state goes away (the window closed, or the next test) must
// not touch the destroyed state when the read finishes.
TEST_F(WorkspaceLifecycleTest, AReloadOutlivingItsStateDoesNotResume) {
    test::runTask(state.openWorkspace(root.path()));
    auto promise = std::make_shared<QPromise<Workspace>>();
    promise->start();
    {
        auto doomed = std::make_unique<AppState>();
        // Opened with the ordinary load first; the hook set afterwards holds back just the reload.
        test::runTask(doomed->openWorkspace(root.path()));
        doomed->workspaceHooks().loadAsync = [promise](const std::string&) { return promise->future(); };
        // The task is handed to spawn and nobody waits for it, so it is still suspended on the
        // promise when doomed is destroyed at the closing brace.
        spawn(doomed->reloadWorkspace(), "reload");
    }
    Workspace ws;
    ws.path = root.path();
    promise->addResult(ws);
    promise->finish();
    // Finishing the promise may queue the continuation, so the event loop gets several turns in
    // which a wrong resume would show itself.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(requestCount(), 1u);
}

TEST_F(WorkspaceLifecycleTest, WatcherReloadsOnceAfterOutsideBurstsOnly) {
    test::runTask(state.openWorkspace(root.path()));
    ASSERT_TRUE(state.fsWatchActive());
    FolderWatcher& watcher = *state.folderWatcher();
    // The order matters: drain lets the watcher take in pending events at the present fake time,
    // and the advance then counts as quiet time after them.
    const auto settle = [&](int ms) {
        watcher.drain();
        clock.advance(ms);
    };
    const auto waitReloaded = [&](size_t requests) {
        return test::waitUntil([&] { return requestCount() == requests; });
    };

    // Another program rewrites twenty request files.
    for (int i = 0; i < 20; ++i)
        writeTextFile(root.file("collections/Shop/r" + std::to_string(i) + ".json"), requestFile("r" + std::to_string(i), i + 1));
    // The reload is due after 900 ms of quiet: nothing at 899, and the one millisecond that
    // follows sets off a single reload for all twenty files.
    settle(899);
    EXPECT_EQ(state.externalReloadCount(), 0);
    settle(1);
    EXPECT_EQ(state.externalReloadCount(), 1);
    // The counter rises when the reload is set off, while the reading ends later, so the result is
    // polled: the original request plus twenty makes 21.
    ASSERT_TRUE(waitReloaded(21));
    settle(5000);
    EXPECT_EQ(state.externalReloadCount(), 1);

    // The application's own save.
    Collection& shop = state.workspaceState().mutableWorkspace()->collections[0];
    // The edit goes through the live workspace and is saved by Storage, so a file in the watched
    // folder does change. The counter must still stay at 1.
    shop.items[0].request->url = "https://changed.test";
    ASSERT_TRUE(Storage::saveCollection(root.path(), shop));
    settle(5000);
    EXPECT_EQ(state.externalReloadCount(), 1);

    // Under .git, or not a JSON file: ignored. ".github" is not ".git".
    writeTextFile(root.file(".git/refs/heads/x.json"), "{}");
    // Both files under .git end in .json, so only their folder can rule them out. notes.txt lies
    // in a collection folder, so only its ending can.
    writeTextFile(root.file(".git/index.json"), "{}");
    writeTextFile(root.file("collections/Shop/notes.txt"), "x");
    settle(5000);
    EXPECT_EQ(state.externalReloadCount(), 1);
    writeTextFile(root.file(".github/settings.json"), "{}");
    settle(1000);
    EXPECT_EQ(state.externalReloadCount(), 2);
}

TEST_F(WorkspaceLifecycleTest, LinkLoopsDoNotHangTheWatcher) {
    // Both links lead back to the root, one from inside a collection and one from the root itself.
    // Following them would give loop/loop/... without end.
    ASSERT_EQ(::symlink(root.path().c_str(), root.file("collections/Shop/loop").c_str()), 0);
    ASSERT_EQ(::symlink(root.path().c_str(), root.file("loop").c_str()), 0);
    test::runTask(state.openWorkspace(root.path()));
    ASSERT_TRUE(state.fsWatchActive());
    // SetUp makes five real folders with the root: collections, Shop, team and environments are
    // the others. Staying under 10 shows the links were not walked.
    EXPECT_LT(state.folderWatcher()->watchedFolders(), 10u);
    EXPECT_EQ(requestCount(), 1u);
}

// Matches a whole path segment: ".github" merely begins with ".git" and "a.git" merely ends with
// it, so neither counts.
TEST(FolderWatcherPaths, GitBySegment) {
    struct Case {
        const char* path;
        bool git;
    };
    for (const Case& c : std::vector<Case>{{"/w/.git/index", true}, {"/w/.git", true}, {"/w/.github/x.json", false},
                                          {"/w/a.git/x.json", false}, {"/w/collections/x.json", false}}) {
        EXPECT_EQ(FolderWatcher::isInsideGitFolder(c.path), c.git) << c.path;
    }
}

}  // namespace
