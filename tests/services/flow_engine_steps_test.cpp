// The flow engine's steps that decide, loop, wait and compute: their branches, decision texts,
// error texts and limits. Sends and expressions are scripted; waits run on the fake clock.
#include <gtest/gtest.h>

#include "services/flow/flow_engine.h"
#include "services/flow/flow_pause.h"
#include "support/flow_engine_script.h"

using namespace tolvex;
using namespace tolvex::test;

namespace {

FlowStep flowStepsEnd(const std::string& id = "end", const std::string& name = "Fin") {
    return flowOfKind(id, FlowStepKind::fin, name);
}

FlowCondition flowStepsExpr(const std::string& expr) { return FlowCondition{std::nullopt, expr}; }

// The defaults serve steps that just read a value: selection and calculation need the target, not
// the comparison.
FlowCondition flowStepsRule(const std::string& target, const std::string& op = "equals", const std::string& value = "") {
    AssertRule r;
    r.target = target;
    r.op = op;
    r.value = value;
    return FlowCondition{r, std::nullopt};
}

FlowCapture flowStepsInto(const std::string& variable) {
    FlowCapture c;
    c.variable = variable;
    return c;
}

// The decision of the first record of the given step.
const FlowDecision& flowStepsDecision(const FlowRun& run, const std::string& id) {
    // Records of the step without a decision are passed over. The result refers into the run, so
    // the run must outlive it.
    for (const FlowStepRun& r : run.pasos)
        if (r.step->id == id && r.decision) return *r.decision;
    // Static storage keeps the returned reference valid after the function ends. A missing
    // decision is reported as a failure and the caller goes on with an empty one instead of
    // dereferencing nothing.
    static const FlowDecision none;
    ADD_FAILURE() << "no decision of " << id;
    return none;
}

}  // namespace

TEST(FlowEngineDecision, CondicionBranchesAndTexts) {
    struct Case {
        const char* what;
        std::optional<FlowCondition> condition;
        bool withResponse;
        std::optional<std::string> result;  // what the expression gives
        std::string pregunta;
        std::optional<std::string> valor;
        std::string rama;
        std::optional<std::string> error;
        std::string next;
    };
    // Of these results just "TRUE" holds, so case is ignored but "yes" and "1" are not taken as
    // true. An empty string is still a value and gives branch "no" without an error. No result at
    // all gives branch "fallo" with an error. Both leave through onFail, so the branch and error
    // texts are what tell them apart.
    const std::vector<Case> cases = {
        {"expression TRUE holds", flowStepsExpr("vars.ok"), false, "TRUE", "vars.ok", "TRUE", "sí", std::nullopt, "yes"},
        {"expression yes does not", flowStepsExpr("vars.ok"), false, "yes", "vars.ok", "yes", "no", std::nullopt, "no"},
        {"expression 1 does not", flowStepsExpr("vars.ok"), false, "1", "vars.ok", "1", "no", std::nullopt, "no"},
        {"expression empty does not", flowStepsExpr("vars.ok"), false, "", "vars.ok", "", "no", std::nullopt, "no"},
        {"expression gives nothing", flowStepsExpr("vars.ok"), false, std::nullopt, "vars.ok", std::nullopt, "fallo",
         "no se pudo evaluar la condición de \"¿Pagado?\"", "no"},
        {"no condition", std::nullopt, true, std::nullopt, "(sin condición)", std::nullopt, "fallo",
         "el paso \"¿Pagado?\" no tiene condición", "no"},
        {"rule before any response", flowStepsRule("status", "equals", "200"), false, std::nullopt,
         "status equals 200", std::nullopt, "fallo",
         "la condición de \"¿Pagado?\" mira la respuesta, y todavía no hay ninguna (ponla después de una petición)",
         "no"},
        {"rule that holds", flowStepsRule("status", "equals", "200"), true, std::nullopt, "status equals 200", "true",
         "sí", std::nullopt, "yes"},
        {"rule that does not hold", flowStepsRule("json:$.paid", "exists", ""), true, std::nullopt, "json:$.paid exists",
         "false", "no", std::nullopt, "no"},
    };
    for (const Case& c : cases) {
        FlowScript script;
        // The expression is scripted just when the case has a result; leaving it out is how the
        // "gives nothing" case arises.
        if (c.result) script.expressions["vars.ok"] = *c.result;
        std::vector<FlowStep> steps;
        // A rule needs a response to look at, so a request is put in front. That moves the
        // condition's record from index 0 to index 1, which the error check below allows for.
        if (c.withResponse) steps.push_back(flowReq("req"));
        FlowStep cond = flowOfKind("cond", FlowStepKind::condicion, "¿Pagado?");
        cond.condition = c.condition;
        cond.onOk = flowGo("yes");
        cond.onFail = flowGo("no");
        steps.push_back(cond);
        steps.push_back(flowStepsEnd("yes", "Sí"));
        steps.push_back(flowStepsEnd("no", "No"));
        const auto run = script.run(flowOf(steps));
        ASSERT_TRUE(run.ok()) << c.what;
        const FlowDecision& d = flowStepsDecision(*run, "cond");
        EXPECT_EQ(d.pregunta, c.pregunta) << c.what;
        EXPECT_EQ(d.valor, c.valor) << c.what;
        EXPECT_EQ(d.rama, c.rama) << c.what;
        // The decision stores the name of the next step, whereas the case holds its id: "yes" is
        // shown as "Sí".
        EXPECT_EQ(d.siguiente, c.next == "yes" ? "Sí" : "No") << c.what;
        EXPECT_EQ(run->pasos[c.withResponse ? 1 : 0].error, c.error) << c.what;
        EXPECT_EQ(run->pasos.back().step->id, c.next) << c.what;
    }
    // Before any request an expression is evaluated without a response.
    FlowScript early;
    FlowStep cond = flowOfKind("cond", FlowStepKind::condicion);
    cond.condition = flowStepsExpr("res === null");
    early.expressions["res === null"] = "true";
    const auto run = early.run(flowOf({cond, flowStepsEnd()}));
    // The count is asserted first because the next line indexes the list.
    ASSERT_EQ(early.evals.size(), 1u);
    EXPECT_FALSE(early.evals[0].hadResponse);
    EXPECT_EQ(run->outcome, FlowOutcome::completado);
}

TEST(FlowEngineDecision, SeleccionTakesTheFirstMatchingCaseThatExists) {
    struct Case {
        const char* what;
        std::string body;
        std::string target;
        std::string rama;
        std::string next;
    };
    // In the first case the body gives "paid". The first entry matches but points to a step that
    // does not exist, so the search goes on; "{{want}}" resolves to "paid" and wins before the
    // last entry is tried. The branch text keeps the reference as written, not its value.
    const std::vector<Case> cases = {
        {"a case to a deleted step is skipped", R"({"state":"paid"})", "json:$.state", "caso \"{{want}}\"", "paid"},
        {"a number compares as its text", R"({"state":2})", "json:$.state", "caso \"2\"", "two"},
        {"no case matches", R"({"state":"open"})", "json:$.state", "default", "other"},
        {"the target is not there", R"({})", "json:$.state", "default", "other"},
    };
    for (const Case& c : cases) {
        FlowScript script;
        FlowStep sel = flowOfKind("sel", FlowStepKind::seleccion, "Estado");
        // The target alone matters here, so the question text is the bare target without operator
        // or value.
        sel.condition = flowStepsRule(c.target);
        sel.cases = {FlowCase{"paid", "deleted"}, FlowCase{"{{want}}", "paid"}, FlowCase{"2", "two"},
                     FlowCase{"paid", "two"}};
        // The failure exit doubles as the default branch. It is taken without an error when
        // nothing matches or the target is absent.
        sel.onFail = flowGo("other");
        script.answers = {flowAnswer(200, c.body)};
        const auto run = script.run(
            flowOf({flowReq("req"), sel, flowStepsEnd("paid", "Pagado"), flowStepsEnd("two", "Dos"),
                    flowStepsEnd("other", "Otro")}),
            FlowVars{{"want", "paid"}});
        ASSERT_TRUE(run.ok()) << c.what;
        const FlowDecision& d = flowStepsDecision(*run, "sel");
        EXPECT_EQ(d.pregunta, c.target) << c.what;
        EXPECT_EQ(d.rama, c.rama) << c.what;
        EXPECT_EQ(run->pasos.back().step->id, c.next) << c.what;
        EXPECT_EQ(run->outcome, FlowOutcome::completado) << c.what;
    }
    // An expression gives the value compared; a case pointing at a step reached by its exit.
    FlowScript byExpr;
    FlowStep sel = flowOfKind("sel", FlowStepKind::seleccion);
    sel.condition = flowStepsExpr("vars.kind");
    sel.cases = {FlowCase{"b", "b"}};
    byExpr.expressions["vars.kind"] = "b";
    // Step "a" stands directly after the selection, so arriving at "B" shows that the case's jump
    // was followed and not the plain order of steps.
    const auto run = byExpr.run(flowOf({sel, flowStepsEnd("a", "A"), flowStepsEnd("b", "B")}));
    EXPECT_EQ(flowStepsDecision(*run, "sel").valor, "b");
    EXPECT_EQ(flowStepsDecision(*run, "sel").siguiente, "B");
}

TEST(FlowEngineDecision, DecisionThatLeadsNowhereFails) {
    struct Case {
        const char* what;
        FlowNext exit;
        FlowOutcome outcome;
    };
    // A decision has to lead to a step or stop on purpose. Falling off the end with siguiente
    // fails here, although a plain step in last place, such as a lone wait, completes the run.
    // Just parar ends well.
    const std::vector<Case> cases = {
        {"parar", flowDo(FlowAction::parar), FlowOutcome::completado},
        {"fallar", flowDo(FlowAction::fallar), FlowOutcome::fallado},
        {"ir to a missing step", flowGo("gone"), FlowOutcome::fallado},
        {"siguiente after the last step", flowDo(FlowAction::siguiente), FlowOutcome::fallado},
    };
    for (const Case& c : cases) {
        FlowScript script;
        FlowStep cond = flowOfKind("cond", FlowStepKind::condicion);
        cond.condition = flowStepsExpr("x");
        // The condition always holds, so the exit under test is the one taken through onOk.
        script.expressions["x"] = "true";
        cond.onOk = c.exit;
        const auto run = script.run(flowOf({cond}));
        EXPECT_EQ(run->outcome, c.outcome) << c.what;
        // No step follows in any case, even when the exit names a missing one, so the decision
        // must not show a next step.
        EXPECT_EQ(flowStepsDecision(*run, "cond").siguiente, std::nullopt) << c.what;
    }
}

TEST(FlowEngineLoop, CountLoopSetsItemAndIndex) {
    FlowScript script;
    FlowStep loop = flowOfKind("loop", FlowStepKind::bucle, "Repite");
    // The members are the count, the list, the item variable and the index variable. The count may
    // be a reference, and the padded " n " must be trimmed, since the sends below look up "n".
    loop.loop = FlowLoop{"{{times}}", "", " n ", "i"};
    loop.onOk = flowGo("body");
    loop.onFail = flowGo("end");
    FlowStep body = flowReq("body", "Cuerpo");
    // The loop does not repeat its body by itself; the body has to jump back to it. Each return is
    // a new record of the loop step.
    body.onOk = flowGo("loop");
    const auto run = script.run(flowOf({loop, body, flowStepsEnd()}), FlowVars{{"times", "3"}});
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->outcome, FlowOutcome::completado);
    ASSERT_EQ(script.sends.size(), 3u);
    // In a count loop the item counts from 1 and the index from 0: the second send sees n = 2 and
    // i = 1.
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(script.sends[k].vars.at("n"), std::to_string(k + 1));
        EXPECT_EQ(script.sends[k].vars.at("i"), std::to_string(k));
    }
    std::vector<std::string> ramas;
    for (const FlowStepRun& r : run->pasos)
        if (r.decision) ramas.push_back(r.decision->rama);
    // Three rounds give four decisions, as the loop is visited once more to find that it is over.
    EXPECT_EQ(ramas, (std::vector<std::string>{"vuelta 1 de 3", "vuelta 2 de 3", "vuelta 3 de 3", "fin del bucle"}));
    const FlowDecision& first = *run->pasos[0].decision;
    // The question keeps the reference unresolved, while the value beside it is the current item.
    EXPECT_EQ(first.pregunta, "{{times}} vueltas");
    EXPECT_EQ(first.valor, "1");
    EXPECT_EQ(first.siguiente, "Cuerpo");
    // Loop and body records alternate from index 0, so index 6 is the loop's fourth visit, the one
    // that leaves through onFail and has no item.
    EXPECT_EQ(run->pasos[6].decision->valor, std::nullopt);
    EXPECT_EQ(run->pasos[6].decision->siguiente, "Fin");
    // The item and the index are not captures: nothing of them is written back.
    EXPECT_TRUE(run->capturado.empty());
    // The loop's own record already shows the item it set, before the body runs.
    EXPECT_EQ(run->pasos[0].vars->at("n"), "1");
}

TEST(FlowEngineLoop, ListLoopsAndTheirLimits) {
    // Variables hold text, so the list is passed as compact JSON; the item count is the one thing
    // that varies.
    const auto listOf = [](int n) {
        Json list = Json::array();
        for (int k = 0; k < n; ++k) list.push_back(Json{{"id", k}});
        return compactJson(list);
    };
    struct Case {
        const char* what;
        FlowLoop loop;
        FlowVars vars;
        FlowOutcome outcome;
        size_t bodyRuns;
        std::optional<std::string> error;
        std::string rama;  // of the loop's last record
    };
    // The limit is 1000 rounds, for lists and counts alike. Exceeding it is not a step error: the
    // run ends with its own outcome before the first round, and onFail is not followed. A count of
    // 0 is valid and leaves like a finished loop. Bad counts and missing lists are errors of the
    // step, and their texts quote the count trimmed (" 2x " as "2x") but the list reference as
    // written.
    const std::vector<Case> cases = {
        {"1000 items run", FlowLoop{"", "{{items}}", "it", ""}, {{"items", listOf(1000)}}, FlowOutcome::completado,
         1000, std::nullopt, "fin del bucle"},
        {"1001 items end the run at once", FlowLoop{"", "{{ items }}", "it", ""}, {{"items", listOf(1001)}},
         FlowOutcome::bucle, 0, std::nullopt, ""},
        {"a count of 1001 too", FlowLoop{"1001", "", "", ""}, {}, FlowOutcome::bucle, 0, std::nullopt, ""},
        {"a count of 0 ends at once", FlowLoop{"0", "", "", ""}, {}, FlowOutcome::completado, 0, std::nullopt,
         "fin del bucle"},
        {"no loop at all", FlowLoop{" ", " ", "", ""}, {}, FlowOutcome::fallado, 0,
         "el bucle \"Repite\" no dice qué repetir", "fallo"},
        {"a list that is not there", FlowLoop{"", "{{nope}}", "", ""}, {}, FlowOutcome::fallado, 0,
         "el bucle \"Repite\" no encontró una lista en \"{{nope}}\"", "fallo"},
        {"a variable that is not JSON", FlowLoop{"", "{{items}}", "", ""}, {{"items", "a,b"}}, FlowOutcome::fallado, 0,
         "el bucle \"Repite\" no encontró una lista en \"{{items}}\"", "fallo"},
        {"a JSON object is no list", FlowLoop{"", "{{items}}", "", ""}, {{"items", "{}"}}, FlowOutcome::fallado, 0,
         "el bucle \"Repite\" no encontró una lista en \"{{items}}\"", "fallo"},
        {"a target before any response", FlowLoop{"", "json:$.items", "", ""}, {}, FlowOutcome::fallado, 0,
         "el bucle \"Repite\" no encontró una lista en \"json:$.items\"", "fallo"},
        {"a count that is no number", FlowLoop{"{{n}}", "", "", ""}, {{"n", " 2x "}}, FlowOutcome::fallado, 0,
         "el bucle \"Repite\" repite \"2x\" veces, que no es un número", "fallo"},
        {"a negative count", FlowLoop{"-1", "", "", ""}, {}, FlowOutcome::fallado, 0,
         "el bucle \"Repite\" repite \"-1\" veces, que no es un número", "fallo"},
    };
    for (const Case& c : cases) {
        FlowScript script;
        FlowStep loop = flowOfKind("loop", FlowStepKind::bucle, "Repite");
        loop.loop = c.loop;
        loop.onOk = flowGo("body");
        // A loop leaves through onFail both when it finishes and when it fails. The target is
        // chosen per case so that the two give different outcomes.
        loop.onFail = flowGo(c.error ? "failed" : "end");
        // A wait of zero makes a body that sends nothing and takes no time on the fake clock, even
        // for 1000 rounds.
        FlowStep body = flowOfKind("body", FlowStepKind::espera);
        body.wait = "0";
        body.onOk = flowGo("loop");
        FlowStep failed = flowStepsEnd("failed");
        // Reaching this end step fails the run, which makes a step error visible in the outcome.
        failed.onOk = flowDo(FlowAction::fallar);
        const auto run = script.run(flowOf({loop, body, flowStepsEnd(), failed}), c.vars);
        ASSERT_TRUE(run.ok()) << c.what;
        EXPECT_EQ(run->outcome, c.outcome) << c.what;
        size_t bodyRuns = 0;
        std::optional<std::string> error;
        std::string rama;
        for (const FlowStepRun& r : run->pasos) {
            if (r.step->id == "body") ++bodyRuns;
            if (r.step->id == "loop") {
                // Each visit overwrites the last, so the final one is compared. With no visits
                // both stay empty, as the over-limit cases expect.
                error = r.error;
                // Reading the decision unchecked relies on each loop record having one, including
                // failed ones, whose branch is "fallo".
                rama = r.decision->rama;
            }
        }
        EXPECT_EQ(bodyRuns, c.bodyRuns) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(rama, c.rama) << c.what;
        if (c.outcome == FlowOutcome::bucle) {
            EXPECT_TRUE(run->pasos.empty()) << c.what;
        }
    }
}

TEST(FlowEngineLoop, ListFromTheResponseAndRestartAfterTheEnd) {
    FlowScript script;
    FlowStep req = flowReq("req");
    FlowStep loop = flowOfKind("loop", FlowStepKind::bucle);
    loop.loop = FlowLoop{"", "json:$.items", "item", ""};
    loop.onOk = flowGo("body");
    loop.onFail = flowGo("check");
    FlowStep body = flowReq("body");
    body.onOk = flowGo("loop");
    // After the loop ends once, a second pass starts it again from its first item.
    FlowStep check = flowOfKind("check", FlowStepKind::condicion);
    check.condition = flowStepsExpr("again");
    check.onOk = flowGo("loop");
    check.onFail = flowGo("end");
    script.expressions["again"] = "true";
    // Requests share this answer, including those of the body, so the restarted loop finds the
    // same three items whichever response it reads.
    script.fallback = flowAnswer(200, R"({"items":["a",{"k":1},2]})");
    FlowRunOptions o = script.options();
    int checks = 0;
    // The scripted evaluator is moved out and wrapped, because its fixed answer of "true" would
    // send the run back to the loop without end.
    auto evaluate = std::move(o.evaluar);
    // The counter is captured by reference and must outlive the run. The arguments are taken by
    // value, so they live in the coroutine's frame while it is suspended.
    o.evaluar = [&checks, evaluate](std::string expr, std::optional<HttpResult> res,
                                    FlowVars vars) -> QCoro::Task<std::optional<std::string>> {
        auto evaluating = evaluate(expr, std::move(res), std::move(vars));
        std::optional<std::string> result = co_await std::move(evaluating);
        // The first check stays "true" and restarts the loop; from the second on it is "false" and
        // the run goes to the end step.
        if (++checks > 1) result = "false";
        co_return result;
    };
    const auto run = script.run(flowOf({req, loop, body, check, flowStepsEnd()}), std::move(o));
    ASSERT_TRUE(run.ok());
    std::vector<std::string> items;
    for (const auto& s : script.sends)
        if (s.stepId == "body") items.push_back(s.vars.at("item"));
    // A string item is set without quotes, an object as compact JSON and a number as its text. The
    // list appearing twice in full shows that a finished loop forgets its position.
    EXPECT_EQ(items, (std::vector<std::string>{"a", R"({"k":1})", "2", "a", R"({"k":1})", "2"}));
    EXPECT_EQ(flowStepsDecision(*run, "loop").pregunta, "cada uno de json:$.items");
    EXPECT_EQ(run->outcome, FlowOutcome::completado);
}

TEST(FlowEngineWait, WaitsAndTheirTexts) {
    struct Case {
        const char* what;
        std::string wait;
        std::int64_t elapsed;
        std::optional<std::string> error;
    };
    // The text is resolved and trimmed, then read as whole milliseconds; "0x10" gives 16. The cap
    // itself is allowed and a larger value is refused, not shortened. An unknown reference stays
    // as its own text and fails as a non-number, while a blank wait has a separate message.
    // Refused waits take no time, hence elapsed 0.
    const std::vector<Case> cases = {
        {"a plain wait", "250", 250, std::nullopt},
        {"a reference", "{{ms}}", 40, std::nullopt},
        {"hexadecimal", "0x10", 16, std::nullopt},
        {"zero goes on at once", "0", 0, std::nullopt},
        {"the cap is allowed", "600000", 600000, std::nullopt},
        {"a timestamp is above the cap", "{{ts}}", 0,
         "la espera de \"Pausa\" es de 1700000000000 ms, más del tope de 600000 (¿la variable trae un timestamp en vez de "
         "una duración?)"},
        {"negative", "-5", 0, "la espera de \"Pausa\" es \"-5\", que no es un número de milisegundos"},
        {"a fraction", " 1.5 ", 0, "la espera de \"Pausa\" es \"1.5\", que no es un número de milisegundos"},
        {"an unknown reference", "{{nope}}", 0,
         "la espera de \"Pausa\" es \"{{nope}}\", que no es un número de milisegundos"},
        {"blank", "  ", 0, "el paso \"Pausa\" no dice cuánto esperar"},
    };
    for (const Case& c : cases) {
        FlowScript script;
        FlowStep wait = flowOfKind("wait", FlowStepKind::espera, "Pausa");
        wait.wait = c.wait;
        const auto run = script.run(flowOf({wait}), FlowVars{{"ms", "40"}, {"ts", "1700000000000"}});
        ASSERT_TRUE(run.ok()) << c.what;
        EXPECT_EQ(script.elapsedMs, c.elapsed) << c.what;
        ASSERT_EQ(run->pasos.size(), 1u) << c.what;
        // The duration in the record must match the time that passed on the fake clock.
        EXPECT_EQ(run->pasos[0].ms, c.elapsed) << c.what;
        EXPECT_EQ(run->pasos[0].error, c.error) << c.what;
        EXPECT_EQ(run->outcome, c.error ? FlowOutcome::fallado : FlowOutcome::completado) << c.what;
    }
}

TEST(FlowEngineWait, CancelEndsATenMinuteWait) {
    // With the run's cancel signal the wait ends on the next event-loop turn; with the callback
    // alone, at its next poll. Either way the wait gets no record.
    for (const bool withSignal : {true, false}) {
        FlowScript script;
        if (withSignal) script.signal = std::make_shared<CancelSignal>();
        // The hook receives the fake time and does nothing until it reaches 1000, so the cancel
        // comes while the wait is under way.
        script.onIdle = [&](std::int64_t at) {
            if (at < 1000) return;
            if (script.signal) script.signal->cancel();
            else script.cancelled = true;
        };
        FlowStep wait = flowOfKind("wait", FlowStepKind::espera);
        wait.wait = "600000";
        // The request after the wait must not be sent; it would show that cancelling had merely
        // cut the wait short.
        const auto run = script.run(flowOf({wait, flowReq("after")}));
        ASSERT_TRUE(run.ok());
        EXPECT_EQ(run->outcome, FlowOutcome::cancelado);
        EXPECT_TRUE(run->pasos.empty());
        EXPECT_TRUE(script.sends.empty());
        // The signal stops the wait at the moment it is raised. The flag is noticed one poll
        // interval later, so that path ends at 1000 plus the interval.
        EXPECT_EQ(script.elapsedMs, withSignal ? 1000 : 1000 + kFlowCancelPollMs);
        // The ten-minute timer must be gone too, not left to fire after the run has ended.
        EXPECT_EQ(script.clock.pendingTimers(), 0);
    }
}

TEST(FlowEngineCalc, ComputesIntoEveryNamedCapture) {
    struct Case {
        const char* what;
        std::optional<FlowCondition> condition;
        bool withResponse;
        std::vector<FlowCapture> captures;
        std::optional<std::string> value;
        std::optional<std::string> error;
    };
    // The blank name in the middle is skipped without stopping the ones after it: three captures
    // give two variables.
    const std::vector<FlowCapture> two = {flowStepsInto("total"), flowStepsInto(" "), flowStepsInto("copy")};
    // Lists are stored as compact JSON, and false is a real value with the text "false", but null
    // counts as not found. The target is trimmed for the lookup, as " status " shows, while the
    // error text quotes it with its spaces. A value that no named capture would take is an error
    // as well.
    const std::vector<Case> cases = {
        {"an expression", flowStepsExpr("vars.a * 2"), false, two, "84", std::nullopt},
        {"a status", flowStepsRule(" status "), true, two, "200", std::nullopt},
        {"a list", flowStepsRule("json:$.list"), true, two, R"([1,"x"])", std::nullopt},
        {"a boolean", flowStepsRule("json:$.ok"), true, two, "false", std::nullopt},
        {"the expression gives nothing", flowStepsExpr("broken("), false, two, std::nullopt,
         "no se pudo evaluar el cálculo de \"Suma\""},
        {"no condition", std::nullopt, true, two, std::nullopt, "el paso \"Suma\" no dice qué calcular"},
        {"an empty condition", FlowCondition{}, true, two, std::nullopt, "el paso \"Suma\" no dice qué calcular"},
        {"a rule before any response", flowStepsRule("status"), false, two, std::nullopt,
         "el cálculo de \"Suma\" mira la respuesta, y todavía no hay ninguna (ponlo después de una petición)"},
        {"a target not found", flowStepsRule(" json:$.none "), true, two, std::nullopt,
         "el cálculo de \"Suma\" no encontró \" json:$.none \" en la respuesta"},
        {"a null value", flowStepsRule("json:$.nothing"), true, two, std::nullopt,
         "el cálculo de \"Suma\" no encontró \"json:$.nothing\" en la respuesta"},
        {"no named capture", flowStepsExpr("vars.a * 2"), false, {flowStepsInto("  ")}, std::nullopt,
         "el paso \"Suma\" no guarda el valor en ninguna variable"},
    };
    for (const Case& c : cases) {
        FlowScript script;
        script.expressions["vars.a * 2"] = "84";
        script.answers = {flowAnswer(200, R"({"list":[1,"x"],"ok":false,"nothing":null})")};
        std::vector<FlowStep> steps;
        if (c.withResponse) steps.push_back(flowReq("req"));
        FlowStep calc = flowOfKind("calc", FlowStepKind::calculo, "Suma");
        calc.condition = c.condition;
        calc.captures = c.captures;
        // Going on after an error would reach the next step, but there is none, which is why the
        // failed cases end as fallado.
        calc.onFail = flowDo(FlowAction::siguiente);
        steps.push_back(calc);
        const auto run = script.run(flowOf(steps), FlowVars{{"a", "42"}});
        ASSERT_TRUE(run.ok()) << c.what;
        // The calculation is the last step with or without the request before it, so its record is
        // the last one.
        const FlowStepRun& record = run->pasos.back();
        EXPECT_EQ(record.error, c.error) << c.what;
        if (c.value) {
            // The value must reach the step's own variables here and the run's captures below,
            // under each of the two names.
            EXPECT_EQ(record.vars->at("total"), *c.value) << c.what;
            EXPECT_EQ(record.vars->at("copy"), *c.value) << c.what;
            EXPECT_EQ(record.capturado.size(), 2u) << c.what;
            EXPECT_EQ(run->capturado.find("copy")->value, *c.value) << c.what;
            EXPECT_EQ(run->outcome, FlowOutcome::completado) << c.what;
        } else {
            EXPECT_TRUE(run->capturado.empty()) << c.what;
            // An error sends the run through onFail, and siguiente after the last step fails.
            EXPECT_EQ(run->outcome, FlowOutcome::fallado) << c.what;
        }
    }
}
