#include "services/websocket/ws_connection.h"

#include <atomic>

#include "core/late_library.h"

namespace tolvex {

namespace {

std::atomic<WsConnection::Factory> gWsFactory{nullptr};

LateLibrary& wsModule() {
    static LateLibrary module({besideOurLibrary("libtolvex_ws.so")}, "the WebSocket module (libtolvex_ws.so)");
    return module;
}

}  // namespace

void WsConnection::install(Factory factory) { gWsFactory.store(factory); }

WsConnection::Factory WsConnection::installed() { return gWsFactory.load(); }

WsConnection::Factory WsConnection::factory() {
    if (Factory installed = gWsFactory.load()) return installed;
    // Opening the module runs its initialiser, which installs the factory.
    wsModule().ensureOpen();
    if (Factory installed = gWsFactory.load()) return installed;
    throw LateLibraryError("the WebSocket module (libtolvex_ws.so) installed no connection factory");
}

}  // namespace tolvex
