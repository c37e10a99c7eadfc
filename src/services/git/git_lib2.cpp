/*
 * Carries out Git operations by sending a named request with positional arguments and unwrapping
 * the std::any that comes back. Most methods only pack their arguments and go through call or rpc,
 * which serve the request in place when already in the worker and otherwise hand it to GitWorker.
 * Writing operations on one path wait for each other through a chain of gates kept per path;
 * reading ones skip the chain. clone and testConnection call GitWorker directly with the
 * credentials they are given. Argument order and answer type are an agreement with the side that
 * serves the request, and the compiler checks neither.
 */
#include "services/git/git_lib2.h"

#include <QFuture>
#include <QLoggingCategory>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <map>
#include <memory>

#include "core/spawn.h"
#include "core/text_util.h"
#include "l10n/strings.h"
#include "services/git/git_library.h"
#include "services/git/git_service.h"

namespace tolvex {

namespace {

Q_LOGGING_CATEGORY(lcGit2, "tolvex.git2")

// The completion of the last writing operation sent for a path (UI thread only).
struct WriteGate {
    // Started in rpc and finished in releaseWriteGate; the next writer for the path waits on its
    // future.
    QPromise<void> done;
};
// Holds the newest gate for each path, the tail of the queue, and not every gate in it. There is
// no mutex, so access must stay on the one thread.
std::map<std::string, std::shared_ptr<WriteGate>>& indexLock() {
    static std::map<std::string, std::shared_ptr<WriteGate>> locks;
    return locks;
}

void releaseWriteGate(const std::string& path, const std::shared_ptr<WriteGate>& mine) {
    mine->done.finish();
    auto& locks = indexLock();
    // Removes the entry only while it is still this writer's. If a later writer has already put
    // its own gate there, erasing it would let the next one start without waiting.
    if (auto it = locks.find(path); it != locks.end() && it->second == mine) locks.erase(it);
}

// A writer's answer may come before its work has ended (a network call answered at its time
// limit): the path stays locked until the worker says the work is over.
QCoro::Task<void> releaseWriteGateWhenEnded(QFuture<void> ended, std::string path, std::shared_ptr<WriteGate> mine) {
    // The parameters are taken by value because this runs on after the rpc call that spawned it
    // has returned.
    co_await ended;
    releaseWriteGate(path, mine);
}

}  // namespace

// T must be exactly the type stored in the answer, since any_cast converts nothing and throws
// std::bad_any_cast on a mismatch or an empty answer.
template <typename T>
QCoro::Task<T> Lib2Git::call(std::string op, GitArgs args) {
    std::any answer = co_await rpc(std::move(op), std::move(args));
    co_return std::any_cast<T>(answer);
}

// Takes one of three ways: served in place inside the worker, sent straight off for a reading
// operation, or queued behind earlier writers of the same path. Members are read only before the
// first co_await.
QCoro::Task<std::any> Lib2Git::rpc(std::string op, GitArgs args) {
    // Copies: the object may be gone before the answer comes.
    const std::string path = path_;
    const GitCredentials creds = credentials_;
    // Has to stay ahead of the gate code, whose map belongs to the UI thread. No gate is taken
    // here and nothing is awaited.
    if (inWorker_) {
        GitRequest request{op, path, creds, std::move(args), false, {}, std::nullopt};
        co_return GitLibrary::serve(request);
    }
    if (!GitWorker::isWritingOp(op)) {
        std::any answer = co_await GitWorker::run(path, creds, std::move(op), std::move(args));
        co_return answer;
    }
    auto& locks = indexLock();
    std::shared_ptr<WriteGate> previous;
    if (auto it = locks.find(path); it != locks.end()) previous = it->second;
    auto mine = std::make_shared<WriteGate>();
    mine->done.start();
    // There is no co_await between looking up the previous gate and storing this one, so two
    // writers cannot both queue behind the same gate. With writers A, B and C, B waits for A and C
    // waits for B, which keeps the order of arrival.
    locks[path] = mine;
    if (previous) {
        // The shared pointer keeps the earlier gate alive even after its writer has removed it
        // from the map.
        QFuture<void> before = previous->done.future();
        co_await before;
    }
    // A failure is kept and thrown again only after the gate has been dealt with. If it left the
    // function at once, the gate would never finish and later writers for the path would wait for
    // good.
    std::exception_ptr error;
    std::any answer;
    // Shared with GitWorker::run, through which the worker can report the real end of the work
    // apart from the answer.
    auto ended = std::make_shared<QFuture<void>>();
    try {
        answer = co_await GitWorker::run(path, creds, std::move(op), std::move(args), std::nullopt, ended);
    } catch (...) {
        error = std::current_exception();
    }
    // If the work is still going on, a detached task takes over the gate: the caller gets its
    // answer now while the next writer keeps waiting. Otherwise the gate opens here.
    if (ended->isValid() && !ended->isFinished()) spawn(releaseWriteGateWhenEnded(*ended, path, mine), "git write lock");
    else releaseWriteGate(path, mine);
    if (error) std::rethrow_exception(error);
    co_return answer;
}

QCoro::Task<bool> Lib2Git::isRepo() { co_return co_await call<bool>("isRepo"); }

QCoro::Task<GitSnapshot> Lib2Git::snapshot() {
    // Unlike the other queries, this one swallows failures: the caller gets a default GitSnapshot
    // and the reason appears only in the debug log.
    try {
        co_return co_await call<GitSnapshot>("snapshot");
    } catch (const std::exception& e) {
        qCDebug(lcGit2, "[git2] snapshot: %s", e.what());
    }
    co_return GitSnapshot{};
}

QCoro::Task<std::string> Lib2Git::currentBranch() { co_return co_await call<std::string>("currentBranch"); }
QCoro::Task<std::string> Lib2Git::headSha() { co_return co_await call<std::string>("headSha"); }
QCoro::Task<std::optional<std::string>> Lib2Git::upstream() {
    co_return co_await call<std::optional<std::string>>("upstream");
}
QCoro::Task<std::optional<std::string>> Lib2Git::originUrl() {
    co_return co_await call<std::optional<std::string>>("originUrl");
}

QCoro::Task<RemoteProbe> Lib2Git::probeRemote() {
    const GitResult raw = co_await call<GitResult>("probeRemote");
    // The worker delivers the raw result; reading it as a RemoteProbe happens on this side.
    co_return RemoteProbe::fromLsRemote(raw);
}

QCoro::Task<std::vector<GitChange>> Lib2Git::changes() {
    co_return co_await call<std::vector<GitChange>>("changes");
}
QCoro::Task<std::pair<int, int>> Lib2Git::aheadBehind() { co_return co_await call<std::pair<int, int>>("aheadBehind"); }
QCoro::Task<std::optional<std::string>> Lib2Git::repoState() {
    co_return co_await call<std::optional<std::string>>("repoState");
}
QCoro::Task<std::vector<std::string>> Lib2Git::branches() {
    co_return co_await call<std::vector<std::string>>("branches");
}
QCoro::Task<std::vector<GitBranch>> Lib2Git::branchesDetailed() {
    co_return co_await call<std::vector<GitBranch>>("branchesDetailed");
}
QCoro::Task<std::vector<GitStash>> Lib2Git::stashList() {
    co_return co_await call<std::vector<GitStash>>("stashList");
}

QCoro::Task<std::vector<GitCommit>> Lib2Git::log(bool all, int max, std::optional<std::string> branch) {
    // The order sent differs from the parameter order: log(true, 50, nullopt) becomes 50, an empty
    // argument, true. The empty argument stands for "no branch given", and max is widened to long
    // long to match the argument type.
    GitArgs args{GitArg(static_cast<long long>(max)), branch ? GitArg(*branch) : GitArg(), GitArg(all)};
    co_return co_await call<std::vector<GitCommit>>("log", std::move(args));
}

QCoro::Task<std::string> Lib2Git::diff(std::string path) {
    GitArgs args{GitArg(std::move(path))};
    co_return co_await call<std::string>("diff", std::move(args));
}
// Only the path of the change is used; its other fields have no effect on the diff.
QCoro::Task<std::string> Lib2Git::diffChange(GitChange change) { co_return co_await diff(change.path); }
QCoro::Task<std::string> Lib2Git::lastCommit() { co_return co_await call<std::string>("lastCommit"); }
QCoro::Task<GitResult> Lib2Git::status() { co_return co_await call<GitResult>("status"); }

QCoro::Task<std::string> Lib2Git::commitDiff(std::string hash, std::optional<std::string> path) {
    // An empty second argument means that no path was given.
    GitArgs args{GitArg(std::move(hash)), path ? GitArg(*path) : GitArg()};
    co_return co_await call<std::string>("commitDiff", std::move(args));
}

QCoro::Task<std::optional<GitCommitDetail>> Lib2Git::commitDetail(std::string hash) {
    GitArgs args{GitArg(std::move(hash))};
    // The worker answers nothing at all for a commit it cannot read.
    std::any answer = co_await rpc("commitDetail", std::move(args));
    // This is why the method uses rpc and not call: any_cast on an empty answer would throw
    // instead of giving nullopt.
    if (!answer.has_value()) co_return std::nullopt;
    // The pointer form of any_cast gives null on a mismatch, so both a plain detail and an
    // optional one are accepted; another type throws in the line below.
    if (auto* detail = std::any_cast<GitCommitDetail>(&answer)) co_return *detail;
    co_return std::any_cast<std::optional<GitCommitDetail>>(answer);
}

QCoro::Task<std::string> Lib2Git::branchDiff(std::string branch) {
    GitArgs args{GitArg(std::move(branch))};
    co_return co_await call<std::string>("branchDiff", std::move(args));
}

QCoro::Task<std::optional<std::string>> Lib2Git::validateBranchName(std::string name) {
    // Answered here without a request. The returned text is the message to show, and nullopt means
    // no objection; a name of blanks alone counts as missing.
    if (trimmed(name).empty()) co_return str()->pick("Enter a name for the branch", "Escribe un nombre para la rama");
    co_return std::nullopt;
}

QCoro::Task<GitResult> Lib2Git::init() { co_return co_await call<GitResult>("init"); }
QCoro::Task<GitResult> Lib2Git::setRemoteUrl(std::string url) {
    GitArgs args{GitArg(std::move(url))};
    co_return co_await call<GitResult>("setRemoteUrl", std::move(args));
}
QCoro::Task<GitResult> Lib2Git::commitAll(std::string message, bool amend, std::vector<std::string> paths) {
    // The worker gets a list with at least one entry; "." as a pathspec covers the whole directory
    // tree.
    if (paths.empty()) paths = {"."};
    GitArgs args{GitArg(std::move(message)), GitArg(amend), GitArg(std::move(paths))};
    co_return co_await call<GitResult>("commitAll", std::move(args));
}
QCoro::Task<GitResult> Lib2Git::discard(std::string path) {
    GitArgs args{GitArg(std::move(path))};
    co_return co_await call<GitResult>("discard", std::move(args));
}
QCoro::Task<GitResult> Lib2Git::discardChange(GitChange change) { co_return co_await discard(change.path); }
QCoro::Task<GitResult> Lib2Git::discardAll() { co_return co_await call<GitResult>("discardAll"); }
QCoro::Task<GitResult> Lib2Git::merge(std::string branch) {
    GitArgs args{GitArg(std::move(branch))};
    co_return co_await call<GitResult>("merge", std::move(args));
}
QCoro::Task<GitResult> Lib2Git::abortMerge() { co_return co_await call<GitResult>("abortMerge"); }
QCoro::Task<GitResult> Lib2Git::resolveConflict(std::string path, bool ours) {
    GitArgs args{GitArg(std::move(path)), GitArg(ours)};
    co_return co_await call<GitResult>("resolveConflict", std::move(args));
}
QCoro::Task<GitResult> Lib2Git::createBranch(std::string name, std::optional<std::string> from) {
    GitArgs args{GitArg(std::move(name)), from ? GitArg(*from) : GitArg()};
    co_return co_await call<GitResult>("createBranch", std::move(args));
}
QCoro::Task<GitResult> Lib2Git::deleteBranch(std::string name, bool force) {
    GitArgs args{GitArg(std::move(name)), GitArg(force)};
    co_return co_await call<GitResult>("deleteBranch", std::move(args));
}
QCoro::Task<GitResult> Lib2Git::switchBranch(std::string name, bool autostash) {
    GitArgs args{GitArg(std::move(name)), GitArg(autostash)};
    co_return co_await call<GitResult>("switchBranch", std::move(args));
}
QCoro::Task<GitResult> Lib2Git::stashPush(std::string message, std::vector<std::string> paths) {
    // Here an empty list is sent as an empty argument, unlike in commitAll, which replaces it with
    // ".".
    GitArgs args{GitArg(std::move(message)), paths.empty() ? GitArg() : GitArg(std::move(paths))};
    co_return co_await call<GitResult>("stashPush", std::move(args));
}
QCoro::Task<GitResult> Lib2Git::stashPop(std::string id) {
    GitArgs args{GitArg(std::move(id))};
    co_return co_await call<GitResult>("stashPop", std::move(args));
}
QCoro::Task<GitResult> Lib2Git::stashDrop(std::string id) {
    GitArgs args{GitArg(std::move(id))};
    co_return co_await call<GitResult>("stashDrop", std::move(args));
}
QCoro::Task<GitResult> Lib2Git::renameBranch(std::string oldName, std::string newName) {
    GitArgs args{GitArg(std::move(oldName)), GitArg(std::move(newName))};
    co_return co_await call<GitResult>("renameBranch", std::move(args));
}
QCoro::Task<GitResult> Lib2Git::fetch() { co_return co_await call<GitResult>("fetch"); }
QCoro::Task<GitResult> Lib2Git::pull() { co_return co_await call<GitResult>("pull"); }
QCoro::Task<GitResult> Lib2Git::push() { co_return co_await call<GitResult>("push"); }
QCoro::Task<GitResult> Lib2Git::pushBranch(std::string branch) {
    GitArgs args{GitArg(std::move(branch))};
    co_return co_await call<GitResult>("pushBranch", std::move(args));
}
QCoro::Task<GitResult> Lib2Git::syncPush(std::string message) {
    GitArgs args{GitArg(std::move(message))};
    co_return co_await call<GitResult>("syncPush", std::move(args));
}
// Answers at once without asking the worker, in the same result type as the working operations, so
// callers need no separate path for it.
QCoro::Task<GitResult> Lib2Git::syncPushPaths(std::string, std::vector<std::string>) {
    co_return GitResult::notAvailable();
}
QCoro::Task<GitResult> Lib2Git::stashApply(std::string id) {
    GitArgs args{GitArg(std::move(id))};
    co_return co_await call<GitResult>("stashApply", std::move(args));
}
QCoro::Task<GitResult> Lib2Git::abortRebase() { co_return GitResult::notAvailable(); }
QCoro::Task<GitResult> Lib2Git::continueRebase() { co_return GitResult::notAvailable(); }

QCoro::Task<GitResult> Lib2Git::checkoutRemote(std::string remoteBranch, bool autostash) {
    const auto slash = remoteBranch.find('/');
    // Needs a remote and a branch name around the first slash: "origin/main" and
    // "origin/feature/x" go on, while "main" and "origin/" are turned down before a request is
    // sent. The name is then passed on whole.
    if (slash == std::string::npos || slash + 1 >= remoteBranch.size()) co_return GitResult::notAvailable();
    GitArgs args{GitArg(std::move(remoteBranch)), GitArg(autostash)};
    co_return co_await call<GitResult>("checkoutRemote", std::move(args));
}

QCoro::Task<GitResult> Lib2Git::clone(std::string url, std::string folder, GitCredentials credentials) {
    GitArgs args{GitArg(GitService::sanitizeUrl(url))};
    // The target folder takes the place of the repository path. This bypasses rpc, so a clone
    // neither waits for a write gate nor holds one.
    std::any answer = co_await GitWorker::run(std::move(folder), std::move(credentials), "clone", std::move(args));
    co_return std::any_cast<GitResult>(answer);
}

QCoro::Task<GitResult> Lib2Git::testConnection(std::string url, bool insecure, GitCredentials credentials) {
    GitArgs args{GitArg(GitService::sanitizeUrl(url))};
    // No repository is involved, so the path is left empty. The insecure setting travels with this
    // one request, where rpc passes nullopt.
    std::any answer =
        co_await GitWorker::run(std::string(), std::move(credentials), "testConnection", std::move(args), insecure);
    co_return std::any_cast<GitResult>(answer);
}

void Lib2Git::closeRepo(const std::string& path) { GitLibrary::close(path); }
void Lib2Git::closeAllReposLocal() { GitLibrary::closeAll(); }

// Closes what this side holds through GitLibrary and then has GitWorker do its own closing;
// closeAllReposLocal does only the first half.
void Lib2Git::closeAllRepos() {
    closeAllReposLocal();
    GitWorker::closeAll();
}

}  // namespace tolvex
