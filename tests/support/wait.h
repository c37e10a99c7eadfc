#pragma once
// Spins the event loop until a condition holds (or the time-out passes); returns whether it held.
#include <QCoreApplication>
#include <QTest>

#include <functional>

namespace tolvex::test {

inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

// Lets posted events and deferred layouts run a few rounds, without waiting for anything.
inline void pump() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace tolvex::test
