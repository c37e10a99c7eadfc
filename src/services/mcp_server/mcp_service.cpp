#include "services/mcp_server/mcp_service.h"

#include "l10n/strings.h"
#include "services/storage/app_config.h"

namespace tolvex {

namespace {

McpService*& installed() {
    static McpService* service = nullptr;
    return service;
}

}  // namespace

McpService& McpService::instance() {
    static McpService fallback;
    McpService* service = installed();
    return service ? *service : fallback;
}

void McpService::setInstance(McpService* service) { installed() = service; }

QCoro::Task<std::optional<std::string>> McpService::start(AppState*, int) {
    co_return std::string(str()->pick("The MCP server is not available in this build.",
                                      "El servidor MCP no está disponible en esta versión."));
}

QCoro::Task<void> McpService::stop() { co_return; }

int McpService::effectivePort() const { return AppConfig::mcpPort(); }

}  // namespace tolvex
