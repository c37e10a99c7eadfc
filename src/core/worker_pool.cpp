#include "core/worker_pool.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

namespace tolvex {

QThreadPool* workerPool() {
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(QThread::idealThreadCount());
        p->setObjectName(QStringLiteral("tolvex workers"));
        // Jobs still running end before the application object does, as those of the global pool.
        qAddPostRoutine([] { workerPool()->waitForDone(); });
        return p;
    }();
    return pool;
}

}  // namespace tolvex
