/*
 * Picks the host's git program or the library backend, probing anew on each call, and aligns a
 * local repository with its remote through the GitApi interface alone, so those steps suit either
 * backend.
 */
#include "services/git/git_api.h"

#include <algorithm>

#include "core/platform_probes.h"
#include "services/git/git_service.h"
#include "services/git/git_lib2.h"

namespace tolvex {

std::shared_ptr<GitApi> makeGitApi(const std::string& path, const GitCredentials& credentials) {
    if (VxPlatform::hasGit()) return std::make_shared<GitService>(path, credentials);
    return std::make_shared<Lib2Git>(path, credentials);
}

QCoro::Task<GitResult> cloneRepo(std::string url, std::string folder, GitCredentials credentials) {
    if (VxPlatform::hasGit()) co_return co_await GitService::clone(url, folder, credentials);
    co_return co_await Lib2Git::clone(url, folder, credentials);
}

QCoro::Task<GitResult> testRepoConnection(std::string url, GitCredentials credentials, bool insecure) {
    if (VxPlatform::hasGit()) co_return co_await GitService::testConnection(url, credentials);
    co_return co_await Lib2Git::testConnection(url, insecure, credentials);
}

QCoro::Task<GitResult> GitAdopt::adoptRemote(std::shared_ptr<GitApi> api) {
    const RemoteProbe probe = co_await api->probeRemote();
    if (!probe.ok) co_return GitResult::failure(probe.error, 1);
    if (probe.empty) co_return co_await api->push();
    // The argument of value_or is evaluated even when a default branch is known, so a probe that
    // is not empty must list a head.
    const std::string target = probe.defaultBranch.value_or(probe.heads.front());
    const std::string current = co_await api->currentBranch();
    const bool onRemote = std::find(probe.heads.begin(), probe.heads.end(), current) != probe.heads.end();
    // Local "master" against a remote holding only "main" is renamed to "main"; a branch the
    // remote also has keeps its name.
    if (!current.empty() && current != "HEAD" && current != target && !onRemote) {
        GitResult renamed = co_await api->renameBranch(current, target);
        if (!renamed.ok) co_return renamed;
    }
    // Pull goes first because a remote rejects a push that lacks its commits; a failed pull ends
    // here with nothing pushed.
    GitResult pulled = co_await api->pull();
    if (!pulled.ok) co_return pulled;
    co_return co_await api->push();
}

}  // namespace tolvex
