// The collection tree: its flat rows under expansion and filter, the three row menus, the drop
// zones and drop arithmetic, dragging with the pointer, clicks and the reveal of the active row.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>

#include "support/tree_fixture.h"
#include "ui/tree/collection_tree.h"
#include "ui/tree/tree_drag.h"
#include "ui/tree/tree_menu.h"
#include "ui/tree/tree_rows.h"

using namespace tolvex;
using tolvex::test::pumpEvents;
using tolvex::test::TreeFixture;

namespace {

// "depth:label" per row, with "*" on the active row.
std::vector<std::string> shape(const TreeRows& rows) {
    // Kind, ids and flags other than the active one are left out of the strings, so two rows that
    // differ just in those compare equal here. Cases that care about such fields read the row
    // itself through rowOf.
    std::vector<std::string> out;
    for (const TreeRow& r : rows.rows) out.push_back(std::to_string(r.depth) + ":" + r.label + (r.active ? "*" : ""));
    return out;
}

// The result refers into the rows passed in, so those rows must outlive it. The first row with the
// label wins, and an unlisted label throws, which ends the test with a message instead of letting
// it read a wrong row.
const TreeRow& rowOf(const TreeRows& rows, const std::string& label) {
    for (const TreeRow& r : rows.rows)
        if (r.label == label) return r;
    throw std::runtime_error("no row " + label);
}

class TreeRowsTest : public TreeFixture {
protected:
    // Each call overwrites the deep flag, the query and the expansion in the fixture's shared
    // workspace state, so the cases of one loop do not leak into each other. The query has to be
    // set before collapseAll, because setting it may open nodes itself; the other way round, rows
    // would show up that the case never expanded.
    TreeRows build(const std::vector<std::string>& expanded, const std::string& query, bool deep = false,
                   const std::string& active = {}) {
        WorkspaceState& ws = state.workspaceState();
        ws.setDeepSearch(deep);
        ws.setTreeQuery(query);
        ws.collapseAll();  // the filter's own expansion is left out: each case names its nodes
        for (const std::string& k : expanded) ws.expandNode(k);
        return buildTreeRows(state.collections(), ws, active);
    }
};

}  // namespace

TEST_F(TreeRowsTest, FlatRowsFollowExpansionAndFilter) {
    struct Case {
        const char* name;
        std::vector<std::string> expanded;
        std::string query;
        bool deep;
        std::vector<std::string> rows;
    };
    // Filter and expansion are separate conditions, and a row needs both. With "  OLD " the query
    // is trimmed and its case ignored, "Old order" matches, and its ancestors Shop, Orders and
    // Archive stay while "List orders" goes. With "old" and just Shop open, Orders is still kept
    // for the match inside it, but its children are not listed. "post" keeps Orders for the same
    // reason: Old order below it is a POST.
    const std::vector<Case> cases = {
        {"all collapsed", {}, "", false, {"0:Shop", "0:Billing", "0:Empty"}},
        {"collection open, folder closed",
         {"c:c-shop"}, "", false, {"0:Shop", "1:Orders", "1:Ping", "1:Create user", "0:Billing", "0:Empty"}},
        {"nested folders depth first",
         {"c:c-shop", "f:f-orders", "f:f-archive"}, "", false,
         {"0:Shop", "1:Orders", "2:List orders", "2:Archive", "3:Old order", "1:Ping", "1:Create user", "0:Billing",
          "0:Empty"}},
        {"a folder under a closed collection stays hidden", {"f:f-orders"}, "", false, {"0:Shop", "0:Billing", "0:Empty"}},
        {"filter keeps matching subtrees", {"c:c-shop", "f:f-orders", "f:f-archive"}, "  OLD ", false,
         {"0:Shop", "1:Orders", "2:Archive", "3:Old order"}},
        {"a matching folder's children still need its node", {"c:c-shop"}, "old", false, {"0:Shop", "1:Orders"}},
        {"a collapsed collection shows nothing whatever the filter", {}, "ping", false, {"0:Shop"}},
        {"whole method name matches by method", {"c:c-shop", "c:c-bill", "f:f-inv"}, "post", false,
         {"0:Shop", "1:Orders", "1:Create user"}},
        {"part of a method name does not", {"c:c-shop"}, "pos", false, {}},
        {"url matches", {"c:c-bill", "f:f-inv"}, "/inv", false, {"0:Billing", "1:Invoices", "2:Get invoice"}},
        {"collection name match lists it without children", {"c:c-bill", "f:f-inv"}, "bill", false, {"0:Billing"}},
        {"header value only with deep search", {"c:c-shop"}, "zebra", true, {"0:Shop", "1:Create user"}},
        {"header value without deep search", {"c:c-shop"}, "zebra", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TreeRows rows = build(c.expanded, c.query, c.deep);
        EXPECT_EQ(shape(rows), c.rows);
        // The workspace always has collections in these cases, so an empty list can mean nothing
        // but a filter without matches. A collapsed collection that survives the filter still
        // gives one row and therefore counts as not empty.
        EXPECT_EQ(rows.empty, c.rows.empty() ? TreeEmpty::noMatches : TreeEmpty::none);
    }
}

TEST_F(TreeRowsTest, RowsCarryTheirKindMethodSiblingIndexParentAndFlags) {
    const TreeRows rows = build({"c:c-shop", "f:f-orders", "f:f-archive"}, "old", false, "r-old");
    const TreeRow& shop = rowOf(rows, "Shop");
    EXPECT_TRUE(shop.isCollection());
    EXPECT_TRUE(shop.expanded);
    EXPECT_EQ(shop.nodeKey(), "c:c-shop");
    const TreeRow& orders = rowOf(rows, "Orders");
    EXPECT_EQ(orders.kind, TreeRowKind::folder);
    EXPECT_TRUE(orders.documented);
    EXPECT_TRUE(orders.mayHoldItems());
    // Orders sits directly under its collection, so it has no parent folder. Archive below it
    // names f-orders; the collection is never given as a parent folder.
    EXPECT_FALSE(orders.parentFolderId.has_value());
    const TreeRow& archive = rowOf(rows, "Archive");
    // "List orders" is filtered out, yet counts as a sibling.
    EXPECT_EQ(archive.indexInParent, 1u);
    EXPECT_EQ(archive.parentFolderId, std::optional<std::string>("f-orders"));
    const TreeRow& old = rowOf(rows, "Old order");
    EXPECT_EQ(old.method, "POST");
    EXPECT_FALSE(old.container());
    EXPECT_TRUE(old.active);
    // The index counts the flat rows as filtered: Shop 0, Orders 1, Archive 2, Old order 3. It
    // shifts with expansion and query, so it is valid just for the TreeRows it came with.
    EXPECT_EQ(rows.activeRow, 3);
    // The rows built here are temporaries that live until the end of the expression. The flag is
    // read within it; keeping the reference from rowOf for a later line would leave it dangling.
    EXPECT_FALSE(rowOf(build({}, ""), "Shop").documented);
    EXPECT_TRUE(rowOf(build({}, ""), "Empty").documented);
}

TEST_F(TreeRowsTest, EmptyWorkspaceAndNoMatchesAndMissingRequestData) {
    // A workspace state of its own, with no query and nothing expanded, keeps the fixture's sample
    // out of the cases that pass their own collections.
    WorkspaceState ws;
    EXPECT_EQ(buildTreeRows({}, ws, {}).empty, TreeEmpty::noCollections);

    // The query comes back trimmed and in lower case, the form the view later quotes in its text
    // for no matches.
    TreeRows none = build({}, "  NoThing ");
    EXPECT_EQ(none.empty, TreeEmpty::noMatches);
    EXPECT_EQ(none.query, "nothing");

    Collection c;
    c.name = "Bare";
    c.items.emplace_back(false, "No data", "r-bare");
    // Row 0 is the collection and row 1 its single item, which is listed just because this node is
    // open. Without the expansion, at(1) would throw. The item carries no request data, so its
    // method falls back to GET.
    ws.expandNode("c:" + c.id);
    EXPECT_EQ(buildTreeRows({c}, ws, {}).rows.at(1).method, "GET");
}

TEST_F(TreeRowsTest, CountRequestsCountsNestedRequestsOnly) {
    // Shop's four are List orders, Old order, Ping and Create user; the folders Orders and Archive
    // add nothing themselves. Below Orders, the two are List orders and Old order one level
    // deeper.
    EXPECT_EQ(countRequests(col("c-shop").items), 4);
    EXPECT_EQ(countRequests(item("c-shop", "f-orders").items), 2);
    EXPECT_EQ(countRequests(col("c-empty").items), 0);
}

TEST_F(TreeRowsTest, FirstMatchWalksCollectionsInOrderDepthFirstAndSkipsFolderNames) {
    struct Case {
        const char* query;
        bool deep;
        std::optional<std::string> item;
    };
    // "order" also matches the folder Orders by name, but a folder is never the answer, so the
    // walk goes on to its first request, r-list. "get" gives r-list too, ahead of "Get invoice",
    // because Shop comes before Billing. A blank query finds nothing rather than the first
    // request.
    const std::vector<Case> cases = {
        {"", false, std::nullopt},
        {"   ", false, std::nullopt},
        {"order", false, "r-list"},      // depth first inside Orders, before Ping
        {"archive", false, std::nullopt},  // only a folder's name
        {"get", false, "r-list"},
        {"invoice", false, "r-inv"},
        {"needle", false, std::nullopt},
        {"needle", true, "r-old"},  // its body, with deep search
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // The deep flag is read from the workspace state while the query is an argument, so the
        // flag is written for each case, false included, or the setting of the case before would
        // remain. No node gets expanded: the search walks the collections and not the visible
        // rows.
        state.workspaceState().setDeepSearch(c.deep);
        const auto hit = firstMatchingRequest(state.collections(), state.workspaceState(), c.query);
        EXPECT_EQ(hit ? std::optional<std::string>(hit->itemId) : std::nullopt, c.item);
    }
}

// ---- menus ----

namespace {

struct MenuLine {
    QString label;
    bool danger;
    bool operator==(const MenuLine&) const = default;
};

// menuItems takes an index into the flat rows, so the label is first looked up there. A row that
// is not listed gives an empty vector, which then shows up as a plain mismatch against the
// expected entries.
std::vector<MenuLine> menuOf(const CollectionTree& tree, const std::string& label) {
    for (size_t i = 0; i < tree.rows().rows.size(); ++i) {
        if (tree.rows().rows[i].label != label) continue;
        std::vector<MenuLine> out;
        for (const DsMenuItem& m : tree.menuItems(static_cast<int>(i))) out.push_back({m.label, m.danger});
        return out;
    }
    return {};
}

// The dangerous entry is always the last one and the others are marked harmless, so a menu with a
// second red entry, or with its delete entry elsewhere, fails the comparison.
std::vector<MenuLine> lines(std::initializer_list<const char*> labels, const char* danger) {
    std::vector<MenuLine> out;
    for (const char* l : labels) out.push_back({QString::fromUtf8(l), false});
    out.push_back({QString::fromUtf8(danger), true});
    return out;
}

}  // namespace

TEST_F(TreeFixture, TheThreeMenusListTheirEntriesInOrderInBothLanguages) {
    // Orders and Ping have rows only while Shop is open; with it closed, menuOf would find neither
    // and return no entries.
    state.workspaceState().expandNode("c:c-shop");
    struct Case {
        const char* lang;
        const char* row;
        std::vector<MenuLine> entries;
    };
    const std::vector<Case> cases = {
        {"en", "Shop",
         lines({"Documentation", "Copy link", "Run collection", "Edit (variables, auth, scripts)", "New request",
                "gRPC request", "MCP request", "SSE request (live events)", "New folder", "Export (Postman .json)",
                "Rename"},
               "Delete collection")},
        {"en", "Orders",
         lines({"Documentation", "Run folder", "Edit (auth, scripts)", "New request", "gRPC request", "MCP request",
                "SSE request (live events)", "New folder", "Duplicate", "Move to…", "Copy to…", "Rename"},
               "Delete")},
        {"en", "Ping", lines({"Open", "Copy link", "Documentation", "Duplicate", "Move to…", "Copy to…", "Rename"}, "Delete")},
        {"es", "Shop",
         lines({"Documentación", "Copiar liga", "Ejecutar colección", "Editar (variables, auth, scripts)", "Nueva request",
                "Request gRPC", "Request MCP", "Request SSE (eventos en vivo)", "Nueva carpeta", "Exportar (.json Postman)",
                "Renombrar"},
               "Eliminar colección")},
        {"es", "Orders",
         lines({"Documentación", "Ejecutar carpeta", "Editar (auth, scripts)", "Nueva request", "Request gRPC",
                "Request MCP", "Request SSE (eventos en vivo)", "Nueva carpeta", "Duplicar", "Mover a…", "Copiar a…",
                "Renombrar"},
               "Eliminar")},
        {"es", "Ping", lines({"Abrir", "Copiar liga", "Documentación", "Duplicar", "Mover a…", "Copiar a…", "Renombrar"}, "Eliminar")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + c.row);
        // The language is installed before the tree is built, so texts read at construction and
        // texts read when the menu is asked for come from the same table.
        L10nScope::install(lookupL10n(c.lang));
        CollectionTree tree(state);
        EXPECT_EQ(menuOf(tree, c.row), c.entries);
    }
}

// ---- drop zones and drop arithmetic ----

TEST(TreeDropZone, FractionsOfTheRowPickTheZone) {
    struct Case {
        double y;
        bool inside;
        DropAt zone;
    };
    // With a height of 26 the limits lie at 0.3 * 26 = 7.8 and 0.7 * 26 = 18.2, hence the pairs
    // 7.7 and 7.9, 18.1 and 18.3. Where the row takes nothing inside, the one limit is the middle,
    // 13. Positions above the row or below it, such as -5 and 40, count as its first and last
    // zone.
    const std::vector<Case> cases = {
        {0, true, DropAt::antes},      {7.7, true, DropAt::antes},    {7.9, true, DropAt::dentro},
        {13, true, DropAt::dentro},    {18.1, true, DropAt::dentro},  {18.3, true, DropAt::despues},
        {26, true, DropAt::despues},   {-5, true, DropAt::antes},     {40, true, DropAt::despues},
        {0, false, DropAt::antes},     {12.9, false, DropAt::antes},  {13, false, DropAt::despues},
        {26, false, DropAt::despues},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + (c.inside ? " inside" : ""));
        EXPECT_EQ(dropZone(c.y, 26, c.inside), c.zone);
    }
    // Exactly 0.3 and 0.7 are inside; exactly 0.5 without inside is after.
    EXPECT_EQ(dropZone(3, 10, true), DropAt::dentro);
    EXPECT_EQ(dropZone(7, 10, true), DropAt::dentro);
    EXPECT_EQ(dropZone(5, 10, false), DropAt::despues);
    // A row that was never laid out.
    EXPECT_EQ(dropZone(0, 0, true), DropAt::despues);
}

namespace {

class TreeDropTest : public TreeFixture {
protected:
    // The base fixture has to run first, since it supplies the state expanded here. With these
    // five nodes open each item of the sample has a row. The rows are a snapshot, which stays
    // right because the tests on it just plan drops and never carry them out.
    void SetUp() override {
        TreeFixture::SetUp();
        for (const char* k : {"c:c-shop", "f:f-orders", "f:f-archive", "c:c-bill", "f:f-inv"})
            state.workspaceState().expandNode(k);
        rows = buildTreeRows(state.collections(), state.workspaceState(), {});
    }
    TreeDrag dragOf(const std::string& label) { return TreeDrag::of(rowOf(rows, label)); }
    // The target comes first and the dragged row second, the reverse of the order in which the
    // case tables list them.
    bool accepts(const std::string& target, const std::string& dragged) {
        return acceptsDrag(rowOf(rows, target), dragOf(dragged), state.collections());
    }
    TreeRows rows;
};

}  // namespace

TEST_F(TreeDropTest, WhichRowsTakeWhichPayloads) {
    struct Case {
        const char* dragged;
        const char* target;
        bool taken;
    };
    // A collection is taken only by the row of another collection. An item is refused by itself
    // and by what lies below it, which is why Orders may not go over Archive or Old order: the
    // folder would end up inside itself. Another collection is no obstacle, as Archive over
    // Invoices shows.
    const std::vector<Case> cases = {
        {"Shop", "Billing", true},        {"Shop", "Shop", false},        {"Shop", "Invoices", false},
        {"Shop", "Get invoice", false},   {"Ping", "Shop", true},         {"Ping", "Billing", true},
        {"Ping", "Ping", false},          {"Ping", "Get invoice", true},  {"Orders", "Archive", false},
        {"Orders", "Old order", false},   {"Orders", "Orders", false},    {"Orders", "Ping", true},
        {"Archive", "List orders", true}, {"Archive", "Invoices", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dragged) + " over " + c.target);
        EXPECT_EQ(accepts(c.target, c.dragged), c.taken);
    }
    // The middle zone exists just for a container that can hold the payload. Collections do not
    // nest, so Shop over Billing has before and after alone, and a request such as Ping holds
    // nothing.
    EXPECT_TRUE(insideAllowed(rowOf(rows, "Orders"), dragOf("Ping")));
    EXPECT_FALSE(insideAllowed(rowOf(rows, "Billing"), dragOf("Shop")));
    EXPECT_FALSE(insideAllowed(rowOf(rows, "Ping"), dragOf("Create user")));
}

TEST_F(TreeDropTest, DropsBecomeOneStateCall) {
    using K = DropCall::Kind;
    struct Case {
        const char* dragged;
        DropAt zone;
        const char* target;
        K kind;
        std::string into;  // collection id, or for a reorder the dragged collection
        std::optional<std::string> folder;
        // Empty when the drop lands on a container itself, so no place among its children was
        // pointed at; set when it lands beside a row. Zero is a real index, so the two must stay
        // distinct.
        std::optional<size_t> index;
        int position = 0;
    };
    // Positions count the list as it stands, with the dragged entry still in it. Shop is 0 and
    // Billing 1, so after Billing is 1 + 1 = 2. The middle of a collection row counts as after it:
    // Empty is 2, which gives 3. Likewise Orders after Create user, the third top-level item,
    // gives 2 + 1 = 3 although Orders itself sits at 0.
    const std::vector<Case> cases = {
        {"Empty", DropAt::antes, "Shop", K::reorderCollection, "c-empty", {}, {}, 0},
        {"Shop", DropAt::despues, "Billing", K::reorderCollection, "c-shop", {}, {}, 2},
        {"Shop", DropAt::dentro, "Empty", K::reorderCollection, "c-shop", {}, {}, 3},
        // Onto a collection row: always the end of its top level, whatever zone was shown.
        {"Ping", DropAt::antes, "Billing", K::moveItem, "c-bill", {}, {}},
        {"Ping", DropAt::dentro, "Invoices", K::moveItem, "c-bill", "f-inv", {}},
        {"Ping", DropAt::antes, "Get invoice", K::moveItem, "c-bill", "f-inv", 0},
        {"Ping", DropAt::despues, "Get invoice", K::moveItem, "c-bill", "f-inv", 1},
        {"Orders", DropAt::despues, "Create user", K::moveItem, "c-shop", {}, 3},
        {"Create user", DropAt::antes, "Orders", K::moveItem, "c-shop", {}, 0},
        {"List orders", DropAt::despues, "Archive", K::moveItem, "c-shop", "f-orders", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dragged) + " onto " + c.target);
        const DropCall call = planDrop(dragOf(c.dragged), c.zone, rowOf(rows, c.target), state.collections());
        // The kind decides which fields of the call carry meaning, so a wrong one stops the test
        // before the comparisons below read fields that belong to the other kind.
        ASSERT_EQ(call.kind, c.kind);
        if (c.kind == K::reorderCollection) {
            EXPECT_EQ(call.collectionId, c.into);
            EXPECT_EQ(call.position, c.position);
        } else {
            EXPECT_EQ(call.itemId, rowOf(rows, c.dragged).itemId);
            EXPECT_EQ(call.fromCollectionId, rowOf(rows, c.dragged).collectionId);
            EXPECT_EQ(call.intoCollectionId, c.into);
            EXPECT_EQ(call.intoFolderId, c.folder);
            EXPECT_EQ(call.index, c.index);
        }
    }
}

TEST(TreeDropSubtree, HoldsIsTheItemOrAnythingBelowIt) {
    // Taken as a copy, so the item does not depend on how long the sample lives. Old order sits
    // two levels down, inside Archive, which shows that holds looks deeper than the direct
    // children.
    const Item orders = test::treeSample()[0].items[0];
    EXPECT_TRUE(orders.holds("f-orders"));
    EXPECT_TRUE(orders.holds("r-old"));
    EXPECT_FALSE(orders.holds("r-ping"));
    EXPECT_FALSE(test::treeRequest("x", "r-x").holds("r-y"));
}

// ---- the view ----

namespace {

class TreeViewTest : public TreeFixture {
protected:
    // No layout manages the window, so the tree gets its geometry by hand. Showing the window and
    // pumping events come last, because the row rectangles used for the mouse need a tree that has
    // been laid out. The window owns the tree as its parent. A small height forces scrolling.
    void mountTree(int height = 700) {
        window.resize(420, height);
        tree = new CollectionTree(state, &window);
        tree->setGeometry(0, 0, 420, height);
        window.show();
        pumpEvents();
    }
    int indexOf(const std::string& label) {
        const auto& rows = tree->rows().rows;
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].label == label) return static_cast<int>(i);
        return -1;
    }
    // A point inside a row at a fraction of its height.
    QPoint at(const std::string& label, double fraction = 0.5) {
        // The row has to be listed, since indexOf gives -1 otherwise. The point is worked out anew
        // on each call: rows shift when a node opens or closes, so a point kept from before may
        // lie on another row.
        const QRect r = tree->rowRect(indexOf(label));
        return {r.left() + 40, r.top() + static_cast<int>(fraction * r.height())};
    }
    // The event goes straight to the viewport and is handled before sendEvent returns, so callers
    // can check the result at once. The first button is the one that caused the event, the second
    // set those still held: a move has no cause but the left button down, a release has a cause
    // and nothing held.
    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(pos), QPointF(tree->viewport()->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &e);
    }
    void press(QPoint p) { mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
    void moveTo(QPoint p) { mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void release(QPoint p) { mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
    // The item must be a request with data, because its request is dereferenced. The tab joins the
    // strip before it is made active.
    std::shared_ptr<RequestTab> activate(const std::string& colId, const std::string& itemId) {
        auto tab = std::make_shared<RequestTab>(state, colId, itemId, *item(colId, itemId).request);
        state.tabsState().append(tab);
        state.tabsState().setActiva(tab);
        return tab;
    }
    CollectionTree* tree = nullptr;
};

}  // namespace

TEST_F(TreeViewTest, ShowsTheEmptyTextsAndRebuildsOnWorkspaceChanges) {
    mountTree();
    EXPECT_EQ(tree->emptyText(), QString());
    EXPECT_EQ(tree->rows().rows.size(), 3u);
    // Nothing pumps events between the change and the check: the tree rebuilds its rows while the
    // workspace state notifies, not on a later turn of the event loop.
    state.workspaceState().setTreeQuery("  ZZZ ");
    EXPECT_EQ(tree->emptyText(), QStringLiteral("No matches for \"zzz\""));
    state.workspaceState().setTreeQuery("");
    state.workspaceState().mutableWorkspace()->collections.clear();
    // Clearing the collections directly bypasses the setters that notify, so the listeners are
    // told by hand; otherwise the tree would keep its old rows.
    state.workspaceState().notifyListeners();
    EXPECT_EQ(tree->emptyText(), QStringLiteral("No collections yet.\nCreate one or import your backup."));
}

TEST_F(TreeViewTest, TheActiveRequestRowIsHighlightedWhenItsTabBecomesActive) {
    state.workspaceState().expandNode("c:c-shop");
    mountTree();
    EXPECT_EQ(tree->rows().activeRow, -1);
    activate("c-shop", "r-ping");
    EXPECT_EQ(tree->rows().activeRow, indexOf("Ping"));
}

TEST_F(TreeViewTest, DraggingARowShowsZonesAndTheLabelAndDropsThroughTheState) {
    state.workspaceState().expandNode("c:c-shop");
    state.workspaceState().expandNode("c:c-bill");
    mountTree();
    // The drag distance is measured from the press, so the point is kept and the small move of 2
    // pixels is taken relative to it.
    const QPoint start = at("Ping");
    press(start);
    moveTo(start + QPoint(0, 2));  // below the drag distance: still a press
    EXPECT_FALSE(tree->dragging());
    moveTo(at("Orders", 0.5));
    ASSERT_TRUE(tree->dragging());
    EXPECT_EQ(tree->dragRow(), indexOf("Ping"));
    ASSERT_TRUE(tree->dragLabel());
    EXPECT_EQ(tree->dragLabel()->text(), QStringLiteral("Ping"));
    EXPECT_EQ(tree->zoneRow(), indexOf("Orders"));
    // Orders can take Ping inside, so the middle of its row means into the folder, and 0.1 of the
    // height, below the 0.3 limit, means before it.
    EXPECT_EQ(tree->zone(), DropAt::dentro);
    moveTo(at("Orders", 0.1));
    EXPECT_EQ(tree->zone(), DropAt::antes);
    moveTo(at("Create user", 0.9));
    EXPECT_EQ(tree->zoneRow(), indexOf("Create user"));
    EXPECT_EQ(tree->zone(), DropAt::despues);
    // Over a row that refuses the payload the zone is drawn as well.
    moveTo(at("Ping", 0.2));
    EXPECT_EQ(tree->zone(), DropAt::antes);
    release(at("Ping", 0.2));
    EXPECT_FALSE(tree->dragging());
    EXPECT_EQ(tree->zoneRow(), -1);
    EXPECT_FALSE(tree->dragLabel());
    // Releasing over itself changed nothing (and asked nothing of the state).
    EXPECT_EQ(col("c-shop").items[1].id, "r-ping");
}

TEST_F(TreeViewTest, AClickOnACollectionRowTogglesItsNode) {
    mountTree();
    const QPoint p = at("Billing");
    press(p);
    release(p);
    EXPECT_TRUE(state.workspaceState().isNodeExpanded("c:c-bill"));
    EXPECT_GE(indexOf("Invoices"), 0);
    // A double click toggles twice: the expansion is as it was.
    press(at("Billing"));
    // The first of the two clicks ends here and closes Billing, which the single click above had
    // opened.
    release(at("Billing"));
    // Qt sends this event in place of the second press. The tree has to treat it like a press, or
    // the release that follows would be no click and Billing would stay closed.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at("Billing")), QPointF(), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &dbl);
    release(at("Billing"));
    EXPECT_TRUE(state.workspaceState().isNodeExpanded("c:c-bill"));
}

TEST_F(TreeViewTest, RevealScrollsTheActiveRowIntoViewOnlyWhenNeeded) {
    // Enough rows to scroll: many requests in Billing's folder.
    Item& inv = item("c-bill", "f-inv");
    for (int i = 0; i < 60; ++i)
        inv.items.push_back(test::treeRequest("Extra " + std::to_string(i), "r-x" + std::to_string(i)));
    // The requests were pushed into the folder directly, so the state has to announce them.
    state.workspaceState().notifyListeners();
    mountTree(260);
    EXPECT_EQ(tree->revealTarget(), -1);

    activate("c-bill", "r-x50");
    // Billing and its folder were still closed, so the reveal also has to open the way down to the
    // request; the row index below relies on that. The tab is made active first, because the
    // reveal scrolls to the active row.
    state.workspaceState().revelar(col("c-bill"), item("c-bill", "r-x50"));
    pumpEvents();
    tree->finishAnimations();
    const int row = indexOf("Extra 50");
    const int vh = tree->viewport()->height();
    // The row is placed a third of the way down: a viewport 240 high leaves 80 pixels of other
    // rows above it. The clamp keeps the target within the scroll range for rows near either end.
    // The bar reaches it only once the animation has finished.
    const int expected = std::clamp(row * CollectionTree::kRowHeight - vh / 3, 0, tree->verticalScrollBar()->maximum());
    EXPECT_EQ(tree->lastRevealTick(), state.workspaceState().revealTick());
    EXPECT_EQ(tree->revealTarget(), expected);
    EXPECT_EQ(tree->verticalScrollBar()->value(), expected);

    // A row already fully in view does not move the list.
    activate("c-bill", "r-x51");
    state.workspaceState().revelar(col("c-bill"), item("c-bill", "r-x51"));
    pumpEvents();
    tree->finishAnimations();
    EXPECT_EQ(tree->verticalScrollBar()->value(), expected);

    // A reveal asked for while the row is filtered out waits until it is listed again.
    tree->verticalScrollBar()->setValue(0);
    activate("c-bill", "r-x59");
    state.workspaceState().setTreeQuery("ping");
    state.workspaceState().revelar(col("c-bill"), item("c-bill", "r-x59"));
    pumpEvents();
    // The tree's tick trailing the state's is what marks the reveal as still pending. It catches
    // up when the query is cleared and the row is listed again.
    EXPECT_NE(tree->lastRevealTick(), state.workspaceState().revealTick());
    EXPECT_EQ(tree->verticalScrollBar()->value(), 0);
    state.workspaceState().setTreeQuery("");
    pumpEvents();
    tree->finishAnimations();
    EXPECT_EQ(tree->lastRevealTick(), state.workspaceState().revealTick());
    EXPECT_GT(tree->verticalScrollBar()->value(), 0);
}

TEST_F(TreeViewTest, ALongPressOrASecondaryClickOpensTheRowMenuAndItsEntryRuns) {
    state.workspaceState().expandNode("c:c-shop");
    mountTree();
    press(at("Ping"));
    // One millisecond short of the limit nothing may open, and the next one opens the menu, so the
    // limit itself counts as long enough. The fixture's clock is moved by hand, so the test does
    // not wait in real time.
    clock.advance(CollectionTree::kLongPressMs - 1);
    pumpEvents();
    EXPECT_FALSE(OverlayHost::of(&window).top());
    clock.advance(1);
    pumpEvents();
    OverlayRoute* menu = OverlayHost::of(&window).top();
    ASSERT_TRUE(menu);
    DsMenuPanel* panel = menu->findChild<DsMenuPanel*>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->items().size(), 8u);
    EXPECT_TRUE(panel->items().back().danger);
    release(at("Ping"));  // the release that ends a long press is no click
    EXPECT_TRUE(state.tabsState().tabs().empty());
    // Entries count from 0: Open, Copy link, Documentation, Duplicate, Move to, Copy to, then
    // Rename at 6 and Delete at 7. A new entry ahead of Rename shifts this number.
    Q_EMIT panel->chosen(6);  // "Rename"
    pumpEvents();
    OverlayRoute* prompt = OverlayHost::of(&window).top();
    ASSERT_TRUE(prompt);
    ASSERT_NE(prompt, menu);
    auto* field = prompt->findChild<QLineEdit*>(QStringLiteral("promptField"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("Ping"));
    prompt->close();  // cancelled: nothing changes
    pumpEvents();
    EXPECT_EQ(item("c-shop", "r-ping").name, "Ping");

    QContextMenuEvent secondary(QContextMenuEvent::Mouse, at("Shop"), tree->viewport()->mapToGlobal(at("Shop")));
    QApplication::sendEvent(tree->viewport(), &secondary);
    pumpEvents();
    menu = OverlayHost::of(&window).top();
    ASSERT_TRUE(menu);
    // Eleven ordinary entries and Delete collection.
    EXPECT_EQ(menu->findChild<DsMenuPanel*>()->items().size(), 12u);
    menu->close();
    pumpEvents();
}
