// The script engine: start-up with Chai, and a typical test script run many times.
#include <benchmark/benchmark.h>

#include "services/scripts/script_runtime.h"

using namespace tolvex;

namespace {

ScriptContext typicalContext() {
    ScriptContext c;
    c.environment = {{"baseUrl", "https://api.example"}, {"token", "abc123"}};
    c.collectionVariables = {{"page", "1"}};
    c.globals = {{"apiKey", "k"}};
    c.request = {{"name", "List users"}, {"method", "GET"}, {"url", "https://api.example/users"},
                 {"headers", {{"Accept", "application/json"}}}, {"body", ""}};
    std::string body = R"({"data":[)";
    for (int i = 0; i < 20; ++i) {
        if (i) body += ',';
        body += R"({"id":)" + std::to_string(i) + R"(,"name":"user )" + std::to_string(i) + R"(","active":true})";
    }
    body += R"(],"total":20})";
    c.response = Json{{"code", 200}, {"status", "OK"}, {"responseTime", 87}, {"size", body.size()}, {"body", body},
                      {"headers", {{"Content-Type", "application/json"}, {"X-Request-Id", "r-1"}}}};
    return c;
}

const char* kTypicalScript = R"JS(
pm.test("status is 200", function () { pm.response.to.have.status(200); });
pm.test("json body", function () {
  var json = pm.response.json();
  pm.expect(json.data).to.be.an("array").with.lengthOf(20);
  pm.expect(json.total).to.equal(20);
  pm.expect(json.data[0]).to.have.property("name", "user 0");
});
pm.test("content type", function () {
  pm.expect(pm.response.headers.get("content-type")).to.include("json");
});
pm.environment.set("firstId", pm.response.json().data[0].id);
console.log("users", pm.response.json().total);
)JS";

// A fresh engine, its built-ins captured and Chai loaded.
void BM_EngineStartAndChaiLoad(benchmark::State& state) {
    for (auto _ : state) {
        ScriptRuntime runtime;
        if (!runtime.asegurarChai()) state.SkipWithError(runtime.chaiError().value_or("").c_str());
        benchmark::DoNotOptimize(runtime.chaiLoaded());
    }
}
BENCHMARK(BM_EngineStartAndChaiLoad)->Unit(benchmark::kMillisecond);

// 1,000 runs of a typical test script on one warmed-up engine.
void BM_ThousandTypicalTestScripts(benchmark::State& state) {
    ScriptRuntime runtime;
    runtime.asegurarChai();
    const auto context = typicalContext();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            auto run = runtime.runNow(kTypicalScript, context);
            if (run.outcome.error || run.outcome.tests.size() != 3 || !run.outcome.tests[1].passed) {
                state.SkipWithError("typical script failed");
                return;
            }
            benchmark::DoNotOptimize(run);
        }
    }
}
BENCHMARK(BM_ThousandTypicalTestScripts)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FlowExpression(benchmark::State& state) {
    ScriptRuntime runtime;
    const Json vars = {{"subtotal", 100}};
    for (auto _ : state) benchmark::DoNotOptimize(runtime.evalExprNow("vars.subtotal * 1.16", std::nullopt, vars));
}
BENCHMARK(BM_FlowExpression)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
