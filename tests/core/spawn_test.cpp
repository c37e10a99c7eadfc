#include <gtest/gtest.h>

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

#include "core/spawn.h"
#include "support/wait.h"

using namespace tolvex;
using namespace std::chrono_literals;

TEST(Spawn, ExceptionsAfterASuspensionAreCaughtAndTheLoopGoesOn) {
    bool reachedThrow = false;
    spawn([](bool& reached) -> QCoro::Task<void> {
        QTimer timer;
        timer.start(1ms);
        co_await timer;
        reached = true;
        throw std::runtime_error("boom");
    }(reachedThrow), "test task");
    EXPECT_TRUE(test::waitUntil([&] { return reachedThrow; }));
    // The event loop keeps running after the failure.
    bool later = false;
    QTimer::singleShot(0, [&] { later = true; });
    EXPECT_TRUE(test::waitUntil([&] { return later; }));
}

TEST(Spawn, SynchronousCompletionAndThrowAreFine) {
    int runs = 0;
    spawn([](int& n) -> QCoro::Task<void> {
        ++n;
        co_return;
    }(runs));
    EXPECT_EQ(runs, 1);
    EXPECT_NO_THROW(spawn([]() -> QCoro::Task<void> {
        throw std::logic_error("at once");
        co_return;
    }()));
}
