// The move/copy dialog: its title, the destinations it offers and filters, the move or copy it
// makes on disk and the toast that follows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QLineEdit>

#include "l10n/strings.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "support/fake_clock.h"
#include "support/memory_keychain.h"
#include "support/temp_dirs.h"
#include "support/ui_task_capture.h"
#include "ui/app_scope.h"
#include "ui/dialogs/move_copy_dialog.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/toast.h"

using namespace tolvex;
using tolvex::test::capture;
using tolvex::test::pumpEvents;

namespace {

// Checks the choice of a destination at two levels: moveDestinations() as a plain function over
// trees in memory, and the whole flow with its effect on disk. folder() and req() build the trees
// for both. In the fixture, start() launches the flow and leaves it waiting at the picker,
// choose() or a close answers it, and onDisk() reloads the workspace to see what was written.
// Events must be pumped after each answer, because the flow resumes, saves and shows its toast
// from the event loop.
Item folder(std::string name, std::string id, std::vector<Item> children = {}) {
    Item f(true, std::move(name), std::move(id));
    f.items = std::move(children);
    return f;
}

// The false flag makes this a request rather than a folder, and a default RequestData gives it the
// content a request carries.
Item req(std::string name, std::string id) {
    Item r(false, std::move(name), std::move(id));
    r.request = RequestData{};
    return r;
}

// Shop: Orders { Archive { Old }, List }, Users, Ping;  Billing: Invoices
std::vector<Collection> sample() {
    Collection shop;
    shop.id = "c-shop";
    shop.name = "Shop";
    // The nesting gives depths 1, 2 and 3 under the collection's 0. List and Ping are requests
    // placed among the folders to show that the destination list skips them.
    shop.items = {folder("Orders", "f-orders", {folder("Archive", "f-archive", {folder("Old", "f-old")}), req("List", "r-list")}),
                  folder("Users", "f-users"), req("Ping", "r-ping")};
    Collection billing;
    billing.id = "c-bill";
    billing.name = "Billing";
    billing.items = {folder("Invoices", "f-inv")};
    return {shop, billing};
}

// Turns rows into one comparable string. A row without a folderId stands for the collection
// itself, so Shop at depth 0 gives "Shop:0 ", with the trailing space the expected strings also
// carry.
std::string rows(const std::vector<MoveDestination>& ds) {
    std::string out;
    for (const auto& d : ds) out += (d.folderId ? d.folderName : d.collectionName) + ":" + std::to_string(d.depth) + " ";
    return out;
}

class MoveCopyDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
        // The cache belongs to the process, so what an earlier test left there is dropped before
        // this workspace is written.
        Storage::resetDiskCache();
        Collection shop;
        shop.id = "c-shop";
        shop.name = "Shop";
        Item ping(false, "Ping", "r-ping");
        ping.request = RequestData{};
        shop.items = {folder("Orders", "f-orders", {folder("Archive", "f-archive", {folder("Old", "f-old")})}), ping};
        Collection bill;
        bill.id = "c-bill";
        bill.name = "Billing";
        bill.items = {folder("Invoices", "f-inv")};
        Workspace ws;
        ws.path = dir.path();
        ws.collections = {shop, bill};
        // The files are written before the workspace is moved into the state, so disk and memory
        // start out equal and a later difference comes from the flow.
        for (Collection& c : ws.collections) ASSERT_TRUE(Storage::saveCollection(ws.path, c));
        state.workspaceState().setWorkspace(std::move(ws));
        // The flow receives a widget and no AppState, so the state has to be reachable from the
        // window before start() is called.
        AppScope::install(window, state);
        window.resize(900, 700);
        window.show();
    }
    // Closing an overlay resumes the flow that waits on it. Pumping here lets it finish while the
    // window and the state still exist.
    void TearDown() override {
        while (OverlayRoute* r = OverlayHost::of(&window).top()) r->close();
        pumpEvents();
    }
    // Starts the flow and answers the open picker.
    std::shared_ptr<test::Captured<int>> start(std::string itemId, bool copy) {
        // The task is made outside a coroutine: g++ 12 mishandles temporaries in co_await operands.
        QCoro::Task<void> flow = moveOrCopyItemFlow(&window, "c-shop", std::move(itemId), copy);
        // capture() needs a task with a value, so this wrapper returns 0 when the flow ends. The
        // flow is passed as a parameter, which the coroutine frame owns; a lambda capture would
        // die with the temporary lambda.
        auto done = capture([](QCoro::Task<void> t) -> QCoro::Task<int> {
            co_await std::move(t);
            co_return 0;
        }(std::move(flow)));
        pumpEvents();
        return done;
    }
    DestinationPicker* picker() {
        OverlayRoute* r = OverlayHost::of(&window).top();
        return r ? r->findChild<DestinationPicker*>() : nullptr;
    }
    QString dialogTitle() {
        OverlayRoute* r = OverlayHost::of(&window).top();
        auto* d = r ? r->findChild<DsDialog*>() : nullptr;
        return d ? d->title() : QString();
    }
    // The index refers to the rows shown now, so a filter changes it. An unknown name records a
    // failure and returns 0, which is the first row.
    size_t rowOf(const std::string& name) {
        const auto& rows = picker()->rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if ((rows[i].folderId ? rows[i].folderName : rows[i].collectionName) == name) return i;
        ADD_FAILURE() << "no row " << name;
        return 0;
    }
    std::string names() {
        std::string out;
        for (const auto& r : picker()->rows()) out += (r.folderId ? r.folderName : r.collectionName) + " ";
        return out;
    }
    // The reference points into loaded, which the next call replaces. Finish with one result
    // before asking for another.
    const Collection& onDisk(const std::string& id) {
        loaded = Storage::load(dir.path());
        for (const Collection& c : loaded.collections)
            if (c.id == id) return c;
        throw std::runtime_error("not on disk: " + id);
    }

    // Members are destroyed in reverse order, so the window goes before the state, and the state
    // before the folders, clock and keychain it may use.
    test::TempDataDir data;
    test::FakeClock clock;
    test::MemoryKeychain keychain;
    test::TempWorkspace dir;
    AppState state;
    QWidget window;
    Workspace loaded;
};

}  // namespace

TEST_F(MoveCopyDialog, MovingAFolderToItsParentOffersNeitherItNorItsSubtree) {
    auto done = start("f-archive", false);
    ASSERT_TRUE(picker());
    EXPECT_EQ(dialogTitle(), "Move \"Archive\" to…");
    // Archive and its child Old are missing, since a folder cannot move into itself or below. Its
    // present parent, Orders, stays on offer.
    EXPECT_EQ(names(), "Shop Orders Billing Invoices ");
    // Rows are indented by depth.
    const auto widgets = picker()->rowWidgets();
    ASSERT_EQ(widgets.size(), 4u);
    // Each level adds 18 to a base of 12: Shop at depth 0 gets 12, and Orders at depth 1 gets 30.
    EXPECT_EQ(widgets[0]->layout()->contentsMargins().left(), 12);
    EXPECT_EQ(widgets[1]->layout()->contentsMargins().left(), 30);
    picker()->choose(rowOf("Orders"));
    pumpEvents(6);
    ASSERT_TRUE(done->done);
    EXPECT_EQ(currentToast()->message(), "Moved to \"Shop / Orders\"");
    const Collection& shop = onDisk("c-shop");
    // One child with the old id shows that a move to the same parent neither duplicates nor loses
    // the folder.
    ASSERT_EQ(shop.items[0].items.size(), 1u);
    EXPECT_EQ(shop.items[0].items[0].id, "f-archive");
}

TEST_F(MoveCopyDialog, MovingToAnotherCollectionWritesBoth) {
    auto done = start("r-ping", false);
    picker()->choose(rowOf("Invoices"));
    pumpEvents(6);
    ASSERT_TRUE(done->done);
    EXPECT_EQ(currentToast()->message(), "Moved to \"Billing / Invoices\"");
    // Shop began with Orders and Ping, so one item left means the source file was rewritten as
    // well as the target.
    EXPECT_EQ(onDisk("c-shop").items.size(), 1u);
    const Collection& bill = onDisk("c-bill");
    ASSERT_EQ(bill.items[0].items.size(), 1u);
    EXPECT_EQ(bill.items[0].items[0].id, "r-ping");
}

TEST_F(MoveCopyDialog, CopyingAFolderIntoItselfMakesASeparateDeepCopy) {
    auto done = start("f-orders", true);
    EXPECT_EQ(dialogTitle(), "Copy \"Orders\" to…");
    // Nothing is excluded for a copy, so Orders and its whole subtree are offered.
    EXPECT_EQ(names(), "Shop Orders Archive Old Billing Invoices ");
    picker()->choose(rowOf("Orders"));
    pumpEvents(6);
    ASSERT_TRUE(done->done);
    EXPECT_EQ(currentToast()->message(), "Copied to \"Shop / Orders\"");
    const Item& orders = onDisk("c-shop").items[0];
    ASSERT_EQ(orders.items.size(), 2u);
    // The original Archive stays at index 0 and the copy is appended after it.
    const Item& copy = orders.items[1];
    EXPECT_EQ(copy.name, "Orders");
    EXPECT_NE(copy.id, "f-orders");
    // The copy holds Archive alone. It was taken from Orders as it stood before the insertion;
    // otherwise it would contain a copy of itself. New ids at both levels keep the trees separate.
    ASSERT_EQ(copy.items.size(), 1u);
    EXPECT_NE(copy.items[0].id, "f-archive");
}

TEST_F(MoveCopyDialog, FilterAndNoMatches) {
    auto done = start("r-ping", true);
    picker()->searchField()->setText("  BILL");
    // The text is trimmed and matched in any letter case. Invoices does not contain "bill" but
    // stays, because its collection's name matches.
    EXPECT_EQ(names(), "Billing Invoices ");
    picker()->searchField()->setText("old");
    EXPECT_EQ(names(), "Old ");
    EXPECT_FALSE(picker()->showsNoMatches());
    picker()->searchField()->setText("zzz");
    EXPECT_TRUE(picker()->showsNoMatches());
    // Closing without a choice changes nothing and says nothing.
    toast(&window, "before");
    OverlayHost::of(&window).top()->findChild<DsButton*>("cancelButton")->tap();
    pumpEvents(6);
    ASSERT_TRUE(done->done);
    // The "before" toast acts as a marker: if the cancelled flow had shown a message, it would
    // have replaced this one.
    EXPECT_EQ(currentToast()->message(), "before");
    EXPECT_EQ(onDisk("c-shop").items.size(), 2u);
    EXPECT_EQ(onDisk("c-bill").items[0].items.size(), 0u);
}

TEST_F(MoveCopyDialog, AWorkspaceWithoutCollectionsShowsNoMatches) {
    AppState empty;
    empty.workspaceState().setWorkspace(Workspace{dir.path(), {}, {}, {}});
    auto result = capture(pickDestination(&window, empty, QStringLiteral("Move"), std::nullopt));
    pumpEvents();
    ASSERT_TRUE(picker());
    EXPECT_TRUE(picker()->rows().empty());
    EXPECT_TRUE(picker()->showsNoMatches());
    // The picker was given the local AppState, so it is closed and finished here, before that
    // object goes out of scope ahead of TearDown().
    OverlayHost::of(&window).top()->close();
    pumpEvents(6);
    ASSERT_TRUE(result->done);
    // The outer optional says the task delivered a result; the inner one is empty because no
    // destination was chosen.
    EXPECT_FALSE(result->value->has_value());
}

TEST_F(MoveCopyDialog, Screenshots) {
    const QString shots = qEnvironmentVariable("TOLVEX_SHOTS_DIR");
    if (shots.isEmpty()) GTEST_SKIP() << "set TOLVEX_SHOTS_DIR to write pictures";
    QDir().mkpath(shots);
    for (const char* mode : {"light", "dark"}) {
        ThemeController::instance().apply({mode, 0xFFF54900u, 1.0});
        auto done = start("f-archive", false);
        pumpEvents();
        EXPECT_TRUE(window.grab().save(shots + QStringLiteral("/move_dialog_%1.png").arg(QLatin1String(mode))));
        OverlayHost::of(&window).top()->close();
        pumpEvents(6);
    }
    // The theme controller is shared by the whole process, so the light theme is put back for the
    // tests that follow.
    ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
}

TEST(MoveDestinations, ListAndFilter) {
    const auto all = sample();
    struct Case {
        const char* what;
        std::optional<std::string> excluded;
        const char* filter;
        const char* rows;
    };
    // Excluding f-archive removes Archive:2 and Old:3 and leaves Orders:1. Excluding r-list
    // changes nothing, as a request has no row. A filtered row keeps its depth in the full tree,
    // hence "Old:3 " even when its parents are hidden.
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
    // Old lies under Orders and Archive, but the label skips the folders in between. A row for the
    // collection itself gives the bare name.
    EXPECT_EQ(destinationLabel(ds[0]), "Shop / Old");
    EXPECT_EQ(destinationLabel(moveDestinations(sample(), std::nullopt, "")[0]), "Shop");
}
