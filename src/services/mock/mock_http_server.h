#pragma once
// The mock server's HTTP layer over cpp-httplib, hardened for a server any local page can reach:
// a deep listen backlog, keep-alive connections that are not cut after a fixed count, a bound on
// the time a client may take to send a request head (slow senders cannot hold workers), idle
// connections that wait without a thread (server_workers.h), request bodies read and dropped
// (never kept) and capped, a request whose Content-Length headers disagree refused with 400, and
// the Host header checked before any body is read. The MCP server uses it too.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <httplib.h>

#include "services/mock/loopback_httpd.h"
#include "services/mock/mock_limits.h"
#include "services/mock/server_workers.h"

namespace tolvex {

class MockHttpServer : public httplib::Server {
public:
    // `hostAllowed(host, localPort)`: whether a request's Host header names this server; others
    // are refused with 403 before their body is read. `refusal(status)` gives the body text of a
    // 400 (conflicting Content-Length), 403 (foreign host) or 413 (body too large) answer.
    MockHttpServer(MockServerLimits limits, std::function<bool(const std::string&, int)> hostAllowed,
                   std::function<std::string(int status)> refusal);

    // Called from a handler: the connection closes once this answer is written.
    static void closeAfterAnswer(httplib::Response& res);
    // Whether a request carries a body: one with neither Content-Length nor Transfer-Encoding
    // has none (HTTP/1.1 message framing), though httplib would read until the peer closes.
    static bool requestHasBody(const httplib::Request& req);

    // A further check of each request's head after the Host check, before any body is read:
    // true when it has answered the request itself (the connection then closes).
    void setAdmission(std::function<bool(const httplib::Request&, httplib::Response&)> admission) {
        admission_ = std::move(admission);
    }

    // Binds 127.0.0.1 at the port (0: any free one) and deepens the backlog; the bound port or -1.
    int bindLoopback(int port);

private:
    // Takes a freshly accepted connection (on the accepting thread).
    bool process_and_close_socket(socket_t sock) override;
    // Answers the connection's requests on a worker until it closes or falls idle.
    void serve(int sock, ServerWorkers& workers);

    MockServerLimits limits_;
    std::function<bool(const std::string&, int)> hostAllowed_;
    std::function<std::string(int)> refusal_;
    std::function<bool(const httplib::Request&, httplib::Response&)> admission_;
    // The task queue of the running accept loop; httplib owns it.
    std::atomic<ServerWorkers*> workers_{nullptr};
};

// A MockHttpServer with the thread of its accept loop: a running server as the core holds it.
class ListeningHttpServer final : public LoopbackServer {
public:
    template <typename... Args>
    explicit ListeningHttpServer(Args&&... args) : http(std::forward<Args>(args)...) {}
    ~ListeningHttpServer() override;

    // Binds 127.0.0.1 at the port (0: any free one) and runs the accept loop on a thread of its
    // own; no server and the bind's errno when binding failed.
    static LoopbackListen listen(std::shared_ptr<ListeningHttpServer> server, int port);
    void shutDown() override;

    MockHttpServer http;

private:
    std::thread thread_;
    std::atomic<bool> finished_{false};
};

}  // namespace tolvex
