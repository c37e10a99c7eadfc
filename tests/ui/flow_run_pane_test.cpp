// The flow run panel: driven through a scripted flow run state (outcomes, retried attempts,
// summaries, masking, history, Cancel and Clear) and a rerun from a step against a loopback
// server.
#include <gtest/gtest.h>

#include <QTest>

#include "services/http/http_service.h"
#include "l10n/strings.h"
#include "state/flow_run_state.h"
#include "support/loopback_server.h"
#include "support/pane_fixture.h"
#include "support/wait.h"
#include "ui/flows/flow_run_pane.h"
#include "ui/theme/locale_scope.h"
#include "ui/widgets/ds_button.h"

using namespace tolvex;

namespace {

// Most tests here play the engine by hand: they call iniciar, add one record per attempt with
// agregarPaso, close with terminar or fallar, then detener, and read what the pane shows. The pane
// is read after settle(), which delivers pending events and rebuilds it from the shared
// FlowRunState. The retry and capture tests run the flow for real through runFlowTracked against
// the loopback server. The helpers build steps and records; the ids they give a request step are
// placeholders that SetUp replaces in the flow that is really run.
FlowStep runPaneStep(const std::string& id, const std::string& name, FlowStepKind kind = FlowStepKind::request) {
    FlowStep s;
    s.id = id;
    s.name = name;
    s.kind = kind;
    if (kind == FlowStepKind::request) {
        s.collectionId = "c";
        s.requestId = "r-" + id;
    }
    return s;
}

// The record owns a const copy of the step, so later edits to the flow do not reach it. A status
// of 0 on a request step stands for no response, and reintento counts from 0 for the first
// attempt, so 1 is shown as "retry 1".
FlowStepRun runPaneRecord(const FlowStep& step, int status, std::int64_t ms, int reintento = 0) {
    FlowStepRun r;
    r.step = std::make_shared<const FlowStep>(step);
    r.status = status;
    r.ms = ms;
    r.reintento = reintento;
    return r;
}

// Holds a flow of two requests, Login on /one and Me on /two, saved in the workspace so that it
// can be found again by id. The server has to be running before the collection is built, because
// the request URLs are taken from it.
class FlowRunPaneTest : public test::PaneFixture {
protected:
    void SetUp() override {
        server.server().Get("/one", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"token":"t-1"})", "application/json");
        });
        // Keeps the header the request arrived with, so a test can tell which variables a run
        // really used. Tests read it only after the run has ended.
        server.server().Get("/two", [this](const httplib::Request& req, httplib::Response& res) {
            seenUser = req.get_header_value("X-User");
            res.set_content(R"({"ok":true})", "application/json");
        });
        ASSERT_TRUE(server.start());
        Collection api;
        api.name = "Api";
        for (const char* path : {"one", "two"}) {
            RequestData r;
            r.url = server.url(std::string("/") + path);
            // Only /two uses a variable, and nothing in SetUp supplies it, so its value has to
            // come from the parameters passed to the run.
            if (std::string(path) == "two") r.headers.push_back(KeyValue{"X-User", "{{user}}", false, ""});
            api.items.push_back(Item::newRequest(path, r));
        }
        ASSERT_TRUE(Storage::saveCollection(ws.path(), api));
        openAndShow(1000, 700);
        flow.name = "Checkout";
        FlowStep a = runPaneStep("a", "Login");
        a.collectionId = api.id;
        a.requestId = api.items[0].id;
        FlowStep b = runPaneStep("b", "Me");
        b.collectionId = api.id;
        b.requestId = api.items[1].id;
        flow.steps = {a, b};
        ASSERT_TRUE(state.saveFlow(flow));
        pane = new FlowRunPane(state, &window);
        pane->setGeometry(0, 0, 800, 600);
        pane->show();
        test::pump();
    }
    void TearDown() override {
        closeViewAndTabs(pane);
        HttpService::resetClient();
    }
    // Changes to the run state show in the pane only after a rebuild, so the tests call this
    // between a change and the checks that follow. The pump comes first so that the rebuild sees
    // what pending events have done.
    void settle() {
        test::pump();
        pane->rebuildNow();
    }

    test::LoopbackServer server;
    std::string seenUser;
    Flow flow;
    // Stays null if an assertion in SetUp returns early; TearDown still runs in that case.
    FlowRunPane* pane = nullptr;
};

}  // namespace

TEST(FlowRunPaneLogic, SummaryOfAnExecutedStep) {
    QWidget w;
    FlowStepRun decided = runPaneRecord(runPaneStep("d", "If", FlowStepKind::condicion), 0, 0);
    // The third field is the branch taken, and it is the one the summary shows.
    decided.decision = FlowDecision{"status == 200", "200", "yes", std::nullopt};
    const FlowStep fin = runPaneStep("f", "End", FlowStepKind::fin);
    struct Case {
        const char* what;
        FlowStepRun paso;
        QString summary;
    };
    // The summary depends on the kind of step first. Time appears only for waits and requests, so
    // the calculation shows "=" despite its 3 ms; for a request, status 0 turns the code into ERR.
    const std::vector<Case> cases = {
        {"decision", decided, "yes"},
        {"wait", runPaneRecord(runPaneStep("w", "Wait", FlowStepKind::espera), 0, 250), "250ms"},
        {"calculation", runPaneRecord(runPaneStep("k", "Calc", FlowStepKind::calculo), 0, 3), "="},
        {"end", runPaneRecord(fin, 0, 0), "FIN"},
        {"response", runPaneRecord(runPaneStep("r", "Get"), 201, 42), "201 · 42ms"},
        {"no response", runPaneRecord(runPaneStep("r", "Get"), 0, 17), "ERR · 17ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FlowRunPane::mono(&w, c.paso), c.summary);
    }
}

TEST_F(FlowRunPaneTest, EmptyUntilARunAndAfterClear) {
    EXPECT_TRUE(pane->showsEmptyState());
    // The window offers the panel once a run exists.
    EXPECT_FALSE(state.layout().panelDisponible(Panel::corridaFlujo));
    FlowRunState& runs = state.flowRunState();
    runs.iniciar(flow);
    EXPECT_TRUE(state.layout().panelDisponible(Panel::corridaFlujo));
    runs.agregarPaso(runPaneRecord(flow.steps[0], 200, 5));
    // terminar stores the result and detener then marks the run as stopped; scripted runs here end
    // with both, in this order.
    runs.terminar(FlowRun{});
    runs.detener();
    settle();
    EXPECT_FALSE(pane->showsEmptyState());
    EXPECT_EQ(pane->outcomeText(), "Completed");
    EXPECT_EQ(pane->flowNameText(), "Checkout");
    runs.limpiar();
    settle();
    EXPECT_TRUE(pane->showsEmptyState());
}

TEST_F(FlowRunPaneTest, RetriedAttemptsErrorsAndMasking) {
    // A known secret value: masked wherever the run shows it.
    state.setGlobals({EnvVar{"apiToken", "tok-abcdef", true, true}});
    state.envState().notifyListeners();
    FlowRunState& runs = state.flowRunState();
    runs.iniciar(flow);
    // Three records of one step with attempts 0, 1 and 2 give three rows, not one: no response,
    // then a 500 with a failed test, then success.
    FlowStepRun first = runPaneRecord(flow.steps[0], 0, 12, 0);
    first.error = "connection refused with tok-abcdef";
    FlowStepRun second = runPaneRecord(flow.steps[0], 500, 30, 1);
    second.tests = {TestResult{"status is 200", false, "got 500 for tok-abcdef"}, TestResult{"fine", true, {}}};
    FlowStepRun third = runPaneRecord(flow.steps[0], 200, 8, 2);
    // Three ways a capture can reach the pane: "session" is flagged secret and arrives already
    // masked, "token" is not flagged but its value equals a known secret, and "id" is plain. The
    // first two end up as dots and only 7 is readable.
    third.capturado.set("session", FlowCaptured{"environment", true, kFlowMaskedValue});
    third.capturado.set("token", FlowCaptured{"environment", false, "tok-abcdef"});
    third.capturado.set("id", FlowCaptured{"environment", false, "7"});
    FlowStepRun next = runPaneRecord(flow.steps[1], 200, 4);
    // The real session value is in no secret variable, so matching by value cannot hide it. It has
    // to be masked by name, because an earlier step captured "session" as secret.
    next.antes.vars = FlowVars{{"session", "real-session-value"}, {"id", "7"}};
    for (const FlowStepRun& r : {first, second, third, next}) runs.agregarPaso(r);
    settle();
    // While the run goes on: the spinner, Cancel, and no retry anywhere.
    EXPECT_TRUE(pane->showsSpinner());
    EXPECT_EQ(pane->outcomeText(), "Running…");
    ASSERT_NE(pane->cancelButton(), nullptr);
    for (FlowRunStepRow* row : pane->stepRows()) EXPECT_EQ(row->retryButton(), nullptr);

    // The failure message goes through the same masking as the step errors.
    runs.fallar("engine stopped: tok-abcdef rejected");
    runs.detener();
    settle();
    EXPECT_EQ(pane->outcomeText(), "Failed");
    EXPECT_EQ(pane->errorText(), "engine stopped: •••••• rejected");
    EXPECT_EQ(pane->cancelButton(), nullptr);
    // Taken after the last settle(), because a rebuild may replace the row widgets these pointers
    // refer to.
    const auto& rows = pane->stepRows();
    ASSERT_EQ(rows.size(), 4u);
    // The first attempt fails for want of a response and the second for its failed test and its
    // 500; only the third counts as good.
    EXPECT_FALSE(rows[0]->ok());
    EXPECT_FALSE(rows[1]->ok());
    EXPECT_TRUE(rows[2]->ok());
    EXPECT_EQ(rows[0]->reintentoTexto(), "");
    EXPECT_EQ(rows[1]->reintentoTexto(), "retry 1");
    EXPECT_EQ(rows[2]->reintentoTexto(), "retry 2");
    EXPECT_EQ(rows[0]->resumen(), "ERR · 12ms");
    EXPECT_EQ(rows[0]->errorTexto(), "connection refused with ••••••");
    EXPECT_EQ(rows[1]->testsFallidos(), QStringList{"✗ status is 200 — got 500 for ••••••"});
    EXPECT_EQ(rows[2]->capturasTexto(), "session = •••••• · token = •••••• · id = 7");
    // The variables before the next step: the secret capture stays masked there too.
    EXPECT_EQ(rows[3]->variablesToggleTexto(), "2 variables at this point");
    EXPECT_FALSE(rows[3]->variablesExpanded());
    rows[3]->toggleVariables();
    EXPECT_TRUE(rows[3]->variablesExpanded());
    // Listed by name, so "id" comes before "session" although the record gave them the other way
    // round.
    EXPECT_EQ(rows[3]->variablesTexto(), "id = 7\nsession = ••••••");
    // The run is over and its flow is still there: every row offers a retry.
    for (FlowRunStepRow* row : rows) EXPECT_NE(row->retryButton(), nullptr);
}

TEST_F(FlowRunPaneTest, CancelStaysUntilTheRunStopsAndClearCancelsFirst) {
    FlowRunState& runs = state.flowRunState();
    // The signal is kept so that it can still be checked once limpiar has emptied the run state.
    const auto signal = runs.iniciar(flow);
    runs.agregarPaso(runPaneRecord(flow.steps[0], 200, 5));
    settle();
    ASSERT_NE(pane->cancelButton(), nullptr);
    pane->cancelButton()->tap();
    settle();
    // Cancel asked; the run has not stopped yet, so the button is still offered.
    ASSERT_NE(pane->cancelButton(), nullptr);
    EXPECT_TRUE(pane->showsSpinner());
    // Clearing in the middle of a run needs no detener first: the pane goes straight back to its
    // empty state.
    runs.limpiar();
    settle();
    EXPECT_TRUE(pane->showsEmptyState());
    EXPECT_TRUE(signal->cancelled);
}

TEST_F(FlowRunPaneTest, HistoryNewestFirstAndRetryHiddenForADeletedFlow) {
    FlowRunState& runs = state.flowRunState();
    // Three runs in turn: one step completed, two steps failed, one step completed. The last is
    // the current run and is not in the history, so the history holds two entries, with the failed
    // one first.
    runs.iniciar(flow);
    runs.agregarPaso(runPaneRecord(flow.steps[0], 200, 5));
    runs.terminar(FlowRun{});
    runs.detener();
    runs.iniciar(flow);
    runs.agregarPaso(runPaneRecord(flow.steps[0], 0, 5));
    runs.agregarPaso(runPaneRecord(flow.steps[1], 0, 5));
    runs.fallar("boom");
    runs.detener();
    runs.iniciar(flow);
    runs.agregarPaso(runPaneRecord(flow.steps[0], 200, 5));
    runs.terminar(FlowRun{});
    runs.detener();
    settle();
    const auto& history = pane->historyRows();
    ASSERT_EQ(history.size(), 2u);
    // The first member says whether that run succeeded. Only the end of the text is compared,
    // since the test does not fix what comes before the flow name.
    EXPECT_FALSE(history[0].first);
    EXPECT_TRUE(history[0].second.endsWith("Checkout · 2 steps")) << history[0].second.toStdString();
    EXPECT_TRUE(history[1].first);
    EXPECT_TRUE(history[1].second.endsWith("Checkout · 1 step"));
    ASSERT_EQ(pane->stepRows().size(), 1u);
    EXPECT_NE(pane->stepRows()[0]->retryButton(), nullptr);

    Flow other;
    // Never saved, so the state cannot find this flow by its id. The run itself is still shown,
    // but a retry would have no flow to run, so its row offers none.
    other.id = "not-in-the-workspace";
    other.name = "Gone";
    runs.iniciar(other);
    runs.agregarPaso(runPaneRecord(flow.steps[0], 200, 5));
    runs.terminar(FlowRun{});
    runs.detener();
    settle();
    ASSERT_EQ(pane->stepRows().size(), 1u);
    EXPECT_EQ(pane->stepRows()[0]->retryButton(), nullptr);
}

TEST_F(FlowRunPaneTest, RetryFromAStepRunsFromThereWithTheRecordedVariables) {
    FlowRunState& runs = state.flowRunState();
    test::runTask(state.runFlowTracked(flow, FlowVars{{"user", "ana"}}));
    ASSERT_TRUE(runs.resultado());
    ASSERT_EQ(runs.pasos().size(), 2u);
    EXPECT_EQ(seenUser, "ana");
    // Cleared so that "ana" can only reappear through the rerun's own request.
    seenUser.clear();
    settle();
    ASSERT_EQ(pane->stepRows().size(), 2u);
    ASSERT_NE(pane->stepRows()[1]->retryButton(), nullptr);
    pane->stepRows()[1]->retryButton()->tap();
    // The rerun goes on after the tap, so the test waits until it has stopped and left a result.
    ASSERT_TRUE(test::waitUntil([&] { return !runs.corriendo() && runs.resultado(); }, 20000));
    settle();
    // Only the second step ran again, with the parameter it had the first time.
    ASSERT_EQ(runs.pasos().size(), 1u);
    EXPECT_EQ(runs.pasos()[0].step->id, "b");
    EXPECT_EQ(seenUser, "ana");
    // The rerun is a run of its own, so the full run before it moves into the history.
    EXPECT_EQ(runs.historial().size(), 1u);
    EXPECT_EQ(pane->outcomeText(), "Completed");

    // A step removed from the flow since the run: the rerun ends at once with its error.
    Flow edited = *state.findFlow(flow.id);
    // Removes step "b" from the saved flow. The row on screen still has its own copy of the step,
    // and the flow still exists, so the retry button remains and can be tapped.
    edited.steps.pop_back();
    ASSERT_TRUE(state.saveFlow(edited));
    settle();
    pane->stepRows()[0]->retryButton()->tap();
    ASSERT_TRUE(test::waitUntil([&] { return !runs.corriendo() && runs.error(); }, 20000));
    settle();
    EXPECT_EQ(pane->outcomeText(), "Failed");
    EXPECT_FALSE(pane->errorText().isEmpty());
    // The rerun fails before any step executes, so it has an error but no rows.
    EXPECT_TRUE(pane->stepRows().empty());
}

TEST_F(FlowRunPaneTest, ACaptureWithNoEnvironmentSaysWhereItWent) {
    // The message is expected only while no environment is selected, so this is checked before
    // running.
    ASSERT_EQ(state.selectedEnv(), nullptr);
    Flow capturing = *state.findFlow(flow.id);
    // Reads the "token" field of the JSON that /one returns, which is t-1.
    capturing.steps[0].captures = {FlowCapture{"token", "json:token"}};
    ASSERT_TRUE(state.saveFlow(capturing));
    FlowRunState& runs = state.flowRunState();
    test::runTask(state.runFlowTracked(capturing, FlowVars{{"user", "ana"}}));
    ASSERT_TRUE(runs.resultado());
    // A capture that could not be saved to an environment does not make the run fail.
    EXPECT_TRUE(runs.resultado()->ok());
    settle();
    // The value is still the run's: in the step that captured it and in the variables after it.
    ASSERT_EQ(pane->stepRows().size(), 2u);
    EXPECT_EQ(pane->stepRows()[0]->capturasTexto(), "token = t-1");
    EXPECT_EQ(runs.pasos().back().vars->at("token"), "t-1");
    EXPECT_EQ(pane->unsavedTexts(),
              QStringList{"Not saved: no environment was active, so \"token\" stays only in this run's variables. "
                          "Select an environment and run the flow again to keep it."});

    // The installed language is global and the pane builds its texts when it rebuilds, so settle()
    // follows the switch. English is put back afterwards for the tests that come later.
    L10nScope::install(lookupL10n("es"));
    settle();
    EXPECT_EQ(pane->unsavedTexts(),
              QStringList{"Sin guardar: no había ningún ambiente activo, así que \"token\" queda solo en las variables "
                          "de esta corrida. Elige un ambiente y vuelve a ejecutar el flujo para conservarlo."});
    L10nScope::install(lookupL10n("en"));

    // A run that saved its captures says nothing of the kind.
    Environment dev;
    dev.name = "dev";
    ASSERT_TRUE(state.saveEnvironment(dev).ok());
    // Selected by looking it up in the state after saving, not through the local dev object.
    state.selectEnvironment(state.findEnvironment(dev.id));
    test::runTask(state.runFlowTracked(capturing, FlowVars{{"user", "ana"}}));
    settle();
    EXPECT_TRUE(pane->unsavedTexts().isEmpty());
    // With an environment active, the capture is written to it as well as to the run's variables,
    // so there is nothing to warn about.
    EXPECT_EQ(state.findEnvironment(dev.id)->asVarMap().at("token"), "t-1");
}
