#pragma once
// Fire-and-forget coroutines: nothing they throw may reach the Qt event loop.
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <string>

namespace tolvex {

// Runs the task to completion in the background; any exception it throws is caught and logged.
void spawn(QCoro::Task<void>&& task, const char* what = "task");

// Suspends the awaiting coroutine for good. A member coroutine awaits this when its object was
// destroyed while it waited on a worker: nothing after that point may run, and nothing will
// resume it, so its frame stays behind until the process ends.
struct SuspendForever {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};

// The message of whatever was thrown: what() of a std::exception, else "unknown error".
std::string errorText(const std::exception_ptr& error);

}  // namespace tolvex
