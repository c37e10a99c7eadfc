#pragma once
// The one asynchronous interface to a workspace repository. A backend object is bound to one
// folder and one set of credentials and holds nothing else, so callers make a new one for every
// use. Changing operations answer a GitResult and never throw for a git failure; reading
// operations answer an empty value when they fail.
#include <memory>
#include <optional>
#include <string>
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
    virtual QCoro::Task<RemoteProbe> probeRemote() = 0;

    // ---- changing ----
    virtual QCoro::Task<GitResult> init() = 0;
    virtual QCoro::Task<GitResult> setRemoteUrl(std::string url) = 0;
    // Stages everything (or only the paths) and commits or amends.
    virtual QCoro::Task<GitResult> commitAll(std::string message, bool amend = false,
                                             std::vector<std::string> paths = {}) = 0;
    virtual QCoro::Task<GitResult> renameBranch(std::string oldName, std::string newName) = 0;
    virtual QCoro::Task<GitResult> fetch() = 0;
    virtual QCoro::Task<GitResult> pull() = 0;
    virtual QCoro::Task<GitResult> push() = 0;
    // Commit everything ("nothing to commit" is no failure), pull, push.
    virtual QCoro::Task<GitResult> syncPush(std::string message) = 0;
    // The same for the paths only.
    virtual QCoro::Task<GitResult> syncPushPaths(std::string message, std::vector<std::string> paths) = 0;
};

// The backend for a folder: the host's git program when it works, else the library backend.
std::shared_ptr<GitApi> makeGitApi(const std::string& path, const GitCredentials& credentials);
// Clones a remote into a folder with the same choice of backend.
QCoro::Task<GitResult> cloneRepo(std::string url, std::string folder, GitCredentials credentials);

struct GitAdopt {
    // Connects a local repository whose "origin" has just been set to what the remote holds:
    // push into an empty remote; otherwise align the branch name with the remote's default
    // branch, pull and push. Exit code 1 with the probe's text when the remote cannot be reached.
    static QCoro::Task<GitResult> adoptRemote(std::shared_ptr<GitApi> api);
};

}  // namespace tolvex
