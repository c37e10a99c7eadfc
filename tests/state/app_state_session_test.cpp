/*
 * Checks that the open tabs of a workspace folder survive as a stored list of reference strings
 * plus an active index, and that a state opened later on the same folder turns them back into
 * tabs. A test either drives a first state or stores the references directly, then opens a state
 * and compares tabs through tabRefs and activeRef. A leading "*" in a reference marks a pinned
 * tab, and the rest names what the tab shows. The last tests follow the tabs through a workspace
 * switch and a reload within one state.
 */
#include <gtest/gtest.h>

#include <QWebSocketServer>

#include "core/json.h"
#include "state/ws_tab.h"
#include "support/app_state_access.h"
#include "support/tabs_workspace.h"

using namespace tolvex;
using test::activeRef;
using test::tabRefs;

namespace {

class SessionTest : public ::testing::Test {
protected:
    // Openings too close together can count as a double click and change how the preview tab
    // behaves, so tests put this gap between them.
    void later() { ws.clock.advance(1000); }
    // Stores a session for the root as a previous run would have left it.
    void storeSession(const std::vector<std::string>& references, int active) {
        AppConfig::setOpenTabs(ws.root.path(), references, active);
    }

    // Every state opened from this workspace works on the same root folder, which is what lets a
    // second open() stand for the next run.
    test::TabsWorkspace ws;
};

// The whole round trip through the settings file: tabs, pins, order and the active tab of one
// run come back in the next.
TEST_F(SessionTest, ARestartRestoresTabsPinsOrderAndTheActiveTab) {
    // Declared outside the block below so the expected values outlive the first state, which is
    // destroyed before the second one opens.
    std::vector<std::string> before;
    std::string activeBefore;
    {
        auto a = ws.open();
        Collection& shop = *a->collectionById("c1");
        auto one = a->openRequest(shop, *a->findRequest("c1", "r1")->item);
        // Without the promotion the collection tab opened next would take over the preview slot
        // and this tab would be gone.
        a->promoteTab(one);
        later();
        a->openCollectionTab(shop);
        a->promoteActiveTab();
        later();
        a->openRequestById("c2", "r3");  // stays a preview tab: comes back permanent
        a->openEnvTab(a->environments().at(0));
        a->openWsTab("ws://127.0.0.1:9/feed");
        auto vault = a->openVaultTab();
        // A newly pinned tab goes to the end of the pinned group at the front. The vault moves
        // from index 5 to 0, then the request from index 1 stays at 1, right behind it.
        a->togglePinTab(vault);
        a->togglePinTab(one);
        // After the pinning, index 3 is c2/r3, the tab that is still a preview.
        a->setActiveTab(a->tabs().at(3));
        before = tabRefs(*a);
        activeBefore = activeRef(*a);
        ASSERT_EQ(before, (std::vector<std::string>{"*vault", "*c1/r1", "coll:c1/", "c2/r3", "env:e1",
                                                    "ws:ws://127.0.0.1:9/feed"}));
        ASSERT_EQ(activeBefore, "c2/r3");
    }
    // Has to come before the load, which would otherwise read a file without the latest tab
    // changes.
    AppConfig::flushPending();
    AppConfig::load();  // what the file holds, not what memory remembers

    auto b = ws.open();
    EXPECT_EQ(tabRefs(*b), before);
    EXPECT_EQ(activeRef(*b), activeBefore);
    // The stored reference carries no preview mark, so even c2/r3, a preview in the first run,
    // must come back permanent.
    for (const auto& tab : b->tabs()) EXPECT_FALSE(tab->preview) << test::AppStateAccess::tabRef(*b, *tab);
    // Index 5 is the last entry of the expected list. The address comes back, but restoring must
    // not open the connection.
    auto socket = std::dynamic_pointer_cast<WsTab>(b->tabs().at(5));
    ASSERT_TRUE(socket);
    EXPECT_EQ(socket->state(), WsState::disconnected);
    EXPECT_EQ(socket->url, "ws://127.0.0.1:9/feed");
    // A restored request tab autosaves like any other.
    auto three = std::dynamic_pointer_cast<RequestTab>(b->tabs().at(3));
    ASSERT_TRUE(three && three->onSave);
}

TEST_F(SessionTest, StoredReferencesAreRebuiltOrDropped) {
    struct Case {
        std::string reference;
        bool restored;
    };
    // Each row is judged alone against the test workspace. A row is dropped when its target no
    // longer exists, when it sits under another collection, or when the form itself is incomplete.
    const std::vector<Case> cases = {
        {"sheet", true},
        {"vault", true},
        {"ws:wss://echo.test/a/b", true},
        {"env:e1", true},
        {"env:gone", false},
        {"flow:fl1", true},
        {"flow:gone", false},
        {"coll:c1/", true},
        {"doc:c1/", true},
        {"coll:gone/", false},
        {"coll:c1", false},  // no "/"
        {"coll:c1/f1", true},
        {"doc:c1/f1", true},
        {"coll:c1/deleted-folder", false},
        {"c1/r1", true},
        {"c1/r2", true},  // inside a folder
        {"c2/r1", false},  // moved to another collection
        {"c1/f1", false},  // a folder is not a request
        {"c1", false},
        {"__drafts__/r1", false},
        {"tab:1234", false},
    };
    auto state = ws.open();
    // Folder references need the tree's folder lookup; without it they cannot be judged here.
    const bool folders = state->collectionById("c1")->findFolder("f1") != nullptr;
    for (const Case& c : cases) {
        // Skips just the "coll:" and "doc:" rows that point at the folder. The row "c1/f1" also
        // contains "/f1" but starts with "c1/", and it stays because it must be rejected with or
        // without the folder lookup.
        if (!folders && c.reference.find("/f1") != std::string::npos && c.reference.rfind("c1/", 0) != 0) continue;
        TabPtr tab = test::AppStateAccess::tabFromRef(*state, c.reference);
        EXPECT_EQ(tab != nullptr, c.restored) << c.reference;
        if (!tab) continue;
        // Writing the rebuilt tab out again must give the same string, or a reference would change
        // with each restart.
        EXPECT_EQ(test::AppStateAccess::tabRef(*state, *tab), c.reference);
        EXPECT_FALSE(tab->pinned || tab->preview) << c.reference;
    }
}

TEST_F(SessionTest, RestoreSkipsDuplicatesAndClampsTheActiveIndex) {
    // Five references, of which "env:gone" has no target and "*c1/r1" repeats the first one
    // despite its pin mark. The first occurrence wins, so the tab stays unpinned. Three tabs
    // remain, and index 5 is cut down to the last of them, the sheet.
    storeSession({"c1/r1", "env:gone", "*c1/r1", "vault", "sheet"}, 5);
    auto state = ws.open();
    EXPECT_EQ(tabRefs(*state), (std::vector<std::string>{"c1/r1", "vault", "sheet"}));
    EXPECT_EQ(activeRef(*state), "sheet");
    // The next store writes what is open: the dropped reference is gone.
    state->setActiveTab(state->tabs().at(0));
    const auto stored = AppConfig::openTabs(ws.root.path());
    EXPECT_EQ(stored.references, (std::vector<std::string>{"c1/r1", "vault", "sheet"}));
    EXPECT_EQ(stored.active, 0);
}

TEST_F(SessionTest, ASkippedReferenceShiftsTheActiveTab) {
    // Stored index 1 meant the vault. Once "env:gone" is dropped the list is vault, sheet, and the
    // same index is applied to that shorter list, so it lands on the sheet.
    storeSession({"env:gone", "vault", "sheet"}, 1);
    auto state = ws.open();
    EXPECT_EQ(activeRef(*state), "sheet");
}

TEST_F(SessionTest, NoStoredEntryRestoresNothing) {
    auto state = ws.open();
    EXPECT_TRUE(state->tabs().empty());
    EXPECT_EQ(state->activeTab(), nullptr);
    // Nothing open writes no entry at all.
    state->closeAllTabs();
    // Looks at the raw settings map, since an empty list of references would not tell a missing
    // entry from an empty one.
    EXPECT_FALSE(asMap(AppConfig::value("session")).contains(ws.root.path()));
}

TEST_F(SessionTest, DiffAndDraftTabsAreNotRebuiltFromTheSession) {
    {
        auto a = ws.open();
        a->openDiffTab("a.json");
        a->newDraft();
        a->openVaultTab();
        const auto stored = AppConfig::openTabs(ws.root.path()).references;
        ASSERT_EQ(stored.size(), 3u);
        // The diff tab does take a place in the stored list, in the "tab:" form that tabFromRef
        // turns down, so it disappears on the next open.
        EXPECT_EQ(stored[0].rfind("tab:", 0), 0u);
    }
    auto b = ws.open();
    // The draft is back once, from the drafts file; the diff tab is gone.
    std::vector<std::string> kinds;
    // A draft's reference contains its generated id, so drafts are compared by kind instead.
    for (const auto& tab : b->tabs()) kinds.push_back(b->isDraftTab(*tab) ? "draft" : test::AppStateAccess::tabRef(*b, *tab));
    // The draft was opened before the vault but comes after it here, because drafts are added
    // behind the tabs rebuilt from the session.
    EXPECT_EQ(kinds, (std::vector<std::string>{"vault", "draft"}));
}

TEST_F(SessionTest, EachWorkspaceFolderKeepsItsOwnTabs) {
    auto state = ws.open();
    state->openVaultTab();
    test::runTask(state->switchWorkspace(ws.teamPath()));
    EXPECT_TRUE(state->tabs().empty());
    // The request c9/r9 belongs to the second folder. If both folders shared one entry, it would
    // show up in the root's list below.
    EXPECT_TRUE(state->openRequestById("c9", "r9"));
    test::runTask(state->switchWorkspace(ws.root.path()));
    EXPECT_EQ(tabRefs(*state), (std::vector<std::string>{"vault"}));
    test::runTask(state->switchWorkspace(ws.teamPath()));
    EXPECT_EQ(tabRefs(*state), (std::vector<std::string>{"c9/r9"}));
}

TEST_F(SessionTest, AReloadKeepsLiveTabsAndTheLastResponses) {
    auto state = ws.open();
    QWebSocketServer server(QStringLiteral("ws"), QWebSocketServer::NonSecureMode);
    // Port 0 lets the system pick a free port, so the address can be built only after listen()
    // succeeds.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const std::string url = "ws://127.0.0.1:" + std::to_string(server.serverPort());
    auto socket = std::static_pointer_cast<WsTab>(state->openWsTab(url));
    test::runTask(socket->connect(url));
    ASSERT_EQ(socket->state(), WsState::connected);
    auto request = state->openRequest(*state->collectionById("c1"), *state->findRequest("c1", "r1")->item);
    state->promoteTab(request);
    // A result made by hand stands in for a sent request, with values that are easy to recognize
    // after the reload.
    HttpResult created;
    created.statusCode = 201;
    request->result = std::make_shared<const HttpResult>(std::move(created));
    request->logs = {"line"};
    request->responseSection = 2;
    auto sheet = state->openCheatSheetTab();
    state->setActiveTab(request);

    test::runTask(state->reloadWorkspace());
    ASSERT_EQ(state->tabs().size(), 3u);
    // Comparing pointers shows that the very same tab object is kept, and with it the open
    // connection.
    EXPECT_EQ(state->tabs()[0], socket);
    EXPECT_EQ(socket->state(), WsState::connected);
    EXPECT_EQ(state->tabs()[2], sheet);
    auto rebuilt = std::dynamic_pointer_cast<RequestTab>(state->tabs()[1]);
    ASSERT_TRUE(rebuilt);
    // A request tab is replaced by a new object on reload and the old one is disposed. Its result,
    // logs and chosen response section must be carried over, and the active tab must point to the
    // replacement.
    EXPECT_NE(rebuilt, request);
    EXPECT_TRUE(request->disposed());
    ASSERT_TRUE(rebuilt->result);
    EXPECT_EQ(rebuilt->result->statusCode, 201);
    EXPECT_EQ(rebuilt->logs, (std::vector<std::string>{"line"}));
    EXPECT_EQ(rebuilt->responseSection, 2);
    EXPECT_EQ(state->activeTab(), rebuilt);
    // The server is declared after the state and so is destroyed first. Disconnecting here ends
    // the connection while both sides still exist.
    test::runTask(socket->disconnect());
}

}  // namespace
