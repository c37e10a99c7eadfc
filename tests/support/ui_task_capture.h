#pragma once
// Starts a task and keeps its answer for a test to look at once the event loop has run it; and
// an awaitable that sleeps on the clock seam, so a fake clock decides when it wakes.
#include <QCoreApplication>
#include <coroutine>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/clock.h"
#include "core/spawn.h"

namespace tolvex::test {

template <typename T>
struct Captured {
    std::optional<T> value;
    bool done = false;
};

template <typename T>
std::shared_ptr<Captured<T>> capture(QCoro::Task<T> task) {
    auto c = std::make_shared<Captured<T>>();
    spawn([](QCoro::Task<T> t, std::shared_ptr<Captured<T>> c) -> QCoro::Task<void> {
        c->value = co_await std::move(t);
        c->done = true;
    }(std::move(task), c), "captured test task");
    return c;
}

// The timer lives in a slot of the awaiting frame: the awaiter itself stays trivially
// copyable, as QCoro copies awaiters and g++ 12 mishandles awaiter temporaries that own things.
struct ClockSleep {
    int ms;
    std::unique_ptr<TimerHandle>* timer;
    bool await_ready() const noexcept { return ms <= 0; }
    void await_suspend(std::coroutine_handle<> h) {
        *timer = Clock::instance().singleShot(ms, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};

// Runs posted events, including deferred deletions (which no running loop would take here).
inline void pumpEvents(int rounds = 3) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace tolvex::test
