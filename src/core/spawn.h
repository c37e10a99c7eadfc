#pragma once
// Fire-and-forget coroutines: nothing they throw may reach the Qt event loop.
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <string>

namespace tolvex {

// Runs the task to completion in the background; any exception it throws is caught and logged.
void spawn(QCoro::Task<void>&& task, const char* what = "task");

// Thrown by a member coroutine whose object was destroyed while it waited (on a worker, the
// keychain): it unwinds that coroutine and those awaiting it, so their frames are freed, without
// running their code on the destroyed object. It is no std::exception, so handlers of errors let
// it pass; a catch-all that would touch the object rethrows it first; `spawn` ends quietly on it.
struct OwnerGone {};

// The message of whatever was thrown: what() of a std::exception, else "unknown error".
std::string errorText(const std::exception_ptr& error);

}  // namespace tolvex
