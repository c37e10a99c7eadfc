/*
 * Drives one request tab with a fake clock to fix its rules for autosave, disposal, live text and
 * tick counters. An edit marks the tab dirty and restarts a wait of 1200 ms; when that runs out
 * the tab calls onSave, and the handler set in the fixture counts the save and calls markSaved,
 * which clears the dirty state.
 */
#include <gtest/gtest.h>

#include "state/request_tab.h"
#include "support/fake_clock.h"
#include "support/tab_fixtures.h"

using namespace tolvex;

class RequestTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        tab = lookup.requestTab("Login");
        tab->onSave = [this](RequestTab& t) {
            ++saves;
            t.markSaved();
        };
        tab->onFirstEdit = [this] { ++firstEdits; };
    }
    // Declared before the tab, so the clock and the lookup are destroyed after it.
    test::FakeClock clock;
    test::FakeLookup lookup;
    std::shared_ptr<RequestTab> tab;
    int saves = 0, firstEdits = 0;
};

TEST_F(RequestTabTest, ContinuousTypingSavesOnce1200MsAfterTheLastEdit) {
    for (int i = 0; i < 10; ++i) {
        tab->update([i](RequestData& r) { r.url = "https://x/" + std::to_string(i); });
        clock.advance(500);
    }
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(firstEdits, 1);
    // The loop ended 500 ms after the last edit, so 700 more completes the 1200.
    clock.advance(700);
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(tab->dirty());
    clock.advance(5000);
    EXPECT_EQ(saves, 1);
}

TEST_F(RequestTabTest, NoSaveWhileSendingThenAtTheFirstCheckAfter) {
    tab->sending = true;
    tab->markDirty();
    // The check that falls due during a send does not save but waits another 1200 ms, so the save
    // comes at 3600.
    clock.advance(1200);
    clock.advance(1200);
    EXPECT_EQ(saves, 0);
    tab->sending = false;
    clock.advance(1200);
    EXPECT_EQ(saves, 1);
}

TEST_F(RequestTabTest, WithoutOnSaveStaysDirty) {
    tab->onSave = nullptr;
    tab->markDirty();
    clock.advance(10000);
    EXPECT_TRUE(tab->dirty());
    EXPECT_FALSE(tab->autosavePending());
}

TEST_F(RequestTabTest, DisposalIsFinal) {
    tab->markDirty();
    int notified = 0;
    QObject::connect(tab.get(), &Observable::changed, [&] { ++notified; });
    tab->dispose();
    tab->markSaved();
    tab->refresh();
    tab->addLiveChunk("x");
    clock.advance(5000);
    EXPECT_TRUE(tab->dirty());
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(tab->liveText().empty());
}

TEST_F(RequestTabTest, LiveTextKeepsTheTailAboveTheLimit) {
    tab->addLiveChunk(std::string(600000, 'a') + "END");
    EXPECT_EQ(tab->liveText().size(), RequestTab::kLiveTextKeep);
    EXPECT_EQ(tab->liveText().substr(tab->liveText().size() - 3), "END");
    tab->sending = true;
    EXPECT_TRUE(tab->liveStreaming());
    tab->resetLive();
    EXPECT_FALSE(tab->liveStreaming());
    // A cut never starts inside a multi-byte character.
    std::string multi;
    while (multi.size() < 600000) multi += "ñ";
    tab->addLiveChunk(multi);
    // Continuation bytes in UTF-8 have 10 as their top two bits, which is what the mask tests.
    EXPECT_NE(static_cast<unsigned char>(tab->liveText()[0]) & 0xC0, 0x80);
}

TEST_F(RequestTabTest, TicksCountEditsAndFocusRequests) {
    const auto before = tab->editTick();
    tab->markDirty();
    tab->markSaved();
    // Saving raises the counter as well as editing, hence two.
    EXPECT_EQ(tab->editTick(), before + 2);
    tab->requestFocusUrl();
    EXPECT_EQ(tab->focusUrlTick(), 1u);
}
