#pragma once
// Time and size limits of the mock server's HTTP layer.
#include <chrono>
#include <cstddef>

namespace tolvex {

struct MockServerLimits {
    // From the first byte of a request to the end of its head.
    std::chrono::milliseconds headTimeout{5000};
    // A connection that sends nothing for this long (before its first request or between two)
    // is closed.
    std::chrono::milliseconds keepAliveIdle{1000};
    // Connections waiting for their next request without a thread; past it the one that has
    // waited longest is closed. Every client of a loopback server comes from 127.0.0.1, so the
    // bound is the server's.
    std::size_t maxIdleConnections = 2048;
    // Longest request body accepted; a longer one is answered 413.
    std::size_t maxBody = 10u * 1024 * 1024;
    std::size_t minWorkers = 8;
    std::size_t maxWorkers = 512;
    int listenBacklog = 1024;
};

}  // namespace tolvex
