#pragma once
// The threads our background jobs run on.
#include <QThreadPool>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tolvex {

// A pool of our own for every background job (QtConcurrent::run(workerPool(), ...)). Qt's raster
// painter splits large fills across the global pool and waits for them on the UI thread: long
// jobs of ours there would hold up painting. Like the global pool, it is waited for when the
// application object goes.
QThreadPool* workerPool();

// Has a worker start the threads of Qt's global pool, across which the raster painter splits a
// large fill. Otherwise the first such fill starts them from the UI thread and waits there until
// each is scheduled: a millisecond on an idle machine, tens of milliseconds on a busy one. Idle
// threads leave the pool after half a minute; calling again starts them again.
void startPainterThreads();

// Hands a value over to a worker, which frees it: dropping a container of many thousands of
// records (a long flow run, a parsed body) takes tens of milliseconds the UI thread must not
// spend. The value must own what it holds, or share it only through thread-safe counts
// (std::shared_ptr to immutable data); `value` is left empty.
template <typename T>
void releaseOnWorker(T&& value) {
    static_assert(!std::is_lvalue_reference_v<T>, "hand the value over with std::move");
    auto held = std::make_shared<std::decay_t<T>>(std::move(value));
    value = std::decay_t<T>{};
    workerPool()->start([held = std::move(held)]() mutable { held.reset(); });
}

template <typename T>
void releaseOnWorker(std::optional<T>&& value) {
    if (!value) return;
    auto held = std::make_shared<T>(std::move(*value));
    value.reset();
    workerPool()->start([held = std::move(held)]() mutable { held.reset(); });
}

}  // namespace tolvex
