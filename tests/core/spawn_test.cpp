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

TEST(Spawn, OwnerGoneUnwindsEveryAwaitingCoroutineWithoutRunningItsRest) {
    // A member coroutine's object went away while it waited: the coroutines awaiting it unwind
    // (their locals are destroyed, so their frames are freed) and none of their later code runs.
    struct Probe {
        int& destroyed;
        ~Probe() { ++destroyed; }
    };
    int destroyed = 0;
    bool ranOn = false;
    auto inner = [](int& d) -> QCoro::Task<int> {
        Probe p{d};
        QTimer timer;
        timer.start(1ms);
        co_await timer;
        throw OwnerGone{};
    };
    spawn([](int& d, bool& ran, decltype(inner) in) -> QCoro::Task<void> {
        Probe p{d};
        try {
            co_await in(d);
        } catch (const std::exception&) {
            ran = true;  // errors are handled; OwnerGone is no error
        }
        ran = true;
    }(destroyed, ranOn, inner), "owner gone");
    EXPECT_TRUE(test::waitUntil([&] { return destroyed == 2; }));
    EXPECT_FALSE(ranOn);
}
