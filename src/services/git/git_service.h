#pragma once
// The backend that runs the host's git program in the repository folder. Commands on one
// repository path run one at a time in the order they were asked for, across all instances.
#include <map>
#include <utility>

#include "services/git/git_api.h"

namespace tolvex {

class GitService final : public GitApi {
public:
    // Time limits in seconds. Tests shorten them with setLimitsForTests.
    struct Limits {
        int local = 30;
        int network = 120;
        int clone = 120;
        int connection = 25;  // testConnection
        int probe = 10;       // isGitInstalled
    };
    static Limits limits();
    static void setLimitsForTests(Limits limits);
    // The largest new file shown in full by a preview; a larger one is only measured.
    static constexpr long long kPreviewMaxBytes = 524288;

    GitService(std::string path, GitCredentials credentials)
        : path_(std::move(path)), credentials_(std::move(credentials)) {}

    // git commands running now (UI thread).
    static int runningCommands();
    // Runs the event loop until no git command has been running for a few turns (so that the
    // coroutines awaiting them have finished too), for at most `maxMs`. Called when the program
    // or a test ends, so that no suspended command is left behind.
    static void settle(int maxMs);

    const std::string& path() const override { return path_; }
    const GitCredentials& credentials() const override { return credentials_; }

    // ---- reading (git_service_read.cpp) ----
    QCoro::Task<bool> isRepo() override;
    QCoro::Task<GitSnapshot> snapshot() override;
    QCoro::Task<std::string> currentBranch() override;
    QCoro::Task<std::string> headSha() override;
    QCoro::Task<std::optional<std::string>> upstream() override;
    QCoro::Task<std::optional<std::string>> originUrl() override;
    QCoro::Task<RemoteProbe> probeRemote() override;
    QCoro::Task<std::vector<GitChange>> changes() override;
    QCoro::Task<std::pair<int, int>> aheadBehind() override;
    QCoro::Task<std::optional<std::string>> repoState() override;
    QCoro::Task<std::vector<std::string>> branches() override;
    QCoro::Task<std::vector<GitBranch>> branchesDetailed() override;
    QCoro::Task<std::vector<GitStash>> stashList() override;
    // Always the last 100 commits of every reference, children before parents.
    QCoro::Task<std::vector<GitCommit>> log(bool all = true, int max = 100,
                                            std::optional<std::string> branch = std::nullopt) override;
    QCoro::Task<std::string> commitDiff(std::string hash, std::optional<std::string> path = std::nullopt) override;
    QCoro::Task<std::optional<GitCommitDetail>> commitDetail(std::string hash) override;
    QCoro::Task<std::string> branchDiff(std::string branch) override;
    QCoro::Task<std::string> diffChange(GitChange change) override;
    QCoro::Task<std::optional<std::string>> validateBranchName(std::string name) override;

    // ---- changing (git_service_write.cpp) ----
    QCoro::Task<GitResult> init() override;
    QCoro::Task<GitResult> setRemoteUrl(std::string url) override;
    QCoro::Task<GitResult> commitAll(std::string message, bool amend = false,
                                     std::vector<std::string> paths = {}) override;
    QCoro::Task<GitResult> discard(std::string path) override;
    QCoro::Task<GitResult> discardChange(GitChange change) override;
    QCoro::Task<GitResult> discardAll() override;
    QCoro::Task<GitResult> merge(std::string branch) override;
    QCoro::Task<GitResult> abortMerge() override;
    QCoro::Task<GitResult> resolveConflict(std::string path, bool ours) override;
    QCoro::Task<GitResult> createBranch(std::string name, std::optional<std::string> from = std::nullopt) override;
    QCoro::Task<GitResult> deleteBranch(std::string name, bool force = false) override;
    QCoro::Task<GitResult> renameBranch(std::string oldName, std::string newName) override;
    // This backend only.
    QCoro::Task<GitResult> checkout(std::string name);
    QCoro::Task<GitResult> switchBranch(std::string name, bool autostash = false) override;
    QCoro::Task<GitResult> checkoutRemote(std::string remoteBranch, bool autostash) override;
    QCoro::Task<GitResult> stashPush(std::string message, std::vector<std::string> paths = {}) override;
    QCoro::Task<GitResult> stashPop(std::string id) override;
    QCoro::Task<GitResult> stashDrop(std::string id) override;
    QCoro::Task<GitResult> fetch() override;
    QCoro::Task<GitResult> pull() override;
    QCoro::Task<GitResult> push() override;
    QCoro::Task<GitResult> pushBranch(std::string branch) override;
    QCoro::Task<GitResult> syncPush(std::string message) override;
    // An empty path list runs nothing and is refused (`ok` false, exit code 0): decide on `ok`.
    QCoro::Task<GitResult> syncPushPaths(std::string message, std::vector<std::string> paths) override;
    QCoro::Task<GitResult> abortRebase() override;
    QCoro::Task<GitResult> continueRebase() override;

    // ---- without a repository (git_service.cpp) ----
    // The remote address trimmed and without any user name or password in front of its host.
    static std::string sanitizeUrl(const std::string& url);
    // Whether `git --version` exits with 0 within the probe limit.
    static QCoro::Task<bool> isGitInstalled();
    static QCoro::Task<GitResult> clone(std::string url, std::string folder, GitCredentials credentials);
    // Lists the remote's branches (one line each on success).
    static QCoro::Task<GitResult> testConnection(std::string url, GitCredentials credentials);
    // The program run: the `gitBinaryPath` setting when not blank, else "git".
    static std::string gitBin();
    // The one HTTP header that carries the credentials, or none without credentials.
    static std::optional<std::string> authHeader(const GitCredentials& credentials);
    // Variables added to the environment of a network command. The header is only sent to
    // `remoteUrl` (an http or https address); without one no header is passed.
    static std::map<std::string, std::string> authEnv(const GitCredentials& credentials,
                                                      const std::string& remoteUrl = {});
    // Parses `status --porcelain -z` output.
    static std::vector<GitChange> parsePorcelain(const std::string& output);
    // "1023 B", "1.5 KB", "3.0 MB".
    static std::string fmtSize(long long bytes);
    // A diff-like text for a file or folder git does not track yet.
    static std::string previewNewFile(const std::string& repoFolder, const std::string& path);

private:
    // Queues one command on this repository's path and runs it.
    QCoro::Task<GitResult> run(std::vector<std::string> args, bool network = false);
    QCoro::Task<GitResult> exec(std::vector<std::string> args, bool network);
    QCoro::Task<std::optional<std::string>> defaultRemote();
    // The configured remotes, in git's order; empty when there are none or the query fails.
    QCoro::Task<std::vector<std::string>> remoteNames();
    // The "-c user.name=… -c user.email=…" that go before "commit" when git cannot tell who
    // commits; empty when it can.
    QCoro::Task<std::vector<std::string>> commitIdentityArgs();
    // Runs `checkout` (or the given command) with the local changes carried across.
    QCoro::Task<GitResult> withAutostash(std::string name, std::vector<std::string> checkoutArgs);

    std::string path_;
    GitCredentials credentials_;
};

}  // namespace tolvex
