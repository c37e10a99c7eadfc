#pragma once
// A coroutine wait measured on the application clock, so tests move it with the fake clock.
//
// Awaited as a named local (`ClockWait wait(ms); co_await wait;`): g++ 12 may destroy a
// temporary of a co_await expression twice. The coroutine resumes from a fresh event-loop turn,
// never from inside the clock's own timer dispatch. Copies share one timer; once the last copy
// is gone (a suspended coroutine destroyed) the timer is cancelled and a pending resumption is
// dropped.
#include <QCoreApplication>

#include <coroutine>
#include <memory>

#include "core/clock.h"

namespace tolvex {

class ClockWait {
public:
    explicit ClockWait(int ms) : ms_(ms), pending_(std::make_shared<Pending>()) {}

    bool await_ready() const noexcept { return ms_ <= 0; }
    void await_suspend(std::coroutine_handle<> handle) {
        const std::weak_ptr<Pending> weak = pending_;
        pending_->timer = Clock::instance().singleShot(ms_, [handle, weak] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [handle, weak] {
                    if (weak.lock()) handle.resume();
                },
                Qt::QueuedConnection);
        });
    }
    void await_resume() noexcept { pending_->timer.reset(); }

private:
    struct Pending {
        std::unique_ptr<TimerHandle> timer;
    };
    int ms_;
    std::shared_ptr<Pending> pending_;
};

}  // namespace tolvex
