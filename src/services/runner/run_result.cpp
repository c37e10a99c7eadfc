/*
 * Derives a request's verdict from its stored outcome and tests.
 */
#include "services/runner/run_result.h"

#include <algorithm>

namespace tolvex {

int RunResult::passed() const {
    return static_cast<int>(std::count_if(tests.begin(), tests.end(), [](const TestResult& t) { return t.passed; }));
}

std::vector<TestResult> RunResult::fallidos() const {
    std::vector<TestResult> out;
    std::copy_if(tests.begin(), tests.end(), std::back_inserter(out), [](const TestResult& t) { return !t.passed; });
    return out;
}

bool RunResult::ok() const {
    // A 302 with every test passed is ok; a 404 is not, whatever its tests say, nor is status 0.
    return !error && status >= 200 && status < 400 && passed() == static_cast<int>(tests.size());
}

}  // namespace tolvex
