#pragma once
// Writing one collection or environment to a file the user picks, in the Postman v2.1 format,
// with secret values written empty. Both report through a toast while the calling view is shown.
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "models/collection.h"
#include "models/environment.h"

namespace tolvex {

// The records are taken by value: the workspace may reload while the save dialog is open.
QCoro::Task<void> exportCollection(QWidget* context, Collection collection);
QCoro::Task<void> exportEnvironment(QWidget* context, Environment environment);

}  // namespace tolvex
