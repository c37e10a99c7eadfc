// The parts of the shell frame: the main area with its tab strip and pane cache, the response
// panel, the panel header, the left stripe and the banners.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include "core/spawn.h"
#include "services/console.h"
#include "support/app_state_access.h"
#include "support/flow_fixture.h"
#include "support/shell_fixture.h"
#include "ui/shell/left_stripe.h"
#include "ui/shell/main_area.h"
#include "ui/shell/panel_header.h"
#include "ui/shell/panel_hosts.h"
#include "ui/shell/shell_banners.h"
#include "ui/shell/tab_strip.h"
#include "ui/theme/ui_scale.h"
#include "support/run_task.h"
#include "support/wait.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_menu.h"
#include "ui/panes/cheat_sheet_pane.h"
#include "ui/panes/doc_pane.h"
#include "ui/git/diff_view.h"
#include "ui/flows/flow_pane.h"

using namespace tolvex;
using tolvex::test::pumpEvents;

namespace {

// Tests the pieces of the shell frame one by one on a mounted shell. Tests change the tabs, panels
// or notices through state, or tap the widgets themselves, let the event loop run and then read
// what the parts show. Where a part calls out to the application, a function in services is
// swapped for one that counts or records, so the wiring can be checked without the real action.
// Double clicks, long presses and the slow git operation run on a clock that the tests advance by
// hand, which makes their time limits exact.
class ShellParts : public test::ShellFixture {
protected:
    MainArea* main() const { return shell->mainArea(); }
    TabStrip* strip() const { return main()->tabStrip(); }
    TabChip* chip(const TabPtr& tab) const { return strip()->chipFor(tab.get()); }
    // Looks only in the topmost overlay, so the result is null both when nothing is open and when
    // something else, such as a dialog, lies on top.
    DsMenuPanel* openMenu() const {
        OverlayRoute* top = OverlayHost::of(shell).top();
        return top ? top->findChild<DsMenuPanel*>() : nullptr;
    }
    // An empty list stands for no open menu, so a comparison then fails with a readable difference
    // instead of a crash.
    QStringList menuLabels() const {
        QStringList out;
        if (DsMenuPanel* m = openMenu())
            for (const auto& item : m->items()) out << item.label;
        return out;
    }
    bool connectionDialogShown() const {
        OverlayRoute* top = OverlayHost::of(shell).top();
        return top && top->findChild<QWidget*>(QStringLiteral("repoConnectDialog"));
    }
    void choose(const QString& label) {
        DsMenuPanel* m = openMenu();
        // A failed assert leaves only this helper and the calling test runs on, so callers still
        // check the effect of the choice.
        ASSERT_NE(m, nullptr);
        for (size_t i = 0; i < m->items().size(); ++i)
            if (m->items()[i].label == label) {
                // Picks the entry by emitting the menu's signal with its index, without a mouse.
                // The helper returns right after the events have run, because by then the menu may
                // have closed and m must not be used again.
                Q_EMIT m->chosen(static_cast<int>(i));
                pumpEvents();
                return;
            }
        FAIL() << "no entry " << label.toStdString();
    }
    void click(QWidget* w, QPoint at) {
        QTest::mouseClick(w, Qt::LeftButton, {}, at);
        pumpEvents();
    }
    // Counts the panes the main area asks for, by tab.
    void countPanes() {
        // Replaces the pane factory with one that makes empty widgets, so cache tests do not build
        // real editors. Call it before any tab is opened, or the panes built earlier are missing
        // from the counts.
        services.tabPane = [this](const TabPtr& tab) {
            ++built[tab.get()];
            return new QWidget;
        };
    }
    // Keyed by the address of the tab, which is enough while the test holds the shared pointer.
    // Reading a tab that never had a pane gives 0.
    std::map<const WorkTab*, int> built;
};

// --- main area ---

TEST_F(ShellParts, MainAreaShowsWelcomeHintsOrTabs) {
    // Two things decide the page: any open tab gives the tab view, with or without a workspace;
    // with no tabs, a workspace gives the hints and no workspace gives the welcome page. The test
    // walks through these combinations in turn.
    mount();
    EXPECT_EQ(main()->showing(), MainArea::Showing::welcome);
    EXPECT_NE(main()->findChild<QWidget*>(QStringLiteral("welcomeConnect")), nullptr);

    auto tab = addRequest("Ping");
    pumpEvents();
    EXPECT_EQ(main()->showing(), MainArea::Showing::tabs) << "a tab without workspace shows the tab view";

    openWorkspace();
    // Here the hints follow the tab view and are there after one round of events, unlike the
    // change from the welcome page further down.
    state.tabsState().cerrar(tab);
    pumpEvents();
    EXPECT_EQ(main()->showing(), MainArea::Showing::hints);
    for (const char* cap : {"Ctrl+K", "Ctrl+Enter", "Ctrl+L", "Ctrl+D"})
        EXPECT_NE(main()->findChild<QWidget*>(QStringLiteral("keyCap:") + QString::fromUtf8(cap)), nullptr) << cap;

    state.workspaceState().setWorkspace(std::nullopt);
    pumpEvents();
    EXPECT_EQ(main()->showing(), MainArea::Showing::welcome);

    // Over the welcome page, the hints come a moment after the workspace opens.
    openWorkspace();
    // Polls for up to five seconds because this change is delayed; a single check right after
    // opening could still see the welcome page.
    QTRY_COMPARE_WITH_TIMEOUT(main()->showing(), MainArea::Showing::hints, 5000);
    EXPECT_EQ(main()->showing(), MainArea::Showing::hints);
    EXPECT_TRUE(main()->findChild<QWidget*>(QStringLiteral("keyHints"))->isVisible());
}

TEST_F(ShellParts, TheTenMostRecentPanesStayAliveAndTheOlderAreBuiltAnew) {
    countPanes();
    mount();
    std::vector<std::shared_ptr<RequestTab>> tabs;
    // Opens r0 to r11. Ten panes are kept, so r2 to r11 survive while r0 and r1 are dropped.
    for (int i = 0; i < 12; ++i) {
        tabs.push_back(addRequest("r" + std::to_string(i)));
        pumpEvents();
    }
    EXPECT_EQ(main()->recent().size(), 10u);
    EXPECT_EQ(main()->paneFor(tabs[0].get()), nullptr);

    state.tabsState().setActiva(tabs[10]);
    pumpEvents();
    // The count tells reuse from rebuilding: r10 is still among the ten and stays at 1, while r0
    // has to be made a second time and reaches 2.
    EXPECT_EQ(built[tabs[10].get()], 1) << "the eleventh is reused";
    state.tabsState().setActiva(tabs[0]);
    pumpEvents();
    EXPECT_EQ(built[tabs[0].get()], 2) << "the first fell out of the ten";
    EXPECT_EQ(main()->visiblePane(), main()->paneFor(tabs[0].get()));
    // Kept panes stay alive but hidden. Dropped ones have no pane at all, so the loop has to allow
    // for null.
    int visible = 0;
    for (const auto& t : tabs)
        if (QWidget* p = main()->paneFor(t.get()); p && p->isVisible()) ++visible;
    EXPECT_EQ(visible, 1) << "only the active pane shows";
}

TEST_F(ShellParts, ClosingATabFreesItsPaneAtTheNextBuild) {
    countPanes();
    mount();
    auto a = addRequest("a");
    auto b = addRequest("b");
    pumpEvents();
    // A QPointer turns null when its widget is destroyed. That shows the pane was really freed,
    // where a null from paneFor alone would only show that the main area forgot it.
    QPointer<QWidget> paneA = main()->paneFor(a.get());
    ASSERT_TRUE(paneA);
    state.tabsState().cerrar(a);
    pumpEvents();
    EXPECT_EQ(main()->paneFor(a.get()), nullptr);
    EXPECT_FALSE(paneA);
}

TEST_F(ShellParts, APaneIsMadeAnewWhenItsIdentityChanges) {
    countPanes();
    mount();
    auto env = addEnv("e1");
    pumpEvents();
    QWidget* first = main()->paneFor(env.get());
    // Forces a build with nothing changed. Only the environment id makes this pane a different
    // one, so changing e1 to e2 on the same tab object has to replace it.
    main()->rebuild();
    EXPECT_EQ(main()->paneFor(env.get()), first) << "same identity: kept";
    env->environmentId = "e2";
    main()->rebuild();
    EXPECT_NE(main()->paneFor(env.get()), first);
    EXPECT_EQ(built[env.get()], 2);
}

// --- tab strip ---

TEST_F(ShellParts, ChipsFollowTheTabOrderAndMarkActivePreviewAndUnsaved) {
    mount();
    auto a = addRequest("alpha");
    auto b = addRequest("beta");
    b->preview = true;
    a->request.method = "POST";
    a->markDirty();
    // The preview mark, the method and the unsaved state were written straight to the tabs, so the
    // strip is told to read them again by hand.
    state.tabsState().notifyListeners();
    pumpEvents();
    const auto chips = strip()->chips();
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[0]->tab(), a);
    EXPECT_EQ(chips[1]->shownTitle(), QStringLiteral("beta"));
    EXPECT_TRUE(chips[1]->active());
    EXPECT_TRUE(chips[0]->showsDirtyDot());
    EXPECT_FALSE(chips[1]->showsDirtyDot());
    EXPECT_EQ(strip()->height(), 40);
}

TEST_F(ShellParts, TwoClicksWithin300msPromoteAPreviewTab) {
    mount();
    auto other = addRequest("other");
    auto tab = addRequest("preview");
    tab->preview = true;
    state.tabsState().setActiva(other);
    pumpEvents();
    TabChip* c = chip(tab);
    // The taps fall at 0, 300 and 599 ms. The first two are 300 ms apart and count as separate
    // clicks; the third comes 299 ms after the second and completes a pair. A late second tap thus
    // begins a new pair, and the limit itself is already too late.
    c->onTap();
    EXPECT_EQ(state.tabsState().activa(), tab);
    clock.advance(300);
    c->onTap();
    EXPECT_TRUE(tab->preview) << "300 ms apart: only activations";
    clock.advance(299);
    c->onTap();
    EXPECT_FALSE(tab->preview);
}

TEST_F(ShellParts, DoubleClickOnARequestRenamesAndBlankAnswersChangeNothing) {
    std::vector<std::string> renamed;
    // Records the name exactly as the prompt hands it over and reports success, so nothing is
    // renamed for real.
    services.renameItem = [&](RequestTab&, const std::string& name) -> Status {
        renamed.push_back(name);
        return {};
    };
    mount();
    auto tab = addRequest("Ping");
    // Pinned, so the test also shows that a pin does not stop a double click from opening the
    // rename prompt.
    state.tabsState().togglePin(tab);
    auto env = addEnv("e1");
    pumpEvents();

    chip(env)->onTap();
    chip(env)->onTap();
    pumpEvents();
    EXPECT_EQ(OverlayHost::of(shell).top(), nullptr) << "an environment tab only activates";

    chip(tab)->onTap();
    chip(tab)->onTap();
    pumpEvents();
    auto* field = OverlayHost::of(shell).top() ? OverlayHost::of(shell).top()->findChild<QLineEdit*>(QStringLiteral("promptField")) : nullptr;
    ASSERT_NE(field, nullptr) << "a pinned request tab opens the rename prompt";
    EXPECT_EQ(field->text(), QStringLiteral("Ping"));
    // An answer of spaces alone must not reach the rename service at all.
    field->setText(QStringLiteral("   "));
    QTest::keyClick(field, Qt::Key_Return);
    pumpEvents();
    EXPECT_TRUE(renamed.empty());

    // Moves well past the double click limit, so the next tap starts a new pair instead of joining
    // the taps before it.
    clock.advance(1000);
    chip(tab)->onTap();
    chip(tab)->onTap();
    pumpEvents();
    field = OverlayHost::of(shell).top()->findChild<QLineEdit*>(QStringLiteral("promptField"));
    field->setText(QStringLiteral(" Pong "));
    QTest::keyClick(field, Qt::Key_Return);
    pumpEvents();
    // The spaces around the name are still there: the prompt only turns away blank answers, and
    // trimming is left to the rename service, as the next test shows.
    EXPECT_EQ(renamed, (std::vector<std::string>{" Pong "}));
}

TEST_F(ShellParts, DefaultRenameTrimsAndRefreshesTheTitle) {
    mount();
    auto tab = addRequest("Old");
    openWorkspace(data.root());
    // The default rename works on the open workspace, so the collection that holds the request has
    // to be in it. This puts in a copy, which is why the result is read from the workspace and not
    // from lookup.
    state.workspaceState().mutableWorkspace()->collections.push_back(lookup.collection);
    EXPECT_TRUE(services.renameItem(*tab, "  New  "));
    // A blank name counts as success but changes nothing, so the request still carries the trimmed
    // "New" from the call before.
    EXPECT_TRUE(services.renameItem(*tab, "   "));
    const auto& items = state.workspaceState().workspace()->collections[0].items;
    EXPECT_EQ(items.back().name, "New");
}

TEST_F(ShellParts, ContextMenuPinsAndClosesThroughTheState) {
    // Only the closing functions are replaced. Pinning keeps its default, so the pin checks below
    // see the real change of state and order.
    std::vector<std::string> calls;
    services.closeOtherTabs = [&](const TabPtr&) { calls.push_back("others"); };
    services.closeTabsToRight = [&](const TabPtr&) { calls.push_back("right"); };
    services.closeAllTabs = [&](QWidget*) -> QCoro::Task<void> {
        calls.push_back("all");
        co_return;
    };
    services.confirmCloseTab = [&](QWidget*, TabPtr) -> QCoro::Task<void> {
        calls.push_back("close");
        co_return;
    };
    mount();
    auto a = addRequest("a");
    auto b = addRequest("b");
    pumpEvents();

    QTest::mouseClick(chip(b), Qt::RightButton, {}, QPoint(10, 10));
    pumpEvents();
    EXPECT_EQ(menuLabels(), (QStringList{"Pin tab", "Close", "Close others", "Close to the right", "Close all"}));
    choose(QStringLiteral("Pin tab"));
    EXPECT_TRUE(b->pinned);
    EXPECT_EQ(state.tabsState().tabs().front(), b) << "pinned tabs move ahead";

    chip(b)->menu(QPoint(5, 5));
    pumpEvents();
    EXPECT_EQ(menuLabels().front(), QStringLiteral("Unpin tab"));
    choose(QStringLiteral("Unpin tab"));
    EXPECT_FALSE(b->pinned);

    // The recorders close nothing, so the chip for a is still there in each round and the four
    // entries can be tried one after another.
    for (const char* entry : {"Close", "Close others", "Close to the right", "Close all"}) {
        chip(a)->menu(QPoint(5, 5));
        pumpEvents();
        choose(QString::fromUtf8(entry));
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"close", "others", "right", "all"}));
}

TEST_F(ShellParts, AMenuChoiceAfterTheChipLeftIsIgnored) {
    int pins = 0;
    services.togglePinTab = [&](const TabPtr&) { ++pins; };
    mount();
    auto a = addRequest("a");
    addRequest("b");
    pumpEvents();
    chip(a)->menu(QPoint(5, 5));
    pumpEvents();
    DsMenuPanel* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    state.tabsState().cerrar(a);
    pumpEvents();
    // Whether the menu survives the loss of its chip is left open. If it is still there its entry
    // is chosen, and in both cases no pin may be asked for.
    if (openMenu()) choose(QStringLiteral("Pin tab"));
    EXPECT_EQ(pins, 0);
}

TEST_F(ShellParts, LongPressOpensTheSameMenu) {
    mount();
    auto a = addRequest("a");
    pumpEvents();
    // Presses without releasing, since the menu has to open while the button is still held. The
    // hold time passes on the test clock, so advancing by exactly kLongPressMs is enough.
    QTest::mousePress(chip(a), Qt::LeftButton, {}, QPoint(20, 20));
    clock.advance(TabChip::kLongPressMs);
    pumpEvents();
    EXPECT_EQ(menuLabels().size(), 5);
    QTest::mouseRelease(chip(a), Qt::LeftButton, {}, QPoint(20, 20));
}

TEST_F(ShellParts, DraggingAChipReportsItsIndexAndTheGap) {
    std::vector<std::pair<int, int>> moves;
    services.reorderTab = [&](int from, int to) { moves.emplace_back(from, to); };
    mount(1600, 800);
    auto a = addRequest("a");
    auto b = addRequest("b");
    auto c = addRequest("c");
    pumpEvents();
    TabChip* first = chip(a);
    const QPoint start(first->width() / 2, 20);
    // Past the middle of the last chip: the gap after it.
    const QPoint end = first->mapFromGlobal(chip(c)->mapToGlobal(QPoint(chip(c)->width() - 2, 20)));
    drag(first, start, end - start);
    // The second number is a gap, not a chip index: three chips have gaps 0 to 3, so dropping a
    // after c reports 3. Dragging c onto the left half of a then reports a move from 2 to gap 0.
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{0, 3}}));

    const QPoint back = chip(c)->mapFromGlobal(first->mapToGlobal(QPoint(2, 20)));
    drag(chip(c), QPoint(chip(c)->width() / 2, 20), back - QPoint(chip(c)->width() / 2, 20));
    EXPECT_EQ(moves.back(), std::make_pair(2, 0));
}

TEST_F(ShellParts, TheCloseButtonAsksThroughConfirmClose) {
    std::vector<TabPtr> asked;
    // The replacement closes nothing and only notes the tab, which shows that the button hands the
    // decision over instead of closing the tab itself.
    services.confirmCloseTab = [&](QWidget*, TabPtr tab) -> QCoro::Task<void> {
        asked.push_back(tab);
        co_return;
    };
    mount();
    auto a = addRequest("a");
    pumpEvents();
    click(chip(a), chip(a)->closeRect().center());
    EXPECT_EQ(asked, std::vector<TabPtr>{a});
}

TEST_F(ShellParts, DefaultCloseSavesNothingLostAndClosesAllButPinnedAndDrafts) {
    mount();
    auto a = addRequest("a");
    auto b = addRequest("b");
    auto c = addRequest("c");
    // Without the pin, c would close along with a and b. None of the three has unsaved edits.
    state.tabsState().togglePin(c);
    test::runTask(services.closeAllTabs(shell));
    pumpEvents();
    EXPECT_EQ(state.tabsState().tabs(), std::vector<TabPtr>{c});
    EXPECT_EQ(state.tabsState().activa(), c);
}

TEST_F(ShellParts, ActivatingATabScrollsItsChipToTheCentre) {
    // Narrow enough that twenty chips cannot all fit, so the strip has to scroll. Chip 15 lies far
    // enough from both ends for the centre to be reachable; a chip near an end would stop short of
    // it.
    mount(900, 700);
    std::vector<std::shared_ptr<RequestTab>> tabs;
    for (int i = 0; i < 20; ++i) tabs.push_back(addRequest("request number " + std::to_string(i), i == 0));
    state.tabsState().setActiva(tabs[0]);
    pumpEvents();
    state.tabsState().setActiva(tabs[15]);
    pumpEvents();
    QScrollArea* scroll = strip()->scrollArea();
    strip()->scrollToChip(chip(tabs[15]), false);
    // A chip's geometry is relative to the scrolled content, so the scroll position is taken off
    // to get its place in the viewport. Two pixels are allowed for rounding.
    const int centre = chip(tabs[15])->geometry().center().x() - scroll->horizontalScrollBar()->value();
    EXPECT_NEAR(centre, scroll->viewport()->width() / 2, 2);
}

// --- response panel ---

TEST_F(ShellParts, ResponsePanelFollowsTheActiveRequestAndKeepsTenViews) {
    int made = 0;
    services.responseView = [&](const std::shared_ptr<RequestTab>&) {
        ++made;
        return new QWidget;
    };
    mount();
    std::vector<std::shared_ptr<RequestTab>> tabs;
    tabs.push_back(addRequest("r0"));
    // A panel of its own, separate from the mounted shell. It follows the state without any events
    // being pumped, since each change below is read straight away.
    ResponsePanel panel(state, services);
    QWidget* first = panel.visibleView();
    ASSERT_NE(first, nullptr);

    addEnv("e1");
    // An environment tab has no response, so the hint takes over. The view of r0 is kept behind it
    // and returns as the same widget.
    EXPECT_TRUE(panel.showsHint());
    state.tabsState().setActiva(tabs[0]);
    EXPECT_EQ(panel.visibleView(), first) << "the same view, as it was";

    // Adds r1 to r10, which with r0 makes eleven requests for ten places, so r0, the one used
    // longest ago, loses its view.
    for (int i = 1; i <= 10; ++i) tabs.push_back(addRequest("r" + std::to_string(i)));
    EXPECT_EQ(panel.recent().size(), 10u);
    EXPECT_EQ(panel.viewFor(tabs[0].get()), nullptr);
    const int before = made;
    state.tabsState().setActiva(tabs[0]);
    EXPECT_EQ(made, before + 1) << "built anew when it comes back";
}

TEST_F(ShellParts, GitHostWithoutRepositoryShowsTheHint) {
    mount();
    GitHost host(state, services);
    auto* hint = host.findChild<QLabel*>(QStringLiteral("gitHint"));
    ASSERT_NE(hint, nullptr);
    // Asks isHidden and not isVisible because the host itself is never shown, and a child of an
    // unshown widget does not count as visible.
    EXPECT_FALSE(hint->isHidden());
    EXPECT_EQ(hint->text(), QStringLiteral("Connect or open a repository first"));
    EXPECT_EQ(host.panel(), nullptr);
}

// --- panel header ---

QStringList texts(const std::vector<PanelAction>& actions) {
    QStringList out;
    for (const auto& a : actions) out << a.text;
    return out;
}

TEST_F(ShellParts, HeaderActionsFollowThePanelAndItsZone) {
    mount();
    struct Case {
        Panel panel;
        QStringList want;
    };
    // The expected lists are in display order, and other tests here pick actions by index, so the
    // order matters too. In these cases the panels that can be docked end with "Hide the panel"
    // and the others with "Close".
    const Case cases[] = {
        {Panel::consola, {"Clear", "Dock under editor only", "Hide the panel"}},
        {Panel::terminal, {"Dock under editor only", "Hide the panel"}},
        {Panel::flujos, {"Paste a flow", "New flow", "Close"}},
        {Panel::colecciones, {"Close"}},
        {Panel::mcp, {"Close"}},
        {Panel::corridaFlujo, {"Clear", "Dock under editor only", "Hide the panel"}},
    };
    for (const Case& c : cases) {
        PanelHeader header(state, services, c.panel);
        EXPECT_EQ(texts(header.actions()), c.want) << panelInfo(c.panel).id;
    }
    // The dock width is one setting for the whole state. Its entry names the change it would make,
    // so after the toggle the label switches to the opposite one.
    state.toggleDockAncho();
    PanelHeader console(state, services, Panel::consola);
    EXPECT_EQ(texts(console.actions())[1], QStringLiteral("Dock full width"));
}

TEST_F(ShellParts, CollectionsAndTerminalActionsNeedTheirConditions) {
    mount();
    openWorkspace();
    // The same panel without a workspace offers only "Close", as the test above shows. An open
    // workspace brings in the other six.
    PanelHeader collections(state, services, Panel::colecciones);
    EXPECT_EQ(texts(collections.actions()),
              (QStringList{"New collection", "Expand all", "Collapse all", "Open local folder…", "Import backup…",
                           "Connect repository…", "Close"}));

    services.terminalSessionExists = [] { return true; };
    // Makes an environment tab the active one, so the curl entry is listed but has nothing to run.
    // An action without a handler is how the header marks it as disabled.
    addEnv("e1");
    PanelHeader terminal(state, services, Panel::terminal);
    auto actions = terminal.actions();
    ASSERT_EQ(actions.size(), 6u);
    EXPECT_EQ(actions[1].text, QStringLiteral("Run the active request as curl here"));
    EXPECT_FALSE(actions[1].handler) << "disabled without an active request tab";
    EXPECT_TRUE(actions[3].danger);
    addRequest("r");
    // The actions are asked for again from the same header. They follow the active tab at the time
    // of the call, so a list kept from earlier would still show the entry as disabled.
    EXPECT_TRUE(terminal.actions()[1].handler);
}

TEST_F(ShellParts, HeaderActionsFoldIntoMoreWhenTheyDoNotFit) {
    mount();
    PanelHeader header(state, services, Panel::flujos);
    // Measures the title in the header's own font, so the limits hold on machines with other
    // fonts. With the three flow actions the header needs the title plus 119 pixels: at 119 they
    // all fit, and one pixel less folds them.
    const int name = QFontMetrics(uiFont(12, 600)).horizontalAdvance(QStringLiteral("Flows"));
    EXPECT_FALSE(header.folds(name + 119));
    EXPECT_TRUE(header.folds(name + 118));
    header.resize(name + 100, 34);
    header.show();
    pumpEvents();
    EXPECT_TRUE(header.folded());
    EXPECT_NE(header.findChild<HeaderBtn*>(QStringLiteral("moreActions")), nullptr);
    header.resize(name + 300, 34);
    pumpEvents();
    EXPECT_FALSE(header.folded());

    PanelHeader single(state, services, Panel::mcp);
    EXPECT_FALSE(single.folds(10)) << "the close action alone never folds";
}

TEST_F(ShellParts, HeaderCloseActionTogglesThePanel) {
    mount();
    state.abrirPanel(Panel::consola);
    PanelHeader header(state, services, Panel::consola);
    // The last action hides the panel, and the header can still be used afterwards. The action at
    // index 1 then flips the dock width, which starts out as full.
    header.actions().back().handler();
    EXPECT_FALSE(state.abiertoEn(Zona::abajo));
    header.actions()[1].handler();
    EXPECT_FALSE(state.dockAncho());
}

TEST_F(ShellParts, QuickGitRunsOneAtATimeAndAlwaysRefreshes) {
    int operations = 0, reloads = 0, refreshes = 0;
    // Read by the fake operation only when its sleep ends, so each outcome has to be set before
    // the clock is advanced.
    GitOutcome next{false, "merge conflict"};
    services.hasGit = [] { return true; };
    services.gitOperation = [&](const std::string&) -> QCoro::Task<GitOutcome> {
        ++operations;
        std::unique_ptr<TimerHandle> t;
        // The handle lives in the coroutine's frame, so it is there for the whole sleep. The
        // operation ends only when the test moves the clock on by 100 ms.
        co_await test::ClockSleep{100, &t};
        co_return next;
    };
    services.reloadWorkspace = [&]() -> QCoro::Task<void> {
        ++reloads;
        co_return;
    };
    services.refreshGitStatus = [&]() -> QCoro::Task<void> {
        ++refreshes;
        co_return;
    };
    mount();
    PanelHeader a(state, services, Panel::git);
    PanelHeader b(state, services, Panel::git);
    // Spawning runs the task up to its first wait at once, so the running flag is already set on
    // the next line. That flag is shared by all headers, which is why the fetch from the second
    // header is turned away.
    spawn(a.gitQuick("pull", QStringLiteral("Changes merged in"), true));
    EXPECT_TRUE(PanelHeader::gitQuickRunning());
    spawn(b.gitQuick("fetch", QStringLiteral("Remote checked")));
    EXPECT_EQ(operations, 1) << "a second operation does nothing while one runs";
    clock.advance(100);
    pumpEvents();
    EXPECT_FALSE(PanelHeader::gitQuickRunning());
    EXPECT_EQ(toastText(), QStringLiteral("merge conflict"));
    // The last argument of the pull asks for a reload, which happens even though the operation
    // failed. The pushes below leave it out, so the count is still 1 at the end.
    EXPECT_EQ(reloads, 1) << "a failed pull still reloads";
    EXPECT_EQ(refreshes, 1);

    // With no message from git the toast falls back to a general text; on success it shows the
    // text passed in by the caller.
    next = GitOutcome{false, ""};
    spawn(b.gitQuick("push", QStringLiteral("Commits pushed")));
    clock.advance(100);
    pumpEvents();
    EXPECT_EQ(toastText(), QStringLiteral("The operation failed"));
    next = GitOutcome{true, ""};
    spawn(b.gitQuick("push", QStringLiteral("Commits pushed")));
    clock.advance(100);
    pumpEvents();
    EXPECT_EQ(toastText(), QStringLiteral("Commits pushed"));
    EXPECT_EQ(reloads, 1);
}

// --- left stripe ---

TEST(LeftStripeMode, AllButtonsAMenuOrAScrollingColumn) {
    struct Case {
        int inner;
        LeftStripe::Mode want;
    };
    // The limits work out at 44 a button. Four main and eight further buttons need 12 x 44 = 528.
    // Four main buttons and the menu button need 5 x 44 = 220. One pixel less in either case drops
    // to the next mode.
    const Case cases[] = {
        {528, LeftStripe::Mode::all},
        {527, LeftStripe::Mode::menu},
        {220, LeftStripe::Mode::menu},
        {219, LeftStripe::Mode::scroll},
    };
    // The 16 added here is the part of the stripe's height that is not available to buttons, so
    // the table can give the inner height alone.
    for (const Case& c : cases) EXPECT_EQ(LeftStripe::modeFor(c.inner + 16, 4, 8), c.want) << c.inner;
}

TEST_F(ShellParts, StripeListsOnlyAvailablePanels) {
    mount();
    LeftStripe* stripe = shell->leftStripe();
    auto has = [](const std::vector<Panel>& v, Panel p) { return std::find(v.begin(), v.end(), p) != v.end(); };
    // The response panel has something to show only with a request tab active, so its button is
    // missing until one is opened.
    EXPECT_FALSE(has(stripe->shownMore(), Panel::response));
    addRequest("r");
    pumpEvents();
    EXPECT_TRUE(has(stripe->shownMore(), Panel::response));
    EXPECT_EQ(stripe->shownMain().size(), 4u);
}

TEST_F(ShellParts, StripeButtonsStayAcrossRebuildsAndTakeNewLooks) {
    mount();
    LeftStripe* stripe = shell->leftStripe();
    // Held in a QPointer so that the end of the test can tell a button that was destroyed from one
    // that was only given a new look.
    QPointer<StripeButton> variables = stripe->buttonFor(Panel::variables);
    ASSERT_TRUE(variables);
    openWorkspace();  // a shell rebuild that changes nothing on the stripe
    pumpEvents();
    EXPECT_EQ(stripe->buttonFor(Panel::variables), variables.data());
    state.abrirPanel(Panel::variables);
    pumpEvents();
    EXPECT_EQ(stripe->buttonFor(Panel::variables), variables.data()) << "the same button, lit";
    EXPECT_TRUE(variables->look().open);
    // Another list of panels (the response panel becomes available) builds the buttons anew.
    addRequest("r");
    pumpEvents();
    EXPECT_FALSE(variables) << "made again with the new list";
    // The new button starts out lit, so its look comes from the state and not from the button it
    // replaced.
    EXPECT_TRUE(stripe->buttonFor(Panel::variables)->look().open);
}

TEST_F(ShellParts, StripeButtonsToggleAndReplacePanels) {
    // A height of 400 leaves too little room for all the buttons, so the further panels fold into
    // the menu. The assert guards this, as the menu button is needed below.
    mount(1280, 400);
    LeftStripe* stripe = shell->leftStripe();
    ASSERT_EQ(stripe->mode(), LeftStripe::Mode::menu) << stripe->height();
    stripe->buttonFor(Panel::variables)->tap();
    pumpEvents();
    EXPECT_EQ(state.abiertoEn(Zona::izquierda), Panel::variables) << "replaces the panel of the same zone";
    EXPECT_TRUE(stripe->buttonFor(Panel::variables)->look().open);
    // A second tap on the button of an open panel closes it and leaves its zone empty; the panel
    // it had replaced does not come back.
    stripe->buttonFor(Panel::variables)->tap();
    pumpEvents();
    EXPECT_FALSE(state.abiertoEn(Zona::izquierda));

    services.terminalSessionExists = [] { return true; };
    state.abrirPanel(Panel::terminal);
    pumpEvents();
    EXPECT_TRUE(stripe->menuButton()->look().open) << "highlighted while a folded panel is open";

    stripe->menuButton()->tap();
    pumpEvents();
    QStringList labels = menuLabels();
    EXPECT_EQ(labels.front(), QStringLiteral("Console"));
    // The console and the terminal share a zone, so choosing one from the menu puts it in the
    // place of the other.
    choose(QStringLiteral("Console"));
    EXPECT_EQ(state.abiertoEn(Zona::abajo), Panel::consola);
}

TEST_F(ShellParts, StripeShowsAllButtonsWhenTallAndTheMcpDotWhileRunning) {
    bool running = false;
    services.mcpRunning = [&] { return running; };
    mount(1280, 1000);
    LeftStripe* stripe = shell->leftStripe();
    ASSERT_EQ(stripe->mode(), LeftStripe::Mode::all);
    EXPECT_FALSE(stripe->buttonFor(Panel::mcp)->look().live);
    running = true;
    // Nothing announces that the local flag changed, so the stripe is rebuilt by hand to ask the
    // service again.
    stripe->rebuild();
    EXPECT_TRUE(stripe->buttonFor(Panel::mcp)->look().live);
    EXPECT_EQ(stripe->buttonFor(Panel::consola)->look().badge, 0) << "no badge while the console is empty";
}

TEST_F(ShellParts, GitButtonGoesThroughTheRepositoryCheck) {
    int asked = 0;
    services.showGitPanel = [&](QWidget*) { ++asked; };
    mount(1280, 900);
    shell->leftStripe()->buttonFor(Panel::git)->tap();
    EXPECT_EQ(asked, 1);
    // Opened through the state because the replaced service opens nothing. With the panel open, a
    // tap closes it directly and the repository check is not run, so asked stays at 1.
    state.abrirPanel(Panel::git);
    pumpEvents();
    shell->leftStripe()->buttonFor(Panel::git)->tap();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(state.panelAbierto(Panel::git));
}

// --- banners ---

TEST_F(ShellParts, UpdateBannerOffersWhatTheUpdateCanDo) {
    bool ready = false;
    services.updaterReady = [&] { return ready; };
    mount();
    ShellBanners* banners = shell->banners();
    EXPECT_TRUE(banners->isHidden());
    struct Case {
        bool ready;
        std::optional<std::string> url;
        const char* button;  // nullptr: none besides dismiss
    };
    // A ready updater wins over the kind of link. Without one, an https address can be downloaded
    // and any other scheme is only offered for copying. With no address the banner has just the
    // dismiss button.
    const Case cases[] = {
        {false, std::string("ftp://x/app.dmg"), "updateCopyLink"},
        {true, std::string("ftp://x/app.dmg"), "updateNow"},
        {false, std::string("https://x/app.dmg"), "updateDownload"},
        {false, std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        ready = c.ready;
        // Written straight into the state, past its normal update check, so the listeners have to
        // be told by hand before the banner is read.
        test::AppStateAccess::updateNotice(state) = "A new version of Tolvex is available: 3.0.0 (you have 2.9.0)";
        test::AppStateAccess::updateUrl(state) = c.url;
        state.notices().notifyListeners();
        QWidget* banner = banners->updateBanner();
        ASSERT_NE(banner, nullptr);
        for (const char* name : {"updateCopyLink", "updateNow", "updateDownload"}) {
            // The null test comes first because a std::string must not be built from a null
            // pointer. In each case, then, at most one of the three buttons is expected.
            const bool want = c.button && std::string(c.button) == name;
            EXPECT_EQ(banner->findChild<DsButton*>(QString::fromLatin1(name)) != nullptr, want) << name;
        }
        EXPECT_NE(banner->findChild<DsIconButton*>(QStringLiteral("bannerDismiss")), nullptr);
    }
    banners->updateBanner()->findChild<DsIconButton*>(QStringLiteral("bannerDismiss"))->tap();
    pumpEvents();
    EXPECT_EQ(banners->updateBanner(), nullptr);
}

TEST_F(ShellParts, MigrationBannerCountsAndLaterHidesIt) {
    mount();
    test::AppStateAccess::legacyCount(state) = 1;
    state.notices().notifyListeners();
    QWidget* banner = shell->banners()->migrationBanner();
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->findChild<QLabel*>(QStringLiteral("bannerText"))->text().startsWith(QStringLiteral("1 collection(s) use the old format.")));
    // Dismissing also sets the count in the state to 0, so the banner does not come back at the
    // next notification.
    banner->findChild<DsIconButton*>(QStringLiteral("bannerDismiss"))->tap();
    pumpEvents();
    EXPECT_EQ(shell->banners()->migrationBanner(), nullptr);
    EXPECT_EQ(state.legacyCount(), 0);
}

// --- actions wired to the flows ---

TEST_F(ShellParts, WelcomeButtonsRunTheirFlowsAndStayBusyUntilTheyEnd) {
    test::ScriptedDialogs dialogs;
    mount();
    auto button = [this](const QString& label) -> DsButton* {
        for (DsButton* b : main()->findChildren<DsButton*>())
            if (b->label() == label) return b;
        return nullptr;
    };
    DsButton* connect = main()->findChild<DsButton*>(QStringLiteral("welcomeConnect"));
    ASSERT_NE(connect, nullptr);
    connect->tap();
    pumpEvents();
    ASSERT_TRUE(connectionDialogShown());
    closeOverlays();
    EXPECT_FALSE(connect->busy()) << "the button waits for the dialog only";

    // "Start local" asks for a folder and is busy while the dialog is open.
    DsButton* start = button(QStringLiteral("Start local (no remote)"));
    ASSERT_NE(start, nullptr);
    // The folder dialog answers (cancel) only when the gate opens.
    QTimer gate;
    gate.setSingleShot(true);
    NativeDialogs::Backend backend;
    // Notes the request and then waits for the timer, which keeps the folder dialog open as long
    // as the test likes. It refers to the local gate and dialogs, so each pending call is let
    // through before the test ends.
    backend.dialog = [&](NativeDialogs::Kind kind, std::string) -> QCoro::Task<std::optional<std::string>> {
        dialogs.fileCalls.emplace_back(kind, "");
        co_await qCoro(&gate, &QTimer::timeout);
        co_return std::nullopt;
    };
    NativeDialogs::setBackend(std::move(backend));
    start->tap();
    pumpEvents();
    ASSERT_EQ(dialogs.fileCalls.size(), 1u);
    EXPECT_EQ(dialogs.fileCalls[0].first, NativeDialogs::Kind::pickFolder);
    EXPECT_TRUE(start->busy());
    start->tap();
    pumpEvents();
    EXPECT_EQ(dialogs.fileCalls.size(), 1u) << "a busy button ignores presses";
    // A zero timeout fires on the next turn of the event loop. The dialog then answers with no
    // folder, as if cancelled, and several rounds of events give the waiting task time to finish
    // and free the button.
    gate.start(0);
    pumpEvents(5);
    EXPECT_FALSE(start->busy());

    DsButton* backup = button(QStringLiteral("I just want to import a Postman backup"));
    ASSERT_NE(backup, nullptr);
    backup->tap();
    pumpEvents();
    EXPECT_EQ(dialogs.fileCalls.size(), 2u);
    gate.start(0);
    pumpEvents(5);
    // The cancelled import has to put the picker flag back, as well as leave the workspace closed.
    EXPECT_FALSE(NativeDialogs::pickerOpen());
    EXPECT_FALSE(state.workspaceState().workspace()) << "a cancelled backup import opens nothing";
}

TEST_F(ShellParts, CollectionsHeaderActionsRunTheirFlowsAndTheRestSayNotYet) {
    test::ScriptedDialogs dialogs;
    mount();
    openWorkspace();
    state.abrirPanel(Panel::colecciones);
    pumpEvents();
    PanelHeader* header = nullptr;
    for (PanelHeader* h : shell->findChildren<PanelHeader*>())
        if (h->panel() == Panel::colecciones) header = h;
    ASSERT_NE(header, nullptr);
    // Runs an action by its label as a click would. An entry that is listed but disabled has no
    // handler and is reported as missing, so a silent no-op cannot pass.
    auto run = [&](const QString& label) {
        for (const PanelAction& a : header->actions())
            if (a.text == label && a.handler) {
                a.handler();
                pumpEvents();
                return;
            }
        ADD_FAILURE() << "no action " << label.toStdString();
    };
    // Scripted answers are queued before the action that asks for them. For files, an empty
    // optional means the user cancelled.
    dialogs.prompts.push_back(QStringLiteral("Shop"));
    run(QStringLiteral("New collection"));
    ASSERT_EQ(state.collections().size(), 1u);
    EXPECT_EQ(state.collections()[0].name, "Shop");

    dialogs.files.push_back(std::nullopt);
    run(QStringLiteral("Open local folder…"));
    ASSERT_EQ(dialogs.fileCalls.size(), 1u);
    EXPECT_EQ(dialogs.fileCalls[0].second, "Choose the workspace folder");

    run(QStringLiteral("Connect repository…"));
    EXPECT_TRUE(connectionDialogShown());
    closeOverlays();

    // The flows panel's "New flow" asks for a name and opens the new flow.
    PanelHeader flows(state, services, Panel::flujos, &root);
    dialogs.prompts.push_back(QStringLiteral("Checkout"));
    for (const PanelAction& a : flows.actions())
        if (a.text == QStringLiteral("New flow")) a.handler();
    // Creating the flow goes on after the handler returns, so the test waits for it to appear
    // before reading its name and its tab.
    ASSERT_TRUE(test::waitUntil([&] { return state.flows().size() == 1; }));
    EXPECT_EQ(state.flows()[0].name, "Checkout");
    ASSERT_TRUE(state.tabsState().activa());
    EXPECT_EQ(state.tabsState().activa()->kind(), TabKind::Flow);
}

TEST_F(ShellParts, TheGitButtonWithoutARepositoryAsksForOne) {
    mount(1280, 900);
    shell->leftStripe()->buttonFor(Panel::git)->tap();
    pumpEvents();
    EXPECT_EQ(toastText(), QStringLiteral("Connect or open a repository first"));
    EXPECT_FALSE(state.panelAbierto(Panel::git));

    // A workspace folder that is not a repository gets the connection dialog.
    test::runTask(state.openWorkspace(scratch.path()));
    shell->leftStripe()->buttonFor(Panel::git)->tap();
    // The repository check finishes some time after the tap, so the dialog is waited for, with a
    // generous limit.
    ASSERT_TRUE(test::waitUntil([&] { return connectionDialogShown(); }, 10000));
    EXPECT_FALSE(state.panelAbierto(Panel::git));
    closeOverlays();
}

TEST_F(ShellParts, DocumentationTabsShowTheDocumentationPane) {
    mount();
    auto doc = std::make_shared<DocTab>(lookup, lookup.collection.id, std::nullopt);
    // The tab is put together by hand and added straight to the tab state, then made active in a
    // second step, since the main area shows the pane of the active tab.
    state.tabsState().append(doc);
    state.tabsState().setActiva(doc);
    pumpEvents();
    ASSERT_NE(main()->visiblePane(), nullptr);
    EXPECT_NE(qobject_cast<DocPane*>(main()->visiblePane()), nullptr);
}

TEST_F(ShellParts, TheCheatSheetFlowAndDiffTabsHaveTheirPages) {
    // The pane factory is left as it is here, unlike in the cache tests, so the casts below check
    // the real page for each kind of tab.
    mount();
    // The cheat-sheet tab shows the sheet.
    auto sheet = std::make_shared<CheatSheetTab>();
    state.tabsState().append(sheet);
    state.tabsState().setActiva(sheet);
    pumpEvents();
    EXPECT_NE(qobject_cast<CheatSheetPane*>(main()->visiblePane()), nullptr);
    state.tabsState().cerrar(sheet);
    pumpEvents();
    // A flow tab has its page: the flow pane.
    auto flowTab = std::make_shared<FlowTab>(lookup, "flow-1");
    state.tabsState().append(flowTab);
    state.tabsState().setActiva(flowTab);
    pumpEvents();
    EXPECT_NE(qobject_cast<FlowPane*>(main()->visiblePane()), nullptr);
    // So has a diff tab: the diff view.
    auto diffTab = std::make_shared<DiffTab>("a.txt");
    state.tabsState().append(diffTab);
    state.tabsState().setActiva(diffTab);
    pumpEvents();
    EXPECT_NE(qobject_cast<DiffView*>(main()->visiblePane()), nullptr);
}

TEST_F(ShellParts, TheConsoleBadgeCountsTheConsoleEntries) {
    // The console is one instance for the whole process, so entries from other tests would spoil
    // the first check for 0. It is emptied again at the end for the tests that follow.
    AppConsole::instance().clear();
    mount(1280, 900);
    ASSERT_EQ(shell->leftStripe()->mode(), LeftStripe::Mode::all);
    EXPECT_EQ(shell->leftStripe()->buttonFor(Panel::consola)->look().badge, 0);
    for (int i = 0; i < 3; ++i) AppConsole::instance().add(ConsoleEntryInput{.method = "GET", .url = "http://x/"});
    // The badge follows the console only after the events have run. The service behind it must
    // report the same number, 3.
    pumpEvents();
    EXPECT_EQ(shell->leftStripe()->buttonFor(Panel::consola)->look().badge, 3);
    EXPECT_EQ(services.consoleCount(), 3);
    AppConsole::instance().clear();
}

}  // namespace
