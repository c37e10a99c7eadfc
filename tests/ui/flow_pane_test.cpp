// The flow pane: its controller driven through a scripted port over a real workspace (new steps,
// single-step edits, clipboard, navigation, undo and redo, refusals while running, an edit that
// waited while the flow changed), the key map, the header at its widths, the problems bar and a
// run from the pane against a loopback server, cancelled while an endpoint holds its reply.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <deque>
#include <set>

#include "core/json.h"
#include "l10n/l10n.h"
#include "services/flow/flow_edit.h"
#include "services/http/http_service.h"
#include "services/storage/storage.h"
#include "state/flow_history.h"
#include "state/flow_run_state.h"
#include "state/work_tab.h"
#include "support/held_reply.h"
#include "support/loopback_server.h"
#include "support/pane_fixture.h"
#include "support/wait.h"
#include "ui/flows/flow_canvas.h"
#include "ui/flows/flow_list_view.h"
#include "ui/flows/flow_pane.h"
#include "ui/flows/flow_pane_controller.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/toast.h"

using namespace tolvex;

namespace {

// Every question answered from a script; what was asked is recorded.
class FlowPaneScriptPort : public FlowUiPort {
public:
    // Answers for successive prompts. A nullopt entry is a cancelled prompt, whereas an empty
    // queue means that the test did not expect the question.
    std::deque<std::optional<QString>> prompts;
    // The initial text is kept beside each title, so that a test can check what the user would
    // find already typed in the field.
    std::vector<QString> promptTitles, promptInitials;
    std::deque<std::optional<std::string>> menus;
    std::vector<std::pair<QString, std::vector<FlowMenuOption>>> menuCalls;
    // Answers for confirm(), one per question; when none is left the answer is no.
    std::deque<bool> confirms;
    // Not used up by pickRequest(): the same answer is given until a test changes or resets it.
    std::optional<RequestElegida> request;
    std::vector<QString> toasts;
    QString clip;
    // Runs once, while the next question is open: another writer changing the flow meanwhile.
    std::function<void()> meanwhile;

    // Keeps a fixed order: record the question, let the other writer act, and only then answer.
    // The controller thus gets its answer for a flow that may have changed while it waited.
    QCoro::Task<std::optional<QString>> prompt(QString title, QString, QString initial) override {
        promptTitles.push_back(title);
        promptInitials.push_back(initial);
        interrupt();
        // An unscripted question fails the test instead of passing for a cancel, so a prompt that
        // should not appear is noticed.
        if (prompts.empty()) {
            ADD_FAILURE() << "unexpected prompt " << title.toStdString();
            co_return std::nullopt;
        }
        auto a = prompts.front();
        prompts.pop_front();
        co_return a;
    }
    // Same order as prompt(): record, interrupt, answer, and a failure when nothing was scripted.
    QCoro::Task<std::optional<std::string>> menu(QWidget*, QString header, std::vector<FlowMenuOption> options,
                                                 double) override {
        menuCalls.emplace_back(header, options);
        interrupt();
        if (menus.empty()) {
            ADD_FAILURE() << "unexpected menu " << header.toStdString();
            co_return std::nullopt;
        }
        auto a = menus.front();
        menus.pop_front();
        co_return a;
    }
    // An unscripted confirmation is not a failure here, unlike an unscripted prompt or menu.
    QCoro::Task<bool> confirm(QString, QString) override {
        const bool a = !confirms.empty() && confirms.front();
        if (!confirms.empty()) confirms.pop_front();
        co_return a;
    }
    QCoro::Task<std::optional<RequestElegida>> pickRequest(QWidget*) override { co_return request; }
    std::optional<FlowVars> params;  // the run parameters dialog's answer
    // The values each parameters dialog was opened with, in order; its size also tells how many
    // times the dialog was asked for.
    std::vector<FlowVars> paramsShown;
    QCoro::Task<std::optional<FlowVars>> runParameters(Flow, FlowVars remembered) override {
        paramsShown.push_back(remembered);
        co_return params;
    }
    void toast(const QString& text) override { toasts.push_back(text); }
    void setClipboard(const QString& text) override { clip = text; }
    QString clipboard() override { return clip; }

private:
    void interrupt() {
        // The exchange empties the member before the call, so the callback runs once even if it
        // leads to another question.
        if (auto f = std::exchange(meanwhile, nullptr)) f();
    }
};

// Leaves the kind and the request unset, which is enough for the tests that only look at names,
// jumps or positions.
FlowStep flowPaneStep(const std::string& id, const std::string& name) {
    FlowStep s;
    s.id = id;
    s.name = name;
    return s;
}

class FlowPaneTest : public test::PaneFixture {
protected:
    // Starts the server, saves one request per endpoint, saves a flow of three steps and makes a
    // controller for it. No pane is made: tests that need one call showPane(), and the others
    // drive the controller alone.
    void SetUp() override {
        server.server().Get("/one", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"token":"t-1"})", "application/json");
        });
        server.server().Get("/two", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"ok":true})", "application/json");
        });
        // The handler blocks inside the server's thread until the gate is released, which keeps a
        // run in progress for as long as a test needs.
        server.server().Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
            gate.hold();
            res.set_content("{}", "application/json");
        });
        // Comes before the requests are built, because their URLs are taken from the running
        // server.
        ASSERT_TRUE(server.start());
        Collection api;
        api.name = "Api";
        // The order matters: the ids below are read by index, so hold is 1 and two is 2.
        for (const char* path : {"one", "hold", "two"}) {
            RequestData r;
            r.url = server.url(std::string("/") + path);
            api.items.push_back(Item::newRequest(path, r));
        }
        collectionId = api.id;
        oneId = api.items[0].id;
        holdId = api.items[1].id;
        twoId = api.items[2].id;
        ASSERT_TRUE(Storage::saveCollection(ws.path(), api));
        openAndShow(1200, 800);
        flow.name = "Main";
        // Only this step has a saved position. The duplicate, the arrange and the header tests
        // count on it, and the last one expects the arrange button because of it.
        FlowStep a = requestStep("a", "Login", oneId);
        a.x = 100;
        a.y = 40;
        flow.steps = {a, requestStep("b", "Me", twoId), requestStep("c", "Done", twoId)};
        ASSERT_TRUE(state.saveFlow(flow));
        // The controller is given the flow's id and not the flow, so it works on what the state
        // holds at the time of each action.
        ctl = std::make_unique<FlowPaneController>(state, flow.id, port);
    }
    void TearDown() override {
        // Released first: a handler still blocked in the gate would keep its server thread from
        // finishing when the fixture is taken down.
        gate.release();
        closeViewAndTabs(pane);
        HttpService::resetClient();
    }
    FlowStep requestStep(const std::string& id, const std::string& name, const std::string& requestId) {
        FlowStep s = flowPaneStep(id, name);
        s.collectionId = collectionId;
        s.requestId = requestId;
        return s;
    }
    const Flow& live() { return *state.findFlow(flow.id); }
    // Step ids in flow order, so that one comparison checks which steps are left and where they
    // stand.
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const auto& s : live().steps) out.push_back(s.id);
        return out;
    }
    // Parses the saved file again, to check what was written and not just what the state holds in
    // memory.
    Json onDisk() { return Json::parse(test::readTextFile(*live().path)); }
    // Opens the flow's tab and builds a pane on it; the default width is wide enough for the whole
    // header. The pane is kept in the member so that TearDown can close it.
    FlowPane* showPane(int width = 1100) {
        auto tab = std::static_pointer_cast<FlowTab>(state.openFlowTab(live()));
        pane = new FlowPane(state, tab, &window);
        pane->setGeometry(0, 0, width, 760);
        pane->show();
        test::pump();
        return pane;
    }

    test::HeldReply gate;  // outlives the server, whose thread may wait on it
    test::LoopbackServer server;
    std::string collectionId, oneId, holdId, twoId;
    Flow flow;
    FlowPaneScriptPort port;
    // Declared after the port it is given, so it is destroyed before the port.
    std::unique_ptr<FlowPaneController> ctl;
    FlowPane* pane = nullptr;
};

}  // namespace

TEST(FlowPaneLogic, PasoConChangesOnlyTheGivenField) {
    // Starts from values that are not defaults, so a change that resets a field it was not given
    // makes the comparison fail.
    FlowStep base = flowPaneStep("s", "Step");
    base.captures = {FlowCapture{"v", "json:v"}};
    base.color = "azul";
    base.x = 5;
    // give() sets one field in the set of changes, and expect() makes the same edit by hand on a
    // copy of the step; pasoCon() must arrive at that copy.
    struct Case {
        const char* field;
        std::function<void(PasoCambios&)> give;
        std::function<void(FlowStep&)> expect;
    };
    const FlowCondition cond{AssertRule{"status", "gt", "1"}, std::nullopt};
    // An empty list or text is a given value and clears the field, as the captures and color rows
    // show; only a change that was left unset keeps the old value.
    const std::vector<Case> cases = {
        {"captures", [](PasoCambios& c) { c.captures = std::vector<FlowCapture>{}; }, [](FlowStep& s) { s.captures.clear(); }},
        {"cases", [](PasoCambios& c) { c.cases = std::vector<FlowCase>{FlowCase{}}; }, [](FlowStep& s) { s.cases = {FlowCase{}}; }},
        {"color", [](PasoCambios& c) { c.color = ""; }, [](FlowStep& s) { s.color = ""; }},
        {"condition", [&](PasoCambios& c) { c.condition = cond; }, [&](FlowStep& s) { s.condition = cond; }},
        {"inputs", [](PasoCambios& c) { c.inputs = std::vector<FlowInput>{FlowInput{"k"}}; },
         [](FlowStep& s) { s.inputs = {FlowInput{"k"}}; }},
        {"loop", [](PasoCambios& c) { c.loop = FlowLoop{"3", "", "", ""}; }, [](FlowStep& s) { s.loop = FlowLoop{"3", "", "", ""}; }},
        {"message", [](PasoCambios& c) { c.message = "bye"; }, [](FlowStep& s) { s.message = "bye"; }},
        {"name", [](PasoCambios& c) { c.name = "New"; }, [](FlowStep& s) { s.name = "New"; }},
        {"onFail", [](PasoCambios& c) { c.onFail = FlowNext{FlowAction::parar, std::nullopt}; },
         [](FlowStep& s) { s.onFail = FlowNext{FlowAction::parar, std::nullopt}; }},
        {"onOk", [](PasoCambios& c) { c.onOk = FlowNext{FlowAction::ir, "z"}; }, [](FlowStep& s) { s.onOk = FlowNext{FlowAction::ir, "z"}; }},
        {"retry", [](PasoCambios& c) { c.retry = FlowRetry{2, 500}; }, [](FlowStep& s) { s.retry = FlowRetry{2, 500}; }},
        {"subflowId", [](PasoCambios& c) { c.subflowId = "f2"; }, [](FlowStep& s) { s.subflow = "f2"; }},
        {"waitMs", [](PasoCambios& c) { c.waitMs = "250"; }, [](FlowStep& s) { s.wait = "250"; }},
        {"x", [](PasoCambios& c) { c.x = 64; }, [](FlowStep& s) { s.x = 64; }},
        {"y", [](PasoCambios& c) { c.y = 96; }, [](FlowStep& s) { s.y = 96; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        PasoCambios changes;
        c.give(changes);
        FlowStep expected = base;
        c.expect(expected);
        // Compares whole steps, so a second field altered by accident fails as well as the named
        // one not being set.
        EXPECT_EQ(pasoCon(base, changes), expected);
    }
    EXPECT_EQ(pasoCon(base, {}), base);
}

TEST(FlowPaneLogic, KeyMap) {
    using K = FlowKeyAction;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, meta = Qt::MetaModifier, shift = Qt::ShiftModifier,
                                alt = Qt::AltModifier, none = Qt::NoModifier;
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        std::optional<K> action;
    };
    // Copy is listed with Ctrl and with Meta. Redo has two chords, Ctrl+Shift+Z and Ctrl+Y, but
    // the two are not mixed: Ctrl+Shift+Y gives no action.
    const std::vector<Case> cases = {
        {Qt::Key_C, ctrl, K::copiar},     {Qt::Key_C, meta, K::copiar},       {Qt::Key_X, ctrl, K::cortar},
        {Qt::Key_V, ctrl, K::pegar},      {Qt::Key_D, ctrl, K::duplicar},     {Qt::Key_Z, ctrl, K::deshacer},
        {Qt::Key_Z, ctrl | shift, K::rehacer}, {Qt::Key_Y, ctrl, K::rehacer}, {Qt::Key_Delete, none, K::eliminar},
        {Qt::Key_Backspace, none, K::eliminar}, {Qt::Key_Up, alt, K::subir},  {Qt::Key_Down, alt, K::bajar},
        {Qt::Key_Up, none, K::anterior},  {Qt::Key_Down, none, K::siguiente}, {Qt::Key_Escape, none, K::soltar},
        // Exactly the listed modifiers: anything more or less is not a chord of the pane.
        {Qt::Key_C, none, std::nullopt},  {Qt::Key_C, ctrl | alt, std::nullopt}, {Qt::Key_Up, shift, std::nullopt},
        {Qt::Key_Y, ctrl | shift, std::nullopt}, {Qt::Key_Backspace, ctrl, std::nullopt},
    };
    for (const Case& c : cases) {
        // Adds the key and modifier numbers to a failure, since the table's rows have no names.
        SCOPED_TRACE(testing::Message() << c.key << " " << c.mods.toInt());
        EXPECT_EQ(flowKeyAction(c.key, c.mods), c.action);
    }
}

TEST_F(FlowPaneTest, NewStepsTakeTheirDefaults) {
    // Eight answers for the eight prompts below, in call order. Six make a step and the last two,
    // a blank text and a cancel, do not.
    port.prompts = {QString("  by status "), QString("in stock?"), QString("Rounds"), QString("Pause"), QString("Sum"),
                    QString("Out of stock"), QString("   "), std::nullopt};
    test::runTask(ctl->anadirDecision(FlowStepKind::seleccion));
    test::runTask(ctl->anadirDecision(FlowStepKind::condicion));
    test::runTask(ctl->anadirBucle());
    test::runTask(ctl->anadirEspera());
    test::runTask(ctl->anadirCalculo());
    test::runTask(ctl->anadirFinal());
    // A blank answer and a cancelled prompt add nothing.
    test::runTask(ctl->anadirEspera());
    test::runTask(ctl->anadirEspera());
    // Three steps from the fixture and six new ones; the new ones start at index 3, in the order
    // they were added.
    ASSERT_EQ(live().steps.size(), 9u);
    const auto& s = live().steps;
    EXPECT_EQ(port.promptTitles[0], "What it looks at (e.g. \"by status\")");
    // The answer was "  by status ": blanks around a name are dropped.
    EXPECT_EQ(s[3].name, "by status");
    EXPECT_EQ(s[3].kind, FlowStepKind::seleccion);
    // A new selection already looks at the response status, but has no cases until the user adds
    // them.
    EXPECT_EQ(s[3].condition, (FlowCondition{AssertRule{"status", "equals", ""}, std::nullopt}));
    EXPECT_TRUE(s[3].cases.empty());
    EXPECT_EQ(s[4].kind, FlowStepKind::condicion);
    EXPECT_EQ(s[5].kind, FlowStepKind::bucle);
    // Both exits of a new loop go on to the next step, where an ordinary step fails the flow on
    // failure.
    EXPECT_EQ(s[5].onOk.action, FlowAction::siguiente);
    EXPECT_EQ(s[5].onFail.action, FlowAction::siguiente);
    EXPECT_EQ(s[6].wait, "3000");
    ASSERT_EQ(s[7].captures.size(), 1u);
    // A new calculation gets one blank capture and a rule with a blank target, ready to be filled
    // in.
    EXPECT_EQ(s[7].captures[0], FlowCapture{});
    EXPECT_EQ(s[7].condition->rule->target, "");
    for (const auto& step : s) EXPECT_FALSE(step.id.empty());
    EXPECT_EQ(state.flowRunState().seleccionDe(flow.id), std::nullopt);
    // "Add ending": a request step without a request, stored without a kind, read back as fin.
    EXPECT_EQ(s[8].kind, FlowStepKind::request);
    // The step in memory says request while the file has no kind. On reading, a step without a
    // request is taken for an ending, and so the two forms agree once the flow is loaded.
    const Json end = onDisk()["steps"][8];
    EXPECT_FALSE(end.contains("kind"));
    EXPECT_EQ(FlowStep::fromJson(end).kind, FlowStepKind::fin);
    EXPECT_TRUE(FlowStep::fromJson(end).esFinal());

    // A request picked from the workspace; a dismissed picker adds nothing.
    port.request = RequestElegida{collectionId, holdId};
    test::runTask(ctl->anadirPaso());
    // The name is taken from the picked request and no prompt is asked; an unscripted prompt would
    // have failed the test.
    EXPECT_EQ(live().steps.back().name, "hold");
    EXPECT_EQ(live().steps.back().requestId, holdId);
    EXPECT_EQ(live().steps.back().collectionId, collectionId);
    port.request.reset();
    test::runTask(ctl->anadirPaso());
    EXPECT_EQ(live().steps.size(), 10u);

    // "Call another flow": only this flow exists, then another one is offered with its step count.
    test::runTask(ctl->anadirSubflujo());
    // With nothing to choose from, a toast takes the place of the menu; no menu was scripted, so
    // opening one would have been a failure.
    EXPECT_EQ(port.toasts.back(), "There is no other flow to call: create one first");
    Flow other;
    other.name = "Other";
    other.steps = {flowPaneStep("o", "O")};
    ASSERT_TRUE(state.saveFlow(other));
    // The menu's values are flow ids, so the answer is the id of the new flow. The flow itself is
    // not offered, which is why there is one option only.
    port.menus = {other.id};
    test::runTask(ctl->anadirSubflujo());
    ASSERT_EQ(port.menuCalls.size(), 1u);
    EXPECT_EQ(port.menuCalls[0].first, "Choose flow…");
    ASSERT_EQ(port.menuCalls[0].second.size(), 1u);
    EXPECT_EQ(port.menuCalls[0].second[0].detail, "1 step");
    EXPECT_EQ(live().steps.back().kind, FlowStepKind::subflujo);
    EXPECT_EQ(live().steps.back().subflow, other.id);
    EXPECT_EQ(live().steps.back().name, "Other");
}

TEST_F(FlowPaneTest, PasteRemapsJumpsAndNamesCopies) {
    FlowStep p1 = flowPaneStep("p1", "Login");
    // One jump goes to another step of the copied set and the other to an id found neither in the
    // set nor in this flow.
    p1.onOk = {FlowAction::ir, "p2"};
    p1.onFail = {FlowAction::ir, "elsewhere"};
    p1.x = 10;
    p1.y = 20;
    FlowStep p2 = flowPaneStep("p2", "Fresh");
    p2.onOk = {FlowAction::ir, "elsewhere"};
    p2.onFail = {FlowAction::ir, "b"};  // a step of this flow: kept
    port.clip = QString::fromStdString(pasosAJson({p1, p2}));
    // The copies go after the selected step, so they take indices 1 and 2 and push b and c down.
    ctl->seleccionar("a");
    ctl->pegar();
    ASSERT_EQ(live().steps.size(), 5u);
    const FlowStep& c1 = live().steps[1];
    const FlowStep& c2 = live().steps[2];
    EXPECT_NE(c1.id, "p1");
    EXPECT_EQ(c1.name, "Login (copy)");
    // No step here is called "Fresh", so the name is kept, while "Login" was taken and gets the
    // suffix.
    EXPECT_EQ(c2.name, "Fresh");
    // Pasted steps get new ids, so a jump inside the set has to be rewritten to the id of the
    // copy; with the old one it would lead nowhere.
    EXPECT_EQ(c1.onOk, (FlowNext{FlowAction::ir, c2.id}));
    // A target that cannot be found turns the exit into the usual one: fail on the failure exit,
    // and continue on the success exit just below.
    EXPECT_EQ(c1.onFail.action, FlowAction::fallar);
    EXPECT_EQ(c2.onOk.action, FlowAction::siguiente);
    EXPECT_EQ(c2.onFail, (FlowNext{FlowAction::ir, "b"}));
    // Copies are shifted by 32 both ways so as not to cover the original: 10 becomes 42, and 20
    // becomes 52.
    EXPECT_EQ(c1.x, 42);
    EXPECT_EQ(c1.y, 52);
    // Of several pasted steps the first one is selected.
    EXPECT_EQ(state.flowRunState().seleccionDe(flow.id), c1.id);
    EXPECT_EQ(port.toasts.back(), "2 steps pasted");
    EXPECT_EQ(onDisk()["steps"].size(), 5u);

    // Without a selection the copy goes last; text that holds no steps changes nothing.
    ctl->seleccionar(std::nullopt);
    port.clip = QString::fromStdString(pasosAJson({p2}));
    ctl->pegar();
    // The earlier paste left a step called "Fresh" in the flow, so this time the name is taken and
    // gets the suffix.
    EXPECT_EQ(live().steps.back().name, "Fresh (copy)");
    EXPECT_EQ(port.toasts.back(), "1 step pasted");
    port.clip = "not steps";
    ctl->pegar();
    EXPECT_EQ(port.toasts.back(), "The clipboard has no flow steps");
    // Five steps after the first paste and one more from the second; the text that held no steps
    // added nothing.
    EXPECT_EQ(live().steps.size(), 6u);
}

TEST_F(FlowPaneTest, DuplicateCopyAndCut) {
    ctl->seleccionar("a");
    ctl->duplicar();
    ASSERT_EQ(ids().size(), 4u);
    // Held by value, because its id is still needed after the cut below has rewritten the list of
    // steps.
    const FlowStep copy = live().steps[1];
    EXPECT_EQ(copy.name, "Login (copy)");
    // The fixture puts step a at 100, 40, and the copy gets the same shift of 32 as a pasted step.
    EXPECT_EQ(copy.x, 132);
    EXPECT_EQ(copy.y, 72);
    EXPECT_EQ(state.flowRunState().seleccionDe(flow.id), copy.id);
    EXPECT_TRUE(port.toasts.empty());

    ctl->seleccionar("b");
    ctl->copiar();
    EXPECT_EQ(port.toasts.back(), "Copied: Me");
    const auto copied = pasosDeJson(port.clip.toStdString());
    ASSERT_TRUE(copied && copied->size() == 1u);
    // The copied text keeps the original id; new ids are handed out on pasting, not on copying.
    EXPECT_EQ((*copied)[0].id, "b");
    // The marker in the text is what shows that the clipboard holds steps.
    EXPECT_NE(port.clip.indexOf("tolvex.flow.steps"), -1);
    // The argument turns the copy into a cut: the text is put on the clipboard and then the step
    // is removed.
    ctl->copiar(true);
    EXPECT_EQ(port.toasts.back(), "Cut: Me");
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", copy.id, "c"}));
    // Nothing selected: copy and cut do nothing.
    port.toasts.clear();
    // The cut step was the selected one, so there is nothing left to copy and no toast either.
    ctl->copiar(true);
    EXPECT_TRUE(port.toasts.empty());
}

TEST_F(FlowPaneTest, NavigationClampsAndMovesSteps) {
    // With nothing selected a step forward lands on the first step, and a step back from there
    // stays on it.
    ctl->navegar(1);
    EXPECT_EQ(state.flowRunState().seleccionDe(flow.id), "a");
    ctl->navegar(-1);
    EXPECT_EQ(state.flowRunState().seleccionDe(flow.id), "a");
    // Zero is no movement: it clears the selection.
    ctl->navegar(0);
    EXPECT_EQ(state.flowRunState().seleccionDe(flow.id), std::nullopt);
    // Backwards from no selection starts at the end, so the last step is reached at once.
    ctl->navegar(-1);
    EXPECT_EQ(state.flowRunState().seleccionDe(flow.id), "c");
    ctl->navegar(1);
    EXPECT_EQ(state.flowRunState().seleccionDe(flow.id), "c");
    // The last step cannot go further down; up swaps it with its neighbour.
    ctl->moverSeleccionado(1);
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "c"}));
    // The selected step is c, now last, and it changes places with b.
    ctl->ejecutar(FlowKeyAction::subir);
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "c", "b"}));
    // The first step has no neighbour above, so the order stays.
    ctl->mover(0, -1);
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "c", "b"}));
    ctl->ejecutar(FlowKeyAction::eliminar);
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b"}));
    // A removed step's id selects nothing.
    EXPECT_EQ(state.flowRunState().seleccionDe(flow.id), "c");
    // The run state still returns the raw id, while the controller looks it up among the steps and
    // finds none. Code that acts on the selection has to use the resolved form.
    EXPECT_EQ(ctl->seleccionado(), std::nullopt);
}

TEST_F(FlowPaneTest, RetriesCycleAndArrangeKeepsAllButPositions) {
    // The argument is the step's index, so this changes step b. The first press gives one retry
    // with a pause of 500.
    ctl->ciclarReintentos(1);
    EXPECT_EQ(live().steps[1].retry, (FlowRetry{1, 500}));
    // Five more presses make six in all and bring the count back to 0; the pause stays at 500.
    for (int i = 0; i < 5; ++i) ctl->ciclarReintentos(1);
    EXPECT_EQ(live().steps[1].retry, (FlowRetry{0, 500}));

    // Copied before the color is set, so the color has to be added by hand to the expected step
    // further down.
    FlowStep before = live().steps[0];
    ctl->colorear(before, "rojo");
    ctl->reorganizar();
    const FlowStep after = live().steps[0];
    // Arranging removes the saved place altogether. An unset position leaves the card to the
    // automatic layout, which a position of 0, 0 would not.
    EXPECT_EQ(after.x, std::nullopt);
    EXPECT_EQ(after.y, std::nullopt);
    before.x.reset();
    before.y.reset();
    before.color = "rojo";
    EXPECT_EQ(after, before);
    EXPECT_FALSE(onDisk()["steps"][0].contains("x"));
}

TEST_F(FlowPaneTest, ExitsQuestionsAndCaptures) {
    // The step itself is never a target; "Go to" sets a jump.
    port.menus = {"ir:c"};
    // Index 0 is step a, and the flag says which exit: true for success, false for failure.
    test::runTask(ctl->elegirSalida(nullptr, 0, true));
    std::vector<std::string> values;
    for (const auto& o : port.menuCalls[0].second) values.push_back(o.value);
    // The ids after "ir:" are those of the other two steps.
    EXPECT_EQ(values, (std::vector<std::string>{"parar", "siguiente", "ir:b", "ir:c"}));
    EXPECT_EQ(port.menuCalls[0].first, "If it goes well");
    EXPECT_EQ(live().steps[0].onOk, (FlowNext{FlowAction::ir, "c"}));
    port.menus = {"fallar"};
    test::runTask(ctl->elegirSalida(nullptr, 0, false));
    // The exit in force is marked in the menu; step a had the failure exit at its default, the
    // first option.
    EXPECT_TRUE(port.menuCalls[1].second[0].selected);
    EXPECT_EQ(port.menuCalls[1].first, "On failure");
    EXPECT_EQ(live().steps[0].onFail.action, FlowAction::fallar);

    // A condition held as an expression: "status" offered, replaced by a rule; exists asks no value.
    FlowStep q = live().steps[1];
    q.kind = FlowStepKind::condicion;
    q.condition = FlowCondition{std::nullopt, std::string("a > 1")};
    // Puts the prepared step in the flow through the controller, so the questions below start from
    // a condition without a rule.
    ctl->reemplazar(1, q);
    port.prompts = {QString(" data.count ")};
    // Just one prompt is scripted here: had the operator "exists" led to a question about the
    // value, the empty queue would have failed the test.
    port.menus = {"exists"};
    test::runTask(ctl->editarCondicion(1));
    EXPECT_EQ(port.promptInitials.back(), "status");
    ASSERT_EQ(port.menuCalls.back().second.size(), 9u);
    EXPECT_EQ(port.menuCalls.back().second[8].label, "matches (regex)");
    // The target is stored without the blanks typed around it, and the expression is gone.
    EXPECT_EQ(live().steps[1].condition, (FlowCondition{AssertRule{"data.count", "exists", ""}, std::nullopt}));
    port.prompts = {QString("status"), QString(" 201")};
    port.menus = {"gt"};
    test::runTask(ctl->editarCondicion(1));
    EXPECT_EQ(port.promptTitles.back(), "Expected value");
    // The expected value keeps its leading blank, unlike the target, since a blank can be part of
    // what is compared.
    EXPECT_EQ(live().steps[1].condition->rule, (AssertRule{"status", "gt", " 201"}));

    // A capture: name, source, and the credential question answered yes.
    port.prompts = {QString(" token "), QString("data.token")};
    port.confirms = {true};
    test::runTask(ctl->anadirCaptura(0));
    ASSERT_EQ(live().steps[0].captures.size(), 1u);
    // The name is trimmed, the scope is the environment, and the answer yes is stored as the last
    // field, secret.
    EXPECT_EQ(live().steps[0].captures[0], (FlowCapture{"token", "data.token", "environment", true}));
    EXPECT_EQ(port.promptInitials.back(), "data.");
    // The capture to remove is given by value along with the step's index, not by its position in
    // the list.
    ctl->quitarCaptura(0, live().steps[0].captures[0]);
    EXPECT_TRUE(live().steps[0].captures.empty());

    // Rename; a blank answer changes nothing.
    port.prompts = {QString("  Sign in "), QString(" ")};
    test::runTask(ctl->renombrarPaso(0));
    test::runTask(ctl->renombrarPaso(0));
    EXPECT_EQ(live().steps[0].name, "Sign in");
    EXPECT_EQ(port.promptInitials.back(), "Sign in");
}

TEST_F(FlowPaneTest, AnEditThatWaitedFindsItsStepById) {
    // While the rename prompt is open another writer moves the step: the answer still lands on it.
    port.prompts = {QString("Renamed")};
    // Runs inside the prompt, after the controller was called with index 0 and before it gets the
    // answer. The swap then makes index 0 mean step b.
    port.meanwhile = [this] {
        Flow f = live();
        std::swap(f.steps[0], f.steps[1]);
        ASSERT_TRUE(state.saveFlow(f));
    };
    // Called for index 0, where step a stood. If the index were used again after the wait, the new
    // name would go to b.
    test::runTask(ctl->renombrarPaso(0));
    EXPECT_EQ(ids(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(live().steps[1].name, "Renamed");
    EXPECT_EQ(live().steps[0].name, "Me");
    // The step removed meanwhile: nothing changes.
    port.menus = {"siguiente"};
    port.meanwhile = [this] {
        Flow f = live();
        // Index 2 is step c, the very step whose exit menu is open at that moment.
        f.steps.erase(f.steps.begin() + 2);
        ASSERT_TRUE(state.saveFlow(f));
    };
    test::runTask(ctl->elegirSalida(nullptr, 2, false));
    EXPECT_EQ(ids(), (std::vector<std::string>{"b", "a"}));
    // The answer was to continue on failure. No step may have taken it, in particular not the one
    // now nearest to the old index.
    for (const auto& s : live().steps) EXPECT_EQ(s.onFail.action, FlowAction::fallar);
}

TEST_F(FlowPaneTest, UndoAndRedoRewriteTheFlowFile) {
    ctl->deshacer();  // nothing to return to yet beyond the first save
    ctl->seleccionar("c");
    ctl->quitar(2);
    EXPECT_EQ(onDisk()["steps"].size(), 2u);
    // Undo writes the earlier flow to the file as well as to the state; both are checked.
    ctl->deshacer();
    EXPECT_EQ(onDisk()["steps"].size(), 3u);
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "c"}));
    ctl->deshacer(true);
    EXPECT_EQ(onDisk()["steps"].size(), 2u);
    // A pasted step is undone: the selection on it goes.
    port.clip = QString::fromStdString(pasosAJson({flowPaneStep("n", "New")}));
    ctl->pegar();
    // Read before the undo, because the selection is dropped together with the step it points to.
    const std::string pasted = *state.flowRunState().seleccionDe(flow.id);
    ctl->deshacer();
    EXPECT_EQ(state.flowRunState().seleccionDe(flow.id), std::nullopt);
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b"}));
    ctl->deshacer(true);
    // Redo brings back the same step with the same id, not a fresh copy.
    EXPECT_EQ(ids().back(), pasted);
}

TEST_F(FlowPaneTest, EditsAreRefusedWhileTheFlowRuns) {
    ctl->seleccionar("b");
    // Leaves something to undo. Without it the refused undo below would change nothing anyway and
    // prove little.
    ctl->quitar(2);  // an undo point
    // The whole file text is compared, so any rewrite that alters it shows, whichever action it
    // came from.
    const std::string before = test::readTextFile(*live().path);
    // Marks the flow as running without sending a request, so the state holds still while the
    // actions are tried.
    state.flowRunState().iniciar(live());
    // Valid steps on the clipboard, so that a paste has no other reason to do nothing than the
    // run.
    port.clip = QString::fromStdString(pasosAJson({flowPaneStep("n", "New")}));
    for (FlowKeyAction k : {FlowKeyAction::cortar, FlowKeyAction::pegar, FlowKeyAction::duplicar, FlowKeyAction::eliminar,
                            FlowKeyAction::deshacer, FlowKeyAction::rehacer, FlowKeyAction::subir, FlowKeyAction::bajar})
        ctl->ejecutar(k);
    ctl->reorganizar();
    ctl->ciclarReintentos(0);
    ctl->moverA(live().steps[0], QPointF(300, 300));
    EXPECT_EQ(test::readTextFile(*live().path), before);
    // The refused actions say nothing to the user either; not even the cut reports a copy.
    EXPECT_TRUE(port.toasts.empty());
    // Copying and navigating stay.
    ctl->ejecutar(FlowKeyAction::copiar);
    EXPECT_EQ(port.toasts.back(), "Copied: Me");
    ctl->ejecutar(FlowKeyAction::anterior);
    EXPECT_EQ(state.flowRunState().seleccionDe(flow.id), "a");
    // A second run does not start while one goes on.
    test::runTask(ctl->correr());
    EXPECT_TRUE(state.flowRunState().corriendoEs(flow.id));
    // The mark from iniciar() is still there and no step was reported, so correr() returned
    // without running any.
    EXPECT_TRUE(state.flowRunState().pasos().empty());
    state.flowRunState().detener();
}

TEST_F(FlowPaneTest, HeaderAdaptsToItsWidth) {
    flow = live();
    // At 600 px the whole header fits. Undo and redo are gone at 460 and the parameters button at
    // 410, while Run and the view switch stay.
    FlowPane* p = showPane(600);
    EXPECT_TRUE(p->undoButton()->isVisible());
    EXPECT_TRUE(p->paramsButton()->isVisible());
    EXPECT_EQ(p->undoButton()->options().tooltip, "Undo  Ctrl+Z");
    EXPECT_EQ(p->redoButton()->options().tooltip, "Redo  Ctrl+Shift+Z");
    EXPECT_EQ(p->subtitle()->text(), "3 steps");
    EXPECT_EQ(p->modo(), FlowPane::Modo::canvas);
    EXPECT_TRUE(p->mostrarDatos());
    EXPECT_FALSE(p->problemasAbiertos());
    // Depends on the fixture: arranging makes sense only while a step has a place of its own to
    // give up.
    EXPECT_TRUE(p->arrangeButton()->isVisible());  // step a has a saved place
    p->resize(460, 760);
    test::pump();
    EXPECT_FALSE(p->undoButton()->isVisible());
    EXPECT_FALSE(p->redoButton()->isVisible());
    EXPECT_TRUE(p->paramsButton()->isVisible());
    p->resize(410, 760);
    test::pump();
    EXPECT_FALSE(p->paramsButton()->isVisible());
    EXPECT_TRUE(p->runButton()->isVisible());
    EXPECT_TRUE(p->viewSwitch()->isVisible());
    EXPECT_FALSE(p->cancelButton()->isVisible());
    // Running: Cancel in place of Run; the add buttons have no action.
    p->resize(900, 760);
    state.flowRunState().iniciar(live());
    test::pump();
    EXPECT_TRUE(p->cancelButton()->isVisible());
    EXPECT_FALSE(p->runButton()->isVisible());
    EXPECT_FALSE(p->paramsButton()->isVisible());
    // At this width the undo button is not hidden for lack of room, so what is checked is that the
    // run disables it.
    EXPECT_FALSE(p->undoButton()->isEnabled());
    for (DsButton* b : p->addButtons()) EXPECT_FALSE(b->hasAction());
    // The canvas is locked by handing it no callback for removal, while copying, which changes
    // nothing, keeps its own.
    EXPECT_FALSE(p->canvas()->inputs().onQuitar);
    EXPECT_TRUE(p->canvas()->inputs().onCopiar);
    state.flowRunState().detener();
    test::pump();
    // The buttons are asked for again after the run ended, since the pane may have made new ones.
    EXPECT_TRUE(p->addButtons()[0]->hasAction());
    // A description takes the step count's place.
    Flow f = live();
    f.description = "Signs in";
    ASSERT_TRUE(state.saveFlow(f));
    test::pump();
    EXPECT_EQ(p->subtitle()->text(), "Signs in");
}

TEST_F(FlowPaneTest, AddStepButtonsWrapAndShowTheirWholeTextsInANarrowPane) {
    // 565 px: the editor island at 1280 px with the flows panel and the step inspector open.
    struct Case {
        const char* what;
        FlowPane::Modo modo;
        int width;
    };
    // The cases share one pane, made for the first case and then resized or switched, so a layout
    // left over from an earlier width would show up in the next one.
    const Case cases[] = {
        {"canvas", FlowPane::Modo::canvas, 565},
        {"list", FlowPane::Modo::lista, 565},
        {"canvas, narrower", FlowPane::Modo::canvas, 380},
    };
    for (const Case& c : cases) {
        if (!pane) showPane(c.width);
        pane->resize(c.width, 760);
        pane->setModo(c.modo);
        test::pump();
        // The canvas toolbar and the end of the list each have their own set of the same eight
        // buttons.
        const auto& buttons = c.modo == FlowPane::Modo::canvas ? pane->addButtons() : pane->listAddButtons();
        ASSERT_EQ(buttons.size(), 8u);
        std::set<int> lines;
        for (DsButton* b : buttons) {
            ASSERT_TRUE(b->isVisible()) << c.what;
            // The size hint is the room the button asks for its label; anything narrower would cut
            // the text.
            EXPECT_GE(b->width(), b->sizeHint().width()) << c.what << ": " << b->label().toStdString() << " is cut";
            // Button positions are relative to their own parent, so they are mapped to the pane
            // before they are compared with its rectangle.
            const QRect box(b->mapTo(pane, QPoint()), b->size());
            EXPECT_TRUE(pane->rect().contains(box)) << c.what << ": " << b->label().toStdString() << " is off the pane";
            lines.insert(box.y());
        }
        // The set holds the distinct top edges, one for each line, so more than one value means
        // that the row has wrapped.
        EXPECT_GT(lines.size(), 1u) << c.what << ": the row wraps";
        if (c.modo == FlowPane::Modo::canvas) {
            // The toggle and "Auto-arrange" keep their place at the row's right end.
            const QRect toggle(pane->dataToggle()->mapTo(pane, QPoint()), pane->dataToggle()->size());
            EXPECT_TRUE(pane->rect().contains(toggle)) << c.what;
            for (DsButton* b : buttons) {
                const QRect box(b->mapTo(pane, QPoint()), b->size());
                EXPECT_FALSE(box.intersects(toggle)) << c.what;
            }
        }
    }
    // A wide pane keeps the buttons on one line.
    pane->resize(1400, 760);
    pane->setModo(FlowPane::Modo::canvas);
    test::pump();
    // Rows fill from the first button to the last, so when these two have the same height on
    // screen nothing in between has wrapped.
    EXPECT_EQ(pane->addButtons().front()->y(), pane->addButtons().back()->y());
}

TEST_F(FlowPaneTest, ListStepMenuShowsTheCanvasChords) {
    FlowPane* p = showPane();
    p->setModo(FlowPane::Modo::lista);
    test::pump();
    ASSERT_FALSE(p->list()->rows().empty());
    QStringList labels;
    // The chord is part of the label text, set off by three blanks, so the comparison is with the
    // whole string.
    for (const DsMenuItem& item : p->list()->rows().front()->menuItems()) labels << item.label;
    EXPECT_TRUE(labels.contains("Copy step   Ctrl+C")) << labels.join('|').toStdString();
    EXPECT_TRUE(labels.contains("Duplicate step   Ctrl+D"));
    EXPECT_TRUE(labels.contains("Paste   Ctrl+V"));
    // U+2318 is the command sign of Mac keyboards.
    EXPECT_FALSE(labels.join(' ').contains(QChar(0x2318))) << "no Mac command sign";
}

TEST_F(FlowPaneTest, EmptyFlowOffersItsFirstStepEvenWhileRunning) {
    Flow f = live();
    f.steps.clear();
    // Saved before the pane is built, so the pane starts on the empty state instead of changing to
    // it.
    ASSERT_TRUE(state.saveFlow(f));
    FlowPane* p = showPane();
    EXPECT_TRUE(p->emptyState()->isVisible());
    EXPECT_FALSE(p->canvas()->isVisible());
    EXPECT_EQ(p->subtitle()->text(), "0 steps");
    state.flowRunState().iniciar(live());
    test::pump();
    // The other add buttons lose their action during a run; the one of the empty state keeps it.
    EXPECT_TRUE(p->emptyAddButton()->hasAction());
    state.flowRunState().detener();
}

TEST_F(FlowPaneTest, ProblemsBarListsFindingsAndSelectsTheirStep) {
    Flow f = live();
    // A jump to an id that no step has is what gives the bar something to report.
    f.steps[1].onOk = {FlowAction::ir, "gone"};
    ASSERT_TRUE(state.saveFlow(f));
    FlowPane* p = showPane();
    ASSERT_TRUE(p->problemsBar()->isVisible());
    ASSERT_TRUE(p->problemsCount());
    EXPECT_TRUE(p->problemsCount()->text().endsWith("in the flow"));
    const QColor shown = p->problemsCount()->palette().color(QPalette::WindowText);
    EXPECT_EQ(shown, QColor::fromRgba(0xFFEF4444));
    // The count doubles as the switch that opens the list of findings.
    QTest::mouseClick(p->problemsCount(), Qt::LeftButton);
    test::pump();
    EXPECT_TRUE(p->problemasAbiertos());
    // Rebuilt again and again, the count stays at the bar's left edge.
    for (int i = 0; i < 4; ++i) p->rebuild();
    test::pump();
    EXPECT_LT(p->problemsCount()->mapTo(p, QPoint(0, 0)).x(), 80);
    // Choosing a finding selects the step it belongs to, by id.
    p->elegirAviso("b");
    EXPECT_EQ(state.flowRunState().seleccionDe(flow.id), "b");
    // The bar goes once the flow has no findings.
    f = live();
    f.steps[1].onOk = {FlowAction::siguiente, std::nullopt};
    ASSERT_TRUE(state.saveFlow(f));
    test::pump();
    EXPECT_FALSE(p->problemsBar()->isVisible());
}

TEST_F(FlowPaneTest, KeysActInsideThePaneAndUndoRestoresTheFile) {
    FlowPane* p = showPane();
    // The pane handles keys only while it has the focus, so it is taken before the first one is
    // sent.
    p->tomarFoco();
    // Nothing is selected yet, so Down starts at the first step.
    QTest::keyClick(p, Qt::Key_Down);
    EXPECT_EQ(state.flowRunState().seleccionDe(flow.id), "a");
    // With Alt the same key moves the step instead of the selection: a goes below b.
    QTest::keyClick(p, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(ids(), (std::vector<std::string>{"b", "a", "c"}));
    QTest::keyClick(p, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(onDisk()["steps"][0]["id"], "a");
    QTest::keyClick(p, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    // Redo puts b first again, and the check reads the file, not the state.
    EXPECT_EQ(onDisk()["steps"][0]["id"], "b");
    // The tab is permanent once edited.
    for (const TabPtr& t : state.tabsState().tabs()) EXPECT_FALSE(t->preview);
    QTest::keyClick(p, Qt::Key_Escape);
    EXPECT_EQ(state.flowRunState().seleccionDe(flow.id), std::nullopt);
}

TEST_F(FlowPaneTest, RunFromThePaneShowsThePulseAndCancelEndsAHeldRun) {
    Flow f = live();
    // The held request is in the middle, so one step is finished and one is still to come while
    // the gate is closed.
    f.steps = {requestStep("a", "one", oneId), requestStep("h", "hold", holdId), requestStep("b", "two", twoId)};
    ASSERT_TRUE(state.saveFlow(f));
    FlowPane* p = showPane();
    FlowRunState& runs = state.flowRunState();
    p->runButton()->tap();
    // Waits for the request to reach the server and not just for the run to start, so step a is
    // known to be over.
    ASSERT_TRUE(test::waitUntil([&] { return gate.held(); }, 20000));
    test::pump();
    // The step before the held one has reported: the canvas pulses on it while the run goes on.
    EXPECT_TRUE(runs.corriendoEs(f.id));
    // The held step has not reported anything yet, so the last one known is a.
    EXPECT_EQ(p->canvas()->inputs().corriendo, "a");
    EXPECT_TRUE(p->cancelButton()->isVisible());
    gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return !runs.corriendo(); }, 20000));
    test::pump();
    ASSERT_TRUE(runs.resultado());
    EXPECT_TRUE(runs.resultado()->ok());
    EXPECT_EQ(runs.pasos().size(), 3u);
    EXPECT_EQ(p->canvas()->inputs().corriendo, std::nullopt);
    EXPECT_EQ(p->canvas()->inputs().corridas.size(), 3u);
    EXPECT_TRUE(p->runButton()->isVisible());

    // Held again: Cancel ends the run without the endpoint answering.
    gate.rearm();
    p->runButton()->tap();
    ASSERT_TRUE(test::waitUntil([&] { return gate.held(); }, 20000));
    test::pump();
    p->cancelButton()->tap();
    // The gate is still closed here: the run has to end because of the cancel, since no reply can
    // come until TearDown releases it.
    ASSERT_TRUE(test::waitUntil([&] { return !runs.corriendo(); }, 10000));
    test::pump();
    // Accepts a cancelled run that leaves no result as well as one whose result is not ok.
    EXPECT_FALSE(runs.resultado() && runs.resultado()->ok());
    EXPECT_TRUE(p->runButton()->isVisible());
}

TEST_F(FlowPaneTest, RunParametersAreAskedAndRemembered) {
    FlowRunState& runs = state.flowRunState();
    // Dismissed: no run, nothing remembered.
    test::runTask(ctl->correr(true));
    EXPECT_TRUE(runs.historial().empty());
    EXPECT_FALSE(runs.resultado());
    EXPECT_TRUE(runs.entradasDe(flow.id).empty());
    // Confirmed: remembered, and the run goes to its end.
    port.params = FlowVars{{"user", "ana"}};
    test::runTask(ctl->correr(true));
    // Remembered by flow id in the run state, where the next dialog finds them.
    EXPECT_EQ(runs.entradasDe(flow.id), (FlowVars{{"user", "ana"}}));
    ASSERT_TRUE(runs.resultado());
    EXPECT_TRUE(runs.resultado()->ok());
    EXPECT_FALSE(runs.corriendo());
    // A plain run asks nothing; the next dialog opens on what was remembered.
    test::runTask(ctl->correr());
    // Two calls asked for the dialog, the dismissed one and the confirmed one; the plain run added
    // none.
    EXPECT_EQ(port.paramsShown.size(), 2u);
    // Two runs have finished but the history holds one, so the latest run is not counted in it.
    EXPECT_EQ(runs.historial().size(), 1u);
    // Dismissing the dialog this time is enough: what matters is the values it was opened with,
    // recorded before the answer.
    port.params.reset();
    test::runTask(ctl->correr(true));
    EXPECT_EQ(port.paramsShown.back(), (FlowVars{{"user", "ana"}}));
}

TEST(FlowListLogic, VisibleLanesFollowTheRowWidth) {
    struct Case {
        double width;
        int lanes;
    };
    // The result stays between 1 and 12. At 200 and 100 px a single lane is left, 250 px gives 4,
    // and 2000 px gives no more than 400 does.
    for (const Case& c : {Case{400, 12}, Case{200, 1}, Case{100, 1}, Case{250, 4}, Case{2000, 12}}) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(flowListMaxLanes(c.width), c.lanes);
    }
    FlowRailPainter a;
    a.fila.pasoId = "s";
    a.fila.tramos = {FlowTramo{1, FlowEdgeKind::ok, true, std::nullopt, false}};
    FlowRailPainter b = a;
    // An equal painter asks for no repaint, so rebuilding the list does not redraw rows that look
    // the same.
    EXPECT_FALSE(b.shouldRepaint(a));
    b.highlight = true;
    EXPECT_TRUE(b.shouldRepaint(a));
    b = a;
    // A change deep inside a piece of the row has to be noticed too, not only the painter's own
    // fields.
    b.fila.tramos[0].llega = true;
    EXPECT_TRUE(b.shouldRepaint(a));
    // Lanes beyond the visible ones are drawn on the last visible lane.
    a.visibleLanes = 1;
    // Lanes are 15 px apart and the first is centred at 7.5. With one visible lane, lane 2 is
    // drawn at 7.5; with three it gets its own place, 7.5 + 2 × 15 = 37.5.
    EXPECT_EQ(a.x(2), 7.5);
    a.visibleLanes = 3;
    EXPECT_EQ(a.x(2), 37.5);
}

TEST_F(FlowPaneTest, ListRowsShowExitsCasesAndLockWhileRunning) {
    Flow f = live();
    FlowStep sel = flowPaneStep("s", "Pick");
    sel.kind = FlowStepKind::seleccion;
    sel.condition = FlowCondition{AssertRule{"status", "eq", "200"}, std::nullopt};
    // One case leads to step c and the other to a step that does not exist, which gives both forms
    // of the row's text.
    sel.cases = {FlowCase{"200", "c"}, FlowCase{"404", "removed"}};
    // Goes in after a, so the rows are a, s, b, c.
    f.steps.insert(f.steps.begin() + 1, sel);
    ASSERT_TRUE(state.saveFlow(f));
    FlowPane* p = showPane();
    p->setModo(FlowPane::Modo::lista);
    test::pump();
    ASSERT_TRUE(p->list()->isVisible());
    EXPECT_FALSE(p->canvas()->isVisible());
    // No toolbar in the list: the add-step buttons come after the last row.
    EXPECT_FALSE(p->dataToggle()->isVisible());
    EXPECT_FALSE(p->addButtons()[0]->isVisible());
    ASSERT_EQ(p->listAddButtons().size(), 8u);
    EXPECT_TRUE(p->listAddButtons()[0]->isVisible());
    // Both positions are mapped to the pane, because the footer and the rows may have different
    // parents.
    EXPECT_GT(p->list()->footer()->mapTo(p, QPoint()).y(), p->list()->rows().back()->mapTo(p, QPoint()).y());
    const auto& rows = p->list()->rows();
    ASSERT_EQ(rows.size(), 4u);
    // A painted row draws the pieces the gutter's spans give for its row.
    const Flow shown = live();
    const FlowRieles rieles = rielesDe(shown, layoutFlow(shown));
    ASSERT_GT(rieles.spans.size(), 0u);
    for (size_t i = 0; i < rows.size(); ++i) {
        // grab() forces the row to paint, so that its painter holds what was really drawn at the
        // current width.
        rows[i]->grab();
        // The lane limit depends on each row's width, so the expected pieces are asked for with
        // the limit of that row.
        EXPECT_EQ(rows[i]->railPainter().fila.tramos, rieles.fila(static_cast<int>(i), rows[i]->visibleLanes()).tramos) << i;
    }
    // A request step with its default exits: three items.
    std::vector<QString> texts;
    for (FlowListMeta* m : rows[0]->metas()) texts.push_back(m->text());
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_TRUE(texts[0].endsWith(" → Continue to the next")) << texts[0].toStdString();
    EXPECT_TRUE(texts[1].endsWith(" → Stop the flow (fail)")) << texts[1].toStdString();
    EXPECT_EQ(texts[2], "no retries");
    for (FlowListMeta* m : rows[0]->metas()) EXPECT_TRUE(m->tappable());
    // The selection: its question, one item per case ("?" for a step that is gone), the failure exit.
    texts.clear();
    for (FlowListMeta* m : rows[1]->metas()) texts.push_back(m->text());
    ASSERT_EQ(texts.size(), 4u);
    // A case item gives its value and the name of its target: "c" is the id of the step called
    // "Done".
    EXPECT_EQ(texts[1], "«200» → Done");
    EXPECT_EQ(texts[2], "«404» → ?");
    // The retry item cycles the retries.
    rows[0]->metas()[2]->tap();
    test::pump();
    EXPECT_EQ(live().steps[0].retry.veces, 1);
    // The edit has rebuilt the list, so the rows are asked for again instead of using the earlier
    // ones.
    ASSERT_EQ(p->list()->rows().size(), 4u);
    EXPECT_EQ(p->list()->rows()[0]->metas()[2]->text(), "1 retry");
    // A tap selects the step and gives the pane the keys.
    QTest::mouseClick(p->list()->rows()[1], Qt::LeftButton, {}, QPoint(300, 10));
    test::pump();
    EXPECT_EQ(state.flowRunState().seleccionDe(flow.id), "s");
    EXPECT_TRUE(p->hasFocus());
    // A menu entry moves the step.
    p->list()->rows()[0]->elegir("down");
    test::pump();
    EXPECT_EQ(ids(), (std::vector<std::string>{"s", "a", "b", "c"}));

    // While the flow runs: no action menu and nothing tappable.
    state.flowRunState().iniciar(live());
    p->rebuild();
    test::pump();
    for (FlowListRow* row : p->list()->rows()) {
        // The pointer is moved over the row first, so the check covers the hovered state too and
        // not only a row at rest.
        QTest::mouseMove(row);
        EXPECT_FALSE(row->kebab()->isVisible());
        for (FlowListMeta* m : row->metas()) EXPECT_FALSE(m->tappable());
    }
    for (DsButton* b : p->listAddButtons()) EXPECT_FALSE(b->hasAction());
    state.flowRunState().cancelar();
    // Ends the run that iniciar() marked; after that the pane has to give the buttons their
    // actions back.
    state.flowRunState().detener();
    test::pump();
    for (DsButton* b : p->listAddButtons()) EXPECT_TRUE(b->hasAction());
}
