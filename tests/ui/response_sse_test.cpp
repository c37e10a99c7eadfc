// Event cards of a finished stream and the live view of a stream still arriving.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>

#include "l10n/strings.h"
#include "support/tab_fixtures.h"
#include "support/ui_task_capture.h"
#include "ui/response/sse_views.h"
#include "ui/theme/locale_scope.h"
#include "ui/widgets/toast.h"

using namespace tolvex;

namespace {

// Numbers run from the given start, so events(5, 40) has ids 40 to 44. Each event ends with its
// blank line, so the results can be joined or follow a partial event.
std::string events(int n, int from = 0) {
    std::string s;
    for (int i = from; i < from + n; ++i) s += "event: tick\nid: " + std::to_string(i) + "\ndata: {\"n\":" + std::to_string(i) + "}\n\n";
    return s;
}

}  // namespace

TEST(SseViews, EventCards) {
    L10nScope::install(lookupL10n("en"));
    SseEventList empty;
    EXPECT_EQ(empty.count(), 0);
    // isVisibleTo asks whether the list would show if its parent did; plain visibility would be
    // false anyway, as the parent is never shown.
    EXPECT_FALSE(empty.listView()->isVisibleTo(&empty));

    // The second event has no id and the third has 7, which proves that the number counts
    // positions and that the id is added only where there is one.
    SseEventList list(parseSseEvents("data: {\"a\":1}\n\ndata: plain\n\nid: 7\ndata:   [DONE]  \n\n"));
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.numberText(0), QStringLiteral("#1"));
    EXPECT_EQ(list.numberText(2), QStringLiteral("#3 · id 7"));
    EXPECT_EQ(list.shownData(0), QStringLiteral("{\n  \"a\": 1\n}"));  // JSON is shown indented
    EXPECT_EQ(list.shownData(1), QStringLiteral("plain"));
    EXPECT_FALSE(list.isDoneTag(1));
    EXPECT_TRUE(list.isDoneTag(2));  // "[DONE]" with spaces around it

    list.copyEvent(0);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("{\"a\":1}"));  // as received
    ASSERT_NE(currentToast(), nullptr);
    EXPECT_EQ(currentToast()->message(), QStringLiteral("Event copied"));
}

TEST(SseViews, LiveViewFollowsTheStream) {
    L10nScope::install(lookupL10n("en"));
    test::FakeLookup lookup;
    auto tab = lookup.requestTab("stream");
    int stops = 0;
    LiveSseView live(*tab, [&] { ++stops; });
    // The low height makes 41 cards overflow, so there is a scroll range to follow.
    live.resize(600, 220);
    live.show();
    EXPECT_EQ(live.headingText(), QStringLiteral("Live stream · 0 event(s)"));

    tab->addLiveChunk(events(40) + "data: still arri");  // the last event has no blank line yet
    test::pumpEvents(5);
    // Forty complete events and the unfinished one make 41; the partial text is shown before its
    // blank line arrives.
    EXPECT_EQ(live.list()->count(), 41);
    EXPECT_EQ(live.list()->shownData(40), QStringLiteral("still arri"));
    EXPECT_EQ(live.headingText(), QStringLiteral("Live stream · 41 event(s)"));
    QScrollBar* bar = live.list()->listView()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Follow off: new events leave the list where the user put it.
    live.setFollowing(false);
    bar->setValue(0);
    // The first part completes "still arriving" in the existing card, so only five cards are new:
    // 41 + 5 = 46.
    tab->addLiveChunk("ving\n\n" + events(5, 40));
    test::pumpEvents(5);
    EXPECT_EQ(live.list()->count(), 46);
    EXPECT_EQ(bar->value(), 0);
    live.setFollowing(true);
    // Following takes effect with the next event, which must bring the list back to its end.
    tab->addLiveChunk(events(1, 45));
    test::pumpEvents(5);
    EXPECT_EQ(bar->value(), bar->maximum());

    live.stop();
    EXPECT_EQ(stops, 1);
}

TEST(SseViews, LiveViewParsesOnlyTheLastWindow) {
    L10nScope::install(lookupL10n("en"));
    test::FakeLookup lookup;
    auto tab = lookup.requestTab("stream");
    LiveSseView live(*tab, [] {});
    // One character more than the window: the first "d" is cut, so "ata: first" names no field.
    std::string text = "data: first\n\n";
    const std::string filler = "data: x\n\n";
    while (text.size() + filler.size() <= static_cast<size_t>(LiveSseView::kWindow) + 1) text += filler;
    text += std::string(static_cast<size_t>(LiveSseView::kWindow) + 1 - text.size(), '\n');
    ASSERT_EQ(text.size(), static_cast<size_t>(LiveSseView::kWindow) + 1);
    tab->addLiveChunk(text);
    EXPECT_TRUE(live.headingText().endsWith(QStringLiteral(" · showing the end")));
    ASSERT_GT(live.list()->count(), 0);
    EXPECT_EQ(live.list()->shownData(0), QStringLiteral("x"));

    // A short stream on its own tab is the counterpart: nothing is cut, so the first event
    // survives and the heading has no addition.
    auto small = lookup.requestTab("small");
    LiveSseView whole(*small, [] {});
    small->addLiveChunk("data: first\n\n");
    EXPECT_FALSE(whole.headingText().contains(QStringLiteral("showing the end")));
    EXPECT_EQ(whole.list()->shownData(0), QStringLiteral("first"));
}
