// The script engine: start-up with Chai, and a typical test script run many times.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "services/scripts/js_engine.h"
#include "services/scripts/script_runtime.h"

using namespace tolvex;

namespace {

// The response agrees with what kTypicalScript asserts: 20 users, a total of 20 and "user 0"
// first. Changing the loop count or the names here makes that script's tests fail and the
// benchmark stop with an error.
ScriptContext typicalContext() {
    ScriptContext c;
    c.environment = {{"baseUrl", "https://api.example"}, {"token", "abc123"}};
    c.collectionVariables = {{"page", "1"}};
    c.globals = {{"apiKey", "k"}};
    c.request = {{"name", "List users"}, {"method", "GET"}, {"url", "https://api.example/users"},
                 {"headers", {{"Accept", "application/json"}}}, {"body", ""}};
    std::string body = R"({"data":[)";
    for (int i = 0; i < 20; ++i) {
        // The comma goes before every element but the first, which keeps the array valid JSON.
        if (i) body += ',';
        body += R"({"id":)" + std::to_string(i) + R"(,"name":"user )" + std::to_string(i) + R"(","active":true})";
    }
    body += R"(],"total":20})";
    // The size is taken from the finished body, so this must come after the last append.
    c.response = Json{{"code", 200}, {"status", "OK"}, {"responseTime", 87}, {"size", body.size()}, {"body", body},
                      {"headers", {{"Content-Type", "application/json"}, {"X-Request-Id", "r-1"}}}};
    return c;
}

// Has three pm.test blocks, and the benchmark checks for exactly three results with the JSON test
// at index 1. Adding or reordering tests means changing that check as well.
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
    // The runtime is built inside the loop, so each iteration pays for a new engine and a new load
    // of Chai; its destruction is timed too.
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
    // Loading Chai here, before the timed loop, keeps its one-time cost out of the per-script
    // figure.
    runtime.asegurarChai();
    const auto context = typicalContext();
    for (auto _ : state) {
        // One benchmark iteration is 1,000 scripts, so the milliseconds reported read directly as
        // microseconds per script: 85 ms means 85 us each.
        for (int i = 0; i < 1000; ++i) {
            auto run = runtime.runNow(kTypicalScript, context);
            // A script that fails early would look fast, so an error, a missing test or a failed
            // JSON test ends the benchmark instead of giving a time.
            if (run.outcome.error || run.outcome.tests.size() != 3 || !run.outcome.tests[1].passed) {
                state.SkipWithError("typical script failed");
                return;
            }
            benchmark::DoNotOptimize(run);
        }
    }
}
BENCHMARK(BM_ThousandTypicalTestScripts)->Unit(benchmark::kMillisecond)->Iterations(3);

// One warm `pm.test` on a test script's context, against the floor of one bare round trip into
// the engine (a trivial program evaluated and its text read back). Interleaved in rounds; the
// median per-run time is held to its ceiling of 0.1 ms.
void BM_WarmPmTest(benchmark::State& state) {
    constexpr double kCeilingUs = 100;
    // An odd number of rounds gives a true middle value, index 3 of 7 after sorting.
    constexpr int kRounds = 7, kRuns = 2000;
    ScriptRuntime runtime;
    runtime.asegurarChai();
    // A separate engine that never sees pm or Chai, so its time shows the cost of entering the
    // engine alone.
    JsEngine bare(std::chrono::seconds(10));
    const auto context = typicalContext();
    const std::string script = R"(pm.test("status is 200", function () { pm.response.to.have.status(200); });)";
    // Untimed warm-up, so first-run costs do not land in round one.
    for (int i = 0; i < 50; ++i) (void)runtime.runNow(script, context);
    for (auto _ : state) {
        std::vector<double> runUs, bareUs;
        for (int round = 0; round < kRounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < kRuns; ++i) {
                auto run = runtime.runNow(script, context);
                // This check sits inside the timed stretch; it is small beside a script run and is
                // counted in the per-run time.
                if (run.outcome.error || run.outcome.tests.size() != 1 || !run.outcome.tests[0].passed) {
                    state.SkipWithError("pm.test run failed");
                    return;
                }
            }
            // Total nanoseconds over 2,000 runs, then to microseconds: 160,000,000 ns gives 80 us
            // per run.
            runUs.push_back(static_cast<double>(timer.nsecsElapsed()) / kRuns / 1000.0);
            // Restarting here keeps the script half of the round out of the bare engine's time.
            timer.restart();
            for (int i = 0; i < kRuns; ++i) benchmark::DoNotOptimize(bare.evaluate("(function () { return \"ok\"; })()"));
            bareUs.push_back(static_cast<double>(timer.nsecsElapsed()) / kRuns / 1000.0);
        }
        std::sort(runUs.begin(), runUs.end());
        std::sort(bareUs.begin(), bareUs.end());
        // The lists are sorted separately, so the two medians may come from different rounds.
        const double us = runUs[kRounds / 2], floorUs = bareUs[kRounds / 2];
        state.counters["pm_test_us"] = us;
        state.counters["bare_engine_us"] = floorUs;
        // With 80 us against 20 us the ratio is 4. It helps tell a slow machine, where both times
        // rise, from a slower script path, where only the first does.
        state.counters["ratio_to_bare"] = us / floorUs;
        state.counters["ceiling_us"] = kCeilingUs;
        std::printf("warm pm.test: %.1f us per run (ceiling %.0f us) %s; bare engine round trip %.1f us, ratio %.1f\n",
                    us, kCeilingUs, us < kCeilingUs ? "MET" : "NOT MET", floorUs, us / floorUs);
    }
}
BENCHMARK(BM_WarmPmTest)->Iterations(1)->Unit(benchmark::kMillisecond);

// Times one small expression over a JSON variable, 100 * 1.16. The runtime is built once outside
// the loop, and this benchmark does not ask for Chai.
void BM_FlowExpression(benchmark::State& state) {
    ScriptRuntime runtime;
    const Json vars = {{"subtotal", 100}};
    for (auto _ : state) benchmark::DoNotOptimize(runtime.evalExprNow("vars.subtotal * 1.16", std::nullopt, vars));
}
BENCHMARK(BM_FlowExpression)->Unit(benchmark::kMicrosecond);

}  // namespace

// Supplies main for this program; no Qt application object is created, as the code here only uses
// Qt for its timer.
BENCHMARK_MAIN();
