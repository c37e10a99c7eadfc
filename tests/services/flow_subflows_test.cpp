// Subflow flattening: the four refusals, exit and re-entry stitching of the copies, and a
// flattened run behaving as the same steps written inline.
#include <gtest/gtest.h>

#include <map>

#include "core/text_util.h"
#include "services/flow/flow_subflows.h"
#include "support/flow_engine_script.h"

using namespace tolvex;
using namespace tolvex::test;

namespace {

// The target is stored as given, spaces included, so that the tests can check how aplanarSubflujos
// trims it.
FlowStep subflowsCall(const std::string& id, const std::string& target, const std::string& name = {}) {
    FlowStep s = flowOfKind(id, FlowStepKind::subflujo, name);
    s.subflow = target;
    return s;
}

Flow subflowsFlow(const std::string& id, const std::string& name, std::vector<FlowStep> steps) {
    Flow f;
    f.id = id;
    f.name = name;
    f.steps = std::move(steps);
    return f;
}

// Stands in for the workspace and records what is looked up. The lookup keeps a pointer to the
// library and returns pointers into its map, so the library must outlive both, and a flow must not
// be removed while a result still points to it.
struct SubflowsLibrary {
    std::map<std::string, Flow> flows;
    std::vector<std::string> asked;
    FlowLookup lookup() {
        return [this](const std::string& id) -> const Flow* {
            // The id is recorded before the search, so failed lookups show up in asked as well.
            asked.push_back(id);
            auto it = flows.find(id);
            return it == flows.end() ? nullptr : &it->second;
        };
    }
    // std::move is just a cast here; f.id is read as the key before the assignment takes the
    // contents of f.
    void add(Flow f) { flows[f.id] = std::move(f); }
};

std::vector<std::string> subflowsIds(const Flow& f) {
    std::vector<std::string> ids;
    for (const auto& s : f.steps) ids.push_back(s.id);
    return ids;
}

// The result is a reference into f, so f must stay alive while it is used. A missing id throws
// with its name, which fails the test where the step was expected.
const FlowStep& subflowsStep(const Flow& f, const std::string& id) {
    for (const auto& s : f.steps)
        if (s.id == id) return s;
    throw std::runtime_error("no step " + id);
}

}  // namespace

TEST(FlowSubflows, WithoutCallsTheFlowComesBackAsItIs) {
    SubflowsLibrary lib;
    Flow f = flowOf({flowReq("a"), flowReq("b")});
    f.path = "/x/flow.json";
    const FlowAplanado out = aplanarSubflujos(f, lib.lookup());
    // The comparison covers the whole flow, path included. The empty asked list shows that a flow
    // without calls causes no lookup.
    EXPECT_EQ(out.flujo, f);
    EXPECT_TRUE(out.avisos.empty());
    EXPECT_TRUE(lib.asked.empty());
}

TEST(FlowSubflows, RefusedCallsAreReportedAndKept) {
    SubflowsLibrary lib;
    lib.add(subflowsFlow("empty", "Vacío", {}));
    // y calls a flow that exists and has steps, so this flow is refused for its depth and not for
    // a broken target.
    lib.add(subflowsFlow("nested", "Anidado", {flowReq("x"), subflowsCall("y", "child")}));
    lib.add(subflowsFlow("child", "Hijo", {flowReq("c")}));
    lib.add(subflowsFlow("back", "Vuelta", {subflowsCall("z", "flow-1")}));  // calls the caller back
    // The id of this flow is "flow-1", the same as the flow being flattened, so the "itself" row
    // finds a real flow and is refused for recursion, not for absence.
    lib.add(flowOf({flowReq("a")}));  // the calling flow as the workspace holds it
    struct Case {
        const char* what;
        std::string target;
        FlowSubError tipo;
        std::optional<std::string> subflujo;
        const char* text;
    };
    // The optional name is set when the target was found and is empty otherwise. A calling B
    // calling A is reported as nested: the check sees that B contains a call and does not follow
    // it back to A.
    const std::vector<Case> cases = {
        {"blank target", "   ", FlowSubError::noExiste, std::nullopt,
         "El paso \"Llamada\" llama a un subflujo que no se puede ejecutar: ese flujo ya no existe"},
        {"deleted flow", "gone", FlowSubError::noExiste, std::nullopt,
         "El paso \"Llamada\" llama a un subflujo que no se puede ejecutar: ese flujo ya no existe"},
        {"itself", "flow-1", FlowSubError::recursivo, "Flow",
         "El paso \"Llamada\" llama a un subflujo que no se puede ejecutar: el flujo se llama a sí mismo"},
        {"a valid nested call", "nested", FlowSubError::anidado, "Anidado",
         "El paso \"Llamada\" llama a un subflujo que no se puede ejecutar: \"Anidado\" llama a su vez a otro "
         "subflujo (solo se permite un nivel)"},
        {"A calls B which calls A", "back", FlowSubError::anidado, "Vuelta", nullptr},
        {"no steps", " empty ", FlowSubError::vacio, "Vacío",
         "El paso \"Llamada\" llama a un subflujo que no se puede ejecutar: \"Vacío\" no tiene pasos"},
    };
    for (const Case& c : cases) {
        // The library is shared by the rows, so the record is cleared to show this row's lookups
        // alone.
        lib.asked.clear();
        Flow f = flowOf({flowReq("a"), subflowsCall("s", c.target, "Llamada"), flowReq("b")});
        const FlowAplanado out = aplanarSubflujos(f, lib.lookup());
        // ASSERT guards the access to avisos[0] below.
        ASSERT_EQ(out.avisos.size(), 1u) << c.what;
        EXPECT_EQ(out.avisos[0], (FlowSubAviso{c.tipo, "s", "Llamada", c.subflujo})) << c.what;
        if (c.text) EXPECT_EQ(flowSubAvisoTexto(out.avisos[0]), c.text) << c.what;
        EXPECT_EQ(subflowsIds(out.flujo), (std::vector<std::string>{"a", "s", "b"})) << c.what;
        // A refused call stays in its place unchanged, including the spaces around its target.
        EXPECT_EQ(out.flujo.steps[1], f.steps[1]) << c.what;
        // A target that is blank once trimmed is refused without a lookup. Otherwise there is
        // exactly one, for the trimmed id: " empty " asks for "empty", and the inner calls of
        // "nested" and "back" are not looked up.
        if (trimmed(c.target).empty()) EXPECT_TRUE(lib.asked.empty()) << c.what;
        else EXPECT_EQ(lib.asked, (std::vector<std::string>{trimmed(c.target)})) << c.what;
    }
}

TEST(FlowSubflows, CopiesAreStitchedIntoTheCaller) {
    SubflowsLibrary lib;
    FlowStep x = flowReq("x", "Login");
    x.captures = {FlowCapture{"token", "json:token", "environment", true}};
    // The position belongs to the child's own drawing, and the copy must come out without it.
    x.x = 10.0;
    x.y = 20.0;
    FlowStep y = flowReq("y", "Perfil");
    lib.add(subflowsFlow("child", "Hijo", {x, y}));
    Flow f = flowOf({flowReq("a"), subflowsCall("s", "child", "Entrar"), flowReq("b")});
    const FlowAplanado out = aplanarSubflujos(f, lib.lookup());
    ASSERT_TRUE(out.avisos.empty());
    EXPECT_EQ(out.flujo.id, f.id);
    EXPECT_EQ(out.flujo.name, f.name);
    EXPECT_FALSE(out.flujo.path);
    EXPECT_EQ(subflowsIds(out.flujo), (std::vector<std::string>{"a", "s/x", "s/y", "b"}));
    const FlowStep& sx = subflowsStep(out.flujo, "s/x");
    // The copy joins the call's name and the step's name, just as its id joins "s" and "x" with a
    // slash.
    EXPECT_EQ(sx.name, "Entrar \u25B8 Login");
    EXPECT_EQ(sx.captures, x.captures);
    EXPECT_EQ(sx.requestId, x.requestId);
    EXPECT_FALSE(sx.x);
    EXPECT_FALSE(sx.y);
    // siguiente becomes an explicit jump to the next copy. The last copy, s/y, takes the ok exit
    // of the call instead, which leads to b.
    EXPECT_EQ(sx.onOk, flowGo("s/y"));
    // fallar in the child means the failure exit of the call. That exit is fallar here, so the
    // value looks unchanged; the exits table uses a jump to tell the two apart.
    EXPECT_EQ(sx.onFail, flowDo(FlowAction::fallar));
    EXPECT_EQ(subflowsStep(out.flujo, "s/y").onOk, flowGo("b"));
    EXPECT_EQ(subflowsStep(out.flujo, "s/y").onFail, flowDo(FlowAction::fallar));
    // The called flow itself is untouched.
    EXPECT_EQ(lib.flows["child"].steps[0], x);
}

TEST(FlowSubflows, ChildExitsTable) {
    // Child [c0, c1]; c0 carries the exit under test. The call sits between "a" and "b" with
    // onOk `siguiente` (so salidaOk is ir b) and onFail ir "rescate".
    struct Case {
        const char* what;
        FlowNext exit;
        bool callIsLast;
        FlowNext expected;
    };
    // The child knows just its own ids, so a jump to a, which exists in the caller, is not
    // followed: it leaves through the ok exit of the call, as parar does. fallar is the one exit
    // here that takes the failure route.
    const std::vector<Case> cases = {
        {"siguiente to the next child", flowDo(FlowAction::siguiente), false, flowGo("s/c1")},
        {"ir inside the child", flowGo("c1"), false, flowGo("s/c1")},
        {"ir outside the child", flowGo("a"), false, flowGo("b")},
        {"parar continues after the call", flowDo(FlowAction::parar), false, flowGo("b")},
        {"fallar takes the call's failure exit", flowDo(FlowAction::fallar), false, flowGo("rescate")},
        {"parar when the call is the last step", flowDo(FlowAction::parar), true, flowDo(FlowAction::parar)},
    };
    for (const Case& c : cases) {
        SubflowsLibrary lib;
        FlowStep c0 = flowReq("c0");
        c0.onOk = c.exit;
        lib.add(subflowsFlow("child", "Hijo", {c0, flowReq("c1")}));
        FlowStep call = subflowsCall("s", "child");
        call.onFail = flowGo("rescate");
        // When the call has to be last, rescate moves in front of it. Left at the end, it would be
        // the step after the call, and siguiente would lead there instead of stopping.
        Flow f = c.callIsLast ? flowOf({flowReq("a"), flowReq("rescate"), call})
                              : flowOf({flowReq("a"), call, flowReq("b"), flowReq("rescate")});
        const FlowAplanado out = aplanarSubflujos(f, lib.lookup());
        EXPECT_EQ(subflowsStep(out.flujo, "s/c0").onOk, c.expected) << c.what;
        // The last child's siguiente leaves the call through its ok exit.
        EXPECT_EQ(subflowsStep(out.flujo, "s/c1").onOk, c.callIsLast ? flowDo(FlowAction::parar) : flowGo("b"))
            << c.what;
    }
}

TEST(FlowSubflows, ReentryCasesAndInputs) {
    SubflowsLibrary lib;
    FlowStep pick = flowOfKind("p", FlowStepKind::seleccion);
    // A case may lead just to a step of the child. The first is renamed to s1/q, while the second,
    // which names a step of the caller, is dropped and not turned into an exit.
    pick.cases = {FlowCase{"1", "q"}, FlowCase{"2", "a"}};  // inside, then the caller's step
    // Inputs that name a step follow the same rule: q becomes s1/q, and the one that names a is
    // removed. Environment and literal inputs name no step and are copied as they are.
    pick.inputs = {FlowInput{"tok", FlowInputOrigen::paso, "q"}, FlowInput{"out", FlowInputOrigen::paso, "a"},
                   FlowInput{"env", FlowInputOrigen::entorno, ""}, FlowInput{"lit", FlowInputOrigen::literal, "7"}};
    lib.add(subflowsFlow("one", "Uno", {pick, flowReq("q")}));
    lib.add(subflowsFlow("two", "Dos", {flowReq("r")}));

    FlowStep a = flowReq("a");
    a.onFail = flowGo("s2");  // a jump into a replaced call lands on its first copy
    FlowStep sel = flowOfKind("sel", FlowStepKind::seleccion);
    // A case that names a call is redirected to the call's first copy, s1/p, as jumps are. The
    // case to a keeps its target, since a was not replaced.
    sel.cases = {FlowCase{"x", "s1"}, FlowCase{"y", "a"}};
    sel.inputs = {FlowInput{"v", FlowInputOrigen::paso, "s1"}};  // the caller's own inputs stay as written
    Flow f = flowOf({a, subflowsCall("s1", "one"), subflowsCall("s2", "two"), sel});
    const FlowAplanado out = aplanarSubflujos(f, lib.lookup());
    ASSERT_TRUE(out.avisos.empty());
    EXPECT_EQ(subflowsIds(out.flujo), (std::vector<std::string>{"a", "s1/p", "s1/q", "s2/r", "sel"}));
    EXPECT_EQ(subflowsStep(out.flujo, "a").onFail, flowGo("s2/r"));
    // Two consecutive calls: the end of the first continues at the second's first copy.
    EXPECT_EQ(subflowsStep(out.flujo, "s1/q").onOk, flowGo("s2/r"));
    EXPECT_EQ(subflowsStep(out.flujo, "s2/r").onOk, flowGo("sel"));
    const FlowStep& p = subflowsStep(out.flujo, "s1/p");
    // One case is left of two, which shows that the case to a was removed.
    EXPECT_EQ(p.cases, (std::vector<FlowCase>{FlowCase{"1", "s1/q"}}));
    EXPECT_EQ(p.inputs, (std::vector<FlowInput>{FlowInput{"tok", FlowInputOrigen::paso, "s1/q"},
                                                FlowInput{"env", FlowInputOrigen::entorno, ""},
                                                FlowInput{"lit", FlowInputOrigen::literal, "7"}}));
    const FlowStep& s = subflowsStep(out.flujo, "sel");
    EXPECT_EQ(s.cases, (std::vector<FlowCase>{FlowCase{"x", "s1/p"}, FlowCase{"y", "a"}}));
    // The input still names s1, although no step has that id after flattening.
    EXPECT_EQ(s.inputs, sel.inputs);
}

TEST(FlowSubflows, FlattenedRunEqualsInlineSteps) {
    // Child: login captures a token, a decision on it fails to the caller's rescue step.
    FlowStep login = flowReq("login", "Login");
    login.captures = {FlowCapture{"token", "json:token"}};
    // The decision ends the child with either exit: success leaves for end, and failure takes the
    // call's jump to rescue.
    FlowStep check = flowOfKind("check", FlowStepKind::condicion, "Check");
    check.condition = FlowCondition{std::nullopt, "token"};
    check.onFail = flowDo(FlowAction::fallar);
    SubflowsLibrary lib;
    lib.add(subflowsFlow("child", "Hijo", {login, check}));
    FlowStep call = subflowsCall("s", "child", "Entrar");
    call.onFail = flowGo("rescue");
    FlowStep end = flowOfKind("end", FlowStepKind::fin, "End");
    // The message refers to the captured token, and the last record's mensaje is one of the values
    // compared between the two runs.
    end.message = "token {{token}}";
    end.onOk = flowDo(FlowAction::parar);
    Flow called = flowOf({flowReq("first"), call, end, flowReq("rescue")});
    const FlowAplanado out = aplanarSubflujos(called, lib.lookup());
    ASSERT_TRUE(out.avisos.empty());

    // The same written by hand.
    FlowStep il = login;
    il.id = "s/login";
    il.name = "Entrar \u25B8 Login";
    // These four exits are what flattening has to work out: login goes on to the next copy, check
    // leaves for the step after the call, and both failures go to the call's own failure exit.
    il.onOk = flowGo("s/check");
    il.onFail = flowGo("rescue");
    FlowStep ic = check;
    ic.id = "s/check";
    ic.name = "Entrar \u25B8 Check";
    ic.onOk = flowGo("end");
    ic.onFail = flowGo("rescue");
    Flow inlined = flowOf({flowReq("first"), il, ic, end, flowReq("rescue")});
    // The structures must already be equal; the runs below then show that the engine takes the
    // same path through both.
    EXPECT_EQ(out.flujo, inlined);

    // The verdict is the value given for the expression "token": "true" sends check on to end,
    // "false" to rescue, so both ways out of the child are run.
    for (const char* verdict : {"true", "false"}) {
        // A new script is built for each run, so the second flow does not find answers already
        // used up or sends left over from the first.
        const auto runOf = [&](const Flow& f) {
            FlowScript script;
            // Answers are used in the order of the sends: the first is for the step before the
            // call, the second for login, whose body holds the token to capture.
            script.answers = {flowAnswer(200), flowAnswer(200, R"({"token":"t-1"})")};
            script.expressions["token"] = verdict;
            auto run = script.run(f);
            EXPECT_TRUE(run.ok());
            std::vector<std::string> sent;
            for (const auto& s : script.sends) sent.push_back(s.stepId);
            // The tuple compares the outcome, the recorded steps, the sends in order, the captured
            // values and the last message, so a difference in any of them fails the row.
            return std::make_tuple(run->outcome, flowRecordIds(*run), sent, run->capturado,
                                   run->pasos.back().mensaje);
        };
        EXPECT_EQ(runOf(out.flujo), runOf(inlined)) << verdict;
    }
}
