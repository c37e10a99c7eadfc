// The design-system buttons, selectors and inputs: pending actions, drawn states, values that
// the caller owns.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <stdexcept>

#include "support/fake_clock.h"
#include "support/ui_task_capture.h"
#include "l10n/strings.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_menu.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/overlay_host.h"

using namespace tolvex;
using tolvex::test::ClockSleep;
using tolvex::test::FakeClock;
using tolvex::test::pumpEvents;

namespace {

// Exercises the design-system controls one at a time inside a shown window, with the light theme
// and English texts installed first. Each test builds its control under `host`, sends mouse or key
// events or calls it directly, and compares the reported values and drawn state. Actions that take
// time wait on a FakeClock, so a test moves time forward itself and then pumps events to let the
// coroutine finish. Menus open as routes on the window's overlay and are looked up there.
class DsControls : public ::testing::Test {
protected:
    void SetUp() override {
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
        window.resize(640, 480);
        auto* col = new QVBoxLayout(&window);
        host = new QWidget(&window);
        col->addWidget(host);
        window.show();
    }
    QWidget window;
    // Owned by the window. Controls made on the stack with this parent are destroyed at the end of
    // the test body, before the window, and so detach themselves before the host could delete
    // them.
    QWidget* host = nullptr;
};

// A button whose action takes two seconds on the clock: one run at a time, the spinner in place
// of the icon meanwhile, busy cleared afterwards whether the action succeeded or failed.
TEST_F(DsControls, PendingActionRunsOnceAndAlwaysClearsBusy) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing action" : "succeeding action");
        // Declared before the button, so the clock outlives both the button and its timer.
        FakeClock clock;
        int runs = 0;
        DsButton button(QStringLiteral("Save"), [&runs, fails]() -> QCoro::Task<void> {
            ++runs;
            // The handle lives in the coroutine's frame, so the address given to ClockSleep stays
            // valid while the action is suspended.
            std::unique_ptr<TimerHandle> timer;
            co_await ClockSleep{2000, &timer};
            if (fails) throw std::runtime_error("save failed");
        }, {.icon = VxIcons::floppy_disk()}, host);
        button.show();
        ASSERT_TRUE(button.interactive());
        EXPECT_FALSE(button.showsSpinner());

        QTest::mouseClick(&button, Qt::LeftButton);
        // The action runs inside the click up to its first suspension, so the count and the busy
        // state can be read without pumping.
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(button.busy());
        EXPECT_TRUE(button.showsSpinner());
        EXPECT_DOUBLE_EQ(button.drawnOpacity(), 0.5);
        EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);

        // Half of the 2000 ms: the action is still pending, and both ways of pressing, mouse and
        // tap(), must be ignored.
        clock.advance(1000);
        QTest::mouseClick(&button, Qt::LeftButton);
        button.tap();
        EXPECT_EQ(runs, 1) << "a second press while pending does nothing";

        // Completes the 2000 ms. The pump then lets the run end, in one pass by an exception,
        // before the state is read.
        clock.advance(1000);
        pumpEvents();
        EXPECT_FALSE(button.busy());
        EXPECT_FALSE(button.showsSpinner());
        EXPECT_DOUBLE_EQ(button.drawnOpacity(), 1.0);
        EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);

        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(runs, 2) << "the button works again after completion";
        // Lets the second run finish before the button and the clock go out of scope.
        clock.advance(2000);
        pumpEvents();
    }
}

// A coroutine lambda reads its captures from the lambda object after each suspension: the
// object must outlive the run, also when a rebuild gives the button a new action meanwhile.
TEST_F(DsControls, APendingActionKeepsItsCapturesUntilItEnds) {
    // The destructor wipes `magic`, so an action that reads its capture after the lambda was
    // destroyed would most likely record something other than 0x5EED.
    struct Probe {
        int magic = 0x5EED;
        Probe() = default;
        Probe(const Probe&) = default;
        ~Probe() { magic = 0; }
    };
    FakeClock clock;
    std::vector<int> seen;
    Probe probe;
    // `probe` is captured by value, so the action reads the lambda's own copy. A reference would
    // prove nothing, because the local lives to the end of the test.
    DsIconButton button(VxIcons::add(), [probe, &seen]() -> QCoro::Task<void> {
        std::unique_ptr<TimerHandle> timer;
        co_await ClockSleep{500, &timer};
        seen.push_back(probe.magic);
    }, {}, host);
    button.show();
    button.tap();
    button.setAction(DsAction());  // what a rebuild does while the action runs
    clock.advance(500);
    pumpEvents();
    // The value is read after the suspension, when the button already holds another action. One
    // entry also shows that the replaced action still ran to its end.
    EXPECT_EQ(seen, std::vector<int>{0x5EED});
    EXPECT_FALSE(button.busy());
}

TEST_F(DsControls, ButtonWithoutActionOrLoading) {
    // Having no action disables the button and dims it to half, but that is not loading, so no
    // spinner appears.
    DsButton idle(QStringLiteral("Run"), nullptr, {}, host);
    idle.show();
    EXPECT_FALSE(idle.interactive());
    EXPECT_DOUBLE_EQ(idle.drawnOpacity(), 0.5);
    EXPECT_EQ(idle.cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(idle.showsSpinner());

    int runs = 0;
    DsButton loading(QStringLiteral("Run"), [&runs] { ++runs; }, {.loading = true}, host);
    loading.show();
    EXPECT_TRUE(loading.showsSpinner());
    // An action is present, but the loading flag blocks the click. The same click works once the
    // flag is cleared.
    QTest::mouseClick(&loading, Qt::LeftButton);
    EXPECT_EQ(runs, 0);
    loading.setLoading(false);
    QTest::mouseClick(&loading, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
}

TEST_F(DsControls, VariantsFollowTheTable) {
    const Vx vx = Vx::of(host);
    const QColor accent = ThemeController::instance().current().accent;
    struct Case {
        DsButtonVariant variant;
        QColor fill;
        QColor ink;
    };
    for (const Case& c : {Case{DsButtonVariant::primary, accent, ThemeController::instance().current().scheme.onPrimary},
                          Case{DsButtonVariant::danger, QColor::fromRgba(0xFFEF4444u), Qt::white},
                          Case{DsButtonVariant::secondary, Qt::transparent, vx.text},
                          Case{DsButtonVariant::ghost, Qt::transparent, accent}}) {
        DsButton b(QStringLiteral("x"), [] {}, {.variant = c.variant}, host);
        // Compared as packed RGBA, because QColor's own equality also looks at how the colour is
        // specified and at its finer components.
        EXPECT_EQ(b.fillColor().rgba(), c.fill.rgba());
        EXPECT_EQ(b.inkColor().rgba(), c.ink.rgba());
    }
}

TEST_F(DsControls, IconButtonActiveWithoutActionIsTintedAndDimmed) {
    DsIconButton b(VxIcons::gear_alt(), nullptr, {.active = true}, host);
    const Vx vx = Vx::of(host);
    EXPECT_EQ(b.fillColor(), vx.accentTint);
    QColor dim = vx.textMuted;
    // The tint comes from `active`, the icon colour from the action: without one the icon is muted
    // at 40 % opacity, with one it takes the accent colour.
    dim.setAlphaF(0.4f);
    EXPECT_EQ(b.iconColor(), dim);

    DsIconButton active(VxIcons::gear_alt(), [] {}, {.active = true}, host);
    EXPECT_EQ(active.iconColor(), ThemeController::instance().current().accent);
}

TEST_F(DsControls, SegmentedShowsOnlyTheCallersValue) {
    QString reported;
    DsSegmented<QString> seg({{QStringLiteral("a"), QStringLiteral("A")}, {QStringLiteral("b"), QStringLiteral("B")}},
                             QStringLiteral("zzz"), [&](const QString& v) { reported = v; }, 30, host);
    seg.resize(200, 30);
    seg.show();
    // "zzz" matches neither segment, so the index is -1 and does not fall back to the first.
    EXPECT_EQ(seg.currentIndex(), -1) << "no segment is selected for an unknown value";
    QTest::mouseClick(&seg, Qt::LeftButton, {}, seg.segmentRect(1).center().toPoint());
    EXPECT_EQ(reported, QStringLiteral("b"));
    // The click reported "b", but the caller did not pass it back through setValue(), so the
    // selection stays as it was.
    EXPECT_EQ(seg.currentIndex(), -1) << "the control keeps no selection of its own";
    seg.setValue(QStringLiteral("a"));
    QTest::mouseClick(&seg, Qt::LeftButton, {}, seg.segmentRect(0).center().toPoint());
    // `reported` still held "b" before this click, so "a" can only come from a new report.
    EXPECT_EQ(reported, QStringLiteral("a")) << "a tap on the current segment reports it again";
}

TEST_F(DsControls, TabsShareTheWidthAndFollowTheController) {
    DsTabController controller(3);
    DsTabs tabs({QStringLiteral("Params"), QStringLiteral("Headers"), QStringLiteral("Body")}, &controller, false, host);
    tabs.resize(300, 36);
    // Of the 300 px, 8 are left free at each end and two gaps take 3 each. That leaves 278 px,
    // about 92.67 for each of the three pills.
    const auto pills = tabs.pillRects();
    ASSERT_EQ(pills.size(), 3u);
    EXPECT_DOUBLE_EQ(pills[0].width(), pills[1].width());
    EXPECT_DOUBLE_EQ(pills[1].width(), pills[2].width());
    EXPECT_DOUBLE_EQ(pills[1].left() - pills[0].right(), 3);
    EXPECT_DOUBLE_EQ(pills[0].left(), 8);
    EXPECT_DOUBLE_EQ(pills[2].right(), 292);
    tabs.show();
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, pills[2].center().toPoint());
    // The click writes the index into the controller that was passed in; the caller reads the
    // choice there.
    EXPECT_EQ(controller.index(), 2);

    // Without a controller of its own, the tab scope above it is used.
    DsTabController scoped(2);
    // The scope is set before the tabs are built with a null controller, so that they can find it
    // through their parent.
    scoped.setScope(host);
    DsTabs inner({QStringLiteral("A"), QStringLiteral("B")}, nullptr, false, host);
    EXPECT_EQ(inner.controller(), &scoped);
}

TEST_F(DsControls, DialogFooterOnlyWithActions) {
    DsDialog bare(QStringLiteral("Info"), new QWidget, {}, {});
    EXPECT_FALSE(bare.hasFooter());
    // One divider belongs to the dialog even when bare; the second comes with the footer that the
    // actions bring.
    EXPECT_EQ(bare.dividerCount(), 1);
    DsDialog full(QStringLiteral("Info"), new QWidget, {new DsButton(QStringLiteral("OK"), [] {})}, {});
    EXPECT_TRUE(full.hasFooter());
    EXPECT_EQ(full.dividerCount(), 2);
}

TEST_F(DsControls, DropdownShowsCurrentItemAndReportsEveryChoice) {
    std::vector<int> reported;
    DsDropdown<int> unknown(7, {{1, QStringLiteral("One")}, {2, QStringLiteral("Two")}}, [&](int v) { reported.push_back(v); },
                            32, true, host);
    // 7 is not among the items: the field shows no label and selects nothing, where a fallback to
    // the first item would hide the mismatch.
    EXPECT_EQ(unknown.shownLabel(), QString());
    EXPECT_EQ(unknown.currentIndex(), -1);

    DsDropdown<int> dd(2, {{1, QStringLiteral("One")}, {2, QStringLiteral("Two")}}, [&](int v) { reported.push_back(v); }, 32,
                       true, host);
    dd.resize(240, 32);
    dd.show();
    EXPECT_EQ(dd.shownLabel(), QStringLiteral("Two"));
    QTest::mouseClick(&dd, Qt::LeftButton);
    // The menu is looked for on the overlay only after the loop has run.
    pumpEvents();
    OverlayRoute* menu = OverlayHost::of(&dd).top();
    ASSERT_NE(menu, nullptr);
    auto* panel = menu->content()->findChild<DsMenuPanel*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->items()[0].checked);
    EXPECT_TRUE(panel->items()[1].checked);
    // Under the field, 6 px below its bottom edge.
    const QPoint fieldBottom = dd.mapTo(&window, QPoint(0, dd.height()));
    // mapTo() puts the field's bottom edge in window coordinates, so that it can be compared with
    // the position of the menu.
    EXPECT_EQ(menu->content()->geometry().top(), fieldBottom.y() + 6);
    EXPECT_GE(menu->content()->width(), 200);
    // Row 1 is "Two", the item already checked. Both dropdowns report into the same list, but the
    // first is never clicked, so the single entry comes from here.
    QTest::mouseClick(panel, Qt::LeftButton, {}, panel->rowRect(1).center().toPoint());
    pumpEvents();
    EXPECT_EQ(reported, std::vector<int>{2}) << "choosing the current item reports it again";
    EXPECT_EQ(OverlayHost::of(&dd).top(), nullptr);

    // Dismissing calls nothing.
    QTest::mouseClick(&dd, Qt::LeftButton);
    pumpEvents();
    ASSERT_NE(OverlayHost::of(&dd).top(), nullptr);
    // The key goes to whichever widget holds the focus while the menu is open, not to the dropdown
    // itself.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    pumpEvents();
    EXPECT_EQ(OverlayHost::of(&dd).top(), nullptr);
    // The one entry is from the earlier choice; closing with Escape added none.
    EXPECT_EQ(reported.size(), 1u);
}

TEST_F(DsControls, CheckboxMixedAndReadOnly) {
    std::optional<bool> reported;
    DsCheckbox mixed(false, [&](bool v) { reported = v; }, 16, true, host);
    mixed.show();
    // The value is false, but the fourth argument makes the box look checked. A click reports
    // true, the opposite of the value and not of the look.
    EXPECT_TRUE(mixed.checkedLook());
    QTest::mouseClick(&mixed, Qt::LeftButton);
    EXPECT_EQ(reported, true);

    DsCheckbox readOnly(false, {}, 16, false, host);
    readOnly.show();
    const QColor idle = readOnly.outlineColor();
    // The enter event is sent directly, so the test does not depend on where the real pointer is.
    // The callback is empty, yet hover has to work while the cursor stays an arrow.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&readOnly, &enter);
    EXPECT_NE(readOnly.outlineColor(), idle) << "hover still changes the outline";
    EXPECT_EQ(readOnly.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(DsControls, ProgressBarClampsAndSweepsOnlyWhenIndeterminate) {
    DsProgressBar bar(1.4, 4, host);
    bar.resize(200, 4);
    bar.show();
    // 1.4 is clamped to 1 and fills all 200 px; -0.2 below is clamped to 0.
    EXPECT_DOUBLE_EQ(bar.filledRect().width(), 200);
    EXPECT_FALSE(bar.sweeping());
    bar.setValue(-0.2);
    EXPECT_DOUBLE_EQ(bar.filledRect().width(), 0);
    bar.setValue(std::nullopt);
    EXPECT_TRUE(bar.sweeping());
    // Without a value the filled part is 30 % of the track, 60 of 200 px. Setting 0.5 ends the
    // sweep and fills 100 px.
    EXPECT_DOUBLE_EQ(bar.filledRect().width(), 60);
    bar.setValue(0.5);
    EXPECT_FALSE(bar.sweeping());
    EXPECT_DOUBLE_EQ(bar.filledRect().width(), 100);
    // The sweep starts partly before the left end and ends partly past the right end.
    EXPECT_DOUBLE_EQ(DsProgressBar::sweepAlignment(0), -1.6);
    EXPECT_DOUBLE_EQ(DsProgressBar::sweepAlignment(1), 1.6);
}

TEST_F(DsControls, ExpandableKeepsItsOwnOpenFlag) {
    auto* content = new QWidget;
    content->setMinimumHeight(40);
    DsExpandable section(QStringLiteral("Advanced"), {content}, {}, host);
    section.show();
    EXPECT_FALSE(section.isOpen());
    // Unlike the segmented control, the section changes its own state: no caller has to pass a
    // value back after the click.
    QTest::mouseClick(section.header(), Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_TRUE(section.isOpen());
}

}  // namespace
