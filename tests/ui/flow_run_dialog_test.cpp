// The run parameters dialog: the flow's unsupplied inputs pre-filled in order with remembered
// values, rows added and removed, the result (trimmed names, values as typed, Enter runs), and
// scenarios saved to the data folder, chosen and deleted.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QLineEdit>
#include <QTest>

#include <deque>

#include "support/pane_fixture.h"
#include "support/wait.h"
#include "ui/dialogs/flow_dialogs.h"
#include "ui/flows/flow_run_dialog.h"
#include "ui/widgets/ds_button.h"

using namespace tolvex;

namespace {

// Drives the run parameters dialog over a saved workspace of two requests whose URLs hold
// placeholders, with a flow of one step per request. open() starts the dialog as a pending task
// and stores its outcome in answer, which becomes done once the dialog closes; a test edits the
// rows through the returned body and then waits on answer. Scenario names never come from a real
// prompt: SetUp swaps the global prompt hook for one that takes replies from prompts and logs each
// proposed text in promptInitials. TearDown puts the real hook back.
class FlowRunDialogTest : public test::PaneFixture {
protected:
    void SetUp() override {
        Collection api;
        api.name = "Api";
        RequestData one;
        // Of these three names only "known" gets a value, from the globals set below, so "zeta"
        // and "alpha" are left for the dialog to ask. "alpha" appears again in the second URL,
        // which makes the duplicate case.
        one.url = "http://127.0.0.1:9/{{zeta}}/{{alpha}}/{{known}}";
        RequestData two;
        two.url = "http://127.0.0.1:9/{{alpha}}/{{Beta}}";
        api.items = {Item::newRequest("one", one), Item::newRequest("two", two)};
        ASSERT_TRUE(Storage::saveCollection(ws.path(), api));
        openAndShow(1000, 760);
        state.setGlobals({EnvVar{"known", "yes", true, false}});
        flow.name = "Signup";
        for (int i = 0; i < 2; ++i) {
            FlowStep s;
            s.id = "s" + std::to_string(i);
            s.name = "Step " + std::to_string(i);
            s.collectionId = api.id;
            s.requestId = api.items[i].id;
            flow.steps.push_back(s);
        }
        ASSERT_TRUE(state.saveFlow(flow));
        // The hook outlives a single test and captures this, so it must be replaced again before
        // the fixture is destroyed. One reply is used per prompt; when the queue is empty the
        // result stays nullopt, meaning no name was given.
        flowDialogs().prompt = [this](QWidget*, QString, QString, QString initial) -> QCoro::Task<std::optional<QString>> {
            promptInitials.push_back(initial);
            std::optional<QString> a;
            if (!prompts.empty()) {
                a = prompts.front();
                prompts.pop_front();
            }
            co_return a;
        };
    }
    void TearDown() override {
        flowDialogs() = realFlowDialogs();
        closeViewAndTabs(nullptr);
    }
    // Opens the dialog; its body once it is on screen.
    FlowRunParamsBody* open(FlowVars remembered = {}) {
        // The dialog keeps running after this returns, so its result is held in answer instead of
        // being awaited here. The pump lets the body appear before the search; the search gives
        // nullptr if it did not, which is why callers assert on it.
        answer = test::capture(pedirParametros(&window, flow, state, std::move(remembered)));
        test::pump();
        return window.findChild<FlowRunParamsBody*>();
    }
    std::vector<std::pair<QString, QString>> rowsOf(FlowRunParamsBody* b) {
        std::vector<std::pair<QString, QString>> out;
        for (int i = 0; i < b->rowCount(); ++i) out.emplace_back(b->nameField(i)->text(), b->valueField(i)->text());
        return out;
    }
    std::string scenariosFile() {
        // Searches below the data root by file name, so the test does not depend on the folder the
        // state picks. With no such file the result is an empty string.
        QDirIterator it(QString::fromStdString(data.root()), {"flow_scenarios.json"}, QDir::Files,
                        QDirIterator::Subdirectories);
        return it.hasNext() ? test::readTextFile(it.next().toStdString()) : std::string();
    }

    Flow flow;
    std::shared_ptr<test::Captured<std::optional<FlowVars>>> answer;
    std::deque<std::optional<QString>> prompts;
    std::vector<QString> promptInitials;
};

using Rows = std::vector<std::pair<QString, QString>>;

}  // namespace

TEST_F(FlowRunDialogTest, OrphansComeFirstSortedOnceWithRememberedValues) {
    // The order is by character code, so the capital in "Beta" puts it ahead of "alpha".
    EXPECT_EQ(flowOrphanNames(state, flow), (std::vector<std::string>{"Beta", "alpha", "zeta"}));
    FlowRunParamsBody* body = open(FlowVars{{"alpha", "1"}, {"extra", "x"}});
    ASSERT_NE(body, nullptr);
    // Orphans come first in sorted order, "alpha" taking its remembered 1. The remembered "extra",
    // which no request uses, follows them, and a blank row ends the list.
    EXPECT_EQ(rowsOf(body), (Rows{{"Beta", ""}, {"alpha", "1"}, {"zeta", ""}, {"extra", "x"}, {"", ""}}));
    EXPECT_EQ(body->hintText(), "3 flow variables are filled by nothing: fill them here");
    EXPECT_TRUE(body->nameField(0)->hasFocus());
    // Closing without running must yield nullopt, which differs from running with an empty set of
    // variables.
    closeOverlays();
    ASSERT_TRUE(test::waitUntil([&] { return answer->done; }, 5000));
    EXPECT_EQ(*answer->value, std::nullopt);
}

TEST_F(FlowRunDialogTest, EnterRunsWithTrimmedNamesAndValuesAsTyped) {
    // Only the local copy loses its steps, and that copy is what the dialog receives. With no
    // request to scan there are no orphans, just the blank row and the general hint.
    flow.steps.clear();
    FlowRunParamsBody* body = open();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(rowsOf(body), (Rows{{"", ""}}));
    EXPECT_EQ(body->hintText(), "These variables enter the flow before the first step and win over the environment.");
    // The only row cannot be removed.
    EXPECT_FALSE(body->removeButton(0)->isEnabled());
    // Called directly because the button is disabled: the method itself also has to keep the last
    // row.
    body->removeRow(0);
    EXPECT_EQ(body->rowCount(), 1);
    // Save as scenario with no named row: nothing asked, nothing saved.
    test::runTask(body->saveScenario());
    EXPECT_TRUE(promptInitials.empty());
    body->nameField(0)->setText("  user ");
    body->valueField(0)->setText(" ana ");
    // One row per rule: a name of only spaces is dropped, an empty value is kept, the later "dup"
    // wins, and "gone" is removed before the run.
    for (const auto& [n, v] : Rows{{"   ", "ignored"}, {"empty", ""}, {"dup", "first"}, {"dup", "second"}, {"gone", "1"}})
        body->addRow(n, v);
    EXPECT_TRUE(body->removeButton(0)->isEnabled());
    // Row 0 was already there and five were added, so index 5 is "gone".
    body->removeButton(5)->tap();
    test::pump();
    EXPECT_EQ(body->rowCount(), 5);
    QTest::keyClick(body->valueField(2), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return answer->done; }, 5000));
    // Checked before the double dereference below, since a dismissed dialog would leave the inner
    // optional empty.
    ASSERT_TRUE(*answer->value);
    EXPECT_EQ(**answer->value, (FlowVars{{"user", " ana "}, {"empty", ""}, {"dup", "second"}}));
}

TEST_F(FlowRunDialogTest, ScenariosAreSavedChosenAndDeleted) {
    FlowRunParamsBody* body = open();
    ASSERT_NE(body, nullptr);
    EXPECT_FALSE(body->offersScenarioPicker());
    // Row 1 is "alpha", as the rows run Beta, alpha, zeta.
    body->valueField(1)->setText("a-1");
    // Each save takes one reply: the first is blank once trimmed, the second becomes "staging".
    prompts = {QString("  "), QString(" staging ")};
    test::runTask(body->saveScenario());  // blank name: nothing saved
    EXPECT_TRUE(state.escenariosDe(flow.id).empty());
    test::runTask(body->saveScenario());
    EXPECT_EQ(body->selectedScenario(), "staging");
    // Named rows are stored even when their value is empty; the nameless last row is not.
    EXPECT_EQ(state.escenariosDe(flow.id).at("staging"),
              (TextMap{{"Beta", ""}, {"alpha", "a-1"}, {"zeta", ""}}));
    EXPECT_NE(scenariosFile().find("staging"), std::string::npos);
    EXPECT_TRUE(body->offersScenarioPicker());
    EXPECT_TRUE(body->offersScenarioDelete());
    // Saving again asks with the chosen name and replaces that scenario.
    body->valueField(0)->setText("b");
    prompts = {QString("staging")};
    test::runTask(body->saveScenario());
    EXPECT_EQ(promptInitials.back(), "staging");
    EXPECT_EQ(state.escenariosDe(flow.id).size(), 1u);
    EXPECT_EQ(state.escenariosDe(flow.id).at("staging").at("Beta"), "b");

    // Choosing a scenario replaces every row, orphan rows included.
    state.guardarEscenario(flow.id, "prod", TextMap{{"token", "t"}});
    body->chooseScenario("prod");
    test::pump();
    EXPECT_EQ(rowsOf(body), (Rows{{"token", "t"}, {"", ""}}));
    // The empty name means no scenario: the selection is dropped, and Delete with it, but the rows
    // stay as they are.
    body->chooseScenario("");
    EXPECT_EQ(rowsOf(body), (Rows{{"token", "t"}, {"", ""}}));
    EXPECT_FALSE(body->offersScenarioDelete());
    body->chooseScenario("prod");
    // Deletes the selected scenario from state and disk yet leaves its rows in place, so the
    // values can still be run, as the last check shows.
    body->deleteScenario();
    test::pump();
    EXPECT_EQ(state.escenariosDe(flow.id).count("prod"), 0u);
    EXPECT_EQ(rowsOf(body), (Rows{{"token", "t"}, {"", ""}}));
    EXPECT_FALSE(body->offersScenarioDelete());
    EXPECT_EQ(scenariosFile().find("prod"), std::string::npos);
    window.findChild<DsButton*>("runButton")->tap();
    ASSERT_TRUE(test::waitUntil([&] { return answer->done; }, 5000));
    EXPECT_EQ(**answer->value, (FlowVars{{"token", "t"}}));
}
