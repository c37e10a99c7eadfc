#pragma once
// The library backend's work inside a worker: one object per request, bound to the request's
// path and credentials, reading the repository through the worker's cache of open handles.
// Everything here runs on a worker thread (or a network call's own thread), never the UI's.
#include <any>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <git2.h>

#include "services/git/git_library.h"
#include "services/git/git_lib2_ptr.h"
#include "services/git/git_net_gate.h"
#include "services/git/git_records.h"
#include "services/git/git_worker.h"

namespace tolvex {

// A libgit2 call failed; what() is the library's text.
class GitCallError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Initialises libgit2 once for the process and enlarges its object cache.
void initLibgit2();

// Runs one request on this thread and answers its value; throws with the failure's text (an
// unknown operation, a wrong argument). `gate` bounds the network operations; without one,
// their limit starts now.
std::any serveGitRequest(const GitRequest& request, std::shared_ptr<GitNetGate> gate = nullptr);
// The network operations of a request (run on the call's own thread).
GitResult serveNetworkRequest(const GitRequest& request, GitNetGate& gate);

// Closes every repository handle cached on this thread.
void closeAllCachedRepos();
void closeCachedRepo(const std::string& path);
// The handle of `path` cached on this thread, opened on first use; throws when it cannot be opened.
git_repository* openCachedRepo(const std::string& path);

// The failed outcome of a library failure: the text without a leading "SomethingError: ".
GitResult gitErrResult(const std::string& text);
std::string friendlyGitError(const std::string& text);

class Lib2GitWork {
public:
    Lib2GitWork(std::string path, GitCredentials creds) : path_(std::move(path)), creds_(std::move(creds)) {}

    bool isRepo();
    void warm();
    std::string currentBranch();
    std::string headSha();
    std::optional<std::string> upstream();
    std::optional<std::string> originUrl();
    std::vector<std::string> remoteNames();
    std::string lastCommit();
    std::vector<GitChange> changes();
    std::pair<int, int> aheadBehind();
    std::optional<std::string> repoState();
    std::vector<std::string> branches();
    std::vector<GitBranch> branchesDetailed();
    std::vector<GitStash> stashList();
    std::vector<GitCommit> log(bool all, int max = 100, const std::optional<std::string>& branch = std::nullopt);
    std::string diff(const std::string& path);
    GitResult status();
    GitResult stashApply(const std::string& id);
    GitSnapshot snapshot();

    GitResult init();
    GitResult setRemoteUrl(const std::string& url);
    GitResult commitAll(const std::string& message, bool amend, const std::vector<std::string>& paths);
    GitResult renameBranch(const std::string& oldName, const std::string& newName);
    GitResult discard(const std::string& path);
    GitResult discardAll();

    // History reads (git_lib2_commits.cpp).
    std::string commitDiff(const std::string& hash, const std::optional<std::string>& path);
    std::optional<GitCommitDetail> commitDetail(const std::string& hash);
    std::string branchDiff(const std::string& branch);

    // Branches and merging (git_lib2_branch.cpp).
    GitResult merge(const std::string& branch);
    GitResult abortMerge();
    GitResult resolveConflict(const std::string& path, bool ours);
    GitResult createBranch(const std::string& name, const std::optional<std::string>& from);
    GitResult deleteBranch(const std::string& name, bool force);
    GitResult switchBranch(const std::string& name);
    GitResult checkoutRemote(const std::string& remoteName);

    // Stashes (git_lib2_stash.cpp).
    GitResult stashPush(const std::string& message, const std::vector<std::string>& paths);
    GitResult stashPop(const std::string& id);
    GitResult stashDrop(const std::string& id);

    static char deltaCode(git_delta_t status);
    static std::string fmtTime(git_time_t seconds);
    static int stashIndex(const std::string& id);

private:
    std::string path_;
    GitCredentials creds_;
};

// ---- shared by the local and the network work ----

// Runs `work` on the cached handle of `path`; a failure closes the handle and gives `fallback`.
template <typename T, typename F>
T withCachedRepo(const std::string& path, T fallback, F&& work) {
    try {
        return work(openCachedRepo(path));
    } catch (const std::exception&) {
        git_error_clear();
        closeCachedRepo(path);
        return fallback;
    }
}

// The same, with a library failure turned into the failed outcome.
template <typename F>
GitResult guardedCachedRepo(const std::string& path, F&& work) {
    try {
        return work(openCachedRepo(path));
    } catch (const std::exception& e) {
        git_error_clear();
        closeCachedRepo(path);
        return gitErrResult(e.what());
    }
}

// A commit by its full or abbreviated hash (nothing else is read as a revision).
git2::Commit commitByHash(git_repository* repo, const std::string& hash);
// The repository's index, re-read from disk when another writer changed it.
git2::Index freshIndex(git_repository* repo);
// The work-tree folder (with a trailing slash); throws for a bare repository.
const char* workTreeOf(git_repository* repo);
// The full hexadecimal text of an id.
std::string gitOidText(const git_oid* oid);
// A checkout of HEAD (or of `tree`) limited to `paths`, with the strategy flags given.
void checkoutPaths(git_repository* repo, const std::vector<std::string>& paths, unsigned strategy,
                   const git_object* tree = nullptr);

// Throws GitCallError with libgit2's last error text when rc < 0.
void gitCheck(int rc);
// The author and committer of the commits this backend makes.
git_signature* makeSignature(git_repository* repo, const GitCredentials& creds);
// Writes a commit of the index of `repo` on HEAD's branch; "nothing to commit" when the tree
// equals HEAD's (unless amending).
GitResult commitIndex(git_repository* repo, const GitCredentials& creds, const std::string& message, bool amend,
                      const std::vector<std::string>& paths);
// Integrates a fetched commit into HEAD's branch: up to date, fast-forward, or a merge commit;
// exit 1 with the conflict text when the merge conflicts.
GitResult integrateCommit(git_repository* repo, const git_oid& theirs, const std::string& message,
                          const GitCredentials& creds);

// The mail domain of commits made for a user who gave only a name.
inline constexpr const char* kGitMailDomain = "users.tolvex.app";

}  // namespace tolvex
