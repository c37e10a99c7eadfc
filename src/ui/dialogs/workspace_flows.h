#pragma once
// The flows that create, open, fill, version, delete and rename workspaces and collections. Each
// asks through native or flow dialogs, makes its change through one state operation and reports
// in a toast; every failure is reported and none of them throws.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tolvex {

class AppState;

QCoro::Task<void> newCollectionFlow(QWidget* context);
QCoro::Task<void> openLocalFolderFlow(QWidget* context);
QCoro::Task<void> importCollectionFlow(QWidget* context);
QCoro::Task<void> importBackupFlow(QWidget* context);
// Makes the workspace root (or, without one, a picked folder) a local git repository in use as
// the workspace; true when that worked.
QCoro::Task<bool> empezarLocalFlow(QWidget* context);
QCoro::Task<void> deleteWorkspaceFlow(QWidget* context);
QCoro::Task<void> renameWorkspaceFlow(QWidget* context);

// What importing one file did.
struct ImportOutcome {
    enum class Kind { collection, environment, environmentKnown, unrecognised, failed };
    Kind kind = Kind::unrecognised;
    std::string error;  // for `failed`
};
// Imports one file into the open workspace, telling apart an environment that was already there
// (same id: nothing added) and a refusal or a write that failed. While collection files are
// written, a toast in the window of `view` follows the progress.
QCoro::Task<ImportOutcome> importOneFile(QPointer<AppState> state, std::string path, QPointer<QWidget> view);
// The toast text of one import.
QString importMessage(const QWidget* context, const ImportOutcome& outcome);
// Files an import left out, each "name: why", said in one line: the first in full and how many
// more.
QString leftOutText(const QWidget* context, const std::vector<std::string>& leftOut);

}  // namespace tolvex
