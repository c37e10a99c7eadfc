/*
 * Suspends a coroutine and resumes it from a queued call on the application's event loop. A pause
 * arms a timer, an optional poll and an optional abort action, and the first of them to reach
 * `settle` decides the result. A yield has nothing to wait for and queues its resumption at once.
 * Both keep their state in a shared object, so a queued call can tell whether the frame it would
 * resume still exists.
 */
#include "services/flow/flow_pause.h"

#include <QCoreApplication>

#include <algorithm>
#include <coroutine>
#include <limits>

#include "core/clock.h"
#include "services/http/http_service.h"

namespace tolvex {

namespace {

// Lives in the pausing frame; the timers it owns die with it, so their callbacks never outlive it.
struct FlowPauseState : std::enable_shared_from_this<FlowPauseState> {
    std::int64_t ms = 0;
    std::function<bool()> cancelled;
    std::shared_ptr<CancelSignal> signal;
    std::coroutine_handle<> handle;
    std::unique_ptr<TimerHandle> timer;
    std::unique_ptr<TimerHandle> poll;
    bool settled = false;
    bool elapsed = false;

    ~FlowPauseState() { releaseSignal(); }

    void arm() {
        // The clamp keeps the narrowing cast in range for waits above the int maximum, roughly 24
        // days.
        const int delay = static_cast<int>(std::min<std::int64_t>(ms, std::numeric_limits<int>::max()));
        timer = Clock::instance().singleShot(delay, [this] { settle(true); });
        if (cancelled) armPoll();
        if (signal) signal->onAbort = [this] { settle(false); };
    }

    void armPoll() {
        // A one-shot timer that is armed again after each negative answer, so polling stops as
        // soon as one answer settles the pause.
        poll = Clock::instance().singleShot(kFlowCancelPollMs, [this] {
            if (cancelled()) settle(false);
            else armPoll();
        });
    }

    // The abort action captures `this`, so it has to be cleared before the state dies. Both
    // `settle` and the destructor call this; the second call finds no signal and does nothing.
    void releaseSignal() {
        if (signal) signal->onAbort = nullptr;
        signal.reset();
    }

    // Ends the pause once. The coroutine goes on from a fresh event-loop turn, never from inside
    // the clock's timer dispatch or the click handler that cancelled.
    void settle(bool fullTime) {
        if (settled || !handle) return;
        settled = true;
        elapsed = fullTime;
        timer.reset();
        poll.reset();
        releaseSignal();
        // If the frame is destroyed before this call runs, the state goes with it and the lock
        // fails, so a dead handle is not resumed. Otherwise `self` keeps the state alive while the
        // coroutine runs on.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak = weak_from_this()] {
                if (auto self = weak.lock()) self->handle.resume();
            },
            Qt::QueuedConnection);
    }
};

// Holds only a pointer: QCoro may copy awaiters.
struct FlowPauseAwaiter {
    FlowPauseState* state;
    bool await_ready() const noexcept { return false; }
    // The handle is stored before arming because `settle` ignores calls while there is none.
    void await_suspend(std::coroutine_handle<> h) {
        state->handle = h;
        state->arm();
    }
    bool await_resume() const noexcept { return state->elapsed; }
};

struct FlowYieldState : std::enable_shared_from_this<FlowYieldState> {
    std::coroutine_handle<> handle;
    bool frameAlive = true;
};

struct FlowYieldAwaiter {
    FlowYieldState* state;
    // Without an application object there is no loop to queue on, so the coroutine goes on without
    // suspending.
    bool await_ready() const noexcept { return QCoreApplication::instance() == nullptr; }
    void await_suspend(std::coroutine_handle<> h) {
        state->handle = h;
        // The queued call owns a share of the state, which lets it read `frameAlive` even after
        // the frame is gone.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = state->shared_from_this()] {
                if (self->frameAlive) self->handle.resume();
            },
            Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

// Marks the yield's state dead when its frame is destroyed while suspended.
struct FlowYieldFrameGuard {
    FlowYieldState* state;
    ~FlowYieldFrameGuard() { state->frameAlive = false; }
};

}  // namespace

QCoro::Task<bool> flowPause(std::int64_t ms, std::function<bool()> cancelled, std::shared_ptr<CancelSignal> signal) {
    // A zero or negative time counts as fully passed, even when the run is already cancelled.
    if (ms <= 0) co_return true;
    if ((signal && signal->cancelled) || (cancelled && cancelled())) co_return false;
    auto state = std::make_shared<FlowPauseState>();
    state->ms = ms;
    state->cancelled = std::move(cancelled);
    state->signal = std::move(signal);
    FlowPauseAwaiter awaiter{state.get()};
    const bool elapsed = co_await awaiter;
    co_return elapsed;
}

QCoro::Task<void> flowYield() {
    auto state = std::make_shared<FlowYieldState>();
    // Declared after `state`, so it is destroyed first and can still write to it.
    FlowYieldFrameGuard guard{state.get()};
    FlowYieldAwaiter awaiter{state.get()};
    co_await awaiter;
}

}  // namespace tolvex
