#pragma once
// The longest time the UI thread was held: a 1 ms timer on it records the longest gap between
// two of its ticks (or since its last tick), from its construction on.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace tolvex::bench {

class GapTicker {
public:
    GapTicker() {
        ticker_.setInterval(1);
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            gapMs_ = std::max(gapMs_, sinceTick_.nsecsElapsed() / 1e6);
            sinceTick_.restart();
        });
        ticker_.start();
        sinceTick_.start();
    }
    double longestGapMs() const { return std::max(gapMs_, sinceTick_.nsecsElapsed() / 1e6); }

    // The floor of a gap: the same timer's longest gap over `ms` with nothing else running.
    static double idleGapMs(int ms) {
        QEventLoop idle;
        GapTicker ticker;
        QTimer::singleShot(ms, &idle, &QEventLoop::quit);
        idle.exec();
        return ticker.longestGapMs();
    }

private:
    QTimer ticker_;
    QElapsedTimer sinceTick_;
    double gapMs_ = 0;
};

}  // namespace tolvex::bench
