#pragma once
// The one asynchronous interface to a workspace repository. A backend object is bound to one
// folder and one set of credentials and holds nothing else, so callers make a new one for every
// use. Changing operations answer a GitResult and never throw for a git failure; reading
// operations answer an empty value when they fail.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "services/git/git_records.h"
#include "services/storage/user_stores.h"

namespace tolvex {

class GitApi {
public:
    virtual ~GitApi() = default;

    virtual const std::string& path() const = 0;
    virtual const GitCredentials& credentials() const = 0;

    // ---- reading ----
    virtual QCoro::Task<bool> isRepo() = 0;
    virtual QCoro::Task<GitSnapshot> snapshot() = 0;
    virtual QCoro::Task<std::string> currentBranch() = 0;
    virtual QCoro::Task<std::string> headSha() = 0;
    virtual QCoro::Task<std::optional<std::string>> upstream() = 0;
    // The address of the remote "origin", or none when there is none or the query fails.
    virtual QCoro::Task<std::optional<std::string>> originUrl() = 0;
    virtual QCoro::Task<RemoteProbe> probeRemote() = 0;
    // Every changed path, in git's order.
    virtual QCoro::Task<std::vector<GitChange>> changes() = 0;
    // (ahead, behind) of the current branch against its upstream; (0, 0) when unknown.
    virtual QCoro::Task<std::pair<int, int>> aheadBehind() = 0;
    // "merge", "rebase" (host git only) or none.
    virtual QCoro::Task<std::optional<std::string>> repoState() = 0;
    // Local branch names.
    virtual QCoro::Task<std::vector<std::string>> branches() = 0;
    // Local and remote-tracking branches with upstream and counts.
    virtual QCoro::Task<std::vector<GitBranch>> branchesDetailed() = 0;
    // Newest first.
    virtual QCoro::Task<std::vector<GitStash>> stashList() = 0;
    // History, newest first. Host git ignores the arguments: the last 100 commits of everything.
    virtual QCoro::Task<std::vector<GitCommit>> log(bool all = true, int max = 100,
                                                    std::optional<std::string> branch = std::nullopt) = 0;
    // The patch of one commit against its first parent, or of one path of it.
    virtual QCoro::Task<std::string> commitDiff(std::string hash, std::optional<std::string> path = std::nullopt) = 0;
    virtual QCoro::Task<std::optional<GitCommitDetail>> commitDetail(std::string hash) = 0;
    // The changes on `branch` since it forked from the current branch.
    virtual QCoro::Task<std::string> branchDiff(std::string branch) = 0;
    // The patch of one change; a preview of the file or folder for an untracked one.
    virtual QCoro::Task<std::string> diffChange(GitChange change) = 0;
    // Why a new branch name is refused (in the interface language), none when it may be used.
    virtual QCoro::Task<std::optional<std::string>> validateBranchName(std::string name) = 0;

    // ---- changing ----
    virtual QCoro::Task<GitResult> init() = 0;
    virtual QCoro::Task<GitResult> setRemoteUrl(std::string url) = 0;
    // Stages everything (or only the paths) and commits or amends.
    virtual QCoro::Task<GitResult> commitAll(std::string message, bool amend = false,
                                             std::vector<std::string> paths = {}) = 0;
    // Drops the local changes of one path (the change listed for it when there is one).
    virtual QCoro::Task<GitResult> discard(std::string path) = 0;
    // Back to the last commit in index and work tree; an untracked path is removed.
    virtual QCoro::Task<GitResult> discardChange(GitChange change) = 0;
    // Every local change, untracked files included; ignored files stay.
    virtual QCoro::Task<GitResult> discardAll() = 0;
    virtual QCoro::Task<GitResult> merge(std::string branch) = 0;
    virtual QCoro::Task<GitResult> abortMerge() = 0;
    // Takes our side (true) or theirs of a conflicted path and marks it resolved.
    virtual QCoro::Task<GitResult> resolveConflict(std::string path, bool ours) = 0;
    // At `from` or at HEAD, then switches to it. Host git takes any revision as `from`; the
    // library backend a local branch name or a commit hash.
    virtual QCoro::Task<GitResult> createBranch(std::string name, std::optional<std::string> from = std::nullopt) = 0;
    // Without force, a branch that is not merged is kept: exit 1 with "not fully merged".
    virtual QCoro::Task<GitResult> deleteBranch(std::string name, bool force = false) = 0;
    virtual QCoro::Task<GitResult> renameBranch(std::string oldName, std::string newName) = 0;
    // With autostash the local changes are carried over to the other branch.
    virtual QCoro::Task<GitResult> switchBranch(std::string name, bool autostash = false) = 0;
    // "origin/x": switch to the local branch x, creating it to track origin/x when missing.
    virtual QCoro::Task<GitResult> checkoutRemote(std::string remoteBranch, bool autostash) = 0;
    // Stashes every local change (untracked included), or only the paths.
    virtual QCoro::Task<GitResult> stashPush(std::string message, std::vector<std::string> paths = {}) = 0;
    // `id` as stashList gives it ("stash@{N}").
    virtual QCoro::Task<GitResult> stashPop(std::string id) = 0;
    virtual QCoro::Task<GitResult> stashDrop(std::string id) = 0;
    virtual QCoro::Task<GitResult> fetch() = 0;
    virtual QCoro::Task<GitResult> pull() = 0;
    // Pushes the current branch, setting its upstream when it has none.
    virtual QCoro::Task<GitResult> push() = 0;
    // Pushes one local branch to "origin"; the upstream is not changed.
    virtual QCoro::Task<GitResult> pushBranch(std::string branch) = 0;
    // Commit everything ("nothing to commit" is no failure), pull, push.
    virtual QCoro::Task<GitResult> syncPush(std::string message) = 0;
    // The same for the paths only.
    virtual QCoro::Task<GitResult> syncPushPaths(std::string message, std::vector<std::string> paths) = 0;
    // Host git only; the library backend answers the not-available result.
    virtual QCoro::Task<GitResult> abortRebase() = 0;
    virtual QCoro::Task<GitResult> continueRebase() = 0;
};

// The backend for a folder: the host's git program when it works, else the library backend.
std::shared_ptr<GitApi> makeGitApi(const std::string& path, const GitCredentials& credentials);
// Clones a remote into a folder with the same choice of backend.
QCoro::Task<GitResult> cloneRepo(std::string url, std::string folder, GitCredentials credentials);
// Lists the branches of a remote with the same choice of backend: on success one line per
// branch in `stdoutText`.
QCoro::Task<GitResult> testRepoConnection(std::string url, GitCredentials credentials, bool insecure = false);

struct GitAdopt {
    // Connects a local repository whose "origin" has just been set to what the remote holds:
    // push into an empty remote; otherwise align the branch name with the remote's default
    // branch, pull and push. Exit code 1 with the probe's text when the remote cannot be reached.
    static QCoro::Task<GitResult> adoptRemote(std::shared_ptr<GitApi> api);
};

}  // namespace tolvex
