/*
 * Supplies the process clock and a debouncer built on it. Each poke asks the current clock for a
 * single-shot timer and keeps its handle, so replacing or dropping the handle cancels the wait.
 * Expiry and flush end in the same guarded call of the action. An installed clock is borrowed, not
 * owned.
 */
#include "core/clock.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <exception>

#include "core/log.h"

namespace tolvex {

namespace {

class QtTimerHandle final : public TimerHandle {
public:
    QtTimerHandle(int ms, std::function<void()> fn) : timer_(new QTimer) {
        timer_->setSingleShot(true);
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(fn));
        timer_->start(ms);
    }
    ~QtTimerHandle() override {
        if (timer_) {
            timer_->stop();
            // Deferred because an action that pokes again drops this handle inside its own
            // timeout; immediate deletion would destroy the running callback.
            timer_->deleteLater();
        }
    }
    bool active() const override { return timer_ && timer_->isActive(); }

private:
    QPointer<QTimer> timer_;
};

class SystemClock final : public Clock {
public:
    std::int64_t nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    std::unique_ptr<TimerHandle> singleShot(int ms, std::function<void()> fn) override {
        return std::make_unique<QtTimerHandle>(ms, std::move(fn));
    }
};

Clock* g_override = nullptr;

}  // namespace

Clock& Clock::instance() {
    static SystemClock system;
    return g_override ? *g_override : system;
}

void Clock::setInstance(Clock* clock) { g_override = clock; }

Debouncer::Debouncer(int delayMs, std::function<void()> action)
    : delayMs_(delayMs), action_(std::move(action)) {}

void Debouncer::poke() {
    // With a 300 ms delay, pokes at 0 and 200 fire once, at 500.
    timer_ = Clock::instance().singleShot(delayMs_, [this] { fire(); });
}

bool Debouncer::pending() const { return timer_ && timer_->active(); }

void Debouncer::cancel() { timer_.reset(); }

void Debouncer::flush() {
    if (!pending()) return;
    // Cleared before firing, so a wait started by the action itself survives.
    timer_.reset();
    fire();
}

void Debouncer::fire() {
    try {
        action_();
    } catch (const std::exception& e) {
        qCWarning(lcCore, "debounced action failed: %s", e.what());
    } catch (...) {
        qCWarning(lcCore, "debounced action failed with an unknown exception");
    }
}

}  // namespace tolvex
