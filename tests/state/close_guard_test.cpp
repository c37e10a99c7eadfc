/*
 * Checks how decideWindowClose settles whether the window may close: it counts the dirty request
 * tabs, puts that count to a question callback and turns the answer into a decision, with an error
 * text when saving fails. The callback records the count it was given, so a test can tell what was
 * asked and whether anything was.
 */
#include <gtest/gtest.h>

#include "services/storage/app_config.h"
#include "state/app_state.h"
#include "state/close_guard.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/tab_fixtures.h"
#include "support/temp_dirs.h"

using namespace tolvex;

namespace {

// Tabs of other kinds never hold edits the close could lose.
class EnvTabStub : public WorkTab {
public:
    EnvTabStub() : WorkTab(TabKind::Env) {}
    std::string title() const override { return "env"; }
    // Reports itself dirty so that a count which wrongly included other kinds of tab would show
    // up.
    bool dirty() const override { return true; }
};

// The pointer must stay valid until the question has run; the tests pass a fixture member.
CloseQuestion answering(CloseAnswer answer, int* askedWith) {
    return [answer, askedWith](int count) -> QCoro::Task<CloseAnswer> {
        *askedWith = count;
        co_return answer;
    };
}

}  // namespace

class CloseGuardTest : public ::testing::Test {
protected:
    std::shared_ptr<RequestTab> addRequest(const std::string& title, bool dirty) {
        auto tab = lookup.requestTab(title);
        if (dirty) tab->markDirty();
        state.tabsState().append(tab);
        return tab;
    }
    test::FakeLookup lookup;
    test::TempDataDir data;
    test::FakeClock clock;
    AppState state;
    // No real count is negative, so -1 left in place means the question was never put.
    int asked = -1;
};

TEST_F(CloseGuardTest, NothingDirtyClosesWithoutAsking) {
    addRequest("a", false);
    state.tabsState().append(std::make_shared<EnvTabStub>());
    const auto d = test::runTask(decideWindowClose(state, answering(CloseAnswer::Cancel, &asked)));
    EXPECT_TRUE(d.close);
    EXPECT_EQ(asked, -1);
}

TEST_F(CloseGuardTest, AnswersDecide) {
    addRequest("a", true);
    addRequest("b", false);
    addRequest("c", true);
    struct Case {
        CloseAnswer answer;
        bool close;
    };
    // Two of the three tabs are dirty, so both answers are asked with 2.
    for (const auto& c : {Case{CloseAnswer::Cancel, false}, Case{CloseAnswer::Discard, true}}) {
        const auto d = test::runTask(decideWindowClose(state, answering(c.answer, &asked)));
        EXPECT_EQ(d.close, c.close);
        EXPECT_EQ(asked, 2) << "the question names the dirty request tabs only";
    }
}

TEST_F(CloseGuardTest, SaveAndQuitStaysOpenWhenASaveFails) {
    addRequest("Login", true);
    const auto d = test::runTask(decideWindowClose(state, answering(CloseAnswer::Save, &asked)));
    EXPECT_FALSE(d.close) << "a failed save must not lose the edits";
    EXPECT_NE(d.error.find("Login"), std::string::npos);
}

TEST_F(CloseGuardTest, NoDialogAvailableClosesAnyway) {
    addRequest("a", true);
    // With no way to ask, unsaved edits do not hold the window open.
    EXPECT_TRUE(test::runTask(decideWindowClose(state, nullptr)).close);
}

TEST_F(CloseGuardTest, PendingSettingsAreWrittenFirst) {
    AppConfig::load();
    AppConfig::setSidebarWidth(123);
    // Proves that the width is still unwritten, so finding it in the file below is the close
    // decision's doing.
    ASSERT_TRUE(AppConfig::savePending());
    test::runTask(decideWindowClose(state, nullptr));
    EXPECT_FALSE(AppConfig::savePending());
    EXPECT_NE(test::readTextFile(data.dataDir() + "/config.json").find("123"), std::string::npos);
}
