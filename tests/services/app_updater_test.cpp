// The update check: version comparison, the feed read over loopback HTTP and every six hours, and
// the update notice the application state derives from the workspace's "version.json".
#include <gtest/gtest.h>

#include <atomic>

#include "core/json.h"
#include "l10n/strings.h"
#include "services/http/http_service.h"
#include "services/storage/app_config.h"
#include "services/updater/app_updater.h"
#include "state/app_state.h"
#include "support/app_state_access.h"
#include "support/fake_clock.h"
#include "support/loopback_server.h"
#include "support/memory_keychain.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"
#include "support/wait.h"

using namespace tolvex;

TEST(UpdateCheck, VersionComparison) {
    const struct {
        const char* a;
        const char* b;
        bool newer;
    } cases[] = {
        {"2.10.0", "2.9.9", true},  {"2.9.9", "2.10.0", false}, {"2.9.0+5", "2.9.0+1", false},
        {"3", "2.9.9", true},       {"2.9.0.1", "2.9.0", false}, {"2.x.1", "2.0.0", true},
        {"2.9.0", "2.9.0", false},  {" 2 . 9 . 1 ", "2.9.0", true}, {"", "0.0.0", false},
        {"2.9.1", "2.9", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isNewerVersion(c.a, c.b), c.newer) << c.a << " vs " << c.b;
        // The application state has its own entry point for the comparison, and both must give the
        // same verdict for every pair.
        EXPECT_EQ(AppState::isNewerVersion(c.a, c.b), c.newer) << c.a << " vs " << c.b;
    }
}

// The address is trimmed and kept only with an http or https scheme. Everything else answers
// nullopt, so a feed or a workspace file cannot make the application offer a local file or a
// script as its download page.
TEST(UpdateCheck, OnlyHttpPagesAreOffered) {
    EXPECT_EQ(downloadPage(" https://tolvex.app/download "), "https://tolvex.app/download");
    EXPECT_EQ(downloadPage("http://example.com/x"), "http://example.com/x");
    EXPECT_EQ(downloadPage("file:///etc/passwd"), std::nullopt);
    EXPECT_EQ(downloadPage("javascript:alert(1)"), std::nullopt);
    EXPECT_EQ(downloadPage(""), std::nullopt);
}

namespace {

// Lets the updater reach a feed: test runs are marked so that nothing else does.
class UpdateFeedTest : public ::testing::Test {
protected:
    // The updater's state, the configuration and the text locale are static and outlive a test, so
    // each test starts by resetting them. The locale must be English because the notices are
    // compared word for word.
    void SetUp() override {
        qunsetenv(AppUpdater::kTestModeVariable);
        AppUpdater::reset();
        AppConfig::resetForTests();
        setStringsLocale("en");
        // The handler reads status and body anew on each request, so a test changes the feed's
        // answer without registering another route. A request is counted before its status is set,
        // so failed reads count as well.
        feed.server().Get("/feed.json", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.status = status.load();
            res.set_content(body, "application/json");
        });
        ASSERT_TRUE(feed.start());
    }
    void TearDown() override {
        // The shared client's kept-alive connection would hold the server's shutdown for seconds.
        HttpService::resetClient();
        // Static updater state would otherwise carry this test's feed into the next one.
        AppUpdater::reset();
        // SetUp removed the marker for the whole process; putting it back keeps tests outside this
        // fixture away from any feed.
        qputenv(AppUpdater::kTestModeVariable, "true");
    }
    // Takes effect from the next request on. The body has no lock, so call this between requests
    // and not while one is running.
    void serve(const Json& doc) { body = compactJson(doc); }

    test::TempDataDir data;
    test::LoopbackServer feed;
    // Atomic because httplib runs its handlers on threads of its own while the test reads the
    // count.
    std::atomic<int> hits{0};
    std::atomic<int> status{200};
    std::string body = "{}";
};

}  // namespace

TEST_F(UpdateFeedTest, ANewerFeedVersionIsAnnouncedWithItsDownloadPage) {
    serve({{"version", "9.0.0"}, {"url", "https://tolvex.app/download"}, {"message", "faster"}});
    std::optional<UpdateInfo> seen;
    AppUpdater::setOnNewer([&](const UpdateInfo& info) { seen = info; });

    test::runTask(AppUpdater::init(feed.url("/feed.json")));
    EXPECT_TRUE(AppUpdater::ready());
    EXPECT_EQ(AppUpdater::feed(), feed.url("/feed.json"));
    // An ASSERT, since the lines below dereference the optional.
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->version, "9.0.0");
    EXPECT_EQ(seen->url, "https://tolvex.app/download");
    EXPECT_EQ(seen->message, "faster");
    EXPECT_EQ(hits, 1);

    // The same feed again makes no further check; a blank one changes nothing.
    test::runTask(AppUpdater::init(" " + feed.url("/feed.json") + " "));
    test::runTask(AppUpdater::init("   "));
    EXPECT_EQ(hits, 1);
    EXPECT_TRUE(AppUpdater::ready());

    // A manual check reads the feed again.
    serve({{"version", AppUpdater::runningVersion()}});
    const UpdateCheckOutcome now = test::runTask(AppUpdater::checkNow());
    EXPECT_TRUE(now.ok);
    EXPECT_FALSE(now.newer);
    EXPECT_EQ(hits, 2);
}

TEST_F(UpdateFeedTest, AFailedReadLeavesTheUpdaterNotReady) {
    // After a failed read the updater keeps no feed address. That is what lets the same address be
    // tried again, while after a good read a repeated init makes no request.
    status = 500;
    test::runTask(AppUpdater::init(feed.url("/feed.json")));
    EXPECT_FALSE(AppUpdater::ready());
    EXPECT_FALSE(AppUpdater::feed());
    // The same feed is tried again on the next call.
    status = 200;
    serve({{"version", "0.1.0"}});
    test::runTask(AppUpdater::init(feed.url("/feed.json")));
    EXPECT_TRUE(AppUpdater::ready());
    // One failed read and one good one. Being older than the running version does not stop 0.1.0
    // from making the updater ready.
    EXPECT_EQ(hits, 2);

    // Valid JSON with status 200 but no version is still a failed check, and it must come with an
    // error text.
    serve({{"nothing", true}});
    const UpdateCheckOutcome broken = test::runTask(AppUpdater::checkFeed(feed.url("/feed.json")));
    EXPECT_FALSE(broken.ok);
    EXPECT_FALSE(broken.error.empty());
}

TEST_F(UpdateFeedTest, TestRunsNeverReachTheFeed) {
    // Undoes what SetUp did to the marker; init must then end without a single request.
    qputenv(AppUpdater::kTestModeVariable, "true");
    test::runTask(AppUpdater::init(feed.url("/feed.json")));
    EXPECT_EQ(hits, 0);
    EXPECT_FALSE(AppUpdater::ready());
}

TEST_F(UpdateFeedTest, TheWorkspaceVersionFileDrivesTheNoticeAndTheFeed) {
    test::MemoryKeychain keychain;
    test::TempWorkspace root;
    // The feed's own version is kept very low, so the notice checked below can only come from the
    // workspace file.
    serve({{"version", "0.0.1"}});
    test::writeTextFile(root.file("version.json"),
                        prettyJson(Json{{"feed", feed.url("/feed.json")},
                                        {"version", "99.0.0+7"},
                                        {"message", "please update"},
                                        {"url", "https://tolvex.app/team"}}));
    AppState state;
    int notices = 0;
    QObject listener;  // ends the connection with the test body
    QObject::connect(&state.notices(), &Observable::changed, &listener, [&] { ++notices; });
    test::AppStateAccess::rootPath(state) = root.path();
    test::runTask(test::AppStateAccess::checkAppUpdate(state));
    // The version is shown as written, with its "+7", though that suffix plays no part in the
    // comparison.
    EXPECT_EQ(state.updateNotice(),
              "A new version of Tolvex is available: 99.0.0+7 (you have " + AppUpdater::runningVersion() +
                  ") · please update");
    EXPECT_EQ(state.updateUrl(), "https://tolvex.app/team");
    // A lower bound, because the number of change signals per update is not part of the contract.
    EXPECT_GE(notices, 1);
    // The check may finish before the feed it started has been read, so readiness is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return AppUpdater::ready(); }));
    EXPECT_EQ(AppUpdater::feed(), feed.url("/feed.json"));

    // Without a version only the feed is set; an earlier notice stays until dismissed.
    test::writeTextFile(root.file("version.json"), prettyJson(Json{{"message", "x"}}));
    test::runTask(test::AppStateAccess::checkAppUpdate(state));
    EXPECT_TRUE(state.updateNotice());
    // Clears the earlier notice; otherwise the next check could not tell a notice left standing
    // from a new one.
    state.dismissUpdateNotice();

    // An older team version, or an empty message, adds nothing after the version texts.
    test::writeTextFile(root.file("version.json"), prettyJson(Json{{"version", "0.1"}}));
    test::runTask(test::AppStateAccess::checkAppUpdate(state));
    EXPECT_FALSE(state.updateNotice());
    // The version may also be a JSON number, shown here as "100". The refused file address costs
    // only the link: the notice appears, and updateUrl is empty.
    test::writeTextFile(root.file("version.json"),
                        prettyJson(Json{{"version", 100}, {"message", ""}, {"url", "file:///x"}}));
    test::runTask(test::AppStateAccess::checkAppUpdate(state));
    EXPECT_EQ(state.updateNotice(),
              "A new version of Tolvex is available: 100 (you have " + AppUpdater::runningVersion() + ")");
    EXPECT_EQ(state.updateUrl(), std::nullopt);
}

TEST_F(UpdateFeedTest, ANewerFeedVersionReachesTheApplicationState) {
    test::MemoryKeychain keychain;
    // With no workspace path set on the state, the check falls back to this configured feed.
    AppConfig::setUpdateFeedUrl(feed.url("/feed.json"));
    serve({{"version", "42.0.0"}, {"url", "https://tolvex.app/get"}});
    AppState state;
    test::runTask(test::AppStateAccess::checkAppUpdate(state));  // no workspace: the default feed
    // The feed's answer arrives on its own time, after the check itself may have ended.
    ASSERT_TRUE(test::waitUntil([&] { return state.updateNotice().has_value(); }));
    EXPECT_EQ(state.updateNotice(),
              "A new version of Tolvex is available: 42.0.0 (you have " + AppUpdater::runningVersion() + ")");
    EXPECT_EQ(state.updateUrl(), "https://tolvex.app/get");
}

TEST_F(UpdateFeedTest, TheFeedIsReadEverySixHoursUntilAnotherFeedTakesOver) {
    // Must exist before init, so that the timer for the repeated check is set on the fake clock.
    test::FakeClock clock;
    std::atomic<int> otherHits{0};
    feed.server().Get("/other.json", [&otherHits](const httplib::Request&, httplib::Response& res) {
        ++otherHits;
        res.set_content(R"({"version": "0.0.1"})", "application/json");
    });
    serve({{"version", "0.0.1"}});
    test::runTask(AppUpdater::init(feed.url("/feed.json")));
    ASSERT_EQ(hits, 1);
    // The clock counts in milliseconds: 21,600 seconds times 1000 is 21,600,000, which is six
    // hours.
    const std::int64_t interval = std::int64_t{AppUpdater::kCheckIntervalSeconds} * 1000;
    EXPECT_EQ(interval, 21'600'000);
    // Stops one millisecond short of the interval. Pumping gives a read that started too early the
    // chance to show up in the count.
    clock.advance(interval - 1);
    test::pump();
    EXPECT_EQ(hits, 1);
    clock.advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return hits == 2; }));
    // A second full interval shows that the timer is set again after each read and does not fire
    // just once.
    clock.advance(interval);
    ASSERT_TRUE(test::waitUntil([&] { return hits == 3; }));

    // Another workspace's feed: one check of it now, and from then on only it is read.
    test::runTask(AppUpdater::init(feed.url("/other.json")));
    EXPECT_EQ(otherHits, 1);
    EXPECT_EQ(AppUpdater::feed(), feed.url("/other.json"));
    clock.advance(interval);
    ASSERT_TRUE(test::waitUntil([&] { return otherHits == 2; }));
    // The first feed's count stays at 3 after another interval, and one pending timer is left:
    // switching feeds must drop the old timer, or both feeds would be read from then on.
    EXPECT_EQ(hits, 3);
    EXPECT_EQ(clock.pendingTimers(), 1);
}

TEST_F(UpdateFeedTest, WithoutAnyFeedTheUpdaterStaysNotReady) {
    test::MemoryKeychain keychain;
    test::TempWorkspace root;
    // A feed of blanks counts as no feed, and the workspace's old version raises no notice.
    test::writeTextFile(root.file("version.json"), prettyJson(Json{{"feed", "   "}, {"version", "0.0.1"}}));
    AppState state;
    test::AppStateAccess::rootPath(state) = root.path();
    test::runTask(test::AppStateAccess::checkAppUpdate(state));
    // Lets any read that was wrongly started reach the server before the count is checked.
    test::pump();
    EXPECT_FALSE(AppUpdater::ready());
    EXPECT_FALSE(AppUpdater::feed());
    EXPECT_EQ(hits, 0);
}
