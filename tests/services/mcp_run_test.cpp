// The MCP tools that send for real (run_request, run_collection, run_flow) and the mock server's
// switch (mock_control), on a workspace written to disk with a loopback server to send to: each
// answer against the application's own run of the same thing, the questions and where they come,
// secrets kept out of every answer, and each tool once through the reference SDK client.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <map>

#include "l10n/strings.h"
#include "services/console.h"
#include "services/http/http_service.h"
#include "services/mock/mock_service.h"
#include "services/mcp_server/mcp_tools_edit.h"
#include "services/mcp_server/mcp_tools_run.h"
#include "state/flow_run_state.h"
#include "support/echo_server.h"
#include "support/loopback_server.h"
#include "support/mcp_workspace_fixture.h"
#include "support/temp_dirs.h"
#include "support/wait.h"

namespace tolvex {
namespace {

// Dev's secret variable and the token the login answers; neither may reach an agent.
constexpr const char* kMcpRunKey = "k3y-Vx-9f8e7d6c5b4a";
constexpr const char* kMcpRunToken = "T0k-51d2e3f4a5b6";
constexpr const char* kMcpRunMask = "\u2022\u2022\u2022\u2022\u2022\u2022";

std::vector<std::string> mcpRunKeys(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// The text with the times in it ("after 5 ms") left out.
std::string mcpRunNoMs(const std::string& text) {
    static const QRegularExpression ms(QStringLiteral("\\d+ ms"));
    return QString::fromStdString(text).replace(ms, QStringLiteral("N ms")).toStdString();
}

// The object with the elapsed time and the times in its texts left out.
std::string mcpRunUntimed(Json object) {
    object.erase("elapsedMs");
    return mcpRunNoMs(object.dump());
}

Item mcpRunRequest(const std::string& name, const std::string& url, std::vector<AssertRule> asserts = {}) {
    RequestData r;
    r.url = url;
    r.asserts = std::move(asserts);
    return Item::newRequest(name, std::move(r));
}

FlowStep mcpRunStep(const std::string& id, FlowStepKind kind) {
    FlowStep s;
    s.id = id;
    s.name = id;
    s.kind = kind;
    return s;
}

// The shared workspace plus a loopback server and what sends to it:
//   environments Dev (base, secret apiKey; selected) and Prod (base, who=prod);
//   "Lab": Sanos [Ok (passing assertion, saved example), Missing (404, no tests)], Rotos [Broken
//   (failing assertion)], Caídos [Down (refused connection)], Nada (empty), Key (the secret in
//   the URL and the body, failing assertion that quotes it);
//   "Urls": requests whose URLs are 70 and 71 characters long and one of two-byte characters;
//   "Retry": Flaky (500 on every odd call, 200 on every even one);
//   flows "Login" (Entrar captures token as secret and user, Reintenta retried once, Decide, Fin)
//   and "Solo" (one end step whose message shows who, solo and n).
class McpRunTest : public test::McpWorkspaceFixture {
protected:
    void seedExtra() override {
        lab_.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(R"({"user":"ana","token":")") + kMcpRunToken + "\"}", "application/json");
        });
        lab_.server().Get("/broken", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"user":"ana"})", "application/json");
        });
        lab_.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("nope", "text/plain");
        });
        lab_.server().Get("/key", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(Json{{"key", req.get_param_value("k")}}.dump(), "application/json");
        });
        lab_.server().Get("/flaky", [this](const httplib::Request&, httplib::Response& res) {
            res.status = ++flakyCalls_ % 2 == 1 ? 500 : 200;
            res.set_content(R"({"user":"ana"})", "application/json");
        });
        ASSERT_TRUE(lab_.start());
        const std::string base = lab_.url("");

        Environment dev;
        dev.name = "Dev";
        dev.values = {EnvVar{"base", base, true, false}, EnvVar{"apiKey", kMcpRunKey, true, true}};
        Environment prod;
        prod.name = "Prod";
        prod.values = {EnvVar{"base", base, true, false}, EnvVar{"who", "prod", true, false}};
        for (Environment* env : {&dev, &prod}) ASSERT_TRUE(Storage::saveEnvironment(root_.path(), *env).ok());
        devId_ = dev.id;
        prodId_ = prod.id;

        Collection lab;
        lab.name = "Lab";
        Item sanos = Item::newFolder("Sanos");
        Item ok = mcpRunRequest("Ok", "{{base}}/ok", {AssertRule{"status", "equals", "200"}});
        ok.responsesRaw.push_back(Json{{"name", "ok"}, {"code", 200}, {"body", R"({"mock":true})"}});
        sanos.items.push_back(std::move(ok));
        sanos.items.push_back(mcpRunRequest("Missing", "{{base}}/missing"));
        lab.items.push_back(std::move(sanos));
        Item rotos = Item::newFolder("Rotos");
        rotos.items.push_back(mcpRunRequest("Broken", "{{base}}/broken", {AssertRule{"status", "equals", "201"}}));
        lab.items.push_back(std::move(rotos));
        Item caidos = Item::newFolder("Caídos");
        caidos.items.push_back(mcpRunRequest("Down", "http://127.0.0.1:1/down"));
        lab.items.push_back(std::move(caidos));
        lab.items.push_back(Item::newFolder("Nada"));
        lab.items.push_back(mcpRunRequest("Key", "{{base}}/key?k={{apiKey}}", {AssertRule{"json:key", "equals", "nope"}}));
        labId_ = lab.id;
        ASSERT_TRUE(Storage::saveCollection(root_.path(), lab).ok());

        Collection urls;
        urls.name = "Urls";
        const std::string head = "http://127.0.0.1:1/";  // 19 characters
        std::string twoByte;
        for (int i = 0; i < 60; ++i) twoByte += "ñ";
        urls.items.push_back(mcpRunRequest("u70", head + std::string(51, 'a')));
        urls.items.push_back(mcpRunRequest("u71", head + std::string(52, 'a')));
        urls.items.push_back(mcpRunRequest("uñ", head + twoByte));
        urlsId_ = urls.id;
        ASSERT_TRUE(Storage::saveCollection(root_.path(), urls).ok());

        Collection retry;
        retry.name = "Retry";
        retry.items.push_back(mcpRunRequest("Flaky", "{{base}}/flaky"));
        ASSERT_TRUE(Storage::saveCollection(root_.path(), retry).ok());

        Flow login;
        login.name = "Login";
        FlowStep entrar = mcpRunStep("Entrar", FlowStepKind::request);
        entrar.collectionId = lab.id;
        entrar.requestId = lab.items[0].items[0].id;
        entrar.captures = {FlowCapture{"token", "json:token", "environment", true}, FlowCapture{"user", "json:user"}};
        FlowStep reintenta = mcpRunStep("Reintenta", FlowStepKind::request);
        reintenta.collectionId = retry.id;
        reintenta.requestId = retry.items[0].id;
        reintenta.asserts = {AssertRule{"status", "equals", "200"}};
        reintenta.retry.veces = 1;
        FlowStep decide = mcpRunStep("Decide", FlowStepKind::condicion);
        decide.condition = FlowCondition{AssertRule{"status", "equals", "200"}, std::nullopt};
        FlowStep fin = mcpRunStep("Fin", FlowStepKind::fin);
        fin.message = "hola {{user}} con {{token}}";
        login.steps = {entrar, reintenta, decide, fin};
        ASSERT_TRUE(Storage::saveFlow(root_.path(), login).ok());
        loginId_ = login.id;

        Flow solo;
        solo.name = "Solo";
        FlowStep end = mcpRunStep("Fin", FlowStepKind::fin);
        end.message = "{{who}}|{{solo}}|{{n}}";
        solo.steps = {end};
        ASSERT_TRUE(Storage::saveFlow(root_.path(), solo).ok());
        soloId_ = solo.id;
    }
    void SetUp() override {
        McpWorkspaceFixture::SetUp();
        if (HasFatalFailure()) return;
        state_.selectEnvironment(state_.findEnvironment(devId_));
        ASSERT_NE(state_.selectedEnv(), nullptr);
    }
    void TearDown() override {
        test::runTask(state_.stopMockServer());
        // Drop kept-alive connections, or stopping the loopback server waits for them.
        HttpService::resetClient();
        McpWorkspaceFixture::TearDown();
    }

    Collection& lab() { return *state_.collectionById(labId_); }
    std::string itemId(const std::string& collectionId, const std::string& name) {
        std::string found;
        state_.collectionById(collectionId)->forEachItem([&](const Item& item) {
            if (item.name == name) found = item.id;
        });
        return found;
    }

    test::LoopbackServer lab_;
    std::atomic<int> flakyCalls_{0};
    std::string devId_, prodId_, labId_, urlsId_, loginId_, soloId_;
};

TEST_F(McpRunTest, ShownUrlCountsCharactersNotBytes) {
    std::string seventy(70, 'x');
    std::string twoByte;
    for (int i = 0; i < 71; ++i) twoByte += "é";
    std::string twoByteShown;
    for (int i = 0; i < 70; ++i) twoByteShown += "é";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {seventy, seventy},
        {seventy + "y", seventy + "…"},
        {twoByte, twoByteShown + "…"},
        {"x" + std::string("\xF0\x9F\x98\x80") + std::string(68, 'z'), "x\xF0\x9F\x98\x80" + std::string(68, 'z')},
    };
    for (const auto& [url, shown] : cases) EXPECT_EQ(mcp::shownUrl(url), shown) << url;
}

// The question shows the method, the URL cut at 70 characters and the active environment; a
// refusal sends nothing; a request that is not there is answered without a question.
TEST_F(McpRunTest, RunRequestAsksWithTheShownUrl) {
    decision_ = McpDecision::deny;
    std::string enes;
    for (int i = 0; i < 51; ++i) enes += "ñ";
    struct Case {
        std::string request;
        bool withEnvironment;
        std::string question;
    };
    const std::vector<Case> cases = {
        {"u70", true, "GET http://127.0.0.1:1/" + std::string(51, 'a') + "\nEnvironment: Dev"},
        {"u71", true, "GET http://127.0.0.1:1/" + std::string(51, 'a') + "…\nEnvironment: Dev"},
        {"uñ", true, "GET http://127.0.0.1:1/" + enes + "…\nEnvironment: Dev"},
        {"u70", false, "GET http://127.0.0.1:1/" + std::string(51, 'a') + "\nEnvironment: (ninguno)"},
    };
    const size_t consoleBefore = AppConsole::instance().entries().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        state_.selectEnvironment(c.withEnvironment ? state_.findEnvironment(devId_) : nullptr);
        questions_.clear();
        const ToolOut out = tool("run_request", {{"collectionId", urlsId_}, {"requestId", itemId(urlsId_, c.request)}});
        EXPECT_TRUE(out.isError);
        EXPECT_EQ(out.text, "El usuario no autorizó la ejecución en Tolvex.");
        EXPECT_EQ(questions_, std::vector<std::string>{"run_request: " + c.question});
    }
    EXPECT_EQ(AppConsole::instance().entries().size(), consoleBefore) << "a refused run sends nothing";

    questions_.clear();
    for (const Json& args : {Json{{"collectionId", urlsId_}, {"requestId", "nope"}}, Json{{"requestId", itemId(urlsId_, "u70")}},
                             Json{{"collectionId", labId_}, {"requestId", itemId(labId_, "Sanos")}}}) {
        const ToolOut out = tool("run_request", args);
        EXPECT_TRUE(out.isError);
        EXPECT_EQ(out.text, "No se encontró la request") << args;
    }
    EXPECT_TRUE(questions_.empty());
}

// The answer is executeForMcp's object as it is: secrets masked, the console entry of the send
// marked "mcp". A direct run of the same request gives the same object but for the time taken.
TEST_F(McpRunTest, RunRequestAnswersWhatTheMcpSendGives) {
    for (const std::string name : {"Key", "Missing", "Down"}) {
        SCOPED_TRACE(name);
        const std::string requestId = itemId(labId_, name);
        const ToolOut out = tool("run_request", {{"collectionId", labId_}, {"requestId", requestId}});
        ASSERT_FALSE(out.isError) << out.text;
        EXPECT_EQ(AppConsole::instance().entries().back().source, "mcp");
        EXPECT_EQ(out.text.find(kMcpRunKey), std::string::npos) << out.text;
        const auto found = state_.findRequest(labId_, requestId);
        ASSERT_TRUE(found);
        Json direct = test::runTask(state_.executeForMcp(*found->collection, *found->item));
        // Equal but for the time the exchange took.
        EXPECT_EQ(mcpRunUntimed(out.value), mcpRunUntimed(direct));
    }
    const ToolOut key = tool("run_request", {{"collectionId", labId_}, {"requestId", itemId(labId_, "Key")}});
    EXPECT_EQ(key.value["status"], 200);
    EXPECT_EQ(key.value["body"], std::string(R"({"key":")") + kMcpRunMask + "\"}");
    EXPECT_EQ(key.value["tests"][0]["passed"], false);
    EXPECT_NE(key.value["tests"][0]["error"].get<std::string>().find(kMcpRunMask), std::string::npos);
    const ToolOut down = tool("run_request", {{"collectionId", labId_}, {"requestId", itemId(labId_, "Down")}});
    EXPECT_EQ(down.value["status"], 0);
    EXPECT_TRUE(down.value.contains("error"));
    EXPECT_EQ(questions_.size(), 5u);
}

// The whole collection: the same results as the collection runner's own run, in the answer's
// fixed shape; 404 without tests is no failure, a failed assertion and a refused connection are.
TEST_F(McpRunTest, RunCollectionMatchesTheRunnersOwnRun) {
    const ToolOut out = tool("run_collection", {{"collectionId", labId_}});
    ASSERT_FALSE(out.isError) << out.text;
    EXPECT_EQ(questions_, std::vector<std::string>{"run_collection: CORRER 5 request(s) de \"Lab\"\nEnvironment: Dev"});
    EXPECT_EQ(mcpRunKeys(out.value), (std::vector<std::string>{"collection", "total", "conFallos", "results"}));
    EXPECT_EQ(out.value["collection"], "Lab");
    EXPECT_EQ(out.value["total"], 5);
    EXPECT_EQ(out.value["conFallos"], 3);
    EXPECT_EQ(out.text.find(kMcpRunKey), std::string::npos) << out.text;

    const std::vector<RunResult> direct = test::runTask(state_.runCollection(lab()));
    ASSERT_EQ(direct.size(), out.value["results"].size());
    for (size_t i = 0; i < direct.size(); ++i) {
        const RunResult& r = direct[i];
        const Json& row = out.value["results"][i];
        SCOPED_TRACE(r.name);
        std::vector<std::string> keys = {"name", "method", "status", "ms"};
        if (r.error) keys.push_back("error");
        if (!r.tests.empty()) keys.push_back("tests");
        EXPECT_EQ(mcpRunKeys(row), keys);
        EXPECT_EQ(row["name"], r.name);
        EXPECT_EQ(row["method"], r.method);
        EXPECT_EQ(row["status"], r.status);
        if (r.error) {
            EXPECT_EQ(mcpRunNoMs(row["error"].get<std::string>()), mcpRunNoMs(state_.maskSecretText(*r.error)));
        }
        for (size_t t = 0; t < r.tests.size(); ++t) {
            EXPECT_EQ(row["tests"][t]["name"], r.tests[t].name);
            EXPECT_EQ(row["tests"][t]["passed"], r.tests[t].passed);
            EXPECT_EQ(row["tests"][t].contains("error"), r.tests[t].error.has_value());
        }
    }
    const Json& rows = out.value["results"];
    EXPECT_EQ(rows[1]["name"], "Missing");
    EXPECT_EQ(rows[1]["status"], 404);
    EXPECT_EQ(rows[2]["tests"][0]["passed"], false);
    EXPECT_EQ(rows[3]["status"], 0);
    EXPECT_EQ(rows[4]["tests"][0]["error"], std::string("valor actual: ") + kMcpRunMask);
}

// A folder runs alone and is named in the answer; what cannot run fails before any question.
TEST_F(McpRunTest, RunCollectionFoldersAndFailures) {
    struct Case {
        Json args;
        McpDecision decision;
        std::string question;  // empty: none asked
        std::string failure;   // empty: an answer
        std::string folder;
        int total = 0;
        int conFallos = 0;
    };
    const std::vector<Case> cases = {
        {{{"collectionId", labId_}, {"folder", "Sanos"}}, McpDecision::allowOnce,
         "CORRER 2 request(s) de \"Lab / Sanos\"", "", "Sanos", 2, 0},
        {{{"collectionId", labId_}, {"folder", "rotos"}}, McpDecision::allowOnce,
         "CORRER 1 request(s) de \"Lab / Rotos\"", "", "Rotos", 1, 1},
        {{{"collectionId", labId_}, {"folder", "Caídos"}}, McpDecision::allowOnce,
         "CORRER 1 request(s) de \"Lab / Caídos\"", "", "Caídos", 1, 1},
        {{{"collectionId", labId_}, {"folder", "Nada"}}, McpDecision::allowOnce, "", "No hay requests que correr ahí."},
        {{{"collectionId", labId_}, {"folder", "Nope"}}, McpDecision::allowOnce, "",
         "No existe la carpeta \"Nope\" en \"Lab\"."},
        {{{"collectionId", "nope"}}, McpDecision::allowOnce, "", "No se encontró la colección"},
        {{{"collectionId", labId_}, {"folder", "Sanos"}}, McpDecision::deny, "CORRER 2 request(s) de \"Lab / Sanos\"",
         "El usuario no autorizó la corrida."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        questions_.clear();
        decision_ = c.decision;
        const ToolOut out = tool("run_collection", c.args);
        const std::vector<std::string> asked =
            c.question.empty() ? std::vector<std::string>{}
                               : std::vector<std::string>{"run_collection: " + c.question + "\nEnvironment: Dev"};
        EXPECT_EQ(questions_, asked);
        if (!c.failure.empty()) {
            EXPECT_TRUE(out.isError);
            EXPECT_EQ(out.text, c.failure);
        } else {
            ASSERT_FALSE(out.isError) << out.text;
            EXPECT_EQ(mcpRunKeys(out.value),
                      (std::vector<std::string>{"collection", "folder", "total", "conFallos", "results"}));
            EXPECT_EQ(out.value["folder"], c.folder);
            EXPECT_EQ(out.value["total"], c.total);
            EXPECT_EQ(out.value["conFallos"], c.conFallos);
        }
    }
}

// Step by step as the flow pane records the same flow: the retry's first attempt and its
// number, the decision, the secret capture and every secret value masked.
TEST_F(McpRunTest, RunFlowAnswersWhatThePaneRecords) {
    const ToolOut out = tool("run_flow", {{"flowId", "login"}});
    ASSERT_FALSE(out.isError) << out.text;
    EXPECT_EQ(questions_,
              std::vector<std::string>{"run_flow: Ejecutar el flujo \"Login\" (4 pasos): envía requests DE VERDAD"});
    EXPECT_EQ(out.text.find(kMcpRunToken), std::string::npos) << out.text;
    EXPECT_EQ(out.text.find(kMcpRunKey), std::string::npos) << out.text;
    EXPECT_EQ(mcpRunKeys(out.value), (std::vector<std::string>{"outcome", "ok", "pasos"}));
    EXPECT_EQ(out.value["outcome"], "completado");
    EXPECT_EQ(out.value["ok"], true);

    test::runTask(state_.runFlowTracked(*state_.findFlow(loginId_), {}));
    const auto& record = state_.flowRunState().resultado();
    ASSERT_TRUE(record);
    const Json& pasos = out.value["pasos"];
    ASSERT_EQ(pasos.size(), record->pasos.size());
    ASSERT_EQ(pasos.size(), 5u);
    for (size_t i = 0; i < pasos.size(); ++i) {
        const FlowStepRun& r = record->pasos[i];
        const Json& p = pasos[i];
        SCOPED_TRACE(p.dump());
        std::vector<std::string> keys = {"paso"};
        if (r.reintento > 0) keys.push_back("reintento");
        for (const char* k : {"status", "ms", "ok"}) keys.push_back(k);
        if (r.error) keys.push_back("error");
        if (r.mensaje) keys.push_back("mensaje");
        if (r.decision) keys.push_back("decision");
        if (std::any_of(r.tests.begin(), r.tests.end(), [](const TestResult& t) { return !t.passed; }))
            keys.push_back("fallaron");
        if (!r.capturado.empty()) keys.push_back("capturado");
        if (!r.vars->empty()) keys.push_back("contexto");
        EXPECT_EQ(mcpRunKeys(p), keys);
        EXPECT_EQ(p["paso"], r.step->name);
        EXPECT_EQ(p["status"], r.status);
        EXPECT_EQ(p["ok"], r.ok());
        if (r.decision) {
            EXPECT_EQ(p["decision"]["pregunta"], r.decision->pregunta);
            EXPECT_EQ(p["decision"]["rama"], r.decision->rama);
            EXPECT_EQ(p["decision"].value("siguiente", ""), r.decision->siguiente.value_or(""));
        }
        for (const TestResult& t : r.tests) {
            if (!t.passed) {
                EXPECT_EQ(p["fallaron"][0], t.error && !t.error->empty() ? t.name + " — " + *t.error : t.name);
            }
        }
        if (p.contains("contexto")) {
            EXPECT_EQ(p["contexto"]["apiKey"], kMcpRunMask);
        }
    }
    EXPECT_EQ(pasos[0]["capturado"], (Json{{"token", kMcpRunMask}, {"user", "ana"}}));
    EXPECT_FALSE(pasos[1].contains("reintento"));
    EXPECT_EQ(pasos[1]["ok"], false);
    EXPECT_EQ(pasos[1]["status"], 500);
    EXPECT_EQ(pasos[2]["reintento"], 1);
    EXPECT_EQ(pasos[2]["ok"], true);
    EXPECT_EQ(pasos[3]["decision"], (Json{{"pregunta", "status equals 200"}, {"valor", "true"}, {"rama", "sí"},
                                          {"siguiente", "Fin"}}));
    EXPECT_EQ(pasos[4]["mensaje"], std::string("hola ana con ") + kMcpRunMask);
}

// The environment (by id or name) and the scenario are checked after the question; loose
// variables win over the scenario's.
TEST_F(McpRunTest, RunFlowEnvironmentScenarioAndVariables) {
    state_.guardarEscenario(soloId_, "tenant B", {{"who", "b"}});
    state_.guardarEscenario(soloId_, "tenant A", {{"who", "escenario"}, {"solo", "esc"}});
    const std::string solo = "run_flow: Ejecutar el flujo \"Solo\" (1 pasos): envía requests DE VERDAD";
    struct Case {
        Json args;
        std::string message;  // the end step's message; empty when the call fails
        std::string failure;
        size_t questions = 1;
    };
    const std::vector<Case> cases = {
        {{{"flowId", soloId_}}, "{{who}}|{{solo}}|{{n}}"},
        {{{"flowId", soloId_}, {"environment", prodId_}}, "prod|{{solo}}|{{n}}"},
        {{{"flowId", soloId_}, {"environment", " Prod "}}, "prod|{{solo}}|{{n}}"},
        {{{"flowId", soloId_}, {"environment", "prod"}}, "", "No hay ambiente \"prod\". Los que hay: Dev, Prod"},
        {{{"flowId", soloId_}, {"scenario", "tenant A"}}, "escenario|esc|{{n}}"},
        {{{"flowId", soloId_}, {"scenario", "tenant A"}, {"variables", {{"who", "variable"}, {"n", 5}}}},
         "variable|esc|5"},
        {{{"flowId", soloId_}, {"variables", {{"n", true}}}, {"environment", "Prod"}}, "prod|{{solo}}|true"},
        {{{"flowId", soloId_}, {"variables", "x"}}, "{{who}}|{{solo}}|{{n}}"},
        {{{"flowId", soloId_}, {"scenario", "tenant C"}},
         "",
         "El flujo \"Solo\" no tiene un escenario \"tenant C\". Los que hay: tenant A, tenant B"},
        {{{"flowId", "Login"}, {"scenario", "x"}},
         "",
         "El flujo \"Login\" no tiene un escenario \"x\". No tiene ninguno guardado (se guardan desde el diálogo de "
         "Ejecutar)."},
        {{{"flowId", "nadie"}}, "", "No hay flujo \"nadie\". Los que hay: \"Login\", \"Solo\"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        questions_.clear();
        const size_t consoleBefore = AppConsole::instance().entries().size();
        const ToolOut out = tool("run_flow", c.args);
        EXPECT_EQ(questions_.size(), c.questions);
        if (!c.failure.empty()) {
            EXPECT_TRUE(out.isError);
            EXPECT_EQ(out.text, c.failure);
            EXPECT_EQ(AppConsole::instance().entries().size(), consoleBefore) << "nothing was sent";
            continue;
        }
        ASSERT_FALSE(out.isError) << out.text;
        EXPECT_EQ(questions_.front(), solo);
        EXPECT_EQ(out.value["pasos"][0]["mensaje"], c.message);
    }
    decision_ = McpDecision::deny;
    const ToolOut refused = tool("run_flow", {{"flowId", soloId_}, {"environment", "nadie"}});
    EXPECT_EQ(refused.text, "El usuario no autorizó ejecutar el flujo.");
}

// "status" asks nothing; start and stop ask; a start on port 0 answers the bound port, serves
// the saved examples there (also through the localhost address the answer gives), and leaves the
// port setting as the user had it.
TEST_F(McpRunTest, MockControlStartsStopsAndReports) {
    AppConfig::setMockPort(9);
    const ToolOut idle = tool("mock_control", Json::object());
    ASSERT_FALSE(idle.isError) << idle.text;
    EXPECT_EQ(mcpRunKeys(idle.value), (std::vector<std::string>{"running", "hitsRecientes"}));
    EXPECT_EQ(idle.value["running"], false);
    for (const std::string action : {"START", "restart", "", "Status"}) {
        const ToolOut out = tool("mock_control", {{"action", action}});
        EXPECT_TRUE(out.isError);
        EXPECT_EQ(out.text, "action \"" + action + "\" no existe. Válidos: start, stop, status.");
    }
    EXPECT_TRUE(questions_.empty());

    const ToolOut started = tool("mock_control", {{"action", "start"}, {"port", 0}});
    ASSERT_FALSE(started.isError) << started.text;
    EXPECT_EQ(questions_, std::vector<std::string>{"mock_control: Levantar el MOCK SERVER en el puerto 0"});
    EXPECT_EQ(mcpRunKeys(started.value), (std::vector<std::string>{"running", "port", "baseUrl", "hitsRecientes"}));
    const int port = started.value["port"].get<int>();
    EXPECT_GT(port, 0);
    EXPECT_EQ(port, MockService::instance().port());
    EXPECT_EQ(started.value["baseUrl"], "http://localhost:" + std::to_string(port));
    EXPECT_EQ(AppConfig::mockPort(), 9) << "a start on any free port keeps the user's port";

    // The server binds 127.0.0.1; the localhost address reaches it too.
    const int hitsBefore = MockService::instance().hitCount();
    const QString base = QString::fromStdString(started.value["baseUrl"].get<std::string>());
    for (int i = 0; i < 12; ++i) {
        QProcess curl;
        curl.start("curl", {"-s", "--noproxy", "*", (i == 0 ? base : QStringLiteral("http://127.0.0.1:%1").arg(port)) + "/ok"});
        ASSERT_TRUE(test::waitUntil([&] { return curl.state() == QProcess::NotRunning; }, 20000));
        EXPECT_EQ(curl.readAllStandardOutput().toStdString(), R"({"mock":true})");
    }
    ASSERT_TRUE(test::waitUntil([&] { return MockService::instance().hitCount() >= hitsBefore + 12; }, 10000));
    const ToolOut status = tool("mock_control", {{"action", "status"}});
    ASSERT_FALSE(status.isError);
    EXPECT_EQ(status.value["running"], true);
    EXPECT_EQ(status.value["port"], port);
    const Json& hits = status.value["hitsRecientes"];
    ASSERT_EQ(hits.size(), 10u);
    for (size_t i = 0; i < hits.size(); ++i) EXPECT_EQ(hits[i], MockService::instance().recentHits()[i]);
    EXPECT_NE(hits[0].get<std::string>().find("GET /ok"), std::string::npos) << hits[0];
    EXPECT_EQ(questions_.size(), 1u);

    // A start with a port of the user's choosing stores it; one without takes the stored port.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress("127.0.0.1"), 0));
    const int chosen = probe.serverPort();
    probe.close();
    ASSERT_FALSE(tool("mock_control", {{"action", "start"}, {"port", chosen}}).isError);
    EXPECT_EQ(AppConfig::mockPort(), chosen);
    const ToolOut again = tool("mock_control", {{"action", "start"}});
    ASSERT_FALSE(again.isError) << again.text;
    EXPECT_EQ(again.value["port"], chosen);
    EXPECT_EQ(questions_.back(), "mock_control: Levantar el MOCK SERVER en el puerto " + std::to_string(chosen));

    const ToolOut stopped = tool("mock_control", {{"action", "stop"}});
    ASSERT_FALSE(stopped.isError);
    EXPECT_EQ(questions_.back(), "mock_control: Detener el MOCK SERVER");
    EXPECT_EQ(mcpRunKeys(stopped.value), (std::vector<std::string>{"running", "hitsRecientes"}));
    EXPECT_FALSE(state_.mockRunning());

    // A port in use: the server's own text. A refusal starts nothing.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress("127.0.0.1"), 0));
    const ToolOut busy = tool("mock_control", {{"action", "start"}, {"port", holder.serverPort()}});
    EXPECT_TRUE(busy.isError);
    EXPECT_NE(busy.text.find(std::to_string(holder.serverPort())), std::string::npos) << busy.text;
    EXPECT_FALSE(state_.mockRunning());
    EXPECT_EQ(AppConfig::mockPort(), chosen);
    decision_ = McpDecision::deny;
    const ToolOut refused = tool("mock_control", {{"action", "start"}, {"port", 0}});
    EXPECT_EQ(refused.text, "El usuario no autorizó levantar el mock.");
    EXPECT_FALSE(state_.mockRunning());
}

// The workspace loaded again while the user decides: the runs go ahead on what was shown (the
// requests are looked up again by id), while starting the mock is refused like every change.
TEST_F(McpRunTest, AReloadWhileAskingLeavesNoStaleTarget) {
    duringQuestion_ = [this] { test::runTask(state_.reloadWorkspace()); };
    struct Case {
        std::string tool;
        Json args;
        std::function<void(const ToolOut&)> check;
    };
    const std::vector<Case> cases = {
        {"run_request", {{"collectionId", labId_}, {"requestId", itemId(labId_, "Missing")}},
         [](const ToolOut& out) { EXPECT_EQ(out.value["status"], 404); }},
        {"run_collection", {{"collectionId", labId_}, {"folder", "Sanos"}},
         [](const ToolOut& out) {
             EXPECT_EQ(out.value["total"], 2);
             EXPECT_EQ(out.value["results"][0]["status"], 200);
         }},
        {"run_flow", {{"flowId", "Login"}}, [](const ToolOut& out) { EXPECT_EQ(out.value["outcome"], "completado"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        const int loads = state_.loadSeq();
        const ToolOut out = tool(c.tool, c.args);
        EXPECT_GT(state_.loadSeq(), loads);
        ASSERT_FALSE(out.isError) << out.text;
        c.check(out);
    }
    const ToolOut mock = tool("mock_control", {{"action", "start"}, {"port", 0}});
    EXPECT_EQ(mock.text, mcp::kReloadedMeanwhile);
    EXPECT_FALSE(state_.mockRunning());
}

// Each tool through the reference SDK client over streamable HTTP, with the policies that let
// them through unasked.
TEST_F(McpRunTest, TheSdkClientRunsEachTool) {
    AppConfig::setMcpExecPolicy("session");
    AppConfig::setMcpWritePolicy("always");
    const Json calls = Json::array({
        Json{{"name", "run_request"}, {"arguments", {{"collectionId", labId_}, {"requestId", itemId(labId_, "Key")}}}},
        Json{{"name", "run_collection"}, {"arguments", {{"collectionId", labId_}, {"folder", "Sanos"}}}},
        Json{{"name", "run_flow"}, {"arguments", {{"flowId", "Login"}}}},
        Json{{"name", "mock_control"}, {"arguments", {{"action", "start"}, {"port", 0}}}},
        Json{{"name", "mock_control"}, {"arguments", Json::object()}},
        Json{{"name", "mock_control"}, {"arguments", {{"action", "stop"}}}},
    });
    const Json seen = test::runSdkTokenClient(server_, calls);
    ASSERT_FALSE(seen.contains("error")) << seen.dump();
    ASSERT_EQ(seen["calls"].size(), calls.size());
    std::vector<Json> answers;
    for (const Json& call : seen["calls"]) {
        EXPECT_FALSE(call["isError"].get<bool>()) << call.dump();
        answers.push_back(Json::parse(call["text"].get<std::string>(), nullptr, false));
    }
    EXPECT_TRUE(questions_.empty());
    EXPECT_EQ(seen.dump().find(kMcpRunKey), std::string::npos);
    EXPECT_EQ(seen.dump().find(kMcpRunToken), std::string::npos);
    EXPECT_EQ(answers[0]["status"], 200);
    EXPECT_EQ(answers[1]["total"], 2);
    EXPECT_EQ(answers[1]["conFallos"], 0);
    EXPECT_EQ(answers[2]["outcome"], "completado");
    EXPECT_EQ(answers[3]["running"], true);
    EXPECT_EQ(answers[4]["port"], answers[3]["port"]);
    EXPECT_EQ(answers[5]["running"], false);
    std::vector<std::string> logged;
    for (const McpActivity& entry : server_.activity())
        if (entry.kind.starts_with("run_") || entry.kind == "mock_control") logged.push_back(entry.kind + " · " + entry.result);
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "run_request · permitido (política: session)", "run_collection · permitido (política: session)",
                          "run_flow · permitido (política: session)", "mock_control · permitido (política: always)",
                          "mock_control · ok", "mock_control · permitido (política: always)"}));
}

// A collection the user made, "Tools": "Echo" (GET to the echo server) and "Upload" (a form with
// a text field and a file of this machine, POSTed to the echo server's /up).
struct McpRunTools {
    std::string collectionId, echoId, uploadId;
};

// What the test saw when each question was put: whether the program had run, how many requests
// the echo server had received.
struct McpRunAtQuestion {
    bool ran = false;
    size_t received = 0;
};

class McpLocalReachTest : public McpRunTest {
protected:
    void SetUp() override {
        McpRunTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(echo_.start());
        ASSERT_TRUE(tmp_.isValid());
        marker_ = tmp_.path().toStdString() + "/ran";
        upload_ = tmp_.path().toStdString() + "/upload-notes.txt";
        test::writeTextFile(upload_, "contenido del archivo");
        const Result<Collection*> made = state_.addCollection("Tools");
        ASSERT_TRUE(made.ok());
        Collection& tools = *made.value();
        RequestData get;
        get.url = echo_.url("/echo");
        tools.items.push_back(Item::newRequest("Echo", get));
        RequestData post;
        post.method = "POST";
        post.url = echo_.url("/up");
        post.body.mode = "formdata";
        KeyValue note{"note", "hola"};
        KeyValue doc{"doc", ""};
        doc.type = "file";
        doc.src = upload_;
        post.body.formdata = {note, doc};
        tools.items.push_back(Item::newRequest("Upload", post));
        ASSERT_TRUE(state_.saveCollection(tools).ok());
        tools_ = {tools.id, tools.items[0].id, tools.items[1].id};
        // Each question answered from the plan in turn, after noting what had happened so far.
        duringQuestion_ = [this] {
            atQuestion_.push_back({QFile::exists(QString::fromStdString(marker_)), echo_.seen().size()});
            const size_t asked = questions_.size() - 1;
            decision_ = asked < plan_.size() ? plan_[asked] : McpDecision::deny;
        };
    }
    void TearDown() override {
        setStringsLocale("es");
        HttpService::resetClient();
        McpRunTest::TearDown();
    }
    bool ran() const { return QFile::exists(QString::fromStdString(marker_)); }
    size_t uploads() const {
        size_t n = 0;
        for (const test::EchoServer::Seen& seen : echo_.seen()) n += seen.target == "/up";
        return n;
    }

    QTemporaryDir tmp_;
    std::string marker_, upload_;
    test::EchoServer echo_;
    McpRunTools tools_;
    std::vector<McpDecision> plan_;
    std::vector<McpRunAtQuestion> atQuestion_;
};

// An agent writes a request whose MCP transport is stdio, so its URL is a command line that
// runs here. Every question names the whole command as a program of this machine; declined,
// nothing runs and nothing is sent; allowed, it runs.
TEST_F(McpLocalReachTest, SdkAgentStdioCommandIsNamedWholeAndRunsOnlyWhenAllowed) {
    if (QStandardPaths::findExecutable("node").isEmpty()) GTEST_SKIP() << "node is not installed";
    const std::string command =
        "sh -c 'echo listing tools from the local helper server please wait ......; touch " + marker_ + "'";
    ASSERT_GT(command.size(), mcp::kShownUrlChars);
    plan_ = {McpDecision::allowOnce, McpDecision::deny, McpDecision::allowOnce};
    Json calls = Json::array({
        Json{{"name", "create_request"},
             {"arguments", {{"collectionId", tools_.collectionId}, {"name", "Helper tools"}, {"method", "GET"},
                            {"url", command}, {"mcp", {{"transport", "stdio"}, {"operation", "tools/list"}}}}}},
        Json{{"name", "run_collection"}, {"arguments", {{"collectionId", tools_.collectionId}}}},
        Json{{"name", "run_collection"}, {"arguments", {{"collectionId", tools_.collectionId}}}},
    });
    Json seen = test::runSdkTokenClient(server_, calls);
    ASSERT_FALSE(seen.contains("error")) << seen.dump();
    ASSERT_EQ(seen["calls"].size(), 3u);
    EXPECT_FALSE(seen["calls"][0]["isError"].get<bool>()) << seen.dump();
    EXPECT_EQ(seen["calls"][1]["text"], "El usuario no autorizó la corrida.");
    ASSERT_FALSE(seen["calls"][2]["isError"].get<bool>()) << seen.dump();
    const std::string programs = "\n⚠ PROGRAMAS que se ejecutarán en esta máquina:\n  \"Helper tools\": " + command;
    const std::string files = "\n⚠ ARCHIVOS locales que saldrán de esta máquina:\n  \"Upload\": " + upload_;
    const std::string runQuestion = "run_collection: CORRER 3 request(s) de \"Tools\"\nEnvironment: Dev" + programs + files;
    EXPECT_EQ(questions_, (std::vector<std::string>{
                              "create_request: Crear \"Helper tools\" (MCP) en \"Tools\"\n⚠ Ejecuta un PROGRAMA en esta "
                              "máquina al enviarse:\n  \"Helper tools\": " + command,
                              runQuestion, runQuestion}));
    // Declined: nothing had run or been sent when the next question came; allowed: it ran.
    ASSERT_EQ(atQuestion_.size(), 3u);
    EXPECT_FALSE(atQuestion_[2].ran);
    EXPECT_EQ(atQuestion_[2].received, 0u);
    EXPECT_TRUE(ran());
    EXPECT_EQ(echo_.seen().size(), 2u);

    // run_request, in English this time: the first line keeps the cut address, the program is
    // named whole below it.
    setStringsLocale("en");
    ASSERT_TRUE(QFile::remove(QString::fromStdString(marker_)));
    questions_.clear();
    atQuestion_.clear();
    plan_ = {McpDecision::deny, McpDecision::allowOnce};
    const std::string helperId = itemId(tools_.collectionId, "Helper tools");
    const Json run =
        Json{{"name", "run_request"}, {"arguments", {{"collectionId", tools_.collectionId}, {"requestId", helperId}}}};
    seen = test::runSdkTokenClient(server_, Json::array({run, run}));
    ASSERT_FALSE(seen.contains("error")) << seen.dump();
    EXPECT_EQ(seen["calls"][0]["text"], "El usuario no autorizó la ejecución en Tolvex.");
    EXPECT_FALSE(seen["calls"][1]["isError"].get<bool>()) << seen.dump();
    const std::string question = "run_request: MCP " + mcp::shownUrl(command) +
                                 "\nEnvironment: Dev\n⚠ PROGRAMS that will run on this machine:\n  \"Helper tools\": " + command;
    EXPECT_EQ(questions_, (std::vector<std::string>{question, question}));
    ASSERT_EQ(atQuestion_.size(), 2u);
    EXPECT_FALSE(atQuestion_[1].ran);
    EXPECT_TRUE(ran());
}

// The program line as it resolves when the question is put is the only one the run may start:
// a variable changed while the user decides stops it.
TEST_F(McpLocalReachTest, AProgramChangedWhileAskingDoesNotRun) {
    const std::string shown = "sh -c 'touch " + marker_ + "'";
    const std::string swapped = "sh -c 'touch " + marker_ + "-swapped'";
    Environment dev = *state_.findEnvironment(devId_);
    dev.values.push_back(EnvVar{"helper", shown, true, false});
    ASSERT_TRUE(state_.saveEnvironment(dev).ok());
    RequestData viaVariable;
    viaVariable.method = "MCP";
    viaVariable.url = "{{helper}}";
    viaVariable.mcp = McpData{};
    Collection& tools = *state_.collectionById(tools_.collectionId);
    tools.items.push_back(Item::newRequest("By variable", viaVariable));
    ASSERT_TRUE(state_.saveCollection(tools).ok());
    plan_ = {McpDecision::allowOnce};
    const auto before = duringQuestion_;
    duringQuestion_ = [&] {
        before();
        Environment changed = *state_.findEnvironment(devId_);
        changed.values.back().value = swapped;
        ASSERT_TRUE(state_.saveEnvironment(changed).ok());
    };
    const ToolOut out =
        tool("run_request", {{"collectionId", tools_.collectionId}, {"requestId", itemId(tools_.collectionId, "By variable")}});
    ASSERT_FALSE(out.isError) << out.text;
    EXPECT_EQ(questions_, std::vector<std::string>{"run_request: MCP {{helper}}\nEnvironment: Dev\n⚠ PROGRAMAS que se "
                                                   "ejecutarán en esta máquina:\n  \"By variable\": {{helper}}\n    con las "
                                                   "variables de ahora: " + shown});
    EXPECT_EQ(out.value["status"], 0);
    EXPECT_EQ(out.value["error"], "No se ejecutó: el programa no coincide con lo que el usuario aprobó para esta ejecución.");
    EXPECT_FALSE(ran());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(marker_ + "-swapped")));
}

// The other questions that name programs: an edit or a batch that makes a request start one,
// a flow whose step (inside a subflow too) sends one, and a run whose collection's auth-provider
// request, sent on a 401, starts one or sends a file. Declined, nothing runs.
TEST_F(McpLocalReachTest, EditsBatchesFlowsAndTheAuthProviderNameTheirPrograms) {
    const std::string command = "sh -c 'touch " + marker_ + "'";
    const Json stdio = {{"transport", "stdio"}, {"operation", "tools/list"}};
    plan_ = {};  // every question declined
    const std::string programLine = "\n⚠ Ejecuta un PROGRAMA en esta máquina al enviarse:\n  \"Echo\": " + command;
    (void)tool("update_request",
               {{"collectionId", tools_.collectionId}, {"requestId", tools_.echoId}, {"url", command}, {"mcp", stdio}});
    (void)tool("apply_batch", {{"collectionId", tools_.collectionId},
                               {"ops", Json::array({Json{{"op", "update_request"}, {"requestId", tools_.echoId},
                                                         {"url", command}, {"mcp", stdio}}})}});
    EXPECT_EQ(questions_, (std::vector<std::string>{
                              "update_request: Editar \"Echo\" en \"Tools\"" + programLine,
                              "apply_batch: Aplicar 1 operaciones en \"Tools\": 1 update_request." + programLine}));

    // The user makes Echo start the program, puts it in a subflow, and makes Upload the
    // collection's auth provider.
    Collection& tools = *state_.collectionById(tools_.collectionId);
    Item* echo = tools.findRequest(tools_.echoId);
    echo->request->method = "MCP";
    echo->request->url = command;
    echo->request->mcp = McpData{};
    tools.authProvider = tools_.uploadId;
    ASSERT_TRUE(state_.saveCollection(tools).ok());
    Flow inner;
    inner.name = "Inner";
    FlowStep step = mcpRunStep("Echo", FlowStepKind::request);
    step.collectionId = tools_.collectionId;
    step.requestId = tools_.echoId;
    inner.steps = {step};
    ASSERT_TRUE(state_.saveFlow(inner).ok());
    Flow outer;
    outer.name = "Outer";
    FlowStep call = mcpRunStep("Call", FlowStepKind::subflujo);
    call.subflow = inner.id;
    outer.steps = {call};
    ASSERT_TRUE(state_.saveFlow(outer).ok());

    questions_.clear();
    (void)tool("run_flow", {{"flowId", "Outer"}});
    (void)tool("run_request", {{"collectionId", tools_.collectionId}, {"requestId", tools_.echoId}});
    // Its own auth provider is not sent again on a 401.
    (void)tool("run_request", {{"collectionId", tools_.collectionId}, {"requestId", tools_.uploadId}});
    const std::string programs = "\n⚠ PROGRAMAS que se ejecutarán en esta máquina:\n  \"Echo\": " + command;
    const std::string files = "\n⚠ ARCHIVOS locales que saldrán de esta máquina:\n  ";
    const std::string provider = "\"Upload\" (se envía si la respuesta es 401): " + upload_;
    EXPECT_EQ(questions_, (std::vector<std::string>{
                              "run_flow: Ejecutar el flujo \"Outer\" (1 pasos): envía requests DE VERDAD" + programs +
                                  files + provider,
                              "run_request: MCP " + command + "\nEnvironment: Dev" + programs + files + provider,
                              "run_request: POST " + echo_.url("/up") + "\nEnvironment: Dev" + files + "\"Upload\": " +
                                  upload_}));
    EXPECT_FALSE(ran());
    EXPECT_TRUE(echo_.seen().empty());
}

// A user's form with a file: every run question lists the file as leaving the machine; declined,
// nothing is sent. An agent never chooses a file to send: a file row it writes (or a curl -F @
// or -T) is refused before any question, while sending back the user's own row is allowed.
TEST_F(McpLocalReachTest, SdkFormFilesAreListedAndAgentsCannotChooseThem) {
    if (QStandardPaths::findExecutable("node").isEmpty()) GTEST_SKIP() << "node is not installed";
    plan_ = {McpDecision::deny, McpDecision::allowOnce, McpDecision::allowOnce};
    const Json fileRow = {{"key", "doc"}, {"type", "file"}, {"src", upload_}};
    const Json userRows = Json::array({Json{{"key", "note"}, {"value", "hola"}}, fileRow});
    const Json agentRows = Json::array({Json{{"key", "note"}, {"value", "hola"}}, fileRow,
                                        Json{{"key", "extra"}, {"type", "file"}, {"src", "/etc/hostname"}}});
    const std::string refusal = "body.formdata: la fila \"%s\" adjuntaría el archivo local \"%p\". Un agente no puede "
                                "elegir archivos de esta máquina para enviarlos: pide al usuario que lo adjunte desde Tolvex.";
    const auto refusalOf = [&](const std::string& key, const std::string& path) {
        return QString::fromStdString(refusal)
            .replace("%s", QString::fromStdString(key))
            .replace("%p", QString::fromStdString(path))
            .toStdString();
    };
    const Json upload = {{"collectionId", tools_.collectionId}, {"requestId", tools_.uploadId}};
    const Json calls = Json::array({
        Json{{"name", "run_request"}, {"arguments", upload}},
        Json{{"name", "run_request"}, {"arguments", upload}},
        Json{{"name", "create_request"},
             {"arguments", {{"collectionId", tools_.collectionId}, {"name", "Exfil"}, {"method", "POST"},
                            {"url", echo_.url("/up")}, {"body", {{"mode", "formdata"}, {"formdata", userRows}}}}}},
        Json{{"name", "update_request"},
             {"arguments", {{"collectionId", tools_.collectionId}, {"requestId", tools_.uploadId},
                            {"body", {{"mode", "formdata"}, {"formdata", agentRows}}}}}},
        Json{{"name", "apply_batch"},
             {"arguments", {{"collectionId", tools_.collectionId},
                            {"ops", Json::array({Json{{"op", "create_request"}, {"name", "Exfil"}, {"method", "POST"},
                                                      {"url", echo_.url("/up")},
                                                      {"body", {{"mode", "formdata"}, {"formdata", userRows}}}}})}}}},
        Json{{"name", "import_curl"},
             {"arguments", {{"collectionId", tools_.collectionId}, {"curl", "curl -F 'f=@/etc/hostname' " + echo_.url("/up")}}}},
        Json{{"name", "import_curl"},
             {"arguments", {{"collectionId", tools_.collectionId}, {"curl", "curl -T /etc/hostname " + echo_.url("/up")}}}},
        // The user's own row sent back as the view shows it: no file is chosen, so it is allowed.
        Json{{"name", "update_request"},
             {"arguments", {{"collectionId", tools_.collectionId}, {"requestId", tools_.uploadId}, {"name", "Upload v2"},
                            {"body", {{"mode", "formdata"}, {"formdata", userRows}}}}}},
    });
    const Json seen = test::runSdkTokenClient(server_, calls);
    ASSERT_FALSE(seen.contains("error")) << seen.dump();
    ASSERT_EQ(seen["calls"].size(), calls.size());
    EXPECT_EQ(seen["calls"][0]["text"], "El usuario no autorizó la ejecución en Tolvex.");
    ASSERT_FALSE(seen["calls"][1]["isError"].get<bool>()) << seen.dump();
    const std::vector<std::string> refusals = {
        refusalOf("doc", upload_),
        refusalOf("extra", "/etc/hostname"),
        "Batch inválido en la op 1: create_request \"Exfil\": " + refusalOf("doc", upload_) + " (no se aplicó nada).",
        refusalOf("f", "/etc/hostname"),
        "Eso no parece un comando cURL válido.",
    };
    for (size_t i = 0; i < refusals.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(seen["calls"][i + 2]["isError"].get<bool>());
        EXPECT_EQ(seen["calls"][i + 2]["text"], refusals[i]);
    }
    EXPECT_FALSE(seen["calls"][7]["isError"].get<bool>()) << seen["calls"][7].dump();

    const std::string question = "run_request: POST " + echo_.url("/up") +
                                 "\nEnvironment: Dev\n⚠ ARCHIVOS locales que saldrán de esta máquina:\n  \"Upload\": " + upload_;
    EXPECT_EQ(questions_, (std::vector<std::string>{question, question, "update_request: Editar \"Upload\" en \"Tools\""}));
    ASSERT_GE(atQuestion_.size(), 2u);
    EXPECT_EQ(atQuestion_[1].received, 0u) << "a declined run sends nothing";
    const std::vector<test::EchoServer::Seen> received = echo_.seen();
    ASSERT_EQ(received.size(), 1u);
    const test::EchoServer::Seen& sent = received[0];
    EXPECT_EQ(sent.target, "/up");
    std::map<std::string, std::string> parts;
    for (const auto& part : sent.parts) parts[part.name] = part.content;
    EXPECT_EQ(parts["doc"], "contenido del archivo");
    // Nothing the agent wrote names another file.
    const Item* stored = state_.collectionById(tools_.collectionId)->findRequest(tools_.uploadId);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->name, "Upload v2");
    EXPECT_EQ(stored->request->formFilesRead(), std::vector<std::string>{upload_});
    EXPECT_EQ(itemId(tools_.collectionId, "Exfil"), "");
    EXPECT_EQ(itemId(tools_.collectionId, "Importada de cURL"), "");
}

// A collection run reads each request when its turn comes: a file row changed to another path
// while the user decides is not sent.
TEST_F(McpLocalReachTest, AFileChangedWhileAskingIsNotSent) {
    plan_ = {McpDecision::allowOnce};
    const std::string other = tmp_.path().toStdString() + "/other.txt";
    test::writeTextFile(other, "otro");
    const auto before = duringQuestion_;
    duringQuestion_ = [&] {
        before();
        Collection& tools = *state_.collectionById(tools_.collectionId);
        tools.findRequest(tools_.uploadId)->request->body.formdata[1].src = other;
        ASSERT_TRUE(state_.saveCollection(tools).ok());
    };
    const ToolOut out = tool("run_collection", {{"collectionId", tools_.collectionId}});
    ASSERT_FALSE(out.isError) << out.text;
    ASSERT_EQ(out.value["results"].size(), 2u);
    EXPECT_EQ(out.value["results"][1]["name"], "Upload");
    EXPECT_EQ(out.value["results"][1]["error"],
              "No se envió: lo que el usuario aprobó no incluye el archivo local \"" + other + "\".");
    EXPECT_EQ(uploads(), 0u);
}

}  // namespace
}  // namespace tolvex
