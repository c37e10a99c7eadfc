/*
 * Checks searching and expanding the collection tree on a workspace built in memory, with no files
 * or event loop. Expanded nodes are held as string keys, "c:" plus a collection id or "f:" plus a
 * folder id, and the tests build the same keys from the live items. Counters tell observers that
 * something happened, so the tests check when they move as well as what ends up open.
 */
#include <gtest/gtest.h>

#include "state/workspace_state.h"

using namespace tolvex;

namespace {

Item wsReq(const std::string& name, const std::string& method, const std::string& url) {
    RequestData r;
    r.method = method;
    r.url = url;
    return Item::newRequest(name, r);
}

Item wsFolder(const std::string& name, std::vector<Item> children) {
    Item f = Item::newFolder(name);
    f.items = std::move(children);
    return f;
}

class WorkspaceStateTest : public ::testing::Test {
protected:
    // Builds Shop with List, Orders/Create order and L1/L2/L3/Deep, and Billing with Invoices/Get.
    // The accessors below and the expected node counts depend on these positions.
    void SetUp() override {
        Collection shop;
        shop.name = "Shop";
        Item deep = wsReq("Deep", "GET", "https://x.test/deep");
        // This script text and the header appear in neither the name nor the URL, so finding them
        // proves that the deep search looked there.
        deep.request->test = "expect(status).to.equal(204)";
        deep.request->headers.push_back(KeyValue{"X-Trace", "abc-123"});
        Item orders = wsFolder("Orders", {wsReq("Create order", "POST", "https://x.test/orders")});
        orders.test = "folderscriptword";
        Item level1 = wsFolder("L1", {wsFolder("L2", {wsFolder("L3", {deep})})});
        shop.items = {wsReq("List", "GET", "https://x.test/items"), orders, level1};
        Collection empty;
        empty.name = "Billing";
        empty.items = {wsFolder("Invoices", {wsReq("Get", "GET", "https://x.test/inv")})};
        Workspace ws;
        ws.collections = {shop, empty};
        state.setWorkspace(ws);
    }
    // The accessors read from the state, since SetUp's own objects were copied while the tree was
    // put together. Their references hold as long as the workspace is not replaced.
    const Collection& shop() const { return state.workspace()->collections[0]; }
    const Collection& billing() const { return state.workspace()->collections[1]; }
    const Item& l1() const { return shop().items[2]; }
    const Item& deep() const { return l1().items[0].items[0].items[0]; }

    WorkspaceState state;
};

TEST_F(WorkspaceStateTest, MatchingWithAndWithoutDeepSearch) {
    struct Case {
        std::string query;
        bool deepSearch;
        const char* item;  // which item
        bool matches;
    };
    // Queries are lower case while the data is mixed, so a match also shows that case is ignored.
    // A method must match whole: "post" finds Create order, "pos" does not. Deep search adds
    // request headers and scripts, but a folder's own script stays out.
    const std::vector<Case> cases = {
        {"list", false, "list", true},       {"items", false, "list", true},  // URL
        {"post", false, "create", true},     {"pos", false, "create", false},  // whole method only
        {"abc-123", false, "deep", false},   {"abc-123", true, "deep", true},  // header value
        {"x-trace", true, "deep", true},     {"to.equal(204)", true, "deep", true},
        {"folderscriptword", true, "orders", false},
    };
    for (const auto& c : cases) {
        state.setDeepSearch(c.deepSearch);
        // A label other than the three tested here falls through to the Deep request.
        const Item& item = std::string(c.item) == "list"     ? shop().items[0]
                           : std::string(c.item) == "create" ? shop().items[1].items[0]
                           : std::string(c.item) == "orders" ? shop().items[1]
                                                             : deep();
        EXPECT_EQ(state.itemMatches(item, c.query), c.matches) << c.query << " deep=" << c.deepSearch;
    }
    // The match lies three levels below L1, so the whole subtree has to be searched.
    EXPECT_TRUE(state.subtreeMatches(l1(), "deep"));
    EXPECT_FALSE(state.collectionMatches(billing(), "deep"));
}

TEST_F(WorkspaceStateTest, FilterExpandsPathToMatchesAndKeepsItAfterClearing) {
    const int tick = state.treeTick();
    // The query is trimmed and its case ignored. Opening nodes for a filter leaves treeTick as it
    // was, unlike reveal or toggle.
    state.setTreeQuery("  DEEP ");
    EXPECT_EQ(state.treeTick(), tick);
    EXPECT_TRUE(state.isNodeExpanded("c:" + shop().id));
    EXPECT_TRUE(state.isNodeExpanded("f:" + l1().id));
    EXPECT_TRUE(state.isNodeExpanded("f:" + l1().items[0].items[0].id));
    // Orders holds no match, so it stays closed although its collection was opened.
    EXPECT_FALSE(state.isNodeExpanded("f:" + shop().items[1].id));
    EXPECT_FALSE(state.isNodeExpanded("c:" + billing().id));
    // Clearing the query does not close what the filter opened.
    state.setTreeQuery("");
    EXPECT_TRUE(state.isNodeExpanded("f:" + l1().id));

    // Only the collection's name matches: the collection opens, its folders stay closed.
    state.collapseAll();
    state.setTreeQuery("billing");
    EXPECT_TRUE(state.isNodeExpanded("c:" + billing().id));
    EXPECT_FALSE(state.isNodeExpanded("f:" + billing().items[0].id));
}

TEST_F(WorkspaceStateTest, RevealAndCounters) {
    const int tick = state.treeTick();
    // Opens four nodes in one go, yet treeTick moves by one: the whole reveal counts as a single
    // change.
    state.revelar(shop(), deep());
    EXPECT_EQ(state.treeTick(), tick + 1);
    EXPECT_EQ(state.revealTick(), 1);
    EXPECT_EQ(state.expanded().size(), 4u);  // collection and three folders
    EXPECT_EQ(WorkspaceState::ancestorFolders(shop(), deep()).size(), 3u);
    EXPECT_TRUE(WorkspaceState::ancestorFolders(shop(), shop().items[0]).empty());
    // An item that is not in the collection gives the same empty list as a top-level item, so
    // callers cannot tell the two apart from this result.
    EXPECT_TRUE(WorkspaceState::ancestorFolders(billing(), deep()).empty());

    const int t = state.treeTick();
    // The node is already open, so nothing changes and the counter stays. Each of the two toggles
    // below does change it, hence t + 2.
    state.expandNode("c:" + shop().id);
    EXPECT_EQ(state.treeTick(), t);
    state.toggleNode("c:" + shop().id);
    state.toggleNode("c:" + shop().id);
    EXPECT_EQ(state.treeTick(), t + 2);
    EXPECT_TRUE(state.isNodeExpanded("c:" + shop().id));

    state.expandAll();
    EXPECT_EQ(state.expanded().size(), 2u + 4u + 1u);  // two collections, Orders, L1-L3, Invoices
    // Returns the count from before the call, so the first request gives 0 and the second 1.
    EXPECT_EQ(state.requestFocusTreeSearch(), 0);
    EXPECT_EQ(state.requestFocusTreeSearch(), 1);
}

}  // namespace
