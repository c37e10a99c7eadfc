#pragma once
// What happens to the request of a tab when the user closes the tab, saves a draft, saves under a
// new name or starts a new request. Each flow reads the state from its view's scope, asks through
// the flow dialogs and reports in a toast; none of them throws.
#include <QWidget>
#include <memory>

#include <qcoro/qcorotask.h>

#include "state/tabs_state.h"

namespace tolvex {

class RequestTab;

// A draft always asks (save or discard), a request tab with unsaved changes asks (save and
// close, or discard), any other tab closes at once.
QCoro::Task<void> confirmCloseTab(QWidget* context, TabPtr tab);
// Closes every tab but the pinned ones (the state closes the saved ones), then asks about each
// open draft as closing its tab does; a cancelled question ends the asking.
QCoro::Task<void> closeAllTabsFlow(QWidget* context);
// Saves a draft into its remembered collection or folder, or into one the user picks (always
// picked when `elegirDestino` is set); true when it was saved.
QCoro::Task<bool> saveDraftFlow(QWidget* context, std::shared_ptr<RequestTab> tab, bool elegirDestino = false);
// Saves the tab, then adds a copy of its request under a new name, opened in its own tab.
QCoro::Task<void> saveRequestAsFlow(QWidget* context, std::shared_ptr<RequestTab> tab);
// A new HTTP draft in a permanent tab.
QCoro::Task<void> newRequestFlow(QWidget* context);
// The save command: a draft goes to a collection through `saveDraftFlow`; any other request tab
// is written at once.
QCoro::Task<void> saveRequestFlow(QWidget* context, std::shared_ptr<RequestTab> tab);

}  // namespace tolvex
