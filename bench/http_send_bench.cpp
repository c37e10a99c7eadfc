// HttpService::send against a raw libcurl loop that reuses one easy handle, both fetching the
// same bodies (1 KB and 1 MB) from a minimal static server on 127.0.0.1 that answers faster than
// either client. The two run interleaved in rounds, so a noisy machine slows both alike; each
// round gives a ratio and the median ratio is reported next to its ceiling.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <curl/curl.h>
#include <qcoro/qcorotask.h>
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
constexpr int kRounds = 7;

long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

size_t collect(char* data, size_t size, size_t count, void* userp) {
    static_cast<std::string*>(userp)->append(data, size * count);
    return size * count;
}

// `count` GETs of the URL on one reused easy handle; the body kept as our send keeps it.
double rawLoopNs(CURL* easy, const std::string& url, int count, size_t expected, int& failures) {
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        body.clear();
        if (curl_easy_perform(easy) != CURLE_OK || body.size() != expected) ++failures;
    }
    return static_cast<double>(timer.nsecsElapsed());
}

double oursNs(const std::string& url, int count, size_t expected, int& failures) {
    auto loop = [&]() -> QCoro::Task<void> {
        for (int i = 0; i < count; ++i) {
            PreparedRequest p;
            p.method = "GET";
            p.url = url;
            const HttpResult r = co_await HttpService::send(std::move(p));
            if (r.statusCode != 200 || r.bodyBytes.size() != expected || r.bodyText.size() != expected) ++failures;
        }
    };
    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(loop());
    return static_cast<double>(timer.nsecsElapsed());
}

void compare(benchmark::State& state, const std::string& path, size_t bodySize, int perRound) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    bench::StaticHttpServer server(std::map<std::string, std::string>{{path, std::string(bodySize, 'x')}});
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + path;
    CURL* easy = curl_easy_init();
    int failures = 0;
    // Warm both: connections open, caches filled.
    rawLoopNs(easy, url, perRound / 10 + 1, bodySize, failures);
    oursNs(url, perRound / 10 + 1, bodySize, failures);
    for (auto _ : state) {
        std::vector<double> ratios;
        double raw = 0, ours = 0;
        const long rssBefore = residentKb();
        for (int round = 0; round < kRounds; ++round) {
            const double r = rawLoopNs(easy, url, perRound, bodySize, failures);
            const double o = oursNs(url, perRound, bodySize, failures);
            raw += r;
            ours += o;
            ratios.push_back(o / r);
        }
        std::sort(ratios.begin(), ratios.end());
        const double median = ratios[ratios.size() / 2];
        const double n = static_cast<double>(kRounds) * perRound;
        state.counters["ours_us"] = ours / n / 1000.0;
        state.counters["raw_curl_us"] = raw / n / 1000.0;
        state.counters["ratio"] = median;
        state.counters["ceiling"] = kCeiling;
        state.counters["rss_growth_kb"] = static_cast<double>(residentKb() - rssBefore);
        state.counters["failures"] = failures;
        std::printf("%s body: HttpService::send %.1f us, raw libcurl loop %.1f us per request; ratio %.2f "
                    "(ceiling %.1f) %s\n",
                    bodySize >= (1 << 20) ? "1 MB" : "1 KB", ours / n / 1000.0, raw / n / 1000.0, median, kCeiling,
                    median <= kCeiling && failures == 0 ? "MET" : "NOT MET");
    }
    curl_easy_cleanup(easy);
}

void BM_Send1KBVersusRawCurl(benchmark::State& state) { compare(state, "/1k", 1024, 2000); }
void BM_Send1MBVersusRawCurl(benchmark::State& state) { compare(state, "/1m", 1 << 20, 100); }

BENCHMARK(BM_Send1KBVersusRawCurl)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Send1MBVersusRawCurl)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
