#include "services/git/git_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFuture>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSysInfo>
#include <QPromise>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <chrono>

#include <pwd.h>
#include <unistd.h>

#include "core/crypto.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text_util.h"
#include "l10n/strings.h"
#include "services/storage/app_config.h"

namespace tolvex {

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
    int limitSeconds = GitService::kLocalLimitSeconds;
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

// GCC 12 mishandles aggregates passed by value into coroutines and braced temporaries inside
// them (double destruction): the run is shared and results are filled field by field.
QCoro::Task<GitResult> runShared(std::shared_ptr<const ProcessRun> run) {
    const GitCommandCount counted;
    QProcess proc;
    proc.setProgram(QString::fromStdString(run->program));
    proc.setArguments(toQStringList(run->args));
    proc.setWorkingDirectory(QString::fromStdString(run->cwd));
    if (!run->extraEnv.empty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [k, v] : run->extraEnv) env.insert(QString::fromStdString(k), QString::fromStdString(v));
        proc.setProcessEnvironment(env);
    }
    proc.start();
    GitResult result;
    // A start failure is known within milliseconds on Linux (the child reports it through a pipe).
    if (!proc.waitForStarted(10000)) {
        result.stderrText = str()->pick("git not available: ", "git no disponible: ") + proc.errorString().toStdString();
        result.exitCode = -1;
        proc.kill();
        co_return result;
    }
    if (proc.state() != QProcess::NotRunning) {
        const auto finished =
            co_await qCoro(&proc, &QProcess::finished, std::chrono::seconds(run->limitSeconds));
        if (!finished && proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(2000);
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

// One git command line. GCC 12 cannot take a braced list of literals inside a co_await.
template <typename... A>
std::vector<std::string> gitArgs(A&&... parts) {
    return {std::string(std::forward<A>(parts))...};
}

std::vector<std::string> withPaths(std::vector<std::string> args, const std::vector<std::string>& paths) {
    if (paths.empty()) return args;
    args.emplace_back("--");
    args.insert(args.end(), paths.begin(), paths.end());
    return args;
}

// Who the machine's user is, for commits made where git has no identity configured: the full
// name from the account (else the login name) and login@host, the address git itself would guess.
std::pair<std::string, std::string> accountIdentity() {
    std::string login;
    std::string fullName;
    if (const passwd* pw = getpwuid(getuid())) {
        login = pw->pw_name ? pw->pw_name : "";
        const std::string gecos = pw->pw_gecos ? pw->pw_gecos : "";
        fullName = trimmed(gecos.substr(0, gecos.find(',')));
    }
    if (login.empty()) login = qEnvironmentVariable("USER").toStdString();
    if (login.empty()) login = "tolvex";
    std::string host = QSysInfo::machineHostName().toStdString();
    if (host.empty()) host = "localhost";
    return {fullName.empty() ? login : fullName, login + "@" + host};
}

// Whether a parent folder of `folder` holds a ".git" entry (folder or file).
bool hasGitAbove(const std::string& folder) {
    QDir dir(QFileInfo(QString::fromStdString(folder)).absoluteFilePath());
    while (dir.cdUp())
        if (QFileInfo::exists(dir.filePath(QStringLiteral(".git")))) return true;
    return false;
}

bool saysNothingToCommit(const GitResult& r) {
    return toLowerAscii(r.message()).find("nothing to commit") != std::string::npos;
}

}  // namespace

// ---- the command runner ----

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

std::map<std::string, std::string> GitService::authEnv(const GitCredentials& credentials) {
    std::map<std::string, std::string> env{{"GIT_TERMINAL_PROMPT", "0"}};
    if (auto header = authHeader(credentials)) {
        // Passed for this command only: nothing reaches a configuration file or the command line.
        env["GIT_CONFIG_COUNT"] = "1";
        env["GIT_CONFIG_KEY_0"] = "http.extraHeader";
        env["GIT_CONFIG_VALUE_0"] = *header;
    }
    return env;
}

QCoro::Task<GitResult> GitService::exec(std::vector<std::string> args, bool network) {
    ProcessRun run;
    run.program = gitBin();
    run.args = std::move(args);
    run.cwd = path_;
    if (network) run.extraEnv = authEnv(credentials_);
    run.limitSeconds = network ? kNetworkLimitSeconds : kLocalLimitSeconds;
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

std::string GitService::sanitizeUrl(const std::string& url) {
    const std::string t = trimmed(url);
    QUrl parsed(QString::fromStdString(t), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.userInfo().isEmpty()) return t;
    parsed.setUserInfo(QString());
    return parsed.toString().toStdString();
}

QCoro::Task<GitResult> GitService::clone(std::string url, std::string folder, GitCredentials credentials) {
    ProcessRun run;
    run.program = gitBin();
    // "--" keeps an address that begins with "-" from being read as an option.
    run.args = {"clone", "--", sanitizeUrl(url), folder};
    run.cwd = safeCwd();
    run.extraEnv = authEnv(credentials);
    run.limitSeconds = kCloneLimitSeconds;
    run.timeoutText = str()->pick("The clone took too long (120s) and was canceled. Correct URL? VPN active?",
                                  "El clon tardó demasiado (120s) y se canceló. ¿URL correcta? ¿VPN activa?");
    auto shared = std::make_shared<const ProcessRun>(std::move(run));
    co_return co_await runShared(std::move(shared));
}

// ---- reading ----

QCoro::Task<bool> GitService::isRepo() {
    if (QFileInfo::exists(QString::fromStdString(joinPath(path_, ".git")))) co_return true;
    // A folder with no ".git" in it or above it is no work tree: git is not asked (it would
    // only fail and say so). GIT_DIR can place a repository anywhere: then git decides.
    if (qEnvironmentVariableIsEmpty("GIT_DIR") && !hasGitAbove(path_)) co_return false;
    auto args = gitArgs("rev-parse", "--is-inside-work-tree");
    const GitResult r = co_await run(std::move(args));
    co_return r.ok && trimmed(r.stdoutText) == "true";
}

QCoro::Task<std::string> GitService::currentBranch() {
    auto args = gitArgs("rev-parse", "--abbrev-ref", "HEAD");
    const GitResult r = co_await run(std::move(args));
    co_return r.ok ? trimmed(r.stdoutText) : std::string();
}

QCoro::Task<std::string> GitService::headSha() {
    auto args = gitArgs("rev-parse", "HEAD");
    const GitResult r = co_await run(std::move(args));
    co_return r.ok ? trimmed(r.stdoutText) : std::string();
}

QCoro::Task<std::optional<std::string>> GitService::upstream() {
    auto args = gitArgs("rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}");
    const GitResult r = co_await run(std::move(args));
    if (!r.ok) co_return std::nullopt;
    co_return trimmed(r.stdoutText);
}

std::vector<GitChange> GitService::parsePorcelain(const std::string& output) {
    std::vector<std::string> entries;
    size_t start = 0;
    while (start <= output.size()) {
        const size_t nul = output.find('\0', start);
        if (nul == std::string::npos) {
            entries.push_back(output.substr(start));
            break;
        }
        entries.push_back(output.substr(start, nul - start));
        start = nul + 1;
    }
    std::vector<GitChange> out;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& e = entries[i];
        if (e.size() < 3) continue;
        GitChange c;
        c.x = e[0];
        c.y = e[1];
        c.path = e.substr(3);
        if ((c.x == 'R' || c.x == 'C') && i + 1 < entries.size()) c.from = entries[++i];
        out.push_back(std::move(c));
    }
    return out;
}

QCoro::Task<std::vector<GitChange>> GitService::changes() {
    auto args = gitArgs("status", "--porcelain", "-z", "-uall");
    const GitResult r = co_await run(std::move(args));
    if (!r.ok) co_return std::vector<GitChange>{};
    co_return parsePorcelain(r.stdoutText);
}

QCoro::Task<std::pair<int, int>> GitService::aheadBehind() {
    auto args = gitArgs("rev-list", "--left-right", "--count", "@{u}...HEAD");
    const GitResult r = co_await run(std::move(args));
    if (!r.ok) co_return std::pair{0, 0};
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList parts = QString::fromStdString(trimmed(r.stdoutText)).split(blanks, Qt::SkipEmptyParts);
    if (parts.size() < 2) co_return std::pair{0, 0};
    // The left side counts the upstream's own commits (behind), the right side ours (ahead).
    co_return std::pair{parts[1].toInt(), parts[0].toInt()};
}

QCoro::Task<std::optional<std::string>> GitService::repoState() {
    auto args = gitArgs("rev-parse", "--git-dir");
    const GitResult r = co_await run(std::move(args));
    if (!r.ok) co_return std::nullopt;
    QString gitDir = QString::fromStdString(trimmed(r.stdoutText));
    if (QFileInfo(gitDir).isRelative()) gitDir = QString::fromStdString(joinPath(path_, gitDir.toStdString()));
    if (QFileInfo::exists(gitDir + QStringLiteral("/MERGE_HEAD"))) co_return std::string("merge");
    if (QFileInfo(gitDir + QStringLiteral("/rebase-merge")).isDir() ||
        QFileInfo(gitDir + QStringLiteral("/rebase-apply")).isDir())
        co_return std::string("rebase");
    co_return std::nullopt;
}

QCoro::Task<GitSnapshot> GitService::snapshot() {
    // Started together so that their commands queue in this order.
    auto branch = currentBranch();
    auto changed = changes();
    auto counts = aheadBehind();
    auto state = repoState();
    auto up = upstream();
    GitSnapshot s;
    s.branch = co_await std::move(branch);
    s.changes = co_await std::move(changed);
    const auto [ahead, behind] = co_await std::move(counts);
    s.ahead = ahead;
    s.behind = behind;
    s.state = co_await std::move(state);
    s.upstream = co_await std::move(up);
    co_return s;
}

QCoro::Task<RemoteProbe> GitService::probeRemote() {
    auto args = gitArgs("ls-remote", "--symref", "origin");
    const GitResult r = co_await run(std::move(args), true);
    co_return RemoteProbe::fromLsRemote(r);
}

// ---- changing ----

QCoro::Task<GitResult> GitService::init() {
    auto withMain = gitArgs("init", "-b", "main");
    GitResult r = co_await run(std::move(withMain));
    if (r.ok) co_return r;
    auto plain = gitArgs("init");
    co_return co_await run(std::move(plain));
}

QCoro::Task<GitResult> GitService::setRemoteUrl(std::string url) {
    const std::string address = sanitizeUrl(url);
    auto setUrl = gitArgs("remote", "set-url", "--", "origin", address);
    GitResult r = co_await run(std::move(setUrl));
    if (r.ok) co_return r;
    auto add = gitArgs("remote", "add", "--", "origin", address);
    co_return co_await run(std::move(add));
}

QCoro::Task<std::vector<std::string>> GitService::commitIdentityArgs() {
    auto author = gitArgs("var", "GIT_AUTHOR_IDENT");
    const GitResult authorKnown = co_await run(std::move(author));
    auto committer = gitArgs("var", "GIT_COMMITTER_IDENT");
    const GitResult committerKnown = co_await run(std::move(committer));
    if (authorKnown.ok && committerKnown.ok) co_return std::vector<std::string>{};
    // A machine where git was never told who the user is: a new user's first workspace must not
    // fail on that, so the commit carries the account's identity (configured parts are kept).
    auto nameGet = gitArgs("config", "--get", "user.name");
    const GitResult configuredName = co_await run(std::move(nameGet));
    auto emailGet = gitArgs("config", "--get", "user.email");
    const GitResult configuredEmail = co_await run(std::move(emailGet));
    const std::pair<std::string, std::string> account = accountIdentity();
    std::string name = configuredName.ok ? trimmed(configuredName.stdoutText) : std::string();
    std::string email = configuredEmail.ok ? trimmed(configuredEmail.stdoutText) : std::string();
    if (name.empty()) name = account.first;
    if (email.empty()) email = account.second;
    co_return gitArgs("-c", "user.name=" + name, "-c", "user.email=" + email);
}

QCoro::Task<GitResult> GitService::commitAll(std::string message, bool amend, std::vector<std::string> paths) {
    auto add = withPaths(gitArgs("add", "-A"), paths);
    GitResult added = co_await run(std::move(add));
    if (!added.ok) co_return added;
    auto args = co_await commitIdentityArgs();
    args.emplace_back("commit");
    if (amend) args.emplace_back("--amend");
    args.emplace_back("-m");
    args.push_back(message);
    if (!amend) args = withPaths(std::move(args), paths);
    co_return co_await run(std::move(args));
}

QCoro::Task<GitResult> GitService::renameBranch(std::string oldName, std::string newName) {
    auto args = gitArgs("branch", "-m", oldName, newName);
    co_return co_await run(std::move(args));
}

QCoro::Task<GitResult> GitService::fetch() {
    auto args = gitArgs("fetch", "--all", "--prune");
    co_return co_await run(std::move(args), true);
}

QCoro::Task<GitResult> GitService::pull() {
    const std::string branch = co_await currentBranch();
    auto bare = gitArgs("pull", "--rebase", "--autostash");
    if (branch.empty() || branch == "HEAD") co_return co_await run(std::move(bare), true);
    auto configGet = gitArgs("config", "--get", "branch." + branch + ".remote");
    const GitResult configured = co_await run(std::move(configGet));
    std::string remote = configured.ok ? trimmed(configured.stdoutText) : std::string();
    if (remote.empty()) remote = "origin";
    auto args = gitArgs("pull", "--rebase", "--autostash", remote, branch);
    co_return co_await run(std::move(args), true);
}

QCoro::Task<std::optional<std::string>> GitService::defaultRemote() {
    auto args = gitArgs("remote");
    const GitResult r = co_await run(std::move(args));
    if (!r.ok) co_return std::nullopt;
    std::vector<std::string> names;
    for (const QString& line : QString::fromStdString(r.stdoutText).split(u'\n')) {
        const QString t = line.trimmed();
        if (!t.isEmpty()) names.push_back(t.toStdString());
    }
    if (names.empty()) co_return std::nullopt;
    for (const auto& n : names)
        if (n == "origin") co_return n;
    co_return names.front();
}

QCoro::Task<GitResult> GitService::push() {
    auto args = gitArgs("push");
    if (!co_await upstream()) {
        const std::string branch = co_await currentBranch();
        const auto remote = co_await defaultRemote();
        if (!branch.empty() && branch != "HEAD" && remote) args = gitArgs("push", "-u", *remote, branch);
    }
    co_return co_await run(std::move(args), true);
}

QCoro::Task<GitResult> GitService::syncPush(std::string message) {
    const std::vector<std::string> allPaths;
    GitResult committed = co_await commitAll(message, false, allPaths);
    if (!committed.ok && !saysNothingToCommit(committed)) co_return committed;
    GitResult pulled = co_await pull();
    if (!pulled.ok) co_return pulled;
    co_return co_await push();
}

QCoro::Task<GitResult> GitService::syncPushPaths(std::string message, std::vector<std::string> paths) {
    if (paths.empty()) co_return GitResult::failure("sin archivos que subir", 0);
    auto add = withPaths(gitArgs("add", "-A"), paths);
    GitResult added = co_await run(std::move(add));
    if (!added.ok) co_return added;
    auto commit = co_await commitIdentityArgs();
    commit.emplace_back("commit");
    commit.emplace_back("-m");
    commit.push_back(message);
    commit = withPaths(std::move(commit), paths);
    GitResult committed = co_await run(std::move(commit));
    if (!committed.ok && !saysNothingToCommit(committed)) co_return committed;
    GitResult pulled = co_await pull();
    if (!pulled.ok) co_return pulled;
    co_return co_await push();
}

}  // namespace tolvex
