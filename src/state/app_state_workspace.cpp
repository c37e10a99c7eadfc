// Opening, switching and reloading workspaces, and the folder watcher that reloads after
// outside changes.
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <exception>

#include "core/clock.h"
#include "core/log.h"
#include "core/spawn.h"
#include "l10n/core_strings.h"
#include "l10n/strings.h"
#include "platform/folder_watcher.h"
#include "services/storage/app_config.h"
#include "services/storage/storage.h"
#include "state/app_state.h"

namespace tolvex {

namespace {

// Waits for a worker's record and moves it out: a copy of a large workspace would hold the UI
// thread. An error raised on the worker is raised here. When the owner is destroyed meanwhile
// the awaiting coroutine never resumes: its `this` is gone.
template <typename T>
QCoro::Task<T> takeWhenDone(QFuture<T> future, QPointer<QObject> owner) {
    QFutureWatcher<T> watcher;
    watcher.setFuture(future);
    if (!future.isFinished()) co_await qCoro(&watcher, &QFutureWatcher<T>::finished);
    if (!owner) co_await SuspendForever{};
    co_return future.takeResult();
}

}  // namespace

QFuture<Workspace> AppState::readWorkspace(const std::string& folder) {
    return workspaceHooks.loadAsync ? workspaceHooks.loadAsync(folder) : Storage::loadAsync(folder);
}

std::optional<std::string> AppState::activeWorkspacePath() const {
    if (!workspaceState_ || !workspaceState_->workspace()) return std::nullopt;
    return workspaceState_->workspace()->path;
}

QCoro::Task<void> AppState::openWorkspace(std::string root, bool autoFetch) {
    busy = true;
    notifyListeners();
    try {
        flushDirtyTabs();
        runHook(workspaceHooks.disposeAllTabs);
        runHook(workspaceHooks.closeGitRepos);
        runHook(workspaceHooks.lockTeamVault);
        rootPath = root;
        AppConfig::setRepoPath(root);
        if (workspaceHooks.loadScriptVars) workspaceHooks.loadScriptVars(root);
        workspaces = Storage::discoverWorkspaces(root);
        if (workspaces.empty()) {
            if (Status st = Storage::ensureLayout(root); !st) throw std::runtime_error(st.error());
            workspaces = Storage::discoverWorkspaces(root);
        }
        const auto remembered = AppConfig::activeWorkspace();
        std::string folder = workspaces.front();
        if (remembered && std::find(workspaces.begin(), workspaces.end(), *remembered) != workspaces.end())
            folder = *remembered;
        co_await loadWorkspaceDir(folder);
        if (workspaceHooks.gitStatusInBackground) workspaceHooks.gitStatusInBackground(autoFetch);
        runHook(workspaceHooks.restoreSession);
        runHook(workspaceHooks.reopenDrafts);
        runHook(workspaceHooks.startRemoteCheck);
        runHook(workspaceHooks.checkAppUpdate);
    } catch (...) {
        // Shown, never dropped: the user must not be left looking at an empty workspace.
        const std::string detail = errorText(std::current_exception());
        qCWarning(lcStorage, "opening %s failed: %s", root.c_str(), detail.c_str());
        announce(coreStr()->workspaceNoAbierto(detail));
    }
    busy = false;
    notifyListeners();
}

QCoro::Task<bool> AppState::loadWorkspaceDir(std::string folder) {
    const int seq = ++loadSeq;
    if (Status st = Storage::ensureLayout(folder); !st) throw std::runtime_error(st.error());
    // Setting up the folder watches walks the whole tree: it runs beside the read, off the UI
    // thread, and the watcher adopts the result.
    QFuture<FolderWatcher::Prepared> watches =
        QtConcurrent::run([folder] { return FolderWatcher::prepare(folder); });
    Workspace ws = co_await takeWhenDone(readWorkspace(folder), this);
    FolderWatcher::Prepared prepared = co_await takeWhenDone(std::move(watches), this);
    if (seq != loadSeq) co_return false;
    ensureFsWatch();
    fsWatch_->start(std::move(prepared), [this, folder](const std::string& path) { onFsEvent(folder, path); });
    std::vector<Environment> environments = ws.environments;
    workspaceState().setWorkspace(std::move(ws));
    envState().environments = std::move(environments);
    envState().globals = Storage::loadGlobals(folder);
    if (workspaceHooks.loadTeamVault) co_await workspaceHooks.loadTeamVault(folder);
    Storage::resetDiskCache();
    AppConfig::setActiveWorkspace(folder);
    runHook(workspaceHooks.restoreSelectedEnv);
    detectLegacyLayout();
    envState().notifyListeners();
    co_return true;
}

QCoro::Task<void> AppState::switchWorkspace(std::string folder) {
    flushDirtyTabs();
    runHook(workspaceHooks.disposeAllTabs);
    workspaceState().setTreeQuery("");
    bool applied = false;
    try {
        applied = co_await loadWorkspaceDir(folder);
    } catch (...) {
        announce(coreStr()->workspaceNoAbierto(errorText(std::current_exception())));
        co_return;
    }
    if (!applied) co_return;
    runHook(workspaceHooks.restoreSession);
    runHook(workspaceHooks.reopenDrafts);
    runHook(workspaceHooks.refreshGitStatus);
    notifyListeners();
}

QCoro::Task<void> AppState::reloadWorkspace() {
    if (!rootPath || !activeWorkspacePath()) co_return;
    flushDirtyTabs();
    const int seq = ++loadSeq;
    workspaces = Storage::discoverWorkspaces(*rootPath);
    const std::string open = *activeWorkspacePath();
    const std::string folder =
        std::find(workspaces.begin(), workspaces.end(), open) != workspaces.end() ? open : workspaces.front();
    Workspace ws = co_await takeWhenDone(readWorkspace(folder), this);
    if (seq != loadSeq) co_return;
    std::vector<Environment> environments = ws.environments;
    workspaceState().setWorkspace(std::move(ws));
    try {
        envState().environments = std::move(environments);
        envState().globals = Storage::loadGlobals(folder);
        if (workspaceHooks.loadTeamVault) co_await workspaceHooks.loadTeamVault(folder);
        Storage::resetDiskCache();
        runHook(workspaceHooks.restoreSelectedEnv);
        detectLegacyLayout();
        runHook(workspaceHooks.rebuildTabsAfterReload);
    } catch (...) {
        envState().notifyListeners();
        notifyListeners();
        throw;
    }
    envState().notifyListeners();
    notifyListeners();
}

void AppState::startFsWatch(const std::string& folder) {
    ensureFsWatch();
    fsWatch_->start(folder, [this, folder](const std::string& path) { onFsEvent(folder, path); });
}

void AppState::ensureFsWatch() {
    if (fsDebounce_) fsDebounce_->cancel();
    if (!fsWatch_) fsWatch_ = std::make_unique<FolderWatcher>();
    if (!fsDebounce_) {
        fsDebounce_ = std::make_unique<Debouncer>(kFsQuietMs, [this] {
            spawn(onExternalFsChange(), "reload after an outside change");
        });
    }
}

bool AppState::fsWatchActive() const { return fsWatch_ && fsWatch_->active(); }

void AppState::onFsEvent(const std::string& watchedRoot, const std::string& path) {
    // Judge ".git" by the part below the watched folder, where the repository lives.
    const std::string relative =
        path.compare(0, watchedRoot.size(), watchedRoot) == 0 ? path.substr(watchedRoot.size()) : path;
    if (FolderWatcher::isInsideGitFolder(relative)) return;
    if (!path.ends_with(".json")) return;
    if (Clock::instance().nowMs() - Storage::lastWorkspaceWrite() < kOwnWriteIgnoreMs) return;
    fsDebounce_->poke();
}

QCoro::Task<void> AppState::onExternalFsChange() {
    const bool gitBusy = workspaceHooks.gitBusy && workspaceHooks.gitBusy();
    if (gitBusy || busy || !activeWorkspacePath()) co_return;
    ++externalReloads_;
    co_await reloadWorkspace();
    runHook(workspaceHooks.showGitUpdated);
    runHook(workspaceHooks.refreshGitStatus);
    notifyListeners();
}

void AppState::detectLegacyLayout() {
    const auto& ws = workspaceState().workspace();
    if (!ws) return;
    legacyCount = static_cast<int>(std::count_if(ws->collections.begin(), ws->collections.end(), [](const auto& c) {
        return c.path && c.path->ends_with(".json");
    }));
    notices().notifyListeners();
}

}  // namespace tolvex
