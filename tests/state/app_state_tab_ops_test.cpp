/*
 * Drives the tab operations of one AppState: opening from several entry points, preview and
 * permanent tabs, activation, closing, reopening and reordering. Each test starts with no open
 * tabs on a fresh workspace and checks the result mainly as the list of references from tabRefs.
 * Several tests also follow the effects of an operation outside the list, on the tree, the panels,
 * the stored session and the files on disk.
 */
#include <gtest/gtest.h>

#include <QWebSocketServer>

#include "state/ws_tab.h"
#include "support/app_state_access.h"
#include "support/tabs_workspace.h"

using namespace tolvex;
using test::activeRef;
using test::tabRefs;

namespace {

class TabOpsTest : public ::testing::Test {
protected:
    void SetUp() override { state = ws.open(); }
    // Looked up again on each call, so a test does not hold on to a reference across operations.
    // The collection must exist, as the pointer is dereferenced unchecked.
    Collection& shop() { return *state->collectionById("c1"); }
    // Both ids must exist in the test workspace, because a failed lookup is not caught here.
    const Item& item(const std::string& collectionId, const std::string& id) { return *state->findRequest(collectionId, id)->item; }
    // Far enough from the last preview opening that no opening counts as a double click.
    void later() { ws.clock.advance(1000); }

    // Declared before the state so that it is destroyed after it. The state works on this folder
    // and this clock.
    test::TabsWorkspace ws;
    std::unique_ptr<AppState> state;
};

TEST_F(TabOpsTest, TheSameRequestFromEveryEntryPointIsOneTab) {
    state->openRequest(shop(), item("c1", "r2"));
    later();
    EXPECT_TRUE(state->openRequestById("c1", "r2"));
    later();
    // An empty return value is the success case here; the link names the collection and the item
    // by the same ids as the calls above.
    EXPECT_EQ(test::runTask(state->handleDeepLink("tolvex://open?col=c1&item=r2")), std::nullopt);
    EXPECT_EQ(tabRefs(*state), (std::vector<std::string>{"c1/r2"}));
    // Opening reveals the item: its collection and folder are expanded in the tree.
    EXPECT_TRUE(state->workspaceState().isNodeExpanded("c:c1"));
    // r2 lies inside folder f1, so the collection alone being expanded would not make it visible.
    EXPECT_TRUE(state->workspaceState().isNodeExpanded("f:f1"));
    EXPECT_EQ(state->activeCollection(), &shop());
}

TEST_F(TabOpsTest, ADraftOpensWithoutTheTreeOrTheCollectionsPanel) {
    // Starts with the left zone closed, so that a panel opened by the draft would be noticed.
    state->cerrarZona(Zona::izquierda);
    // Read after closing the zone and before the draft, so that the comparison below covers the
    // draft alone.
    const int reveals = state->workspaceState().revealTick();
    const Item draft = state->newDraft();
    EXPECT_EQ(state->abiertoEn(Zona::izquierda), std::nullopt);
    EXPECT_EQ(state->workspaceState().revealTick(), reveals);
    EXPECT_EQ(activeRef(*state), std::string("__drafts__/") + draft.id);
    // Opening a request of a collection does open the panel.
    state->openRequest(shop(), item("c1", "r1"));
    EXPECT_EQ(state->abiertoEn(Zona::izquierda), Panel::colecciones);
}

TEST_F(TabOpsTest, PreviewTabsAreReplacedAndPromotedByAFirstEdit) {
    auto first = state->openRequest(shop(), item("c1", "r1"));
    EXPECT_TRUE(first->preview);
    later();
    auto second = state->openRequest(shop(), item("c1", "r2"));
    // The second opening takes the preview slot, and the tab that held it is disposed rather than
    // merely hidden.
    EXPECT_TRUE(first->disposed());
    EXPECT_EQ(tabRefs(*state), (std::vector<std::string>{"c1/r2"}));
    // An edit makes the tab permanent, so the next preview gets a tab of its own and the list
    // grows to two.
    second->update([](RequestData& r) { r.url = "https://edited.test"; });
    EXPECT_FALSE(second->preview);
    later();
    state->openRequest(shop(), item("c1", "r1"));
    EXPECT_EQ(tabRefs(*state), (std::vector<std::string>{"c1/r2", "c1/r1"}));
}

TEST_F(TabOpsTest, PermanentKindsNeverReplaceThePreviewTab) {
    auto preview = state->openRequest(shop(), item("c1", "r1"));
    ASSERT_TRUE(preview->preview);
    state->openEnvTab(state->environments().at(0));
    state->openVaultTab();
    state->openCheatSheetTab();
    // These four openings each add a tab and leave the slot alone, which gives five tabs with the
    // preview still first.
    state->openWsTab("ws://127.0.0.1:1/x");
    EXPECT_EQ(tabRefs(*state),
              (std::vector<std::string>{"c1/r1", "env:e1", "vault", "sheet", "ws:ws://127.0.0.1:1/x"}));
    EXPECT_FALSE(preview->disposed());
    EXPECT_TRUE(preview->preview);
    // Opening them again reuses each one.
    state->openVaultTab();
    // Reuses the existing environment tab, so the count stays at five. It also activates that tab
    // and sets the addVar flag on it, which is why the active tab is the one inspected next.
    state->openEnvTabAddVar(state->environments().at(0));
    EXPECT_EQ(state->tabs().size(), 5u);
    auto env = std::dynamic_pointer_cast<EnvTab>(state->activeTab());
    ASSERT_TRUE(env);
    EXPECT_TRUE(env->addVar);
}

TEST_F(TabOpsTest, PreviewOpeningsOfEveryKindShareOneSlot) {
    state->openCollectionTab(shop());
    later();
    // Takes the slot from the collection tab, and the flow then takes it from this one, so one tab
    // is left after three openings.
    state->openDocTab(shop(), shop().findFolder("f1"));
    later();
    state->openFlowTab(state->flows().at(0));
    EXPECT_EQ(tabRefs(*state), (std::vector<std::string>{"flow:fl1"}));
    // Makes the flow tab permanent so that the next collection tab is added instead of replacing
    // it.
    state->promoteActiveTab();
    later();
    state->openCollectionTab(shop());
    later();
    state->openCollectionTab(shop());  // an open tab is shown again, not duplicated
    EXPECT_EQ(tabRefs(*state), (std::vector<std::string>{"flow:fl1", "coll:c1/"}));
}

TEST_F(TabOpsTest, WebSocketTabsForEmptyOrConnectedUrlsAreNew) {
    // With no address there is nothing to match an existing tab by, so two calls give two tabs.
    state->openWsTab();
    state->openWsTab();
    EXPECT_EQ(state->tabs().size(), 2u);

    QWebSocketServer server(QStringLiteral("ws"), QWebSocketServer::NonSecureMode);
    // Port 0 makes the system choose a free port; the address is built from the port it chose.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const std::string url = "ws://127.0.0.1:" + std::to_string(server.serverPort());
    auto first = std::static_pointer_cast<WsTab>(state->openWsTab(url));
    EXPECT_EQ(state->openWsTab(url), first);  // disconnected: reused
    test::runTask(first->connect(url));
    ASSERT_EQ(first->state(), WsState::connected);
    // A tab with a live connection is not taken over. The count goes from two empty tabs to three
    // with the first address, stays at three on reuse, and reaches four here.
    auto second = state->openWsTab(url);
    EXPECT_NE(second, first);
    EXPECT_EQ(state->tabs().size(), 4u);
    // Done while the local server still exists, since it is destroyed when the test body ends,
    // before the state.
    test::runTask(first->disconnect());
}

TEST_F(TabOpsTest, TheOneDiffTabIsReusedAndCleared) {
    auto diff = state->openDiffTab("src/a/file.json");
    // Filled in by hand so that the next opening has something to clear. Old text left under the
    // new path would show the wrong file's changes.
    diff->diffText = "--- a\n+++ b\n";
    EXPECT_EQ(state->openDiffTab("other.json"), diff);
    EXPECT_EQ(diff->path, "other.json");
    EXPECT_FALSE(diff->diffText);
    EXPECT_EQ(state->tabs().size(), 1u);
    // A diff tab is not worth a session write: nothing was stored for it.
    EXPECT_TRUE(AppConfig::openTabs(ws.root.path()).references.empty());
}

TEST_F(TabOpsTest, AdjacentActivationWrapsBothWays) {
    state->openVaultTab();                      // A
    state->openCheatSheetTab();                 // B
    state->openEnvTab(state->environments()[0]);  // C, active
    // Steps past the end: from index 2 of three tabs, one step forward is index 0.
    state->activateAdjacentTab(1);
    EXPECT_EQ(activeRef(*state), "vault");
    state->activateAdjacentTab(-1);
    EXPECT_EQ(activeRef(*state), "env:e1");
    // A step larger than the list still has to land inside it. From index 2, four back is -2,
    // which wraps to 1, the sheet. A plain % would give -2 here, because the remainder in C++
    // keeps the sign of the left side.
    state->activateAdjacentTab(-4);
    EXPECT_EQ(activeRef(*state), "sheet");
    state->activateTabByIndex(3);  // outside the list: nothing
    EXPECT_EQ(activeRef(*state), "sheet");
    state->activateTabByIndex(0);
    EXPECT_EQ(activeRef(*state), "vault");
    // Activating a tab also stores its index, without any tab being opened or closed.
    EXPECT_EQ(AppConfig::openTabs(ws.root.path()).active, 0);
}

TEST_F(TabOpsTest, CloseAllKeepsPinsAndDraftsAndSavesFirst) {
    auto request = state->openRequest(shop(), item("c1", "r1"));
    state->promoteTab(request);
    state->openVaultTab();
    auto sheet = state->openCheatSheetTab();
    // Pinning moves the sheet to the front, so it is at index 0 among the tabs that survive.
    state->togglePinTab(sheet);
    state->newDraft();
    // The edit is not saved explicitly. Closing the tab must write it before the tab is disposed,
    // or the change would be lost.
    request->update([](RequestData& r) { r.url = "https://saved-on-close.test"; });
    state->setActiveTab(request);

    state->closeAllTabs();
    // Just the count is compared, since the draft's reference contains a generated id.
    EXPECT_EQ(tabRefs(*state).size(), 2u);
    EXPECT_EQ(tabRefs(*state)[0], "*sheet");
    EXPECT_TRUE(state->isDraftTab(*state->tabs()[1]));
    EXPECT_EQ(state->activeTab(), state->tabs()[0]);
    EXPECT_TRUE(request->disposed());
    // After closing all tabs there is nothing to reopen, unlike after closing a single tab or the
    // others.
    EXPECT_FALSE(state->reopenLastClosedTab());
    // Makes the load below read the files again, so the check sees what was really written.
    Storage::resetDiskCache();
    const Workspace onDisk = Storage::load(ws.root.path());
    ASSERT_FALSE(onDisk.collections.empty());
    // Finds the collection by id so the test does not depend on the order in which collections are
    // loaded.
    const auto& c1 = onDisk.collections[0].id == "c1" ? onDisk.collections[0] : onDisk.collections[1];
    EXPECT_EQ(c1.items[0].request->url, "https://saved-on-close.test");
}

TEST_F(TabOpsTest, ClosingAndReopeningGoThroughTheSession) {
    auto request = state->openRequest(shop(), item("c1", "r1"));
    state->promoteTab(request);
    state->openVaultTab();
    // The vault was opened last and is therefore the active tab that gets closed.
    state->closeTab(state->activeTab());
    EXPECT_EQ(AppConfig::openTabs(ws.root.path()).references, (std::vector<std::string>{"c1/r1"}));
    EXPECT_TRUE(state->reopenLastClosedTab());
    EXPECT_EQ(AppConfig::openTabs(ws.root.path()).references, (std::vector<std::string>{"c1/r1", "vault"}));
    state->closeOtherTabs(state->tabs()[0]);
    EXPECT_EQ(tabRefs(*state), (std::vector<std::string>{"c1/r1"}));
    // closeOtherTabs remembers what it closed, so the vault comes back at the end of the list, at
    // index 1.
    EXPECT_TRUE(state->reopenLastClosedTab());
    // Moves the vault from index 1 to 0. The new order has to reach the stored session as well.
    state->reorderTab(1, 0);
    EXPECT_EQ(AppConfig::openTabs(ws.root.path()).references, (std::vector<std::string>{"vault", "c1/r1"}));
    state->closeTabsToRight(state->tabs()[0]);
    EXPECT_EQ(AppConfig::openTabs(ws.root.path()).references, (std::vector<std::string>{"vault"}));
    // Tabs closed to the right are not kept for reopening, and the vault closed earlier was
    // already brought back, so nothing is left.
    EXPECT_FALSE(state->reopenLastClosedTab());
}

TEST_F(TabOpsTest, TogglingTheCheatSheet) {
    // The toggle has three outcomes, tried in turn: not open, it opens; open but not active, it is
    // activated; active, it is closed.
    state->toggleCheatSheet();
    EXPECT_EQ(activeRef(*state), "sheet");
    state->openVaultTab();
    state->toggleCheatSheet();  // another tab active: activates it
    EXPECT_EQ(activeRef(*state), "sheet");
    EXPECT_EQ(state->tabs().size(), 2u);
    state->toggleCheatSheet();  // active: closes it
    EXPECT_EQ(tabRefs(*state), (std::vector<std::string>{"vault"}));
}

TEST_F(TabOpsTest, ShowingTheResponseOfADeletedRequestChangesNothing) {
    // Taken first because the failed calls must leave the zone as it was, whatever that state is.
    const auto before = state->abiertoEn(Zona::abajo);
    // Here the collection exists and the request does not; in the next call the collection is
    // missing too. Both must report false before any tab or panel is touched.
    EXPECT_FALSE(state->openRequestAndShowResponse("c1", "gone"));
    EXPECT_FALSE(state->openRequestById("nope", "r1"));
    EXPECT_EQ(state->abiertoEn(Zona::abajo), before);
    EXPECT_TRUE(state->tabs().empty());
    EXPECT_TRUE(state->openRequestAndShowResponse("c1", "r1"));
    EXPECT_EQ(state->abiertoEn(Zona::abajo), Panel::response);
}

TEST_F(TabOpsTest, TheResponsePanelFollowsTheActiveTabsResult) {
    auto withResult = state->openRequest(shop(), item("c1", "r1"));
    state->promoteTab(withResult);
    // A default result is enough, as the panel reacts to a result being present and not to its
    // contents.
    withResult->result = std::make_shared<const HttpResult>();
    auto without = state->openRequest(shop(), item("c1", "r2"));
    state->promoteTab(without);
    ASSERT_EQ(state->abiertoEn(Zona::abajo), std::nullopt);

    state->setActiveTab(withResult);  // a result: the panel shows by itself
    EXPECT_EQ(state->abiertoEn(Zona::abajo), Panel::response);
    state->setActiveTab(without);  // none: it hides again
    EXPECT_EQ(state->abiertoEn(Zona::abajo), std::nullopt);
    state->setActiveTab(withResult);
    // The panel is open at this point, so the toggle closes it. From then on even activating the
    // tab with a result must not bring it back.
    state->togglePanel(Panel::response);  // the user takes over: no more automatic changes
    EXPECT_EQ(state->abiertoEn(Zona::abajo), std::nullopt);
    state->setActiveTab(without);
    state->setActiveTab(withResult);
    EXPECT_EQ(state->abiertoEn(Zona::abajo), std::nullopt);
}

TEST_F(TabOpsTest, RecentTabsLeaveOutTheActiveOne) {
    state->openVaultTab();
    state->openCheatSheetTab();
    state->openEnvTab(state->environments()[0]);
    std::vector<std::string> recent;
    for (const auto& tab : state->recentTabs()) recent.push_back(test::AppStateAccess::tabRef(*state, *tab));
    // Most recently used first: the sheet was active just before the environment tab, and the
    // vault before that.
    EXPECT_EQ(recent, (std::vector<std::string>{"sheet", "vault"}));
}

}  // namespace
