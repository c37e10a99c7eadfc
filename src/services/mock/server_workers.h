#pragma once
// The threads of a loopback HTTP server (mock and MCP). A connection holds a thread only while
// a request of it is being read, handled or answered: between requests, and before its first
// one, it waits in a lobby (one epoll thread for all of them), so thousands of idle sockets
// cost file descriptors, not threads, and cannot keep a fresh request waiting for a free worker.
// The lobby holds a bounded number of connections (the longest-waiting one is closed to make
// room) and closes those idle for longer than the idle limit.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <httplib.h>

namespace tolvex {

class ServerWorkers final : public httplib::TaskQueue {
public:
    struct Limits {
        std::size_t minThreads = 8;
        std::size_t maxThreads = 512;
        // Connections waiting in the lobby at most; past it the longest-waiting one is closed.
        std::size_t maxIdle = 2048;
        // A connection that sends nothing for this long is closed.
        std::chrono::milliseconds idleTimeout{1000};
    };

    // `serve(sock)` runs on a pool thread once the connection has bytes to read (or has closed);
    // it either closes the socket or hands it back with `park`.
    ServerWorkers(Limits limits, std::function<void(int sock, ServerWorkers& workers)> serve);
    ~ServerWorkers() override;

    // httplib's accept loop hands over each accepted connection: the job only parks it, so it
    // runs at once on the accepting thread.
    void enqueue(std::function<void()> fn) override;
    // Closes every waiting connection, then lets the threads finish what they serve.
    void shutdown() override;

    // Lets the connection wait for its next bytes without a thread; served at once when it
    // already has some. After a shutdown the connection is closed instead.
    void park(int sock);
    // How many connections wait in the lobby, and how many threads exist (tests, diagnostics).
    std::size_t waiting() const;
    std::size_t threads() const;

private:
    struct Waiting {
        int sock;
        std::uint32_t generation;
        std::chrono::steady_clock::time_point since;
    };

    void runOnPool(int sock);
    void work();
    void lobby();
    // Removes the connection from the lobby's records; the lobby lock is held.
    void forgetLocked(std::list<Waiting>::iterator it);

    const Limits limits_;
    const std::function<void(int, ServerWorkers&)> serve_;

    // The pool.
    mutable std::mutex poolMutex_;
    std::condition_variable wake_;
    std::deque<int> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool poolStopping_ = false;

    // The lobby: connections in the order they began to wait.
    mutable std::mutex lobbyMutex_;
    std::list<Waiting> order_;
    std::unordered_map<int, std::list<Waiting>::iterator> bySocket_;
    std::uint32_t nextGeneration_ = 0;
    bool lobbyStopping_ = false;
    int epoll_ = -1;
    int wakeFd_ = -1;
    std::thread lobbyThread_;
};

}  // namespace tolvex
