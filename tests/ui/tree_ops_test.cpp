// The collection tree against the real tree operations: deleting with the held confirmation and
// Undo bringing the item and its files back, drops moving items and reordering collections, and
// clicks opening tabs.
#include <algorithm>
#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QTest>

#include "support/tree_fixture.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/tree/collection_tree.h"
#include "ui/tree/tree_actions.h"
#include "ui/tree/tree_search_field.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"

using namespace tolvex;
using tolvex::test::capture;
using tolvex::test::pumpEvents;

namespace {

// Whether an operation of the state is there in this build (a missing one says "not available
// yet"); the probes touch nothing that exists.
template <typename F>
bool available(F&& probe) {
    // Runs the probe for real. A std::logic_error, or a type derived from it, counts as missing
    // only when its text holds the "not available yet" phrase; a logic_error with other words
    // means the operation is there and merely refused the input. Exceptions of other types are not
    // caught and leave SetUp.
    try {
        probe();
    } catch (const std::logic_error& e) {
        return std::string(e.what()).find("not available yet") == std::string::npos;
    }
    return true;
}

// Keeps the order of the list, so comparing the result checks position as well as membership.
// Nested items are not visited: a folder adds its own id and nothing from inside it.
std::vector<std::string> ids(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const Item& i : items) out.push_back(i.id);
    return out;
}

// Puts a real CollectionTree over the fixture's state and drives it with mouse events, while
// confirmations and toasts are found through the window's overlay host and currentToast(). The
// tests read results back from the state, and often from disk too.
class TreeOpsTest : public test::TreeFixture {
protected:
    void SetUp() override {
        TreeFixture::SetUp();
        Collection scratch;
        // The four probes are joined with &&, so the first missing operation stops the rest and
        // treeOps is true only when all four are there. A test guarded by it may therefore use
        // each of them.
        const Item ghost(false, "ghost", "r-ghost");
        treeOps = available([&] { (void)state.deleteItem(scratch, ghost); }) &&
                  available([&] { (void)state.reorderCollection(scratch, 0); }) &&
                  available([&] { (void)state.moveItemInto(ghost, scratch, nullptr, scratch); }) &&
                  available([&] { (void)state.renameCollection(scratch, "  "); });
        // Probed apart from the tree operations, so a build that lacks only this one skips the tab
        // tests and still runs the deletes and drops.
        tabOps = available([&] { state.openRequestById("c-none", "r-none"); });
        // Keys are "c:" plus a collection id or "f:" plus a folder id. Children of a collapsed
        // node have no row, so without this step indexOf would not find labels such as "Ping" or
        // "Get invoice". The folder f-archive is left collapsed, which the row arithmetic in the
        // delete test relies on.
        for (const char* k : {"c:c-shop", "f:f-orders", "c:c-bill", "f:f-inv"}) state.workspaceState().expandNode(k);
        tree = new CollectionTree(state, &window);
        tree->setGeometry(0, 0, 420, 700);
        window.show();
        pumpEvents();
    }
    // Unlike indexOf, a missing label is no test failure here, so this is the one to use when
    // checking that a row has gone.
    bool hasRow(const std::string& label) {
        const auto& rows = tree->rows().rows;
        return std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row.label == label; });
    }
    // Gives the first row with the label. When there is none it records a non-fatal failure and
    // returns -1, so the test carries on after it.
    int indexOf(const std::string& label) {
        const auto& rows = tree->rows().rows;
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].label == label) return static_cast<int>(i);
        ADD_FAILURE() << "no row " << label;
        return -1;
    }
    // A point 40 px in from the row's left edge, with fraction running from 0 at its top to 1 at
    // its bottom. The fraction picks the drop zone: on a 30 px row 0.1 lands 3 px down, 0.5 lands
    // 15 and 0.9 lands 27.
    QPoint at(const std::string& label, double fraction) {
        const QRect r = tree->rowRect(indexOf(label));
        return {r.left() + 40, r.top() + static_cast<int>(fraction * r.height())};
    }
    // Delivers the event at once, straight to the viewport, where a scroll area takes its mouse
    // input. As Qt expects, button is the one that changed and buttons are those held afterwards:
    // a move passes NoButton with the left one held, a release passes the left one with none held.
    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(pos), QPointF(tree->viewport()->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &e);
    }
    void dragRow(const std::string& from, const std::string& onto, double fraction) {
        // Both points are worked out before the press, so they refer to the rows as they stood
        // before the drag.
        const QPoint start = at(from, 0.5);
        const QPoint end = at(onto, fraction);
        mouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        // A first step of 15 px towards the target, more than Qt's default start-drag distance of
        // 10, comes before the move that reaches the target row.
        mouse(QEvent::MouseMove, start + QPoint(0, start.y() < end.y() ? 15 : -15), Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
        pumpEvents();
    }
    void click(const std::string& label) {
        const QPoint p = at(label, 0.5);
        mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
        pumpEvents();
    }
    // Looks only in the topmost overlay and returns null when there is no overlay or it holds no
    // such body. Tests assert on it before using the result.
    DestructiveDialogBody* confirmBody() {
        OverlayRoute* r = OverlayHost::of(&window).top();
        return r ? r->findChild<DestructiveDialogBody*>() : nullptr;
    }
    // Falls back to an empty string without a dialog, so a comparison fails instead of
    // dereferencing null.
    QString dialogTitle() {
        OverlayRoute* r = OverlayHost::of(&window).top();
        auto* d = r ? r->findChild<DsDialog*>() : nullptr;
        return d ? d->title() : QString();
    }
    // Needs an open confirmation, since the body is dereferenced unchecked. A label must equal the
    // text in full; a partial match does not count.
    bool dialogSays(const QString& text) {
        for (QLabel* l : confirmBody()->findChildren<QLabel*>())
            if (l->text() == text) return true;
        return false;
    }
    // Needs a toast with an action button, hence the hasAction() assertions before each call. Only
    // the release is sent, with no press before it, and (3, 3) is in the button's own coordinates.
    static void tapUndo() {
        QWidget* b = currentToast()->actionButton();
        QMouseEvent rel(QEvent::MouseButtonRelease, QPointF(3, 3), QPointF(), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(b, &rel);
    }
    static QString toastText() { return currentToast() ? currentToast()->message() : QString(); }
    // Starts a flow and returns while it may still be waiting for its dialog; done->done turns
    // true once the flow has ended. The void task is wrapped in one that returns 0 because the
    // captured result is an int.
    std::shared_ptr<test::Captured<int>> run(QCoro::Task<void> flow) {
        // The task comes in as a parameter and not as a lambda capture. Parameters live in the
        // coroutine frame, whereas the lambda object dies at the end of this statement, possibly
        // while the coroutine is still suspended.
        auto done = capture([](QCoro::Task<void> t) -> QCoro::Task<int> {
            co_await std::move(t);
            co_return 0;
        }(std::move(flow)));
        // Lets the flow's dialog appear before the test looks for it.
        pumpEvents();
        return done;
    }
    CollectionTree* tree = nullptr;
    // Both flags stay false until SetUp has probed the state; the NEEDS_ macros read them.
    bool treeOps = false;
    bool tabOps = false;
};

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the helper and the test body would run on.
#define NEEDS_TREE_OPS() \
    if (!treeOps) GTEST_SKIP() << "the state's tree operations are not in this build"
#define NEEDS_TAB_OPS() \
    if (!tabOps) GTEST_SKIP() << "the state's tab operations are not in this build"

}  // namespace

// A count of 0 picks the short wording, so an empty folder reads like a single request. The last
// argument selects Spanish.
TEST(TreeDeleteTexts, MessagesInBothLanguages) {
    EXPECT_EQ(deleteItemMessage("Ping", 0, false), QStringLiteral("Delete \"Ping\"?"));
    EXPECT_EQ(deleteItemMessage("Ping", 0, true), QStringLiteral("¿Eliminar \"Ping\"?"));
    EXPECT_EQ(deleteItemMessage("Orders", 3, false), QStringLiteral("Delete \"Orders\" and its 3 request(s)?"));
    EXPECT_EQ(deleteItemMessage("Orders", 3, true), QStringLiteral("¿Eliminar \"Orders\" y sus 3 request(s)?"));
    EXPECT_EQ(deleteCollectionMessage("Shop", 0, false), QStringLiteral("Delete \"Shop\" from the workspace?"));
    EXPECT_EQ(deleteCollectionMessage("Shop", 0, true), QStringLiteral("¿Eliminar \"Shop\" del workspace?"));
    EXPECT_EQ(deleteCollectionMessage("Shop", 4, false),
              QStringLiteral("Delete \"Shop\" with 4 request(s) from the workspace?"));
    EXPECT_EQ(deleteCollectionMessage("Shop", 4, true), QStringLiteral("¿Eliminar \"Shop\" con 4 request(s) del workspace?"));
}

TEST_F(TreeOpsTest, DeletingARequestWaitsTwoSecondsAndUndoBringsItAndItsFileBack) {
    NEEDS_TREE_OPS();
    auto done = run(deleteItemFlow(tree, state, "c-shop", "r-ping"));
    ASSERT_TRUE(confirmBody());
    EXPECT_EQ(dialogTitle(), QStringLiteral("Delete request"));
    EXPECT_TRUE(dialogSays(QStringLiteral("Delete \"Ping\"?")));
    EXPECT_FALSE(confirmBody()->canConfirm());
    // 1999 ms and then 1 ms pin the hold to exactly 2000 ms on the test clock, with no real
    // waiting.
    clock.advance(1999);
    EXPECT_FALSE(confirmBody()->canConfirm());
    clock.advance(1);
    ASSERT_TRUE(confirmBody()->canConfirm());
    confirmBody()->tryConfirm();
    pumpEvents();
    EXPECT_TRUE(done->done);
    EXPECT_EQ(ids(col("c-shop").items), (std::vector<std::string>{"f-orders", "r-user"}));
    EXPECT_EQ(ids(onDisk("c-shop").items), (std::vector<std::string>{"f-orders", "r-user"}));
    // Orders is expanded and shows two rows, r-list and the collapsed f-archive, so Create user
    // comes three rows below it once Ping has gone. With Ping in place the distance would be four.
    EXPECT_EQ(indexOf("Create user"), indexOf("Orders") + 3);
    ASSERT_TRUE(currentToast());
    EXPECT_EQ(toastText(), QStringLiteral("\"Ping\" deleted"));
    ASSERT_TRUE(currentToast()->hasAction());
    tapUndo();
    pumpEvents();
    // Undo has to put the request back at its old index, between its former neighbours, and not at
    // the end.
    EXPECT_EQ(ids(col("c-shop").items), (std::vector<std::string>{"f-orders", "r-ping", "r-user"}));
    EXPECT_EQ(ids(onDisk("c-shop").items), (std::vector<std::string>{"f-orders", "r-ping", "r-user"}));
    EXPECT_GE(indexOf("Ping"), 0);
}

TEST_F(TreeOpsTest, DeletingAFolderCountsItsNestedRequestsAndCancelKeepsIt) {
    auto done = run(deleteItemFlow(tree, state, "c-shop", "f-orders"));
    ASSERT_TRUE(confirmBody());
    EXPECT_EQ(dialogTitle(), QStringLiteral("Delete folder"));
    // The count goes through all levels but leaves folders out: r-list lies directly in Orders,
    // the other request inside f-archive, and f-archive itself is not counted.
    EXPECT_TRUE(dialogSays(QStringLiteral("Delete \"Orders\" and its 2 request(s)?")));
    // Closing the route without a value is the cancel path. The flow must still run to its end,
    // which done->done checks below.
    OverlayHost::of(&window).top()->close();
    pumpEvents();
    EXPECT_TRUE(done->done);
    EXPECT_EQ(ids(onDisk("c-shop").items), (std::vector<std::string>{"f-orders", "r-ping", "r-user"}));
}

TEST_F(TreeOpsTest, DeletingACollectionRemovesItsFilesAndUndoWritesThemAgain) {
    NEEDS_TREE_OPS();
    auto done = run(deleteCollectionFlow(tree, state, "c-bill"));
    ASSERT_TRUE(confirmBody());
    EXPECT_EQ(dialogTitle(), QStringLiteral("Delete collection"));
    // Billing's top level holds just the folder f-inv, so the one request counted is the nested
    // r-inv.
    EXPECT_TRUE(dialogSays(QStringLiteral("Delete \"Billing\" with 1 request(s) from the workspace?")));
    clock.advance(2000);
    confirmBody()->tryConfirm();
    pumpEvents();
    // Reading a collection whose files are gone throws, which is how the removal from disk shows.
    EXPECT_THROW(onDisk("c-bill"), std::runtime_error);
    EXPECT_FALSE(hasRow("Billing"));
    EXPECT_EQ(toastText(), QStringLiteral("Collection \"Billing\" deleted"));
    ASSERT_TRUE(currentToast()->hasAction());
    tapUndo();
    pumpEvents();
    EXPECT_EQ(ids(onDisk("c-bill").items), (std::vector<std::string>{"f-inv"}));
    EXPECT_TRUE(hasRow("Billing"));
}

TEST_F(TreeOpsTest, AnAnswerAfterTheTreeWentAwayDeletesWithoutAToast) {
    NEEDS_TREE_OPS();
    auto done = run(deleteItemFlow(tree, state, "c-shop", "r-user"));
    clock.advance(2000);
    // Taken before the tree is deleted. The dialog sits in the window's overlay and outlives the
    // tree, so the answer can still be given.
    DestructiveDialogBody* body = confirmBody();
    ASSERT_TRUE(body);
    delete tree;
    // Helpers such as indexOf, at and mouse dereference this pointer, so none of them may be
    // called from here on.
    tree = nullptr;
    body->tryConfirm();
    pumpEvents();
    EXPECT_EQ(ids(onDisk("c-shop").items), (std::vector<std::string>{"f-orders", "r-ping"}));
    // Passes with no toast at all or with one about something else; the left side of && guards
    // against null.
    EXPECT_FALSE(currentToast() && currentToast()->message().contains("deleted"));
}

// The drags build on one another, starting from f-orders, r-ping, r-user, so moving or removing
// one changes what the later checks must expect.
TEST_F(TreeOpsTest, DropsMoveSiblingsAndItemsAcrossCollections) {
    NEEDS_TREE_OPS();
    // The first of three siblings after the third: last.
    dragRow("Orders", "Create user", 0.9);
    EXPECT_EQ(ids(col("c-shop").items), (std::vector<std::string>{"r-ping", "r-user", "f-orders"}));
    // The third before the first: first.
    dragRow("Orders", "Ping", 0.1);
    EXPECT_EQ(ids(col("c-shop").items), (std::vector<std::string>{"f-orders", "r-ping", "r-user"}));
    // Into a folder's middle zone: the end of its items.
    dragRow("Ping", "Orders", 0.5);
    EXPECT_EQ(ids(item("c-shop", "f-orders").items), (std::vector<std::string>{"r-list", "f-archive", "r-ping"}));
    // The upper part of another collection's row: the end of its top level.
    dragRow("Create user", "Billing", 0.1);
    EXPECT_EQ(ids(col("c-bill").items), (std::vector<std::string>{"f-inv", "r-user"}));
    EXPECT_EQ(ids(onDisk("c-bill").items), (std::vector<std::string>{"f-inv", "r-user"}));
    // Only the folder is left at the top level: Ping went into it and Create user went to Billing.
    EXPECT_EQ(ids(onDisk("c-shop").items), (std::vector<std::string>{"f-orders"}));
    // A folder onto one of its own descendants changes nothing.
    dragRow("Orders", "List orders", 0.1);
    EXPECT_EQ(ids(item("c-shop", "f-orders").items), (std::vector<std::string>{"r-list", "f-archive", "r-ping"}));
}

TEST_F(TreeOpsTest, AMovedRequestsOpenTabFollowsItToTheOtherCollection) {
    NEEDS_TREE_OPS();
    // The tab is built and appended by hand instead of by a click, so the test needs the tree
    // operations but not the tab ones.
    auto tab = std::make_shared<RequestTab>(state, "c-shop", "r-ping", *item("c-shop", "r-ping").request);
    state.tabsState().append(tab);
    dragRow("Ping", "Get invoice", 0.9);
    // The lower part of a request's row means the place after it in the same parent, so Ping ends
    // up inside f-inv and not at Billing's top level.
    EXPECT_EQ(ids(item("c-bill", "f-inv").items), (std::vector<std::string>{"r-inv", "r-ping"}));
    // The tab names its request by collection id and item id. With the old collection id it would
    // point to a collection that no longer holds r-ping.
    EXPECT_EQ(tab->collectionId, "c-bill");
}

TEST_F(TreeOpsTest, DraggingACollectionReordersTheCollections) {
    NEEDS_TREE_OPS();
    // The upper part of a collection's row places the dragged one before it, so the last
    // collection becomes the first.
    dragRow("Empty", "Shop", 0.2);
    std::vector<std::string> order;
    for (const Collection& c : state.collections()) order.push_back(c.id);
    EXPECT_EQ(order, (std::vector<std::string>{"c-empty", "c-shop", "c-bill"}));
    // Onto its own row: refused.
    dragRow("Shop", "Shop", 0.9);
    order.clear();
    for (const Collection& c : state.collections()) order.push_back(c.id);
    EXPECT_EQ(order, (std::vector<std::string>{"c-empty", "c-shop", "c-bill"}));
}

TEST_F(TreeOpsTest, ClickingARequestOpensItsTab) {
    NEEDS_TAB_OPS();
    click("Ping");
    const TabPtr active = state.tabsState().activa();
    ASSERT_TRUE(active);
    // The kind has to be asserted first, because the static_cast below does no check at run time.
    ASSERT_EQ(active->kind(), TabKind::Request);
    EXPECT_EQ(static_cast<RequestTab&>(*active).itemId, "r-ping");
    EXPECT_EQ(tree->rows().activeRow, indexOf("Ping"));
}

TEST_F(TreeOpsTest, NewFolderGoesThroughThePromptAndExpandsItsParent) {
    NEEDS_TREE_OPS();
    auto done = run(newFolderFlow(tree, state, "c-bill", std::string("f-inv")));
    OverlayRoute* r = OverlayHost::of(&window).top();
    ASSERT_TRUE(r);
    // Closing the prompt's route with a value stands in for typing and accepting it. The spaces
    // around the name must be trimmed before the folder is created.
    r->close(QStringLiteral("  Drafts  "));
    pumpEvents();
    const Item& inv = item("c-bill", "f-inv");
    // Fatal on purpose, as index 1 is read next. The new folder is appended after r-inv.
    ASSERT_EQ(inv.items.size(), 2u);
    EXPECT_EQ(inv.items[1].name, "Drafts");
    EXPECT_TRUE(inv.items[1].isFolder());
    EXPECT_TRUE(state.workspaceState().isNodeExpanded("f:f-inv"));
}

TEST_F(TreeOpsTest, EnterOpensTheFirstMatchInTreeOrderHonouringDeepSearch) {
    NEEDS_TAB_OPS();
    auto* field = new TreeSearchField(state, &window);
    field->setGeometry(0, 0, 300, 46);
    pumpEvents();
    // Gives an empty string when no tab is active or the active one is not a request, so "nothing
    // was opened" can be compared like any id.
    auto activeItem = [this]() -> std::string {
        const TabPtr& t = state.tabsState().activa();
        return t && t->kind() == TabKind::Request ? static_cast<RequestTab&>(*t).itemId : std::string();
    };
    QTest::keyClicks(field->field(), "needle");
    QTest::keyClick(field->field(), Qt::Key_Return);
    // Without deep search the word matches nothing, so Enter opens no tab.
    EXPECT_EQ(activeItem(), "");
    field->deepToggle()->tap();
    // The text is unchanged; the toggle alone makes r-old a match, and Enter searches again.
    QTest::keyClick(field->field(), Qt::Key_Return);
    EXPECT_EQ(activeItem(), "r-old");
    // keyClicks adds to what the field holds, so without clearing the query would be
    // "needleORDER".
    field->clearButton()->tap();
    QTest::keyClicks(field->field(), "ORDER");
    QTest::keyClick(field->field(), Qt::Key_Return);
    // The query keeps the case as typed although matching ignores it. The folder Orders fits the
    // word too, but Enter opens a request, here r-list.
    EXPECT_EQ(state.workspaceState().treeQuery(), "ORDER");
    EXPECT_EQ(activeItem(), "r-list");
}
