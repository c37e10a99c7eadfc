// The step inspector and its dock panel over a real workspace: edits typed or chosen in the form
// reach the flow file at once (with undo entries) while the fields keep focus; the sections of
// each kind; captures and data inputs with their sources; the field picker over saved example
// responses, with the TypeScript interface checked by the TypeScript compiler; the panel's hint,
// navigation, removal and change of request.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <deque>
#include <fstream>

#include "core/json.h"
#include "services/storage/storage.h"
#include "state/flow_history.h"
#include "state/flow_run_state.h"
#include "state/tabs_state.h"
#include "state/work_tab.h"
#include "support/pane_fixture.h"
#include "support/peer_process.h"
#include "support/wait.h"
#include "ui/flows/flow_canvas.h"
#include "ui/flows/flow_inspector.h"
#include "ui/flows/flow_inspector_data.h"
#include "ui/flows/flow_inspector_panel.h"
#include "ui/flows/flow_pane.h"
#include "ui/flows/flow_pane_controller.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/ds_tabs.h"

using namespace tolvex;

namespace {

// Menus and the request picker answered from a script; what was asked is recorded.
class InspectorScriptPort : public FlowUiPort {
public:
    // Answers for successive menu() calls, taken from the front. A nullopt entry and an empty
    // queue both count as a dismissed menu.
    std::deque<std::optional<std::string>> menus;
    // Header and options of each menu in the order opened. The port does not clear it, so index 0
    // stays the first menu of the whole test.
    std::vector<std::pair<QString, std::vector<FlowMenuOption>>> menuCalls;
    // Unlike the queue of menu answers this one is not used up: pickRequest() gives it again each
    // time until a test resets it, and nullopt stands for a dismissed picker.
    std::optional<RequestElegida> request;
    std::vector<QString> toasts;
    // Clipboard kept in memory and shared by setClipboard() and clipboard(), so a copy made by the
    // form can be read back without the system clipboard.
    QString clip;

    // Prompts, confirmations and run parameters are answered at once as dismissed; only menus and
    // the request picker can be scripted here.
    QCoro::Task<std::optional<QString>> prompt(QString, QString, QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<std::string>> menu(QWidget*, QString header, std::vector<FlowMenuOption> options,
                                                 double) override {
        // Recorded before the script is consulted, so a menu that ends up dismissed leaves its
        // options to check too.
        menuCalls.emplace_back(header, options);
        // A menu without a script is dismissed quietly and does not fail the test; menuCalls is
        // what shows that it was opened.
        if (menus.empty()) co_return std::nullopt;
        auto a = menus.front();
        menus.pop_front();
        co_return a;
    }
    QCoro::Task<bool> confirm(QString, QString) override { co_return false; }
    QCoro::Task<std::optional<RequestElegida>> pickRequest(QWidget*) override {
        std::optional<RequestElegida> answer = request;  // a copy: the script may answer again
        co_return answer;
    }
    QCoro::Task<std::optional<FlowVars>> runParameters(Flow, FlowVars) override { co_return std::nullopt; }
    void toast(const QString& text) override { toasts.push_back(text); }
    void setClipboard(const QString& text) override { clip = text; }
    QString clipboard() override { return clip; }
};

// The body is given as text and not as parsed JSON, which lets a test save an empty or blank body
// as well as a valid one.
Json inspectorExample(int code, const std::string& body) { return Json{{"name", "ex"}, {"code", code}, {"body", body}}; }

// The other fields keep the defaults of FlowStep, so a test sets only what its kind needs, such as
// a loop, a condition or captures.
FlowStep inspectorStep(const std::string& id, const std::string& name, FlowStepKind kind) {
    FlowStep s;
    s.id = id;
    s.name = name;
    s.kind = kind;
    return s;
}

class FlowInspectorTest : public test::PaneFixture {
protected:
    // Writes the collection to the workspace first and opens the window afterwards. The two ids
    // kept here are what steps use to point at a request. A failed save is a fatal failure in
    // SetUp, so gtest does not go on to the test body.
    void SetUp() override {
        Collection api;
        api.name = "Api";
        RequestData r;
        // The {{userId}} placeholder is what gives a step of this request a data input called
        // userId; the inputSource, inputMenu, inputPin and inputValue controls carry that name
        // after their colon.
        r.url = "http://127.0.0.1:9/users/{{userId}}";
        Item user = Item::newRequest("get user by id", r);
        // The codes are saved as 404, 200, 201. The picker test expects 200 first and the 404
        // field last, which holds only if the options are sorted by code and not taken in saved
        // order.
        user.responsesRaw = {inspectorExample(404, R"({"error":"missing"})"),
                             inspectorExample(200, R"({"id":1,"name":"Ana","content-type":"x","tags":["a"]})"),
                             inspectorExample(201, R"({"created":true})")};
        api.items.push_back(user);
        api.items.push_back(Item::newRequest("list orders", RequestData{}));
        collectionId = api.id;
        userId = api.items[0].id;
        ordersId = api.items[1].id;
        ASSERT_TRUE(Storage::saveCollection(ws.path(), api));
        openAndShow(1200, 800);
    }
    void TearDown() override { closeViewAndTabs(panel); }

    // The step name is independent of the request's name: most tests call the step "Login" while
    // its request is "get user by id". The change of request depends on whether the two are equal.
    FlowStep requestStep(const std::string& id, const std::string& name, const std::string& requestId) {
        FlowStep s = inspectorStep(id, name, FlowStepKind::request);
        s.collectionId = collectionId;
        s.requestId = requestId;
        return s;
    }
    // Saves the flow, opens its tab, selects the step and shows the panel.
    FlowInspector* show(std::vector<FlowStep> steps, const std::string& selected) {
        // The flow member keeps its id from call to call, so a second show() replaces the steps of
        // the same flow instead of creating another one.
        flow.name = "Main";
        flow.steps = std::move(steps);
        // EXPECT and not ASSERT, since gtest's fatal assertions can only be used in functions that
        // return void.
        EXPECT_TRUE(state.saveFlow(flow));
        state.openFlowTab(live());
        // On the first call the selection is set before the panel exists, so the panel is built
        // with a step to show. On later calls the existing panel has to follow the new selection
        // by itself.
        state.flowRunState().seleccionar(flow.id, selected);
        if (!panel) {
            panel = new FlowInspectorPanel(state, &port, &window);
            panel->setGeometry(0, 0, 340, 760);
            panel->show();
        }
        test::pump();
        return panel->inspector();
    }
    // Looked up by id on each call, so a check made after an edit sees the current steps. The flow
    // must have been saved before, because the pointer is dereferenced without a test.
    const Flow& live() { return *state.findFlow(flow.id); }
    // A missing id throws, which gtest reports as a failure of the running test, so it cannot pass
    // for a step with default values.
    const FlowStep& liveStep(const std::string& id) {
        for (const FlowStep& s : live().steps)
            if (s.id == id) return s;
        throw std::runtime_error("no step " + id);
    }
    // Reads and parses the file again on each call, past the state in memory, and so tells whether
    // an edit was really written. An unknown id gives a null value, not a failure.
    Json stepOnDisk(const std::string& id) {
        const Json file = Json::parse(test::readTextFile(*live().path));
        for (const Json& s : file["steps"])
            if (s["id"] == id) return s;
        return Json();
    }
    // Finds a control of the form by name and type. A missing one is reported but does not stop
    // the test, so callers that need it add their own ASSERT. Where a control is expected to be
    // absent, the tests ask the inspector directly, because this helper would record a failure.
    template <typename T>
    T* control(const QString& name) {
        T* w = panel->inspector()->control<T>(name);
        EXPECT_TRUE(w) << name.toStdString();
        return w;
    }
    // Picks by the label the user reads, so the tests do not depend on the order of the items. Its
    // ASSERTs leave only this helper; the calling test goes on and fails on its own checks.
    void choose(const QString& dropdown, const std::string& label) {
        auto* d = control<DsDropdownBase>(dropdown);
        ASSERT_TRUE(d);
        const int i = d->itemLabels().indexOf(QString::fromStdString(label));
        // indexOf gives -1 for a label that is not offered, which must not reach choose().
        ASSERT_GE(i, 0) << label;
        d->choose(i);
        test::pump();
    }
    // Ends with a pump so that a form changed by the tap has settled before the test looks up its
    // next control.
    void tap(const QString& name) {
        auto* b = control<DsPressable>(name);
        ASSERT_TRUE(b);
        b->tap();
        test::pump();
    }

    std::string collectionId, userId, ordersId;
    // The draft that show() saves. Edits made through the panel do not come back to it; after
    // show() only its id is used, through live().
    Flow flow;
    InspectorScriptPort port;
    // Null until the first show(), then one panel for the whole test, which TearDown closes
    // together with the tabs.
    FlowInspectorPanel* panel = nullptr;
};

}  // namespace

// Each run of ASCII letters and digits becomes a word with a capital first letter and the rest in
// lower case, and other characters only separate. So "créditoTotal" splits at the é into "cr" and
// "ditoTotal" and gives CrDitototal. Names with no usable character, or that would start with a
// digit, which an identifier cannot, fall back to Respuesta.
TEST(FlowInspectorLogic, InterfaceNameFromRequestName) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"get user by id", "GetUserById"}, {"GET /users/{id}", "GetUsersId"}, {"2fa check", "Respuesta"},
        {"¿¡ !?", "Respuesta"},            {"", "Respuesta"},                  {"añadir pedido", "AAdirPedido"},
        {"créditoTotal", "CrDitototal"},   {"user_id-v2", "UserIdV2"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(nombreTs(name), expected) << name;
}

TEST(FlowInspectorLogic, FijarInputKeepsOneBindingPerVariable) {
    FlowStep s = inspectorStep("s", "S", FlowStepKind::espera);
    // The variable a is bound twice here. Pinning it removes both bindings and appends the new
    // one: three inputs, less two, plus one, leaves two, with b now first.
    s.inputs = {FlowInput{"a", FlowInputOrigen::entorno, ""}, FlowInput{"b", FlowInputOrigen::literal, "1"},
                FlowInput{"a", FlowInputOrigen::paso, "x"}};
    const FlowStep pinned = fijarInput(s, "a", FlowInput{"a", FlowInputOrigen::literal, "v"});
    ASSERT_EQ(pinned.inputs.size(), 2u);
    EXPECT_EQ(pinned.inputs[0].variable, "b");
    EXPECT_EQ(pinned.inputs[1], (FlowInput{"a", FlowInputOrigen::literal, "v"}));
    // Without a new binding the call only removes, so b alone is left.
    EXPECT_EQ(fijarInput(s, "a", std::nullopt).inputs, (std::vector<FlowInput>{FlowInput{"b", FlowInputOrigen::literal, "1"}}));
}

TEST(FlowInspectorLogic, InterfaceFromLowestCodedExampleWithBody) {
    Item item = Item::newRequest("list orders", RequestData{});
    // Three examples compete: 500 has a blank body and is left out, and 200 wins over 201 although
    // 201 is saved first. The chosen body covers null, an empty list, a nested object and the keys
    // that do or do not need quotes.
    item.responsesRaw = {inspectorExample(201, R"({"x":1})"), inspectorExample(500, "  "),
                         inspectorExample(200, R"([{"id":"a","content-type":"t","_id":null,"$ref":[],"n":{"b":true}}])")};
    Item empty = Item::newRequest("nothing", RequestData{});
    empty.responsesRaw = {inspectorExample(200, "")};
    const std::optional<std::string> text = interfazTs({&empty, &item});
    // The request without a body comes first in the list and is passed over, so the interface
    // takes its name from "list orders".
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "export interface ListOrders {\n"
              "  id: string;\n"
              "  'content-type': string;\n"
              "  _id: unknown;\n"
              "  $ref: unknown[];\n"
              "  n: {\n"
              "    b: boolean;\n"
              "  };\n"
              "}[]\n");
    // With no example that has a body there is no interface, rather than an empty one.
    EXPECT_FALSE(interfazTs({&empty}));
}

TEST_F(FlowInspectorTest, TypingTheNameSavesEachKeyKeepsFocusAndAddsUndoEntries) {
    FlowInspector* in = show({requestStep("a", "Login", userId), requestStep("b", "Me", ordersId)}, "a");
    // Number of times the form has been built so far; the same number after typing proves that the
    // edits went into the existing fields.
    const int builds = in->construcciones();
    QLineEdit* name = control<QLineEdit>(QStringLiteral("name"));
    ASSERT_TRUE(name);
    name->setFocus();
    QTest::keyClicks(name, "X");
    // Read before any pump: the file already holds the letter when keyClicks returns, so saving is
    // part of handling the key and is not put off to a later event.
    EXPECT_EQ(stepOnDisk("a")["name"], "LoginX");
    QTest::keyClicks(name, "Y");
    EXPECT_EQ(stepOnDisk("a")["name"], "LoginXY");
    test::pump();
    // The same field, still focused, caret at the end: the form was updated, not rebuilt.
    EXPECT_EQ(control<QLineEdit>(QStringLiteral("name")), name);
    EXPECT_TRUE(name->hasFocus());
    // "LoginXY" has seven characters, so 7 is the place after the last one. Setting the text again
    // from the saved step could have moved the caret.
    EXPECT_EQ(name->cursorPosition(), 7);
    EXPECT_EQ(in->construcciones(), builds);
    FlowHistory& history = state.flowHistory();
    // Two keys made two entries: the first step back holds "LoginX" and the second "Login". The
    // checks read the flow that the history returns as JSON.
    const auto back = history.deshacer(flow.id);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)["steps"][0]["name"], "LoginX");
    const auto back2 = history.deshacer(flow.id);
    ASSERT_TRUE(back2);
    EXPECT_EQ((*back2)["steps"][0]["name"], "Login");
}

TEST_F(FlowInspectorTest, EndingOutcomeAndMessage) {
    FlowStep end = inspectorStep("e", "Out", FlowStepKind::fin);
    show({requestStep("a", "Login", userId), end}, "e");
    // An ending has no exit fields, although the outcome switch stores its choice in the same onOk
    // action that other kinds use for their exit.
    EXPECT_FALSE(panel->inspector()->control<QWidget>(QStringLiteral("onOk")));
    EXPECT_FALSE(panel->inspector()->control<QWidget>(QStringLiteral("onFail")));
    auto* outcome = control<DsSegmentedBase>(QStringLiteral("outcome"));
    EXPECT_EQ(outcome->currentIndex(), 0);
    // A real click on the second segment. Segment 0 stands for parar and segment 1 for fallar.
    QTest::mouseClick(outcome, Qt::LeftButton, {}, outcome->segmentRect(1).center().toPoint());
    test::pump();
    EXPECT_EQ(liveStep("e").onOk.action, FlowAction::fallar);
    EXPECT_EQ(stepOnDisk("e")["onOk"]["action"], "fallar");
    EXPECT_EQ(control<DsSegmentedBase>(QStringLiteral("outcome"))->currentIndex(), 1);
    // Uses the pointer obtained before the first change, so the switch has to survive its own
    // edit.
    QTest::mouseClick(outcome, Qt::LeftButton, {}, outcome->segmentRect(0).center().toPoint());
    test::pump();
    EXPECT_EQ(liveStep("e").onOk.action, FlowAction::parar);
    auto* message = control<QPlainTextEdit>(QStringLiteral("message"));
    message->setFocus();
    QTest::keyClicks(message, "No stock");
    EXPECT_EQ(liveStep("e").message, "No stock");
    EXPECT_EQ(stepOnDisk("e")["message"], "No stock");
}

TEST_F(FlowInspectorTest, LoopModesCalculationModesAndWait) {
    FlowStep loop = inspectorStep("l", "Each", FlowStepKind::bucle);
    // The first field is the count and the second the list to go through; the third is the name
    // that each item gets.
    loop.loop = FlowLoop{"", "json:items", "item", ""};
    FlowStep calc = inspectorStep("c", "Total", FlowStepKind::calculo);
    calc.condition = FlowCondition{AssertRule{"", "equals", "", false}, std::nullopt};
    // The first capture is blank and the second is filled, so the variable field has to look past
    // the first one to find "v".
    calc.captures = {FlowCapture{"", "", "environment", false}, FlowCapture{"v", "", "globals", true}};
    FlowStep wait = inspectorStep("w", "Pause", FlowStepKind::espera);
    wait.wait = "3000";
    show({requestStep("a", "Login", userId), loop, calc, wait}, "l");

    // List to count with an empty count stores "3" and drops the list.
    choose(QStringLiteral("loopMode"), "A number of rounds");
    EXPECT_EQ(liveStep("l").loop, (FlowLoop{"3", "", "item", ""}));
    EXPECT_TRUE(control<QLineEdit>(QStringLiteral("loopCount")));
    // Back to the list mode: the blank source still shows the list field, ready to type.
    choose(QStringLiteral("loopMode"), "Each item of a list");
    // The count "3" is emptied in turn, as the list was before: after each switch the field of the
    // other mode is blank, while the item name stays.
    EXPECT_EQ(liveStep("l").loop, (FlowLoop{"", "", "item", ""}));
    QLineEdit* list = control<QLineEdit>(QStringLiteral("loopList"));
    ASSERT_TRUE(list);
    list->setFocus();
    QTest::keyClicks(list, "json:rows");
    EXPECT_EQ(liveStep("l").loop->sobre, "json:rows");
    EXPECT_TRUE(list->hasFocus());

    state.flowRunState().seleccionar(flow.id, "c");
    test::pump();
    // The shown variable is the first non-blank one; typing puts a new first capture before it.
    QLineEdit* target = control<QLineEdit>(QStringLiteral("calcVariable"));
    EXPECT_EQ(target->text(), "v");
    target->clear();
    target->setFocus();
    QTest::keyClick(target, Qt::Key_W);
    // Two captures before and two after: the blank first one is replaced by "w", and "v" moves
    // neither place nor value.
    ASSERT_EQ(liveStep("c").captures.size(), 2u);
    EXPECT_EQ(liveStep("c").captures[0].variable, "w");
    // The first capture stands in for the shown one, where its value went and whether secret.
    EXPECT_EQ(liveStep("c").captures[0].scope, "globals");
    EXPECT_TRUE(liveStep("c").captures[0].secret);
    EXPECT_EQ(liveStep("c").captures[1].variable, "v");
    choose(QStringLiteral("calcMode"), "JavaScript expression");
    // A single blank marks an expression that has not been typed yet. The optional then holds a
    // value, so the step stays in expression mode, while the field shows it as empty text.
    EXPECT_EQ(liveStep("c").condition, (FlowCondition{std::nullopt, std::string(" ")}));
    EXPECT_EQ(stepOnDisk("c")["condition"]["expr"], " ");
    QLineEdit* expr = control<QLineEdit>(QStringLiteral("expression"));
    ASSERT_TRUE(expr);
    EXPECT_EQ(expr->text(), "");
    expr->setFocus();
    // The trailing blank is part of the test: neither the stored expression nor the field may be
    // trimmed, or a user could not type a space between two words.
    QTest::keyClicks(expr, "vars.a * 2 ");
    EXPECT_EQ(liveStep("c").condition->expr, "vars.a * 2 ");
    EXPECT_EQ(expr->text(), "vars.a * 2 ");
    // Going back drops the expression and stores an empty rule again, so just one of the two forms
    // of the condition is set.
    choose(QStringLiteral("calcMode"), "From the last response");
    EXPECT_EQ(liveStep("c").condition, (FlowCondition{AssertRule{"", "equals", "", false}, std::nullopt}));

    state.flowRunState().seleccionar(flow.id, "w");
    test::pump();
    QLineEdit* ms = control<QLineEdit>(QStringLiteral("waitMs"));
    ms->setFocus();
    // With the text selected, typing replaces 3000 instead of adding to it. The wait is kept as
    // text and so can hold a variable in place of a number.
    ms->selectAll();
    QTest::keyClicks(ms, "{{pause}}");
    EXPECT_EQ(liveStep("w").wait, "{{pause}}");
    // Nothing fills the variable it now reads: the data section says so.
    auto* source = control<DsLabel>(QStringLiteral("inputSource:pause"));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->text(), "nothing fills it");
    EXPECT_TRUE(ms->hasFocus());
}

TEST_F(FlowInspectorTest, ConditionSelectionRetriesAndExits) {
    FlowStep cond = inspectorStep("k", "Ok?", FlowStepKind::condicion);
    cond.condition = FlowCondition{std::nullopt, std::string("vars.ok")};
    FlowStep odd = inspectorStep("o", "Odd", FlowStepKind::condicion);
    // The last field is the disabled flag. This rule starts disabled and with an operator the
    // dropdown does not list.
    odd.condition = FlowCondition{AssertRule{"json:a", "startsWith", "x", true}, std::nullopt};
    FlowStep sel = inspectorStep("s", "By status", FlowStepKind::seleccion);
    // The first case leads to an existing step, while the second names an id that no step in this
    // flow has.
    sel.cases = {FlowCase{"200", "a"}, FlowCase{"500", "gone"}};
    FlowStep a = requestStep("a", "Login", userId);
    a.retry = FlowRetry{2, 750};
    show({a, cond, sel, odd}, "o");
    // An operator the form does not know shows as "equals", and a change stores it so, enabled.
    EXPECT_EQ(control<DsDropdownBase>(QStringLiteral("operator"))->shownLabel(), "equals");
    // Showing the form does not rewrite the rule: startsWith stays stored until a field is edited.
    EXPECT_EQ(liveStep("o").condition->rule->op, "startsWith");
    QLineEdit* oddValue = control<QLineEdit>(QStringLiteral("expected"));
    oddValue->setFocus();
    QTest::keyClicks(oddValue, "y");
    // The y typed after the stored x gives "xy", and the same edit writes the operator that was
    // shown and clears the disabled flag.
    EXPECT_EQ(liveStep("o").condition, (FlowCondition{AssertRule{"json:a", "equals", "xy", false}, std::nullopt}));
    state.flowRunState().seleccionar(flow.id, "k");
    test::pump();

    // A first edit of an expression condition stores a rule with the shown defaults.
    choose(QStringLiteral("operator"), "exists");
    EXPECT_EQ(liveStep("k").condition, (FlowCondition{AssertRule{"status", "exists", "", false}, std::nullopt}));
    // "exists" compares with nothing, so the field for the expected value goes away. It comes back
    // with "is greater than", which is why it is looked up only after that choice.
    EXPECT_FALSE(panel->inspector()->control<QLineEdit>(QStringLiteral("expected")));
    choose(QStringLiteral("operator"), "is greater than");
    QLineEdit* expected = control<QLineEdit>(QStringLiteral("expected"));
    expected->setFocus();
    QTest::keyClicks(expected, "199");
    EXPECT_EQ(liveStep("k").condition->rule->value, "199");
    choose(QStringLiteral("onOk"), "Go to: By status");
    EXPECT_EQ(liveStep("k").onOk, (FlowNext{FlowAction::ir, std::string("s")}));
    EXPECT_EQ(control<DsDropdownBase>(QStringLiteral("onFail"))->shownLabel(), "Stop the flow (fail)");
    // "Ok?" is the selected step itself, and a step is not offered as its own exit.
    EXPECT_FALSE(control<DsDropdownBase>(QStringLiteral("onOk"))->itemLabels().contains("Go to: Ok?"));

    state.flowRunState().seleccionar(flow.id, "s");
    test::pump();
    // A selection shows only its failure exit; a case pointing to a gone step asks for one.
    EXPECT_FALSE(panel->inspector()->control<QWidget>(QStringLiteral("onOk")));
    EXPECT_EQ(control<DsDropdownBase>(QStringLiteral("caseTarget1"))->shownLabel(), "pick a step…");
    // The targets of a case are listed by plain step name, without the "Go to:" that the exits
    // have.
    choose(QStringLiteral("caseTarget1"), "Ok?");
    EXPECT_EQ(liveStep("s").cases[1], (FlowCase{"500", "k"}));
    tap(QStringLiteral("addCase"));
    ASSERT_EQ(liveStep("s").cases.size(), 3u);
    QLineEdit* value = control<QLineEdit>(QStringLiteral("caseValue2"));
    value->setFocus();
    QTest::keyClicks(value, "404");
    EXPECT_EQ(liveStep("s").cases[2], (FlowCase{"404", ""}));
    tap(QStringLiteral("caseRemove0"));
    // Removing case 0 moves the other two up by one, and each keeps its own target.
    EXPECT_EQ(liveStep("s").cases, (std::vector<FlowCase>{FlowCase{"500", "k"}, FlowCase{"404", ""}}));

    state.flowRunState().seleccionar(flow.id, "a");
    test::pump();
    EXPECT_EQ(control<DsDropdownBase>(QStringLiteral("retries"))->shownLabel(), "2 retries");
    choose(QStringLiteral("retries"), "no retries");
    // Only the number of retries drops to 0; the pause of 750 stays for when retries are chosen
    // again.
    EXPECT_EQ(liveStep("a").retry, (FlowRetry{0, 750}));
}

TEST_F(FlowInspectorTest, CapturesKeepTheirScopeAndDataInputsPinSources) {
    FlowStep a = requestStep("a", "Login", userId);
    a.captures = {FlowCapture{"userId", "json:id", "globals", false}};
    FlowStep b = requestStep("b", "Again", userId);
    b.inputs = {FlowInput{"userId", FlowInputOrigen::paso, "a"}};
    show({a, b}, "a");

    QLineEdit* variable = control<QLineEdit>(QStringLiteral("captureVariable0"));
    variable->setFocus();
    QTest::keyClick(variable, Qt::Key_2);
    EXPECT_EQ(liveStep("a").captures[0], (FlowCapture{"userId2", "json:id", "globals", false}));
    EXPECT_EQ(stepOnDisk("a")["captures"][0]["scope"], "globals");
    // Puts the name back to userId. Step b reads that variable from step a, and the source menu
    // checked below offers a only while it captures it.
    QTest::keyClick(variable, Qt::Key_Backspace);
    tap(QStringLiteral("addCapture"));
    EXPECT_EQ(liveStep("a").captures[1], (FlowCapture{"", "", "environment", false}));
    tap(QStringLiteral("captureRemove1"));
    EXPECT_EQ(liveStep("a").captures.size(), 1u);

    state.flowRunState().seleccionar(flow.id, "b");
    test::pump();
    // The label shows the name of the source step, although the input stores its id, "a".
    EXPECT_EQ(control<DsLabel>(QStringLiteral("inputSource:userId"))->text(), "Login");
    EXPECT_TRUE(panel->inspector()->control<QWidget>(QStringLiteral("inputPin:userId")));
    // The source menu offers the step that captures it before this one.
    port.menus = {std::string("literal")};
    tap(QStringLiteral("inputMenu:userId"));
    ASSERT_EQ(port.menuCalls.size(), 1u);
    std::vector<std::string> values;
    for (const auto& o : port.menuCalls[0].second) values.push_back(o.value);
    // The order is fixed: automatic, then the earlier steps that capture the variable with their
    // id after "paso:", then environment and fixed value.
    EXPECT_EQ(values, (std::vector<std::string>{"auto", "paso:a", "entorno", "literal"}));
    EXPECT_EQ(port.menuCalls[0].second[1].label, "From step \"Login\"");
    // From a step to a fixed value: it starts empty.
    EXPECT_EQ(liveStep("b").inputs, (std::vector<FlowInput>{FlowInput{"userId", FlowInputOrigen::literal, ""}}));
    QLineEdit* fixed = control<QLineEdit>(QStringLiteral("inputValue:userId"));
    fixed->setFocus();
    QTest::keyClicks(fixed, "42");
    EXPECT_EQ(liveStep("b").inputs, (std::vector<FlowInput>{FlowInput{"userId", FlowInputOrigen::literal, "42"}}));
    EXPECT_TRUE(fixed->hasFocus());
    // Chosen again, the fixed value keeps its text.
    port.menus = {std::string("literal")};
    tap(QStringLiteral("inputMenu:userId"));
    EXPECT_EQ(liveStep("b").inputs, (std::vector<FlowInput>{FlowInput{"userId", FlowInputOrigen::literal, "42"}}));
    port.menus = {std::string("auto")};
    tap(QStringLiteral("inputMenu:userId"));
    // Automatic is stored as no binding at all, so the entry leaves the list, and the pin mark and
    // the value field go with it.
    EXPECT_TRUE(liveStep("b").inputs.empty());
    EXPECT_FALSE(panel->inspector()->control<QWidget>(QStringLiteral("inputPin:userId")));
    EXPECT_FALSE(panel->inspector()->control<QWidget>(QStringLiteral("inputValue:userId")));
}

TEST_F(FlowInspectorTest, FieldPickerFindsRequestsBeforeThroughStepsThatSendNothing) {
    FlowStep first = inspectorStep("k1", "First", FlowStepKind::condicion);
    FlowStep second = inspectorStep("k2", "Second", FlowStepKind::condicion);
    FlowStep lone = inspectorStep("k0", "Lone", FlowStepKind::condicion);
    // The order is k0, a, k1, k2. To find examples for k2 the picker has to go back over k1, which
    // sends nothing, to the request step a.
    show({lone, requestStep("a", "Login", userId), first, second}, "k0");
    // The first step has nothing before it: no fields button.
    EXPECT_FALSE(panel->inspector()->control<QWidget>(QStringLiteral("targetFields")));

    state.flowRunState().seleccionar(flow.id, "k2");
    test::pump();
    port.menus = {std::string("json:tags[0]")};
    tap(QStringLiteral("targetFields"));
    ASSERT_EQ(port.menuCalls.size(), 1u);
    const auto& options = port.menuCalls[0].second;
    ASSERT_GE(options.size(), 4u);
    // The first option is an action and not a field: choosing it copies an interface and does not
    // change the target.
    EXPECT_EQ(options[0].value, "__ts__");
    EXPECT_TRUE(options[0].leading);
    // Codes ascending: 200 first, its fields in order.
    EXPECT_EQ(options[1].value, "json:id");
    EXPECT_EQ(options[1].detail, "200 · number · 1");
    // The 404 example is saved first but listed last, so its only field ends the menu.
    EXPECT_EQ(options.back().value, "json:error");
    // The step had no condition of its own; picking a field was enough to store a rule with that
    // target.
    EXPECT_EQ(liveStep("k2").condition->rule->target, "json:tags[0]");
    EXPECT_EQ(control<QLineEdit>(QStringLiteral("target"))->text(), "json:tags[0]");

    port.menus = {std::string("__ts__")};
    tap(QStringLiteral("targetFields"));
    // The name comes from the request, "get user by id", and not from the step, which is called
    // "Login". The fields are those of the 200 example.
    EXPECT_EQ(port.clip.toStdString(),
              "export interface GetUserById {\n  id: number;\n  name: string;\n  'content-type': string;\n"
              "  tags: string[];\n}\n");
    ASSERT_FALSE(port.toasts.empty());
    EXPECT_EQ(port.toasts.back(), "Interface copied to clipboard");
}

TEST_F(FlowInspectorTest, CopiedInterfacePassesTheTypeScriptCompiler) {
    const QString tsc = test::peersDir() + QStringLiteral("/node_modules/typescript/bin/tsc");
    // Needs node and the compiler on the machine; without them the test is reported as skipped and
    // not as failed.
    if (!QFileInfo::exists(tsc) || QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
        GTEST_SKIP() << "node or the typescript peer is not installed (scripts/bootstrap installs them)";
    show({requestStep("a", "get user by id", userId)}, "a");
    // The request step's own examples: copy through a capture's target field.
    tap(QStringLiteral("addCapture"));
    port.menus = {std::string("__ts__")};
    tap(QStringLiteral("captureTarget0Fields"));
    ASSERT_TRUE(port.clip.startsWith("export interface GetUserById {"));
    const std::string file = ws.path() + "/copied.ts";
    // Beside the interface the file gets a value with its four fields and a use of id as a number,
    // so a wrong type fails the check as much as a syntax error. The temporary stream closes at
    // the end of this statement, before node reads the file.
    std::ofstream(file) << port.clip.toStdString() << "const u: GetUserById = {id: 1, name: 'a', 'content-type': 'b', tags: []};\n"
                        << "export const n: number = u.id;\n";
    QProcess p;
    // Only checks types and writes no JavaScript; strict mode turns on the compiler's stricter
    // checks.
    p.start(QStringLiteral("node"), {tsc, QStringLiteral("--noEmit"), QStringLiteral("--strict"), QString::fromStdString(file)});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString() << p.readAllStandardError().toStdString();
}

TEST_F(FlowInspectorTest, ChangeOfRequestRenamesOnlyAStepNamedAfterTheOldRequest) {
    // Named exactly like its request, which is what lets the change rename it. The fields set
    // below differ from the defaults, so the comparison of whole steps shows that nothing but the
    // request and the name changed.
    FlowStep named = requestStep("a", "get user by id", userId);
    named.inputs = {FlowInput{"userId", FlowInputOrigen::literal, "7"}};
    named.color = "verde";
    named.captures = {FlowCapture{"t", "json:id", "globals", false}};
    named.retry = FlowRetry{3, 100};
    named.onFail = FlowNext{FlowAction::parar, std::nullopt};
    named.x = 40;
    named.y = 80;
    FlowStep renamed = requestStep("b", "Fetch me", userId);
    show({named, renamed}, "a");
    port.request = RequestElegida{collectionId, ordersId};
    tap(QStringLiteral("changeRequest"));
    // The picker's answer arrives through a coroutine, so the test waits for the new request
    // instead of assuming it is there once the tap returns.
    ASSERT_TRUE(test::waitUntil([&] { return liveStep("a").requestId == ordersId; }));
    FlowStep expected = named;
    expected.requestId = ordersId;
    expected.name = "list orders";
    EXPECT_EQ(liveStep("a"), expected);
    EXPECT_EQ(control<DsLabel>(QStringLiteral("requestName"))->text(), "list orders");

    state.flowRunState().seleccionar(flow.id, "b");
    test::pump();
    tap(QStringLiteral("changeRequest"));
    ASSERT_TRUE(test::waitUntil([&] { return liveStep("b").requestId == ordersId; }));
    // Its name was not that of the old request, so it counts as the user's own and stays.
    EXPECT_EQ(liveStep("b").name, "Fetch me");
    // A dismissed picker changes nothing.
    port.request.reset();
    tap(QStringLiteral("changeRequest"));
    EXPECT_EQ(liveStep("b").requestId, ordersId);
}

TEST_F(FlowInspectorTest, PanelHintNavigationRemovalAndGoneRequest) {
    FlowInspector* in = show({requestStep("a", "Login", userId)}, "a");
    // One step: both navigation buttons off, position 1 of 1.
    EXPECT_FALSE(control<QWidget>(QStringLiteral("previous"))->isEnabled());
    EXPECT_FALSE(control<QWidget>(QStringLiteral("next"))->isEnabled());
    EXPECT_EQ(control<DsLabel>(QStringLiteral("position"))->text(), "Step 1 of 1");
    EXPECT_FALSE(panel->muestraPista());

    // Same flow and same panel as above, now with three steps, so the position has to be counted
    // again.
    show({requestStep("a", "Login", userId), requestStep("b", "Me", ordersId), inspectorStep("e", "End", FlowStepKind::fin)}, "b");
    EXPECT_EQ(control<DsLabel>(QStringLiteral("position"))->text(), "Step 2 of 3");
    tap(QStringLiteral("next"));
    EXPECT_EQ(state.flowRunState().seleccionDe(flow.id), "e");
    EXPECT_FALSE(control<QWidget>(QStringLiteral("next"))->isEnabled());
    tap(QStringLiteral("previous"));
    EXPECT_EQ(state.flowRunState().seleccionDe(flow.id), "b");

    // A request tab: the hint, though a step of a flow is selected.
    ASSERT_TRUE(state.openRequestById(collectionId, userId));
    test::pump();
    EXPECT_TRUE(panel->muestraPista());
    state.openFlowTab(live());
    test::pump();
    EXPECT_FALSE(panel->muestraPista());

    // Another flow's tab: the hint until one of its steps is selected; back again, the step.
    Flow other;
    other.name = "Other";
    other.steps = {requestStep("z", "Z", userId)};
    ASSERT_TRUE(state.saveFlow(other));
    state.openFlowTab(*state.findFlow(other.id));
    test::pump();
    EXPECT_TRUE(panel->muestraPista());
    EXPECT_EQ(panel->pista()->text(), "Pick a step on the canvas to edit it here.");
    state.openFlowTab(live());
    test::pump();
    EXPECT_FALSE(panel->muestraPista());
    // This is the pointer from the first show(): the panel keeps one inspector through changes of
    // steps, tabs and flows.
    EXPECT_EQ(in->step().id, "b");

    // The request is deleted after the form was built: Open says so and opens nothing.
    const size_t tabs = state.tabsState().tabs().size();
    Collection& api = collectionNamed("Api");
    // Copied before the request is erased and handed over directly, as a form built earlier would
    // do.
    const FlowStep shown = liveStep("b");
    // Index 1 is "list orders", the request of step b. It goes from the collection in memory only,
    // while the step still refers to it.
    api.items.erase(api.items.begin() + 1);
    panel->abrirRequest(shown);
    EXPECT_EQ(port.toasts.back(), "That request no longer exists");
    EXPECT_EQ(state.tabsState().tabs().size(), tabs);

    // A change for a step another view removed is ignored; Remove clears the selection.
    FlowStep ghost = inspectorStep("gone", "Gone", FlowStepKind::fin);
    // No step has the id "gone", so the three steps stay as they are and the ghost is not added.
    panel->reemplazar(ghost);
    EXPECT_EQ(live().steps.size(), 3u);
    tap(QStringLiteral("remove"));
    EXPECT_EQ(live().steps.size(), 2u);
    EXPECT_FALSE(state.flowRunState().selPaso());
    EXPECT_TRUE(panel->muestraPista());
}

TEST_F(FlowInspectorTest, ATapOnACanvasCardShowsItsStepInTheInspector) {
    FlowStep cond = inspectorStep("k", "Ok?", FlowStepKind::condicion);
    show({requestStep("a", "Login", userId), requestStep("b", "Me", ordersId), cond}, "a");
    // Built over the active tab, which show() made the flow's tab. The cast is unchecked, so
    // another kind of tab must not be active here.
    auto* pane = new FlowPane(state, std::static_pointer_cast<FlowTab>(state.tabsState().activa()), &window);
    pane->setGeometry(340, 0, 800, 760);
    pane->show();
    test::pump();
    FlowCanvas* canvas = pane->canvas();
    // The tap's selection rebuilds the pane and the panel while the canvas is still handling it.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->viewportPoint(QPointF(64 + 50, 192 + 30)));
    test::pump();
    EXPECT_EQ(panel->inspector()->step().id, "b");
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->viewportPoint(QPointF(64 + 50, 320 + 30)));
    test::pump();
    EXPECT_EQ(panel->inspector()->step().id, "k");
    EXPECT_TRUE(control<DsDropdownBase>(QStringLiteral("operator")));
    // Deleted here because TearDown is only given the panel to close.
    delete pane;
}
