#pragma once
// Fire-and-forget coroutines: nothing they throw may reach the Qt event loop.
#include <qcoro/qcorotask.h>

#include <exception>
#include <string>

namespace tolvex {

// Runs the task to completion in the background; any exception it throws is caught and logged.
void spawn(QCoro::Task<void>&& task, const char* what = "task");

// The message of whatever was thrown: what() of a std::exception, else "unknown error".
std::string errorText(const std::exception_ptr& error);

}  // namespace tolvex
