// Glue between the state and git: forwarding to the git state, turning a folder into a
// repository and connecting a folder to a team repository.
#include <QPointer>

#include "core/log.h"
#include "core/paths.h"
#include "l10n/strings.h"
#include "services/git/git_service.h"
#include "services/git/git_lib2.h"
#include "services/storage/storage.h"
#include "services/storage/user_stores.h"
#include "state/app_state.h"

namespace tolvex {

std::shared_ptr<GitApi> AppState::gitService() { return gitState().git(); }
bool AppState::gitBusy() { return gitState().busy; }

// Changes the flag and tells the listeners of the git state, and no others. Methods here whose
// progress also shows elsewhere call notifyListeners themselves.
void AppState::setGitBusy(bool value) {
    gitState().busy = value;
    gitState().notifyListeners();
}

void AppState::setGitMsg(GitMsg value) {
    gitState().msg = value;
    gitState().notifyListeners();
}

std::string AppState::gitBranch() { return gitState().branch; }
std::optional<GitSnapshot> AppState::lastGitSnapshot() { return gitState().lastSnapshot; }
QCoro::Task<void> AppState::refreshGitStatus() { co_await gitState().refreshGitStatus(); }
void AppState::refreshGitStatusSoon() { gitState().refreshGitStatusSoon(); }
QCoro::Task<GitResult> AppState::fetchChanges() { co_return co_await gitState().fetchChanges(); }

QCoro::Task<GitResult> AppState::pushChanges(std::string message) {
    co_return co_await gitState().pushChanges(std::move(message));
}

QCoro::Task<GitResult> AppState::pushChangesOnly(std::string message, std::vector<std::string> paths) {
    co_return co_await gitState().pushChangesOnly(std::move(message), std::move(paths));
}

// Turns a folder into a repository with a first commit, or just opens it if it already is one. The
// order matters: layout, private entries kept out, name, init, commit. Each awaited call may
// outlast this object, so members are touched afterwards only through a check of self.
QCoro::Task<GitResult> AppState::initLocalRepo(std::string folder) {
    QPointer<AppState> self(this);
    setGitBusy(true);
    notifyListeners();
    GitResult outcome = GitResult::success();
    try {
        // Still ahead of the first co_await, so the object is surely alive and self needs no check
        // here.
        if (Status st = Storage::ensureLayout(folder); !st) {
            setGitBusy(false);
            notifyListeners();
            co_return GitResult::failure(st.error(), -1);
        }
        // The open root goes through the git service the state already holds. Any other folder
        // gets one of its own with empty credentials, which is enough because init and commit are
        // local work.
        const bool isRoot = rootPath_ && samePath(folder, *rootPath_);
        std::shared_ptr<GitApi> api = isRoot ? gitService() : makeGitApi(folder, GitCredentials{});
        const bool wasRepo = co_await api->isRepo();
        if (!wasRepo) {
            // Before git sees the folder: the first commit must not take what the user never
            // meant to share.
            if (Status st = Storage::keepPrivateEntriesOut(folder); !st) {
                if (self) {
                    setGitBusy(false);
                    notifyListeners();
                }
                co_return GitResult::failure(st.error(), -1);
            }
            // A workspace started here is known by its folder's name, not as an unnamed root;
            // the name goes into the first commit like a later rename would.
            if (!Storage::rootWorkspaceName(folder)) {
                const std::string name = lastPathSegment(folder);
                if (!name.empty()) (void)Storage::setRootWorkspaceName(folder, name);
            }
            outcome = co_await api->init();
            // Named, not a temporary of the awaited call: GCC 12 destroys such temporaries twice.
            const std::string message = str()->pick("Workspace start", "Inicio del workspace");
            const std::vector<std::string> allPaths;
            // Skipped when init failed, so outcome keeps the first error and not a later one
            // caused by it.
            if (outcome.ok) outcome = co_await api->commitAll(message, false, allPaths);
        }
        if (outcome.ok && self) {
            // The root is already open and needs just a fresh status. Another folder is opened
            // first, so that the status read next belongs to it; self is tested again because
            // opening suspends.
            if (!isRoot) co_await openWorkspace(folder);
            if (self) co_await refreshGitStatus();
            // An existing repository is a success too, told apart by its message so the caller can
            // word it differently.
            outcome = GitResult::success(wasRepo ? kAlreadyRepository : "");
            if (self) gitState().clearSyncError();
        }
    } catch (const std::exception& e) {
        outcome = GitResult::failure(e.what(), -1);
    }
    if (self) {
        setGitBusy(false);
        notifyListeners();
    }
    co_return outcome;
}

// Links a local folder to a team repository. An existing repository gets the new remote and then
// pulls if its branch has an upstream, or adopts the remote if it has none; any other folder is
// cloned into. The connection is saved and the folder opened after that.
QCoro::Task<GitResult> AppState::connectRepo(bool autoFetch, bool bearer, std::string localPath,
                                             std::string remoteUrl, std::string secret, std::string username) {
    QPointer<AppState> self(this);
    setGitBusy(true);
    GitResult result;
    try {
        // The same cleaned address is used for the remote, the clone and the saved connection, so
        // they cannot drift apart.
        const std::string cleaned = GitService::sanitizeUrl(remoteUrl);
        GitCredentials credentials;
        credentials.userName = username;
        credentials.secret = secret;
        credentials.isToken = bearer;
        std::shared_ptr<GitApi> api = makeGitApi(localPath, credentials);
        if (co_await api->isRepo()) {
            result = co_await api->setRemoteUrl(cleaned);
            if (result.ok) {
                const auto upstream = co_await api->upstream();
                if (upstream) {
                    result = co_await api->pull();
                } else {
                    result = co_await GitAdopt::adoptRemote(api);
                }
            }
        } else {
            result = co_await cloneRepo(cleaned, localPath, credentials);
        }
        if (result.ok && self) {
            // Saved once git has succeeded, so details that did not work are not kept. If saving
            // fails, the whole call reports failure and the folder is not opened, though the
            // repository work on disk stays done.
            QCoro::Task<Status> saving = ConnectionStore::saveSecured(autoFetch, bearer, localPath, cleaned, secret, username);
            const Status st = co_await std::move(saving);
            if (!st) {
                result = GitResult::failure(st.error(), -1);
            } else if (self) {
                co_await openWorkspace(localPath);
            }
        }
    } catch (const std::exception& e) {
        result = GitResult::failure(e.what(), -1);
    }
    // Reached after success, a failed step or a caught exception, so the busy flag set at the
    // start is lowered on each of these paths, provided the object still exists.
    if (self) setGitBusy(false);
    co_return result;
}

}  // namespace tolvex
