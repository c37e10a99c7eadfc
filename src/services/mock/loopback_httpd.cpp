#include "services/mock/loopback_httpd.h"

#include "core/late_library.h"

namespace tolvex {

namespace {

std::atomic<HttpdModule::MockListener> gMockListener{nullptr};
std::atomic<HttpdModule::McpListener> gMcpListener{nullptr};

constexpr const char* kHttpdModuleName = "the HTTP server module (libtolvex_httpd.so)";

void openHttpdModule() {
    if (HttpdModule::installed()) return;
    static LateLibrary module({besideOurLibrary("libtolvex_httpd.so")}, kHttpdModuleName);
    // Opening the module runs its initialisers, which install the entry points.
    module.ensureOpen();
    if (!HttpdModule::installed()) throw LateLibraryError(std::string(kHttpdModuleName) + " installed no server");
}

}  // namespace

void HttpdModule::installMock(MockListener listener) { gMockListener.store(listener); }
void HttpdModule::installMcp(McpListener listener) { gMcpListener.store(listener); }

HttpdModule::MockListener HttpdModule::installedMock() { return gMockListener.load(); }
HttpdModule::McpListener HttpdModule::installedMcp() { return gMcpListener.load(); }

HttpdModule::MockListener HttpdModule::mockListener() {
    openHttpdModule();
    return gMockListener.load();
}

HttpdModule::McpListener HttpdModule::mcpListener() {
    openHttpdModule();
    return gMcpListener.load();
}

}  // namespace tolvex
