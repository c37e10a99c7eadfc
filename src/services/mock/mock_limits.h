#pragma once
// Time and size limits of the mock server's HTTP layer.
#include <chrono>
#include <cstddef>

namespace tolvex {

struct MockServerLimits {
    // From the first byte of a request to the end of its head.
    std::chrono::milliseconds headTimeout{5000};
    // An idle keep-alive connection is closed after this.
    std::chrono::milliseconds keepAliveIdle{1000};
    // Longest request body accepted; a longer one is answered 413.
    std::size_t maxBody = 10u * 1024 * 1024;
    std::size_t minWorkers = 8;
    std::size_t maxWorkers = 512;
    int listenBacklog = 1024;
};

}  // namespace tolvex
