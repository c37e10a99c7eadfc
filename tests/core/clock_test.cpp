/*
 * Checks that a burst of pokes on a Debouncer collapses into one run of its action, that flush
 * runs waiting work at once and cancel drops it, and that a throwing action is contained. The
 * first three tests move time by hand through a FakeClock; the last lets a real Qt event loop fire
 * the timer.
 */
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <stdexcept>

#include "core/clock.h"
#include "support/fake_clock.h"

using namespace tolvex;

TEST(Debouncer, BurstRunsOnceAfterQuiet) {
    test::FakeClock clock;
    int runs = 0;
    Debouncer d(300, [&] { ++runs; });
    d.poke();
    clock.advance(100);
    d.poke();
    clock.advance(100);
    d.poke();
    // The pokes fall at 0, 100 and 200 and each restarts the wait of 300, so the run is due at
    // 500. This stops at 499.
    clock.advance(299);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(d.pending());
    clock.advance(1);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(d.pending());
    clock.advance(1000);
    EXPECT_EQ(runs, 1);
}

TEST(Debouncer, FlushRunsNowAndOnlyOnce) {
    test::FakeClock clock;
    int runs = 0;
    Debouncer d(300, [&] { ++runs; });
    d.flush();
    EXPECT_EQ(runs, 0);
    d.poke();
    d.flush();
    EXPECT_EQ(runs, 1);
    clock.advance(1000);
    EXPECT_EQ(runs, 1);
    d.poke();
    d.cancel();
    clock.advance(1000);
    EXPECT_EQ(runs, 1);
}

TEST(Debouncer, ThrowingActionNeverEscapes) {
    test::FakeClock clock;
    Debouncer d(10, [] { throw std::runtime_error("disk full"); });
    d.poke();
    EXPECT_NO_THROW(clock.advance(10));
    d.poke();
    EXPECT_NO_THROW(d.flush());
}

TEST(Debouncer, RealTimerFiresOnEventLoop) {
    int runs = 0;
    Debouncer d(1, [&] { ++runs; });
    d.poke();
    QEventLoop loop;
    // Upper bound: if the action never runs, the loop still ends after 200 ms and the check below
    // fails instead of hanging.
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (runs) loop.quit();
    });
    poll.start(1);
    loop.exec();
    EXPECT_EQ(runs, 1);
}
