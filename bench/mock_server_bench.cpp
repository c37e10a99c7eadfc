// The mock server: answering from a snapshot of 200 routes, and one keep-alive client's round
// trip through the real server. `mock_server_bench --serve` instead starts the server on a free
// port with the same workspace, prints "port N" and serves until stdin closes; the load test
// (bench/mock_server_wrk.sh) drives it with wrk.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <httplib.h>

#include "core/json.h"
#include "services/mock/mock_service.h"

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
    std::optional<std::string> error = std::string("not started");
    auto task = [&]() -> QCoro::Task<void> { error = co_await service.start(workspace(), 0); };
    QCoro::waitFor(task());
    if (error) {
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

int serve() {
    MockService service;
    std::optional<std::string> error;
    auto task = [&]() -> QCoro::Task<void> { error = co_await service.start(workspace(), 0); };
    QCoro::waitFor(task());
    if (error) {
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
