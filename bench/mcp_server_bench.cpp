// The MCP server under agent load: tools/call of list_collections as JSON-RPC over HTTP POST on
// loopback with a bearer token, from 1, 8 and 32 concurrent keep-alive clients, against the
// generated workspace of 10,000 requests in 50 collections. Every call crosses from the HTTP
// workers to the UI thread and back, as it does in the application. Target: at least 5,000
// calls per second. Beside it, in interleaved rounds through the same load client, the floor: a
// minimal static server answering the same POST with the same bytes.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <httplib.h>
#include <qcoro/qcorotask.h>

#include "core/json.h"
#include "load_client.h"
#include "serve_while.h"
#include "static_http_server.h"
#include "services/mcp_server/mcp_service.h"
#include "state/app_state.h"
#include "support/bench_data.h"
#include "support/state_bench_main.h"

using namespace tolvex;

namespace {

constexpr double kTargetCallsPerSecond = 5000;

const std::string& mcpBenchBody() {
    static const std::string body = compactJson(Json{{"jsonrpc", "2.0"},
                                                     {"id", 1},
                                                     {"method", "tools/call"},
                                                     {"params", {{"name", "list_collections"}, {"arguments", Json::object()}}}});
    return body;
}

// The generated workspace, in memory: the tool reads the state, never the folder.
const Workspace& mcpBenchWorkspace() {
    static const Workspace workspace = [] {
        Workspace ws;
        ws.collections = bench::generatedCollections();
        return ws;
    }();
    return workspace;
}

// Starts the server on a free port; false (and the bench skipped) when it could not.
bool mcpBenchStart(McpService& server, AppState& app, benchmark::State& state) {
    std::optional<std::string> error = std::string("not started");
    auto start = [&]() -> QCoro::Task<void> { error = co_await server.start(&app, 0); };
    QCoro::waitFor(start());
    if (error) state.SkipWithError(error->c_str());
    return !error;
}

// The list_collections call as the server's front receives it, with the server's own token.
McpHttpRequest mcpBenchCall(const McpService& server) {
    McpHttpRequest request;
    request.method = "POST";
    request.path = "/mcp";
    request.headers["authorization"] = "Bearer " + server.sessionToken();
    request.headers["content-type"] = "application/json";
    request.body = mcpBenchBody();
    return request;
}

void BM_McpListCollectionsUnderLoad(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    AppState app;
    app.workspaceState().setWorkspace(mcpBenchWorkspace());
    McpService server;
    if (!mcpBenchStart(server, app, state)) return;
    const int port = server.effectivePort();
    const std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nAuthorization: Bearer " + server.sessionToken() +
                                "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream"
                                "\r\nContent-Length: " + std::to_string(mcpBenchBody().size()) + "\r\n\r\n" + mcpBenchBody();

    // One call first, to be sure the load measures answers and not refusals; its answer is what
    // the floor serves.
    std::optional<std::string> probe;
    std::string answerBody;
    bench::serveWhile([&] {
        httplib::Client client("127.0.0.1", port);
        client.set_bearer_token_auth(server.sessionToken());
        const auto res = client.Post("/mcp", mcpBenchBody(), "application/json");
        if (!res || res->status != 200) probe = "the probe call failed";
        else if (const Json answer = Json::parse(res->body); !answer.contains("result") || answer["result"].contains("isError"))
            probe = "the probe call answered " + res->body.substr(0, 200);
        else answerBody = res->body;
    });
    if (probe) {
        state.SkipWithError(probe->c_str());
        QCoro::waitFor(server.stop());
        return;
    }
    bench::StaticHttpServer floor(std::map<std::string, std::string>{{"/mcp", answerBody}}, "application/json; charset=utf-8");

    constexpr int kRounds = 3;
    const auto duration = std::chrono::milliseconds(1500);
    for (auto _ : state) {
        std::vector<double> rates, floorRates;
        double p50 = 0, p99 = 0;
        long failures = 0, calls = 0;
        for (int round = 0; round < kRounds; ++round) {
            bench::LoadResult load;
            bench::serveWhile([&] { load = bench::runLoadRequest(port, request, clients, duration); });
            const bench::LoadResult plain = bench::runLoadRequest(floor.port(), request, clients, duration);
            rates.push_back(load.perSecond);
            floorRates.push_back(plain.perSecond);
            p50 = std::max(p50, load.p50Ms);
            p99 = std::max(p99, load.p99Ms);
            failures += load.failures + plain.failures;
            calls += load.requests;
        }
        std::sort(rates.begin(), rates.end());
        std::sort(floorRates.begin(), floorRates.end());
        const double rate = rates[rates.size() / 2], floorRate = floorRates[floorRates.size() / 2];
        state.counters["calls_per_s"] = rate;
        state.counters["static_per_s"] = floorRate;
        state.counters["p50_ms"] = p50;
        state.counters["p99_ms"] = p99;
        state.counters["failures"] = static_cast<double>(failures);
        const bool met = rate >= kTargetCallsPerSecond && failures == 0;
        std::printf("%d client(s): %.0f calls/s (target %.0f; static server %.0f, ratio %.2f), p50 %.2f ms, p99 %.2f ms, "
                    "%ld calls, failures %ld %s\n",
                    clients, rate, kTargetCallsPerSecond, floorRate, rate / std::max(floorRate, 1.0), p50, p99, calls,
                    failures, met ? "MET" : "NOT MET");
    }
    QCoro::waitFor(server.stop());
}

// The same call handed to the server's front directly, without sockets or threads, while the
// workspace stays as it is (or, with `afterChange`, after every change to the state, so the
// answer is made afresh each time): the UI thread's share of each call, and so the ceiling of
// the loopback figures above.
void runInProcess(benchmark::State& state, bool afterChange) {
    AppState app;
    app.workspaceState().setWorkspace(mcpBenchWorkspace());
    McpService server;
    if (!mcpBenchStart(server, app, state)) return;
    const McpHttpRequest request = mcpBenchCall(server);
    for (auto _ : state) {
        if (afterChange) app.notifyListeners();
        const McpHttpResponse answer = QCoro::waitFor(server.handle(request));
        if (answer.status != 200) state.SkipWithError("the call failed");
        benchmark::DoNotOptimize(answer.body.data());
    }
    if (!afterChange)
        state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    QCoro::waitFor(server.stop());
}

void BM_McpListCollectionsInProcess(benchmark::State& state) { runInProcess(state, false); }
BENCHMARK(BM_McpListCollectionsInProcess)->Unit(benchmark::kMicrosecond);

// The cost of the first call after the user or an agent edits the workspace.
void BM_McpListCollectionsInProcessAfterChange(benchmark::State& state) { runInProcess(state, true); }
BENCHMARK(BM_McpListCollectionsInProcessAfterChange)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_McpListCollectionsUnderLoad)->Arg(1)->Arg(8)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::runStateBenchmarks(argc, argv); }
