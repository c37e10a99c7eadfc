#pragma once
// The value of a state operation that must succeed: a failure fails the test with its error.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/result.h"

namespace tolvex::test {

template <typename T>
T ok(Result<T> result) {
    if (!result) ADD_FAILURE() << "operation failed: " << result.error();
    // A failed result has no value: reading it throws, which ends the test.
    return std::move(result).value();
}

inline void ok(const Status& status) {
    if (!status) ADD_FAILURE() << "operation failed: " << status.error();
}

// The error of an operation that must fail; "(succeeded)" when it did not.
template <typename R>
std::string errorOf(const R& result) {
    return result ? std::string("(succeeded)") : result.error();
}

}  // namespace tolvex::test
