#pragma once
// Fire-and-forget coroutines: nothing they throw may reach the Qt event loop.
#include <qcoro/qcorotask.h>

namespace tolvex {

// Runs the task to completion in the background; any exception it throws is caught and logged.
void spawn(QCoro::Task<void>&& task, const char* what = "task");

}  // namespace tolvex
