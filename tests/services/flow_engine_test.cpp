// The flow engine's run loop: request steps with retries and captures, final steps, exits and
// outcomes, inputs, records, limits and cancellation. Sends and expressions are scripted.
#include <gtest/gtest.h>

#include <algorithm>

#include "services/flow/flow_engine.h"
#include "support/flow_engine_script.h"

using namespace tolvex;
using namespace tolvex::test;

namespace {

// Leaves secret off by default, so a captured value shows as plain text in the records. With
// secret on, the tests expect the records' variables to hold a mask while the run's own captures
// keep the real value.
FlowCapture flowEngineCapture(const std::string& variable, const std::string& target, bool secret = false) {
    FlowCapture c;
    c.variable = variable;
    c.target = target;
    c.secret = secret;
    return c;
}

// Compares the status as text. The tests attach this rule whenever a 500 has to count as a
// failure, because a status code fails no step by itself.
AssertRule flowEngineStatusIs(const std::string& code) {
    AssertRule r;
    r.target = "status";
    r.op = "equals";
    r.value = code;
    return r;
}

}  // namespace

TEST(FlowEngineRequest, StatusAloneDecidesNothing) {
    struct Case {
        const char* what;
        bool assertStatus200;
        FlowSendResult answer;
        FlowOutcome outcome;
    };
    const std::vector<Case> cases = {
        {"500 without assertions succeeds", false, flowAnswer(500), FlowOutcome::completado},
        {"500 with an assertion on 200 fails", true, flowAnswer(500), FlowOutcome::fallado},
        {"200 with a failing script test fails", false, flowAnswerFailedTest(200), FlowOutcome::fallado},
        {"no response and no error", false, FlowSendResult{}, FlowOutcome::fallado},
        {"failed exchange", false, FlowSendResult{std::nullopt, HttpResult::failure("conexión rechazada", 3), std::nullopt},
         FlowOutcome::fallado},
    };
    for (const Case& c : cases) {
        FlowScript script;
        FlowStep step = flowReq("a", "Pedido");
        if (c.assertStatus200) step.asserts = {flowEngineStatusIs("200")};
        script.answers = {c.answer};
        const auto run = script.run(flowOf({step}));
        // run.ok() says that the engine could carry out the flow, not that the flow succeeded. A
        // failed step still gives a usable run, whose outcome is checked separately.
        ASSERT_TRUE(run.ok()) << c.what;
        EXPECT_EQ(run->outcome, c.outcome) << c.what;
        ASSERT_EQ(run->pasos.size(), 1u) << c.what;
        // An answer that carries no response at all is recorded with status 0; otherwise the
        // record repeats the response's own code.
        EXPECT_EQ(run->pasos[0].status, c.answer.res ? c.answer.res->statusCode : 0) << c.what;
    }
    // The texts of the two failures without a usable response.
    FlowScript script;
    script.answers = {FlowSendResult{}, FlowSendResult{std::nullopt, HttpResult::failure("conexión rechazada", 3), std::nullopt}};
    FlowStep a = flowReq("a");
    // Continuing after the failure lets one run produce both texts: a gets the empty result and b
    // gets the failed exchange.
    a.onFail = flowDo(FlowAction::siguiente);
    const auto run = script.run(flowOf({a, flowReq("b")}));
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->pasos[0].error, "sin respuesta");
    EXPECT_EQ(run->pasos[1].error, "conexión rechazada");
    // The step's assertions follow the tests the send reported.
    FlowScript tests;
    FlowStep checked = flowReq("a");
    // The answer is a 201, so this rule passes while the reported script test fails. The differing
    // results show which entry of the record came from where.
    checked.asserts = {flowEngineStatusIs("201")};
    tests.answers = {flowAnswerFailedTest(201)};
    const auto both = tests.run(flowOf({checked}));
    ASSERT_EQ(both->pasos[0].tests.size(), 2u);
    EXPECT_EQ(both->pasos[0].tests[0].name, "script test");
    EXPECT_TRUE(both->pasos[0].tests[1].passed);
}

TEST(FlowEngineRequest, RetriesPauseBetweenAttempts) {
    struct Case {
        const char* what;
        std::vector<FlowSendResult> answers;
        std::vector<std::int64_t> sendTimes;
        const char* nextStep;
    };
    const std::vector<Case> cases = {
        {"fails three times", {flowAnswer(500), flowAnswer(500), flowAnswer(500)}, {0, 300, 600}, "failed"},
        {"succeeds on the second attempt", {flowAnswer(500), flowAnswer(200)}, {0, 300}, "done"},
        {"succeeds at once", {flowAnswer(200)}, {0}, "done"},
    };
    for (const Case& c : cases) {
        FlowScript script;
        FlowStep a = flowReq("a");
        a.asserts = {flowEngineStatusIs("200")};
        // Two retries come on top of the first attempt, so at most three sends go out, 300 ms
        // apart: at 0, 300 and 600. The failure exit is taken only once the last of them has
        // failed; a success on the second attempt takes the success exit at once.
        a.retry = FlowRetry{2, 300};
        a.onOk = flowGo("done");
        a.onFail = flowGo("failed");
        FlowStep done = flowOfKind("done", FlowStepKind::fin);
        FlowStep failed = flowOfKind("failed", FlowStepKind::fin);
        failed.onOk = flowDo(FlowAction::fallar);
        script.answers.assign(c.answers.begin(), c.answers.end());
        // Answers any send beyond the scripted ones with a status that fails the assertion, so an
        // attempt too many shows up in the send times instead of passing as a success.
        script.fallback = flowAnswer(599);
        const auto run = script.run(flowOf({a, done, failed}));
        ASSERT_TRUE(run.ok()) << c.what;
        std::vector<std::int64_t> times;
        for (const auto& s : script.sends) times.push_back(s.atMs);
        EXPECT_EQ(times, c.sendTimes) << c.what;
        // Each attempt leaves its own record, and the final step reached through the exit adds one
        // more. Success on the second attempt therefore gives two sends and three records.
        ASSERT_EQ(run->pasos.size(), c.sendTimes.size() + 1) << c.what;
        // The attempt number in a record starts at 0 for the first try, so it matches the index
        // while the retried step is the first to run.
        for (size_t i = 0; i < c.sendTimes.size(); ++i) EXPECT_EQ(run->pasos[i].reintento, static_cast<int>(i)) << c.what;
        EXPECT_EQ(run->pasos.back().step->id, c.nextStep) << c.what;
    }
}

TEST(FlowEngineRequest, RetriesAndPausesAreCapped) {
    // A file or an agent asking for a trillion retries gets the cap, not a run without end.
    FlowScript script;
    FlowStep a = flowReq("a");
    a.retry = FlowRetry{1'000'000'000'000, 0};
    script.fallback = flowAnswer(500);
    a.asserts = {flowEngineStatusIs("200")};
    const auto run = script.run(flowOf({a}));
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->outcome, FlowOutcome::fallado);
    // The first attempt is not a retry, which is why the cap allows one send more than
    // kMaxRetries.
    EXPECT_EQ(static_cast<std::int64_t>(script.sends.size()), FlowEngine::kMaxRetries + 1);

    // A pause of a thousand years lasts at most the wait cap, and Cancel ends it at once.
    FlowScript longPause;
    FlowStep b = flowReq("b");
    b.retry = FlowRetry{3, 31'536'000'000'000};
    b.asserts = {flowEngineStatusIs("200")};
    longPause.fallback = flowAnswer(500);
    const auto capped = longPause.run(flowOf({b}));
    ASSERT_TRUE(capped.ok());
    // Pauses lie between attempts: three retries mean four sends and three pauses, with none after
    // the last failure. Each pause is cut to the cap on its own.
    EXPECT_EQ(longPause.elapsedMs, 3 * FlowEngine::kMaxRetryPauseMs);

    FlowScript cancelled;
    cancelled.signal = std::make_shared<CancelSignal>();
    cancelled.fallback = flowAnswer(500);
    // Cancels from the idle hook, so the signal arrives when the first pause begins. That is why
    // no time passes and the second attempt is never sent.
    cancelled.onIdle = [&](std::int64_t) { cancelled.signal->cancel(); };
    const auto stopped = cancelled.run(flowOf({b}));
    ASSERT_TRUE(stopped.ok());
    EXPECT_EQ(stopped->outcome, FlowOutcome::cancelado);
    EXPECT_EQ(cancelled.elapsedMs, 0);
    EXPECT_EQ(cancelled.sends.size(), 1u);
}

TEST(FlowEngineRequest, CapturesKeepValuesAndReportTheFirstFailure) {
    FlowScript script;
    FlowStep a = flowReq("a", "Login");
    // The captures run in this order, and two of them cannot deliver: missing finds no value and
    // bad has an unclosed regex group. Only the first, missing, is named in the step's error. The
    // count target shows that a path without the json: prefix also reads the body.
    a.captures = {flowEngineCapture("token", "json:$.token", true), flowEngineCapture("missing", "json:$.nope"),
                  flowEngineCapture("count", "$.n"), flowEngineCapture("bad", "regex:("),
                  flowEngineCapture(" ", "status"), flowEngineCapture("flag", "json:$.ok")};
    // The missing capture fails the step, and the run would stop there without this exit, before
    // the end message could be built.
    a.onFail = flowDo(FlowAction::siguiente);
    FlowStep end = flowOfKind("end", FlowStepKind::fin);
    // The spaces inside the braces around count are deliberate: a reference is matched by its
    // trimmed name.
    end.message = "token {{token}}, count {{ count }}, flag {{flag}}, {{unknown}}";
    script.answers = {flowAnswer(200, R"({"token":"s3cr3t","n":3,"ok":true})")};
    const auto run = script.run(flowOf({a, end}));
    ASSERT_TRUE(run.ok());
    const FlowStepRun& first = run->pasos[0];
    // Every test passed, yet the missing capture fails the attempt; later captures still count.
    EXPECT_TRUE(first.tests.empty());
    EXPECT_EQ(first.error, "no se pudo capturar \"missing\" de \"json:$.nope\" (no existe en la respuesta)");
    EXPECT_FALSE(first.ok());
    ASSERT_NE(first.capturado.find("count"), nullptr);
    EXPECT_EQ(first.capturado.find("count")->value, "3");
    EXPECT_EQ(first.capturado.find("flag")->value, "true");
    EXPECT_EQ(first.capturado.find("token")->value, "••••••");
    EXPECT_EQ(first.vars->at("token"), "••••••");
    EXPECT_EQ(first.vars->at("count"), "3");
    // The run's own captures keep the real values, in order of first capture, for writing back.
    std::vector<std::string> names;
    for (const auto& [name, value] : run->capturado) names.push_back(name);
    // Three of the six captures remain: missing and bad produced no value, and a capture whose
    // variable name is blank is not kept.
    EXPECT_EQ(names, (std::vector<std::string>{"token", "count", "flag"}));
    EXPECT_EQ(run->capturado.find("token")->value, "s3cr3t");
    EXPECT_TRUE(run->capturado.find("token")->secret);
    // The end message reads the masked variables; a reference to nothing stays as written.
    EXPECT_EQ(run->pasos[1].mensaje, "token ••••••, count 3, flag true, {{unknown}}");
    // The run counts as completed although its first step failed, because that failure had an exit
    // to follow and the final step then ended the run normally.
    EXPECT_EQ(run->outcome, FlowOutcome::completado);

    // A capture whose extraction raises reports the failure's text.
    FlowScript raising;
    FlowStep b = flowReq("b");
    b.captures = {flowEngineCapture("bad", "regex:(")};
    raising.answers = {flowAnswer(200, "x")};
    const auto failed = raising.run(flowOf({b}));
    ASSERT_TRUE(failed.ok());
    ASSERT_TRUE(failed->pasos[0].error);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check. The rest of the message comes from the extraction failure and is left open.
    EXPECT_EQ(failed->pasos[0].error->rfind("captura \"bad\": ", 0), 0u) << *failed->pasos[0].error;
    // A failed exchange captures nothing.
    FlowScript broken;
    // The body does contain a token that the capture would find. Only the error set on the result
    // stops it from being read, so an empty capture list proves that the error is checked first.
    HttpResult res = flowResponse(0, R"({"token":"x"})");
    res.error = "tiempo agotado";
    broken.answers = {FlowSendResult{std::nullopt, res, std::nullopt}};
    FlowStep c = flowReq("c");
    c.captures = {flowEngineCapture("token", "json:$.token")};
    const auto none = broken.run(flowOf({c}));
    EXPECT_EQ(none->pasos[0].error, "tiempo agotado");
    EXPECT_TRUE(none->capturado.empty());
}

TEST(FlowEngineRun, ExitsAndOutcomes) {
    struct Case {
        const char* what;
        std::vector<FlowStep> steps;
        FlowOutcome outcome;
        std::vector<std::string> ids;
    };
    FlowStep ok = flowReq("ok");
    FlowStep stop = flowReq("stop");
    stop.onOk = flowDo(FlowAction::parar);
    FlowStep failing = flowReq("failing");
    failing.onOk = flowDo(FlowAction::fallar);
    FlowStep toNowhere = flowReq("nowhere");
    toNowhere.onOk = flowGo("gone");
    FlowStep cond = flowOfKind("cond", FlowStepKind::condicion);
    cond.condition = FlowCondition{std::nullopt, std::string("yes")};
    // Lets a condition that does not hold leave through siguiente as well. A condicion that runs
    // past the last step ends as fallado, whereas a request that succeeded ends as completado.
    cond.onFail = flowDo(FlowAction::siguiente);
    FlowStep calc = flowOfKind("calc", FlowStepKind::calculo);
    calc.condition = FlowCondition{std::nullopt, std::string("yes")};
    calc.captures = {flowEngineCapture("v", "")};
    FlowStep finalJumps = flowOfKind("fin", FlowStepKind::fin);
    finalJumps.onOk = flowGo("ok");
    FlowStep finalFails = flowOfKind("finFails", FlowStepKind::fin);
    finalFails.onOk = flowDo(FlowAction::fallar);
    FlowStep noRequest = flowReq("blank");
    // A request id made only of spaces counts as no request. Such a step ends the run like a final
    // step, so nothing is sent.
    noRequest.requestId = "  ";
    // Most cases place the plain ok step after the step under test. If the run wrongly went on, ok
    // would appear as an extra id in the records, even where the outcome happened to be the same.
    const std::vector<Case> cases = {
        {"siguiente after a request that succeeded", {ok}, FlowOutcome::completado, {"ok"}},
        {"siguiente after a condicion", {ok, cond}, FlowOutcome::fallado, {"ok", "cond"}},
        {"siguiente after a calculo without error", {calc}, FlowOutcome::completado, {"calc"}},
        {"parar", {stop, ok}, FlowOutcome::completado, {"stop"}},
        {"fallar on success", {failing, ok}, FlowOutcome::fallado, {"failing"}},
        {"ir to a missing step", {toNowhere, ok}, FlowOutcome::fallado, {"nowhere"}},
        {"a final step that jumps still ends", {finalJumps, ok}, FlowOutcome::completado, {"fin"}},
        {"a final step that fails", {finalFails, ok}, FlowOutcome::fallado, {"finFails"}},
        {"a request without a request is final", {noRequest, ok}, FlowOutcome::completado, {"blank"}},
        {"no steps", {}, FlowOutcome::completado, {}},
    };
    for (const Case& c : cases) {
        FlowScript script;
        script.expressions["yes"] = "value";
        const auto run = script.run(flowOf(c.steps));
        ASSERT_TRUE(run.ok()) << c.what;
        EXPECT_EQ(run->outcome, c.outcome) << c.what;
        EXPECT_EQ(flowRecordIds(*run), c.ids) << c.what;
    }
}

TEST(FlowEngineRun, LimitsEndTheRunAsALoop) {
    // A step that jumps to itself runs ten times.
    FlowScript self;
    FlowStep a = flowReq("a");
    a.onOk = flowGo("a");
    const auto selfRun = self.run(flowOf({a}));
    ASSERT_TRUE(selfRun.ok());
    EXPECT_EQ(selfRun->outcome, FlowOutcome::bucle);
    EXPECT_EQ(selfRun->pasos.size(), 10u);

    // Two steps that jump to each other end after the budget of 500 steps.
    FlowScript pingPong;
    FlowStep ping = flowReq("ping");
    ping.onOk = flowGo("pong");
    FlowStep pong = flowReq("pong");
    pong.onOk = flowGo("ping");
    const auto pingRun = pingPong.run(flowOf({ping, pong}));
    ASSERT_TRUE(pingRun.ok());
    EXPECT_EQ(pingRun->outcome, FlowOutcome::bucle);
    // Each of the two steps runs 250 times here, so the limit of ten concerns a step that keeps
    // following itself, not how often a step is visited in total.
    EXPECT_EQ(pingRun->pasos.size(), 500u);
    EXPECT_EQ(pingPong.reported.size(), 500u);

    // Retries count once: a step retried twice, jumping to itself, still runs ten times.
    FlowScript retried;
    FlowStep r = flowReq("r");
    r.retry = FlowRetry{2, 0};
    r.asserts = {flowEngineStatusIs("200")};
    r.onFail = flowGo("r");
    retried.fallback = flowAnswer(500);
    const auto retriedRun = retried.run(flowOf({r}));
    EXPECT_EQ(retriedRun->outcome, FlowOutcome::bucle);
    // Ten runs of the step with three attempts each give 30 records. If attempts counted as runs,
    // the step would be stopped far earlier.
    EXPECT_EQ(retriedRun->pasos.size(), 30u);
}

namespace {

// A count loop that runs `body` for each pass and leaves through `after`.
FlowStep flowEngineCountLoop(const std::string& id, int times, const std::string& body, FlowNext after) {
    FlowStep loop = flowOfKind(id, FlowStepKind::bucle);
    // The count is passed as text, and the loop variable is named after the step, such as inner-n
    // for inner. Nested loops therefore keep separate counters.
    loop.loop = FlowLoop{std::to_string(times), "", id + "-n", ""};
    // The body is not nested inside the loop step: its last step has to jump back to the loop's
    // id, and each return starts the next pass. Once the passes are used up, the loop leaves
    // through its failure exit, which here is the normal way out.
    loop.onOk = flowGo(body);
    loop.onFail = std::move(after);
    return loop;
}

// A request step that leads to `next`.
FlowStep flowEngineReqTo(const std::string& id, FlowNext next) {
    FlowStep s = flowReq(id);
    s.onOk = std::move(next);
    return s;
}

FlowStep flowEngineEnd() {
    return flowOfKind("end", FlowStepKind::fin);
}

}  // namespace

TEST(FlowEngineRun, LongFlowsAndBoundedLoopsRunToTheirEnd) {
    // A straight flow twice as long as the starting budget.
    {
        std::vector<FlowStep> steps;
        // With a fixed budget of 500 this flow would end as bucle halfway. The budget has to be at
        // least the number of steps in the flow.
        for (int i = 0; i < 1000; ++i) steps.push_back(flowReq("s" + std::to_string(i)));
        FlowScript script;
        const auto run = script.run(flowOf(steps));
        ASSERT_TRUE(run.ok());
        EXPECT_EQ(run->outcome, FlowOutcome::completado);
        EXPECT_EQ(script.sends.size(), 1000u);
        EXPECT_EQ(run->pasos.size(), 1000u);
    }
    // 1000 passes of a 49-request body in a 51-step flow: 50,002 executed steps.
    {
        // The loop step runs 1001 times, once per pass and once more to leave; the body adds 49 ×
        // 1000 requests and the end step one. The loop's share of the budget, 1000 passes × 51
        // steps, covers this.
        std::vector<FlowStep> steps = {flowEngineCountLoop("loop", 1000, "b0", flowGo("end"))};
        for (int i = 0; i < 49; ++i)
            steps.push_back(flowEngineReqTo("b" + std::to_string(i), i == 48 ? flowGo("loop") : flowDo(FlowAction::siguiente)));
        steps.push_back(flowEngineEnd());
        FlowScript script;
        const auto run = script.run(flowOf(steps));
        ASSERT_TRUE(run.ok());
        EXPECT_EQ(run->outcome, FlowOutcome::completado);
        EXPECT_EQ(script.sends.size(), 49000u);
        EXPECT_EQ(run->pasos.back().step->id, "end");
    }
    // Nested loops: 300 outer passes of 100 inner passes each.
    {
        FlowScript script;
        // outer runs 301 times, inner 300 × 101, send 30,000 and end once: 60,602 steps. Paying
        // for inner a single time would allow only 500 + 300 × 4 + 100 × 4 = 2,100, so its share
        // must be granted anew in each outer pass.
        const auto run = script.run(flowOf({flowEngineCountLoop("outer", 300, "inner", flowGo("end")),
                                            flowEngineCountLoop("inner", 100, "send", flowGo("outer")),
                                            flowEngineReqTo("send", flowGo("inner")), flowEngineEnd()}));
        ASSERT_TRUE(run.ok());
        EXPECT_EQ(run->outcome, FlowOutcome::completado);
        EXPECT_EQ(script.sends.size(), 30000u);
        // The inner loop's variable counts 1..100 in every outer pass.
        EXPECT_EQ(script.sends.back().vars.at("inner-n"), "100");
        EXPECT_EQ(script.sends.back().vars.at("outer-n"), "300");
    }
}

TEST(FlowEngineRun, CyclesStillEndAsALoop) {
    struct Case {
        const char* what;
        std::vector<FlowStep> steps;
        size_t records;
    };
    // A wait of zero that leads back to the loop. It turns the loop's way out into a new start,
    // and so makes a cycle that no count ever ends.
    FlowStep again = flowOfKind("again", FlowStepKind::espera);
    again.wait = "0";
    again.onOk = flowGo("loop");
    FlowStep innerAgain = again;
    innerAgain.onOk = flowGo("inner");
    // The expected records equal the whole budget: 500 to start with, plus the count times the
    // number of steps in the flow for each loop paid for. The factors 3 and 4 in the sums are the
    // flow lengths. If restarting a loop added to the budget again, these runs would not end.
    const std::vector<Case> cases = {
        // Each start of the loop re-reads its count; only the first is paid for: 500 + 1000 × 3.
        {"a loop re-entered for ever through its failure exit",
         {flowEngineCountLoop("loop", 1000, "body", flowGo("again")), flowEngineReqTo("body", flowGo("loop")), again},
         3500},
        // Each loop is paid for once: 500 + 10 × 4 + 10 × 4.
        {"two loops that start each other",
         {flowEngineCountLoop("a", 10, "a-body", flowGo("b")), flowEngineReqTo("a-body", flowGo("a")),
          flowEngineCountLoop("b", 10, "b-body", flowGo("a")), flowEngineReqTo("b-body", flowGo("b"))},
         580},
        // Within one outer pass the inner loop is paid for once: 500 + 5 × 4 + 10 × 4.
        {"an inner loop re-entered for ever within one outer pass",
         {flowEngineCountLoop("outer", 5, "inner", flowGo("end")),
          flowEngineCountLoop("inner", 10, "send", flowGo("again")), flowEngineReqTo("send", flowGo("inner")),
          innerAgain},
         560},
    };
    for (const Case& c : cases) {
        FlowScript script;
        const auto run = script.run(flowOf(c.steps));
        ASSERT_TRUE(run.ok()) << c.what;
        EXPECT_EQ(run->outcome, FlowOutcome::bucle) << c.what;
        EXPECT_EQ(run->pasos.size(), c.records) << c.what;
    }

    // A flow longer than the budget still ends a cycle once every step could have run once.
    std::vector<FlowStep> steps;
    // With ping and pong the flow has 702 steps, and the budget rises from 500 to exactly that.
    // The straight part uses 700, ping and pong run once each, and the next jump ends the run.
    for (int i = 0; i < 700; ++i) steps.push_back(flowReq("s" + std::to_string(i)));
    steps.push_back(flowEngineReqTo("ping", flowGo("pong")));
    steps.push_back(flowEngineReqTo("pong", flowGo("ping")));
    FlowScript script;
    const auto run = script.run(flowOf(steps));
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->outcome, FlowOutcome::bucle);
    EXPECT_EQ(run->pasos.size(), 702u);
}

TEST(FlowEngineRun, RecordsHoldTheStateBeforeAndTheVariablesAfter) {
    FlowScript script;
    FlowStep a = flowReq("a");
    a.captures = {flowEngineCapture("id", "json:$.id")};
    FlowStep b = flowReq("b");
    b.captures = {flowEngineCapture("id", "json:$.id")};
    script.answers = {flowAnswer(200, R"({"id":1})"), flowAnswer(200, R"({"id":2})")};
    const auto run = script.run(flowOf({a, b}), FlowVars{{"base", "http://x"}});
    ASSERT_TRUE(run.ok());
    ASSERT_EQ(run->pasos.size(), 2u);
    EXPECT_EQ(run->pasos[0].antes.vars, (FlowVars{{"base", "http://x"}}));
    EXPECT_TRUE(run->pasos[0].antes.porPaso->empty());
    EXPECT_EQ(run->pasos[0].vars, (FlowVars{{"base", "http://x"}, {"id", "1"}}));
    EXPECT_EQ(run->pasos[1].antes.vars, (FlowVars{{"base", "http://x"}, {"id", "1"}}));
    // porPaso keeps captures under the id of the step that made them, apart from the shared
    // variables. Here it still tells that id came from a, although b is about to overwrite the
    // variable of the same name.
    EXPECT_EQ(run->pasos[1].antes.porPaso, (FlowPorPaso{{"a", {{"id", "1"}}}}));
    EXPECT_EQ(run->pasos[1].vars->at("id"), "2");
    EXPECT_EQ(run->capturado.find("id")->value, "2");
    // The send sees the variables before its own captures.
    EXPECT_EQ(script.sends[1].vars.at("id"), "1");
    // onPaso saw every record, in order.
    EXPECT_EQ(script.reported, (std::vector<std::string>{"a#0", "b#0"}));

    // The masked variables follow every later change, and earlier records keep what they had.
    FlowScript masked;
    FlowStep login = flowReq("login");
    login.captures = {flowEngineCapture("token", "json:$.t", true)};
    FlowStep count = flowReq("count");
    count.captures = {flowEngineCapture("n", "json:$.n")};
    FlowStep relogin = flowReq("relogin");
    relogin.captures = {flowEngineCapture("token", "json:$.t", true)};
    masked.answers = {flowAnswer(200, R"({"t":"one"})"), flowAnswer(200, R"({"n":5})"), flowAnswer(200, R"({"t":"two"})")};
    const auto maskedRun = masked.run(flowOf({login, count, relogin}));
    ASSERT_EQ(maskedRun->pasos.size(), 3u);
    EXPECT_EQ(maskedRun->pasos[0].vars, (FlowVars{{"token", "••••••"}}));
    // This step captured no token, yet its record shows one: the record holds the run's variables
    // after the step, not just those the step changed, and the mask carries over.
    EXPECT_EQ(maskedRun->pasos[1].vars, (FlowVars{{"n", "5"}, {"token", "••••••"}}));
    EXPECT_EQ(maskedRun->pasos[2].vars, (FlowVars{{"n", "5"}, {"token", "••••••"}}));
    // Unlike vars, antes keeps the real token, and it is the value from before this step's own
    // capture. A rerun starts from these variables, so a mask here would be sent in place of the
    // token.
    EXPECT_EQ(maskedRun->pasos[2].antes.vars, (FlowVars{{"n", "5"}, {"token", "one"}}));
    EXPECT_EQ(maskedRun->capturado.find("token")->value, "two");

    // A rerun from b with a's antes starts there, with those values.
    FlowScript rerun;
    // pasos[1] is b's own record, so its antes holds id as 1, the value a left behind, and not the
    // 2 that b captured afterwards.
    FlowRunOptions o = rerun.options(run->pasos[1].antes.vars);
    o.desde = "b";
    // a does not run again, so its captures must be handed in separately. Without them the rerun
    // would know the variable's value but not which step it came from.
    o.capturadoPorInicial = run->pasos[1].antes.porPaso;
    rerun.answers = {flowAnswer(200, R"({"id":9})")};
    const auto again = rerun.run(flowOf({a, b}), std::move(o));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(flowRecordIds(*again), (std::vector<std::string>{"b"}));
    EXPECT_EQ(again->pasos[0].antes.porPaso, (FlowPorPaso{{"a", {{"id", "1"}}}}));

    // desde naming no step fails before any step runs.
    FlowScript missing;
    FlowRunOptions m = missing.options();
    m.desde = "gone";
    const auto refused = missing.run(flowOf({a}), std::move(m));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "no se puede reintentar desde \"gone\": ese paso ya no existe en el flujo");
    EXPECT_TRUE(missing.sends.empty());
}

TEST(FlowEngineRun, InputsShapeTheViewOfAStep) {
    FlowScript script;
    FlowStep a = flowReq("a", "Alta");
    // ghost gets a value during the run but is absent from the starting variables, which is what
    // the entorno inputs below are tested against.
    a.captures = {flowEngineCapture("id", "json:$.id"), flowEngineCapture("ghost", "json:$.id")};
    FlowStep b = flowReq("b", "Consulta");
    b.inputs = {FlowInput{"id", FlowInputOrigen::paso, "a"}, FlowInput{"mode", FlowInputOrigen::literal, "fast"},
                FlowInput{"user", FlowInputOrigen::entorno, ""}, FlowInput{"ghost", FlowInputOrigen::entorno, ""}};
    FlowStep end = flowOfKind("end", FlowStepKind::fin);
    end.inputs = {FlowInput{"ghost", FlowInputOrigen::entorno, ""}};
    // mode was a literal input of the step before, so it existed only in that step's view and is
    // unknown here. It stays unresolved for a different reason than ghost.
    end.message = "{{ghost}} {{mode}}";
    script.answers = {flowAnswer(200, R"({"id":"7"})"), flowAnswer(200)};
    const auto run = script.run(flowOf({a, b, end}), FlowVars{{"user", "ana"}});
    ASSERT_TRUE(run.ok());
    // ghost is left out although a captured it, because an entorno input looks only at the
    // variables the run started with. user was among those and passes through unchanged.
    EXPECT_EQ(script.sends[1].vars, (FlowVars{{"id", "7"}, {"mode", "fast"}, {"user", "ana"}}));
    // Inputs change only what the step sees. The shared variables still hold ghost, so hiding it
    // in one step does not lose it for the following ones.
    EXPECT_EQ(run->pasos[1].vars->at("ghost"), "7");
    // An entorno input for a variable the run did not start with hides it: the reference stays.
    EXPECT_EQ(run->pasos[2].mensaje, "{{ghost}} {{mode}}");

    struct Case {
        const char* what;
        FlowInput input;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"source step gone", FlowInput{"id", FlowInputOrigen::paso, "nope"},
         "la entrada \"id\" de \"Consulta\" viene de un paso que ya no existe"},
        {"source step not run yet", FlowInput{"id", FlowInputOrigen::paso, "later"},
         "la entrada \"id\" de \"Consulta\" viene de \"Después\", que aún no la ha capturado"},
    };
    for (const Case& c : cases) {
        FlowScript failing;
        FlowStep consult = flowReq("b", "Consulta");
        // The second input is broken in both cases, so the expected text also shows that the first
        // failing input is the one reported.
        consult.inputs = {c.input, FlowInput{"other", FlowInputOrigen::paso, "nope"}};
        // The step later exists but stands after b, which separates a source that has not run yet
        // from one that is not in the flow.
        const auto failed = failing.run(flowOf({consult, flowReq("later", "Después")}));
        ASSERT_TRUE(failed.ok()) << c.what;
        // Inputs are resolved before the request goes out, so a bad one costs no send. It still
        // leaves a record that carries the error.
        EXPECT_TRUE(failing.sends.empty()) << c.what;
        ASSERT_EQ(failed->pasos.size(), 1u) << c.what;
        EXPECT_EQ(failed->pasos[0].error, c.error) << c.what;
        EXPECT_EQ(failed->outcome, FlowOutcome::fallado) << c.what;
    }
}

TEST(FlowEngineRun, CancelIsCheckedBeforeEachStep) {
    FlowScript script;
    FlowStep a = flowReq("a");
    FlowStep b = flowReq("b");
    FlowRunOptions o = script.options();
    auto sendOnce = std::move(o.enviar);
    // This lambda is itself a coroutine, so its captures live in the lambda object and not in the
    // coroutine frame. That object must stay alive until the send has finished, as must script,
    // which is held by reference.
    o.enviar = [&script, sendOnce](const FlowStep& step, FlowVars vars) -> QCoro::Task<FlowSendResult> {
        script.cancelled = true;  // the user presses Cancel while the first request is out
        auto sending = sendOnce(step, std::move(vars));
        FlowSendResult result = co_await std::move(sending);
        co_return result;
    };
    const auto run = script.run(flowOf({a, b}), std::move(o));
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->outcome, FlowOutcome::cancelado);
    // The request already under way finishes and keeps its record; the cancellation takes effect
    // before b starts.
    EXPECT_EQ(flowRecordIds(*run), (std::vector<std::string>{"a"}));
    // This asks the run about its outcome, while run.ok() above asks whether there is a run at
    // all. A cancelled run answers no here and yes there.
    EXPECT_FALSE(run->ok());
}

TEST(FlowEngineRun, ValueTexts) {
    EXPECT_EQ(flowValueText(Json("abc")), "abc");
    EXPECT_EQ(flowValueText(Json(200)), "200");
    EXPECT_EQ(flowValueText(Json(1.5)), "1.5");
    EXPECT_EQ(flowValueText(Json(true)), "true");
    // Only a bare string loses its quotes. Inside an array or object strings keep them, so the
    // text remains valid JSON.
    EXPECT_EQ(flowValueText(Json::parse(R"(["a",1])")), R"(["a",1])");
    EXPECT_EQ(flowValueText(Json::parse(R"({"k":"v"})")), R"({"k":"v"})");
    // Replacement is a single pass: the value of a is itself a reference, and it is inserted as it
    // stands instead of being looked up again. Values that refer to each other therefore cannot
    // cause endless expansion.
    EXPECT_EQ(flowConVars("{{a}}{{ b }}{{c}}", FlowVars{{"a", "{{b}}"}, {"b", "2"}}), "{{b}}2{{c}}");
}
