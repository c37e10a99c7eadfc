#pragma once
// Steps of opening, switching and reloading a workspace that other parts of the state provide
// (tabs, session, drafts, git, history, vaults, script variables, update check). Each is a
// no-op until it is set.
#include <QFuture>

#include <qcoro/qcorotask.h>

#include <functional>
#include <string>

#include "models/workspace.h"

namespace tolvex {

struct WorkspaceHooks {
    std::function<void()> loadHistory;
    std::function<void()> disposeAllTabs;
    std::function<void()> closeGitRepos;
    std::function<void()> lockTeamVault;
    std::function<void(const std::string& root)> loadScriptVars;
    std::function<QCoro::Task<void>(const std::string& folder)> loadTeamVault;
    std::function<void()> restoreSelectedEnv;
    std::function<void()> restoreSession;
    std::function<void()> reopenDrafts;
    // Tabs after a reload: keep those not made from workspace files, rebuild the rest.
    std::function<void()> rebuildTabsAfterReload;
    std::function<void(bool autoFetch)> gitStatusInBackground;
    std::function<void()> startRemoteCheck;
    std::function<void()> refreshGitStatus;
    std::function<void()> showGitUpdated;
    std::function<bool()> gitBusy;
    std::function<void()> checkAppUpdate;
    // How a workspace folder is read off the UI thread (Storage::loadAsync unless replaced).
    std::function<QFuture<Workspace>(const std::string& folder)> loadAsync;
};

}  // namespace tolvex
