#pragma once
// What the window shell asks of the rest of the application beyond the layout facade of the
// state: tab operations, file import, terminal sessions, git, and the views that other parts of
// the application provide (panels, tab panes, response views). Each entry has a working default
// (`defaultShellServices`); a part that grows a real implementation replaces its entry, and tests
// replace entries to observe the shell.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/result.h"
#include "models/collection.h"
#include "models/environment.h"
#include "services/updater/app_updater.h"
#include "state/panels.h"
#include "state/tabs_state.h"
#include "ui/widgets/row_views.h"

namespace tolvex {

class AppState;
class RequestTab;

// A flow or dialog started with a view as its context; it completes when the flow ends.
using ShellFlow = std::function<QCoro::Task<void>(QWidget* context)>;
// The same for a flow on one request tab.
using RequestTabFlow = std::function<QCoro::Task<void>(QWidget* context, std::shared_ptr<RequestTab> tab)>;

// The outcome of a quick git operation of a panel header.
struct GitOutcome {
    bool ok = false;
    std::string message;
};

struct ShellServices {
    // ---- tabs ----
    std::function<void(const TabPtr& tab, bool revealInTree)> setActiveTab;
    std::function<void(const TabPtr& tab)> promoteTab;
    // Renames the tab's item: the trimmed name (a blank one keeps the old), saved, titles
    // refreshed; the error when the write failed (the old name then stays).
    std::function<Status(RequestTab& tab, const std::string& name)> renameItem;
    std::function<void(const TabPtr& tab)> togglePinTab;
    std::function<void(const TabPtr& tab)> closeOtherTabs;
    std::function<void(const TabPtr& tab)> closeTabsToRight;
    // Closes every tab but the pinned ones, asking about open drafts as closing one does.
    std::function<QCoro::Task<void>(QWidget* context)> closeAllTabs;
    std::function<void(int from, int to)> reorderTab;
    // Closes a tab, asking first about unsaved work where that applies.
    std::function<QCoro::Task<void>(QWidget* context, TabPtr tab)> confirmCloseTab;

    // ---- workspace ----
    // Imports one file into the open workspace: "collection", "environment", or none; the error
    // says why the file was refused.
    using ImportFile = std::function<QCoro::Task<Result<std::optional<std::string>>>(std::string path)>;
    ImportFile importFile;
    // Handles a set of files dropped onto the window; none: `importDroppedFiles` with
    // `importFile`.
    std::function<void(QWidget* context, const std::vector<std::string>& paths)> dropFiles;

    // ---- terminal, git, notices ----
    std::function<bool()> terminalSessionExists;
    // Whether the workspace has a git interface.
    std::function<bool()> hasGit;
    // fetch / pull / push of the workspace repository.
    std::function<QCoro::Task<GitOutcome>(const std::string& operation)> gitOperation;
    std::function<QCoro::Task<void>()> refreshGitStatus;
    std::function<QCoro::Task<void>()> reloadWorkspace;
    // Opens the git panel after checking for a repository (the stripe's git button).
    std::function<void(QWidget* context)> showGitPanel;
    std::function<void()> migrateLayoutNow;
    // Whether the MCP server runs (the stripe's live dot); `mcpChanged` is bumped on start/stop.
    std::function<bool()> mcpRunning;
    // The console's entry count (its badges); 0 when empty.
    std::function<int()> consoleCount;
    // Whether the update feed has been read; and a check of it now, whose outcome the caller
    // reports (no updater of its own installs anything: a newer version means its download page).
    std::function<bool()> updaterReady;
    std::function<QCoro::Task<UpdateCheckOutcome>()> updaterCheck;
    std::function<void(const std::string& address)> openExternal;

    // ---- the command-line tool link ----
    // Whether the build carries the tool; whether the link to it is in place; and placing the
    // link (none when it is in place or the administrator prompt was cancelled, else the error).
    std::function<bool()> cliAvailable;
    std::function<bool()> cliInstalled;
    std::function<QCoro::Task<std::optional<std::string>>()> cliInstall;

    // ---- flows on the active request tab (keys, palette) ----
    RequestTabFlow sendRequest;      // the guarded send
    RequestTabFlow sendAndDownload;  // the guarded send, then the body to a file
    RequestTabFlow saveRequest;      // a draft asks where; any other tab is written at once
    RequestTabFlow saveRequestAs;
    RequestTabFlow copyAsCurl;
    std::function<QCoro::Task<void>(QWidget* context, std::string collectionId)> showRunner;

    // ---- workspace flows (keys, palette, top bar) ----
    ShellFlow newRequest;
    ShellFlow newCollection;
    ShellFlow importCollection;
    ShellFlow renameWorkspace;
    ShellFlow deleteWorkspace;
    ShellFlow newFlow;
    // The records are copies: the workspace may reload while a save dialog is open.
    std::function<QCoro::Task<void>(QWidget* context, Collection collection)> exportCollection;
    std::function<QCoro::Task<void>(QWidget* context, Environment environment)> exportEnvironment;

    // ---- dialogs and popovers of other parts ----
    ShellFlow showTabSwitcher;
    ShellFlow showEnvironmentPicker;
    ShellFlow showAppearance;
    ShellFlow showKeymapEditor;
    ShellFlow showNetworkSettings;
    ShellFlow showCookies;
    ShellFlow showMockServer;
    ShellFlow showHistory;
    ShellFlow showAbout;
    ShellFlow showIconStudio;
    ShellFlow showMcpServer;
    // Asks the variables panel to show one scope ("global", "vault").
    std::function<void(QWidget* context, const std::string& scope)> showVariablesScope;

    // ---- views other parts provide ----
    // The content of a dockable panel (without its header).
    std::function<QWidget*(Panel panel)> panelView;
    // The pane of one tab in the main area.
    std::function<QWidget*(const TabPtr& tab)> tabPane;
    // The identity of a tab's pane: a pane is made anew when it changes (empty: the tab itself).
    std::function<std::string(const TabPtr& tab)> paneIdentity;
    // The response view of one request tab.
    std::function<QWidget*(const std::shared_ptr<RequestTab>& tab)> responseView;
    // The three first-run actions of the welcome view; a button stays busy until its flow ends.
    std::function<QCoro::Task<void>(QWidget* context)> connectRepository;
    std::function<QCoro::Task<void>(QWidget* context)> startLocal;
    std::function<QCoro::Task<void>(QWidget* context)> importBackup;
    // The panel header actions that open dialogs of other parts, by key ("collections.new" ...).
    std::function<void(QWidget* context, const std::string& action)> panelAction;
};

// Entries that use what the state offers today and placeholders for the views that later parts
// build.
ShellServices defaultShellServices(AppState& state);

// The rules for a set of files dropped onto the window: nothing without a workspace; files
// ending in .json, .yaml or .yml go to `importFile`, others count as unrecognised without being
// read; then one toast with the counts (an environment that was already there counts apart) and
// the reason a refused file gave.
// The files are imported one after another, each off the UI thread.
QCoro::Task<void> importDroppedFiles(QPointer<QWidget> context, QPointer<AppState> state,
                                     ShellServices::ImportFile importFile, std::vector<std::string> paths);

// Runs a flow service with a view as its context: the button that awaits it stays busy until
// the flow has ended.
QCoro::Task<void> runShellFlow(std::function<QCoro::Task<void>(QWidget*)> flow, QPointer<QWidget> context);

// The short answer of an action whose part is not built yet.
void notAvailableYet(QWidget* context);

// A named stand-in for a view that a later part of the application provides.
QWidget* shellPlaceholder(const QString& name, const QString& text, bool editorSurface = false);

}  // namespace tolvex
