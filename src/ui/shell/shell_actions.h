#pragma once
// The actions that more than one entry point of the shell runs (the key handler, the command
// palette, the top bar, the status bar and the banners), each written once. They take what they
// need by value: most of them outlive a suspension while a dialog or a git operation runs.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "services/updater/app_updater.h"

namespace tolvex {

class AppState;
class RequestTab;
struct ShellServices;

// The shell around a view, or the view itself when it lies in no shell: flows started from a
// view that may go away (a menu row, a palette entry) report through the shell.
QWidget* shellOf(QWidget* context);

// Starts a flow without waiting for it; nothing it throws reaches the event loop.
void startFlow(const std::function<QCoro::Task<void>(QWidget*)>& flow, QWidget* context, const char* what);

// Writes every request tab with unsaved edits before the workspace changes under them. On the
// first write that fails, the error is toasted and the answer is false: the caller must not go on,
// or those edits would be lost with their tabs.
bool saveDirtyTabsFirst(QWidget* context, AppState& state);

// "New workspace": a name prompt; a non-blank answer becomes a folder under the root, which is
// then opened (its unsaved tabs written first). A refused name is toasted.
QCoro::Task<void> newWorkspaceFlow(QWidget* context);

// Switching to another discovered workspace: nothing for the open one; with unsaved tabs a
// question that says they will be saved first; then the tabs are written and the switch runs.
QCoro::Task<void> switchWorkspaceFlow(QWidget* context, std::string path);

// Pull and push of the workspace repository with their toasts (the palette's git tools).
QCoro::Task<void> fetchChangesFlow(QWidget* context);
QCoro::Task<void> pushChangesFlow(QWidget* context);

// Reopens the newest closed tab, or says there is none.
void reopenClosedTab(QWidget* context, AppState& state);

// A copy of the tab's request right after it in its collection, opened in a tab; a failed write
// is toasted.
void duplicateRequestTab(QWidget* context, AppState& state, const std::shared_ptr<RequestTab>& tab);

// The tab's request as edited, with its variables and secrets resolved, as a curl command line on
// the clipboard.
QCoro::Task<void> copyAsCurlFlow(QWidget* context, std::shared_ptr<RequestTab> tab);

// The command-line tool link: "already installed", or the installation, whose success is told
// only when the link is really there afterwards (a cancelled administrator prompt says nothing).
struct CliSeams {
    std::function<bool()> installed;
    std::function<QCoro::Task<std::optional<std::string>>()> install;
};
QCoro::Task<void> installCliFlow(QWidget* context, CliSeams cli);

// A check of the update feed now. A newer version is offered with its download page; otherwise
// the toast says the program is up to date, or why the feed could not be read.
struct UpdateSeams {
    std::function<QCoro::Task<UpdateCheckOutcome>()> check;
    std::function<void(const std::string& address)> openExternal;
};
QCoro::Task<void> checkForUpdatesFlow(QWidget* context, UpdateSeams updates);
// The seams of a service table.
CliSeams cliSeams(const ShellServices& services);
UpdateSeams updateSeams(const ShellServices& services);

}  // namespace tolvex
