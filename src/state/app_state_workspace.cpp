// Opening, switching and reloading workspaces_, and the folder watcher that reloads after
// outside changes.
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>

#include "core/clock.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/spawn.h"
#include "l10n/core_strings.h"
#include "l10n/strings.h"
#include "platform/folder_watcher.h"
#include "services/storage/app_config.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "state/take_when_done.h"
#include "core/worker_pool.h"

namespace tolvex {

// Opens, switches and reloads workspaces, and turns file events from outside the app into reloads.
// Opening and switching both go through loadWorkspaceDir, which reads the folder and prepares its
// watches on workers, then applies the result to the workspace and environment state. Reloading
// re-reads the folder without touching the watcher. Loads and reloads share the counter loadSeq_:
// each takes a new number and gives up after its read if a later one has started. File events pass
// the filters in onFsEvent, then a debouncer, and end in reloadWorkspace.
QFuture<Workspace> AppState::readWorkspace(const std::string& folder) {
    return workspaceHooks_.loadAsync ? workspaceHooks_.loadAsync(folder) : Storage::loadAsync(folder);
}

// Empty until a load has applied a workspace. Coroutines compare it before and after an await to
// notice that the user switched folders.
std::optional<std::string> AppState::activeWorkspacePath() const {
    if (!workspaceState_ || !workspaceState_->workspace()) return std::nullopt;
    return workspaceState_->workspace()->path;
}

// Takes root by value because the coroutine still needs it after suspending. While busy_ is set,
// onExternalFsChange starts no reload.
QCoro::Task<void> AppState::openWorkspace(std::string root, bool autoFetch) {
    busy_ = true;
    notifyListeners();
    // Shown, never dropped: the user must not be left looking at an empty workspace.
    const auto failed = [&](const std::string& detail) {
        qCWarning(lcStorage, "opening %s failed: %s", root.c_str(), detail.c_str());
        announce(coreStr()->workspaceNoAbierto(detail));
    };
    try {
        // Edits are flushed before the tabs holding them are disposed, and both happen while the
        // old workspace is still the current one.
        flushDirtyTabs();
        runHook(workspaceHooks_.disposeAllTabs);
        runHook(workspaceHooks_.closeGitRepos);
        runHook(workspaceHooks_.lockTeamVault);
        rootPath_ = root;
        AppConfig::setRepoPath(root);
        if (workspaceHooks_.loadScriptVars) workspaceHooks_.loadScriptVars(root);
        workspaces_ = Storage::discoverWorkspaces(root);
        Status layout;
        // A root without workspaces gets the default layout and is searched again. When workspaces
        // were found, layout keeps its default value, which counts as success.
        if (workspaces_.empty()) {
            layout = Storage::ensureLayout(root);
            workspaces_ = Storage::discoverWorkspaces(root);
        }
        if (!layout) {
            failed(layout.error());
        } else {
            const auto remembered = AppConfig::activeWorkspace();
            std::string folder = workspaces_.front();
            // The remembered folder is used only if it is among those just discovered; otherwise
            // the first one opens.
            if (remembered && std::find(workspaces_.begin(), workspaces_.end(), *remembered) != workspaces_.end())
                folder = *remembered;
            const Result<bool> loaded = co_await loadWorkspaceDir(folder);
            if (!loaded) {
                failed(loaded.error());
            } else {
                if (workspaceHooks_.gitStatusInBackground) workspaceHooks_.gitStatusInBackground(autoFetch);
                runHook(workspaceHooks_.restoreSession);
                runHook(workspaceHooks_.reopenDrafts);
                runHook(workspaceHooks_.startRemoteCheck);
                runHook(workspaceHooks_.checkAppUpdate);
            }
        }
    } catch (const OwnerGone&) {
        // The object is already destroyed here, so neither failed() nor the busy_ reset below may
        // run.
        throw;
    } catch (...) {
        failed(errorText(std::current_exception()));
    }
    busy_ = false;
    notifyListeners();
}

// Yields true when the folder was applied, false when a later load overtook this one, and an error
// when the layout could not be set up. Exceptions from the read pass through to the caller.
QCoro::Task<Result<bool>> AppState::loadWorkspaceDir(std::string folder) {
    // Taken before the first await. If this load gets 5 and another then takes 6, this one finds 5
    // != 6 after its read and leaves the state alone.
    const int seq = ++loadSeq_;
    if (Status st = Storage::ensureLayout(folder); !st) co_return Error{st.error()};
    // What an import killed midway left in its staging folder goes, beside the read.
    (void)QtConcurrent::run(workerPool(), [folder] { Storage::removeStagingLeftovers(folder); });
    // Setting up the folder watches walks the whole tree: it runs beside the read, off the UI
    // thread, and the watcher adopts the result.
    QFuture<FolderWatcher::Prepared> watches =
        QtConcurrent::run(workerPool(), [folder] { return FolderWatcher::prepare(folder); });
    Workspace ws = co_await takeWhenDone(readWorkspace(folder), this);
    FolderWatcher::Prepared prepared = co_await takeWhenDone(std::move(watches), this);
    if (seq != loadSeq_) co_return Result<bool>(false);
    // Must precede start(): it creates the watcher if needed and cancels a reload still pending
    // from the previous folder.
    ensureFsWatch();
    // The callback outlives this coroutine, so it holds its own copy of folder.
    fsWatch_->start(std::move(prepared), [this, folder](const std::string& path) { onFsEvent(folder, path); });
    // Copied out first, because ws is moved away on the next line.
    std::vector<Environment> environments = ws.environments;
    workspaceState().setWorkspace(std::move(ws));
    envState().environments = std::move(environments);
    envState().globals = Storage::loadGlobals(folder);
    if (workspaceHooks_.loadTeamVault) co_await workspaceHooks_.loadTeamVault(folder);
    Storage::resetDiskCache();
    AppConfig::setActiveWorkspace(folder);
    runHook(workspaceHooks_.restoreSelectedEnv);
    detectLegacyLayout();
    envState().notifyListeners();
    co_return Result<bool>(true);
}

// Unlike openWorkspace, this keeps the root, the workspace list and the git hooks' state, and
// replaces only the active folder.
QCoro::Task<void> AppState::switchWorkspace(std::string folder) {
    flushDirtyTabs();
    runHook(workspaceHooks_.disposeAllTabs);
    workspaceState().setTreeQuery("");
    std::optional<Result<bool>> applied;
    try {
        applied = co_await loadWorkspaceDir(folder);
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        applied = Error{errorText(std::current_exception())};
    }
    // This tests for an error; the bool inside is tested separately below, where false means a
    // later load took over and restores its own session.
    if (!*applied) {
        announce(coreStr()->workspaceNoAbierto(applied->error()));
        co_return;
    }
    if (!applied->value()) co_return;
    runHook(workspaceHooks_.restoreSession);
    runHook(workspaceHooks_.reopenDrafts);
    runHook(workspaceHooks_.refreshGitStatus);
    notifyListeners();
}

QCoro::Task<void> AppState::reloadWorkspace() {
    if (!rootPath_ || !activeWorkspacePath()) co_return;
    flushDirtyTabs();
    const int seq = ++loadSeq_;
    workspaces_ = Storage::discoverWorkspaces(*rootPath_);
    const std::string open = *activeWorkspacePath();
    // If the open folder is no longer among the discovered ones, the first workspace takes its
    // place.
    const std::string folder =
        std::find(workspaces_.begin(), workspaces_.end(), open) != workspaces_.end() ? open : workspaces_.front();
    Workspace ws = co_await takeWhenDone(readWorkspace(folder), this);
    if (seq != loadSeq_) co_return;
    std::vector<Environment> environments = ws.environments;
    workspaceState().setWorkspace(std::move(ws));
    // The new tree is already in place, so a failure in a later step must still notify the
    // listeners before it reaches the caller.
    try {
        envState().environments = std::move(environments);
        envState().globals = Storage::loadGlobals(folder);
        if (workspaceHooks_.loadTeamVault) co_await workspaceHooks_.loadTeamVault(folder);
        Storage::resetDiskCache();
        runHook(workspaceHooks_.restoreSelectedEnv);
        detectLegacyLayout();
        runHook(workspaceHooks_.rebuildTabsAfterReload);
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        envState().notifyListeners();
        notifyListeners();
        throw;
    }
    envState().notifyListeners();
    notifyListeners();
}

void AppState::pauseFsWatch() {
    if (fsWatch_) fsWatch_->stop();
}

QCoro::Task<void> AppState::resumeFsWatch(std::string folder) {
    // Reads the counter without raising it, so resuming the watch never makes a running load
    // stale.
    const int seq = loadSeq_;
    QFuture<FolderWatcher::Prepared> watches =
        QtConcurrent::run(workerPool(), [folder] { return FolderWatcher::prepare(folder); });
    FolderWatcher::Prepared prepared = co_await takeWhenDone(std::move(watches), this);
    // A load started meanwhile set up its own watches.
    if (seq != loadSeq_ || activeWorkspacePath() != folder) co_return;
    ensureFsWatch();
    fsWatch_->start(std::move(prepared), [this, folder](const std::string& path) { onFsEvent(folder, path); });
}

void AppState::startFsWatch(const std::string& folder) {
    ensureFsWatch();
    fsWatch_->start(folder, [this, folder](const std::string& path) { onFsEvent(folder, path); });
}

// Watcher and debouncer are created once and reused. Each call drops a pending reload, so events
// of the earlier watch don't trigger one for the new folder.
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
    // One leading slash is removed, so "/x/y.json" is checked as "x/y.json".
    if (isStagingFolderName(relative.substr(relative.starts_with('/') ? 1 : 0))) return;
    if (!path.ends_with(".json")) return;
    // Events soon after the app's own write are taken as its echo; reloading for them would be
    // needless.
    if (Clock::instance().nowMs() - Storage::lastWorkspaceWrite() < kOwnWriteIgnoreMs) return;
    fsDebounce_->poke();
}

QCoro::Task<void> AppState::onExternalFsChange() {
    // An unset hook counts as git not being busy.
    const bool gitBusy = workspaceHooks_.gitBusy && workspaceHooks_.gitBusy();
    if (gitBusy || busy_ || !activeWorkspacePath()) co_return;
    ++externalReloads_;
    co_await reloadWorkspace();
    runHook(workspaceHooks_.showGitUpdated);
    runHook(workspaceHooks_.refreshGitStatus);
    notifyListeners();
}

std::vector<SkippedFile> AppState::skippedFiles() const {
    if (!workspaceState_ || !workspaceState_->workspace()) return {};
    const auto& skipped = workspaceState_->workspace()->skipped;
    // Whole lists are compared: after dismissing {a, b}, a reload finding {a, b, c} shows all
    // three again.
    if (skipped == dismissedSkipped_) return {};
    return skipped;
}

void AppState::dismissFileProblems() {
    // The same list comes back with every reload; a different one is shown again.
    if (workspaceState_ && workspaceState_->workspace()) dismissedSkipped_ = workspaceState_->workspace()->skipped;
    dataFileAlerts_.clear();
    notices().notifyListeners();
}

void AppState::takeDataFileAlerts() {
    std::vector<DataFileAlert> fresh = DataFiles::takeAlerts();
    if (fresh.empty()) return;
    // Appended, so earlier alerts stay until dismissFileProblems clears them.
    dataFileAlerts_.insert(dataFileAlerts_.end(), fresh.begin(), fresh.end());
    notices().notifyListeners();
}

void AppState::detectLegacyLayout() {
    const auto& ws = workspaceState().workspace();
    if (!ws) return;
    // Counts collections whose path ends in ".json"; those without a path are left out. Recomputed
    // after every applied load, so the count can fall back to 0.
    legacyCount_ = static_cast<int>(std::count_if(ws->collections.begin(), ws->collections.end(), [](const auto& c) {
        return c.path && c.path->ends_with(".json");
    }));
    notices().notifyListeners();
}

}  // namespace tolvex
