// The shell frame: zone sizes and limits, the left zone's animation, the bottom dock's placement
// and height, the compact drawers below 900 px, dropped files, one-shot notices and the bar that
// names files not in use.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdlib>

#include "core/json.h"
#include "services/storage/storage.h"
#include "support/app_state_access.h"
#include "support/run_task.h"
#include "support/shell_fixture.h"
#include "ui/shell/left_stripe.h"
#include "ui/shell/main_area.h"
#include "ui/shell/panel_hosts.h"
#include "ui/shell/shell_banners.h"
#include "ui/widgets/ds_button.h"
#include "ui/shell/shell_chrome.h"
#include "ui/theme/vx_metrics.h"
#include "ui/theme/vx_tokens.h"

using namespace tolvex;
using tolvex::test::pumpEvents;

namespace {

// Drives the application's main frame from outside and compares what it shows with fixed numbers
// and texts. A fixture test mounts the shell at a window size, changes the app state, a service
// hook or the input, lets events run, and then reads widget geometry, toasts or banners. Changes
// reach the widgets through the event loop, so pumpEvents is used to look at a moment in the
// middle of a slide and settle to look at the finished layout. Service hooks are set before mount,
// and the tests about files left out also open their workspace before it. The dock height rule and
// the island painting are checked without the fixture.
class ShellFrame : public test::ShellFixture {
protected:
    // The rectangle the islands share: the working row less the stripe and a 7 px inset.
    QRect area() const {
        return shell->workRow()->rect().adjusted(LeftStripe::kWidth + Shell::kInset, Shell::kInset, -Shell::kInset,
                                                 -Shell::kInset);
    }
    // A hidden widget keeps its last width in Qt, so a hidden clip is counted as 0 here; reading
    // width() alone would report a closed zone as still taking room.
    int leftClipWidth() const { return shell->leftClip()->isVisible() ? shell->leftClip()->width() : 0; }
};

TEST_F(ShellFrame, WideFrameGivesTheLeftZoneItsSizeAndTheEditorTheRest) {
    mount(1280, 800);
    ASSERT_FALSE(shell->compact());
    EXPECT_EQ(shell->leftStripe()->width(), 47);
    EXPECT_EQ(leftClipWidth(), 300) << "sidebarWidth default";
    EXPECT_EQ(shell->leftClip()->x(), 47 + 7);
    EXPECT_TRUE(shell->leftHandle()->isVisible());
    // Stripe 47, inset 7, zone 300 and a gap of 7 put the editor at x = 361.
    EXPECT_EQ(shell->editorIsland()->x(), 47 + 7 + 300 + 7);
    EXPECT_EQ(shell->editorIsland()->geometry().right(), area().right());
    EXPECT_FALSE(shell->rightEdge()->isVisible());
    EXPECT_EQ(shell->leftZone()->panel(), Panel::colecciones);
}

// The cases share one shell and run in order, each starting from the size the one before left.
// From 300, a drag of +900 asks for 1200 and stops at 560; from 560, -900 asks for -340 and stops
// at 200; with the flows panel open the same drag stops at 240. Changing the order changes the
// starting sizes.
TEST_F(ShellFrame, DraggingTheLeftHandleStopsAtTheZoneLimits) {
    mount(1600, 900);
    struct Case {
        const char* what;
        std::optional<Panel> open;
        int dx;
        int want;
    };
    const Case cases[] = {
        {"far right", std::nullopt, 900, 560},
        {"far left", std::nullopt, -900, 200},
        {"far left with the flows panel", Panel::flujos, -900, 240},
    };
    for (const Case& c : cases) {
        if (c.open) state.abrirPanel(*c.open);
        settle();
        // The press point is in the handle's own coordinates: x = 3 lies within the narrow strip,
        // and y = 200 is some way down its length.
        drag(shell->leftHandle(), QPoint(3, 200), QPoint(c.dx, 0));
        settle();
        // The stored size and the drawn width are checked separately, because a narrow window may
        // draw a zone smaller than its stored size; at 1600 px both must agree.
        EXPECT_EQ(state.tamano(Zona::izquierda), c.want) << c.what;
        EXPECT_EQ(leftClipWidth(), c.want) << c.what;
    }
}

TEST_F(ShellFrame, RightZoneHoldsTheResponsePanelAtItsMinimumAndDragsLeftToWiden) {
    mount(1600, 900);
    addRequest("Ping");
    state.moverPanel(Zona::derecha);
    state.abrirPanel(Panel::response);
    // 300 is below the response panel's minimum, so the value read back from the state is already
    // raised to 410; the limit applies to the stored size and not just to the drawing.
    state.setTamano(Zona::derecha, 300);
    settle();
    EXPECT_EQ(state.tamano(Zona::derecha), 410);
    EXPECT_TRUE(shell->rightEdge()->isVisible());
    EXPECT_EQ(shell->rightZone()->width(), 410);
    EXPECT_EQ(shell->rightZone()->geometry().right(), area().right());
    // QRect::right() is the last pixel inside the rectangle, x + width - 1. The + 1 steps to the
    // first pixel outside, and the 7 is the gap before the right zone.
    EXPECT_EQ(shell->editorIsland()->geometry().right() + 1 + 7, shell->rightZone()->x());

    // The handle sits on the zone's left side, so the sign is turned round compared with the left
    // zone: -40 gives 410 + 40 = 450.
    drag(shell->rightEdge(), QPoint(3, 200), QPoint(-40, 0));
    settle();
    EXPECT_EQ(state.tamano(Zona::derecha), 450) << "dragging left widens the right zone";
}

TEST_F(ShellFrame, ClosingTheLeftZoneShrinksItWhileClosingTheRightZoneRemovesItAtOnce) {
    mount(1600, 900);
    state.abrirPanel(Panel::mcp);
    settle();
    ASSERT_EQ(shell->rightZone()->width(), 340);

    state.cerrarZona(Zona::derecha);
    // Only pending events run here, with no settle, so a right zone that slid out instead of going
    // at once would still be visible and fail the next line.
    pumpEvents();
    EXPECT_FALSE(shell->rightZone()->isVisible());
    EXPECT_FALSE(shell->rightEdge()->isVisible());

    state.cerrarZona(Zona::izquierda);
    pumpEvents();
    EXPECT_GT(shell->leftWidth(), 0) << "still sliding out, painting its last panel";
    // The state already has the zone closed, yet the widget must keep its last panel until the
    // slide ends, or an empty strip would be seen shrinking.
    EXPECT_EQ(shell->leftZone()->panel(), Panel::colecciones);
    shell->finishAnimations();
    EXPECT_EQ(shell->leftWidth(), 0);
    EXPECT_EQ(leftClipWidth(), 0);
    // With the left zone gone its gap goes too: the editor starts right after the stripe and the
    // inset, at 54 and not at 61.
    EXPECT_EQ(shell->editorIsland()->x(), 47 + 7);
}

// With a row as wide as the window, 1100 px leave 1100 - 54 - 7 = 1039 for the islands. Zones of
// 300 and 340 with two gaps of 7 take 654, which would leave the editor 385, less than its
// minimum, so the zones must be drawn narrower.
TEST_F(ShellFrame, SideZonesGiveWayBeforeTheEditorGetsNarrowerThanItsMinimum) {
    // Both zones fit once narrowed toward their minimums: they narrow on screen, their stored
    // sizes stay for a wider window.
    mount(1100, 800);
    // The order of opening matters: variables first and mcp second makes variables the older one,
    // which is the zone that has to close at 900 px.
    state.abrirPanel(Panel::variables);
    state.abrirPanel(Panel::mcp);
    settle();
    EXPECT_EQ(shell->leftZone()->panel(), Panel::variables);
    EXPECT_EQ(shell->rightZone()->panel(), Panel::mcp);
    EXPECT_GE(shell->editorIsland()->width(), VxMetrics::editorMinWidth);
    EXPECT_LT(shell->shownRightSize(), 340);
    EXPECT_EQ(state.tamano(Zona::derecha), 340) << "the stored size is kept";
    EXPECT_EQ(state.tamano(Zona::izquierda), 300);

    // At 900 px they cannot both stay: the zone opened earlier closes to its stripe button.
    resizeTo(900, 800);
    // Closing a zone for lack of room changes the state during layout, and that change needs a
    // round of its own to reach the widgets; the second settle gives it one.
    settle();
    settle();
    // 900 is the narrowest width that is not compact. One pixel less would turn the zones into
    // drawers, and the rule for giving way would not be what is tested.
    EXPECT_FALSE(shell->compact());
    EXPECT_FALSE(state.abiertoEn(Zona::izquierda).has_value()) << "variables gave way";
    EXPECT_EQ(state.abiertoEn(Zona::derecha), Panel::mcp);
    EXPECT_GE(shell->editorIsland()->width(), VxMetrics::editorMinWidth);

    // Opening the left one again keeps it and closes the right one instead.
    state.abrirPanel(Panel::variables);
    settle();
    settle();
    EXPECT_EQ(state.abiertoEn(Zona::izquierda), Panel::variables);
    EXPECT_FALSE(state.abiertoEn(Zona::derecha).has_value());
    EXPECT_GE(shell->editorIsland()->width(), VxMetrics::editorMinWidth);

    resizeTo(1600, 800);
    settle();
    EXPECT_EQ(leftClipWidth(), 300) << "a wide window shows the stored size again";
}

// The narrowest wide layout is the tightest case for the request bar. Both side panels are asked
// for, so the bar has to fit in what the frame leaves after one of them gives way.
TEST_F(ShellFrame, At900PxTheUrlFieldAndSendStayInsideTheEditor) {
    mount(900, 800);
    addRequest("Ping");
    state.abrirPanel(Panel::variables);
    state.abrirPanel(Panel::mcp);
    settle();
    settle();
    auto* send = shell->findChild<QWidget*>(QStringLiteral("sendButton"));
    auto* url = shell->findChild<QWidget*>(QStringLiteral("urlArea"));
    ASSERT_NE(send, nullptr);
    ASSERT_NE(url, nullptr);
    const QRect editor = shell->editorIsland()->rect();
    // Send is nested deeper than the island, so its origin is mapped into the island's
    // coordinates; rect() starts at 0,0 in that same system, which makes contains() meaningful.
    const QRect sendBox(send->mapTo(shell->editorIsland(), QPoint(0, 0)), send->size());
    EXPECT_TRUE(editor.contains(sendBox)) << "Send is on screen";
    EXPECT_GE(url->width(), 200) << "the URL field keeps a readable width";
}

// The expected numbers follow from 220 px kept for the content and 7 px between it and the dock.
// The maximum is the available height less 227, never below 0, and the height is the stored one
// raised to 130 and then cut to that maximum. For 500 and 400 the maximum is 273, so the height is
// 273; for 300 it is 73, and the cut wins over the minimum of 130; for 200 it would be -27 and
// becomes 0.
TEST(ShellDockSize, ContentKeepsRoomAndTheDockKeepsItsMinimumWhenItCan) {
    struct Case {
        double available, stored, height, maximum;
    };
    const Case cases[] = {
        {500, 400, 273, 273},
        {300, 400, 73, 73},
        {800, 280, 280, 573},
        {800, 100, 130, 573},
        {200, 280, 0, 0},
    };
    for (const Case& c : cases) {
        const auto got = Shell::dockSize(c.available, c.stored);
        EXPECT_EQ(got.height, c.height) << c.available << " " << c.stored;
        EXPECT_EQ(got.maximum, c.maximum) << c.available << " " << c.stored;
    }
}

TEST_F(ShellFrame, BottomDockRunsUnderAllIslandsOrOnlyUnderTheEditor) {
    mount(1600, 900);
    state.abrirPanel(Panel::mcp);
    state.abrirPanel(Panel::consola);
    settle();
    BottomDock* dock = shell->bottomDock();
    ASSERT_TRUE(dock->isVisible());
    // The extent is the panel's height plus the 7 px above it, 287 in all, while the stored size
    // is the 280 alone.
    EXPECT_EQ(dock->extent(), 280 + 7);
    EXPECT_EQ(dock->x(), area().x());
    EXPECT_EQ(dock->width(), area().width());
    EXPECT_EQ(dock->geometry().bottom(), area().bottom());
    EXPECT_EQ(shell->leftClip()->height(), area().height() - 287) << "the side zones end above the dock";

    // Switches the dock from the full width of the islands to the width of the editor; the panel
    // inside it and its height stay the same.
    state.toggleDockAncho();
    settle();
    EXPECT_EQ(dock->x(), shell->editorIsland()->x());
    EXPECT_EQ(dock->width(), shell->editorIsland()->width());
    EXPECT_EQ(shell->leftClip()->height(), area().height()) << "the side zones run down beside the dock";
    EXPECT_EQ(shell->rightZone()->height(), area().height());
    // The two heights add up to the whole area with no gap term, so the 7 px belong to the dock
    // widget and not to the space between the two.
    EXPECT_EQ(shell->editorIsland()->height() + dock->height(), area().height());
}

TEST_F(ShellFrame, StoredDockHeightLargerThanTheWindowNeverHidesTheContent) {
    // Set before mount, so the frame starts with a height that cannot fit instead of being dragged
    // or resized to it.
    AppConfig::setTerminalPanelHeight(2000);
    mount(1280, 600);
    state.abrirPanel(Panel::consola);
    settle();
    EXPECT_GE(shell->editorIsland()->height(), 220);
    // The cut leaves the editor its 220 and gives the rest to the dock. The extent already
    // contains the 7 px strip, so no further term is needed.
    EXPECT_EQ(shell->bottomDock()->extent(), area().height() - 220);
}

TEST_F(ShellFrame, DockHandleDragsTheHeightWithinLimits) {
    mount(1280, 900);
    state.abrirPanel(Panel::consola);
    settle();
    ShellResizeHandle* handle = shell->bottomDock()->handle();
    ASSERT_TRUE(handle->isVisible());
    // Dragging up makes the dock taller: 280 + 50 = 330. The second drag starts from there, and
    // 330 - 400 = -70 is raised to the minimum of 130.
    drag(handle, QPoint(300, 3), QPoint(0, -50));
    settle();
    EXPECT_EQ(state.tamano(Zona::abajo), 330);
    drag(handle, QPoint(300, 3), QPoint(0, 400));
    settle();
    EXPECT_EQ(state.tamano(Zona::abajo), 130);
}

TEST_F(ShellFrame, HidingTheDockWithoutTerminalRemovesItAtOnce) {
    mount();
    state.abrirPanel(Panel::consola);
    settle();
    // A QPointer turns null when its widget is destroyed, so the check at the end proves the view
    // was deleted and not merely hidden. A plain pointer would dangle there.
    QPointer<QWidget> console = shell->bottomDock()->keptView(Panel::consola);
    ASSERT_TRUE(console);
    state.togglePanel(Panel::consola);
    pumpEvents();
    EXPECT_EQ(shell->bottomDock()->extent(), 0) << "no animation";
    EXPECT_FALSE(shell->bottomDock()->alive());
    EXPECT_FALSE(console) << "its panels go with it";
}

// A terminal view holds a running session, so hiding the dock must not destroy it. With a session
// the dock slides away and stays alive with its panels; compare the case without one, where it
// goes at once and its views are deleted.
TEST_F(ShellFrame, WithATerminalSessionHiddenDockPanelsSurvive) {
    services.terminalSessionExists = [] { return true; };
    mount();
    state.abrirPanel(Panel::terminal);
    settle();
    QPointer<QWidget> terminal = shell->bottomDock()->keptView(Panel::terminal);
    ASSERT_TRUE(terminal);
    state.abrirPanel(Panel::consola);
    settle();
    state.togglePanel(Panel::consola);
    pumpEvents();
    // Seen in the middle of the slide, after pumpEvents alone; the settle that follows brings the
    // visible height to 0 while the dock stays alive.
    EXPECT_GT(shell->bottomDock()->visibleHeight(), 0) << "slides away";
    settle();
    EXPECT_EQ(shell->bottomDock()->visibleHeight(), 0);
    EXPECT_TRUE(shell->bottomDock()->alive());
    EXPECT_EQ(shell->bottomDock()->extent(), 0);

    state.abrirPanel(Panel::terminal);
    settle();
    // Comparing addresses shows that the view was shown again and not rebuilt. The console, hidden
    // together with it, must still be among the kept panels too.
    EXPECT_EQ(shell->bottomDock()->keptView(Panel::terminal), terminal.data()) << "the same terminal view";
    EXPECT_EQ(shell->bottomDock()->current(), Panel::terminal);
    const auto kept = shell->bottomDock()->kept();
    EXPECT_NE(std::find(kept.begin(), kept.end(), Panel::consola), kept.end());
}

TEST_F(ShellFrame, TerminalWithoutSessionDoesNotShowTheDock) {
    // Opening the panel makes a session; this is the moment before it exists.
    services.terminalSessionExists = [] { return false; };
    mount();
    state.abrirPanel(Panel::terminal);
    settle();
    EXPECT_EQ(shell->bottomDock()->extent(), 0);
}

TEST_F(ShellFrame, MovingTheResponsePanelRightTakesItOutOfTheDock) {
    mount(1600, 900);
    addRequest("Ping");
    state.abrirPanel(Panel::response);
    settle();
    // The response panel starts in the dock, and this has to hold first, or finding no view there
    // after the move would prove nothing.
    ASSERT_NE(shell->bottomDock()->keptView(Panel::response), nullptr);
    state.toggleZonaRespuesta();
    settle();
    EXPECT_EQ(shell->bottomDock()->keptView(Panel::response), nullptr);
    EXPECT_EQ(shell->rightZone()->panel(), Panel::response);
}

TEST_F(ShellFrame, CompactModeBelow900TurnsTheLeftZoneIntoADrawer) {
    mount(899, 700);
    EXPECT_TRUE(shell->compact());
    ASSERT_NE(shell->leftDrawer(), nullptr);
    EXPECT_EQ(shell->leftDrawer()->width(), 320);
    EXPECT_EQ(shell->leftDrawer()->x(), 0);
    EXPECT_EQ(shell->leftDrawer()->height(), 700) << "full window height";
    ASSERT_NE(shell->leftScrim(), nullptr);
    EXPECT_EQ(shell->leftScrim()->geometry(), shell->rect());
    EXPECT_EQ(leftClipWidth(), 0);
    EXPECT_EQ(shell->editorIsland()->x(), 47 + 7) << "the editor fills the row";
    // Inside the drawer the zone is inset by 7 on each side, so a drawer of 320 by 700 holds a
    // zone of 306 by 686.
    EXPECT_EQ(shell->leftZone()->geometry(), QRect(7, 7, 320 - 14, 700 - 14));

    // Crossing the limit both ways shows that each mode takes its own parts down again: no drawer
    // may be left over at 900, and one must be built anew at 899. The zone's stored 300 survives
    // the trip.
    resizeTo(900, 700);
    EXPECT_FALSE(shell->compact());
    EXPECT_EQ(shell->leftDrawer(), nullptr);
    EXPECT_EQ(leftClipWidth(), 300);

    resizeTo(899, 700);
    EXPECT_TRUE(shell->compact());
    EXPECT_NE(shell->leftDrawer(), nullptr);
}

TEST_F(ShellFrame, DrawerWidthsFollowTheWindow) {
    mount(400, 700);
    state.abrirPanel(Panel::mcp);
    settle();
    ASSERT_NE(shell->leftDrawer(), nullptr);
    ASSERT_NE(shell->rightDrawer(), nullptr);
    EXPECT_EQ(shell->leftDrawer()->width(), 320);
    // At 400 px the right drawer is 368 wide, which leaves 32 px of scrim to tap; its last pixel
    // is 399, the window's edge.
    EXPECT_EQ(shell->rightDrawer()->width(), 368);
    EXPECT_EQ(shell->rightDrawer()->geometry().right(), 399);
    // The left drawer does not go below 240 even in a 200 px window, and the right one stops
    // growing at 560 in a 1000 px window.
    EXPECT_EQ(Shell::leftDrawerWidth(200), 240);
    EXPECT_EQ(Shell::rightDrawerWidth(1000), 560);
}

TEST_F(ShellFrame, ScrimTapsCloseTheirZonesAndClosingRemovesTheDrawerAtOnce) {
    mount(800, 700);
    // x = 700 lies well past the 320 px drawer, so the click lands on the bare scrim. For the
    // right drawer, at most 560 wide in this 800 px window, x = 20 does the same.
    QTest::mouseClick(shell->leftScrim(), Qt::LeftButton, {}, QPoint(700, 300));
    pumpEvents();
    EXPECT_FALSE(state.abiertoEn(Zona::izquierda));
    EXPECT_EQ(shell->leftDrawer(), nullptr);

    state.abrirPanel(Panel::mcp);
    pumpEvents();
    ASSERT_NE(shell->rightScrim(), nullptr);
    QTest::mouseClick(shell->rightScrim(), Qt::LeftButton, {}, QPoint(20, 300));
    pumpEvents();
    EXPECT_FALSE(state.abiertoEn(Zona::derecha));
    EXPECT_EQ(shell->rightDrawer(), nullptr);
}

// In compact mode the drawer covers the editor, so it must get out of the way once a request is
// opened from it. Two cases leave it open: the first tab after the start, and a tab that is not a
// request.
TEST_F(ShellFrame, OpeningARequestFromTheDrawerClosesIt) {
    mount(800, 700);
    addRequest("first");
    pumpEvents();
    EXPECT_TRUE(state.abiertoEn(Zona::izquierda)) << "the first tab after start leaves the drawer open";

    addEnv("env1");
    pumpEvents();
    EXPECT_TRUE(state.abiertoEn(Zona::izquierda)) << "a non-request tab leaves it open";

    addRequest("second");
    pumpEvents();
    EXPECT_FALSE(state.abiertoEn(Zona::izquierda));
}

TEST_F(ShellFrame, WideModeNeverClosesTheSidebarOnTabChanges) {
    mount(1280, 800);
    addRequest("first");
    addRequest("second");
    pumpEvents();
    EXPECT_TRUE(state.abiertoEn(Zona::izquierda));
}

TEST_F(ShellFrame, DroppedFilesAreImportedByTheirEndingAndCounted) {
    std::vector<std::string> asked;
    // The stub stands in for the importer and records each path it is asked to read. It can answer
    // with a kind, with an empty optional for a file it does not know, or with an Error that
    // carries the reason. The path is taken by value because a coroutine keeps its own copy of
    // such a parameter, whereas a reference could outlive the caller's string.
    services.importFile = [&asked](std::string path) -> QCoro::Task<Result<std::optional<std::string>>> {
        asked.push_back(path);
        Result<std::optional<std::string>> out = std::optional<std::string>("collection");
        if (path.find("huge") != std::string::npos)
            out = Error{"The file is 1024.0 MB; an import reads files of at most 16.0 MB"};
        co_return out;
    };
    mount();
    // Without a workspace the drop is turned down before any file is read, which is why the list
    // of asked paths must stay empty.
    test::runTask(shell->onDropFiles({"/x/a.JSON", "/x/b.yml", "/x/c.txt"}));
    EXPECT_EQ(toastText(), QStringLiteral("Open or connect a workspace first"));
    EXPECT_TRUE(asked.empty());

    openWorkspace();
    // Endings are compared without regard to case, so a.JSON passes, and the path is handed on as
    // it was written. c.txt is sorted out by its ending alone and is counted as unrecognized
    // without reaching the importer.
    test::runTask(shell->onDropFiles({"/x/a.JSON", "/x/b.yml", "/x/c.txt"}));
    EXPECT_EQ(asked, (std::vector<std::string>{"/x/a.JSON", "/x/b.yml"})) << "c.txt is not read";
    EXPECT_EQ(toastText(), QStringLiteral("Imported 2 file(s) · 1 unrecognized"));

    test::runTask(shell->onDropFiles({"/x/notes.txt"}));
    EXPECT_EQ(toastText(), QStringLiteral("No files recognized (expected Postman .json files)"));

    // A refused file is named with its reason.
    test::runTask(shell->onDropFiles({"/x/huge.json", "/x/notes.txt"}));
    EXPECT_EQ(toastText(), QStringLiteral("Nothing imported: huge.json: The file is 1024.0 MB; an import reads files of "
                                          "at most 16.0 MB · 1 unrecognized"));
    // When several files fail, only the first is named with its reason, by file name without its
    // folder, and the others are added up as "(and 1 more)".
    test::runTask(shell->onDropFiles({"/x/a.json", "/x/huge.json", "/y/huge.json"}));
    EXPECT_EQ(toastText(), QStringLiteral("Imported 1 file(s) · not imported: huge.json: The file is 1024.0 MB; an "
                                          "import reads files of at most 16.0 MB (and 1 more)"));
}

TEST_F(ShellFrame, ADroppedCollectionFileIsImportedIntoTheWorkspace) {
    QTemporaryDir outside;
    auto write = [&](const char* name, const Json& json) {
        const std::string path = outside.filePath(QString::fromLatin1(name)).toStdString();
        test::writeTextFile(path, json.dump());
        return path;
    };
    Collection c;
    c.name = "Dropped";
    c.items.push_back(Item::newRequest("ping", RequestData{}));
    // The collection is wrapped in an object with a "collection" key, while the environment
    // further down is written bare; the import has to take both shapes.
    const std::string collection = write("dropped.postman_collection.json", Json{{"collection", c.toJson()}});
    Environment e;
    e.name = "dev";
    const std::string environment = write("dev.postman_environment.json", e.toJson());
    mount();
    openWorkspace();

    test::runTask(shell->onDropFiles({collection}));
    EXPECT_EQ(toastText(), QStringLiteral("Imported 1 file(s)"));
    ASSERT_EQ(state.collections().size(), 1u);
    EXPECT_EQ(state.collections()[0].name, "Dropped");
    // Without this reset, load could answer from memory. After it, the one collection found must
    // have been written to the workspace folder.
    Storage::resetDiskCache();
    EXPECT_EQ(Storage::load(scratch.path()).collections.size(), 1u);

    // An environment whose id is already there is not reported as imported.
    test::runTask(shell->onDropFiles({environment}));
    EXPECT_EQ(toastText(), QStringLiteral("Imported 1 file(s)"));
    // The same environment again: nothing new is imported, notes.txt is unrecognized and the
    // environment is already there. Each file falls under exactly one of the three counts, and the
    // state still holds one environment.
    test::runTask(shell->onDropFiles({environment, "/x/notes.txt"}));
    EXPECT_EQ(toastText(), QStringLiteral("Imported 0 file(s) · 1 unrecognized · 1 already in the workspace"));
    EXPECT_EQ(state.environments().size(), 1u);
}

TEST_F(ShellFrame, ADroppedFileThatCannotBeWrittenSaysWhyInsteadOfUnrecognized) {
    QTemporaryDir outside;
    Collection c;
    c.name = "Dropped";
    const std::string collection = outside.filePath(QStringLiteral("c.json")).toStdString();
    test::writeTextFile(collection, Json{{"collection", c.toJson()}}.dump());
    mount();
    openWorkspace();
    // A plain file where the collections folder must go: the write into the workspace fails.
    test::writeTextFile(scratch.path() + "/collections", "not a folder");

    test::runTask(shell->onDropFiles({collection}));
    const QString alone = toastText();
    EXPECT_TRUE(alone.startsWith(QStringLiteral("Nothing imported: c.json: "))) << alone.toStdString();
    EXPECT_TRUE(alone.contains(QStringLiteral("collections"))) << "the reason names what failed";
    EXPECT_TRUE(state.collections().empty());

    // Among other files the reason comes with the counts; the failed file is not "unrecognized".
    test::runTask(shell->onDropFiles({collection, "/x/notes.txt"}));
    EXPECT_EQ(toastText(), alone + QStringLiteral(" · 1 unrecognized"));
}

TEST_F(ShellFrame, ImporterThatRecognisesNothingGivesTheNoFilesNotice) {
    mount();
    openWorkspace();
    // a.json has an accepted ending, so the importer's answer, and not the ending, has to lead to
    // the same notice that a drop of unsuitable files gives.
    test::runTask(shell->onDropFiles({"/x/a.json", "/x/b.yaml"}));
    EXPECT_EQ(toastText(), QStringLiteral("No files recognized (expected Postman .json files)"));
}

TEST_F(ShellFrame, ADropOnTheWindowHandsTheFileSetToTheSeam) {
    std::vector<std::string> dropped;
    services.dropFiles = [&](QWidget*, const std::vector<std::string>& paths) { dropped = paths; };
    mount();
    // The drag and drop events keep a pointer to this object and do not own it, so it must outlive
    // every event built on it.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.json")), QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt"))});
    EXPECT_FALSE(shell->dropTarget()->isVisible());
    QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(shell, &enter);
    EXPECT_TRUE(enter.isAccepted());
    // While the files are over the window, the whole window shows it takes them.
    EXPECT_TRUE(shell->dropTarget()->isVisible());
    EXPECT_EQ(shell->dropTarget()->geometry(), shell->rect());
    EXPECT_EQ(shell->dropTarget()->text(), QStringLiteral("Drop to import collections and environments"));
    // The overlay covers the whole window; letting the mouse pass through keeps it from becoming
    // the target of the input itself.
    EXPECT_TRUE(shell->dropTarget()->testAttribute(Qt::WA_TransparentForMouseEvents));
    QDragLeaveEvent leave;
    QApplication::sendEvent(shell, &leave);
    EXPECT_FALSE(shell->dropTarget()->isVisible()) << "dragged away";
    // The same event object is sent again, and it is still marked as accepted from the first time,
    // so only the overlay's visibility says anything here.
    QApplication::sendEvent(shell, &enter);
    EXPECT_TRUE(shell->dropTarget()->isVisible());
    QDropEvent drop(QPointF(400, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(shell, &drop);
    EXPECT_FALSE(shell->dropTarget()->isVisible()) << "dropped";
    EXPECT_EQ(dropped, (std::vector<std::string>{"/tmp/a.json", "/tmp/b.txt"}));

    // Text alone is no file: nothing is shown.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QDragEnterEvent textEnter(QPoint(400, 300), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(shell, &textEnter);
    EXPECT_FALSE(shell->dropTarget()->isVisible());
}

TEST_F(ShellFrame, NoticesShowWhenTheGitStateChanges) {
    mount();
    test::AppStateAccess::startupNotice(state) = "3 files not pushed yet";
    // A change of the app state alone must not show the notice; it waits until the git state
    // reports. Even then it appears only after events have run, so a check straight after the call
    // still finds the old toast.
    state.notifyListeners();
    pumpEvents();
    EXPECT_NE(toastText(), QStringLiteral("3 files not pushed yet")) << "waits for the git state";
    state.gitState().notifyListeners();
    EXPECT_NE(toastText(), QStringLiteral("3 files not pushed yet")) << "after the frame";
    pumpEvents();
    EXPECT_EQ(toastText(), QStringLiteral("3 files not pushed yet"));
    // The notice is cleared from the state once it has been shown, so a later change of the git
    // state cannot show it twice.
    EXPECT_FALSE(test::AppStateAccess::startupNotice(state)) << "taken";
}

TEST_F(ShellFrame, FocusReturnsToTheShellWhenNothingHoldsIt) {
    mount();
    // Qt gives keyboard focus only within the active window; without this, focusWidget() would not
    // return the line edit and the assertion before clearFocus would fail.
    root.activateWindow();
    QWidget* other = new QLineEdit(shell->editorIsland());
    other->show();
    other->setFocus();
    pumpEvents();
    ASSERT_EQ(QApplication::focusWidget(), other);
    other->clearFocus();
    pumpEvents();
    EXPECT_EQ(QApplication::focusWidget(), shell);
    EXPECT_EQ(shell->objectName(), QStringLiteral("shell-root"));
}

}  // namespace

namespace {

// Pictures of the frame for review; written only when TOLVEX_SHOTS_DIR names a folder.
TEST_F(ShellFrame, PicturesForReview) {
    const QString dir = qEnvironmentVariable("TOLVEX_SHOTS_DIR");
    // GTEST_SKIP returns from the test, so nothing below runs and no picture is written unless a
    // folder is named.
    if (dir.isEmpty()) GTEST_SKIP() << "TOLVEX_SHOTS_DIR not set";
    openWorkspace("/home/me/tolvex/team-api");
    auto a = addRequest("List users");
    auto b = addRequest("Create user");
    // The tabs are given different looks for the picture: one pinned, one changed and active, one
    // a preview, and one that is an environment.
    b->request.method = "POST";
    b->markDirty();
    addEnv("dev");
    auto c = addRequest("Health check");
    c->preview = true;
    state.tabsState().togglePin(a);
    state.tabsState().setActiva(b);
    mount(1280, 800);
    state.abrirPanel(Panel::consola);
    // Grabbing before the slide has ended would catch the dock half open, so each picture is taken
    // after a settle.
    settle();
    EXPECT_TRUE(shell->grab().save(dir + QStringLiteral("/shell-1280x800.png")));
    resizeTo(899, 700);
    settle();
    EXPECT_TRUE(shell->grab().save(dir + QStringLiteral("/shell-899x700.png")));
    state.toggleSidebar();
    settle();
    EXPECT_TRUE(shell->grab().save(dir + QStringLiteral("/shell-899x700-closed.png")));
}

TEST_F(ShellFrame, FilesNotInUseAreNamedInABannerUntilDismissed) {
    const std::string w = scratch.path();
    test::writeTextFile(w + "/collections/Shop-1/collection.json",
                        prettyJson(Json{{"info", {{"_postman_id", "c-1"}, {"name", "Shop"}}}}));
    // The text breaks off after the key, so it cannot be parsed. The valid collection.json beside
    // it shows that one bad file is left out by itself.
    test::writeTextFile(w + "/collections/Shop-1/broken.json", "{\"id\": ");
    test::runTask(state.openWorkspace(w));
    mount();
    QWidget* banner = shell->banners()->fileProblemsBanner();
    ASSERT_NE(banner, nullptr);
    const QString text = banner->findChild<QLabel*>(QStringLiteral("bannerText"))->text();
    EXPECT_EQ(text, QStringLiteral("1 file of this workspace was not loaded; it stays on disk as it is: broken.json."));

    banner->findChild<DsButton*>(QStringLiteral("fileProblemsDetails"))->tap();
    pumpEvents();
    auto* details = root.findChild<QLabel*>(QStringLiteral("fileProblemsText"));
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->text(), QStringLiteral("collections/Shop-1/broken.json — not valid JSON"));
    closeOverlays();

    // Dismissed, the same list stays away through reloads; a broken settings file found later
    // brings the bar back, naming it.
    shell->banners()->fileProblemsBanner()->findChild<DsIconButton*>(QStringLiteral("bannerDismiss"))->tap();
    pumpEvents();
    EXPECT_EQ(shell->banners()->fileProblemsBanner(), nullptr);
    // Reloading finds the same broken file again. The list equals the dismissed one, so the bar
    // must stay away.
    test::runTask(state.reloadWorkspace());
    pumpEvents();
    EXPECT_EQ(shell->banners()->fileProblemsBanner(), nullptr);

    AppConfig::waitForSaves();  // no save of ours may land on the broken text
    test::writeTextFile(data.dataDir() + "/config.json", "{\"uiScale\": ");
    AppConfig::load();
    pumpEvents();
    banner = shell->banners()->fileProblemsBanner();
    ASSERT_NE(banner, nullptr);
    // Only the start is compared, because the name of the moved file goes on after "corrupt-" with
    // a part the test does not fix.
    EXPECT_TRUE(banner->findChild<QLabel*>(QStringLiteral("bannerText"))
                    ->text()
                    .startsWith(QStringLiteral("“config.json” was damaged and was moved aside as “config.json.corrupt-")));
}

// A flow file past the step limit is named like any file left out, with its count and the limit.
TEST_F(ShellFrame, AFlowPastTheStepLimitIsNamedWithItsStepCount) {
    const std::string w = scratch.path();
    std::string flow = "{\"id\": \"big\", \"name\": \"Big\", \"steps\": [";
    // Counting from 0 up to and including 10000 gives 10001 steps, one over the limit. Each step
    // but the first begins with a comma, so the text runs {"id":"0"},{"id":"1"} and stays valid
    // JSON; only its length can keep it out.
    for (int i = 0; i <= 10000; ++i) flow += (i ? ",{\"id\":\"" : "{\"id\":\"") + std::to_string(i) + "\"}";
    test::writeTextFile(w + "/flows/big.json", flow + "]}");
    test::writeTextFile(w + "/collections/Shop-1/collection.json",
                        prettyJson(Json{{"info", {{"_postman_id", "c-1"}, {"name", "Shop"}}}}));
    test::runTask(state.openWorkspace(w));
    mount();
    QWidget* banner = shell->banners()->fileProblemsBanner();
    ASSERT_NE(banner, nullptr);
    banner->findChild<DsButton*>(QStringLiteral("fileProblemsDetails"))->tap();
    pumpEvents();
    auto* details = root.findChild<QLabel*>(QStringLiteral("fileProblemsText"));
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->text(), QStringLiteral("flows/big.json — a flow of 10001 steps, over the limit of 10000"));
    closeOverlays();
}

// The island paints its corners from tiles drawn once: what reaches the screen is what drawing
// the whole antialiased shape gives, fill and outline alike, at every size.
TEST(IslandPaint, CornerTilesPaintWhatTheWholeShapePaints) {
    for (const bool editor : {false, true}) {
        // With a corner radius of 11, two corners take 22 px of a side. 26 leaves a middle of 4
        // and 27 an odd one of 5, so the small sizes test corners that nearly meet, and the large
        // one long straight sides.
        for (const QSize size : {QSize(300, 200), QSize(27, 90), QSize(26, 26)}) {
            QWidget host;
            host.resize(400, 300);
            auto* placed = new Island(nullptr, editor, &host);
            placed->setGeometry(QRect(QPoint(0, 0), size));
            host.show();
            Island& island = *placed;
            QImage got(size, QImage::Format_ARGB32_Premultiplied);
            got.fill(Qt::transparent);
            // DrawChildren without DrawWindowBackground keeps the default background out of the
            // picture, so the pixels are those the island paints itself.
            island.render(&got, QPoint(), QRegion(), QWidget::DrawChildren);

            QImage want(size, QImage::Format_ARGB32_Premultiplied);
            want.fill(Qt::transparent);
            {
                // The island is rendered with its mask, so the reference is clipped by the same
                // region. The inner block ends the painter before the image is read.
                QPainter p(&want);
                p.setClipRegion(island.mask());
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(island.fillColor());
                p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 11, 11);
                p.setPen(QPen(Vx::of(&island).border, 1));
                p.setBrush(Qt::NoBrush);
                // A 1 px pen is centred on its path. Moving the path in by 0.5 makes the line
                // cover exactly the outermost pixel, from 0 to 1, instead of being half cut off at
                // the edge.
                p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
            }
            int worst = 0;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) {
                    const QRgb a = got.pixel(x, y);
                    const QRgb b = want.pixel(x, y);
                    // Keeps the largest difference of any channel at any pixel, so one wrong
                    // corner pixel fails the test and cannot be averaged away. The limit of 2 out
                    // of 255 leaves room for rounding.
                    worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                      std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                }
            EXPECT_LE(worst, 2) << "editor " << editor << ", " << size.width() << "x" << size.height();
        }
    }
}

}  // namespace
