#include "core/worker_pool.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <memory>

namespace tolvex {

QThreadPool* workerPool() {
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        // Half the processors: the painter's fill threads and the UI thread keep processors to run
        // on while a workspace loads (a full pool held the window's paints on a loaded machine, and
        // loading 10,000 requests takes no longer with half).
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
        p->setObjectName(QStringLiteral("tolvex workers"));
        // Jobs still running end before the application object does, as those of the global pool.
        qAddPostRoutine([] { workerPool()->waitForDone(); });
        return p;
    }();
    return pool;
}

void startPainterThreads() {
    workerPool()->start([] {
        QThreadPool* painter = QThreadPool::globalInstance();
        const int threads = painter->maxThreadCount();
        struct Gate {
            QSemaphore running;
            QSemaphore release;
        };
        auto gate = std::make_shared<Gate>();
        // Each task holds its thread until all have started, so that the pool makes one thread
        // for each rather than running them one after another on the first.
        for (int i = 0; i < threads; ++i)
            painter->start([gate] {
                gate->running.release();
                gate->release.acquire();
            });
        // Never held for long: a pool busy with a fill runs the rest of the tasks once it is done.
        (void)gate->running.tryAcquire(threads, 5000);
        gate->release.release(threads);
    });
}

}  // namespace tolvex
