// Flow checks: every finding kind on a small fixture flow, in the fixed order (errors before
// warnings), the wait reader shared with the engine, and the texts of both languages.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "l10n/l10n.h"
#include "services/flow/flow_check.h"
#include "services/flow/flow_ports.h"
#include "support/flow_engine_script.h"

using namespace tolvex;
using namespace tolvex::test;

namespace {

// Messages that name the kind and its arguments, so the table reads as the findings.
FlowTextos checkTagTexts() {
    using S = const std::string&;
    FlowTextos t;
    // Each factory returns a closure that keeps the tag pointer by value; the tags are string
    // literals, so the pointer stays valid after this function returns. With "casoRoto", two
    // builds casoRoto(S2,v) from the step name and the case.
    auto one = [](const char* tag) { return [tag](S n) { return std::string(tag) + "(" + n + ")"; }; };
    auto two = [](const char* tag) { return [tag](S n, S a) { return std::string(tag) + "(" + n + "," + a + ")"; }; };
    auto three = [](const char* tag) {
        return [tag](S n, S a, S b) { return std::string(tag) + "(" + n + "," + a + "," + b + ")"; };
    };
    t.saltoRoto = one("saltoRoto");
    t.sinCondicion = one("sinCondicion");
    t.sinCasos = one("sinCasos");
    t.casoRoto = two("casoRoto");
    t.bucleSinNada = one("bucleSinNada");
    t.bucleSinVariable = one("bucleSinVariable");
    t.bucleSinRetorno = one("bucleSinRetorno");
    t.calcSinExpresion = one("calcSinExpresion");
    t.calcSinDestino = one("calcSinDestino");
    t.esperaRara = two("esperaRara");
    t.esperaSinCuanto = one("esperaSinCuanto");
    t.sinRequest = one("sinRequest");
    t.inputRoto = two("inputRoto");
    t.inputNoCaptura = three("inputNoCaptura");
    t.inputInalcanzable = three("inputInalcanzable");
    t.subflujoRoto = one("subflujoRoto");
    t.subflujoRecursivo = one("subflujoRecursivo");
    t.subflujoAnidado = one("subflujoAnidado");
    t.subflujoVacio = one("subflujoVacio");
    t.inalcanzable = one("inalcanzable");
    return t;
}

// Flattens each finding to one string such as "E saltoRoto(J)@j": severity, message, then the id
// of the step. The order given by revisarFlujo is kept, so comparing vectors also checks the
// order.
std::vector<std::string> checkRun(const Flow& flow, const std::map<std::string, Flow>& library = {},
                                  const std::set<std::string>& missingRequests = {}) {
    // Gives a pointer into the caller's library, or null for an unknown id, which is how a call to
    // a missing flow looks.
    FlowLookup buscar = [&library](const std::string& id) -> const Flow* {
        auto it = library.find(id);
        return it == library.end() ? nullptr : &it->second;
    };
    FlowExisteRequest existe = [&missingRequests](const FlowStep& s) { return !missingRequests.count(s.requestId); };
    std::vector<std::string> out;
    for (const FlowAviso& a : revisarFlujo(flow, buscar, existe, checkTagTexts()))
        out.push_back(std::string(a.gravedad == FlowGravedad::error ? "E " : "W ") + a.mensaje + "@" + a.pasoId);
    return out;
}

// Overwrites both exits: ok goes on to the next step of the list, fail stops. A test that wants
// other exits has to set them after this call.
FlowStep checkStop(FlowStep s) {
    s.onOk = flowDo(FlowAction::siguiente);
    s.onFail = flowDo(FlowAction::parar);
    return s;
}

}  // namespace

TEST(FlowCheck, EmptyFlowHasNoFindings) { EXPECT_TRUE(checkRun(flowOf({})).empty()); }

TEST(FlowCheck, EveryKindInOrder) {
    FlowStep jump = checkStop(flowReq("j", "J"));
    // J leads to no existing step, so nothing enters C, and C gets the unreachable warning. S,
    // entered from C, does not get one.
    jump.onOk = flowGo("gone");
    jump.onFail = flowGo("gone2");  // both exits broken: twice
    FlowStep cond = checkStop(flowOfKind("c", FlowStepKind::condicion, "C"));
    cond.condition = FlowCondition{std::nullopt, std::string("  ")};
    // Has neither condition nor cases, which gives two separate errors for one step.
    FlowStep sel = checkStop(flowOfKind("s", FlowStepKind::seleccion, "S"));
    sel.onFail = flowGo("s2");
    FlowStep sel2 = checkStop(flowOfKind("s2", FlowStepKind::seleccion, "S2"));
    sel2.condition = FlowCondition{std::nullopt, std::string("x")};
    sel2.cases = {{"1", "j"}, {"v", "nowhere"}};
    sel2.onFail = flowGo("l1");
    // With no body nothing can come back either, so L1 gets both the bucleSinNada error and the
    // bucleSinRetorno warning.
    FlowStep loopNothing = checkStop(flowOfKind("l1", FlowStepKind::bucle, "L1"));
    loopNothing.onOk = flowDo(FlowAction::parar);  // no body
    loopNothing.onFail = flowDo(FlowAction::siguiente);
    FlowStep loopNoVar = checkStop(flowOfKind("l2", FlowStepKind::bucle, "L2"));
    loopNoVar.loop = FlowLoop{"3", "", " ", ""};
    FlowStep body = checkStop(flowReq("b", "B"));
    body.onOk = flowGo("l2");  // l2's body comes back: no bucleSinRetorno for it
    body.onFail = flowDo(FlowAction::siguiente);
    FlowStep calc = checkStop(flowOfKind("k", FlowStepKind::calculo, "K"));
    // One capture lacks both its variable, which is blank, and its expression, which is empty, so
    // the step yields two errors.
    calc.captures = {{"  ", "", "environment", false}};
    FlowStep waitBlank = checkStop(flowOfKind("w1", FlowStepKind::espera, "W1"));
    waitBlank.wait = "   ";
    FlowStep waitBad = checkStop(flowOfKind("w2", FlowStepKind::espera, "W2"));
    // The surrounding spaces are gone from the expected message, esperaRara(W2,1.5); the blank
    // wait above is reported as missing rather than odd.
    waitBad.wait = " 1.5 ";
    FlowStep req = checkStop(flowReq("r", "R"));
    req.requestId = "deleted";
    FlowStep producer = checkStop(flowReq("p", "P"));
    producer.captures = {{"tok", "body.t", "environment", false}};
    FlowStep inputs = checkStop(flowReq("i", "I"));
    // a names a step that does not exist; b names P, which captures tok and not b; the first tok
    // names Late, which captures it but runs afterwards; the last is correct and yields nothing.
    // The three errors follow the order of the inputs.
    inputs.inputs = {FlowInput{"a", FlowInputOrigen::paso, "gone"}, FlowInput{"b", FlowInputOrigen::paso, "p"},
                     FlowInput{"tok", FlowInputOrigen::paso, "late"}, FlowInput{"tok", FlowInputOrigen::paso, "p"}};
    FlowStep late = checkStop(flowReq("late", "Late"));
    late.captures = {{"tok", "body.t", "environment", false}};
    // Stopping here leaves O with no way in, the second unreachable step.
    late.onOk = flowDo(FlowAction::parar);
    FlowStep call = checkStop(flowOfKind("sub", FlowStepKind::subflujo, "Sub"));
    call.subflow = "missing-flow";
    FlowStep orphan = checkStop(flowReq("o", "O"));

    Flow flow = flowOf({jump, cond, sel, sel2, loopNothing, loopNoVar, body, calc, waitBlank, waitBad, req, producer,
                        inputs, call, late, orphan});
    // Errors come first, in step order. Among the warnings the unreachable ones come last, so C is
    // listed after L1 and L2 although it stands before them in the flow.
    EXPECT_EQ(checkRun(flow, {}, {"deleted"}),
              (std::vector<std::string>{
                  "E saltoRoto(J)@j",
                  "E saltoRoto(J)@j",
                  "E sinCondicion(C)@c",
                  "E sinCondicion(S)@s",
                  "E sinCasos(S)@s",
                  "E casoRoto(S2,v)@s2",
                  "E bucleSinNada(L1)@l1",
                  "E calcSinExpresion(K)@k",
                  "E calcSinDestino(K)@k",
                  "E esperaSinCuanto(W1)@w1",
                  "E esperaRara(W2,1.5)@w2",
                  "E sinRequest(R)@r",
                  "E inputRoto(I,a)@i",
                  "E inputNoCaptura(I,b,P)@i",
                  "E inputInalcanzable(I,tok,Late)@i",
                  "E subflujoRoto(Sub)@sub",
                  "W bucleSinRetorno(L1)@l1",
                  "W bucleSinVariable(L2)@l2",
                  "W inalcanzable(C)@c",
                  "W inalcanzable(O)@o",
              }));
}

TEST(FlowCheck, SubflowFindings) {
    Flow self = flowOf({});
    self.id = "flow-1";
    Flow empty = flowOf({});
    empty.id = "empty";
    Flow nested = flowOf({flowOfKind("x", FlowStepKind::subflujo)});
    nested.id = "nested";
    // A called flow that itself calls a flow is enough for the nested error; the empty flow inside
    // it is not reported against C.
    nested.steps[0].subflow = "empty";
    // b and c are copied before a gets its subflow, so they share just the kind and the exits once
    // id, name and subflow are set.
    FlowStep a = checkStop(flowOfKind("a", FlowStepKind::subflujo, "A")), b = a, c = a;
    a.subflow = "flow-1";
    b.id = "b", b.name = "B", b.subflow = "empty";
    c.id = "c", c.name = "C", c.subflow = "nested";
    Flow flow = flowOf({a, b, c});
    // The library holds the checked flow under the id flow-1, so A's lookup succeeds and the error
    // is about recursion, not about a missing flow.
    std::vector<std::string> got = checkRun(flow, {{"flow-1", flow}, {"empty", empty}, {"nested", nested}});
    EXPECT_EQ(got, (std::vector<std::string>{"E subflujoRecursivo(A)@a", "E subflujoVacio(B)@b",
                                             "E subflujoAnidado(C)@c"}));
}

TEST(FlowCheck, WaitsReadLikeTheEngine) {
    struct Case {
        const char* wait;
        bool flagged;
    };
    // Accepted numbers are whole and run from 0 to 600000 inclusive, in decimal with an optional
    // plus or in hex: 0x10 is 16, and 0x927C1 is 600001, one too many. A wait holding {{ms}} is
    // let through, since its value is not known before the flow runs.
    const std::vector<Case> cases = {{"0", false},      {"600000", false}, {"+10", false},   {"0x10", false},
                                     {"600001", true},  {"-1", true},      {"1.5", true},    {"abc", true},
                                     {"{{ms}}", false}, {"x{{ms}}", false}, {"0x927C1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        FlowStep w = checkStop(flowOfKind("w", FlowStepKind::espera, "W"));
        w.wait = c.wait;
        EXPECT_EQ(checkRun(flowOf({w})).size(), c.flagged ? 1u : 0u);
    }
}

TEST(FlowCheck, CycleCountsAsRunningBeforeAndFinalStepJumpReported) {
    FlowStep use = checkStop(flowReq("u", "U"));
    use.inputs = {FlowInput{"v", FlowInputOrigen::paso, "p"}};
    FlowStep p = checkStop(flowReq("p", "P"));
    p.captures = {{"v", "body", "environment", false}};
    p.onOk = flowGo("u");
    FlowStep fin = flowOfKind("f", FlowStepKind::fin, "F");
    fin.onFail = flowGo("gone");
    // p runs after u but jumps back to it: on a cycle with u, so it counts as running before.
    FlowStep start = checkStop(flowReq("start"));
    // The flow enters at u, ahead of p, so on the first pass v has not yet been captured; the
    // check accepts the input all the same because of the cycle.
    start.onOk = flowGo("u");
    p.onFail = flowGo("f");
    EXPECT_EQ(checkRun(flowOf({start, use, p, fin})), (std::vector<std::string>{"E saltoRoto(F)@f"}));
}

TEST(FlowCheck, LanguageTextsForTheFiveCallerMessages) {
    L10nEn en;
    L10nEs es;
    FlowTextos ten = flowCheckTexts(en), tes = flowCheckTexts(es);
    // Arguments are passed step first, then case or variable, then source step, while the
    // sentences put the case or variable first. A swap would still compile, as they are all
    // strings.
    EXPECT_EQ(ten.casoRoto("S", "v"), "Case \"v\" of \"S\" leads to no step");
    EXPECT_EQ(tes.casoRoto("S", "v"), "El caso \"v\" de \"S\" no lleva a ningún paso");
    EXPECT_EQ(ten.esperaRara("W", "1.5"), "Wait \"W\" is \"1.5\", which is not a valid duration in ms");
    EXPECT_EQ(tes.esperaRara("W", "1.5"), "La espera \"W\" es \"1.5\", que no es una duración válida en ms");
    EXPECT_EQ(ten.inputRoto("I", "a"), "Input {{a}} of \"I\" comes from a step that no longer exists");
    EXPECT_EQ(tes.inputRoto("I", "a"), "La entrada {{a}} de \"I\" viene de un paso que ya no existe");
    EXPECT_EQ(ten.inputNoCaptura("I", "a", "P"), "Input {{a}} of \"I\" comes from \"P\", which does not capture it");
    EXPECT_EQ(tes.inputNoCaptura("I", "a", "P"), "La entrada {{a}} de \"I\" viene de \"P\", que no la captura");
    EXPECT_EQ(ten.inputInalcanzable("I", "a", "P"), "Input {{a}} of \"I\" comes from \"P\", which never runs before it");
    EXPECT_EQ(tes.inputInalcanzable("I", "a", "P"),
              "La entrada {{a}} de \"I\" viene de \"P\", que nunca corre antes que él");
    EXPECT_EQ(ten.inalcanzable("O"), en.flujosRevisarInalcanzable("O"));
}

// Two findings that ask "what runs before what" for many steps, on generated flows against a
// direct reading of their rules: a loop's body walked from its first step, and an input's
// source among the steps that run before its step.
TEST(FlowCheck, GeneratedFlowsMatchADirectReadingOfLoopAndInputRules) {
    // The fixed seed repeats the same sequence on each run, so a failing round can be reproduced.
    // Flows have 1 to 50 steps.
    std::mt19937 rng(31);
    for (int round = 0; round < 300; ++round) {
        const Flow flow = flowGenerated(rng, 1 + static_cast<int>(rng() % 50));
        std::vector<std::string> got;
        for (const std::string& f : checkRun(flow))
            if (f.starts_with("W bucleSinRetorno") || f.starts_with("E inputInalcanzable")) got.push_back(f);

        std::map<std::string, size_t> position;
        std::map<std::string, const FlowStep*> byId;
        for (size_t i = 0; i < flow.steps.size(); ++i) {
            position[flow.steps[i].id] = i;
            byId[flow.steps[i].id] = &flow.steps[i];
        }
        // A jump gives its target even when no such step exists, so callers must look the id up.
        // The last step has no next, and an action other than ir or siguiente ends the path.
        const auto destination = [&](const FlowStep& t, const FlowNext& exit) -> std::optional<std::string> {
            if (exit.action == FlowAction::ir) return exit.stepId;
            if (exit.action != FlowAction::siguiente || position[t.id] + 1 >= flow.steps.size()) return std::nullopt;
            return flow.steps[position[t.id] + 1].id;
        };
        const FlowGraph graph = layoutFlow(flow);
        std::vector<std::string> want;
        for (const FlowStep& s : flow.steps) {
            for (const FlowInput& in : s.inputs) {
                // Inputs from a missing step, and below those the source does not capture, fall
                // under inputRoto and inputNoCaptura, so they must not be expected here as well.
                if (in.origen != FlowInputOrigen::paso || !byId.count(in.ref)) continue;
                const FlowStep& source = *byId[in.ref];
                const auto made = produceDe(source);
                if (std::none_of(made.begin(), made.end(), [&](const FlowCapture& c) { return c.variable == in.variable; }))
                    continue;
                const std::vector<std::string> before = quienesCorrenAntes(graph, s.id);
                if (std::find(before.begin(), before.end(), in.ref) == before.end())
                    want.push_back("E inputInalcanzable(" + s.name + "," + in.variable + "," + source.name + ")@" + s.id);
            }
            if (s.kind != FlowStepKind::bucle) continue;
            bool back = false;
            std::vector<std::string> stack;
            // The walk starts at the ok exit, the loop's body. If that exit leads nowhere the
            // stack stays empty and the warning is expected.
            if (auto first = destination(s, s.onOk)) stack.push_back(*first);
            std::set<std::string> seen;
            while (!stack.empty() && !back) {
                const std::string id = stack.back();
                stack.pop_back();
                if (id == s.id) back = true;
                // Ids already seen are skipped so that cycles not passing through the loop end the
                // walk; ids without a step are dropped before byId is dereferenced.
                if (back || !seen.insert(id).second || !byId.count(id)) continue;
                const FlowStep& t = *byId[id];
                if (auto d = destination(t, t.onOk)) stack.push_back(*d);
                if (auto d = destination(t, t.onFail)) stack.push_back(*d);
                for (const FlowCase& c : t.cases) stack.push_back(c.stepId);
            }
            if (!back) want.push_back("W bucleSinRetorno(" + s.name + ")@" + s.id);
        }
        // Errors come before warnings; each kind keeps step order.
        std::stable_partition(want.begin(), want.end(), [](const std::string& f) { return f.starts_with("E "); });
        SCOPED_TRACE("round " + std::to_string(round));
        // The vectors must match in order as well, and ASSERT stops at the first differing round.
        ASSERT_EQ(got, want);
    }
}
