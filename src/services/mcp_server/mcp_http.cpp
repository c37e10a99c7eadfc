// The MCP server's start and stop; the listener itself lives in the HTTP server module
// (mcp_http_listen.cpp).
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <cstring>

#include <qcoro/qcorofuture.h>

#include "core/late_library.h"
#include "core/worker_pool.h"
#include "l10n/strings.h"
#include "services/mcp_server/mcp_service.h"
#include "services/mock/loopback_httpd.h"
#include "services/storage/app_config.h"

namespace tolvex {

McpService::~McpService() {
    if (server_) server_->shutDown();
}

bool McpService::running() const { return server_ != nullptr; }

QCoro::Task<void> McpService::stop() {
    std::shared_ptr<LoopbackServer> taken = std::move(server_);
    server_.reset();
    tickState();
    if (!taken) co_return;
    // Calls waiting for a confirmation end now; their connections get no answer.
    ++stops_;
    Q_EMIT confirmClosed();
    taken->stopping = true;
    QFuture<void> shutting = QtConcurrent::run(workerPool(), [taken] { taken->shutDown(); });
    co_await shutting;
}

QCoro::Task<std::optional<std::string>> McpService::start(AppState* appState, int port) {
    QPointer<McpService> self(this);
    co_await stop();
    if (!self) co_return std::string("Servidor MCP cerrado");
    appState_ = appState;
    sessionAllowed_.clear();
    clients_.clear();
    codes_.clear();
    sessionToken_ = mcp::genToken();
    if (port < 0 || port > 65535) {
        tickState();
        co_return "Puerto " + std::to_string(port) + " ocupado: puerto no válido";
    }

    // The first start opens the HTTP server module, on a worker: the window keeps drawing.
    if (!HttpdModule::installed()) {
        QFuture<void> opening = QtConcurrent::run(workerPool(), [] {
            try {
                HttpdModule::mcpListener();
            } catch (const LateLibraryError&) {
                // Said below, on the UI thread, with the same words.
            }
        });
        co_await opening;
        if (!self) co_return std::string("Servidor MCP cerrado");
    }
    LoopbackListen listening;
    std::string unavailable;
    try {
        listening = HttpdModule::mcpListener()(*this, port);
    } catch (const LateLibraryError& e) {
        unavailable = e.what();
    }
    if (!unavailable.empty()) {
        tickState();
        co_return std::string(str()->pick("The MCP server is not available: ", "El servidor MCP no está disponible: ")) +
            unavailable;
    }
    if (!listening.server) {
        tickState();
        const int bindErrno = listening.bindErrno;
        const std::string reason = bindErrno ? std::strerror(bindErrno) : std::string("no se pudo enlazar");
        co_return "Puerto " + std::to_string(port) + " ocupado: " + reason;
    }
    server_ = std::move(listening.server);
    port_ = listening.port;
    AppConfig::setMcpBridgeToken(mcp::genToken());
    tickState();
    co_return std::nullopt;
}

}  // namespace tolvex
