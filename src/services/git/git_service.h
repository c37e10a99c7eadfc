#pragma once
// The backend that runs the host's git program in the repository folder. Commands on one
// repository path run one at a time in the order they were asked for, across all instances.
#include <map>
#include <utility>

#include "services/git/git_api.h"

namespace tolvex {

class GitService final : public GitApi {
public:
    static constexpr int kLocalLimitSeconds = 30;
    static constexpr int kNetworkLimitSeconds = 120;
    static constexpr int kCloneLimitSeconds = 120;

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

    QCoro::Task<bool> isRepo() override;
    QCoro::Task<GitSnapshot> snapshot() override;
    QCoro::Task<std::string> currentBranch() override;
    QCoro::Task<std::string> headSha() override;
    QCoro::Task<std::optional<std::string>> upstream() override;
    QCoro::Task<RemoteProbe> probeRemote() override;
    QCoro::Task<std::vector<GitChange>> changes();
    // (ahead, behind); (0, 0) when unknown.
    QCoro::Task<std::pair<int, int>> aheadBehind();
    QCoro::Task<std::optional<std::string>> repoState();

    QCoro::Task<GitResult> init() override;
    QCoro::Task<GitResult> setRemoteUrl(std::string url) override;
    QCoro::Task<GitResult> commitAll(std::string message, bool amend = false,
                                     std::vector<std::string> paths = {}) override;
    QCoro::Task<GitResult> renameBranch(std::string oldName, std::string newName) override;
    QCoro::Task<GitResult> fetch() override;
    QCoro::Task<GitResult> pull() override;
    QCoro::Task<GitResult> push() override;
    QCoro::Task<GitResult> syncPush(std::string message) override;
    QCoro::Task<GitResult> syncPushPaths(std::string message, std::vector<std::string> paths) override;

    // The remote address trimmed and without any user name or password in front of its host.
    static std::string sanitizeUrl(const std::string& url);
    static QCoro::Task<GitResult> clone(std::string url, std::string folder, GitCredentials credentials);
    // The program run: the `gitBinaryPath` setting when not blank, else "git".
    static std::string gitBin();
    // The one HTTP header that carries the credentials, or none without credentials.
    static std::optional<std::string> authHeader(const GitCredentials& credentials);
    // Variables added to the environment of a network command.
    static std::map<std::string, std::string> authEnv(const GitCredentials& credentials);
    // Parses `status --porcelain -z` output.
    static std::vector<GitChange> parsePorcelain(const std::string& output);

private:
    // Queues one command on this repository's path and runs it.
    QCoro::Task<GitResult> run(std::vector<std::string> args, bool network = false);
    QCoro::Task<GitResult> exec(std::vector<std::string> args, bool network);
    QCoro::Task<std::optional<std::string>> defaultRemote();
    // The "-c user.name=… -c user.email=…" that go before "commit" when git cannot tell who
    // commits; empty when it can.
    QCoro::Task<std::vector<std::string>> commitIdentityArgs();

    std::string path_;
    GitCredentials credentials_;
};

}  // namespace tolvex
