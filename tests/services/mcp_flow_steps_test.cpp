// Flow steps built from an agent's JSON list: per-kind defaults, the refusals and their texts,
// wrong JSON kinds failing the call, and a built list that runs in the flow engine against a
// loopback server.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "services/mcp_server/mcp_flow_steps.h"
#include "services/mcp_server/mcp_request_fields.h"
#include "support/exec_workspace.h"

namespace tolvex {
namespace {

// "Items" answers a list of plans, "Order" echoes the plan it was sent. Two flows on disk:
// "Plain" ends at once, "Nested" calls "Plain".
class McpFlowStepsTest : public ::testing::Test, public test::ExecWorkspace {
protected:
    void SetUp() override {
        server.server().Get("/items", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"items":["premium","free"],"total":2})", "application/json");
        });
        server.server().Get("/order", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string plan = req.get_param_value("plan");
            {
                std::lock_guard lock(ordersLock_);
                orders_.push_back(plan);
            }
            res.set_content(compactJson(Json{{"plan", plan}}), "application/json");
        });
        ASSERT_TRUE(server.start());
        environment.values = {EnvVar{"base", url(""), true, false}};
        itemsId_ = addRequest("Items", test::getRequest("{{base}}/items"));
        orderId_ = addRequest("Order", test::getRequest("{{base}}/order?plan={{item}}"));
        ASSERT_TRUE(Storage::ensureLayout(root.path()).ok());
        Flow plain;
        plain.id = "flow-plain";
        plain.name = "Plain";
        plain.steps.push_back(FlowStep{});
        plain.steps.back().id = "p1";
        ASSERT_TRUE(Storage::saveFlow(root.path(), plain).ok());
        Flow nested;
        nested.id = "flow-nested";
        nested.name = "Nested";
        nested.steps.push_back(FlowStep{});
        nested.steps.back().id = "n1";
        nested.steps.back().kind = FlowStepKind::subflujo;
        nested.steps.back().subflow = "flow-plain";
        ASSERT_TRUE(Storage::saveFlow(root.path(), nested).ok());
        open();
        ASSERT_EQ(state.flows().size(), 2u);
    }

    Json request(const std::string& requestId, Json extra = Json::object()) {
        extra["collectionId"] = collection.id;
        extra["requestId"] = requestId;
        return extra;
    }

    std::vector<std::string> orders() {
        std::lock_guard lock(ordersLock_);
        return orders_;
    }

    std::string itemsId_, orderId_;
    std::mutex ordersLock_;
    std::vector<std::string> orders_;
};

TEST_F(McpFlowStepsTest, AcceptedListsTakeEachKindsDefaults) {
    using Steps = std::vector<FlowStep>;
    struct Case {
        std::string what;
        Json steps;
        std::function<void(const Steps&)> check;
    };
    const FlowNext next{FlowAction::siguiente, std::nullopt};
    const FlowNext stop{FlowAction::parar, std::nullopt};
    const FlowNext fail{FlowAction::fallar, std::nullopt};
    const std::vector<Case> cases = {
        {"name and message only: a final step that stops both ways",
         Json::parse(R"([{"name":"Listo","message":"hecho"}])"),
         [&](const Steps& s) {
             EXPECT_EQ(s[0].name, "Listo");
             EXPECT_EQ(s[0].message, "hecho");
             EXPECT_TRUE(s[0].esFinal());
             EXPECT_EQ(s[0].kind, FlowStepKind::request);
             EXPECT_EQ(s[0].onOk, stop);
             EXPECT_EQ(s[0].onFail, stop);
             EXPECT_EQ(s[0].id.size(), 36u);
         }},
        {"an element that is not an object: a final step named Fin",
         Json::parse(R"([5, null])"),
         [&](const Steps& s) {
             ASSERT_EQ(s.size(), 2u);
             EXPECT_EQ(s[0].name, "Fin");
             EXPECT_TRUE(s[1].esFinal());
             EXPECT_NE(s[0].id, s[1].id);
         }},
        {"a request id without kind is a request step; kind fin drops the reference",
         Json::array({request(itemsId_, {{"name", "Pedir"}}), request(itemsId_, {{"kind", "fin"}})}),
         [&](const Steps& s) {
             EXPECT_EQ(s[0].kind, FlowStepKind::request);
             EXPECT_EQ(s[0].name, "Pedir");
             EXPECT_EQ(s[0].requestId, itemsId_);
             EXPECT_EQ(s[0].collectionId, collection.id);
             EXPECT_EQ(s[0].onOk, next);
             EXPECT_EQ(s[0].onFail, fail);
             EXPECT_EQ(s[1].kind, FlowStepKind::fin);
             EXPECT_EQ(s[1].name, "Fin");
             EXPECT_TRUE(s[1].requestId.empty());
             EXPECT_TRUE(s[1].collectionId.empty());
         }},
        {"a request step reads asserts, captures and retry and ignores other kinds' keys",
         Json::array({request(itemsId_, Json::parse(R"({"kind":" request ","asserts":[{"target":"status","value":"200"}],
            "captures":[{"variable":"total","target":"json:total","secret":"yes"}],"retry":{"veces":2.7,"esperaMs":100},
            "condition":{"expr":"true"},"wait":"5","message":"m","subflow":"flow-plain"})"))}),
         [&](const Steps& s) {
             ASSERT_EQ(s[0].asserts.size(), 1u);
             EXPECT_EQ(s[0].asserts[0].op, "equals");
             EXPECT_EQ(s[0].captures, (std::vector<FlowCapture>{{"total", "json:total", "environment", false}}));
             EXPECT_EQ(s[0].retry, (FlowRetry{2, 100}));
             EXPECT_FALSE(s[0].condition);
             EXPECT_TRUE(s[0].wait.empty());
             EXPECT_TRUE(s[0].message.empty());
             EXPECT_TRUE(s[0].subflow.empty());
         }},
        {"a seleccion on an expression with two cases naming steps",
         Json::parse(R"([{"id":"a","kind":"seleccion","condition":{"expr":" vars.plan "},
            "cases":[{"value":"premium","stepId":"b"},{"value":"free","stepId":"a"}]},{"id":"b"}])"),
         [&](const Steps& s) {
             EXPECT_EQ(s[0].kind, FlowStepKind::seleccion);
             EXPECT_EQ(s[0].condition->expr, "vars.plan");
             EXPECT_EQ(s[0].cases.size(), 2u);
             EXPECT_EQ(s[0].onFail, fail);
             EXPECT_EQ(s[0].name, "Paso 1");
         }},
        {"a bucle with a count and a variable; its failure exit goes on",
         Json::parse(R"([{"kind":"bucle","loop":{"veces":3,"variable":" vuelta "}}])"),
         [&](const Steps& s) {
             EXPECT_EQ(s[0].loop, (FlowLoop{"3", "", " vuelta ", ""}));
             EXPECT_EQ(s[0].onOk, next);
             EXPECT_EQ(s[0].onFail, next);
         }},
        {"a calculo keeps all its captures, also those without a variable",
         Json::parse(R"([{"kind":"calculo","condition":{"rule":{"target":"json:total"}},
            "captures":[{"target":"x"},{"variable":"total"}]}])"),
         [&](const Steps& s) {
             EXPECT_EQ(s[0].captures.size(), 2u);
             EXPECT_EQ(s[0].condition->rule->op, "equals");
         }},
        {"an espera and a subflujo calling a flow without subflows",
         Json::parse(R"([{"kind":"espera","wait":" 3000 "},{"kind":"subflujo","subflow":" flow-plain "}])"),
         [&](const Steps& s) {
             EXPECT_EQ(s[0].wait, "3000");
             EXPECT_EQ(s[1].subflow, "flow-plain");
             EXPECT_EQ(s[1].onFail, fail);
         }},
        {"ids: blank gets a new one, others are kept as passed, repeats allowed",
         Json::parse(R"([{"id":"  "},{"id":" x "},{"id":" x ","onOk":{"action":"ir","stepId":" x "}}])"),
         [&](const Steps& s) {
             EXPECT_EQ(s[0].id.size(), 36u);
             EXPECT_EQ(s[1].id, " x ");
             EXPECT_EQ(s[2].onOk, (FlowNext{FlowAction::ir, " x "}));
         }},
        {"an unknown action goes on; an exit that is not an object takes the default",
         Json::parse(R"([{"onOk":{"action":"saltar"},"onFail":"ir"}])"),
         [&](const Steps& s) {
             EXPECT_EQ(s[0].onOk, next);
             EXPECT_EQ(s[0].onFail, stop);
         }},
        {"colour, position and inputs",
         Json::parse(R"([{"id":"s1","color":" azul ","x":10,"y":20.5,"inputs":[{"variable":" v ","origen":" literal ","ref":" a "},
            {"variable":"e","origen":"entorno"},{"variable":"p","origen":"paso","ref":"s1"}]}])"),
         [&](const Steps& s) {
             EXPECT_EQ(s[0].color, "azul");
             EXPECT_EQ(s[0].x, 10.0);
             EXPECT_EQ(s[0].y, 20.5);
             EXPECT_EQ(s[0].inputs, (std::vector<FlowInput>{{"v", FlowInputOrigen::literal, " a "},
                                                           {"e", FlowInputOrigen::entorno, ""},
                                                           {"p", FlowInputOrigen::paso, "s1"}}));
         }},
        {"no list at all", Json(), [](const Steps& s) { EXPECT_TRUE(s.empty()); }},
    };
    const std::vector<Flow> flowsBefore = state.flows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result<std::vector<FlowStep>> built = mcp::pasosDesdeArgs(state, c.steps);
        ASSERT_TRUE(built.ok()) << built.error();
        ASSERT_EQ(built->size(), c.steps.is_array() ? c.steps.size() : 0u);
        c.check(*built);
    }
    EXPECT_EQ(state.flows(), flowsBefore);
}

TEST_F(McpFlowStepsTest, RefusedListsGiveTheFirstText) {
    const std::string valid = ". Los ids salen de list_flows.";
    struct Case {
        Json steps;
        std::string text;
    };
    const std::vector<Case> cases = {
        {Json::parse(R"([{"color":"Azul"}])"),
         "El paso 1 (\"Paso 1\") tiene color \"Azul\", que no es de la paleta. Los válidos: rojo, naranja, ambar, verde, "
         "cian, azul, morado, rosa."},
        {Json::parse(R"([{"name":"A"},{"name":"B","inputs":[{"variable":" ","origen":"paso"}]}])"),
         "El paso 2 (\"B\") tiene un input inválido: necesita {\"variable\": \"…\", \"origen\": \"paso|entorno|literal\"} "
         "(llegó variable \"\", origen \"paso\")."},
        {Json::parse(R"([{"inputs":[{"variable":"v","origen":"Paso"}]}])"),
         "El paso 1 (\"Paso 1\") tiene un input inválido: necesita {\"variable\": \"…\", \"origen\": "
         "\"paso|entorno|literal\"} (llegó variable \"v\", origen \"Paso\")."},
        {Json::parse(R"([{"inputs":[{"variable":"tok","origen":"paso","ref":"  "}]}])"),
         "La entrada \"tok\" del paso 1 (\"Paso 1\") tiene origen \"paso\" sin \"ref\" con el id del paso que la captura."},
        {Json::parse(R"([{"kind":"Request"}])"),
         "El paso 1 (\"Paso 1\") tiene kind \"Request\", que no existe. Los válidos: request, fin, condicion, seleccion, "
         "subflujo, bucle, espera, calculo."},
        {Json::parse(R"([{"kind":"condicion","condition":{"rule":"status"}}])"),
         "El paso 1 (\"Paso 1\") es de tipo \"condicion\" y no trae \"condition\". Sin ella no hay nada que evaluar: pon "
         "{\"rule\": {\"target\": \"status\", \"op\": \"equals\", \"value\": \"200\"}} o {\"expr\": \"…\"} (JS)."},
        {Json::parse(R"([{"kind":"seleccion","condition":{"expr":"vars.plan"}}])"),
         "El paso 1 (\"Paso 1\") es una \"seleccion\" sin \"cases\": no elegiría nunca ninguna rama y todo se iría por "
         "onFail. Pon [{\"value\": \"premium\", \"stepId\": \"…\"}]."},
        {Json::parse(R"([{"id":"a","kind":"condicion","condition":{"expr":"1"},"cases":[{"value":"x","stepId":"a"}]}])"),
         "El paso 1 (\"Paso 1\") es una \"condicion\" y trae \"cases\". Una condición solo tiene dos salidas (onOk y "
         "onFail); si querías varias ramas, usa kind \"seleccion\"."},
        {Json::parse(R"([{"kind":"subflujo","subflow":" "}])"),
         "El paso 1 (\"Paso 1\") es de tipo \"subflujo\" y no trae \"subflow\" con el id del flujo al que llama. Los ids "
         "salen de list_flows."},
        {Json::parse(R"([{"kind":"subflujo","subflow":"Plain"}])"),
         "El paso 1 (\"Paso 1\") llama al flujo \"Plain\", que no existe" + valid},
        {Json::parse(R"([{"kind":"subflujo","subflow":"flow-nested"}])"),
         "El paso 1 (\"Paso 1\") llama a \"Nested\", que a su vez llama a otro flujo. Solo se permite UN nivel de "
         "anidamiento."},
        {Json::parse(R"([{"kind":"bucle","loop":{"sobre":" ","veces":"","variable":"v"}}])"),
         "El paso 1 (\"Paso 1\") es de tipo \"bucle\" y no trae \"loop\" con qué repetir. Pon {\"sobre\": \"json:items\", "
         "\"variable\": \"item\"} para recorrer una lista, o {\"veces\": \"3\", \"variable\": \"vuelta\"} para repetir N "
         "veces."},
        {Json::parse(R"([{"kind":"bucle","loop":{"veces":3}}])"),
         "El paso 1 (\"Paso 1\") es un bucle sin \"variable\" en su \"loop\": el cuerpo no podría usar el dato de cada "
         "vuelta, que es casi siempre para lo que se itera."},
        {Json::parse(R"([{"kind":"calculo"}])"),
         "El paso 1 (\"Paso 1\") es de tipo \"calculo\" y no trae \"condition\" con el origen del valor. Pon {\"rule\": "
         "{\"target\": \"json:total\"}} para sacarlo de la última respuesta, o {\"expr\": \"vars.a + vars.b\"} (JS)."},
        {Json::parse(R"([{"kind":"calculo","condition":{"expr":"1"},"captures":[{"key":"total","target":"json:total"}]}])"),
         "El paso 1 (\"Paso 1\") es un \"calculo\" sin \"captures\": el valor no se guardaría en ninguna variable y el "
         "paso no tendría ningún efecto. Pon [{\"variable\": \"total\"}] (el \"target\" de estas capturas se ignora: el "
         "origen es la condition)."},
        {Json::parse(R"([{"kind":"espera","wait":"  "}])"),
         "El paso 1 (\"Paso 1\") es de tipo \"espera\" y no trae \"wait\" con los milisegundos. Pon {\"wait\": \"3000\"}, "
         "o una variable: {\"wait\": \"{{retry_after}}\"}."},
        {Json::parse(R"([{"kind":"request","requestId":" "}])"),
         "El paso 1 (\"Paso 1\") dice kind \"request\" pero no trae requestId. Si querías un desenlace, usa kind \"fin\"."},
        {Json::parse(R"([{"name":"X","requestId":"nope","collectionId":"c"}])"),
         "El paso 1 apunta a una request que no existe (collectionId \"c\", requestId \"nope\"). Los ids salen de "
         "list_requests."},
        {Json::array({request(" " + itemsId_)}),
         "El paso 1 apunta a una request que no existe (collectionId \"" + collection.id + "\", requestId \" " + itemsId_ +
             "\"). Los ids salen de list_requests."},
        {Json::array({request(itemsId_, Json::parse(R"({"asserts":[{"target":"status","op":"same"}]})"))}),
         "Paso 1: assert.op \"same\" no existe. Válidos: equals, notEquals, contains, notContains, exists, notExists, "
         "gt, lt, matches"},
        // The reference checks run once every step is built: cases, then jumps, then inputs.
        {Json::parse(R"([{"id":"a","onOk":{"action":"ir","stepId":"zz"}},
            {"id":"b","name":"Elegir","kind":"seleccion","condition":{"expr":"1"},"cases":[{"value":"v","stepId":"nada"}]},
            {"id":"a"}])"),
         "El caso \"v\" del paso \"Elegir\" va a \"nada\", que no es ninguno de los pasos de este flujo. Ids válidos: a, b"},
        {Json::parse(R"([{"id":"a","inputs":[{"variable":"t","origen":"paso","ref":"q"}]},{"id":"b","onFail":{"action":"ir"}}])"),
         "El paso \"Fin\" salta a \"\", que no es ninguno de los pasos de este flujo. Ids válidos: a, b"},
        {Json::parse(R"([{"id":"a","name":"Uno","inputs":[{"variable":"t","origen":"paso","ref":"q"}]}])"),
         "La entrada \"t\" del paso \"Uno\" viene de \"q\", que no es ninguno de los pasos de este flujo. Ids válidos: a"},
    };
    const std::vector<Flow> flowsBefore = state.flows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps.dump());
        const Result<std::vector<FlowStep>> built = mcp::pasosDesdeArgs(state, c.steps);
        ASSERT_FALSE(built.ok());
        EXPECT_EQ(built.error(), c.text);
    }
    EXPECT_EQ(state.flows(), flowsBefore);

    // Wrong JSON kinds are no refusal texts: the whole call fails.
    for (const char* steps : {R"({"kind":"fin"})", R"([{"x":"10"}])", R"([{"inputs":{"variable":"v"}}])",
                              R"([{"kind":"seleccion","condition":{"expr":"1"},"cases":"a"}])",
                              R"([{"kind":"calculo","condition":{"expr":"1"},"captures":{"variable":"v"}}])",
                              R"([{"kind":"condicion","condition":{"expr":1}}])", R"([{"onOk":{"action":"ir","stepId":3}}])"}) {
        SCOPED_TRACE(steps);
        EXPECT_THROW((void)mcp::pasosDesdeArgs(state, Json::parse(steps)), mcp::ArgTypeError);
    }
    for (const Json& extra : {Json{{"asserts", "status"}}, Json{{"retry", {{"veces", "2"}}}}}) {
        SCOPED_TRACE(extra.dump());
        EXPECT_THROW((void)mcp::pasosDesdeArgs(state, Json::array({request(itemsId_, extra)})), mcp::ArgTypeError);
    }
}

// A list an agent could send: fetch the plans, order each in a loop, branch on the last answer,
// compute a value and end with a message. It survives the flow file and runs.
TEST_F(McpFlowStepsTest, BuiltStepsRunInTheFlowEngine) {
    const Json steps = Json::array({
        request(itemsId_, Json::parse(R"({"id":"items","name":"Planes","captures":[{"variable":"total","target":"json:total"}],
            "asserts":[{"target":"status","value":"200"}]})")),
        Json::parse(R"({"id":"loop","name":"Cada plan","kind":"bucle","loop":{"sobre":"json:items","variable":"item"},
            "onFail":{"action":"ir","stepId":"branch"},"color":"verde"})"),
        request(orderId_, Json::parse(R"({"id":"order","name":"Pedir","onOk":{"action":"ir","stepId":"loop"},
            "inputs":[{"variable":"total","origen":"paso","ref":"items"}]})")),
        Json::parse(R"({"id":"branch","name":"Según plan","kind":"seleccion","condition":{"rule":{"target":"json:plan"}},
            "cases":[{"value":"premium","stepId":"premium"},{"value":"free","stepId":"calc"}]})"),
        Json::parse(R"({"id":"calc","name":"Último","kind":"calculo","condition":{"rule":{"target":"json:plan"}},
            "captures":[{"variable":"ultimo"}]})"),
        Json::parse(R"({"id":"end","name":"Hecho","message":"{{saludo}}: {{ultimo}} de {{total}}",
            "inputs":[{"variable":"saludo","origen":"literal","ref":"listo"}]})"),
        Json::parse(R"({"id":"premium","kind":"fin","message":"premium"})"),
    });
    const Result<std::vector<FlowStep>> built = mcp::pasosDesdeArgs(state, steps);
    ASSERT_TRUE(built.ok()) << built.error();
    Flow flow;
    flow.name = "Desde agente";
    flow.steps = *built;
    // The flow file gives the same steps back (a final step without kind comes back as fin, the
    // same thing to the engine).
    const Flow back = Flow::fromJson(Json::parse(prettyJson(flow.toJson())));
    ASSERT_EQ(back.steps.size(), flow.steps.size());
    for (size_t i = 0; i < back.steps.size(); ++i) EXPECT_EQ(back.steps[i].toJson(), flow.steps[i].toJson()) << i;
    ASSERT_TRUE(state.saveFlow(flow).ok());

    const Result<FlowRun> run = test::runTask(state.runFlow(*state.findFlow(flow.id), {}));
    ASSERT_TRUE(run.ok()) << run.error();
    std::vector<std::string> names;
    for (const FlowStepRun& r : run->pasos) {
        names.push_back(r.step->name);
        EXPECT_FALSE(r.error) << r.step->name << ": " << *r.error;
    }
    EXPECT_EQ(run->outcome, FlowOutcome::completado);
    EXPECT_EQ(names, (std::vector<std::string>{"Planes", "Cada plan", "Pedir", "Cada plan", "Pedir", "Cada plan",
                                               "Según plan", "Último", "Hecho"}));
    EXPECT_EQ(orders(), (std::vector<std::string>{"premium", "free"}));
    ASSERT_TRUE(run->pasos.back().mensaje);
    EXPECT_EQ(*run->pasos.back().mensaje, "listo: free de 2");
    ASSERT_TRUE(run->capturado.find("ultimo"));
    EXPECT_EQ(run->capturado.find("ultimo")->value, "free");
}

}  // namespace
}  // namespace tolvex
