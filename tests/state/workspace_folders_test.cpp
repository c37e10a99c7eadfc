/*
 * Drives AppState through creating, renaming and deleting workspaces, importing collections and
 * refusing a layout migration, using real temporary folders and a fake clock. SetUp writes a root
 * workspace with one collection and a "team" child, then opens the root, so a test body starts
 * with the root active. Checks look at three places that have to agree: the live state, the
 * folders on disk and the per-folder session data in AppConfig. Create, rename and delete return
 * before the switch to another folder has landed, so those tests poll for the new path before they
 * go on. The last test builds its own large workspace and measures how long the event loop is held
 * up during an import.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

#include <filesystem>

#include "core/json.h"
#include "core/paths.h"
#include "l10n/strings.h"
#include "services/storage/app_config.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "support/app_state_access.h"
#include "support/expect_ok.h"
#include "support/fake_clock.h"
#include "support/memory_keychain.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"
#include "support/wait.h"

using namespace tolvex;
using test::writeTextFile;
namespace fs = std::filesystem;

namespace {

class WorkspaceFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected texts are English, and the locale is set outside the fixture object, so it
        // stays in force after the test. TearDown therefore sets "es" again.
        setStringsLocale("en");
        writeTextFile(root.file("collections/Shop/collection.json"),
                      prettyJson(Json{{"info", {{"_postman_id", "c-1"}, {"name", "Shop"}}}, {"layout", 2}}));
        writeTextFile(root.file("team/environments/dev.json"), prettyJson(Json{{"id", "e-1"}, {"name", "dev"}}));
        clock.advance(10'000);
        test::runTask(state.openWorkspace(root.path()));
    }
    void TearDown() override { setStringsLocale("es"); }
    // Polls because createWorkspace, renameWorkspace and deleteWorkspace are plain calls whose
    // folder switch completes later. A failed ASSERT leaves just this helper, not the calling
    // test, so the path is printed to make the failure readable.
    void waitForOpen(const std::string& folder) {
        ASSERT_TRUE(test::waitUntil([&] { return state.activeWorkspacePath() == folder; })) << folder;
    }
    // Runs the switch task to its end, so the path can be checked at once without polling.
    void open(const std::string& folder) {
        test::runTask(state.switchWorkspace(folder));
        ASSERT_EQ(state.activeWorkspacePath(), folder);
    }

    // Members are built in this order and destroyed in reverse: state comes last so that the data
    // folder, clock, keychain and root exist before it and outlive it.
    test::TempDataDir data;
    test::FakeClock clock;
    test::MemoryKeychain keychain;
    test::TempWorkspace root;
    AppState state;
};

TEST_F(WorkspaceFoldersTest, CreateMakesADirectChildAndSwitchesToIt) {
    // The outer spaces are trimmed for both results, but the inner one is treated differently: the
    // folder becomes Payments_API while the display name stays "Payments API".
    EXPECT_TRUE(state.createWorkspace("  Payments API  "));
    const std::string folder = root.path() + "/Payments_API";
    waitForOpen(folder);
    EXPECT_TRUE(Storage::isWorkspaceFolder(folder));
    EXPECT_EQ(state.workspaceName(folder), "Payments API");
    EXPECT_NE(std::find(state.workspaces().begin(), state.workspaces().end(), folder), state.workspaces().end());
    // Payments_API is active by now, yet the clash is with root/team: new workspaces go beneath
    // the root, whichever workspace is open.
    EXPECT_EQ(test::errorOf(state.createWorkspace("team")), "A workspace named \"team\" already exists");
}

TEST_F(WorkspaceFoldersTest, NamesThatCannotBeAChildFolderAreRefused) {
    // The first two are empty after trimming. The others begin with a dot, which would give a
    // hidden folder, the folder itself or its parent.
    for (const char* name : {"", "   ", ".", "..", ".hidden", "../outside"}) {
        const std::string error = test::errorOf(state.createWorkspace(name));
        // "../outside" slugs to "..outside": a hidden name, refused like the others.
        EXPECT_EQ(error, "Invalid name") << name;
    }
    // Joined to the root unslugged, "../outside" would have landed beside the root, so that is the
    // place to look.
    EXPECT_FALSE(fs::exists(fs::path(root.path()).parent_path() / "outside"));
    EXPECT_EQ(state.activeWorkspacePath(), root.path());
}

TEST_F(WorkspaceFoldersTest, RenameRootOnlyChangesItsDisplayName) {
    // "(root)" stands in until a display name has been stored for the root.
    EXPECT_EQ(state.workspaceName(root.path()), "(root)");
    EXPECT_EQ(test::errorOf(state.renameWorkspace("  ")), "Invalid name");
    // The root's folder is the one the user opened, so a rename stores a name and leaves the path
    // alone. For a sub-workspace the same call moves the folder.
    EXPECT_TRUE(state.renameWorkspace("Company"));
    EXPECT_EQ(state.workspaceName(root.path()), "Company");
    EXPECT_EQ(state.activeWorkspacePath(), root.path());
}

TEST_F(WorkspaceFoldersTest, RenameSubWorkspaceMovesFolderAndSession) {
    const std::string team = root.path() + "/team";
    open(team);
    // Session data is filed under the folder path. Planting a tab here lets the end of the test
    // see whether it followed the move.
    AppConfig::setOpenTabs(team, {"r:c-1:x"}, 0);
    // "team" slugs to the name the folder already has, so the call succeeds without storing a
    // display name, as the next check shows.
    EXPECT_TRUE(state.renameWorkspace("team"));  // same slug: nothing at all
    EXPECT_FALSE(Storage::rootWorkspaceName(team));
    EXPECT_EQ(test::errorOf(state.renameWorkspace("")), "Invalid name");
    EXPECT_EQ(test::errorOf(state.renameWorkspace("..")), "Invalid name");
    // A bare directory with nothing in it is enough to block the name; it need not be a workspace.
    fs::create_directory(root.path() + "/taken");
    EXPECT_EQ(test::errorOf(state.renameWorkspace("taken")), "A workspace named \"taken\" already exists");

    EXPECT_TRUE(state.renameWorkspace("Core Team"));
    const std::string renamed = root.path() + "/Core_Team";
    waitForOpen(renamed);
    EXPECT_FALSE(fs::exists(team));
    EXPECT_EQ(state.workspaceName(renamed), "Core Team");
    // The tab list must be found under the new path and be gone from the old one. Otherwise a
    // later workspace called "team" would inherit these tabs.
    EXPECT_EQ(AppConfig::openTabs(renamed).references, std::vector<std::string>{"r:c-1:x"});
    EXPECT_TRUE(AppConfig::openTabs(team).references.empty());
}

TEST_F(WorkspaceFoldersTest, DeleteNeverTouchesTheRoot) {
    // The root is active here, so the call is refused and the collection file has to survive.
    EXPECT_FALSE(state.deleteWorkspace());
    EXPECT_TRUE(fs::exists(root.file("collections/Shop/collection.json")));

    const std::string team = root.path() + "/team";
    open(team);
    EXPECT_TRUE(state.deleteWorkspace());
    EXPECT_FALSE(fs::exists(team));
    // The deleted folder was the active one, so the state falls back to the root.
    waitForOpen(root.path());
    EXPECT_EQ(state.workspaces(), std::vector<std::string>{root.path()});
}

TEST_F(WorkspaceFoldersTest, ImportsOrderAndMerge) {
    // The order file lists c-1 alone. The imported c-2 is not in it and goes after the listed
    // ones, giving Shop, Alpha although Alpha sorts first by name.
    writeTextFile(root.file("collections.order.json"), R"(["c-1"])");
    test::TempWorkspace outside;
    const std::string file = outside.file("zeta.json");
    writeTextFile(file, prettyJson(Json{{"info", {{"_postman_id", "c-2"}, {"name", "Alpha"}}}, {"item", Json::array()}}));
    EXPECT_EQ(test::runTask(state.importFile(file)).value(), "collection");
    // Reads the live workspace at each call, so the same lambda shows the order before and after
    // the second import.
    const auto names = [&] {
        std::vector<std::string> out;
        for (const auto& c : state.workspaceState().workspace()->collections) out.push_back(c.name);
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"Shop", "Alpha"}));  // the order file, not the name

    writeTextFile(outside.file("backup/b.json"),
                  prettyJson(Json{{"info", {{"_postman_id", "c-3"}, {"name", "apple"}}}, {"item", Json::array()}}));
    // The collection tree follows the workspace's own notifications.
    int treeChanges = 0;
    QObject::connect(&state.workspaceState(), &Observable::changed, [&treeChanges] { ++treeChanges; });
    EXPECT_EQ(test::runTask(state.importFromBackup(outside.file("backup")))->count, 1);
    EXPECT_GE(treeChanges, 1);
    // A plain byte comparison would give Alpha, Shop, apple, since capitals sort before small
    // letters.
    EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "apple", "Shop"}));  // by name, any case

    EXPECT_EQ(test::runTask(state.mergeLocalDataFrom(root.path())), 0);  // its own folder: nothing
}

TEST_F(WorkspaceFoldersTest, MigrationWaitsForGit) {
    // AppStateAccess hands out a writable reference to the count, so no old-layout files are
    // needed to get past zero.
    test::AppStateAccess::legacyCount(state) = 2;
    state.gitState().busy = true;
    state.migrateLayoutNow();
    // The refusal has already left its notice, so clearing the flag does not take it away.
    state.gitState().busy = false;
    EXPECT_EQ(state.takeStartupNotice(), "Wait for the sync to finish and try again.");
    EXPECT_EQ(state.legacyCount(), 2);  // the banner stays
}

}  // namespace

// A 100,000-request collection is read, checked and written on a worker: while it works the event
// loop keeps turning (a timer on it never waits long, the progress reports arrive), and at the end
// the collection lands whole, in the workspace and on disk. The bound here is generous for a busy
// machine; bench/import_bench measures the longest wait against 50 ms.
TEST_F(WorkspaceFoldersTest, AHundredThousandRequestsImportWhileTheEventLoopRuns) {
    constexpr int kRequests = 100'000;
    // The workspace lives in memory where the system offers it: on a disk, deleting 100,000
    // flushed files afterwards takes minutes on a busy machine.
    QTemporaryDir memoryFolder(QStringLiteral("/dev/shm/tolvex-import-XXXXXX"));
    // Takes over when /dev/shm cannot be used and memoryFolder is invalid. Both objects remove
    // their folder when they go out of scope.
    QTemporaryDir diskFolder;
    const std::string folder = (memoryFolder.isValid() ? memoryFolder : diskFolder).path().toStdString();
    test::runTask(state.openWorkspace(folder));
    ASSERT_EQ(state.activeWorkspacePath(), folder);

    Json folders = Json::array();
    // Makes 100 folders of 1,000 requests with running numbers: folder f3 holds r3000 to r3999.
    for (int f = 0; f < kRequests / 1000; ++f) {
        Json items = Json::array();
        for (int r = f * 1000; r < (f + 1) * 1000; ++r)
            items.push_back({{"name", "r" + std::to_string(r)}, {"request", {{"method", "GET"}, {"url", "https://a.test/" + std::to_string(r)}}}});
        folders.push_back({{"name", "f" + std::to_string(f)}, {"item", std::move(items)}});
    }
    test::TempWorkspace outside;
    const std::string file = outside.file("many.json");
    writeTextFile(file, Json{{"info", {{"_postman_id", "c-many"}, {"name", "Many"}}}, {"item", std::move(folders)}}.dump());

    int ticks = 0;
    qint64 longestWaitMs = 0;
    QElapsedTimer sinceTick;
    QTimer timer;
    timer.setInterval(5);
    // restart() returns the time since the previous tick and begins a new measurement, so the
    // maximum is the longest gap between two ticks.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        longestWaitMs = std::max(longestWaitMs, sinceTick.restart());
    });
    std::vector<std::pair<std::size_t, std::size_t>> reports;
    timer.start();
    sinceTick.start();
    const auto kind = test::runTask(state.importFile(file, [&](std::size_t written, std::size_t total) {
        reports.push_back({written, total});
    }));
    // The stretch after the last tick has not been measured by any timeout. Without this line a
    // block at the very end of the import would go unseen.
    longestWaitMs = std::max(longestWaitMs, sinceTick.elapsed());
    timer.stop();
    ASSERT_EQ(kind.value(), "collection");
    // Work on the UI thread would have held both back until it was done (seconds).
    EXPECT_GE(ticks, 5);
    EXPECT_LT(longestWaitMs, 2000) << "the event loop waited " << longestWaitMs << " ms";
    ASSERT_GE(reports.size(), 5u);
    EXPECT_EQ(reports.back().first, reports.back().second);
    // The total counts requests, folders and the collection itself: 100,000 + 100 + 1 = 100,101.
    EXPECT_EQ(reports.back().second, static_cast<std::size_t>(kRequests + kRequests / 1000 + 1));

    // Requests sit inside folders, so the walk has to go below the top level; folders add nothing
    // to the sum.
    const auto count = [](const Collection& c) {
        int n = 0;
        c.forEachItem([&n](const Item& item) { n += item.isFolder() ? 0 : 1; });
        return n;
    };
    ASSERT_EQ(state.collections().size(), 1u);
    EXPECT_EQ(state.collections()[0].id, "c-many");
    EXPECT_EQ(count(state.collections()[0]), kRequests);
    // Without the reset, load could answer from what Storage remembers of the import instead of
    // proving what the files hold.
    Storage::resetDiskCache();
    const Workspace onDisk = Storage::load(folder);
    ASSERT_EQ(onDisk.collections.size(), 1u);
    EXPECT_EQ(count(onDisk.collections[0]), kRequests);
    EXPECT_TRUE(onDisk.skipped.empty());
}
