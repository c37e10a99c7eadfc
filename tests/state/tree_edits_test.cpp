// Tree edits behind the move/copy dialog and the documentation views: the destinations offered,
// the move and copy rules by ids, and what lands on disk.
#include <gtest/gtest.h>

#include "services/storage/storage.h"
#include "state/app_state.h"
#include "state/tree_edits.h"
#include "support/fake_clock.h"
#include "support/memory_keychain.h"
#include "support/tab_fixtures.h"
#include "support/temp_dirs.h"

using namespace tolvex;

namespace {

// Ids are given by hand, so a test can name any node and notice when a copy received a new one.
Item folder(std::string name, std::string id, std::vector<Item> children = {}) {
    Item f(true, std::move(name), std::move(id));
    f.items = std::move(children);
    return f;
}

Item req(std::string name, std::string id) {
    Item r(false, std::move(name), std::move(id));
    // The request must hold a value before the next line writes through it.
    r.request = RequestData{};
    r.request->url = "https://x.test/" + r.name;
    return r;
}

// Shop: Orders { Archive { Old }, List }, Users, Ping;  Billing: Invoices
std::vector<Collection> sample() {
    Collection shop;
    shop.id = "c-shop";
    shop.name = "Shop";
    shop.items = {folder("Orders", "f-orders", {folder("Archive", "f-archive", {folder("Old", "f-old")}), req("List", "r-list")}),
                  folder("Users", "f-users"), req("Ping", "r-ping")};
    Collection billing;
    billing.id = "c-bill";
    billing.name = "Billing";
    billing.items = {folder("Invoices", "f-inv")};
    return {shop, billing};
}

// Turns each destination into "name:depth" and a space, so a whole list compares as one string. A
// row without a folder id is the collection itself. The expected texts end in a space for the same
// reason.
std::string rows(const std::vector<MoveDestination>& ds) {
    std::string out;
    for (const auto& d : ds) out += (d.folderId ? d.folderName : d.collectionName) + ":" + std::to_string(d.depth) + " ";
    return out;
}

std::vector<std::string> names(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const Item& i : items) out.push_back(i.name);
    return out;
}

}  // namespace

// The excluded id removes a folder together with everything below it, because it cannot be moved
// into itself. The filter ignores case and surrounding spaces. A match on the collection name
// keeps the collection and all its folders, while a match on a folder keeps only that row with its
// real depth, which is why Old still shows 3 with no parents above it.
TEST(MoveDestinations, ListAndFilter) {
    const auto all = sample();
    struct Case {
        const char* what;
        std::optional<std::string> excluded;
        const char* filter;
        const char* rows;
    };
    const Case cases[] = {
        {"everything, folders depth first", std::nullopt, "",
         "Shop:0 Orders:1 Archive:2 Old:3 Users:1 Billing:0 Invoices:1 "},
        {"a moved folder leaves with its subtree; its parent stays", "f-archive", "",
         "Shop:0 Orders:1 Users:1 Billing:0 Invoices:1 "},
        {"a moved request excludes nothing", "r-list", "", "Shop:0 Orders:1 Archive:2 Old:3 Users:1 Billing:0 Invoices:1 "},
        {"a collection name keeps all its folders", std::nullopt, "  SHOP ", "Shop:0 Orders:1 Archive:2 Old:3 Users:1 "},
        {"a nested folder shows without its parents", std::nullopt, "old", "Old:3 "},
        {"requests are never listed", std::nullopt, "ping", ""},
        {"no match", std::nullopt, "zzz", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rows(moveDestinations(all, c.excluded, c.filter)), c.rows);
    }
    EXPECT_TRUE(moveDestinations({}, std::nullopt, "").empty());
}

TEST(MoveDestinations, LabelNamesOnlyCollectionAndFolder) {
    const auto ds = moveDestinations(sample(), std::nullopt, "old");
    ASSERT_EQ(ds.size(), 1u);
    // Old lies under Orders and Archive, yet the label skips the folders in between. Two folders
    // with the same name in one collection therefore get the same label.
    EXPECT_EQ(destinationLabel(ds[0]), "Shop / Old");
    EXPECT_EQ(destinationLabel(moveDestinations(sample(), std::nullopt, "")[0]), "Shop");
}

class TreeEditsOnDisk : public ::testing::Test {
protected:
    // Puts the same two collections on disk and in the state, so that a test can tell a change in
    // memory from one that was written. The files are saved first because the workspace is moved
    // into the state afterwards.
    void SetUp() override {
        Storage::resetDiskCache();  // every test saves collections with the same ids
        Workspace ws;
        ws.path = dir.path();
        ws.collections = sample();
        for (Collection& c : ws.collections) ASSERT_TRUE(Storage::saveCollection(ws.path, c));
        state.workspaceState().setWorkspace(std::move(ws));
    }
    // Reads the whole workspace again on each call and returns a reference into the loaded member.
    // The next call replaces that member, so a result must be used before asking for another
    // collection.
    const Collection& onDisk(const std::string& id) {
        loaded = Storage::load(dir.path());
        for (const Collection& c : loaded.collections)
            if (c.id == id) return c;
        // There is no collection to refer to, so the test ends here with the missing id in its
        // message.
        throw std::runtime_error("collection not on disk: " + id);
    }

    test::TempDataDir data;
    test::FakeClock clock;
    test::MemoryKeychain keychain;
    test::TempWorkspace dir;
    // Declared after the folders, the clock and the keychain, so it is destroyed before them.
    AppState state;
    Workspace loaded;
};

// The arguments of moveItemInto are the item, its collection, the target folder (or nullopt for
// the top level), the target collection, whether to copy, and optionally an index. It returns the
// id of the item in its new place, or nothing when refused. The blocks below share one state and
// build on each other, so their order matters.
TEST_F(TreeEditsOnDisk, MoveAndCopyRulesByIds) {
    // Looks the collection up again on each use, so the checks see the tree as the last move left
    // it.
    const auto shop = [&]() -> Collection& { return *findCollection(state, "c-shop"); };
    // Comparing the full JSON also catches a refusal that comes too late, after the item has
    // already been taken out.
    const Json pristine = shop().toJson();
    {
        SCOPED_TRACE("into itself or its own subtree: nothing changes");
        // The target is the folder itself, then one two levels below it. Accepting either would
        // cut the branch off, as the place to insert into would leave the tree along with the
        // folder.
        EXPECT_FALSE(moveItemInto(state, "f-orders", "c-shop", std::string("f-orders"), "c-shop", false));
        EXPECT_FALSE(moveItemInto(state, "f-orders", "c-shop", std::string("f-old"), "c-shop", false));
        EXPECT_EQ(shop().toJson(), pristine);
    }
    {
        SCOPED_TRACE("unknown item, collection or a request as the folder");
        EXPECT_FALSE(moveItemInto(state, "nope", "c-shop", std::nullopt, "c-bill", false));
        EXPECT_FALSE(moveItemInto(state, "r-ping", "c-shop", std::nullopt, "c-none", false));
        // The id r-list does exist, but it is a request and cannot hold children.
        EXPECT_FALSE(moveItemInto(state, "r-ping", "c-shop", std::string("r-list"), "c-shop", false));
        EXPECT_EQ(shop().toJson(), pristine);
    }
    {
        SCOPED_TRACE("to its own parent: the end of the parent");
        // Orders held Archive and List. Archive is taken out and added at the end, which gives
        // List, Archive, and it keeps its id because this is a move.
        EXPECT_EQ(moveItemInto(state, "f-archive", "c-shop", std::string("f-orders"), "c-shop", false), "f-archive");
        EXPECT_EQ(names(shop().items[0].items), (std::vector<std::string>{"List", "Archive"}));
    }
    {
        SCOPED_TRACE("a copy inside the folder it came from is separate, with new ids");
        // A copy may go where a move may not, since the original stays in the tree.
        const auto id = moveItemInto(state, "f-orders", "c-shop", std::string("f-orders"), "c-shop", true);
        ASSERT_TRUE(id);
        EXPECT_NE(*id, "f-orders");
        const Item& orders = shop().items[0];
        ASSERT_EQ(names(orders.items), (std::vector<std::string>{"List", "Archive", "Orders"}));
        const Item& copy = orders.items[2];
        // The copy has the two children Orders had before the insertion and does not contain
        // itself.
        EXPECT_EQ(names(copy.items), (std::vector<std::string>{"List", "Archive"}));
        // New ids are needed at every depth, not just at the top, or two items in the collection
        // would answer to the same id. Names are kept.
        EXPECT_NE(copy.items[1].id, "f-archive");
        EXPECT_NE(copy.items[1].items[0].id, "f-old");
        EXPECT_EQ(copy.items[1].items[0].name, "Old");
    }
    {
        SCOPED_TRACE("an index past the old place counts without the item");
        // The index refers to the list as it was before the move. In Orders, Users, Ping the 2
        // means "before Ping"; once Orders is out, that place is 1, so the result is Users,
        // Orders, Ping.
        EXPECT_TRUE(moveItemInto(state, "f-orders", "c-shop", std::nullopt, "c-shop", false, 2));
        EXPECT_EQ(names(shop().items), (std::vector<std::string>{"Users", "Orders", "Ping"}));
        // An index beyond the end counts as the end, where Ping already was.
        EXPECT_TRUE(moveItemInto(state, "r-ping", "c-shop", std::nullopt, "c-shop", false, 99));
        EXPECT_EQ(names(shop().items), (std::vector<std::string>{"Users", "Orders", "Ping"}));
        EXPECT_EQ(names(onDisk("c-shop").items), (std::vector<std::string>{"Users", "Orders", "Ping"}));
    }
}

TEST_F(TreeEditsOnDisk, MoveBetweenCollectionsWritesBothAndFollowsTabs) {
    test::FakeLookup lookup;
    auto& tabs = state.tabsState().mutableTabs();
    // List and Archive are inside Orders, the folder to be moved. Ping lies outside it, and the
    // last tab documents the collection as a whole, so neither of those two should change
    // collection.
    auto listTab = std::make_shared<RequestTab>(lookup, "c-shop", "r-list", RequestData{});
    auto pingTab = std::make_shared<RequestTab>(lookup, "c-shop", "r-ping", RequestData{});
    auto archiveDoc = std::make_shared<DocTab>(lookup, "c-shop", std::optional<std::string>("f-archive"));
    auto shopDoc = std::make_shared<DocTab>(lookup, "c-shop", std::nullopt);
    // Fills the list directly, without going through the opening of tabs.
    tabs = {listTab, pingTab, archiveDoc, shopDoc};

    EXPECT_EQ(moveItemInto(state, "f-orders", "c-shop", std::string("f-inv"), "c-bill", false), "f-orders");
    const Collection& shop = onDisk("c-shop");
    // Checked before the next onDisk call, which reloads what this reference points into.
    EXPECT_EQ(names(shop.items), (std::vector<std::string>{"Users", "Ping"}));
    const Collection& bill = onDisk("c-bill");
    ASSERT_EQ(names(bill.items[0].items), (std::vector<std::string>{"Orders"}));
    // A move keeps the id even across collections, and the subtree goes along with its order
    // intact.
    EXPECT_EQ(bill.items[0].items[0].id, "f-orders");
    EXPECT_EQ(names(bill.items[0].items[0].items), (std::vector<std::string>{"Archive", "List"}));
    // Tabs of the moved subtree follow it; the others stay.
    EXPECT_EQ(listTab->collectionId, "c-bill");
    EXPECT_EQ(archiveDoc->collectionId, "c-bill");
    EXPECT_EQ(pingTab->collectionId, "c-shop");
    EXPECT_EQ(shopDoc->collectionId, "c-shop");
    // These tabs were built on the local lookup, while the state belongs to the fixture and lives
    // longer, so the list must let go of them before the lookup is gone.
    tabs.clear();
}

TEST_F(TreeEditsOnDisk, CopyWritesOnlyTheTargetWithNewIds) {
    const auto before = Storage::load(dir.path());
    const auto id = moveItemInto(state, "r-ping", "c-shop", std::nullopt, "c-bill", true);
    ASSERT_TRUE(id);
    EXPECT_NE(*id, "r-ping");
    // The original stays where it was in the source collection.
    EXPECT_EQ(names(onDisk("c-shop").items), (std::vector<std::string>{"Orders", "Users", "Ping"}));
    const Collection& bill = onDisk("c-bill");
    ASSERT_EQ(names(bill.items), (std::vector<std::string>{"Invoices", "Ping"}));
    // The id returned is the one of the copy, and it is the same one that reached the disk.
    EXPECT_EQ(bill.items[1].id, *id);
    EXPECT_EQ(bill.items[1].request->url, "https://x.test/Ping");
}

TEST_F(TreeEditsOnDisk, RefusedMoveWritesNothing) {
    const auto stamp = Storage::lastWorkspaceWrite();
    // Moves time on, so that a write made by the refused call would leave a different stamp.
    // Without this step, one in the same instant could go unnoticed.
    clock.advance(5000);
    EXPECT_FALSE(moveItemInto(state, "f-orders", "c-shop", std::string("f-old"), "c-shop", false));
    EXPECT_EQ(Storage::lastWorkspaceWrite(), stamp);
    EXPECT_EQ(names(onDisk("c-shop").items), (std::vector<std::string>{"Orders", "Users", "Ping"}));
}

TEST_F(TreeEditsOnDisk, DocumentationOfCollectionsAndFolders) {
    test::FakeLookup lookup;
    const DocTab coll(lookup, "c-shop", std::nullopt);
    const DocTab fold(lookup, "c-shop", std::string("f-old"));
    // A tab may outlive its folder. Writing to it then returns false and reading gives nullopt,
    // which is distinct from an empty text.
    const DocTab gone(lookup, "c-shop", std::string("f-gone"));
    EXPECT_TRUE(setDocTabMarkdown(state, coll, "# Shop"));
    EXPECT_TRUE(setDocTabMarkdown(state, fold, "old *stuff*"));
    EXPECT_FALSE(setDocTabMarkdown(state, gone, "x"));
    EXPECT_EQ(docTabMarkdown(state, coll), "# Shop");
    EXPECT_EQ(docTabMarkdown(state, fold), "old *stuff*");
    EXPECT_EQ(docTabMarkdown(state, gone), std::nullopt);
    // Both texts belong to the same collection, the second one three folders down, so one save
    // covers them.
    ASSERT_TRUE(saveCollectionNow(state, *findCollection(state, "c-shop")));
    const Collection& shop = onDisk("c-shop");
    EXPECT_EQ(shop.description, "# Shop");
    // The path is Orders, Archive, Old.
    EXPECT_EQ(shop.items[0].items[0].items[0].description, "old *stuff*");

    // This state was never given a workspace, so the save reports failure.
    AppState empty;
    Collection c;
    EXPECT_FALSE(saveCollectionNow(empty, c));
}
