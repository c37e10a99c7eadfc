// The mock server: answering from a snapshot of 200 routes, one keep-alive client's round trip
// through the real server, and load at 1 and 50 connections against a minimal static server
// answering the same bytes (latency percentiles, and the throughput ratio next to its floor).
// Both servers are driven by the same load client, whose connections are shared among four
// threads: one client thread would cap the floor itself, and the ratio would measure the client.
// `mock_server_bench --serve` instead starts the server on a free port with the same workspace,
// prints "port N" and serves until stdin closes; bench/mock_server_wrk.sh drives it with wrk.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <httplib.h>

#include "core/json.h"
#include "load_client.h"
#include "serve_while.h"
#include "services/mock/mock_service.h"
#include "static_http_server.h"

namespace {

using namespace tolvex;

// 200 requests in 20 folders, each with two saved examples; "/users/:id" is the last route.
std::vector<Collection> workspace() {
    Json items = Json::array();
    for (int f = 0; f < 20; ++f) {
        Json folder = {{"name", "folder " + std::to_string(f)}, {"item", Json::array()}};
        for (int r = 0; r < 10; ++r) {
            const std::string path = "/api/v1/resource" + std::to_string(f) + "/{{id}}/child" + std::to_string(r);
            folder["item"].push_back({{"name", "req"},
                                      {"request", {{"method", "GET"}, {"url", "{{baseUrl}}" + path}}},
                                      {"response", Json::array({{{"name", "ok"}, {"code", 200}, {"body", "{}"}},
                                                                {{"name", "bad"}, {"code", 400}, {"body", "{}"}}})}});
        }
        items.push_back(folder);
    }
    const std::string body = R"({"id": 42, "name": "Ada", "roles": ["admin", "dev"], "active": true})";
    items.push_back({{"name", "Get user"},
                     {"request", {{"method", "GET"}, {"url", "{{baseUrl}}/users/:id"}}},
                     {"response", Json::array({{{"name", "ok"},
                                                {"code", 200},
                                                {"header", Json::array({{{"key", "Content-Type"}, {"value", "application/json"}}})},
                                                {"body", body}}})}});
    return {Collection::fromJson(Json{{"info", {{"name", "Bench"}}}, {"item", items}})};
}

// Starts the service on the bench workspace; the error text when it could not.
std::optional<std::string> startOnAnyPort(MockService& service) {
    std::optional<std::string> error = std::string("not started");
    auto task = [&]() -> QCoro::Task<void> { error = co_await service.start(workspace(), 0); };
    QCoro::waitFor(task());
    return error;
}

void BM_MockAnswerFromSnapshot(benchmark::State& state) {
    const MockSnapshot snapshot = MockSnapshot::build(buildMockRoutes(workspace()), "en");
    for (auto _ : state) {
        auto answer = answerMockRequest(snapshot, "GET", "/users/42", std::nullopt);
        benchmark::DoNotOptimize(answer.body.data());
    }
}
BENCHMARK(BM_MockAnswerFromSnapshot)->Unit(benchmark::kMicrosecond);

void BM_MockRoundTripKeepAlive(benchmark::State& state) {
    MockService service;
    if (auto error = startOnAnyPort(service)) {
        state.SkipWithError(error->c_str());
        return;
    }
    httplib::Client client("127.0.0.1", service.port());
    client.set_keep_alive(true);
    int n = 0;
    for (auto _ : state) {
        auto res = client.Get("/users/42");
        if (!res || res->status != 200) state.SkipWithError("request failed");
        if (++n % 256 == 0) QCoreApplication::processEvents();  // the hit counters
    }
    client.stop();
    QCoro::waitFor(service.stop());
}
BENCHMARK(BM_MockRoundTripKeepAlive)->Unit(benchmark::kMicrosecond);

// Load from another thread while this one runs the event loop (the hit counters land here).
bench::LoadResult loadWhileServing(int port, int connections, std::chrono::milliseconds duration) {
    bench::LoadResult result;
    bench::serveWhile([&] { result = bench::runLoad(port, "/users/42", connections, duration); });
    return result;
}

// The mock server and the static floor, interleaved; per connection count the medians over the
// rounds of the throughput ratio and of the mock's p50/p99 (the worst round's p99 beside them).
void BM_MockLoadVersusStaticServer(benchmark::State& state) {
    const int connections = static_cast<int>(state.range(0));
    constexpr int kRounds = 5;
    constexpr double kThroughputFloor = 0.5, kP99CeilingMs = 5;
    const auto duration = std::chrono::milliseconds(1500);
    MockService service;
    if (auto error = startOnAnyPort(service)) {
        state.SkipWithError(error->c_str());
        return;
    }
    const std::string body = answerMockRequest(MockSnapshot::build(buildMockRoutes(workspace()), "en"), "GET",
                                               "/users/42", std::nullopt)
                                 .body;
    bench::StaticHttpServer floor(std::map<std::string, std::string>{{"/users/42", body}}, "application/json");
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    for (auto _ : state) {
        std::vector<double> ratios, p50s, p99s, floorP99s;
        double mockRate = 0, floorRate = 0;
        long failures = 0;
        for (int round = 0; round < kRounds; ++round) {
            const auto mock = loadWhileServing(service.port(), connections, duration);
            const auto plain = bench::runLoad(floor.port(), "/users/42", connections, duration);
            ratios.push_back(mock.perSecond / std::max(plain.perSecond, 1.0));
            p50s.push_back(mock.p50Ms);
            p99s.push_back(mock.p99Ms);
            floorP99s.push_back(plain.p99Ms);
            mockRate += mock.perSecond / kRounds;
            floorRate += plain.perSecond / kRounds;
            failures += mock.failures + plain.failures;
        }
        const double ratio = median(ratios), p50 = median(p50s), p99 = median(p99s), floorP99 = median(floorP99s);
        const double worstP99 = *std::max_element(p99s.begin(), p99s.end());
        state.counters["mock_rps"] = mockRate;
        state.counters["static_rps"] = floorRate;
        state.counters["throughput_ratio"] = ratio;
        state.counters["p50_ms"] = p50;
        state.counters["p99_ms"] = p99;
        state.counters["static_p99_ms"] = floorP99;
        state.counters["failures"] = static_cast<double>(failures);
        const bool met = ratio >= kThroughputFloor && p99 < kP99CeilingMs && failures == 0;
        std::printf("%d connection(s): mock %.0f req/s, static server %.0f req/s, ratio %.2f (floor %.1f); mock p50 "
                    "%.2f ms, p99 %.2f ms (ceiling %.0f ms; worst round %.2f ms; static p99 %.2f ms); failures %ld %s\n",
                    connections, mockRate, floorRate, ratio, kThroughputFloor, p50, p99, kP99CeilingMs, worstP99,
                    floorP99, failures, met ? "MET" : "NOT MET");
    }
    QCoro::waitFor(service.stop());
}
BENCHMARK(BM_MockLoadVersusStaticServer)->Arg(1)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);

int serve() {
    MockService service;
    if (auto error = startOnAnyPort(service)) {
        std::fprintf(stderr, "%s\n", error->c_str());
        return 1;
    }
    std::printf("port %d\n", service.port());
    std::fflush(stdout);
    // Serve until whoever started us closes our stdin.
    QSocketNotifier stdinClosed(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinClosed, &QSocketNotifier::activated, [] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) QCoreApplication::quit();
    });
    QCoreApplication::exec();
    std::printf("answered %d\n", service.hitCount());
    QCoro::waitFor(service.stop());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) return serve();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
