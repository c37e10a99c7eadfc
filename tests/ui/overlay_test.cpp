// The overlay layer and what lives on it: toasts, prompts, confirmations, the searchable menu and
// the anchored popover, with the placement rules near the window's edges.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "support/fake_clock.h"
#include "support/ui_task_capture.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/dialogs/flow_dialogs.h"
#include "l10n/strings.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_check_row.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/menu_placement.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/popover.h"
#include "ui/widgets/searchable_menu.h"
#include "ui/widgets/toast.h"

using namespace tolvex;
using tolvex::test::capture;
using tolvex::test::FakeClock;
using tolvex::test::pumpEvents;

namespace {

// Exercises surfaces stacked on one window: toasts, dialogs, menus and popovers. Most tests start
// a surface's coroutine with capture(), pump events so that it appears, act on the top route with
// keys or clicks, pump again and read the answer. The captured value is empty until the task ends,
// and an answer type that is itself optional adds a second level for "dismissed". Tests of timing
// create a FakeClock first and move it by hand, so no real time passes. The placement tests need
// no window, as they call plain functions with rectangles.
class Overlay : public ::testing::Test {
protected:
    void SetUp() override {
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
        window.resize(900, 700);
        // The window owns the anchor. It spans x 100 to 300 and y 100 to 130, and the positions
        // expected of menus and popovers follow from these edges.
        anchor = new QLineEdit(&window);
        anchor->setGeometry(100, 100, 200, 30);
        window.show();
    }
    // Some tests leave a surface open on purpose. Closing from the top down and pumping lets the
    // waiting coroutines end while the window still exists.
    void TearDown() override {
        while (OverlayRoute* r = OverlayHost::of(&window).top()) r->close();
        pumpEvents();
    }
    OverlayRoute* top() { return OverlayHost::of(&window).top(); }
    // Searches the top overlay and not the ones beneath it. The result is null when nothing is
    // open or the name is absent.
    template <typename T>
    T* inTop(const char* name) {
        return top() ? top()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    QWidget window;
    QLineEdit* anchor = nullptr;
};

// The menu keeps 4 px from the anchor and 8 px from the window's edge. Its height limit lies
// between 120 and 360, whatever room the chosen side has.
TEST(MenuPlacement, SearchableMenuNearEdges) {
    const QSizeF win(1000, 800);
    struct Case {
        const char* what;
        QRectF anchor;
        double width;
        bool above;
        double maxHeight;
        double left;
        // The side of the menu that faces the anchor: its top when it opens below, its bottom when
        // it opens above.
        double edge;
    };
    // In the second case the anchor ends at 570, so 800 - 570 - 8 leaves 222, and the edge is 570
    // + 4 = 574. In the last case the anchor ends at 740: 52 px are free below and 32 above, so
    // the menu goes below and gets the minimum of 120.
    const Case cases[] = {
        // 100 px above the bottom with 500 px above: above, capped at 360.
        {"short below, tall above", QRectF(40, 672, 120, 28), 264, true, 360, 40, 668},
        // 230 px below (222 free): below, whatever is above.
        {"enough below", QRectF(40, 542, 120, 28), 264, false, 222, 40, 574},
        // Anchored at the right edge: the menu's right edge meets the anchor's, 8 px inside.
        {"right edge", QRectF(880, 100, 112, 28), 264, false, 360, 992 - 264, 132},
        {"beyond right edge", QRectF(900, 100, 100, 28), 264, false, 360, 1000 - 264 - 8, 132},
        {"little room either way", QRectF(40, 40, 100, 700), 264, false, 120, 40, 744},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Placement p = searchableMenuPlacement(c.anchor, win, c.width);
        EXPECT_EQ(p.above, c.above);
        EXPECT_DOUBLE_EQ(p.maxHeight, c.maxHeight);
        EXPECT_DOUBLE_EQ(p.left, c.left);
        EXPECT_DOUBLE_EQ(p.edge, c.edge);
    }
    // Above: the bottom edge sits 4 px over the anchor; the menu is as tall as its content.
    const Placement up = searchableMenuPlacement(QRectF(40, 672, 120, 28), win, 264);
    // The bottom edge is at 672 - 4 = 668, so a menu 100 px tall starts at 568. Content of 1000 px
    // is cut to the limit of 360.
    EXPECT_EQ(up.rect(264, 100), QRectF(40, 568, 264, 100));
    EXPECT_EQ(up.rect(264, 1000).height(), 360);
}

// The popover is right-aligned with its anchor, keeps 6 px from it, and has a height limit between
// 160 and 640.
TEST(MenuPlacement, PopoverNearEdges) {
    const QSizeF win(1000, 800);
    struct Case {
        const char* what;
        QRectF anchor;
        bool above;
        double maxHeight;
        double left;
    };
    // Anchors ending at x 700 give a left of 700 - 320 = 380. The last one ends at 100, which
    // would give -220, so the popover is held at 8. In the fourth case 800 - 20 - 8 = 772 px are
    // free below, and the limit of 640 applies.
    const Case cases[] = {
        {"92 px free below, 42 above: below at the minimum", QRectF(600, 50, 100, 650), false, 160, 380},
        {"200 px below, little above", QRectF(600, 50, 100, 550), false, 192, 380},
        {"little below, much above", QRectF(600, 600, 100, 100), true, 592, 380},
        {"huge room below", QRectF(600, 0, 100, 20), false, 640, 380},
        {"left edge", QRectF(0, 0, 100, 20), false, 640, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Placement p = popoverPlacement(c.anchor, win, 320);
        EXPECT_EQ(p.above, c.above);
        EXPECT_DOUBLE_EQ(p.maxHeight, c.maxHeight);
        EXPECT_DOUBLE_EQ(p.left, c.left);
        EXPECT_DOUBLE_EQ(p.edge, c.above ? c.anchor.top() - 6 : c.anchor.bottom() + 6);
    }
}

TEST_F(Overlay, NewerToastOutlivesTheOlderTimer) {
    // The clock stands in before the first toast, so the toast timers run on it.
    FakeClock clock;
    toast(anchor, QStringLiteral("first"));
    ASSERT_NE(currentToast(), nullptr);
    clock.advance(2000);
    toast(anchor, QStringLiteral("second"));
    // Gives the replaced toast a chance to be deleted, so the count below sees the new one alone.
    pumpEvents();
    ASSERT_NE(currentToast(), nullptr);
    EXPECT_EQ(currentToast()->message(), QStringLiteral("second"));
    EXPECT_EQ(window.findChildren<ToastView*>().size(), 1) << "only one toast shows";
    clock.advance(1500);  // the first toast's 3 s have passed
    ASSERT_NE(currentToast(), nullptr);
    EXPECT_EQ(currentToast()->message(), QStringLiteral("second"));
    // The second toast began at 2000 ms and is due to end at 5000. The clock stands at 3500, so
    // 1499 brings it to 4999, the last moment at which it must still show.
    clock.advance(1499);
    EXPECT_NE(currentToast(), nullptr) << "the second toast stays its full 3 s";
    clock.advance(1);
    EXPECT_EQ(currentToast(), nullptr);
}

// A progress report shows a toast once; later reports change its text in place and keep it on
// screen 3 s past the last one; an ordinary toast then replaces it.
TEST_F(Overlay, ProgressToastUpdatesInPlace) {
    FakeClock clock;
    progressToast(anchor, QStringLiteral("Importing… 1 of 3 files"));
    ToastView* shown = currentToast();
    ASSERT_NE(shown, nullptr);
    for (int i = 2; i <= 3; ++i) {
        // Reports come at 0, 2500 and 5000 ms. Without a restart of the timer at each report, the
        // toast would have gone at 3000, before the third one.
        clock.advance(2500);
        progressToast(anchor, QStringLiteral("Importing… %1 of 3 files").arg(i));
        pumpEvents();
        ASSERT_EQ(currentToast(), shown) << "the same toast, not a new one";
        EXPECT_EQ(shown->message(), QStringLiteral("Importing… %1 of 3 files").arg(i));
        // The label is compared as well as message(), because the stored text could change without
        // the text on screen.
        EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("toastMessage"))->text(), shown->message());
    }
    EXPECT_EQ(window.findChildren<ToastView*>().size(), 1);
    // The last report came at 5000 ms, so at 7999 the toast still has one millisecond left.
    clock.advance(2999);
    EXPECT_EQ(currentToast(), shown);
    toast(anchor, QStringLiteral("Collection imported"));
    ASSERT_NE(currentToast(), nullptr);
    EXPECT_NE(currentToast(), shown);
    EXPECT_EQ(currentToast()->message(), QStringLiteral("Collection imported"));
}

TEST_F(Overlay, ToastActionAndDuration) {
    FakeClock clock;
    // An action label without an action: 6 s, no action shown, clicks pass through.
    toast(anchor, QStringLiteral("Saved"), QStringLiteral("Undo"));
    ASSERT_NE(currentToast(), nullptr);
    // The longer duration follows from the label, while the button and the mouse handling depend
    // on the callback.
    EXPECT_FALSE(currentToast()->hasAction());
    EXPECT_TRUE(currentToast()->testAttribute(Qt::WA_TransparentForMouseEvents));
    clock.advance(5999);
    EXPECT_NE(currentToast(), nullptr);
    clock.advance(1);
    EXPECT_EQ(currentToast(), nullptr);

    int undone = 0;
    toast(anchor, QStringLiteral("Deleted"), QStringLiteral("Undo"), [&] { ++undone; });
    ASSERT_NE(currentToast(), nullptr);
    ASSERT_TRUE(currentToast()->hasAction());
    // The click runs the callback once and removes the toast at once, without waiting for its time
    // to run out.
    QTest::mouseClick(currentToast()->actionButton(), Qt::LeftButton);
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(currentToast(), nullptr);

    // The toast floats above a dialog opened after it.
    toast(anchor, QStringLiteral("Above"));
    auto answer = capture(confirmDialog(anchor, QStringLiteral("Sure?"), QStringLiteral("Delete")));
    pumpEvents();
    ToastView* t = currentToast();
    ASSERT_NE(t, nullptr);
    const auto siblings = t->parentWidget()->children();
    // Qt paints sibling widgets in the order of the parent's child list, so a higher index means
    // nearer the front.
    EXPECT_GT(siblings.indexOf(t), siblings.indexOf(top())) << "toast is stacked above the dialog";
}

// The button needs two things at the same time, the countdown at zero and the right phrase. The
// test meets the phrase first, then lets the time pass, then varies the phrase.
TEST_F(Overlay, DestructiveCountdownAndPhrase) {
    FakeClock clock;
    auto answer = capture(confirmDestructive(anchor, QStringLiteral("Delete the collection?"), QStringLiteral("Delete"),
                                             {.confirmPhrase = QStringLiteral("orders-api")}));
    pumpEvents();
    auto* body = top() ? top()->findChild<DestructiveDialogBody*>() : nullptr;
    ASSERT_NE(body, nullptr);
    DsButton* confirm = body->confirmButton();
    QLineEdit* field = body->phraseField();
    // The body has a phrase field here because a confirmPhrase was given, so it is checked before
    // use.
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(confirm->label(), QStringLiteral("Delete (3)"));
    EXPECT_FALSE(confirm->interactive());

    field->setText(QStringLiteral("orders-api"));
    QTest::keyClick(field, Qt::Key_Return);
    pumpEvents();
    EXPECT_FALSE(answer->done) << "Enter does nothing while seconds are left";

    clock.advance(1000);
    EXPECT_EQ(confirm->label(), QStringLiteral("Delete (2)"));
    clock.advance(1000);
    EXPECT_EQ(confirm->label(), QStringLiteral("Delete (1)"));
    clock.advance(1000);
    // The phrase typed earlier is still in the field, so the end of the countdown leaves the plain
    // label without a number.
    EXPECT_EQ(confirm->label(), QStringLiteral("Delete"));
    EXPECT_EQ(clock.pendingTimers(), 0) << "the countdown stops at zero";

    struct PhraseCase {
        const char* typed;
        bool enabled;
    };
    // Spaces and tabs around the phrase are ignored, but letter case counts and a missing last
    // letter keeps the button disabled.
    for (const PhraseCase& c : {PhraseCase{"orders-ap", false}, PhraseCase{"ORDERS-API", false},
                                PhraseCase{"  orders-api \t", true}, PhraseCase{"orders-api", true}}) {
        field->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(confirm->interactive(), c.enabled) << c.typed;
    }
    QTest::mouseClick(confirm, Qt::LeftButton);
    pumpEvents();
    ASSERT_TRUE(answer->done);
    EXPECT_EQ(answer->value, true);
}

// Each way of leaving is tried on a fresh dialog: Escape, a click outside, and the confirm button.
TEST_F(Overlay, DestructiveWithoutHoldAndDismissals) {
    FakeClock clock;
    auto now = capture(confirmDestructive(anchor, QStringLiteral("Stop?"), QStringLiteral("Stop"),
                                          {.confirmLabel = QStringLiteral("Stop"), .holdSeconds = 0}));
    pumpEvents();
    auto* body = top()->findChild<DestructiveDialogBody*>();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->confirmButton()->label(), QStringLiteral("Stop"));
    // With holdSeconds at 0 and no phrase there is nothing to wait for, so the button works from
    // the start.
    EXPECT_TRUE(body->confirmButton()->interactive());
    // Escape answers false like Cancel.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : top(), Qt::Key_Escape);
    pumpEvents();
    ASSERT_TRUE(now->done);
    // An unfinished task holds an empty optional, which does not equal false. The check therefore
    // needs a real negative answer.
    EXPECT_EQ(now->value, false);

    // A click outside the dialog answers false too.
    auto outside = capture(confirmDialog(anchor, QStringLiteral("Sure?"), QStringLiteral("Remove")));
    pumpEvents();
    ASSERT_NE(top(), nullptr);
    // The route itself receives the click, at a corner point that the centred dialog does not
    // cover.
    QTest::mouseClick(top(), Qt::LeftButton, {}, QPoint(3, 3));
    pumpEvents();
    ASSERT_TRUE(outside->done);
    EXPECT_EQ(outside->value, false);

    auto yes = capture(confirmDialog(anchor, QStringLiteral("Sure?"), QStringLiteral("Remove")));
    pumpEvents();
    auto* confirm = inTop<DsButton>("confirmButton");
    ASSERT_NE(confirm, nullptr);
    // The third argument is not the button's label: "Remove" was passed, and the button still says
    // "Delete".
    EXPECT_EQ(confirm->label(), QStringLiteral("Delete"));
    QTest::mouseClick(confirm, Qt::LeftButton);
    pumpEvents();
    EXPECT_EQ(yes->value, true);
}

// Three outcomes are told apart: an empty text accepted with Enter, a text accepted unchanged, and
// a dismissal with no text.
TEST_F(Overlay, PromptAnswersTextOrNothing) {
    auto empty = capture(promptText(anchor, QStringLiteral("Name"), QStringLiteral("hint"), QStringLiteral("")));
    pumpEvents();
    auto* field = inTop<QLineEdit>("promptField");
    ASSERT_NE(field, nullptr);
    // Focus has to be in the field as soon as the prompt opens, so the user can type or press
    // Enter without a click.
    EXPECT_EQ(QApplication::focusWidget(), field);
    QTest::keyClick(field, Qt::Key_Return);
    pumpEvents();
    ASSERT_TRUE(empty->done);
    // The outer optional is filled when the task ends, and the inner one when the user accepted.
    // Both must hold before the double dereference below.
    ASSERT_TRUE(empty->value.has_value());
    ASSERT_TRUE(empty->value->has_value()) << "an empty text is an answer";
    EXPECT_EQ(**empty->value, QString());

    auto typed = capture(promptText(anchor, QStringLiteral("Name"), {}, QStringLiteral(" keep ")));
    pumpEvents();
    QTest::mouseClick(inTop<DsButton>("okButton"), Qt::LeftButton);
    pumpEvents();
    EXPECT_EQ(**typed->value, QStringLiteral(" keep ")) << "not trimmed";

    auto escaped = capture(promptText(anchor, QStringLiteral("Name")));
    pumpEvents();
    QTest::keyClick(inTop<QLineEdit>("promptField"), Qt::Key_Escape);
    pumpEvents();
    ASSERT_TRUE(escaped->done);
    // The task has ended, so the outer optional is filled; the inner one is empty because Escape
    // gives no text.
    EXPECT_FALSE(escaped->value->has_value());
}

TEST_F(Overlay, FocusStaysInTheTopSurfaceAndShortcutsWait) {
    auto answer = capture(promptText(anchor, QStringLiteral("Name")));
    pumpEvents();
    auto* field = inTop<QLineEdit>("promptField");
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(OverlayHost::of(&window).hasModal());
    // The anchor lies under the dialog. Focus is moved there by code, and after the events are
    // handled it must be back in the prompt's field.
    anchor->setFocus();
    pumpEvents();
    EXPECT_EQ(QApplication::focusWidget(), field) << "focus returns into the dialog";
    // Two Tab presses move past the field. Focus may land on another control, but it has to stay
    // inside the top route.
    QTest::keyClick(field, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(top()->isAncestorOf(QApplication::focusWidget()));
}

// The arguments are the window's size and, for the height, the size wished for. A wish of 900
// becomes 820 in a window of 1000 and 160 in one of 300, while a wish of 100 is kept. Width stops
// growing at 620.
TEST_F(Overlay, DialogSizes) {
    EXPECT_EQ(dialogWFor(600), 552);
    EXPECT_EQ(dialogWFor(1400), 620);
    EXPECT_EQ(dialogHFor(300, 900), 160);
    EXPECT_EQ(dialogHFor(300, 100), 100);
    EXPECT_EQ(dialogHFor(1000, 900), 820);
    EXPECT_EQ(dialogW(anchor), 620);
}

// The texts are chosen for the search "prod": Production matches by its label, Staging by its
// detail "pre-PROD copy" in another letter case, and Development not at all.
std::vector<MenuOption<QString>> envOptions() {
    return {{QStringLiteral("dev"), QStringLiteral("Development"), QStringLiteral("local")},
            {QStringLiteral("prod"), QStringLiteral("Production"), QStringLiteral("live"), {}, true},
            {QStringLiteral("qa"), QStringLiteral("Staging"), QStringLiteral("pre-PROD copy")}};
}

TEST_F(Overlay, SearchableMenuFiltersAndChoosesWithKeys) {
    auto chosen = capture(showSearchableMenu<QString>(anchor, envOptions(), QStringLiteral("Search")));
    pumpEvents();
    auto* body = top() ? top()->findChild<SearchableMenuBody*>() : nullptr;
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), body->searchField());
    // filtered() holds indices into the options passed in, in their original order.
    EXPECT_EQ(body->filtered(), (std::vector<int>{0, 1, 2}));
    // Below the anchor, 4 px under it, aligned with its left edge.
    EXPECT_EQ(top()->content()->geometry().topLeft(), QPoint(100, 134));

    QTest::keyClick(body->searchField(), Qt::Key_Up);
    EXPECT_EQ(body->highlighted(), 2) << "Up on the first wraps to the last";
    QTest::keyClick(body->searchField(), Qt::Key_Down);
    EXPECT_EQ(body->highlighted(), 0);
    QTest::keyClicks(body->searchField(), QStringLiteral("prod"));
    EXPECT_EQ(body->filtered(), (std::vector<int>{1, 2})) << "label or detail, any letter case";
    // The highlight is a position in the filtered list, not an option index. Position 0 of {1, 2}
    // is option 1, so Enter answers "prod".
    EXPECT_EQ(body->highlighted(), 0);
    QTest::keyClick(body->searchField(), Qt::Key_Return);
    pumpEvents();
    ASSERT_TRUE(chosen->done);
    // The outer optional comes from capture(), so it is dereferenced once; the inner one holds the
    // chosen value.
    EXPECT_EQ(*chosen->value, std::optional<QString>(QStringLiteral("prod")));
}

TEST_F(Overlay, SearchableMenuWithNothingToChoose) {
    auto chosen = capture(showSearchableMenu<int>(anchor, {}, QStringLiteral("Search"), QStringLiteral("Recent")));
    pumpEvents();
    auto* body = top()->findChild<SearchableMenuBody*>();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->showsNoMatches());
    // With no row to highlight, Enter has nothing to answer and must leave the menu open instead
    // of closing it with an empty choice.
    QTest::keyClick(body->searchField(), Qt::Key_Return);
    pumpEvents();
    EXPECT_FALSE(chosen->done) << "Enter does nothing";
    // Outside click closes it with no choice.
    QTest::mouseClick(top(), Qt::LeftButton, {}, QPoint(880, 680));
    pumpEvents();
    ASSERT_TRUE(chosen->done);
    EXPECT_FALSE(chosen->value->has_value());

    // Without a laid-out anchor nothing opens.
    QLineEdit hidden;
    // This field was never shown or laid out, so there is no place to open at. The task still has
    // to finish, or its caller would wait forever.
    auto none = capture(showSearchableMenu<int>(&hidden, {{1, QStringLiteral("x")}}, QStringLiteral("Search")));
    pumpEvents();
    EXPECT_TRUE(none->done);
    EXPECT_EQ(top(), nullptr);
}

TEST_F(Overlay, PopoverClosesWithTheContentsValueOrNothing) {
    QPointer<QWidget> content;
    // Keeps the close function that the content builder receives, so the test can call it later as
    // the content would.
    PopoverClose closer;
    auto result = capture(showAnchoredPopover(anchor, [&](PopoverClose close) {
        closer = close;
        auto* w = new QLabel(QStringLiteral("Appearance"));
        w->setMinimumHeight(120);
        content = w;
        return w;
    }, 320));
    pumpEvents();
    ASSERT_NE(top(), nullptr);
    // Right-aligned with the anchor, clamped 8 px inside the window; 6 px under it.
    EXPECT_EQ(top()->content()->geometry().left(), 8);
    // The anchor's bottom is 130, and 6 px more gives 136. Its right edge at 300 minus the width
    // of 320 would put the left at -20, hence the 8 checked above.
    EXPECT_EQ(top()->content()->geometry().top(), 136);
    // The value travels as a variant, so content of any kind can answer. A dismissal gives an
    // invalid variant, checked at the end of the test.
    closer(QStringLiteral("dark"));
    pumpEvents();
    ASSERT_TRUE(result->done);
    EXPECT_EQ(result->value->toString(), QStringLiteral("dark"));

    auto dismissed = capture(showAnchoredPopover(anchor, [](PopoverClose) { return new QLabel(QStringLiteral("x")); }, 200));
    pumpEvents();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : top(), Qt::Key_Escape);
    pumpEvents();
    ASSERT_TRUE(dismissed->done);
    EXPECT_FALSE(dismissed->value->isValid());
}

TEST_F(Overlay, SurfacesStackAndCloseTopFirst) {
    auto first = capture(promptText(anchor, QStringLiteral("First")));
    pumpEvents();
    // Kept for comparison: after the upper surface closes, this same route must be on top again.
    OverlayRoute* lower = top();
    auto second = capture(showSearchableMenu<int>(lower->findChild<QLineEdit*>(), {{1, QStringLiteral("one")}},
                                                  QStringLiteral("Search")));
    pumpEvents();
    ASSERT_NE(top(), lower);
    EXPECT_EQ(OverlayHost::of(&window).routes().size(), 2u);
    // Focus is in the menu, so Escape reaches the upper surface. The prompt below stays unanswered
    // until TearDown() closes it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    pumpEvents();
    EXPECT_TRUE(second->done);
    EXPECT_FALSE(first->done);
    EXPECT_EQ(top(), lower);
}

}  // namespace

TEST_F(Overlay, FlowQuestionAnswersTheButtonAndTheCheckRow) {
    FlowQuestion q;
    q.title = QStringLiteral("You're about to send to PRODUCTION");
    q.message = QStringLiteral("Active environment: \"prod\"");
    q.checkLabel = QStringLiteral("Don't ask again this session");
    // Each button has a label, an answer and a style. The answer is what the caller gets back, and
    // it also forms the object name, as in "answer-send".
    q.buttons = {{QStringLiteral("Cancel"), QStringLiteral("cancel"), DsButtonVariant::secondary},
                 {QStringLiteral("Send to prod"), QStringLiteral("send"), DsButtonVariant::danger}};
    auto answer = capture(askQuestion(anchor, q));
    pumpEvents();
    auto* row = inTop<DsCheckRow>("checkRow");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->value());
    // A click anywhere on the row flips it, a second one flips it back, a third sets it again.
    for (int i = 0; i < 3; ++i) QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 4, row->height() / 2));
    // The row starts unticked, so three clicks give ticked, unticked, ticked. An odd number is
    // needed to end ticked.
    EXPECT_TRUE(row->value());
    QTest::mouseClick(inTop<DsButton>("answer-send"), Qt::LeftButton);
    pumpEvents();
    ASSERT_TRUE(answer->done);
    EXPECT_EQ(answer->value->choice, QStringLiteral("send"));
    // The tick comes back with the button's answer in one result, so the caller needs no second
    // question.
    EXPECT_TRUE(answer->value->checked);

    // Escape gives no answer, and the untouched row stays unticked.
    auto dismissed = capture(askQuestion(anchor, q));
    pumpEvents();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : top(), Qt::Key_Escape);
    pumpEvents();
    ASSERT_TRUE(dismissed->done);
    // An empty choice marks the dismissal. The tick from the first question does not carry over,
    // although the same FlowQuestion is used again.
    EXPECT_FALSE(dismissed->value->choice);
    EXPECT_FALSE(dismissed->value->checked);
}

TEST_F(Overlay, CollectionPickerMarksTheCurrentRowAndAnswersTheClickedOne) {
    // Each entry holds an id, a name and whether it is the current collection. Here the second row
    // is marked.
    std::vector<CollectionChoice> rows = {{"c1", QStringLiteral("Orders"), false}, {"c2", QStringLiteral("Users"), true}};
    auto answer = capture(pickCollectionDialog(anchor, QStringLiteral("Which collection?"), rows));
    pumpEvents();
    ASSERT_NE(top(), nullptr);
    const auto found = top()->findChildren<DsListRow*>(QStringLiteral("collectionChoice"));
    // The rows are used by index below, so their number is confirmed first. The notes then show
    // that they follow the order of the input.
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0]->findChild<QWidget*>(QStringLiteral("currentNote")), nullptr);
    EXPECT_NE(found[1]->findChild<QWidget*>(QStringLiteral("currentNote")), nullptr);
    EXPECT_TRUE(top()->findChildren<DsButton*>().isEmpty()) << "no buttons of its own";
    // The current row is clicked on purpose: being marked does not stop it from being chosen, and
    // a single click answers without a confirming button.
    QTest::mouseClick(found[1], Qt::LeftButton);
    pumpEvents();
    ASSERT_TRUE(answer->done);
    EXPECT_EQ(*answer->value, std::optional<std::string>("c2"));
}
