#pragma once
// A workspace on disk opened through the application state, with a loopback server to send to:
// the common ground of the execution tests.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "l10n/strings.h"
#include "models/collection.h"
#include "models/environment.h"
#include "services/http/http_service.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "support/fake_clock.h"
#include "support/loopback_server.h"
#include "support/memory_keychain.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"

namespace tolvex::test {

// A GET request of the URL.
inline RequestData getRequest(const std::string& url) {
    RequestData r;
    r.url = url;
    return r;
}

class ExecWorkspace {
public:
    ExecWorkspace() {
        setStringsLocale("en");
        clock.advance(10'000);
        environment.name = "dev";
    }
    ~ExecWorkspace() {
        // Drop kept-alive connections, or stopping the server waits for them to time out.
        HttpService::resetClient();
        setStringsLocale("es");
    }

    // Adds a request at the top level of the collection; returns its id.
    std::string addRequest(const std::string& name, RequestData request) {
        collection.items.push_back(Item::newRequest(name, std::move(request)));
        return collection.items.back().id;
    }

    // Writes the collection and the environment, opens the folder and selects the environment.
    void open(bool selectEnvironment = true) {
        ASSERT_TRUE(Storage::ensureLayout(root.path()).ok());
        ASSERT_TRUE(Storage::saveCollection(root.path(), collection).ok());
        ASSERT_TRUE(Storage::saveEnvironment(root.path(), environment).ok());
        Storage::resetDiskCache();
        runTask(state.openWorkspace(root.path()));
        if (selectEnvironment) state.envState().selectedId = environment.id;
    }

    Collection& liveCollection() { return state.workspaceState().mutableWorkspace()->collections.at(0); }
    Item& liveItem(const std::string& id) { return *state.findRequest(collection.id, id)->item; }

    // A request tab on an item of the open collection, made active.
    std::shared_ptr<RequestTab> tab(const std::string& itemId) {
        const Item& item = liveItem(itemId);
        auto t = std::make_shared<RequestTab>(state, collection.id, item.id, *item.request);
        state.tabsState().append(t);
        state.tabsState().setActiva(t);
        return t;
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server.port()) + path; }

    TempDataDir data;
    FakeClock clock;
    MemoryKeychain keychain;
    TempWorkspace root;
    LoopbackServer server;
    Collection collection;
    Environment environment;
    AppState state;
};

}  // namespace tolvex::test
