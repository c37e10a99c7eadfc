#include "core/spawn.h"

#include <exception>
#include <string>

#include "core/log.h"

namespace tolvex {

namespace {

QCoro::Task<void> guarded(QCoro::Task<void> task, std::string what) {
    try {
        co_await std::move(task);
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

}  // namespace tolvex
