#pragma once
// A small workspace root on disk for tab, session, draft, history and link tests: the root holds
// collection "Shop" (c1: request r1 "one", folder f1 "Folder" with request r2 "two") and "Other"
// (c2: request r3 "three"), environment e1 "dev" and flow fl1; the sub-workspace "team" holds
// collection "Team" (c9: request r9 "nine").
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "l10n/strings.h"
#include "models/collection.h"
#include "models/environment.h"
#include "models/flow.h"
#include "services/storage/app_config.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "support/app_state_access.h"
#include "support/fake_clock.h"
#include "support/memory_keychain.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"

namespace tolvex::test {

inline Item requestItem(const std::string& id, const std::string& name, const std::string& url) {
    RequestData request;
    request.url = url;
    Item item = Item::newRequest(name, std::move(request));
    item.id = id;
    return item;
}

class TabsWorkspace {
public:
    TabsWorkspace() {
        setStringsLocale("en");
        clock.advance(10'000);
        Collection shop;
        shop.id = "c1";
        shop.name = "Shop";
        shop.items.push_back(requestItem("r1", "one", "https://one.test"));
        Item folder(true, "Folder", "f1");
        folder.items.push_back(requestItem("r2", "two", "https://two.test"));
        shop.items.push_back(std::move(folder));
        Collection other;
        other.id = "c2";
        other.name = "Other";
        other.items.push_back(requestItem("r3", "three", "https://three.test"));
        Environment dev;
        dev.id = "e1";
        dev.name = "dev";
        Flow flow;
        flow.id = "fl1";
        flow.name = "Checkout";
        Collection team;
        team.id = "c9";
        team.name = "Team";
        team.items.push_back(requestItem("r9", "nine", "https://nine.test"));
        EXPECT_TRUE(Storage::ensureLayout(root.path()).ok());
        EXPECT_TRUE(Storage::saveCollection(root.path(), shop).ok());
        EXPECT_TRUE(Storage::saveCollection(root.path(), other).ok());
        EXPECT_TRUE(Storage::saveEnvironment(root.path(), dev).ok());
        EXPECT_TRUE(Storage::saveFlow(root.path(), flow).ok());
        EXPECT_TRUE(Storage::ensureLayout(teamPath()).ok());
        EXPECT_TRUE(Storage::saveCollection(teamPath(), team).ok());
        Storage::resetDiskCache();
        AppConfig::setActiveWorkspace(root.path());
    }
    ~TabsWorkspace() { setStringsLocale("es"); }

    std::string teamPath() const { return root.path() + "/team"; }

    // A new application state with the root opened.
    std::unique_ptr<AppState> open() {
        auto state = std::make_unique<AppState>();
        runTask(state->openWorkspace(root.path()));
        return state;
    }

    TempDataDir data;
    FakeClock clock;
    MemoryKeychain keychain;
    TempWorkspace root;
};

// The references of the open tabs, in order, "*" before a pinned one.
inline std::vector<std::string> tabRefs(AppState& state) {
    std::vector<std::string> out;
    for (const auto& tab : state.tabs()) out.push_back((tab->pinned ? "*" : "") + test::AppStateAccess::tabRef(state, *tab));
    return out;
}

inline std::string activeRef(AppState& state) {
    const auto tab = state.activeTab();
    return tab ? test::AppStateAccess::tabRef(state, *tab) : std::string();
}

}  // namespace tolvex::test
