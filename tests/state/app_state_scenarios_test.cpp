// Saved input scenarios of flows, kept per user under the workspace root.
#include <gtest/gtest.h>

#include "services/storage/user_stores.h"
#include "state/app_state.h"
#include "support/app_state_access.h"
#include "support/temp_dirs.h"

using namespace tolvex;

namespace {

// Works on a bare root path with no workspace opened. Tests compare what the state answers with
// what onDisk() loads afresh from the store, and use the counter to see which calls announced a
// change.
class ScenariosTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::AppStateAccess::rootPath(state) = "/work/root-a";
        QObject::connect(&state, &Observable::changed, [this] { ++notified; });
    }
    FlowScenarios onDisk() const { return FlowScenariosStore::load("/work/root-a"); }

    // Declared before the state, so it is made first and destroyed last.
    test::TempDataDir data;
    AppState state;
    int notified = 0;
};

TEST_F(ScenariosTest, SavingTrimsTheNameReplacesAndIgnoresBlankNames) {
    state.guardarEscenario("f1", "   ", {{"a", "1"}});
    EXPECT_TRUE(state.escenariosDe("f1").empty());
    EXPECT_EQ(notified, 0);

    state.guardarEscenario("f1", " smoke ", {{"a", "1"}});
    state.guardarEscenario("f1", "smoke", {{"b", "2"}});
    // " smoke " trims to the same key as "smoke", and the second save replaces the whole map: "a"
    // is gone, not merged with "b".
    EXPECT_EQ(state.escenariosDe("f1"), (std::map<std::string, TextMap>{{"smoke", {{"b", "2"}}}}));
    EXPECT_EQ(onDisk().at("f1").at("smoke"), (TextMap{{"b", "2"}}));
    EXPECT_EQ(notified, 2);
}

TEST_F(ScenariosTest, DeletingTheLastScenarioRemovesTheFlowAndAMissingOneChangesNothing) {
    state.guardarEscenario("f1", "smoke", {{"a", "1"}});
    state.guardarEscenario("f2", "full", {{"b", "2"}});
    const int before = notified;
    // Two kinds of miss: an unknown name in a known flow, then an unknown flow.
    state.borrarEscenario("f1", "nothing");
    state.borrarEscenario("f9", "smoke");
    EXPECT_EQ(notified, before);

    state.borrarEscenario("f1", "smoke");
    // Looks for the flow's own key, so an empty map left under "f1" would fail here.
    EXPECT_EQ(onDisk().count("f1"), 0u);
    EXPECT_EQ(onDisk().count("f2"), 1u);
    EXPECT_EQ(notified, before + 1);
}

TEST_F(ScenariosTest, ScenariosBelongToTheirRoot) {
    state.guardarEscenario("f1", "smoke", {{"a", "1"}});
    test::AppStateAccess::cargarScriptVars(state, "/work/root-b");
    EXPECT_TRUE(state.escenariosDe("f1").empty());
    // Going back must bring the scenario back: the switch hid it, but did not delete it.
    test::AppStateAccess::cargarScriptVars(state, "/work/root-a");
    EXPECT_EQ(state.escenariosDe("f1").size(), 1u);
}

}  // namespace
