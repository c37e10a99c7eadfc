#pragma once
// The tab switcher: a dialog listing every open tab under a filter field; choosing a row makes
// that tab active. It changes nothing else.
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "state/tabs_state.h"

namespace tolvex {

class AppState;

// What the filter is searched in: for a request tab its name, URL, method, collection and
// folders; for any other tab its title and kind label.
QString tabSwitcherSearchText(AppState& state, const WorkTab& tab);

// Whether a tab's search text holds the filter (trimmed, lower-cased) as one piece; a blank
// filter matches every tab.
bool tabSwitcherMatches(const QString& searchText, const QString& filter);

// "No open tabs" when none is open, else the dialog; completes when it closes.
QCoro::Task<void> showTabSwitcher(QWidget* context);

}  // namespace tolvex
