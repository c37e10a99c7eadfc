#pragma once
// The environment picker: a searchable list that selects the active environment, opens one
// environment's editor, or leads to the Variables panel.
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tolvex {

struct EnvPickerList {
    bool showsNone = false;        // the "No environment" row
    std::vector<size_t> indexes;   // of the environments kept, in list order
};

// The rows a query keeps: it is trimmed and lower-cased; environments whose lower-cased name
// contains it, and the "No environment" row when the query is empty or its label contains it.
EnvPickerList envPickerRows(const std::vector<std::string>& names, const QString& query, const QString& noneLabel);

// Shows the picker; the choice takes effect inside it. Completes when it closes.
QCoro::Task<void> showEnvironmentPicker(QWidget* context);

}  // namespace tolvex
