/*
 * Exercises the settings store, a process-wide map in memory that is read from and written to one
 * JSON file. Every test starts by loading, directly or through the fixture, because the map would
 * otherwise carry over from the test before. Setters change the map at once; most then hand it to
 * a background write, while panel sizes wait for a quiet period measured on a clock the tests
 * advance by hand. A test therefore has to wait for running saves before it reads, replaces or
 * removes the file.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QThread>

#include "core/json.h"
#include "core/paths.h"
#include "core/worker_pool.h"
#include "services/storage/app_config.h"
#include "services/storage/data_files.h"
#include "support/fake_clock.h"
#include "support/temp_dirs.h"
#include "support/wait.h"

using namespace tolvex;
using test::readTextFile;
using test::writeTextFile;

// Each test gets a fresh fixture, with its own data folder and clock. The folder is declared
// first, so it is set up before the clock and torn down after it.
class AppConfigTest : public ::testing::Test {
protected:
    test::TempDataDir data;
    test::FakeClock clock;
    std::string file() const { return data.dataDir() + "/config.json"; }
    // Waits for running saves before reading. Text that does not decode becomes a null Json, so a
    // check that a key is absent also passes when the file holds nothing usable.
    Json onDisk() const {
        AppConfig::waitForSaves();
        return tryDecode(readTextFile(file())).value_or(Json());
    }
    // Loading comes last because getters answer from the map in memory; changing the file alone
    // does not affect them.
    void store(const std::string& text) {
        AppConfig::waitForSaves();  // no save of ours lands on the text written here
        writeTextFile(file(), text);
        AppConfig::load();
    }
};

TEST_F(AppConfigTest, DefaultsWithoutFile) {
    AppConfig::load();
    EXPECT_EQ(AppConfig::mcpPort(), 8765);
    EXPECT_EQ(AppConfig::mockPort(), 8787);
    EXPECT_EQ(AppConfig::networkTimeoutSeconds(), 60);
    EXPECT_FALSE(AppConfig::allowInsecure());
    EXPECT_TRUE(AppConfig::reuseConnections());
    EXPECT_EQ(AppConfig::accentColor(), 0xFFF54900u);
    EXPECT_EQ(AppConfig::iconTemplate(), "sf");
    EXPECT_EQ(AppConfig::uiScale(), 1.0);
    EXPECT_EQ(AppConfig::sidebarWidth(), 300);
    EXPECT_EQ(AppConfig::terminalPanelHeight(), 280);
    EXPECT_EQ(AppConfig::rightPanelWidth(), 340);
    EXPECT_EQ(AppConfig::responseZone(), "abajo");
    EXPECT_EQ(AppConfig::languageCode(), "system");
    EXPECT_EQ(AppConfig::themeMode(), "system");
    EXPECT_TRUE(AppConfig::respPretty());
    EXPECT_EQ(AppConfig::mcpWritePolicy(), "ask");
    EXPECT_TRUE(AppConfig::mcpAccessTokens().empty());
    EXPECT_FALSE(AppConfig::repoPath());
    EXPECT_FALSE(fileExists(file())) << "loading alone writes nothing";
}

TEST_F(AppConfigTest, StoredValuesOfOtherKindsFallBack) {
    // Each key judges its own value. A port written as 9000.0 is not a whole number and gives
    // 8765, and a 0 is not taken as false, so reuseConnections stays true.
    store(R"({"uiScale": 1, "mcpPort": 9000.0, "mockPort": "x", "networkTimeoutSeconds": 0,
              "allowInsecure": "yes", "reuseConnections": 0, "respPretty": 3, "responseZone": 5,
              "accentColor": "red", "mcpAccessTokens": ["a", 2], "languageCode": null})");
    EXPECT_EQ(AppConfig::uiScale(), 1.0);
    EXPECT_EQ(AppConfig::mcpPort(), 8765);
    EXPECT_EQ(AppConfig::mockPort(), 8787);
    // Zero is of the right kind, so it is kept; the default of 60 applies only when the value is
    // missing or of another kind.
    EXPECT_EQ(AppConfig::networkTimeoutSeconds(), 0);
    EXPECT_FALSE(AppConfig::allowInsecure());
    EXPECT_TRUE(AppConfig::reuseConnections());
    EXPECT_TRUE(AppConfig::respPretty());
    // Text settings convert a number instead of rejecting it, and the elements of the token list
    // are treated alike: 2 becomes "2".
    EXPECT_EQ(AppConfig::responseZone(), "5");
    EXPECT_EQ(AppConfig::accentColor(), AppConfig::kDefaultAccent);
    EXPECT_EQ(AppConfig::mcpAccessTokens(), (std::vector<std::string>{"a", "2"}));
    EXPECT_EQ(AppConfig::languageCode(), "system");
}

TEST_F(AppConfigTest, MalformedOrNonObjectFileGivesDefaults) {
    // Covers broken JSON, valid JSON that is not an object, an empty file and bytes that are not
    // UTF-8. Each leaves the map empty, with nothing taken over in part.
    for (const char* text : {"{not json", "[1,2]", "", "\xff\xfe"}) {
        store(text);
        EXPECT_EQ(AppConfig::mcpPort(), 8765) << text;
        EXPECT_TRUE(AppConfig::data().empty()) << text;
    }
}

TEST_F(AppConfigTest, BrokenFileIsMovedAsideBeforeTheNextSave) {
    const std::string broken = "{\"mcpAccessTokens\": [\"tok-1\"], \"mockPort\": 90";
    store(broken);
    // The first save after the failed load is what moves the old file away. Without that step the
    // new content would replace it and the token inside would be lost.
    AppConfig::setMockPort(9999);
    EXPECT_EQ(onDisk(), Json({{"mockPort", 9999}}));
    const QStringList aside =
        QDir(QString::fromStdString(data.dataDir())).entryList({QStringLiteral("config.json.corrupt-*")}, QDir::Files);
    // Must hold before aside[0] is used below.
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readTextFile(data.dataDir() + "/" + aside[0].toStdString()), broken);
    // The moved file still contains an access token, so it has to stay readable by its owner only.
    EXPECT_EQ(test::fileMode(data.dataDir() + "/" + aside[0].toStdString()), 0600);
    const auto alerts = DataFiles::takeAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    // The alert names the original path, not that of the renamed copy.
    EXPECT_EQ(alerts[0].file, file());
}

TEST_F(AppConfigTest, SettersSaveAtOnceOwnerOnlyAndOnlyTouchedKeys) {
    AppConfig::load();
    AppConfig::setMockPort(9999);
    EXPECT_EQ(onDisk(), Json({{"mockPort", 9999}}));
    EXPECT_EQ(test::fileMode(file()), 0600);
    // Reading directly is fine here, since onDisk() above has already waited for the save.
    EXPECT_EQ(readTextFile(file()), "{\n  \"mockPort\": 9999\n}");
    AppConfig::load();
    EXPECT_EQ(AppConfig::mockPort(), 9999);
}

TEST_F(AppConfigTest, SettingTheStoredValueAgainWritesNothing) {
    AppConfig::load();
    AppConfig::setRepoPath(std::string("/work/repo"));
    // This also waits for the save, so it cannot land on the marker file written next.
    ASSERT_EQ(onDisk().value("repoPath", ""), "/work/repo");
    // Another writer's file stays as it is while the value does not change...
    writeTextFile(file(), "{\"marker\": 1}");
    // The new value is compared with the one in memory. The file no longer holds it, but is not
    // consulted.
    AppConfig::setRepoPath(std::string("/work/repo"));
    EXPECT_EQ(readTextFile(file()), "{\"marker\": 1}");
    // ...and a new value is written at once.
    AppConfig::setRepoPath(std::string("/work/other"));
    EXPECT_EQ(onDisk().value("repoPath", ""), "/work/other");
}

TEST_F(AppConfigTest, PanelSizesAreWrittenOnceAfterQuiet) {
    AppConfig::load();
    AppConfig::setSidebarWidth(310);
    clock.advance(40);
    AppConfig::setSidebarWidth(320);
    clock.advance(40);
    AppConfig::setSidebarWidth(330);
    EXPECT_EQ(AppConfig::sidebarWidth(), 330) << "getters see the value at once";
    EXPECT_FALSE(fileExists(file()));
    // The widths were set at 0, 40 and 80 on the clock, and each call restarts the wait of 300.
    // The write is thus due at 380: this step reaches 379 and the next one triggers it. Without
    // the restart, a write would already have come at 300.
    clock.advance(299);
    EXPECT_FALSE(fileExists(file()));
    clock.advance(1);
    EXPECT_EQ(onDisk()["sidebarWidth"], 330.0);
    EXPECT_FALSE(AppConfig::savePending());
}

TEST_F(AppConfigTest, FlushPendingWritesNowAndNothingLater) {
    AppConfig::load();
    AppConfig::setUiScale(1.2);
    AppConfig::flushPending();
    EXPECT_EQ(onDisk()["uiScale"], 1.2);
    // With the file gone, any later write would show by creating it again.
    QFile::remove(QString::fromStdString(file()));
    clock.advance(1000);
    EXPECT_FALSE(fileExists(file())) << "the cancelled timer must not write again";
}

TEST_F(AppConfigTest, ImmediateSetterAlsoWritesPendingSizes) {
    AppConfig::load();
    AppConfig::setRightPanelWidth(400);
    // Every save writes the whole map, so the width still waiting for its quiet period goes out
    // with the theme, without the clock moving.
    AppConfig::setThemeMode("dark");
    EXPECT_EQ(onDisk()["rightPanelWidth"], 400.0);
    EXPECT_EQ(onDisk()["themeMode"], "dark");
}

TEST_F(AppConfigTest, GitBinaryPathTrimsAndBlankIsNone) {
    AppConfig::load();
    AppConfig::setGitBinaryPath("   ");
    // Subscripting gives null for a stored null and for a missing key, so either form passes.
    EXPECT_TRUE(onDisk()["gitBinaryPath"].is_null());
    EXPECT_FALSE(AppConfig::gitBinaryPath());
    AppConfig::setGitBinaryPath("  /usr/bin/git ");
    EXPECT_EQ(AppConfig::gitBinaryPath(), "/usr/bin/git");
    // The blank rule also applies on reading, for a value that never went through the setter.
    store(R"({"gitBinaryPath": "  "})");
    EXPECT_FALSE(AppConfig::gitBinaryPath());
}

TEST_F(AppConfigTest, SessionOperations) {
    AppConfig::load();
    EXPECT_EQ(AppConfig::openTabs("/ws").active, 0);
    EXPECT_TRUE(AppConfig::openTabs("/ws").references.empty());
    AppConfig::setOpenTabs("/ws", {"req:1", "env:2"}, 1);
    EXPECT_EQ(AppConfig::openTabs("/ws").references, (std::vector<std::string>{"req:1", "env:2"}));
    EXPECT_EQ(AppConfig::openTabs("/ws").active, 1);
    // Moves the whole entry, active index included, and leaves nothing under the old key.
    AppConfig::migrateSessionKey("/ws", "/ws2");
    EXPECT_TRUE(AppConfig::openTabs("/ws").references.empty());
    EXPECT_EQ(AppConfig::openTabs("/ws2").active, 1);
    // An empty list removes the entry instead of storing an empty one.
    AppConfig::setOpenTabs("/ws2", {}, 0);
    // Reading through onDisk() also waits, so no running save can bring back the file removed
    // below.
    EXPECT_FALSE(onDisk()["session"].contains("/ws2"));

    // Migrating or clearing a key without an entry writes nothing.
    QFile::remove(QString::fromStdString(file()));
    AppConfig::migrateSessionKey("/nothing", "/else");
    AppConfig::clearOpenTabs("/nothing");
    EXPECT_FALSE(fileExists(file()));
}

TEST_F(AppConfigTest, CollectionEnvironmentsAndTokens) {
    AppConfig::load();
    AppConfig::setEnvForCollection("c1", "e1");
    EXPECT_EQ(AppConfig::envForCollection("c1"), "e1");
    // Passing no environment drops the link for that collection.
    AppConfig::setEnvForCollection("c1", std::nullopt);
    EXPECT_FALSE(AppConfig::envForCollection("c1"));
    AppConfig::addMcpAccessToken("t1");
    AppConfig::addMcpAccessToken("t2");
    EXPECT_EQ(AppConfig::mcpAccessTokens(), (std::vector<std::string>{"t1", "t2"}));
    AppConfig::clearMcpAccessTokens();
    // Clearing removes the key itself and does not leave an empty list behind.
    EXPECT_FALSE(onDisk().contains("mcpAccessTokens"));
    AppConfig::setMcpBridgeToken("bridge");
    EXPECT_EQ(AppConfig::mcpBridgeToken(), "bridge");
    EXPECT_EQ(test::fileMode(file()), 0600);
}

TEST_F(AppConfigTest, RepoPathIsPortableAndMovesWithTheOldFolder) {
    AppConfig::load();
    // A path inside the data folder is stored relative to it and made absolute again by the
    // getter, so the stored text does not depend on where the folder lies.
    AppConfig::setRepoPath(data.dataDir() + "/workspace");
    EXPECT_EQ(onDisk()["repoPath"], "workspace");
    EXPECT_EQ(AppConfig::repoPath(), data.dataDir() + "/workspace");

    // The stored path points into a sibling folder with the old name. Loading swaps that folder
    // for the current one and keeps the rest, "/workspace/team". The file then holds the full
    // path, unlike the relative form the setter writes.
    Json stored = {{"repoPath", data.dataParent() + "/Velmora/workspace/team"}};
    store(prettyJson(stored));
    EXPECT_EQ(AppConfig::repoPath(), data.dataDir() + "/workspace/team");
    EXPECT_EQ(onDisk()["repoPath"], data.dataDir() + "/workspace/team") << "the migration is saved at once";
}

TEST_F(AppConfigTest, WriteFailureIsReportedNotThrown) {
    AppConfig::load();
    // A plain file where the data folder should be makes every write fail.
    std::vector<std::string> errors;
    AppConfig::setSaveErrorHook([&](const std::string& e) { errors.push_back(e); });
    QFile::remove(QString::fromStdString(file()));
    // The folder has to go first, because a file of the same name takes its place.
    QDir(QString::fromStdString(data.dataDir())).removeRecursively();
    writeTextFile(data.dataDir(), "not a folder");
    EXPECT_NO_THROW(AppConfig::setMockPort(1));
    // Finishes the first failing save before the second starts, so each is reported on its own:
    // one from the immediate setter and one from the timer, two in all.
    AppConfig::waitForSaves();
    AppConfig::setSidebarWidth(10);
    EXPECT_NO_THROW(clock.advance(300));
    AppConfig::waitForSaves();
    EXPECT_EQ(errors.size(), 2u);
}

// The write ends with an fsync, which on a busy disk takes tens of milliseconds: a setter hands
// the map over and returns; the file ends with the newest map, and a failure still reaches the
// hook, on the UI thread, without anyone waiting for it.
TEST_F(AppConfigTest, SettersDoNotWaitForTheWrite) {
    AppConfig::load();
    // Every worker held: no write can start until they are let go.
    QThreadPool* pool = workerPool();
    const int workers = pool->maxThreadCount();
    QSemaphore held, letGo;
    for (int i = 0; i < workers; ++i) {
        // Each job signals that it has started and then blocks, so as many jobs as there are
        // workers fill the pool.
        pool->start([&] {
            held.release();
            letGo.acquire();
        });
    }
    // Takes one permit per worker, so it succeeds only once all are blocked. With a worker still
    // free, a save could run and the check for a missing file below would prove nothing.
    ASSERT_TRUE(held.tryAcquire(workers, 10000)) << "the workers did not start";
    AppConfig::setMockPort(9999);
    AppConfig::setThemeMode("dark");
    AppConfig::setMockPort(9001);
    EXPECT_EQ(AppConfig::mockPort(), 9001);
    EXPECT_FALSE(fileExists(file())) << "a setter waited for its write";
    // One permit for each blocked job; with fewer, some workers would stay held.
    letGo.release(workers);
    EXPECT_EQ(onDisk(), Json({{"mockPort", 9001}, {"themeMode", "dark"}}));

    // A failure is reported on the UI thread through the event loop.
    std::vector<std::string> errors;
    // Starts as null so that the thread check below cannot pass unless the hook has run.
    QThread* reportedOn = nullptr;
    AppConfig::setSaveErrorHook([&](const std::string& e) {
        errors.push_back(e);
        reportedOn = QThread::currentThread();
    });
    // No save is running at this point, since onDisk() above waited, so the only failure to come
    // is that of the next setter.
    QDir(QString::fromStdString(data.dataDir())).removeRecursively();
    writeTextFile(data.dataDir(), "not a folder");
    AppConfig::setMockPort(1);
    EXPECT_TRUE(test::waitUntil([&] { return !errors.empty(); }, 10000)) << "the failure was not reported";
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(reportedOn, QCoreApplication::instance()->thread());
    // The file is behind the map, so setting the same value again tries once more.
    AppConfig::setMockPort(1);
    AppConfig::waitForSaves();
    // An unchanged value is skipped only once it has reached the disk. After a failed save the
    // same value is written again, which gives the second error.
    EXPECT_EQ(errors.size(), 2u);
}
