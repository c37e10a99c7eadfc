/*
 * Puts the same sample collections on disk and into an AppState, so a test can change the tree
 * through the state and compare it with what was stored. SetUp() saves the sample, hands it to the
 * state and attaches the state to a window, which is sized but not shown. TearDown() closes
 * overlays and disposes of tabs while the state still lives.
 */
#pragma once
// A small workspace on disk behind a real AppState, for the collection tree's tests:
//   Shop (c-shop): Orders (f-orders, documented) [List orders, Archive (f-archive) [Old order]],
//                  Ping, Create user
//   Billing (c-bill): Invoices (f-inv) [Get invoice]
//   Empty (c-empty, documented)
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "l10n/strings.h"
#include "models/workspace.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "support/fake_clock.h"
#include "support/memory_keychain.h"
#include "support/temp_dirs.h"
#include "support/ui_task_capture.h"
#include "ui/app_scope.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/toast.h"

namespace tolvex::test {

inline Item treeFolder(std::string name, std::string id, std::vector<Item> children = {}) {
    Item f(true, std::move(name), std::move(id));
    f.items = std::move(children);
    return f;
}

inline Item treeRequest(std::string name, std::string id, std::string method = "GET", std::string url = {}) {
    Item r(false, std::move(name), std::move(id));
    RequestData d;
    d.method = std::move(method);
    d.url = std::move(url);
    r.request = d;
    return r;
}

inline std::vector<Collection> treeSample() {
    Collection shop;
    shop.id = "c-shop";
    shop.name = "Shop";
    // The word "needle" occurs only in this body, two folders deep, and "zebra" only in a header
    // value of "Create user"; a match on either must come from the request's content, not from a
    // name or URL.
    Item old = treeRequest("Old order", "r-old", "POST", "https://api.test/old");
    old.request->body.mode = "raw";
    old.request->body.raw = "{\"note\":\"needle\"}";
    Item orders = treeFolder("Orders", "f-orders",
                             {treeRequest("List orders", "r-list", "GET", "https://api.test/orders"),
                              treeFolder("Archive", "f-archive", {old})});
    orders.description = "Order docs";
    Item user = treeRequest("Create user", "r-user", "POST", "https://api.test/users");
    user.request->headers.push_back(KeyValue{"X-Trace", "zebra"});
    shop.items = {orders, treeRequest("Ping", "r-ping", "GET", "https://api.test/ping"), user};
    Collection bill;
    bill.id = "c-bill";
    bill.name = "Billing";
    bill.items = {treeFolder("Invoices", "f-inv", {treeRequest("Get invoice", "r-inv", "GET", "https://api.test/inv")})};
    Collection empty;
    empty.id = "c-empty";
    empty.name = "Empty";
    empty.description = "About";
    return {shop, bill, empty};
}

class TreeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
        Storage::resetDiskCache();
        Workspace ws;
        ws.path = dir.path();
        ws.collections = treeSample();
        // A failed save ends SetUp() here and the test body is skipped; TearDown() still runs.
        for (Collection& c : ws.collections) ASSERT_TRUE(Storage::saveCollection(ws.path, c));
        state.workspaceState().setWorkspace(std::move(ws));
        AppScope::install(window, state);
        window.resize(420, 700);
    }
    void TearDown() override {
        // Tests that never showed the window have no overlays to close, so the host is only asked
        // for when it is visible.
        if (window.isVisible())
            while (OverlayRoute* r = OverlayHost::of(&window).top()) r->close();
        pumpEvents();
        // Tabs are disposed of before the list lets go of them, and the events this posts run
        // while the state exists.
        for (const TabPtr& t : state.tabsState().tabs()) t->dispose();
        state.tabsState().mutableTabs().clear();
        pumpEvents();
        L10nScope::install(lookupL10n("en"));
    }
    // Both helpers dereference without a check, so the ids must exist in the current state.
    Collection& col(const std::string& id) { return *state.collectionById(id); }
    Item& item(const std::string& colId, const std::string& id) { return *col(colId).findItem(id); }
    // The collection as stored on disk now.
    Collection onDisk(const std::string& id) {
        // Without the reset the answer could come from the cache instead of the files.
        Storage::resetDiskCache();
        for (const Collection& c : Storage::load(dir.path()).collections)
            if (c.id == id) return c;
        throw std::runtime_error("not on disk: " + id);
    }

    // The order of the members matters: the data folder is redirected before the state is built,
    // and since destruction runs backwards, the window goes first, then the state, then the
    // folders.
    TempDataDir data;
    FakeClock clock;
    MemoryKeychain keychain;
    TempWorkspace dir;
    AppState state;
    QWidget window;
};

}  // namespace tolvex::test
