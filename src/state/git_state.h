#pragma once
// The git connection of the workspace folder: status, branch and synchronisation. The single
// git entry of the application: it chooses the backend, keeps the status of the open workspace,
// refreshes it with a debounce and a single-flight rule, checks the remote periodically and lets
// one sync (pull or push) run at a time.
#include <QFuture>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/observable.h"
#include "services/git/git_api.h"

namespace tolvex {

class TimerHandle;

struct GitStateHooks {
    std::function<std::optional<std::string>()> repositoryPath;
    // Saves every request tab with unsaved edits before a sync reads the work tree.
    std::function<void()> flushDirtyTabs;
    // Reloads the workspace from disk after a pull that moved HEAD.
    std::function<QCoro::Task<void>()> reloadWorkspace;
    std::function<void(const std::string&)> announce;
};

// The sync message the status bar shows; the order is part of the contract.
enum class GitMsg { none, syncing, updated, pushing, pushed, syncError, pushError };
// "GitMsg." followed by the value's name.
std::string gitMsgName(GitMsg value);

class GitState : public Observable {
    Q_OBJECT
public:
    static constexpr int kRefreshDebounceMs = 600;
    static constexpr int kRemoteCheckMs = 180000;

    explicit GitState(GitStateHooks hooks = {}, QObject* parent = nullptr);
    ~GitState() override;
    const GitStateHooks& hooks() const { return hooks_; }

    std::string branch;
    int changeCount = 0;
    int ahead = 0;
    int behind = 0;
    bool busy = false;
    GitMsg msg = GitMsg::none;
    std::optional<std::string> errorText;
    int revision = 0;
    std::optional<GitSnapshot> lastSnapshot;

    // The workspace's backend, new at every call; none without a repository path.
    std::shared_ptr<GitApi> git() const;
    // Whether `git()` would give a backend, without building one (no git probe).
    bool hasRepository() const;

    void refreshGitStatusSoon();
    // Completes when the read that serves this call has finished.
    QCoro::Task<void> refreshGitStatus();
    void startRemoteCheck();
    QCoro::Task<void> checkRemote();
    // The first read after a workspace opened, with a pull when asked; never throws.
    QCoro::Task<void> statusInBackground(bool autoFetch);
    QCoro::Task<GitResult> fetchChanges();
    QCoro::Task<GitResult> pushChanges(std::string message);
    QCoro::Task<GitResult> pushChangesOnly(std::string message, std::vector<std::string> paths);
    // A failed sync's message goes once a later git operation succeeds: the status bar must not
    // keep an error that no longer holds.
    void clearSyncError();
    // Whether the last read found a remote to push to.
    bool hasRemote() const { return lastSnapshot && !lastSnapshot->remotes.empty(); }
    // Cancels both timers and releases the listeners; a running sync ends on its own.
    void dispose();

    // One short line of git's error text for the status bar.
    static std::string shortGitError(const std::string& text);

    bool refreshPending() const;
    bool remoteCheckScheduled() const;
    // Reads of the status started so far (diagnostics and tests).
    int readCount() const { return readCount_; }

private:
    struct Flight;
    std::shared_ptr<Flight> startRead();
    QCoro::Task<void> runRead(std::shared_ptr<Flight> flight);
    QCoro::Task<void> readGitStatus();
    void scheduleRemoteTick();
    std::optional<GitResult> refusal() const;
    using SyncStep = std::function<QCoro::Task<GitResult>(GitApi&)>;
    // One sync under the one-sync flag: refusals, the tabs' flush, the messages, the status
    // read after it; the flag is cleared on every path.
    QCoro::Task<GitResult> runSync(GitMsg running, GitMsg succeeded, GitMsg failed, SyncStep step);

    GitStateHooks hooks_;
    std::unique_ptr<TimerHandle> refreshTimer_;
    std::unique_ptr<TimerHandle> remoteTimer_;
    std::shared_ptr<Flight> reading_;
    bool again_ = false;
    int readCount_ = 0;
};

}  // namespace tolvex
