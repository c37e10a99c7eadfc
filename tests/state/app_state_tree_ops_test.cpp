// Collection tree operations of the application state on a real workspace folder: what each
// writes, the move/copy index rules, delete and undo byte for byte, and the tabs that follow,
// close or stay.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>

#include <functional>
#include <map>

#include "l10n/strings.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "support/expect_ok.h"
#include "support/fake_clock.h"
#include "support/memory_keychain.h"
#include "support/run_task.h"
#include "support/tab_fixtures.h"
#include "support/temp_dirs.h"

using namespace tolvex;
using tolvex::test::ok;

namespace {

// Children keep the order they are passed in, and the tests rely on that order when they reach an
// item by index, such as items[0].items[0] for Archive in Shop.
Item folder(std::string name, std::string id, std::vector<Item> children = {}) {
    Item f(true, std::move(name), std::move(id));
    f.items = std::move(children);
    return f;
}

Item req(std::string name, std::string id) {
    Item r(false, std::move(name), std::move(id));
    r.request = RequestData{};
    // Reads r.name, not the parameter: name was moved from when the item was constructed.
    r.request->url = "https://x.test/" + r.name;
    return r;
}

// Leaves the collection's path unset. The tests that need a path read it from the state after the
// collection has been saved and loaded.
Collection collection(std::string id, std::string name, std::vector<Item> items = {}) {
    Collection c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.items = std::move(items);
    return c;
}

// Lists one level only, in list order. Comparing the result therefore checks order and membership
// at once, but a change in a nested folder needs its own check.
std::vector<std::string> names(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const Item& i : items) out.push_back(i.name);
    return out;
}

std::vector<std::string> names(const std::vector<Collection>& list) {
    std::vector<std::string> out;
    for (const Collection& c : list) out.push_back(c.name);
    return out;
}

// Appends ids depth first, each parent before its children, and does not clear the output first.
// Orders { Archive { Old }, List } gives f-orders, f-archive, f-old, r-list.
void allIds(const std::vector<Item>& items, std::vector<std::string>& out) {
    for (const Item& i : items) {
        out.push_back(i.id);
        allIds(i.items, out);
    }
}

using Files = std::map<std::string, QByteArray>;

// Shop: Orders { Archive { Old }, List }, Users, Ping;  Billing: Invoices
std::vector<Collection> byIdSample() {
    // A smaller tree than the one the other fixture saves: two collections, no Pong and no Due.
    // Expected orders in the tests by ids are counted from this one.
    return {collection("c-shop", "Shop",
                       {folder("Orders", "f-orders", {folder("Archive", "f-archive", {folder("Old", "f-old")}), req("List", "r-list")}),
                        folder("Users", "f-users"), req("Ping", "r-ping")}),
            collection("c-bill", "Billing", {folder("Invoices", "f-inv")})};
}

}  // namespace

// Saves a sample workspace to a temporary folder and opens it through the state, so the tests can
// compare the tree in memory with what a fresh load reads from the files. The helpers look up by
// id because operations reorder the lists and positions do not stay valid.
class TreeOps : public ::testing::Test {
protected:
    // The order matters: the layout must exist before collections are saved into it, and they must
    // be saved before the workspace is opened. A failed ASSERT here makes the framework skip the
    // test body.
    void SetUp() override {
        setStringsLocale("en");
        clock.advance(10'000);
        // Shop: Orders { Archive { Old }, List }, Users, Ping, Pong;  Billing: Invoices, Due
        std::vector<Collection> list = {
            collection("c-shop", "Shop",
                       {folder("Orders", "f-orders", {folder("Archive", "f-archive", {folder("Old", "f-old")}),
                                                      req("List", "r-list")}),
                        folder("Users", "f-users"), req("Ping", "r-ping"), req("Pong", "r-pong")}),
            collection("c-bill", "Billing", {folder("Invoices", "f-inv"), req("Due", "r-due")}),
            collection("c-admin", "Admin"),
            collection("c-docs", "Docs"),
        };
        Storage::resetDiskCache();  // every test saves collections with the same ids
        ASSERT_TRUE(Storage::ensureLayout(root.path()));
        for (Collection& c : list) ASSERT_TRUE(Storage::saveCollection(root.path(), c));
        // Reset again after the saves, so that opening the workspace does not start from what
        // these saves left in the cache.
        Storage::resetDiskCache();
        // Opening is a task, so it is run to its end here; the count below would otherwise look at
        // a state that is still loading.
        test::runTask(state.openWorkspace(root.path()));
        ASSERT_EQ(state.collections().size(), 4u);
    }

    // The locale is shared by the whole process. It is put back to "es" even when a test fails, so
    // the English of this fixture does not carry over to tests that run later.
    void TearDown() override { setStringsLocale("es"); }

    // The id must exist, because the pointer is dereferenced unchecked. The result refers into the
    // state's own list, so look it up again after an operation that adds, removes or reorders
    // collections.
    Collection& col(const std::string& id) { return *state.collectionById(id); }
    // Searches the whole tree of the collection, so nested items are found by id as well. The same
    // conditions hold as for col: an existing id, and a new lookup after the tree has changed.
    Item& item(const std::string& collectionId, const std::string& id) {
        Collection& c = col(collectionId);
        return *c.findItem(id);
    }
    // Loads the whole workspace anew on each call and keeps it in loaded. The returned reference
    // is valid until the next call: finish with one collection before asking for another.
    const Collection& onDisk(const std::string& id) {
        loaded = Storage::load(root.path());
        for (const Collection& c : loaded.collections)
            if (c.id == id) return c;
        // An exception fails the test with the missing id in its message, where returning a null
        // or empty collection would only show up later as a confusing mismatch.
        throw std::runtime_error("collection not on disk: " + id);
    }
    // Every file under "collections", by relative path, with its bytes.
    Files files() {
        // The map is sorted by path, so two results compare equal whatever order the directory is
        // walked in. Hidden files count too, but an empty directory leaves no entry and goes
        // unnoticed.
        Files out;
        const QString base = QString::fromStdString(Storage::collectionsDir(root.path()));
        QDirIterator it(base, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            // Cutting off the base leaves the leading slash, so keys look like "/Shop-...". The
            // searches for "/Ping-" and "/Shop-" depend on that slash.
            out[path.mid(base.size()).toStdString()] = f.readAll();
        }
        return out;
    }
    // The tab starts with a copy of the item's request and is appended to the state's tabs. The
    // item must be a request: for a folder the optional dereferenced here is empty.
    std::shared_ptr<RequestTab> requestTab(const std::string& collectionId, const std::string& itemId) {
        auto tab = std::make_shared<RequestTab>(state, collectionId, itemId, *item(collectionId, itemId).request);
        state.tabsState().append(tab);
        return tab;
    }
    // Without a folder id the tab shows the documentation of the collection itself. The tests use
    // that difference: such a tab stays when only a folder moves away.
    std::shared_ptr<DocTab> docTab(const std::string& collectionId, std::optional<std::string> folderId) {
        auto tab = std::make_shared<DocTab>(state, collectionId, std::move(folderId));
        state.tabsState().append(tab);
        return tab;
    }

    // The declaration order is part of the setup. Members are built top down and destroyed bottom
    // up, so the clock, keychain and folders exist before the state and outlive it.
    test::TempDataDir data;
    test::FakeClock clock;
    test::MemoryKeychain keychain;
    test::TempWorkspace root;
    AppState state;
    // Owns what onDisk returns references to; a local in that method would be gone on return.
    Workspace loaded;
};

TEST_F(TreeOps, AddingCollectionsAndFolders) {
    // The new collection goes to its place by name, not to the end: Catalog lands between Billing
    // and Docs.
    Collection& added = *ok(state.addCollection("Catalog"));
    EXPECT_EQ(added.name, "Catalog");
    EXPECT_EQ(names(state.collections()), (std::vector<std::string>{"Admin", "Billing", "Catalog", "Docs", "Shop"}));
    EXPECT_EQ(onDisk(added.id).name, "Catalog");

    // With a parent, the folder is appended to that parent's children, so Drafts follows Old
    // inside Archive. Without one, as for "Top" below, it goes to the end of the collection's top
    // level.
    const Item created = ok(state.addFolder(col("c-shop"), "Drafts", &item("c-shop", "f-archive")));
    EXPECT_TRUE(created.isFolder());
    const Item& archive = onDisk("c-shop").items[0].items[0];
    EXPECT_EQ(names(archive.items), (std::vector<std::string>{"Old", "Drafts"}));
    EXPECT_EQ(archive.items[1].id, created.id);
    ok(state.addFolder(col("c-bill"), "Top"));
    EXPECT_EQ(names(onDisk("c-bill").items), (std::vector<std::string>{"Invoices", "Due", "Top"}));
    EXPECT_TRUE(state.gitState().refreshPending());  // debounced

    // With no workspace open the call still succeeds and hands back a collection, but the list
    // stays empty.
    AppState closed;
    EXPECT_EQ(ok(closed.addCollection("Loose"))->name, "Loose");
    EXPECT_TRUE(closed.collections().empty());
}

TEST_F(TreeOps, RenamingItemsAndCollections) {
    auto ping = requestTab("c-shop", "r-ping");
    int refreshed = 0;
    QObject::connect(ping.get(), &Observable::changed, [&] { ++refreshed; });
    // Surrounding spaces are trimmed before the name is stored. The open tab does not hold its own
    // copy of the title: it shows the new name and signals a change.
    ok(state.renameItem(col("c-shop"), item("c-shop", "r-ping"), "  Ping v2 "));
    EXPECT_EQ(item("c-shop", "r-ping").name, "Ping v2");
    EXPECT_EQ(ping->title(), "Ping v2");
    // How often the tab signals is not part of the rule, only that it does so at least once.
    EXPECT_GT(refreshed, 0);
    EXPECT_EQ(onDisk("c-shop").items[2].name, "Ping v2");
    const Files after = files();
    // Renaming a request renames its file: the space becomes an underscore, giving "/Ping_v2-...".
    // The trailing dash in the pattern keeps "/Ping-" from matching that new name.
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const auto& f) { return f.first.find("/Ping-") != std::string::npos; }), 0);
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const auto& f) { return f.first.find("/Ping_v2-") != std::string::npos; }), 1);

    // A name of nothing but spaces is no error: the call succeeds and the old name stays.
    ok(state.renameItem(col("c-shop"), item("c-shop", "f-users"), "   "));
    EXPECT_EQ(item("c-shop", "f-users").name, "Users");

    // Copied as a string, because the rename below moves the collection to another position in the
    // list.
    const std::string folderPath = *col("c-shop").path;
    ok(state.renameCollection(col("c-shop"), " "));
    EXPECT_EQ(col("c-shop").name, "Shop");
    // The new name also changes the position: Aardvark sorts before Admin, so the collection goes
    // from last to first.
    ok(state.renameCollection(col("c-shop"), "Aardvark"));
    EXPECT_EQ(names(state.collections()), (std::vector<std::string>{"Aardvark", "Admin", "Billing", "Docs"}));
    EXPECT_EQ(col("c-shop").path, folderPath);  // the folder keeps its name
    EXPECT_EQ(onDisk("c-shop").name, "Aardvark");
}

TEST_F(TreeOps, DuplicatingAFolderAndARequest) {
    // The copy is placed directly after its original, so "Orders copy" sits at index 1 and pushes
    // Users to 2.
    ok(state.duplicateItem(col("c-shop"), item("c-shop", "f-orders")));
    const Collection& shop = onDisk("c-shop");
    ASSERT_EQ(names(shop.items), (std::vector<std::string>{"Orders", "Orders copy", "Users", "Ping", "Pong"}));
    std::vector<std::string> original, copied;
    // Wrapping the folder in a list of one makes its own id part of the result: f-orders,
    // f-archive, f-old and r-list, four ids on each side.
    allIds({shop.items[0]}, original);
    allIds({shop.items[1]}, copied);
    ASSERT_EQ(copied.size(), original.size());
    // New ids are needed at each depth, not only on the copied folder. Lookups go by id, so a
    // nested item that kept its id would be ambiguous within the collection.
    for (const std::string& id : copied) EXPECT_EQ(std::count(original.begin(), original.end(), id), 0) << id;
    EXPECT_EQ(names(shop.items[1].items), (std::vector<std::string>{"Archive", "List"}));
    EXPECT_TRUE(state.tabs().empty());  // a folder opens nothing

    // An item that is not in the collection comes back as it was given, as a success and without a
    // copy being made.
    Item stranger = req("Stranger", "r-none");
    EXPECT_EQ(ok(state.duplicateItem(col("c-shop"), stranger)).id, "r-none");
}

TEST_F(TreeOps, DuplicatingARequestOpensTheCopy) {
    // The suffix of a copy is taken from the current locale, hence "copia" here and "copy" in the
    // English test.
    setStringsLocale("es");
    const Item copy = ok(state.duplicateItem(col("c-shop"), item("c-shop", "r-ping")));
    EXPECT_EQ(copy.name, "Ping copia");
    EXPECT_EQ(names(onDisk("c-shop").items), (std::vector<std::string>{"Orders", "Users", "Ping", "Ping copia", "Pong"}));
    ASSERT_EQ(state.tabs().size(), 1u);
    // The cast is unchecked and relies on the single open tab being a request tab. Its item id
    // must be that of the copy, not of the original.
    EXPECT_EQ(static_cast<const RequestTab&>(*state.tabs()[0]).itemId, copy.id);
}

// The steps build on each other: each one starts from the order the previous step left, so they
// cannot be reordered or removed singly.
TEST_F(TreeOps, MoveIndexRulesWithinOneList) {
    struct Step {
        const char* what;
        const char* id;
        std::optional<size_t> index;
        std::vector<std::string> order;
    };
    // An index names a gap in the list as it is before the item is taken out. Users goes from 1 to
    // 3: removing it shifts what follows down by one, so it is inserted at 2, between Ping and
    // Pong. Moving towards the front needs no such correction.
    const Step steps[] = {
        {"from index 1 to index 3 lands at 2", "f-users", 3, {"Orders", "Ping", "Users", "Pong"}},
        {"no index: last", "f-orders", std::nullopt, {"Ping", "Users", "Pong", "Orders"}},
        {"to the front", "r-pong", 0, {"Pong", "Ping", "Users", "Orders"}},
        {"an index past the end is clamped", "r-pong", 99, {"Ping", "Users", "Orders", "Pong"}},
        {"onto its own place", "f-users", 1, {"Ping", "Users", "Orders", "Pong"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Collection& shop = col("c-shop");
        // The null folder means the top level of the target collection. Source and target are the
        // same collection here, which is the case where taking the item out shifts the index.
        const Item moved = ok(state.moveItemInto(item("c-shop", s.id), shop, nullptr, shop, false, s.index));
        EXPECT_EQ(moved.id, s.id);
        EXPECT_EQ(names(col("c-shop").items), s.order);
        EXPECT_EQ(names(onDisk("c-shop").items), s.order);
    }
}

TEST_F(TreeOps, AFolderCannotGoIntoItsOwnSubtreeButCanBeCopiedThere) {
    const Files before = files();
    // Equal bytes alone would not reveal a file rewritten with the same content. The stamp does,
    // and the clock moves on first so that a new write would carry a different time.
    const auto stamp = Storage::lastWorkspaceWrite();
    clock.advance(5000);
    Collection& shop = col("c-shop");
    // Both the folder itself and one two levels below it are refused, so the check has to cover
    // the whole subtree and not just the direct children.
    for (const char* target : {"f-orders", "f-old"}) {
        SCOPED_TRACE(target);
        // The refusal is not an error: the call succeeds and returns the item with its old id.
        const Item back = ok(state.moveItemInto(item("c-shop", "f-orders"), shop, &item("c-shop", target), shop));
        EXPECT_EQ(back.id, "f-orders");
    }
    EXPECT_EQ(files(), before);
    EXPECT_EQ(Storage::lastWorkspaceWrite(), stamp);

    // A copy may go into its own source, because the original stays where it is and no cycle can
    // arise. It keeps the plain name "Orders", unlike a duplicate, which gets a suffix.
    const Item copy = ok(state.moveItemInto(item("c-shop", "f-orders"), shop, &item("c-shop", "f-old"), shop, true));
    EXPECT_NE(copy.id, "f-orders");
    EXPECT_EQ(copy.name, "Orders");
    // Follows Orders, Archive, Old by position, the folder that received the copy.
    const Item& old = onDisk("c-shop").items[0].items[0].items[0];
    ASSERT_EQ(names(old.items), (std::vector<std::string>{"Orders"}));
    EXPECT_EQ(old.items[0].id, copy.id);
    EXPECT_EQ(names(old.items[0].items), (std::vector<std::string>{"Archive", "List"}));
}

TEST_F(TreeOps, MovingAcrossCollectionsTakesTheTabsAlong) {
    auto list = requestTab("c-shop", "r-list");
    auto ping = requestTab("c-shop", "r-ping");
    auto archiveDoc = docTab("c-shop", std::string("f-archive"));
    auto shopDoc = docTab("c-shop", std::nullopt);

    // Within one collection no tab changes.
    ok(state.moveItemInto(item("c-shop", "r-list"), col("c-shop"), nullptr, col("c-shop"), false, 0));
    EXPECT_EQ(list->collectionId, "c-shop");

    // List was taken out of Orders by the move above, so the folder carries only Archive with it.
    // That is why List's tab is still in the old collection after this step and needs a move of
    // its own.
    const Item moved = ok(state.moveItemInto(item("c-shop", "f-orders"), col("c-shop"), &item("c-bill", "f-inv"),
                                             col("c-bill"), false, std::nullopt));
    EXPECT_EQ(moved.id, "f-orders");
    EXPECT_EQ(names(onDisk("c-shop").items), (std::vector<std::string>{"List", "Users", "Ping", "Pong"}));
    const Collection& bill = onDisk("c-bill");
    ASSERT_EQ(names(bill.items[0].items), (std::vector<std::string>{"Orders"}));
    EXPECT_EQ(names(bill.items[0].items[0].items), (std::vector<std::string>{"Archive"}));
    // The tab belongs to a folder inside the moved one, so it has to be found through the subtree
    // and not by the moved id alone.
    EXPECT_EQ(archiveDoc->collectionId, "c-bill");
    EXPECT_EQ(shopDoc->collectionId, "c-shop");
    EXPECT_EQ(ping->collectionId, "c-shop");

    // The moved request's tab follows it and finds its item in the new collection.
    ok(state.moveItemInto(item("c-shop", "r-list"), col("c-shop"), nullptr, col("c-bill"), false, 0));
    EXPECT_EQ(list->collectionId, "c-bill");
    EXPECT_EQ(list->title(), "List");
    EXPECT_EQ(names(onDisk("c-bill").items), (std::vector<std::string>{"List", "Invoices", "Due"}));
    EXPECT_EQ(names(onDisk("c-shop").items), (std::vector<std::string>{"Users", "Ping", "Pong"}));

    // A copy leaves the source and its tabs as they were.
    const Item copy = ok(state.moveItemInto(item("c-shop", "r-ping"), col("c-shop"), nullptr, col("c-bill"), true));
    EXPECT_EQ(ping->collectionId, "c-shop");
    EXPECT_EQ(names(onDisk("c-shop").items), (std::vector<std::string>{"Users", "Ping", "Pong"}));
    EXPECT_EQ(onDisk("c-bill").items.back().id, copy.id);
}

// The index rules are those of item moves, again with each step starting from the order before it.
// The index is signed here: -5 counts as 0, and 99 as the end.
TEST_F(TreeOps, ReorderingCollectionsWritesTheOrder) {
    struct Step {
        const char* id;
        int index;
        std::vector<std::string> order;
    };
    // Loaded by name: Admin, Billing, Docs, Shop.
    const Step steps[] = {
        {"c-admin", 3, {"Billing", "Docs", "Admin", "Shop"}},  // the first of four to 3: third
        {"c-shop", 0, {"Shop", "Billing", "Docs", "Admin"}},
        {"c-bill", 99, {"Shop", "Docs", "Admin", "Billing"}},
        {"c-docs", -5, {"Docs", "Shop", "Admin", "Billing"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.id);
        ok(state.reorderCollection(col(s.id), s.index));
        EXPECT_EQ(names(state.collections()), s.order);
        // A fresh load must give the same order, which shows that it was written and that it takes
        // precedence over the order by name.
        EXPECT_EQ(names(Storage::load(root.path()).collections), s.order);
    }
    EXPECT_TRUE(state.gitState().refreshPending());
    // A collection the state does not hold is ignored: the call succeeds and the order stays that
    // of the last step.
    Collection stranger = collection("c-none", "None");
    ok(state.reorderCollection(stranger, 0));
    EXPECT_EQ(names(state.collections()), steps[3].order);
}

TEST_F(TreeOps, DeletingARequestAndUndoingItByteForByte) {
    const Files before = files();
    // The tabs are opened in the order Ping, Users, Pong, and Ping is made active, so deleting
    // Ping also has to choose another active tab.
    auto ping = requestTab("c-shop", "r-ping");
    auto usersDoc = docTab("c-shop", std::string("f-users"));
    auto pong = requestTab("c-shop", "r-pong");
    state.tabsState().setActiva(ping);

    // The deletion is written at once. What comes back is a function that restores the item, and
    // it must be called for anything to be undone.
    UndoAction undo = ok(state.deleteItem(col("c-shop"), item("c-shop", "r-ping")));
    ASSERT_TRUE(undo);
    EXPECT_EQ(names(onDisk("c-shop").items), (std::vector<std::string>{"Orders", "Users", "Pong"}));
    EXPECT_EQ(state.tabs(), (std::vector<TabPtr>{usersDoc, pong}));
    EXPECT_EQ(state.activeTab(), pong);  // the last remaining tab
    EXPECT_TRUE(ping->disposed());
    EXPECT_TRUE(state.tabsState().closedRefs().empty());  // not offered for reopening

    ok(undo());
    EXPECT_EQ(names(col("c-shop").items), (std::vector<std::string>{"Orders", "Users", "Ping", "Pong"}));
    // The whole map must match, so the request returns under its old file name with its old bytes,
    // and the other files are back to what they were too.
    EXPECT_EQ(files(), before);
    EXPECT_EQ(state.tabs().size(), 2u);  // the tab is not reopened

    // These calls succeed, but the undo they return is empty, and that is what EXPECT_FALSE tests.
    // An item unknown to the collection is treated this way even if another collection has it.
    Item stranger = req("Stranger", "r-none");
    EXPECT_FALSE(ok(state.deleteItem(col("c-shop"), stranger)));
    EXPECT_FALSE(ok(state.deleteItem(col("c-bill"), item("c-shop", "r-pong"))));
    EXPECT_EQ(files(), before);
}

TEST_F(TreeOps, DeletingAFolderClosesTheTabsBelowIt) {
    const Files before = files();
    auto list = requestTab("c-shop", "r-list");
    auto archiveDoc = docTab("c-shop", std::string("f-archive"));
    auto ordersDoc = docTab("c-shop", std::string("f-orders"));
    auto ping = requestTab("c-shop", "r-ping");
    // A tab of the same id in another collection is not the deleted one.
    auto bill = requestTab("c-bill", "r-due");
    int autosaves = 0;
    list->onSave = [&](RequestTab&) { ++autosaves; };
    // The edit starts an autosave, so that one is pending when the tab is closed by the deletion.
    // The assertion after it makes sure the later count of zero means something.
    list->update([](RequestData& r) { r.url = "https://edited.test"; });
    ASSERT_TRUE(list->autosavePending());
    state.tabsState().setActiva(list);

    // Three tabs belong to the subtree in different ways: a request in the folder, a nested
    // folder, and the folder itself. Ping and Due lie outside and remain, and the last of them
    // becomes active.
    UndoAction undo = ok(state.deleteItem(col("c-shop"), item("c-shop", "f-orders")));
    ASSERT_TRUE(undo);
    EXPECT_EQ(state.tabs(), (std::vector<TabPtr>{ping, bill}));
    EXPECT_EQ(state.activeTab(), bill);
    for (const auto& gone : std::vector<TabPtr>{list, archiveDoc, ordersDoc}) EXPECT_TRUE(gone->disposed());
    EXPECT_EQ(names(onDisk("c-shop").items), (std::vector<std::string>{"Users", "Ping", "Pong"}));
    clock.advance(5000);  // the closed tab's autosave is gone with it
    EXPECT_EQ(autosaves, 0);
    ok(undo());
    // The unsaved URL of the List tab must not reach the disk either, so undo brings back the
    // request as it was last written.
    EXPECT_EQ(files(), before);
    EXPECT_EQ(names(item("c-shop", "f-orders").items), (std::vector<std::string>{"Archive", "List"}));
}

TEST_F(TreeOps, DeletingACollectionAndUndoingIt) {
    const Files before = files();
    auto ping = requestTab("c-shop", "r-ping");
    auto doc = docTab("c-shop", std::nullopt);
    auto settings = std::make_shared<CollectionTab>(state, "c-shop", std::nullopt);
    state.tabsState().append(settings);
    auto due = requestTab("c-bill", "r-due");
    // Puts Shop first before the deletion. After the undo it is last, which shows that a restored
    // collection goes to its place by name and not to its former position.
    ok(state.reorderCollection(col("c-shop"), 0));

    UndoAction undo = ok(state.deleteCollection(col("c-shop")));
    EXPECT_EQ(names(state.collections()), (std::vector<std::string>{"Admin", "Billing", "Docs"}));
    // The collection's settings tab stays open, while its request and documentation tabs are
    // closed and disposed.
    EXPECT_EQ(state.tabs(), (std::vector<TabPtr>{settings, due}));
    EXPECT_TRUE(ping->disposed() && doc->disposed());
    // rfind with position 0 looks only at the start of the path, so it returns 0 exactly when the
    // path begins with "/Shop-".
    for (const auto& [path, bytes] : files()) EXPECT_NE(path.rfind("/Shop-", 0), 0u) << path;

    ok(undo());
    // Back in name order, files as they were.
    EXPECT_EQ(names(state.collections()), (std::vector<std::string>{"Admin", "Billing", "Docs", "Shop"}));
    EXPECT_EQ(files(), before);
    ok(undo());  // a second undo adds nothing
    EXPECT_EQ(state.collections().size(), 4u);
}

TEST_F(TreeOps, SavingAndDeletingFlows) {
    Flow flow;
    flow.id = "fl-1";
    flow.name = "Checkout";
    ok(state.saveFlow(flow));
    ASSERT_EQ(state.flows().size(), 1u);
    ASSERT_TRUE(state.flows()[0].path);
    // A copy of the path, since the flow is gone from the state when the file's absence is
    // checked.
    const std::string path = *state.flows()[0].path;
    EXPECT_EQ(Storage::load(root.path()).flows.at(0).name, "Checkout");

    // An editor's renamed copy keeps the flow's file.
    Flow edited = flow;
    // Unlike a request, a flow keeps its file when its name changes: the path stays equal and
    // there is still one flow.
    edited.name = "Checkout v2";
    ok(state.saveFlow(edited));
    ASSERT_EQ(state.flows().size(), 1u);
    EXPECT_EQ(state.flows()[0].path, path);
    EXPECT_EQ(Storage::load(root.path()).flows.at(0).name, "Checkout v2");

    // The flow tab is appended after the request tab and made active, so deleting the flow must
    // both close it and hand the focus to the remaining tab.
    auto tab = std::make_shared<FlowTab>(state, "fl-1");
    auto other = requestTab("c-shop", "r-ping");
    state.tabsState().append(tab);
    state.tabsState().setActiva(tab);
    ok(state.deleteFlow(edited));
    EXPECT_TRUE(state.flows().empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    EXPECT_EQ(state.tabs(), (std::vector<TabPtr>{other}));
    EXPECT_EQ(state.activeTab(), other);
    EXPECT_TRUE(state.gitState().refreshPending());

    // Saving without a workspace succeeds, but the flow is not kept.
    AppState closed;
    ok(closed.saveFlow(flow));
    EXPECT_TRUE(closed.flows().empty());
}

TEST_F(TreeOps, FlowSavesAreUndoPointsWhileTheFlowsTabIsOpen) {
    Flow flow;
    flow.id = "fl-undo";
    flow.name = "Before";
    // Saved before its tab is opened, so this save must leave no undo point.
    ok(state.saveFlow(flow));
    const TabPtr tab = state.openFlowTab(flow);
    EXPECT_FALSE(state.flowHistory().puedeDeshacer("fl-undo"));

    flow.name = "After";
    ok(state.saveFlow(flow));
    ok(state.saveFlow(flow));  // unchanged: no second undo point
    ASSERT_TRUE(state.flowHistory().puedeDeshacer("fl-undo"));
    // The history hands back the earlier flow as JSON, so the old name is read from there. One
    // step empties the undo side and makes a redo possible, which also proves that the unchanged
    // save added no point.
    const auto back = state.flowHistory().deshacer("fl-undo");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value("name", ""), "Before");
    EXPECT_FALSE(state.flowHistory().puedeDeshacer("fl-undo"));
    ASSERT_TRUE(state.flowHistory().rehacer("fl-undo"));

    // Closing the tab forgets the history; opening the flow again starts a new one.
    state.closeTab(tab);
    EXPECT_FALSE(state.flowHistory().puedeDeshacer("fl-undo"));
    (void)state.openFlowTab(state.flows().at(0));
    EXPECT_FALSE(state.flowHistory().puedeDeshacer("fl-undo"));
}

// Each operation is run against a place that cannot be written. It must report an error and leave
// the collections, tabs and drafts in memory as they were, so that the user never sees a change
// that is not on disk.
TEST_F(TreeOps, AFailedWriteLeavesTheTreeAsItWasAndSaysWhy) {
    auto ping = requestTab("c-shop", "r-ping");
    auto draft = state.newDraft();
    auto draftTab = std::dynamic_pointer_cast<RequestTab>(state.activeTab());
    ASSERT_TRUE(draftTab);
    // Joins the JSON of the collections, in their order, with the counts of tabs and drafts. One
    // string comparison then covers the whole tree, and a failure prints what differs.
    const auto snapshot = [&] {
        std::string out;
        for (const Collection& c : state.collections()) out += c.toJson().dump() + "\n";
        return out + std::to_string(state.tabs().size()) + " tabs, " +
               std::to_string(state.draftsCollection().items.size()) + " drafts";
    };
    const std::string shopPath = *col("c-shop").path;
    {
        // Blocks writes to Shop's folder until the end of this scope; Billing stays writable. The
        // blocks below each need their own limits, and the next one first needs a deletion that
        // succeeds.
        const test::WriteBlock blocked = test::WriteBlock::folder(shopPath);
        const std::string before = snapshot();
        struct Case {
            const char* what;
            // Returns text so that operations with different result types fit in one table.
            std::function<std::string()> run;  // the error, or "(succeeded)"
        };
        // The lambdas look items up when they run, not when the table is built, so each case works
        // on the tree as it is at that moment.
        const Case cases[] = {
            {"add a folder", [&] { return test::errorOf(state.addFolder(col("c-shop"), "New")); }},
            {"rename an item", [&] { return test::errorOf(state.renameItem(col("c-shop"), item("c-shop", "r-ping"), "Other")); }},
            {"rename the collection", [&] { return test::errorOf(state.renameCollection(col("c-shop"), "Zed")); }},
            {"duplicate", [&] { return test::errorOf(state.duplicateItem(col("c-shop"), item("c-shop", "f-orders"))); }},
            {"move within it", [&] {
                 // Works on a copy of the item, so the argument does not refer into the tree that
                 // the move is changing.
                 const Item moving = item("c-shop", "r-pong");
                 return test::errorOf(state.moveItemInto(moving, col("c-shop"), nullptr, col("c-shop"), false, 0));
             }},
            {"move into it", [&] {
                 const Item moving = item("c-bill", "r-due");
                 return test::errorOf(state.moveItemInto(moving, col("c-bill"), &item("c-shop", "f-users"), col("c-shop")));
             }},
            {"move out of it: the target was written, then put back", [&] {
                 // Here the target can be written and the source cannot. The failure comes after
                 // Billing has already received the item, so that write has to be reversed or Ping
                 // would exist in both collections.
                 const Item moving = item("c-shop", "r-ping");
                 return test::errorOf(state.moveItemInto(moving, col("c-shop"), nullptr, col("c-bill")));
             }},
            {"copy into it", [&] { return test::errorOf(state.moveItemById("r-due", "c-bill", std::nullopt, "c-shop", true)); }},
            {"delete", [&] { return test::errorOf(state.deleteItem(col("c-shop"), item("c-shop", "r-ping"))); }},
            {"documentation", [&] { return test::errorOf(state.setDocumentation("c-shop", std::string("f-users"), "doc")); }},
            {"save a draft into it", [&] { return test::errorOf(state.saveDraftTo(*draftTab, col("c-shop"), "Kept")); }},
        };
        // The snapshot is the same for all cases, so a change left behind by one also shows up in
        // those after it.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_NE(c.run(), "(succeeded)");
            EXPECT_EQ(snapshot(), before);
        }
        // Read from disk, because the snapshot covers memory only: neither the move out of Shop
        // nor its reversal may leave a trace in Billing's files.
        EXPECT_EQ(names(onDisk("c-bill").items), (std::vector<std::string>{"Invoices", "Due"}));
        // A deletion closes tabs only once it has been written. The failed one must leave Ping's
        // tab usable.
        EXPECT_FALSE(ping->disposed());
        // The draft must still be a draft under its old id, so that saving it can be tried again.
        EXPECT_TRUE(state.isDraftTab(*draftTab));
        EXPECT_EQ(draftTab->itemId, draft.id);
    }
    {
        SCOPED_TRACE("the undo of a delete");
        // The deletion has to succeed before the block is set. The snapshot is therefore of a tree
        // without Pong, and the failed undo must not bring it back in memory alone.
        UndoAction undo = ok(state.deleteItem(col("c-shop"), item("c-shop", "r-pong")));
        const test::WriteBlock blocked = test::WriteBlock::folder(shopPath);
        const std::string before = snapshot();
        EXPECT_NE(test::errorOf(undo()), "(succeeded)");
        EXPECT_EQ(snapshot(), before);
    }
    {
        SCOPED_TRACE("the collection order");
        // Only the order file is blocked, so the collections could still be written. The new order
        // must not be taken over if it cannot be stored.
        const test::WriteBlock blocked = test::WriteBlock::file(Storage::collectionsOrderFile(root.path()));
        EXPECT_NE(test::errorOf(state.reorderCollection(col("c-shop"), 0)), "(succeeded)");
        EXPECT_EQ(names(state.collections()), (std::vector<std::string>{"Admin", "Billing", "Docs", "Shop"}));
    }
    {
        SCOPED_TRACE("a new collection");
        const test::WriteBlock blocked = test::WriteBlock::folder(Storage::collectionsDir(root.path()));
        EXPECT_NE(test::errorOf(state.addCollection("Catalog")), "(succeeded)");
        EXPECT_EQ(state.collections().size(), 4u);
    }
    {
        SCOPED_TRACE("flows");
        Flow flow;
        flow.id = "fl-1";
        flow.name = "Checkout";
        // Builds the path from the storage's own naming helpers, so the block is on the file the
        // first save of this flow would create.
        const std::string file = Storage::flowsDir(root.path()) + "/" + Storage::fileBase(flow.name, flow.id) + ".json";
        const test::WriteBlock blocked = test::WriteBlock::file(file);
        EXPECT_NE(test::errorOf(state.saveFlow(flow)), "(succeeded)");
        EXPECT_TRUE(state.flows().empty());
    }
}

// The item in the tree is changed directly and the tab is told afterwards. The tab then takes over
// the item's request, drops the unsaved URL and counts as unchanged.
TEST_F(TreeOps, AnAgentsRewriteReplacesTheTabsEdits) {
    auto tab = requestTab("c-shop", "r-ping");
    tab->update([](RequestData& r) { r.url = "https://unsaved.test"; });
    // Makes sure there are unsaved edits to replace; without them the final check for a clean tab
    // would prove nothing.
    ASSERT_TRUE(tab->dirty());
    Item& ping = item("c-shop", "r-ping");
    ping.request->url = "https://from-agent.test";
    ping.request->method = "PUT";
    state.mcpResyncTab(ping);
    EXPECT_EQ(tab->request.url, "https://from-agent.test");
    EXPECT_EQ(tab->request.method, "PUT");
    EXPECT_FALSE(tab->dirty());
}

TEST_F(TreeOps, Lookups) {
    Collection& shop = col("c-shop");
    ASSERT_NE(shop.findFolder("f-old"), nullptr);
    EXPECT_EQ(shop.findFolder("f-old")->name, "Old");
    EXPECT_EQ(shop.findFolder("r-list"), nullptr);  // a request is not a folder
    EXPECT_FALSE(state.findRequest("c-shop", "f-orders"));    // a folder is not a request
    // The path begins with the collection's name and lists the folders above the item, but not the
    // item itself. An item at the top level has just the collection's name.
    EXPECT_EQ(state.itemPath(shop, item("c-shop", "r-list")), (std::vector<std::string>{"Shop", "Orders"}));
    EXPECT_EQ(state.itemPath(shop, item("c-shop", "f-old")), (std::vector<std::string>{"Shop", "Orders", "Archive"}));
    EXPECT_EQ(state.itemPath(shop, item("c-shop", "r-ping")), (std::vector<std::string>{"Shop"}));
}

// The move/copy dialog and drops move by ids; the documentation views write descriptions.
class TreeMovesById : public ::testing::Test {
protected:
    // Hands the workspace straight to the state instead of opening it. The loop saves by
    // reference, so anything a save sets on a collection is part of what the state receives.
    void SetUp() override {
        Storage::resetDiskCache();  // every test saves collections with the same ids
        Workspace ws;
        ws.path = dir.path();
        ws.collections = byIdSample();
        for (Collection& c : ws.collections) ASSERT_TRUE(Storage::saveCollection(ws.path, c));
        // ws is empty from here on; the tests take the path from dir.
        state.workspaceState().setWorkspace(std::move(ws));
    }
    // Reloads into loaded, so a reference from an earlier call ends with the next one.
    const Collection& onDisk(const std::string& id) {
        loaded = Storage::load(dir.path());
        for (const Collection& c : loaded.collections)
            if (c.id == id) return c;
        throw std::runtime_error("collection not on disk: " + id);
    }

    // The move by ids; its write must succeed.
    std::optional<std::string> moveById(const std::string& itemId, const std::string& from,
                                        const std::optional<std::string>& folder, const std::string& into, bool copy,
                                        std::optional<size_t> index = std::nullopt) {
        // There are two levels of outcome. An error means the write failed and fails the test
        // here; a success without an id means the move was refused. EXPECT_FALSE on the returned
        // value therefore tests a refusal, not a failed write.
        Result<std::optional<std::string>> moved = state.moveItemById(itemId, from, folder, into, copy, index);
        EXPECT_TRUE(moved) << (moved ? "" : moved.error());
        return moved ? moved.value() : std::nullopt;
    }

    test::TempDataDir data;
    test::FakeClock clock;
    test::MemoryKeychain keychain;
    test::TempWorkspace dir;
    AppState state;
    Workspace loaded;
};

// The blocks share one tree: the first two must leave it as it was, and the later ones build on
// each other's order.
TEST_F(TreeMovesById, MoveAndCopyRulesByIds) {
    // Looks the collection up anew at each use, so no reference is kept across a move.
    const auto shop = [&]() -> Collection& { return *state.collectionById("c-shop"); };
    const Json pristine = shop().toJson();
    {
        SCOPED_TRACE("into itself or its own subtree: nothing changes");
        EXPECT_FALSE(moveById("f-orders", "c-shop", std::string("f-orders"), "c-shop", false));
        EXPECT_FALSE(moveById("f-orders", "c-shop", std::string("f-old"), "c-shop", false));
        EXPECT_EQ(shop().toJson(), pristine);
    }
    {
        SCOPED_TRACE("unknown item, collection or a request as the folder");
        EXPECT_FALSE(moveById("nope", "c-shop", std::nullopt, "c-bill", false));
        EXPECT_FALSE(moveById("r-ping", "c-shop", std::nullopt, "c-none", false));
        // A request given as the folder is refused. It is not taken as "no folder", which would
        // move Ping to the end of the top level.
        EXPECT_FALSE(moveById("r-ping", "c-shop", std::string("r-list"), "c-shop", false));
        EXPECT_EQ(shop().toJson(), pristine);
    }
    {
        SCOPED_TRACE("to its own parent: the end of the parent");
        // The target is where Archive already is. Without an index this still counts as a move to
        // the end, so [Archive, List] becomes [List, Archive].
        EXPECT_EQ(moveById("f-archive", "c-shop", std::string("f-orders"), "c-shop", false), "f-archive");
        EXPECT_EQ(names(shop().items[0].items), (std::vector<std::string>{"List", "Archive"}));
    }
    {
        SCOPED_TRACE("a copy inside the folder it came from is separate, with new ids");
        // The copied content is that from before the insertion: the new Orders holds List and
        // Archive, but not itself.
        const auto id = moveById("f-orders", "c-shop", std::string("f-orders"), "c-shop", true);
        ASSERT_TRUE(id);
        EXPECT_NE(*id, "f-orders");
        const Item& orders = shop().items[0];
        ASSERT_EQ(names(orders.items), (std::vector<std::string>{"List", "Archive", "Orders"}));
        const Item& copy = orders.items[2];
        EXPECT_EQ(names(copy.items), (std::vector<std::string>{"List", "Archive"}));
        EXPECT_NE(copy.items[1].id, "f-archive");
        EXPECT_NE(copy.items[1].items[0].id, "f-old");
        EXPECT_EQ(copy.items[1].items[0].name, "Old");
    }
    {
        SCOPED_TRACE("an index past the old place counts without the item");
        // Orders is at 0 and is sent to 2. Without it the list is [Users, Ping], and the index
        // drops to 1, which puts it between them.
        EXPECT_TRUE(moveById("f-orders", "c-shop", std::nullopt, "c-shop", false, 2));
        EXPECT_EQ(names(shop().items), (std::vector<std::string>{"Users", "Orders", "Ping"}));
        // Ping is already last and 99 is clamped to the end, so the order does not change. The id
        // is returned all the same: this is an accepted move, not a refusal.
        EXPECT_TRUE(moveById("r-ping", "c-shop", std::nullopt, "c-shop", false, 99));
        EXPECT_EQ(names(shop().items), (std::vector<std::string>{"Users", "Orders", "Ping"}));
        EXPECT_EQ(names(onDisk("c-shop").items), (std::vector<std::string>{"Users", "Orders", "Ping"}));
    }
}

TEST_F(TreeMovesById, MoveBetweenCollectionsWritesBothAndFollowsTabs) {
    test::FakeLookup lookup;
    // The tabs are put in directly, built on a separate lookup. Their request data is left empty
    // because only their collection ids are examined.
    auto& tabs = state.tabsState().mutableTabs();
    auto listTab = std::make_shared<RequestTab>(lookup, "c-shop", "r-list", RequestData{});
    auto pingTab = std::make_shared<RequestTab>(lookup, "c-shop", "r-ping", RequestData{});
    auto archiveDoc = std::make_shared<DocTab>(lookup, "c-shop", std::optional<std::string>("f-archive"));
    auto shopDoc = std::make_shared<DocTab>(lookup, "c-shop", std::nullopt);
    tabs = {listTab, pingTab, archiveDoc, shopDoc};

    EXPECT_EQ(moveById("f-orders", "c-shop", std::string("f-inv"), "c-bill", false), "f-orders");
    const Collection& shop = onDisk("c-shop");
    EXPECT_EQ(names(shop.items), (std::vector<std::string>{"Users", "Ping"}));
    const Collection& bill = onDisk("c-bill");
    ASSERT_EQ(names(bill.items[0].items), (std::vector<std::string>{"Orders"}));
    EXPECT_EQ(bill.items[0].items[0].id, "f-orders");
    EXPECT_EQ(names(bill.items[0].items[0].items), (std::vector<std::string>{"Archive", "List"}));
    // Tabs of the moved subtree follow it; the others stay.
    EXPECT_EQ(listTab->collectionId, "c-bill");
    EXPECT_EQ(archiveDoc->collectionId, "c-bill");
    EXPECT_EQ(pingTab->collectionId, "c-shop");
    EXPECT_EQ(shopDoc->collectionId, "c-shop");
    // The tabs refer to the local lookup, and the state outlives this function. They are taken out
    // so that the state does not keep tabs whose lookup is gone.
    tabs.clear();
}

TEST_F(TreeMovesById, CopyWritesOnlyTheTargetWithNewIds) {
    const auto before = Storage::load(dir.path());
    const auto id = moveById("r-ping", "c-shop", std::nullopt, "c-bill", true);
    ASSERT_TRUE(id);
    EXPECT_NE(*id, "r-ping");
    // Read back from disk, so the source's files are known to list the same items in the same
    // order.
    EXPECT_EQ(names(onDisk("c-shop").items), (std::vector<std::string>{"Orders", "Users", "Ping"}));
    const Collection& bill = onDisk("c-bill");
    ASSERT_EQ(names(bill.items), (std::vector<std::string>{"Invoices", "Ping"}));
    EXPECT_EQ(bill.items[1].id, *id);
    // The copy has a new id but the same request content.
    EXPECT_EQ(bill.items[1].request->url, "https://x.test/Ping");
}

TEST_F(TreeMovesById, RefusedMoveWritesNothing) {
    const auto stamp = Storage::lastWorkspaceWrite();
    clock.advance(5000);
    // The target lies inside the moved folder. The clock was moved on first, so an unwanted write
    // would change the stamp.
    EXPECT_FALSE(moveById("f-orders", "c-shop", std::string("f-old"), "c-shop", false));
    EXPECT_EQ(Storage::lastWorkspaceWrite(), stamp);
    EXPECT_EQ(names(onDisk("c-shop").items), (std::vector<std::string>{"Orders", "Users", "Ping"}));
}

TEST_F(TreeMovesById, DocumentationOfCollectionsAndFolders) {
    test::FakeLookup lookup;
    const DocTab coll(lookup, "c-shop", std::nullopt);
    const DocTab fold(lookup, "c-shop", std::string("f-old"));
    // The folder id does not exist. Setting its text must fail, and reading it gives no value,
    // which differs from an empty description.
    const DocTab gone(lookup, "c-shop", std::string("f-gone"));
    EXPECT_TRUE(state.setDocumentation(coll.collectionId, coll.folderId, "# Shop"));
    EXPECT_TRUE(state.setDocumentation(fold.collectionId, fold.folderId, "old *stuff*"));
    EXPECT_FALSE(state.setDocumentation(gone.collectionId, gone.folderId, "x"));
    EXPECT_EQ(state.documentation(coll.collectionId, coll.folderId), "# Shop");
    EXPECT_EQ(state.documentation(fold.collectionId, fold.folderId), "old *stuff*");
    EXPECT_EQ(state.documentation(gone.collectionId, gone.folderId), std::nullopt);
    // Each was written as it was set.
    const Collection& shop = onDisk("c-shop");
    EXPECT_EQ(shop.description, "# Shop");
    EXPECT_EQ(shop.items[0].items[0].items[0].description, "old *stuff*");

    // Without a workspace there is nothing to write.
    AppState empty;
    // Even a collection without an id or name is accepted here, since nothing is written.
    Collection c;
    EXPECT_TRUE(empty.saveCollection(c));
}
