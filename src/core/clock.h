#pragma once
// A small clock seam: real timers in the application, a manually advanced clock in tests.
#include <cstdint>
#include <functional>
#include <memory>

namespace tolvex {

class TimerHandle {
public:
    virtual ~TimerHandle() = default;  // destroying the handle cancels the timer
    virtual bool active() const = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t nowMs() const = 0;
    // Runs `fn` once after `ms` on the UI thread, unless the handle is destroyed first.
    virtual std::unique_ptr<TimerHandle> singleShot(int ms, std::function<void()> fn) = 0;

    // The process clock; tests install their own and restore it with `nullptr`.
    static Clock& instance();
    static void setInstance(Clock* clock);
};

// Runs an action once after `delayMs` of quiet: every poke restarts the wait. Exceptions
// thrown by the action are caught and logged, never reaching the event loop.
class Debouncer {
public:
    Debouncer(int delayMs, std::function<void()> action);
    void poke();
    bool pending() const;
    void cancel();
    // Runs the action now when a wait is pending (and clears it); otherwise nothing.
    void flush();

private:
    void fire();
    int delayMs_;
    std::function<void()> action_;
    std::unique_ptr<TimerHandle> timer_;
};

}  // namespace tolvex
