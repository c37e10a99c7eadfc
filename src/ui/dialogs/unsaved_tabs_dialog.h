#pragma once
// The question asked when the window closes with unsaved request tabs.
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "state/close_guard.h"

namespace tolvex {

// Shows the dialog window-modally over `parent` and answers the user's choice; closing the
// dialog any other way answers Cancel.
QCoro::Task<CloseAnswer> askUnsavedTabs(QWidget* parent, int dirtyCount);

}  // namespace tolvex
