#pragma once
// Spins the event loop until a condition holds (or the time-out passes); returns whether it held.
#include <QTest>

#include <functional>

namespace tolvex::test {

inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

}  // namespace tolvex::test
