// Collection tree operations of the application state on a real workspace folder: what each
// writes, the move/copy index rules, delete and undo byte for byte, and the tabs that follow,
// close or stay.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>

#include <map>

#include "l10n/strings.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "support/fake_clock.h"
#include "support/memory_keychain.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"

using namespace tolvex;

namespace {

Item folder(std::string name, std::string id, std::vector<Item> children = {}) {
    Item f(true, std::move(name), std::move(id));
    f.items = std::move(children);
    return f;
}

Item req(std::string name, std::string id) {
    Item r(false, std::move(name), std::move(id));
    r.request = RequestData{};
    r.request->url = "https://x.test/" + r.name;
    return r;
}

Collection collection(std::string id, std::string name, std::vector<Item> items = {}) {
    Collection c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.items = std::move(items);
    return c;
}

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

void allIds(const std::vector<Item>& items, std::vector<std::string>& out) {
    for (const Item& i : items) {
        out.push_back(i.id);
        allIds(i.items, out);
    }
}

using Files = std::map<std::string, QByteArray>;

}  // namespace

class TreeOps : public ::testing::Test {
protected:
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
        Storage::resetDiskCache();
        test::runTask(state.openWorkspace(root.path()));
        ASSERT_EQ(state.collections().size(), 4u);
    }

    void TearDown() override { setStringsLocale("es"); }

    Collection& col(const std::string& id) { return *state.collectionById(id); }
    Item& item(const std::string& collectionId, const std::string& id) {
        Collection& c = col(collectionId);
        if (Item* f = state._findFolder(c, id)) return *f;
        return *state._findItem(collectionId, id)->item;
    }
    const Collection& onDisk(const std::string& id) {
        loaded = Storage::load(root.path());
        for (const Collection& c : loaded.collections)
            if (c.id == id) return c;
        throw std::runtime_error("collection not on disk: " + id);
    }
    // Every file under "collections", by relative path, with its bytes.
    Files files() {
        Files out;
        const QString base = QString::fromStdString(Storage::collectionsDir(root.path()));
        QDirIterator it(base, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            out[path.mid(base.size()).toStdString()] = f.readAll();
        }
        return out;
    }
    std::shared_ptr<RequestTab> requestTab(const std::string& collectionId, const std::string& itemId) {
        auto tab = std::make_shared<RequestTab>(state, collectionId, itemId, *item(collectionId, itemId).request);
        state.tabsState().append(tab);
        return tab;
    }
    std::shared_ptr<DocTab> docTab(const std::string& collectionId, std::optional<std::string> folderId) {
        auto tab = std::make_shared<DocTab>(state, collectionId, std::move(folderId));
        state.tabsState().append(tab);
        return tab;
    }

    test::TempDataDir data;
    test::FakeClock clock;
    test::MemoryKeychain keychain;
    test::TempWorkspace root;
    AppState state;
    Workspace loaded;
};

TEST_F(TreeOps, AddingCollectionsAndFolders) {
    Collection& added = state.addCollection("Catalog");
    EXPECT_EQ(added.name, "Catalog");
    EXPECT_EQ(names(state.collections()), (std::vector<std::string>{"Admin", "Billing", "Catalog", "Docs", "Shop"}));
    EXPECT_EQ(onDisk(added.id).name, "Catalog");

    const Item created = state.addFolder(col("c-shop"), "Drafts", &item("c-shop", "f-archive"));
    EXPECT_TRUE(created.isFolder());
    const Item& archive = onDisk("c-shop").items[0].items[0];
    EXPECT_EQ(names(archive.items), (std::vector<std::string>{"Old", "Drafts"}));
    EXPECT_EQ(archive.items[1].id, created.id);
    state.addFolder(col("c-bill"), "Top");
    EXPECT_EQ(names(onDisk("c-bill").items), (std::vector<std::string>{"Invoices", "Due", "Top"}));
    EXPECT_TRUE(state.gitState().refreshPending());  // debounced

    AppState closed;
    EXPECT_EQ(closed.addCollection("Loose").name, "Loose");
    EXPECT_TRUE(closed.collections().empty());
}

TEST_F(TreeOps, RenamingItemsAndCollections) {
    auto ping = requestTab("c-shop", "r-ping");
    int refreshed = 0;
    QObject::connect(ping.get(), &Observable::changed, [&] { ++refreshed; });
    state.renameItem(col("c-shop"), item("c-shop", "r-ping"), "  Ping v2 ");
    EXPECT_EQ(item("c-shop", "r-ping").name, "Ping v2");
    EXPECT_EQ(ping->title(), "Ping v2");
    EXPECT_GT(refreshed, 0);
    EXPECT_EQ(onDisk("c-shop").items[2].name, "Ping v2");
    const Files after = files();
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const auto& f) { return f.first.find("/Ping-") != std::string::npos; }), 0);
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const auto& f) { return f.first.find("/Ping_v2-") != std::string::npos; }), 1);

    state.renameItem(col("c-shop"), item("c-shop", "f-users"), "   ");
    EXPECT_EQ(item("c-shop", "f-users").name, "Users");

    const std::string folderPath = *col("c-shop").path;
    state.renameCollection(col("c-shop"), " ");
    EXPECT_EQ(col("c-shop").name, "Shop");
    state.renameCollection(col("c-shop"), "Aardvark");
    EXPECT_EQ(names(state.collections()), (std::vector<std::string>{"Aardvark", "Admin", "Billing", "Docs"}));
    EXPECT_EQ(col("c-shop").path, folderPath);  // the folder keeps its name
    EXPECT_EQ(onDisk("c-shop").name, "Aardvark");
}

TEST_F(TreeOps, DuplicatingAFolderAndARequest) {
    state.duplicateItem(col("c-shop"), item("c-shop", "f-orders"));
    const Collection& shop = onDisk("c-shop");
    ASSERT_EQ(names(shop.items), (std::vector<std::string>{"Orders", "Orders copy", "Users", "Ping", "Pong"}));
    std::vector<std::string> original, copied;
    allIds({shop.items[0]}, original);
    allIds({shop.items[1]}, copied);
    ASSERT_EQ(copied.size(), original.size());
    for (const std::string& id : copied) EXPECT_EQ(std::count(original.begin(), original.end(), id), 0) << id;
    EXPECT_EQ(names(shop.items[1].items), (std::vector<std::string>{"Archive", "List"}));
    EXPECT_TRUE(state.tabs().empty());  // a folder opens nothing

    Item stranger = req("Stranger", "r-none");
    EXPECT_EQ(state.duplicateItem(col("c-shop"), stranger).id, "r-none");
}

TEST_F(TreeOps, DuplicatingARequestOpensTheCopy) {
    setStringsLocale("es");
    const Item copy = state.duplicateItem(col("c-shop"), item("c-shop", "r-ping"));
    EXPECT_EQ(copy.name, "Ping copia");
    EXPECT_EQ(names(onDisk("c-shop").items), (std::vector<std::string>{"Orders", "Users", "Ping", "Ping copia", "Pong"}));
    ASSERT_EQ(state.tabs().size(), 1u);
    EXPECT_EQ(static_cast<const RequestTab&>(*state.tabs()[0]).itemId, copy.id);
}

TEST_F(TreeOps, MoveIndexRulesWithinOneList) {
    struct Step {
        const char* what;
        const char* id;
        std::optional<size_t> index;
        std::vector<std::string> order;
    };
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
        const Item moved = state.moveItemInto(item("c-shop", s.id), shop, nullptr, shop, false, s.index);
        EXPECT_EQ(moved.id, s.id);
        EXPECT_EQ(names(col("c-shop").items), s.order);
        EXPECT_EQ(names(onDisk("c-shop").items), s.order);
    }
}

TEST_F(TreeOps, AFolderCannotGoIntoItsOwnSubtreeButCanBeCopiedThere) {
    const Files before = files();
    const auto stamp = Storage::lastWorkspaceWrite();
    clock.advance(5000);
    Collection& shop = col("c-shop");
    for (const char* target : {"f-orders", "f-old"}) {
        SCOPED_TRACE(target);
        const Item back = state.moveItemInto(item("c-shop", "f-orders"), shop, &item("c-shop", target), shop);
        EXPECT_EQ(back.id, "f-orders");
    }
    EXPECT_EQ(files(), before);
    EXPECT_EQ(Storage::lastWorkspaceWrite(), stamp);

    const Item copy = state.moveItemInto(item("c-shop", "f-orders"), shop, &item("c-shop", "f-old"), shop, true);
    EXPECT_NE(copy.id, "f-orders");
    EXPECT_EQ(copy.name, "Orders");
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
    state.moveItemInto(item("c-shop", "r-list"), col("c-shop"), nullptr, col("c-shop"), false, 0);
    EXPECT_EQ(list->collectionId, "c-shop");

    const Item moved = state.moveItemInto(item("c-shop", "f-orders"), col("c-shop"), &item("c-bill", "f-inv"),
                                          col("c-bill"), false, std::nullopt);
    EXPECT_EQ(moved.id, "f-orders");
    EXPECT_EQ(names(onDisk("c-shop").items), (std::vector<std::string>{"List", "Users", "Ping", "Pong"}));
    const Collection& bill = onDisk("c-bill");
    ASSERT_EQ(names(bill.items[0].items), (std::vector<std::string>{"Orders"}));
    EXPECT_EQ(names(bill.items[0].items[0].items), (std::vector<std::string>{"Archive"}));
    EXPECT_EQ(archiveDoc->collectionId, "c-bill");
    EXPECT_EQ(shopDoc->collectionId, "c-shop");
    EXPECT_EQ(ping->collectionId, "c-shop");

    // The moved request's tab follows it and finds its item in the new collection.
    state.moveItemInto(item("c-shop", "r-list"), col("c-shop"), nullptr, col("c-bill"), false, 0);
    EXPECT_EQ(list->collectionId, "c-bill");
    EXPECT_EQ(list->title(), "List");
    EXPECT_EQ(names(onDisk("c-bill").items), (std::vector<std::string>{"List", "Invoices", "Due"}));
    EXPECT_EQ(names(onDisk("c-shop").items), (std::vector<std::string>{"Users", "Ping", "Pong"}));

    // A copy leaves the source and its tabs as they were.
    const Item copy = state.moveItemInto(item("c-shop", "r-ping"), col("c-shop"), nullptr, col("c-bill"), true);
    EXPECT_EQ(ping->collectionId, "c-shop");
    EXPECT_EQ(names(onDisk("c-shop").items), (std::vector<std::string>{"Users", "Ping", "Pong"}));
    EXPECT_EQ(onDisk("c-bill").items.back().id, copy.id);
}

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
        state.reorderCollection(col(s.id), s.index);
        EXPECT_EQ(names(state.collections()), s.order);
        EXPECT_EQ(names(Storage::load(root.path()).collections), s.order);
    }
    EXPECT_TRUE(state.gitState().refreshPending());
    Collection stranger = collection("c-none", "None");
    state.reorderCollection(stranger, 0);
    EXPECT_EQ(names(state.collections()), steps[3].order);
}

TEST_F(TreeOps, DeletingARequestAndUndoingItByteForByte) {
    const Files before = files();
    auto ping = requestTab("c-shop", "r-ping");
    auto usersDoc = docTab("c-shop", std::string("f-users"));
    auto pong = requestTab("c-shop", "r-pong");
    state.tabsState().setActiva(ping);

    auto undo = state.deleteItem(col("c-shop"), item("c-shop", "r-ping"));
    ASSERT_TRUE(undo);
    EXPECT_EQ(names(onDisk("c-shop").items), (std::vector<std::string>{"Orders", "Users", "Pong"}));
    EXPECT_EQ(state.tabs(), (std::vector<TabPtr>{usersDoc, pong}));
    EXPECT_EQ(state.activeTab(), pong);  // the last remaining tab
    EXPECT_TRUE(ping->disposed());
    EXPECT_TRUE(state.tabsState().closedRefs().empty());  // not offered for reopening

    (*undo)();
    EXPECT_EQ(names(col("c-shop").items), (std::vector<std::string>{"Orders", "Users", "Ping", "Pong"}));
    EXPECT_EQ(files(), before);
    EXPECT_EQ(state.tabs().size(), 2u);  // the tab is not reopened

    Item stranger = req("Stranger", "r-none");
    EXPECT_FALSE(state.deleteItem(col("c-shop"), stranger));
    EXPECT_FALSE(state.deleteItem(col("c-bill"), item("c-shop", "r-pong")));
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
    list->update([](RequestData& r) { r.url = "https://edited.test"; });
    ASSERT_TRUE(list->autosavePending());
    state.tabsState().setActiva(list);

    auto undo = state.deleteItem(col("c-shop"), item("c-shop", "f-orders"));
    ASSERT_TRUE(undo);
    EXPECT_EQ(state.tabs(), (std::vector<TabPtr>{ping, bill}));
    EXPECT_EQ(state.activeTab(), bill);
    for (const auto& gone : std::vector<TabPtr>{list, archiveDoc, ordersDoc}) EXPECT_TRUE(gone->disposed());
    EXPECT_EQ(names(onDisk("c-shop").items), (std::vector<std::string>{"Users", "Ping", "Pong"}));
    clock.advance(5000);  // the closed tab's autosave is gone with it
    EXPECT_EQ(autosaves, 0);
    (*undo)();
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
    state.reorderCollection(col("c-shop"), 0);

    UndoAction undo = state.deleteCollection(col("c-shop"));
    EXPECT_EQ(names(state.collections()), (std::vector<std::string>{"Admin", "Billing", "Docs"}));
    EXPECT_EQ(state.tabs(), (std::vector<TabPtr>{settings, due}));
    EXPECT_TRUE(ping->disposed() && doc->disposed());
    for (const auto& [path, bytes] : files()) EXPECT_NE(path.rfind("/Shop-", 0), 0u) << path;

    undo();
    // Back in name order, files as they were.
    EXPECT_EQ(names(state.collections()), (std::vector<std::string>{"Admin", "Billing", "Docs", "Shop"}));
    EXPECT_EQ(files(), before);
    undo();  // a second undo adds nothing
    EXPECT_EQ(state.collections().size(), 4u);
}

TEST_F(TreeOps, SavingAndDeletingFlows) {
    Flow flow;
    flow.id = "fl-1";
    flow.name = "Checkout";
    state.saveFlow(flow);
    ASSERT_EQ(state.flows().size(), 1u);
    ASSERT_TRUE(state.flows()[0].path);
    const std::string path = *state.flows()[0].path;
    EXPECT_EQ(Storage::load(root.path()).flows.at(0).name, "Checkout");

    // An editor's renamed copy keeps the flow's file.
    Flow edited = flow;
    edited.name = "Checkout v2";
    state.saveFlow(edited);
    ASSERT_EQ(state.flows().size(), 1u);
    EXPECT_EQ(state.flows()[0].path, path);
    EXPECT_EQ(Storage::load(root.path()).flows.at(0).name, "Checkout v2");

    auto tab = std::make_shared<FlowTab>(state, "fl-1");
    auto other = requestTab("c-shop", "r-ping");
    state.tabsState().append(tab);
    state.tabsState().setActiva(tab);
    state.deleteFlow(edited);
    EXPECT_TRUE(state.flows().empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    EXPECT_EQ(state.tabs(), (std::vector<TabPtr>{other}));
    EXPECT_EQ(state.activeTab(), other);
    EXPECT_TRUE(state.gitState().refreshPending());

    AppState closed;
    closed.saveFlow(flow);
    EXPECT_TRUE(closed.flows().empty());
}

TEST_F(TreeOps, AnAgentsRewriteReplacesTheTabsEdits) {
    auto tab = requestTab("c-shop", "r-ping");
    tab->update([](RequestData& r) { r.url = "https://unsaved.test"; });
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
    ASSERT_NE(state._findFolder(shop, "f-old"), nullptr);
    EXPECT_EQ(state._findFolder(shop, "f-old")->name, "Old");
    EXPECT_EQ(state._findFolder(shop, "r-list"), nullptr);  // a request is not a folder
    EXPECT_FALSE(state._findItem("c-shop", "f-orders"));    // a folder is not a request
    EXPECT_EQ(state.itemPath(shop, item("c-shop", "r-list")), (std::vector<std::string>{"Shop", "Orders"}));
    EXPECT_EQ(state.itemPath(shop, item("c-shop", "f-old")), (std::vector<std::string>{"Shop", "Orders", "Archive"}));
    EXPECT_EQ(state.itemPath(shop, item("c-shop", "r-ping")), (std::vector<std::string>{"Shop"}));
}
