#include "core/worker_pool.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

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

}  // namespace tolvex
