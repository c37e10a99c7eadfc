#pragma once
// The loopback HTTP servers (the mock server and the MCP server's HTTP transport) run over
// cpp-httplib in a module of their own (libtolvex_httpd.so) that the program opens when a server
// is first started: cpp-httplib with the TLS and compression libraries it links would otherwise
// be mapped and relocated at every start. The module (or, in the tests, the same code linked in)
// installs its entry points here when it is loaded.
#include <atomic>
#include <memory>

#include "services/mock/mock_limits.h"

namespace tolvex {

class MockService;
class McpService;

// A listening server of the module.
class LoopbackServer {
public:
    virtual ~LoopbackServer() = default;
    // Closes the listening socket and waits for the server's threads; blocking.
    virtual void shutDown() = 0;
    // Set as soon as the server is told to stop: requests waiting for an answer give up.
    std::atomic<bool> stopping{false};
};

// A start's outcome: the running server and its port, or no server and the bind's errno.
struct LoopbackListen {
    std::shared_ptr<LoopbackServer> server;
    int port = -1;
    int bindErrno = 0;
};

class HttpdModule {
public:
    // Listens on 127.0.0.1 at the port (0: any free one) and answers from the service.
    using MockListener = LoopbackListen (*)(MockService& service, const MockServerLimits& limits, int port);
    using McpListener = LoopbackListen (*)(McpService& service, int port);

    // Called once each by the code that holds the servers, when it is loaded.
    static void installMock(MockListener listener);
    static void installMcp(McpListener listener);
    // What is installed now, without opening anything.
    static MockListener installedMock();
    static McpListener installedMcp();
    static bool installed() { return installedMock() && installedMcp(); }
    // The installed entry points; open the module when they are not installed yet. Throw
    // LateLibraryError (the loader's text) when the module cannot be opened or installs nothing.
    static MockListener mockListener();
    static McpListener mcpListener();
};

}  // namespace tolvex
