// HttpService::send against a raw libcurl loop that reuses one easy handle, both fetching the
// same bodies (1 KB and 1 MB) from a minimal static server on 127.0.0.1 that answers faster than
// either client. The server runs in a child process, so this process's CPU time is the client's
// alone. The two clients run interleaved in rounds, so a noisy machine slows both alike; each
// round gives a ratio of wall time and one of CPU time (the steadier on a shared machine), and
// their medians are reported next to the ceiling, which the CPU ratio is held to.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <curl/curl.h>
#include <qcoro/qcorotask.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "services/http/http_service.h"
#include "static_http_server.h"

using namespace tolvex;

namespace {

constexpr double kCeiling = 1.2;  // ours against the raw loop
constexpr int kRounds = 15;

long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Process CPU time (user and system) in nanoseconds.
double cpuNs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ns = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_usec) * 1e3; };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// Wall and CPU time of one batch.
struct Spent {
    double wallNs = 0;
    double cpuNs = 0;
};

int serverPort = 0;

size_t collect(char* data, size_t size, size_t count, void* userp) {
    static_cast<std::string*>(userp)->append(data, size * count);
    return size * count;
}

// `count` GETs of the URL on one reused easy handle; each body is a string of its own, sized up
// front from the known length, as each of our results owns its body (a buffer cleared and reused
// would skip the allocation every kept response pays).
Spent rawLoop(CURL* easy, const std::string& url, int count, size_t expected, int& failures) {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    QElapsedTimer timer;
    timer.start();
    const double cpu = cpuNs();
    for (int i = 0; i < count; ++i) {
        std::string body;
        body.reserve(expected);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        if (curl_easy_perform(easy) != CURLE_OK || body.size() != expected) ++failures;
    }
    return {static_cast<double>(timer.nsecsElapsed()), cpuNs() - cpu};
}

Spent ours(const std::string& url, int count, size_t expected, int& failures) {
    auto loop = [&]() -> QCoro::Task<void> {
        for (int i = 0; i < count; ++i) {
            PreparedRequest p;
            p.method = "GET";
            p.url = url;
            const HttpResult r = co_await HttpService::send(std::move(p));
            if (r.statusCode != 200 || r.bodyBytes().size() != expected || r.bodyText.size() != expected) ++failures;
        }
    };
    QElapsedTimer timer;
    timer.start();
    const double cpu = cpuNs();
    QCoro::waitFor(loop());
    return {static_cast<double>(timer.nsecsElapsed()), cpuNs() - cpu};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void compare(benchmark::State& state, const std::string& path, size_t bodySize, int perRound) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::string url = "http://127.0.0.1:" + std::to_string(serverPort) + path;
    CURL* easy = curl_easy_init();
    int failures = 0;
    // Warm both: connections open, caches filled.
    rawLoop(easy, url, perRound / 10 + 1, bodySize, failures);
    ours(url, perRound / 10 + 1, bodySize, failures);
    for (auto _ : state) {
        std::vector<double> wallRatios, cpuRatios;
        double rawWall = 0, oursWall = 0, rawCpu = 0, oursCpu = 0;
        const long rssBefore = residentKb();
        for (int round = 0; round < kRounds; ++round) {
            const Spent r = rawLoop(easy, url, perRound, bodySize, failures);
            const Spent o = ours(url, perRound, bodySize, failures);
            rawWall += r.wallNs;
            oursWall += o.wallNs;
            rawCpu += r.cpuNs;
            oursCpu += o.cpuNs;
            wallRatios.push_back(o.wallNs / r.wallNs);
            cpuRatios.push_back(o.cpuNs / r.cpuNs);
        }
        const double wall = median(wallRatios), cpu = median(cpuRatios);
        const double n = static_cast<double>(kRounds) * perRound;
        state.counters["ours_us"] = oursWall / n / 1000.0;
        state.counters["raw_curl_us"] = rawWall / n / 1000.0;
        state.counters["ratio"] = wall;
        state.counters["cpu_ratio"] = cpu;
        state.counters["ceiling"] = kCeiling;
        state.counters["rss_growth_kb"] = static_cast<double>(residentKb() - rssBefore);
        state.counters["failures"] = failures;
        std::printf("%s body: HttpService::send %.1f us (%.1f us CPU), raw libcurl loop %.1f us (%.1f us CPU) per "
                    "request; ratio %.2f wall, %.2f CPU (ceiling %.1f) %s\n",
                    bodySize >= (1 << 20) ? "1 MB" : "1 KB", oursWall / n / 1000.0, oursCpu / n / 1000.0,
                    rawWall / n / 1000.0, rawCpu / n / 1000.0, wall, cpu, kCeiling,
                    cpu <= kCeiling && failures == 0 ? "MET" : "NOT MET");
    }
    curl_easy_cleanup(easy);
}

void BM_Send1KBVersusRawCurl(benchmark::State& state) { compare(state, "/1k", 1024, 1000); }
void BM_Send1MBVersusRawCurl(benchmark::State& state) { compare(state, "/1m", 1 << 20, 50); }

BENCHMARK(BM_Send1KBVersusRawCurl)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Send1MBVersusRawCurl)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const bench::StaticServerProcess server(
        std::map<std::string, std::string>{{"/1k", std::string(1024, 'x')}, {"/1m", std::string(1 << 20, 'x')}});
    serverPort = server.port();
    if (serverPort == 0) return 1;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
