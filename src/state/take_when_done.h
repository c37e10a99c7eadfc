#pragma once
// Awaiting a worker's result on the UI thread.
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include "core/spawn.h"

namespace tolvex {

// Waits for a worker's record and moves it out: a copy of a large record would hold the UI
// thread. An error raised on the worker is raised here. When the owner is destroyed meanwhile
// OwnerGone unwinds the awaiting coroutine: its `this` is gone.
template <typename T>
QCoro::Task<T> takeWhenDone(QFuture<T> future, QPointer<QObject> owner) {
    QFutureWatcher<T> watcher;
    watcher.setFuture(future);
    if (!future.isFinished()) co_await qCoro(&watcher, &QFutureWatcher<T>::finished);
    if (!owner) throw OwnerGone{};
    co_return future.takeResult();
}

}  // namespace tolvex
