#pragma once
// The floor the benches compare against: a minimal HTTP/1.1 server on 127.0.0.1 in plain
// sockets, one blocking thread per connection, answering every request with a response built
// once. It reads a request head up to its blank line and writes the prepared bytes; nothing else.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvex::bench {

class StaticHttpServer {
public:
    // `bodies`: the body answered for each path; any other path gets the first one.
    explicit StaticHttpServer(std::map<std::string, std::string> bodies, std::string contentType = "text/plain");
    ~StaticHttpServer();
    StaticHttpServer(const StaticHttpServer&) = delete;
    StaticHttpServer& operator=(const StaticHttpServer&) = delete;

    int port() const { return port_; }

private:
    void acceptLoop();
    void serve(int fd);
    const std::string& responseFor(const std::string& path) const;

    std::map<std::string, std::string> responses_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<int> connections_;
};

// A StaticHttpServer in a child process, so the bench process's CPU time is the client's alone.
// Make it first thing in main(), before any thread exists (it forks); the child ends with it.
class StaticServerProcess {
public:
    explicit StaticServerProcess(std::map<std::string, std::string> bodies, std::string contentType = "text/plain");
    ~StaticServerProcess();
    StaticServerProcess(const StaticServerProcess&) = delete;
    StaticServerProcess& operator=(const StaticServerProcess&) = delete;

    // 0 when the child did not start.
    int port() const { return port_; }

private:
    int child_ = -1;
    int port_ = 0;
};

}  // namespace tolvex::bench
