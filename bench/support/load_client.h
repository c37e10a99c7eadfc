#pragma once
// A small HTTP/1.1 load client for the benches: `connections` keep-alive connections to
// 127.0.0.1, each sending one request (a GET of a path, or one given whole) and waiting for the
// whole answer before the next. The connections are shared out among up to kLoadThreads epoll
// threads (as wrk -t4 does), so that a fast server is not measured through one client thread's
// ceiling. Bounded in time; reports throughput and latency percentiles.
#include <chrono>
#include <string>

namespace tolvex::bench {

inline constexpr int kLoadThreads = 4;

struct LoadResult {
    long requests = 0;
    long failures = 0;     // connections lost, malformed or non-2xx answers
    double perSecond = 0;  // answered requests per second
    double p50Ms = 0;
    double p99Ms = 0;
    double maxMs = 0;
};

LoadResult runLoad(int port, const std::string& path, int connections, std::chrono::milliseconds duration);
// The same with a whole HTTP/1.1 request of the caller's (a POST with its headers and body),
// sent unchanged on every connection; answers must carry a Content-Length.
LoadResult runLoadRequest(int port, const std::string& request, int connections, std::chrono::milliseconds duration);

}  // namespace tolvex::bench
