#pragma once
// Load from another thread while this one runs the event loop: servers that hand their requests
// to the main thread answer only while it spins.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>

namespace tolvex::bench {

inline void serveWhile(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    // Block in the event loop (it does not spin) and look at the worker every few milliseconds.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done) loop.quit();
    });
    poll.start(5);
    loop.exec();
    worker.join();
    QCoreApplication::processEvents();
}

}  // namespace tolvex::bench
