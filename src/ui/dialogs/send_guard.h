#pragma once
// Every send started by hand goes through the guard: nothing while the tab is already sending,
// and a confirmation first while a production environment is selected (unless the user chose not
// to be asked again in this run). Send-and-download then writes the response body to a file.
#include <QWidget>
#include <memory>

#include <qcoro/qcorotask.h>

namespace tolvex {

class AppState;
class RequestTab;

// Whether a send now needs the production confirmation: the selected environment's stored tag
// or its name says "prod", and the user has not silenced the question in this run.
bool needsProdConfirmation(AppState& state);

// Sends the tab after the checks; completes when that send has finished. True when it sent.
QCoro::Task<bool> sendGuarded(QWidget* context, std::shared_ptr<RequestTab> tab);
// The guarded send, then the body of its response to a file the user picks ("response.<ext>").
// Nothing is written when the guard sent nothing.
QCoro::Task<void> sendAndDownload(QWidget* context, std::shared_ptr<RequestTab> tab);

}  // namespace tolvex
