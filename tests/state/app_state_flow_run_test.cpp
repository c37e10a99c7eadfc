// Flows run through the application state against a loopback server: starting variables,
// subflows, the send callback's checks, the write-back of captures and the run state driven
// around a run.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "services/console.h"
#include "services/flow/flow_subflows.h"
#include "support/exec_workspace.h"
#include "support/held_reply.h"
#include "support/ui_task_capture.h"
#include "support/wait.h"

using namespace tolvex;

namespace {

// A JSON Web Token: looks like a secret whatever the capture says.
constexpr const char* kFlowRunJwt =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U";

FlowStep flowRunReq(const std::string& id, const std::string& requestId, std::vector<FlowCapture> captures = {}) {
    FlowStep s;
    s.id = id;
    s.name = id;
    s.collectionId = "";  // set by the fixture
    s.requestId = requestId;
    s.captures = std::move(captures);
    return s;
}

class FlowRunTest : public ::testing::Test, public test::ExecWorkspace {
protected:
    void SetUp() override {
        server.server().Get("/login", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(R"({"token":")") + loginToken + R"(","jwt":")" + kFlowRunJwt + "\"}",
                            "application/json");
        });
        server.server().Get("/me", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(lock_);
                meSeen.push_back(req.get_header_value("Authorization"));
            }
            res.set_content(R"({"user":"ana"})", "application/json");
        });
        server.server().Get("/signed", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(lock_);
                sigSeen.push_back(req.get_header_value("X-Sig"));
            }
            res.set_content(R"({"ok":true})", "application/json");
        });
        server.server().Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
            gate.hold();
            res.set_content("{}", "application/json");
        });
        ASSERT_TRUE(server.start());
        environment.values = {EnvVar{"base", url(""), true, false}};
        loginId = addRequest("Login", test::getRequest("{{base}}/login"));
        RequestData me = test::getRequest("{{base}}/me");
        me.headers.push_back(KeyValue{"Authorization", "Bearer {{token}}"});
        meId = addRequest("Me", std::move(me));
        holdId = addRequest("Hold", test::getRequest("{{base}}/hold"));
    }
    void TearDown() override { release(); }

    void release() { gate.release(); }
    bool held() { return gate.held(); }
    std::vector<std::string> meCalls() {
        std::lock_guard lock(lock_);
        return meSeen;
    }
    std::vector<std::string> sigCalls() {
        std::lock_guard lock(lock_);
        return sigSeen;
    }

    FlowStep step(const std::string& id, const std::string& requestId, std::vector<FlowCapture> captures = {}) {
        FlowStep s = flowRunReq(id, requestId, std::move(captures));
        s.collectionId = collection.id;
        return s;
    }

    // Login captures the token, Me sends it, then the run ends.
    Flow threeSteps() {
        Flow f;
        f.id = "flow-login";
        f.name = "Login";
        FlowStep end;
        end.id = "end";
        end.name = "Fin";
        end.kind = FlowStepKind::fin;
        end.message = "hola {{token}}";
        f.steps = {step("login", loginId, {FlowCapture{"token", "json:token"}}), step("me", meId), end};
        return f;
    }

    std::string fileOf(const std::string& environmentId) {
        return test::readTextFile(*state.findEnvironment(environmentId)->path);
    }

    std::string loginId, meId, holdId;
    std::string loginToken = "tok-123";
    std::vector<std::string> meSeen, sigSeen;
    std::mutex lock_;
    test::HeldReply gate;
};

}  // namespace

TEST_F(FlowRunTest, CapturesLandInTheRunEnvironmentFile) {
    for (const bool switchMidRun : {false, true}) {
        SCOPED_TRACE(switchMidRun);
        Environment other;
        other.name = "other";
        other.values = {EnvVar{"base", url(""), true, false}};
        ASSERT_TRUE(Storage::ensureLayout(root.path()).ok());
        ASSERT_TRUE(Storage::saveEnvironment(root.path(), other).ok());
        open();
        const std::string otherBefore = fileOf(other.id);

        RunFlowOptions options;
        options.onPaso = [&](const FlowStepRun& r) {
            if (switchMidRun && r.step->id == "login")
                state.selectEnvironment(state.findEnvironment(other.id));
        };
        const Result<FlowRun> run = test::runTask(state.runFlow(threeSteps(), {}, std::move(options)));
        ASSERT_TRUE(run.ok()) << run.error();
        EXPECT_EQ(run->outcome, FlowOutcome::completado);
        ASSERT_EQ(run->pasos.size(), 3u);
        EXPECT_EQ(run->pasos[1].status, 200);
        EXPECT_EQ(run->pasos[2].mensaje, "hola tok-123");
        EXPECT_EQ(meCalls().back(), "Bearer tok-123");
        EXPECT_NE(fileOf(environment.id).find("tok-123"), std::string::npos);
        EXPECT_EQ(state.findEnvironment(environment.id)->asVarMap().at("token"), "tok-123");
        EXPECT_EQ(fileOf(other.id), otherBefore);
        // The console names the flow's sends.
        EXPECT_EQ(AppConsole::instance().entries().back().source, "flow");

        // An environment named by the caller (an agent's call) is the one written, not the
        // selected one.
        state.selectEnvironment(state.findEnvironment(environment.id));
        const std::string devBefore = fileOf(environment.id);
        loginToken = "tok-named";
        RunFlowOptions named;
        named.environment = *state.findEnvironment(other.id);
        const Result<FlowRun> again = test::runTask(state.runFlow(threeSteps(), {}, std::move(named)));
        ASSERT_TRUE(again.ok());
        EXPECT_NE(fileOf(other.id).find("tok-named"), std::string::npos);
        EXPECT_EQ(fileOf(environment.id), devBefore);
        loginToken = "tok-123";
    }
}

TEST_F(FlowRunTest, StartingVariablesAndWhereCapturesGo) {
    // A parameter wins over the environment, which wins over a global.
    environment.values.push_back(EnvVar{"who", "env", true, false});
    environment.values.push_back(EnvVar{"token", "old", false, false});  // disabled: stays disabled
    open();
    ASSERT_TRUE(state.saveGlobals({EnvVar{"who", "global", true, false}, EnvVar{"g", "1", true, false}}).ok());
    FlowStep calc;
    calc.id = "calc";
    calc.name = "calc";
    calc.kind = FlowStepKind::calculo;
    calc.condition = FlowCondition{std::nullopt, "vars.who + '-' + vars.g"};
    calc.captures = {FlowCapture{"seen", "", "globals"}};
    Flow f;
    f.name = "Vars";
    f.steps = {step("login", loginId,
                    {FlowCapture{"token", "json:token"}, FlowCapture{"jwt", "json:jwt", "collection"}}),
               calc};
    for (const auto& [params, expected] : std::vector<std::pair<FlowVars, std::string>>{
             {{{"who", "param"}}, "param-1"}, {{}, "env-1"}}) {
        const Result<FlowRun> run = test::runTask(state.runFlow(f, params));
        ASSERT_TRUE(run.ok());
        ASSERT_EQ(run->pasos.size(), 2u);
        EXPECT_EQ(run->pasos[0].error, std::nullopt);
        EXPECT_EQ(run->pasos[1].error, std::nullopt);
        ASSERT_TRUE(run->capturado.find("seen"));
        EXPECT_EQ(run->capturado.find("seen")->value, expected);
    }
    const Environment* env = state.findEnvironment(environment.id);
    const auto row = [&](const std::string& key) {
        return *std::find_if(env->values.begin(), env->values.end(), [&](const EnvVar& v) { return v.key == key; });
    };
    EXPECT_EQ(row("token").value, "tok-123");
    EXPECT_FALSE(row("token").enabled);
    // A token-like value is kept as a secret, out of the shared file, and said so.
    EXPECT_TRUE(row("jwt").secret);
    EXPECT_EQ(fileOf(environment.id).find(kFlowRunJwt), std::string::npos);
    EXPECT_NE(test::readTextFile(root.path() + "/globals.json").find("env-1"), std::string::npos);
    const Result<FlowRun> again = test::runTask(state.runFlow(f, {}));
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again->capturado.find("jwt")->secret);
    const ConsoleEntry& note = AppConsole::instance().entries().back();
    ASSERT_FALSE(note.logLines.empty());
    EXPECT_NE(note.logLines[0].find("jwt"), std::string::npos);

    // Without an environment, environment captures stay in the run, which says so, and the
    // globals are still saved.
    state.selectEnvironment(nullptr);
    const std::string before = fileOf(environment.id);
    loginToken = "tok-456";
    const Result<FlowRun> bare = test::runTask(state.runFlow(f, {{"who", "x"}, {"g", "2"}, {"base", url("")}}));
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(bare->outcome, FlowOutcome::completado);
    EXPECT_EQ(fileOf(environment.id), before);
    EXPECT_NE(test::readTextFile(root.path() + "/globals.json").find("x-2"), std::string::npos);
    EXPECT_EQ(bare->capturado.find("token")->value, "tok-456");
    EXPECT_EQ(bare->pasos.back().vars->at("token"), "tok-456");
    ASSERT_EQ(bare->unsaved.size(), 1u);
    EXPECT_EQ(bare->unsaved[0].reason, FlowUnsavedReason::noEnvironment);
    EXPECT_EQ(bare->unsaved[0].names, (std::vector<std::string>{"token", "jwt"}));
    const ConsoleEntry& told = AppConsole::instance().entries().back();
    ASSERT_FALSE(told.logLines.empty());
    EXPECT_NE(told.logLines.back().find("\"token\", \"jwt\" stay only in this run's variables"), std::string::npos)
        << told.logLines.back();

    // An environment deleted while the run went on: the same, with that reason.
    Environment doomed;
    doomed.name = "doomed";
    doomed.values = {EnvVar{"base", url(""), true, false}};
    ASSERT_TRUE(state.saveEnvironment(doomed).ok());
    state.selectEnvironment(state.findEnvironment(doomed.id));
    RunFlowOptions deleting;
    deleting.onPaso = [&](const FlowStepRun& r) {
        if (r.step->id == "login") ASSERT_TRUE(state.deleteEnvironment(*state.findEnvironment(doomed.id)).ok());
    };
    const Result<FlowRun> gone = test::runTask(state.runFlow(f, {}, std::move(deleting)));
    ASSERT_TRUE(gone.ok());
    ASSERT_EQ(gone->unsaved.size(), 1u);
    EXPECT_EQ(gone->unsaved[0].reason, FlowUnsavedReason::environmentGone);
    EXPECT_EQ(flowUnsavedText(*lookupL10n("en"), gone->unsaved[0]),
              "Not saved: the run's environment no longer exists, so \"token\", \"jwt\" stay only in this run's "
              "variables.");
}

TEST_F(FlowRunTest, UndefinedReferencesAreNotSent) {
    RequestData upper = test::getRequest("{{base}}/me");
    upper.headers.push_back(KeyValue{"Authorization", "Bearer {{Token}}"});
    const std::string upperId = addRequest("Upper", std::move(upper));
    RequestData form = test::getRequest("{{base}}/me");
    form.body.mode = "formdata";
    form.body.formdata.push_back(KeyValue{"f", "{{nowhere}}"});
    const std::string formId = addRequest("Form", std::move(form));
    environment.values.push_back(EnvVar{"token", "abc", true, false});
    open();
    struct Case {
        const char* what;
        std::string requestId;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"case differs", upperId,
         "no se envió: {{Token}} sin definir. ¿Querías decir {{token}}? (las mayúsculas cuentan)"},
        {"form data is not checked", formId, std::nullopt},
        {"deleted request", "gone", "el paso \"s\" apunta a una request que ya no existe en esta colección"},
    };
    for (const Case& c : cases) {
        const size_t sentBefore = meCalls().size();
        Flow f;
        f.steps = {step("s", c.requestId)};
        const Result<FlowRun> run = test::runTask(state.runFlow(f, {}));
        ASSERT_TRUE(run.ok()) << c.what;
        EXPECT_EQ(run->pasos.at(0).error, c.error) << c.what;
        EXPECT_EQ(meCalls().size(), sentBefore + (c.error ? 0 : 1)) << c.what;
    }
    // The hint alone.
    const VarMap globals{{"Base", "g"}};
    const VarMap vars{{"base", "e"}, {"user", "u"}};
    EXPECT_EQ(AppState::_pistaDeVariable("BASE", vars, globals),
              "¿Querías decir {{Base}}? (las mayúsculas cuentan)");
    EXPECT_EQ(AppState::_pistaDeVariable("USER", vars, globals),
              "¿Querías decir {{user}}? (las mayúsculas cuentan)");
    EXPECT_EQ(AppState::_pistaDeVariable("otro", vars, globals),
              "Revisa la captura del paso anterior o el ambiente activo.");
}

TEST_F(FlowRunTest, ARequestSignedByItsOwnScriptIsSent) {
    // The header's variable exists only once the request's pre-request script has run.
    RequestData signed_ = test::getRequest("{{base}}/signed");
    signed_.headers.push_back(KeyValue{"X-Sig", "{{sig}}"});
    signed_.preRequest = "pm.variables.set('sig', 'sig-' + (40 + 2));";
    const std::string signedId = addRequest("Signed", std::move(signed_));
    // A script that sets another name leaves the reference undefined: still not sent.
    RequestData unsigned_ = test::getRequest("{{base}}/signed");
    unsigned_.headers.push_back(KeyValue{"X-Sig", "{{sig}}"});
    unsigned_.preRequest = "pm.variables.set('other', '1');";
    const std::string unsignedId = addRequest("Unsigned", std::move(unsigned_));
    open();

    Flow f;
    f.steps = {step("signed", signedId)};
    const Result<FlowRun> run = test::runTask(state.runFlow(f, {}));
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->outcome, FlowOutcome::completado);
    ASSERT_EQ(run->pasos.size(), 1u);
    EXPECT_EQ(run->pasos[0].error, std::nullopt);
    EXPECT_EQ(run->pasos[0].status, 200);
    EXPECT_EQ(sigCalls(), std::vector<std::string>{"sig-42"});
    // The script's value stays with that send: nothing was written into the environment.
    EXPECT_FALSE(state.findEnvironment(environment.id)->asVarMap().count("sig"));

    f.steps = {step("unsigned", unsignedId)};
    const Result<FlowRun> refused = test::runTask(state.runFlow(f, {}));
    ASSERT_TRUE(refused.ok());
    EXPECT_EQ(refused->outcome, FlowOutcome::fallado);
    EXPECT_EQ(refused->pasos.at(0).status, 0);
    EXPECT_EQ(refused->pasos.at(0).error,
              "no se envió: {{sig}} sin definir. Revisa la captura del paso anterior o el ambiente activo.");
    EXPECT_EQ(sigCalls().size(), 1u);
}

TEST_F(FlowRunTest, LongFlowsAndLongLoopsSendEveryRequest) {
    environment.values.push_back(EnvVar{"token", "t", true, false});
    open();
    // A straight flow of 1000 requests, twice the starting step budget.
    Flow straight;
    straight.name = "Long";
    for (int i = 0; i < 1000; ++i) straight.steps.push_back(step("s" + std::to_string(i), meId));
    const Result<FlowRun> run = test::runTask(state.runFlow(straight, {}));
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->outcome, FlowOutcome::completado);
    EXPECT_EQ(run->pasos.size(), 1000u);
    EXPECT_EQ(meCalls().size(), 1000u);

    // A 1000-item loop in a 51-step flow whose every pass runs 50 steps: one request and 48
    // waits of no time.
    Flow looped;
    looped.name = "Loop";
    FlowStep loop;
    loop.id = "loop";
    loop.name = "loop";
    loop.kind = FlowStepKind::bucle;
    loop.loop = FlowLoop{"1000", "", "n", ""};
    loop.onOk = FlowNext{FlowAction::siguiente, std::nullopt};
    loop.onFail = FlowNext{FlowAction::ir, std::string("end")};
    looped.steps = {loop, step("send", meId)};
    for (int i = 0; i < 48; ++i) {
        FlowStep wait;
        wait.id = "w" + std::to_string(i);
        wait.name = wait.id;
        wait.kind = FlowStepKind::espera;
        wait.wait = "0";
        if (i == 47) wait.onOk = FlowNext{FlowAction::ir, std::string("loop")};
        looped.steps.push_back(wait);
    }
    FlowStep end;
    end.id = "end";
    end.name = "end";
    end.kind = FlowStepKind::fin;
    looped.steps.push_back(end);
    ASSERT_EQ(looped.steps.size(), 51u);
    const Result<FlowRun> loopRun = test::runTask(state.runFlow(looped, {}));
    ASSERT_TRUE(loopRun.ok());
    EXPECT_EQ(loopRun->outcome, FlowOutcome::completado);
    EXPECT_EQ(loopRun->pasos.size(), 50002u);
    EXPECT_EQ(meCalls().size(), 2000u);
}

TEST_F(FlowRunTest, SubflowsRunFlattenedOrRefuseToStart) {
    open();
    Flow child;
    child.id = "child";
    child.name = "Entrar";
    child.steps = {step("login", loginId, {FlowCapture{"token", "json:token"}})};
    ASSERT_TRUE(state.saveFlow(child).ok());
    FlowStep call;
    call.id = "call";
    call.name = "Llamar";
    call.kind = FlowStepKind::subflujo;
    call.subflow = "child";
    Flow f;
    f.id = "caller";
    f.steps = {call, step("me", meId)};
    const Result<FlowRun> run = test::runTask(state.runFlow(f, {}));
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->outcome, FlowOutcome::completado);
    ASSERT_EQ(run->pasos.size(), 2u);
    EXPECT_EQ(run->pasos[0].step->id, "call/login");
    EXPECT_EQ(meCalls().back(), "Bearer tok-123");

    const size_t sent = meCalls().size();
    f.steps[0].subflow = "deleted";
    const Result<FlowRun> refused = test::runTask(state.runFlow(f, {}));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "El paso \"Llamar\" llama a un subflujo que no se puede ejecutar: ese flujo ya no existe");
    EXPECT_EQ(meCalls().size(), sent);

    // Each call copies the called flow: calls that would make more steps than a run takes are
    // refused before anything is copied or sent.
    Flow large;
    large.id = "large";
    large.name = "Grande";
    for (int i = 0; i < 9000; ++i) large.steps.push_back(step("l" + std::to_string(i), meId));
    ASSERT_TRUE(state.saveFlow(large).ok());
    Flow many;
    many.id = "many";
    call.subflow = "large";
    for (int i = 0; i < 12; ++i) {
        call.id = "call" + std::to_string(i);
        many.steps.push_back(call);
    }
    const Result<FlowRun> tooLarge = test::runTask(state.runFlow(many, {}));
    ASSERT_FALSE(tooLarge.ok());
    EXPECT_EQ(tooLarge.error(), "With its subflows the flow has 108000 steps; a run takes at most 100000");
    EXPECT_EQ(meCalls().size(), sent);
}

TEST_F(FlowRunTest, ClearDuringARunLeavesNothingRunning) {
    open();
    Flow f;
    f.id = "slow";
    f.name = "Slow";
    f.steps = {step("login", loginId, {FlowCapture{"token", "json:token"}}), step("hold", holdId), step("me", meId)};
    FlowRunState& runs = state.flowRunState();
    auto task = test::capture([](AppState& s, Flow flow) -> QCoro::Task<int> {
        co_await s.runFlowTracked(std::move(flow), {});
        co_return 0;
    }(state, f));
    ASSERT_TRUE(test::waitUntil([&] { return held(); }, 20000));
    EXPECT_TRUE(runs.corriendoEs("slow"));
    runs.limpiar();
    release();
    ASSERT_TRUE(test::waitUntil([&] { return task->done; }, 20000));
    EXPECT_FALSE(runs.corriendo());
    EXPECT_FALSE(runs.cancelSignal());
    EXPECT_TRUE(runs.pasos().empty());
    EXPECT_FALSE(runs.resultado());
    EXPECT_TRUE(meCalls().empty());
    // What the cancelled run captured before the cancel is still written back.
    EXPECT_NE(fileOf(environment.id).find("tok-123"), std::string::npos);

    // A normal tracked run records its steps and result; a refused one its error.
    test::runTask(state.runFlowTracked(threeSteps(), {}));
    EXPECT_EQ(runs.pasos().size(), 3u);
    ASSERT_TRUE(runs.resultado());
    EXPECT_TRUE(runs.resultado()->ok());
    Flow bad;
    bad.name = "Bad";
    FlowStep call;
    call.id = "c";
    call.name = "C";
    call.kind = FlowStepKind::subflujo;
    bad.steps = {call};
    test::runTask(state.runFlowTracked(bad, {}));
    EXPECT_EQ(runs.error(), "El paso \"C\" llama a un subflujo que no se puede ejecutar: ese flujo ya no existe");
    EXPECT_FALSE(runs.corriendo());
    ASSERT_EQ(runs.historial().size(), 1u);
    EXPECT_EQ(runs.historial()[0].nombre, "Login");
}
