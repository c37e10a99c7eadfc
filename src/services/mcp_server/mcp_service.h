#pragma once
// The application's MCP server as the rest of the application sees it: started and stopped for
// the application state on a loopback port, read for its state, and given three hooks by the
// root view. This build carries no server yet: a start answers an error text and nothing is
// ever bound, so the glue and the views work unchanged once a real server takes this place.
#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

namespace tolvex {

class AppState;

enum class McpDecision { allowOnce, allowSession, deny };

class McpService {
public:
    virtual ~McpService() = default;

    // The single server object.
    static McpService& instance();
    // Puts another server in place (the real one, or a test double); nullptr restores the default.
    static void setInstance(McpService* service);

    // (Re)starts the loopback server for the application state; none or an error text.
    virtual QCoro::Task<std::optional<std::string>> start(AppState* appState, int port);
    virtual QCoro::Task<void> stop();
    virtual bool running() const { return false; }
    // The bound port while running; the `mcpPort` setting otherwise.
    virtual int effectivePort() const;
    // The command line that registers the running server with an agent's command-line client.
    virtual std::string connectCommand() const { return {}; }
    // The token of the current start; empty while stopped.
    virtual std::string sessionToken() const { return {}; }

    std::function<McpDecision(const std::string& tool, const std::string& description)> confirmHook;
    std::function<void(const std::string& text)> noticeHook;
    std::function<bool(const std::string& clientName)> oauthApproveHook;
};

}  // namespace tolvex
