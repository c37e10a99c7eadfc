// 2,000 sequential GETs of a 1 KB body from a loopback server: through HttpService::send (one
// shared client, kept-alive connection) against one curl process given the same 2,000 URLs
// (it reuses its connection too). Reports the time per request of each, their ratio and how much
// the resident memory grew between the first and the last quarter of our sends.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <fstream>
#include <thread>

#include <httplib.h>
#include <qcoro/qcorotask.h>
#include <unistd.h>

#include "services/http/http_service.h"

using namespace tolvex;

namespace {

constexpr int kRequests = 2000;

long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_SendVersusCurl(benchmark::State& state) {
    httplib::Server server;
    server.set_tcp_nodelay(true);
    const std::string body(1024, 'x');
    server.Get(R"(/item/(\d+))", [&](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/plain"); });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
    auto url = [port](int i) { return "http://127.0.0.1:" + std::to_string(port) + "/item/" + std::to_string(i); };

    for (auto _ : state) {
        // Ours.
        long rssQuarter = 0, rssEnd = 0;
        QElapsedTimer ours;
        ours.start();
        int failures = 0;
        for (int i = 0; i < kRequests; ++i) {
            PreparedRequest p;
            p.method = "GET";
            p.url = url(i);
            const HttpResult r = QCoro::waitFor(HttpService::send(std::move(p)));
            if (r.statusCode != 200 || r.bodyBytes.size() != body.size()) ++failures;
            if (i == kRequests / 4) rssQuarter = residentKb();
        }
        const double oursNs = static_cast<double>(ours.nsecsElapsed());
        rssEnd = residentKb();

        // curl: one process, the same URLs from a config file, bodies thrown away.
        QTemporaryDir dir;
        const std::string config = dir.filePath(QStringLiteral("urls.txt")).toStdString();
        {
            std::ofstream out(config);
            for (int i = 0; i < kRequests; ++i) out << "url = \"" << url(i) << "\"\noutput = \"/dev/null\"\n";
        }
        QProcess curl;
        QElapsedTimer theirs;
        theirs.start();
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-K"), QString::fromStdString(config)});
        curl.waitForFinished(120000);
        const double curlNs = static_cast<double>(theirs.nsecsElapsed());

        state.counters["ours_us_per_request"] = oursNs / kRequests / 1000.0;
        state.counters["curl_us_per_request"] = curlNs / kRequests / 1000.0;
        state.counters["ratio"] = oursNs / curlNs;
        state.counters["rss_growth_kb"] = static_cast<double>(rssEnd - rssQuarter);
        state.counters["failures"] = failures;
        state.counters["curl_exit"] = curl.exitCode();
    }
    server.stop();
    thread.join();
}

BENCHMARK(BM_SendVersusCurl)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
