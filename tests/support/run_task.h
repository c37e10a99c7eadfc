#pragma once
// Runs a coroutine to completion on the test's event loop. Exceptions are caught inside the
// task and rethrown here, because QCoro::waitFor would otherwise hang on a throwing task.
#include <exception>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tolvex::test {

template <typename T>
T runTask(QCoro::Task<T> task) {
    std::exception_ptr error;
    std::optional<T> result;
    auto wrapper = [](QCoro::Task<T> t, std::optional<T>& out, std::exception_ptr& err) -> QCoro::Task<void> {
        try {
            out = co_await std::move(t);
        } catch (...) {
            err = std::current_exception();
        }
    };
    QCoro::waitFor(wrapper(std::move(task), result, error));
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

inline void runTask(QCoro::Task<void> task) {
    std::exception_ptr error;
    auto wrapper = [](QCoro::Task<void> t, std::exception_ptr& err) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            err = std::current_exception();
        }
    };
    QCoro::waitFor(wrapper(std::move(task), error));
    if (error) std::rethrow_exception(error);
}

}  // namespace tolvex::test
