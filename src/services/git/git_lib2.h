#pragma once
// The library backend, used when the host has no working git program. Every operation is sent
// by name to one of two background workers (git_worker.h); the answer comes back as a copied
// value. Writing operations on one path run one after another in the order they were asked for,
// across both workers; reads are not held.
#include <any>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/git/git_api.h"
#include "services/git/git_worker.h"

namespace tolvex {

class Lib2Git final : public GitApi {
public:
    Lib2Git(std::string path, GitCredentials credentials, bool inWorker = false)
        : path_(std::move(path)), credentials_(std::move(credentials)), inWorker_(inWorker) {}

    const std::string& path() const override { return path_; }
    const GitCredentials& credentials() const override { return credentials_; }
    bool inWorker() const { return inWorker_; }

    // ---- reading ----
    QCoro::Task<bool> isRepo() override;
    // Never fails: a failed request is logged and gives the empty snapshot.
    QCoro::Task<GitSnapshot> snapshot() override;
    QCoro::Task<std::string> currentBranch() override;
    QCoro::Task<std::string> headSha() override;
    QCoro::Task<std::optional<std::string>> upstream() override;
    QCoro::Task<std::optional<std::string>> originUrl() override;
    QCoro::Task<RemoteProbe> probeRemote() override;
    QCoro::Task<std::vector<GitChange>> changes() override;
    QCoro::Task<std::pair<int, int>> aheadBehind() override;
    // "merge" or none (rebases are not reported).
    QCoro::Task<std::optional<std::string>> repoState() override;
    QCoro::Task<std::vector<std::string>> branches() override;
    QCoro::Task<std::vector<GitBranch>> branchesDetailed() override;
    QCoro::Task<std::vector<GitStash>> stashList() override;
    QCoro::Task<std::vector<GitCommit>> log(bool all = true, int max = 100,
                                            std::optional<std::string> branch = std::nullopt) override;
    QCoro::Task<std::string> commitDiff(std::string hash, std::optional<std::string> path = std::nullopt) override;
    QCoro::Task<std::optional<GitCommitDetail>> commitDetail(std::string hash) override;
    QCoro::Task<std::string> branchDiff(std::string branch) override;
    // The patch of one path against HEAD; empty for a path outside the work tree.
    QCoro::Task<std::string> diff(std::string path);
    QCoro::Task<std::string> diffChange(GitChange change) override;
    // Abbreviated id and summary of HEAD.
    QCoro::Task<std::string> lastCommit();
    // Every path with any status, one per line.
    QCoro::Task<GitResult> status();
    // Refuses only a blank name.
    QCoro::Task<std::optional<std::string>> validateBranchName(std::string name) override;

    // ---- changing ----
    QCoro::Task<GitResult> init() override;
    QCoro::Task<GitResult> setRemoteUrl(std::string url) override;
    QCoro::Task<GitResult> commitAll(std::string message, bool amend = false,
                                     std::vector<std::string> paths = {}) override;
    // A rename's source path is not restored.
    QCoro::Task<GitResult> discard(std::string path) override;
    QCoro::Task<GitResult> discardChange(GitChange change) override;
    QCoro::Task<GitResult> discardAll() override;
    QCoro::Task<GitResult> merge(std::string branch) override;
    QCoro::Task<GitResult> abortMerge() override;
    QCoro::Task<GitResult> resolveConflict(std::string path, bool ours) override;
    // At a local branch or a commit hash (HEAD when none); then switches to it.
    QCoro::Task<GitResult> createBranch(std::string name, std::optional<std::string> from = std::nullopt) override;
    QCoro::Task<GitResult> deleteBranch(std::string name, bool force = false) override;
    QCoro::Task<GitResult> renameBranch(std::string oldName, std::string newName) override;
    QCoro::Task<GitResult> switchBranch(std::string name, bool autostash = false) override;
    QCoro::Task<GitResult> stashPush(std::string message, std::vector<std::string> paths = {}) override;
    QCoro::Task<GitResult> stashPop(std::string id) override;
    QCoro::Task<GitResult> stashDrop(std::string id) override;
    QCoro::Task<GitResult> fetch() override;
    QCoro::Task<GitResult> pull() override;
    QCoro::Task<GitResult> push() override;
    QCoro::Task<GitResult> pushBranch(std::string branch) override;
    QCoro::Task<GitResult> syncPush(std::string message) override;
    QCoro::Task<GitResult> syncPushPaths(std::string message, std::vector<std::string> paths) override;
    // Applies a stash and keeps it.
    QCoro::Task<GitResult> stashApply(std::string id);
    // Not offered by this backend: the not-available result at once.
    QCoro::Task<GitResult> abortRebase() override;
    QCoro::Task<GitResult> continueRebase() override;
    QCoro::Task<GitResult> checkoutRemote(std::string remoteBranch, bool autostash) override;

    static QCoro::Task<GitResult> clone(std::string url, std::string folder, GitCredentials credentials);
    static QCoro::Task<GitResult> testConnection(std::string url, bool insecure, GitCredentials credentials);
    // Releases the cached repository handles of this side and of both workers.
    static void closeAllRepos();
    static void closeRepo(const std::string& path);
    static void closeAllReposLocal();

private:
    // Sends the operation, holding writing operations behind the previous writer of the path.
    QCoro::Task<std::any> rpc(std::string op, GitArgs args = {});
    template <typename T>
    QCoro::Task<T> call(std::string op, GitArgs args = {});

    std::string path_;
    GitCredentials credentials_;
    bool inWorker_;
};

}  // namespace tolvex
