/*
 * Tests AppState itself rather than its tabs: how changes in its sub-states reach its own version
 * and listeners, and how scale, language, theme, accent and notices behave. The tests work on a
 * bare state without an opened workspace. Where a value has no public setter in use here,
 * AppStateAccess writes it directly, and the public interface is then used to observe the effect.
 */
#include <gtest/gtest.h>

#include <functional>

#include "l10n/strings.h"
#include "services/storage/app_config.h"
#include "state/app_state.h"
#include "support/app_state_access.h"
#include "support/fake_clock.h"
#include "support/memory_keychain.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"

using namespace tolvex;

class AppStateTest : public ::testing::Test {
protected:
    // This and the two fakes come before the state, so they are set up before it is constructed
    // and destroyed after it. The state takes none of them as an argument, which makes the order
    // of these members matter.
    test::TempDataDir data;
    test::FakeClock clock;
    test::MemoryKeychain keychain;
    AppState state;
};

TEST_F(AppStateTest, SubStatesThatNotifyTheAppStateBumpItsVersion) {
    struct Case {
        const char* name;
        std::function<Observable&(AppState&)> get;
        // True if a notification of the sub-state must also count as a change of the AppState; the
        // others have to be listened to directly.
        bool reachesAppState;
    };
    const std::vector<Case> cases = {
        {"tabs", [](AppState& s) -> Observable& { return s.tabsState(); }, true},
        {"workspace", [](AppState& s) -> Observable& { return s.workspaceState(); }, true},
        {"env", [](AppState& s) -> Observable& { return s.envState(); }, true},
        {"history", [](AppState& s) -> Observable& { return s.historyState(); }, true},
        {"git", [](AppState& s) -> Observable& { return s.gitState(); }, true},
        {"layout", [](AppState& s) -> Observable& { return s.layout(); }, false},
        {"flowRuns", [](AppState& s) -> Observable& { return s.flowRunState(); }, false},
        {"appearance", [](AppState& s) -> Observable& { return s.appearance(); }, false},
        {"notices", [](AppState& s) -> Observable& { return s.notices(); }, false},
    };
    for (const auto& c : cases) {
        int heard = 0;
        // The connection is kept because it must be cut at the end of each round. The lambda
        // refers to the round's own counter, and a later notification would write to a variable
        // that no longer exists.
        auto conn = QObject::connect(&state, &Observable::changed, [&] { ++heard; });
        const auto before = state.version();
        c.get(state).notifyListeners();
        // Exact numbers, so a notification forwarded twice fails just like one that is lost.
        EXPECT_EQ(state.version() - before, c.reachesAppState ? 1u : 0u) << c.name;
        EXPECT_EQ(heard, c.reachesAppState ? 1 : 0) << c.name;
        QObject::disconnect(conn);
    }
}

TEST_F(AppStateTest, DraftsCollectionExistsFromCreation) {
    EXPECT_EQ(state.draftsCollection().id, "__drafts__");
    EXPECT_TRUE(state.draftsCollection().items.empty());
}

TEST_F(AppStateTest, SubStatesAreCreatedOnceAndKept) {
    EXPECT_EQ(&state.tabsState(), &state.tabsState());
    EXPECT_EQ(&state.gitState(), &state.gitState());
    // Set after the git state already exists. The hook must read the path at the time of the call,
    // not a copy from creation.
    test::AppStateAccess::rootPath(state) = "/repo";
    EXPECT_EQ(state.gitState().hooks().repositoryPath(), std::optional<std::string>("/repo"));
}

TEST_F(AppStateTest, ZoomStepsClampAndRound) {
    state.setUiScale(1.45);
    state.zoomIn();
    // Exact comparison of doubles works here because each step is rounded. Without that, repeated
    // steps would drift away from values such as 1.5.
    EXPECT_EQ(state.uiScale(), 1.5);
    state.zoomIn();
    EXPECT_EQ(state.uiScale(), 1.5);
    state.setUiScale(0.85);
    state.zoomOut();
    EXPECT_EQ(state.uiScale(), 0.8);
    state.zoomReset();
    // More steps than fit below the limit, so the last ones must leave the scale at exactly 1.5,
    // which is also the value stored.
    for (int i = 0; i < 10; ++i) state.zoomIn();
    EXPECT_EQ(state.uiScale(), 1.5);
    EXPECT_EQ(AppConfig::uiScale(), 1.5);
}

TEST_F(AppStateTest, ScaleChangeNotifiesAppearanceThenAppState) {
    std::vector<std::string> order;
    // Both listeners write to one list, so the test covers the order of the two notifications as
    // well as their number.
    QObject::connect(&state.appearance(), &Observable::changed, [&] { order.push_back("appearance"); });
    QObject::connect(&state, &Observable::changed, [&] { order.push_back("app"); });
    state.setUiScale(1.1);
    EXPECT_EQ(order, (std::vector<std::string>{"appearance", "app"}));
}

TEST_F(AppStateTest, LanguageThemeAndAccentPersistAndNotify) {
    int heard = 0;
    QObject::connect(&state.appearance(), &Observable::changed, [&] { ++heard; });
    // Starts from another language, so that the switch to "en" is visible.
    setStringsLocale("es");
    state.setLanguage("en");
    EXPECT_EQ(str()->localeName(), "en");
    state.setLanguage("system");
    state.setThemeMode("dark");
    state.setAccent(0xFF112233u);
    // One notification for each of the four setter calls, including the change to "system".
    EXPECT_EQ(heard, 4);
    EXPECT_EQ(str()->localeName(), "en") << "system leaves the texts until the view resolves";
    EXPECT_FALSE(state.locale());
    EXPECT_EQ(state.themeModeName(), "dark");
    EXPECT_EQ(state.accentValue(), 0xFF112233u);
}

TEST(IsNewerVersion, Table) {
    struct Case {
        const char *a, *b;
        bool newer;
    };
    // Parts compare as numbers, so 10 is above 9. Anything after "+" is ignored, as are a fourth
    // part and spaces. A missing or unreadable part counts as 0: "2.x.1" becomes 2.0.1, which is
    // above 2.0.0.
    const std::vector<Case> cases = {
        {"2.10.0", "2.9.9", true}, {"2.9.0+5", "2.9.0+1", false}, {"3", "2.9.9", true},
        {"2.9.0.1", "2.9.0", false}, {"2.x.1", "2.0.0", true},   {"2.9.0", "2.9.0", false},
        {"2.8.9", "2.9.0", false},  {" 2 . 9 . 1 ", "2.9.0", true},
    };
    for (const auto& c : cases) EXPECT_EQ(AppState::isNewerVersion(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST_F(AppStateTest, NoticesAreOneShot) {
    state.announce("hola");
    EXPECT_EQ(state.takeStartupNotice(), "hola");
    EXPECT_FALSE(state.takeStartupNotice());
    test::AppStateAccess::legacyCount(state) = 3;
    int notices = 0;
    // Connected after the announcement, so the count of two below comes from the two dismissals
    // alone.
    QObject::connect(&state.notices(), &Observable::changed, [&] { ++notices; });
    state.dismissMigration();
    EXPECT_EQ(state.legacyCount(), 0);
    test::AppStateAccess::updateNotice(state) = "x";
    state.dismissUpdateNotice();
    EXPECT_FALSE(state.updateNotice());
    EXPECT_EQ(notices, 2);
}

TEST_F(AppStateTest, BootRereadsSettingsAndNotifies) {
    // Written after the state was constructed, so these values can reach it only if boot() reads
    // the file again.
    test::writeTextFile(data.dataDir() + "/config.json", R"({"uiScale": 1.3, "languageCode": "es"})");
    setStringsLocale("en");
    const auto before = state.version();
    test::runTask(state.boot());
    EXPECT_EQ(state.uiScale(), 1.3);
    EXPECT_EQ(str()->localeName(), "es");
    // Asks for an increase and not an exact number, as boot() may notify more than once.
    EXPECT_GT(state.version(), before);
}
