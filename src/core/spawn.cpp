/*
 * Runs a task detached inside a coroutine that absorbs whatever it throws, and turns a stored
 * exception into text for a message.
 */
#include "core/spawn.h"

#include <exception>
#include <string>

#include "core/log.h"

namespace tolvex {

namespace {

// Takes the task and its label by value, so that both live in the coroutine frame after spawn has
// returned.
QCoro::Task<void> guarded(QCoro::Task<void> task, std::string what) {
    try {
        co_await std::move(task);
    } catch (const OwnerGone&) {
        // The object the task worked for is gone; so is the work.
    } catch (const std::exception& e) {
        qCWarning(lcCore, "%s failed: %s", what.c_str(), e.what());
    } catch (...) {
        qCWarning(lcCore, "%s failed with an unknown exception", what.c_str());
    }
}

}  // namespace

void spawn(QCoro::Task<void>&& task, const char* what) {
    guarded(std::move(task), what ? what : "task");
}

std::string errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace tolvex
