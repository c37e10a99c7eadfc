/*
 * Keeps the entry points of the two loopback servers, one ModuleEntry per listener type, both
 * naming the same module file. Installing, peeking and fetching go through that one entry, so they
 * share its state.
 */
#include "services/mock/loopback_httpd.h"

#include "core/late_library.h"

namespace tolvex {

namespace {

constexpr const char* kHttpdModuleFile = "libtolvex_httpd.so";
constexpr const char* kHttpdModuleName = "the HTTP server module (libtolvex_httpd.so)";

// Built on first use, so an install made from another file's static initialiser finds the entry
// already constructed.
ModuleEntry<HttpdModule::MockListener>& mockEntry() {
    static ModuleEntry<HttpdModule::MockListener> entry(kHttpdModuleFile, kHttpdModuleName);
    return entry;
}

ModuleEntry<HttpdModule::McpListener>& mcpEntry() {
    static ModuleEntry<HttpdModule::McpListener> entry(kHttpdModuleFile, kHttpdModuleName);
    return entry;
}

}  // namespace

void HttpdModule::installMock(MockListener listener) { mockEntry().install(listener); }
void HttpdModule::installMcp(McpListener listener) { mcpEntry().install(listener); }

HttpdModule::MockListener HttpdModule::installedMock() { return mockEntry().installed(); }
HttpdModule::McpListener HttpdModule::installedMcp() { return mcpEntry().installed(); }

HttpdModule::MockListener HttpdModule::mockListener() { return mockEntry().get(); }

HttpdModule::McpListener HttpdModule::mcpListener() { return mcpEntry().get(); }

}  // namespace tolvex
