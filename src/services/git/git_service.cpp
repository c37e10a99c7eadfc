#include "services/git/git_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFuture>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPromise>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <chrono>

#include <signal.h>
#include <unistd.h>

#include "core/crypto.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text_util.h"
#include "l10n/strings.h"
#include "services/git/git_service_args.h"
#include "services/storage/app_config.h"

namespace tolvex {

using gitcli::gitArgs;

namespace {

// The completion signal of the last command queued on each repository path.
struct ChainLink {
    QPromise<void> promise;
    QFuture<void> future;
    ChainLink() {
        promise.start();
        future = promise.future();
    }
};

std::map<std::string, std::shared_ptr<ChainLink>>& chain() {
    static std::map<std::string, std::shared_ptr<ChainLink>> links;
    return links;
}

GitService::Limits& currentLimits() {
    static GitService::Limits limits;
    return limits;
}

QStringList toQStringList(const std::vector<std::string>& args) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(args.size()));
    for (const auto& a : args) out << QString::fromStdString(a);
    return out;
}

std::string decodeUtf8(const QByteArray& bytes) {
    // Through QString so that malformed sequences become the replacement character.
    return QString::fromUtf8(bytes).toStdString();
}

std::string joined(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) {
        if (!out.empty()) out += ' ';
        out += a;
    }
    return out;
}

struct ProcessRun {
    std::string program;
    std::vector<std::string> args;
    std::string cwd;
    std::map<std::string, std::string> extraEnv;
    int limitSeconds = 30;
    std::string timeoutText;  // the error text of a time-out
    bool logFailure = false;
};

// git commands whose coroutine is still running (UI thread only).
int& gitCommandsRunning() {
    static int count = 0;
    return count;
}

// Counts one git command for as long as the coroutine that runs it lives.
struct GitCommandCount {
    GitCommandCount() { ++gitCommandsRunning(); }
    ~GitCommandCount() { --gitCommandsRunning(); }
    GitCommandCount(const GitCommandCount&) = delete;
    GitCommandCount& operator=(const GitCommandCount&) = delete;
};

// The transports git may use. Leaves out "ext::", which runs an arbitrary command named in the
// address, and any helper a crafted remote could name.
constexpr const char* kAllowedProtocols = "file:git:http:https:ssh";

// Every git run: the application's environment with the messages pinned to English (the hint
// rules and "nothing to commit" match git's English) and the transports limited. Reads take no
// optional lock: a status refresh in the background would otherwise hold the index lock for a
// moment and make the user's own git command in a terminal fail with "index.lock: File exists".
QProcessEnvironment gitEnvironment(const std::map<std::string, std::string>& extra) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    env.insert(QStringLiteral("GIT_ALLOW_PROTOCOL"), QString::fromLatin1(kAllowedProtocols));
    for (const auto& [k, v] : extra) env.insert(QString::fromStdString(k), QString::fromStdString(v));
    return env;
}

// GCC 12 mishandles aggregates passed by value into coroutines and braced temporaries inside
// them (double destruction): the run is shared and results are filled field by field.
QCoro::Task<GitResult> runShared(std::shared_ptr<const ProcessRun> run) {
    const GitCommandCount counted;
    QProcess proc;
    proc.setProgram(QString::fromStdString(run->program));
    proc.setArguments(toQStringList(run->args));
    proc.setWorkingDirectory(QString::fromStdString(run->cwd));
    proc.setProcessEnvironment(gitEnvironment(run->extraEnv));
    // Its own process group, so that a time-out also ends the helpers git starts
    // (git-remote-https, ssh) instead of leaving them holding the connection.
    proc.setChildProcessModifier([] { ::setpgid(0, 0); });
    proc.start();
    GitResult result;
    // A start failure is known within milliseconds on Linux (the child reports it through a pipe).
    if (!proc.waitForStarted(10000)) {
        result.stderrText = str()->pick("git not available: ", "git no disponible: ") + proc.errorString().toStdString();
        result.exitCode = -1;
        proc.kill();
        co_return result;
    }
    const qint64 pid = proc.processId();
    if (proc.state() != QProcess::NotRunning) {
        const auto finished =
            co_await qCoro(&proc, &QProcess::finished, std::chrono::seconds(run->limitSeconds));
        if (!finished && proc.state() != QProcess::NotRunning) {
            if (pid > 0) ::kill(static_cast<pid_t>(-pid), SIGKILL);
            proc.kill();
            proc.waitForFinished(5000);
            result.stdoutText = decodeUtf8(proc.readAllStandardOutput());
            result.stderrText = run->timeoutText;
            result.exitCode = -1;
            co_return result;
        }
    }
    result.exitCode = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
    result.ok = result.exitCode == 0;
    result.stdoutText = decodeUtf8(proc.readAllStandardOutput());
    result.stderrText = decodeUtf8(proc.readAllStandardError());
    if (!result.ok && run->logFailure) {
        qCDebug(lcGit, "[git] %s %s → exit %d\n%s", run->program.c_str(), joined(run->args).c_str(),
                result.exitCode, trimmed(result.stderrText).c_str());
    }
    co_return result;
}

std::string timeoutText(int seconds) {
    const std::string s = std::to_string(seconds);
    return str()->pick("The operation took too long (" + s + "s) and was canceled.",
                       "La operación tardó demasiado (" + s + "s) y se canceló.");
}

bool isHttpUrl(const std::string& url) {
    const std::string lower = toLowerAscii(url);
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

}  // namespace

// ---- the command runner ----

GitService::Limits GitService::limits() { return currentLimits(); }
void GitService::setLimitsForTests(Limits limits) { currentLimits() = limits; }

int GitService::runningCommands() { return gitCommandsRunning(); }

void GitService::settle(int maxMs) {
    QElapsedTimer clock;
    clock.start();
    int quietTurns = 0;
    while (quietTurns < 3 && clock.elapsed() < maxMs) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (gitCommandsRunning() == 0) {
            ++quietTurns;
        } else {
            quietTurns = 0;
            QThread::msleep(5);
        }
    }
}

std::string GitService::gitBin() {
    const std::string configured = trimmed(AppConfig::gitBinaryPath().value_or(""));
    return configured.empty() ? std::string("git") : configured;
}

std::optional<std::string> GitService::authHeader(const GitCredentials& c) {
    if (c.userName.empty() && c.secret.empty()) return std::nullopt;
    if (c.isToken) return "Authorization: Bearer " + c.secret;
    return "Authorization: Basic " + base64Encode(c.userName + ":" + c.secret);
}

std::map<std::string, std::string> GitService::authEnv(const GitCredentials& credentials,
                                                       const std::string& remoteUrl) {
    std::map<std::string, std::string> env{{"GIT_TERMINAL_PROMPT", "0"}};
    const std::string scope = sanitizeUrl(remoteUrl);
    if (auto header = authHeader(credentials); header && isHttpUrl(scope)) {
        // For this command only, and only for the remote's own address: nothing reaches a
        // configuration file or the command line, and another remote or a submodule on another
        // host never sees the credentials.
        env["GIT_CONFIG_COUNT"] = "1";
        env["GIT_CONFIG_KEY_0"] = "http." + scope + ".extraHeader";
        env["GIT_CONFIG_VALUE_0"] = *header;
    }
    return env;
}

QCoro::Task<GitResult> GitService::exec(std::vector<std::string> args, bool network) {
    ProcessRun run;
    run.program = gitBin();
    run.cwd = path_;
    if (network) {
        std::string remoteUrl;
        if (authHeader(credentials_)) {
            // The credentials belong to the workspace remote: the header is scoped to its address.
            ProcessRun ask;
            ask.program = run.program;
            ask.args = gitArgs("remote", "get-url", "origin");
            ask.cwd = path_;
            ask.limitSeconds = limits().local;
            ask.timeoutText = timeoutText(ask.limitSeconds);
            auto askShared = std::make_shared<const ProcessRun>(std::move(ask));
            const GitResult origin = co_await runShared(std::move(askShared));
            if (origin.ok) remoteUrl = trimmed(origin.stdoutText);
        }
        run.extraEnv = authEnv(credentials_, remoteUrl);
    }
    run.args = std::move(args);
    run.limitSeconds = network ? limits().network : limits().local;
    run.timeoutText = timeoutText(run.limitSeconds);
    run.logFailure = true;
    auto shared = std::make_shared<const ProcessRun>(std::move(run));
    co_return co_await runShared(std::move(shared));
}

QCoro::Task<GitResult> GitService::run(std::vector<std::string> args, bool network) {
    // Taken before the first suspension, so that operations started together keep their order.
    const std::string key = path_;
    auto& links = chain();
    std::shared_ptr<ChainLink> previous;
    if (auto it = links.find(key); it != links.end()) previous = it->second;
    auto mine = std::make_shared<ChainLink>();
    links[key] = mine;

    auto release = [key, mine] {
        mine->promise.finish();
        auto& all = chain();
        if (auto it = all.find(key); it != all.end() && it->second == mine) all.erase(it);
    };
    if (previous && !previous->future.isFinished()) co_await previous->future;
    try {
        GitResult result = co_await exec(std::move(args), network);
        release();
        co_return result;
    } catch (...) {
        release();
        throw;
    }
}

// ---- without a repository ----

std::string GitService::sanitizeUrl(const std::string& url) {
    const std::string t = trimmed(url);
    QUrl parsed(QString::fromStdString(t), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.userInfo().isEmpty()) return t;
    parsed.setUserInfo(QString());
    return parsed.toString().toStdString();
}

QCoro::Task<bool> GitService::isGitInstalled() {
    ProcessRun run;
    run.program = gitBin();
    run.args = gitArgs("--version");
    run.cwd = safeCwd();
    // A git that hangs counts as missing instead of holding the panel forever.
    run.limitSeconds = limits().probe;
    run.timeoutText = timeoutText(run.limitSeconds);
    auto shared = std::make_shared<const ProcessRun>(std::move(run));
    const GitResult r = co_await runShared(std::move(shared));
    co_return r.ok;
}

namespace {

// A command on a remote address outside any repository: clone and testConnection.
QCoro::Task<GitResult> runOnAddress(std::vector<std::string> args, std::string address, GitCredentials credentials,
                                    int limitSeconds, std::string timeoutText) {
    ProcessRun run;
    run.program = GitService::gitBin();
    run.args = std::move(args);
    run.cwd = safeCwd();
    run.extraEnv = GitService::authEnv(credentials, address);
    run.limitSeconds = limitSeconds;
    run.timeoutText = std::move(timeoutText);
    auto shared = std::make_shared<const ProcessRun>(std::move(run));
    co_return co_await runShared(std::move(shared));
}

}  // namespace

QCoro::Task<GitResult> GitService::clone(std::string url, std::string folder, GitCredentials credentials) {
    const std::string address = sanitizeUrl(url);
    const int limit = limits().clone;
    const std::string s = std::to_string(limit);
    // "--" keeps an address that begins with "-" from being read as an option.
    auto args = gitArgs("clone", "--", address, folder);
    co_return co_await runOnAddress(
        std::move(args), address, std::move(credentials), limit,
        str()->pick("The clone took too long (" + s + "s) and was canceled. Correct URL? VPN active?",
                    "El clon tardó demasiado (" + s + "s) y se canceló. ¿URL correcta? ¿VPN activa?"));
}

QCoro::Task<GitResult> GitService::testConnection(std::string url, GitCredentials credentials) {
    const std::string address = sanitizeUrl(url);
    const int limit = limits().connection;
    const std::string s = std::to_string(limit);
    auto args = gitArgs("ls-remote", "--heads", "--", address);
    co_return co_await runOnAddress(
        std::move(args), address, std::move(credentials), limit,
        str()->pick("The server didn't respond within " + s + "s. Correct URL? VPN active?",
                    "El servidor no respondió en " + s + " s. ¿URL correcta? ¿VPN activa?"));
}

}  // namespace tolvex
