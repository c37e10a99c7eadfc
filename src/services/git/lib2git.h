#pragma once
// The library backend, used when the host has no working git program. Its worker-based
// operations are not in this build yet: every changing operation answers the "not available"
// result and every read its empty value, so the rest of the application behaves as for a
// folder that git cannot read.
#include "services/git/git_api.h"

namespace tolvex {

class Lib2Git final : public GitApi {
public:
    Lib2Git(std::string path, GitCredentials credentials, bool inWorker = false)
        : path_(std::move(path)), credentials_(std::move(credentials)), inWorker_(inWorker) {}

    const std::string& path() const override { return path_; }
    const GitCredentials& credentials() const override { return credentials_; }
    bool inWorker() const { return inWorker_; }

    QCoro::Task<bool> isRepo() override { co_return false; }
    QCoro::Task<GitSnapshot> snapshot() override { co_return GitSnapshot{}; }
    QCoro::Task<std::string> currentBranch() override { co_return std::string(); }
    QCoro::Task<std::string> headSha() override { co_return std::string(); }
    QCoro::Task<std::optional<std::string>> upstream() override { co_return std::nullopt; }
    QCoro::Task<RemoteProbe> probeRemote() override { co_return RemoteProbe::fromLsRemote(GitResult::notAvailable()); }

    QCoro::Task<GitResult> init() override { co_return GitResult::notAvailable(); }
    QCoro::Task<GitResult> setRemoteUrl(std::string) override { co_return GitResult::notAvailable(); }
    QCoro::Task<GitResult> commitAll(std::string, bool, std::vector<std::string>) override {
        co_return GitResult::notAvailable();
    }
    QCoro::Task<GitResult> renameBranch(std::string, std::string) override { co_return GitResult::notAvailable(); }
    QCoro::Task<GitResult> fetch() override { co_return GitResult::notAvailable(); }
    QCoro::Task<GitResult> pull() override { co_return GitResult::notAvailable(); }
    QCoro::Task<GitResult> push() override { co_return GitResult::notAvailable(); }
    QCoro::Task<GitResult> syncPush(std::string) override { co_return GitResult::notAvailable(); }
    QCoro::Task<GitResult> syncPushPaths(std::string, std::vector<std::string>) override {
        co_return GitResult::notAvailable();
    }

    static QCoro::Task<GitResult> clone(std::string, std::string, GitCredentials) {
        co_return GitResult::notAvailable();
    }
    // Releases the cached repository handles of the application and both workers.
    static void closeAllRepos() {}

private:
    std::string path_;
    GitCredentials credentials_;
    bool inWorker_;
};

}  // namespace tolvex
