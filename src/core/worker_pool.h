#pragma once
// The threads our background jobs run on.
class QThreadPool;

namespace tolvex {

// A pool of our own for every background job (QtConcurrent::run(workerPool(), ...)). Qt's raster
// painter splits large fills across the global pool and waits for them on the UI thread: long
// jobs of ours there would hold up painting. Like the global pool, it is waited for when the
// application object goes.
QThreadPool* workerPool();

}  // namespace tolvex
