#pragma once
// A real HTTP server on 127.0.0.1 with an ephemeral port, running on its own thread.
// Register handlers on server() before start().
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

namespace tolvex::test {

class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return *server_; }
    // Binds 127.0.0.1 on a free port and starts serving; false when binding failed.
    bool start();
    void stop();
    int port() const { return port_; }
    std::string url(const std::string& path = "/") const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace tolvex::test
