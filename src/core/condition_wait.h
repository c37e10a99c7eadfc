#pragma once
// Awaiting a condition that a Qt signal announces, with an optional time-out.
//
// QCoro's signal awaiter delivers through queued calls that can outlive the awaiter when a
// signal fires twice in one event-loop turn; this waiter settles exactly once and always resumes
// the coroutine from a fresh event-loop turn, never from inside the signal's emitter.
#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tolvex {

namespace detail {

struct ConditionWaiter : std::enable_shared_from_this<ConditionWaiter> {
    std::function<bool()> reached;
    std::coroutine_handle<> handle;
    bool settled = false;
    bool result = false;
    QMetaObject::Connection signalConnection;
    QMetaObject::Connection destroyedConnection;
    QTimer timer;

    void settle(bool value) {
        if (settled) return;
        settled = true;
        result = value;
        QObject::disconnect(signalConnection);
        QObject::disconnect(destroyedConnection);
        timer.stop();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self = shared_from_this()] { self->handle.resume(); }, Qt::QueuedConnection);
    }
};

struct ConditionAwaiter {
    std::shared_ptr<ConditionWaiter> waiter;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { waiter->handle = h; }
    bool await_resume() const noexcept { return waiter->result; }
};

}  // namespace detail

// Suspends until `reached()` holds, checking it now and after every emission of `signal` (a
// signal without arguments), or until `timeout` passes. True when the condition was reached.
template <typename Sender, typename Signal>
QCoro::Task<bool> waitForCondition(Sender* sender, Signal signal, std::function<bool()> reached,
                                   std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    if (reached()) co_return true;
    if (timeout && timeout->count() <= 0) co_return false;
    auto waiter = std::make_shared<detail::ConditionWaiter>();
    waiter->reached = std::move(reached);
    detail::ConditionWaiter* w = waiter.get();
    waiter->signalConnection = QObject::connect(sender, signal, &waiter->timer, [w] {
        if (w->reached()) w->settle(true);
    });
    waiter->destroyedConnection =
        QObject::connect(sender, &QObject::destroyed, &waiter->timer, [w] { w->settle(w->reached()); });
    if (timeout) {
        waiter->timer.setSingleShot(true);
        QObject::connect(&waiter->timer, &QTimer::timeout, [w] { w->settle(w->reached()); });
        waiter->timer.start(*timeout);
    }
    // A named awaiter, not a temporary: g++ 12 destroys a temporary inside `co_return co_await`
    // twice, which released the waiter once too often (a use after free on every wait).
    detail::ConditionAwaiter awaiter{waiter};
    const bool reachedInTime = co_await awaiter;
    co_return reachedInTime;
}

}  // namespace tolvex
