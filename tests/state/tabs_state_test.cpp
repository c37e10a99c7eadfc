/*
 * Exercises the list of open tabs: previews, closing and reopening, pins, recent tabs and the
 * reports about the active one, followed by the reference text and title of the different tab
 * kinds. The fixture gives TabsState callbacks that record what they are asked to do, so a test
 * acts on the list and then reads both the list and the records. Closing a tab can leave its
 * reference in closedRefs, and reopening hands such a reference to the rebuild callback, which
 * returns a new tab or null.
 */
#include <gtest/gtest.h>

#include <set>

#include "l10n/strings.h"
#include "state/tabs_state.h"
#include "support/fake_clock.h"
#include "support/tab_fixtures.h"

using namespace tolvex;

class TabsStateTest : public ::testing::Test {
protected:
    TabsStateTest()
        : tabs(TabsCallbacks{
              .onActiveChanged = [this](const TabPtr&, bool changed) { activeChanges.push_back(changed); },
              .onSaveTab = [this](RequestTab& t) {
                  saved.push_back(t.itemId);
                  // The callback itself has to clear the dirty state; the list only asks for the
                  // save.
                  t.markSaved();
              },
              .onFlushDirty = [this] { ++flushes; },
              .onPersist = [this] { ++persists; },
              .onRebuild = [this](const std::string& ref) -> TabPtr {
                  rebuilt.push_back(ref);
                  // Null means the item no longer exists, and reopening then goes on to the next
                  // older reference.
                  if (deleted.count(ref)) return nullptr;
                  // A request's reference is the collection id, a slash and the item id. Prefixed
                  // references such as those starting with "coll:" are not understood here, so
                  // only request tabs can be reopened in these tests.
                  auto slash = ref.find('/');
                  return std::make_shared<RequestTab>(lookup, ref.substr(0, slash), ref.substr(slash + 1), RequestData{});
              },
          }) {}

    // Opens n permanent request tabs and returns them.
    std::vector<TabPtr> open(int n) {
        std::vector<TabPtr> out;
        for (int i = 0; i < n; ++i) {
            auto t = lookup.requestTab("r" + std::to_string(i));
            tabs.append(t);
            out.push_back(t);
        }
        // Needs n to be at least 1, as back() on an empty vector is undefined.
        tabs.setActiva(out.back());
        return out;
    }
    // Null as the first argument says that no open tab shows the item yet; the reference serves as
    // the key by which two openings are recognised as the same.
    TabPtr preview(const std::string& name) {
        auto t = lookup.requestTab(name);
        return tabs.abrirPreview(nullptr, [&] { return t; }, t->reference());
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& t : tabs.tabs()) out.push_back(t->title());
        return out;
    }

    test::FakeClock clock;
    test::FakeLookup lookup;
    std::vector<bool> activeChanges;
    std::vector<std::string> saved, rebuilt;
    std::set<std::string> deleted;
    int flushes = 0, persists = 0;
    // Declared last, so it is built after the records its callbacks write to and destroyed before
    // them.
    TabsState tabs;
};

TEST_F(TabsStateTest, DoubleOpeningWithin400MsMakesThePreviewPermanent) {
    auto item = lookup.requestTab("a");
    auto build = [&] { return TabPtr(item); };
    auto first = tabs.abrirPreview(nullptr, build, "k");
    EXPECT_TRUE(first->preview);
    // The limit is exclusive: 399 ms still counts as a double opening, 400 no longer does.
    clock.advance(399);
    tabs.abrirPreview(first, build, "k");
    EXPECT_FALSE(first->preview);

    auto other = lookup.requestTab("b");
    auto second = tabs.abrirPreview(nullptr, [&] { return TabPtr(other); }, "k2");
    clock.advance(400);
    tabs.abrirPreview(second, [&] { return TabPtr(other); }, "k2");
    EXPECT_TRUE(second->preview) << "400 ms apart is two single openings";
}

TEST_F(TabsStateTest, NewPreviewReplacesTheOldInPlaceSavingItsEdits) {
    auto tabsOpen = open(2);
    auto p = std::static_pointer_cast<RequestTab>(preview("p1"));
    // The order becomes r0, p1, r1, so the check below can tell taking over the place from
    // appending at the end.
    tabs.reordenar(2, 1);  // preview in the middle
    // Makes the replaced preview carry unsaved edits, which must be handed to the save callback
    // before it is disposed.
    p->markDirty();
    auto q = preview("p2");
    EXPECT_EQ(titles(), (std::vector<std::string>{"r0", "p2", "r1"}));
    EXPECT_EQ(saved, (std::vector<std::string>{p->itemId}));
    EXPECT_TRUE(p->disposed());
    EXPECT_TRUE(tabs.closedRefs().empty()) << "a replaced preview is not remembered as closed";
}

TEST_F(TabsStateTest, ClosingPicksTheLeftNeighbour) {
    auto t = open(3);
    tabs.setActiva(t[0]);
    // The first tab has no left neighbour, so the one that moves into its place becomes active.
    tabs.cerrar(t[0]);
    EXPECT_EQ(tabs.activa(), t[1]);
    auto u = open(2);  // r0, r1 appended: list is r1 r2 r0 r1'
    tabs.setActiva(tabs.tabs()[2]);
    auto third = tabs.tabs()[2];
    auto second = tabs.tabs()[1];
    // Closes the r0 opened second, at index 2; r2, to its left, takes over.
    tabs.cerrar(third);
    EXPECT_EQ(tabs.activa(), second);
    EXPECT_TRUE(third->disposed());
}

TEST_F(TabsStateTest, ReopeningRemembersTwentyAndSkipsOpenOrDeleted) {
    std::vector<std::string> refs;
    for (int i = 0; i < 25; ++i) {
        auto t = open(1)[0];
        refs.push_back(t->reference());
        tabs.cerrar(t);
    }
    EXPECT_EQ(tabs.closedRefs().size(), 20u);
    // Of 25 closed tabs the five oldest are forgotten, leaving refs 5 to 24.
    EXPECT_EQ(tabs.closedRefs().front(), refs[5]);
    deleted.insert(refs[24]);
    // The newest, 24, is deleted and gets skipped, so 23 opens. It comes back at the end of the
    // list, neither preview nor pinned.
    ASSERT_TRUE(tabs.reabrirUltimaCerrada());
    EXPECT_EQ(tabs.activa()->reference(), refs[23]);
    EXPECT_FALSE(tabs.activa()->preview);
    EXPECT_FALSE(tabs.activa()->pinned);
    EXPECT_EQ(tabs.tabs().back(), tabs.activa());

    // Refs 5 to 22 remain, which makes 18 more reopenings before the memory is used up.
    for (int i = 0; i < 18; ++i) EXPECT_TRUE(tabs.reabrirUltimaCerrada());
    EXPECT_FALSE(tabs.reabrirUltimaCerrada());
}

TEST_F(TabsStateTest, CloseOthersAndCloseRightKeepPinnedAndProtected) {
    auto t = open(5);
    tabs.togglePin(t[4]);  // moves to the front
    tabs.isProtected = [&](const TabPtr& tab) { return tab == t[3]; };
    // The list is r4, r0, r1, r2, r3 at this point. Only r0 and r2 close, since r4 is pinned and
    // r3 protected, and dirty tabs are flushed once for the whole operation, not once per tab.
    tabs.cerrarOtras(t[1]);
    EXPECT_EQ(titles(), (std::vector<std::string>{"r4", "r1", "r3"}));
    EXPECT_EQ(tabs.activa(), t[1]);
    EXPECT_EQ(tabs.closedRefs().size(), 2u) << "closing the others can be undone";
    EXPECT_EQ(flushes, 1);

    auto more = open(2);
    tabs.setActiva(more[1]);
    // To the right of r1 stand the protected r3 and the two new tabs. The active tab is among
    // those closed, so the tab the command was called on becomes active.
    tabs.cerrarDerecha(t[1]);
    EXPECT_EQ(titles(), (std::vector<std::string>{"r4", "r1", "r3"}));
    EXPECT_EQ(tabs.activa(), t[1]);
    EXPECT_EQ(tabs.closedRefs().size(), 2u) << "closing to the right is not remembered";
}

TEST_F(TabsStateTest, PinnedTabsStayFirst) {
    auto t = open(5);
    auto p = preview("prev");
    tabs.togglePin(t[2]);
    EXPECT_EQ(tabs.tabs().front(), t[2]);
    tabs.togglePin(p);
    EXPECT_FALSE(p->preview) << "pinning makes a preview permanent";
    // A newly pinned tab goes behind the pins already there.
    EXPECT_EQ(tabs.tabs()[1], p);
    // The move is accepted, but the pins are brought back in front of the moved tab.
    tabs.reordenar(4, 0);  // an unpinned tab moved in front of the pins
    EXPECT_TRUE(tabs.tabs()[0]->pinned);
    EXPECT_TRUE(tabs.tabs()[1]->pinned);
    tabs.reordenar(99, 0);  // outside: nothing
}

TEST_F(TabsStateTest, RecentOffersAtMostFiveNeverTheActive) {
    auto t = open(8);
    for (const auto& tab : t) tabs.tocarReciente(tab);
    tabs.setActiva(t[7]);
    const auto recent = tabs.recientes();
    ASSERT_EQ(recent.size(), 5u);
    // The last tab touched, r7, is the active one and is left out, so r6 leads.
    EXPECT_EQ(recent.front(), t[6]);
    for (const auto& r : recent) EXPECT_NE(r, tabs.activa());
}

TEST_F(TabsStateTest, ActiveAssignmentAlwaysReports) {
    auto t = open(1);
    activeChanges.clear();
    tabs.setActiva(t[0]);
    tabs.setActiva(nullptr);
    tabs.setActiva(t[0]);
    // The first call sets the tab that is already active, and clearing to null also reports false;
    // only going from null to a tab reports true.
    EXPECT_EQ(activeChanges, (std::vector<bool>{false, false, true}));
}

TEST(TabReferences, EveryKindHasItsText) {
    test::FakeLookup lookup;
    lookup.collection.name = "API";
    Item folder = Item::newFolder("Users");
    // Taken before the folder is moved into the collection.
    const std::string folderId = folder.id;
    lookup.collection.items.push_back(std::move(folder));
    Environment env;
    env.name = "Prod";
    lookup.environments.push_back(env);
    Flow flow;
    flow.name = "Checkout";
    lookup.flows.push_back(flow);
    const std::string c = lookup.collection.id;

    // The slash stays even without a folder, so the reference of a whole collection ends in it.
    EXPECT_EQ(CollectionTab(lookup, c, std::nullopt).reference(), "coll:" + c + "/");
    EXPECT_EQ(CollectionTab(lookup, c, folderId).reference(), "coll:" + c + "/" + folderId);
    EXPECT_EQ(DocTab(lookup, c, folderId).reference(), "doc:" + c + "/" + folderId);
    EXPECT_EQ(CollectionTab(lookup, c, folderId).title(), "Users");
    EXPECT_EQ(CollectionTab(lookup, c, std::nullopt).title(), "API");
    EXPECT_EQ(EnvTab(lookup, env.id).reference(), "env:" + env.id);
    EXPECT_EQ(EnvTab(lookup, env.id).title(), "Prod");
    EXPECT_EQ(FlowTab(lookup, flow.id).reference(), "flow:" + flow.id);
    EXPECT_EQ(FlowTab(lookup, flow.id).title(), "Checkout");
    EXPECT_EQ(VaultTab().reference(), "vault");
    EXPECT_EQ(CheatSheetTab().reference(), "sheet");
    DiffTab diff("src/a/b.json");
    // The title of a diff is the last part of its path, or the whole text when there is no slash.
    EXPECT_EQ(diff.title(), "b.json");
    EXPECT_EQ(DiffTab("plain").title(), "plain");
    EXPECT_EQ(diff.reference().rfind("tab:", 0), 0u);
    auto req = lookup.requestTab("Login");
    EXPECT_EQ(req->reference(), c + "/" + req->itemId);

    setStringsLocale("es");
    auto unnamed = lookup.requestTab("");
    EXPECT_EQ(unnamed->title(), "(sin nombre)");
    EXPECT_EQ(CheatSheetTab().title(), "Atajos");
    setStringsLocale("en");
    // The title is worked out on each call, so a tab that is already open follows a change of
    // language.
    EXPECT_EQ(unnamed->title(), "(untitled)");
    EXPECT_EQ(CheatSheetTab().title(), "Shortcuts");
}
