/*
 * Keeps the one place where the WebSocket factory is installed and fetched.
 */
#include "services/websocket/ws_connection.h"

#include "core/late_library.h"

namespace tolvex {

namespace {

ModuleEntry<WsConnection::Factory>& factoryEntry() {
    // Built on first use, so a module can install its factory while its own static objects are
    // still being initialised.
    static ModuleEntry<WsConnection::Factory> entry("libtolvex_ws.so", "the WebSocket module (libtolvex_ws.so)");
    return entry;
}

}  // namespace

void WsConnection::install(Factory factory) { factoryEntry().install(factory); }

WsConnection::Factory WsConnection::installed() { return factoryEntry().installed(); }

WsConnection::Factory WsConnection::factory() { return factoryEntry().get(); }

}  // namespace tolvex
