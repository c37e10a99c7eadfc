/*
 * Reads the work tree's status into public fields and runs pulls and pushes as coroutines. The
 * object may be destroyed while one is suspended, so code that touches members after an await
 * first tests a QPointer. Status reads share one flight: calls that arrive during a read wait for
 * it and cause one more read afterwards. Pulls and pushes go through runSync, which holds `busy`
 * until the status read that follows them is over. One timer debounces refreshes, another repeats
 * the remote check.
 */
#include "state/git_state.h"

#include <QPromise>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <qcoro/qcorofuture.h>

#include <exception>

#include "core/clock.h"
#include "core/log.h"
#include "core/spawn.h"
#include "l10n/strings.h"

namespace tolvex {

// One status read, shared by its waiters. The promise is started on construction, so the future
// stays unfinished until finish() is called on it.
struct GitState::Flight {
    QPromise<void> promise;
    QFuture<void> future;
    Flight() {
        promise.start();
        future = promise.future();
    }
};

GitState::GitState(GitStateHooks hooks, QObject* parent) : Observable(parent), hooks_(std::move(hooks)) {}

// A suspended read holds its own share of the flight and calls finish() again later, which does
// nothing on a finished promise.
GitState::~GitState() {
    dispose();
    // Waiters of a read in flight must not hang on a promise that dies unfinished.
    if (reading_) reading_->promise.finish();
}

void GitState::dispose() {
    refreshTimer_.reset();
    remoteTimer_.reset();
    disconnect(this, &Observable::changed, nullptr, nullptr);
}

std::string gitMsgName(GitMsg value) {
    switch (value) {
    case GitMsg::none: return "GitMsg.none";
    case GitMsg::syncing: return "GitMsg.syncing";
    case GitMsg::updated: return "GitMsg.updated";
    case GitMsg::pushing: return "GitMsg.pushing";
    case GitMsg::pushed: return "GitMsg.pushed";
    case GitMsg::syncError: return "GitMsg.syncError";
    case GitMsg::pushError: return "GitMsg.pushError";
    }
    // Reached only by a value outside the enumerators above.
    return "GitMsg.none";
}

bool GitState::refreshPending() const { return refreshTimer_ && refreshTimer_->active(); }
bool GitState::remoteCheckScheduled() const { return remoteTimer_ && remoteTimer_->active(); }

// An unset hook counts as no repository, so a state built with default hooks answers false.
bool GitState::hasRepository() const { return hooks_.repositoryPath && hooks_.repositoryPath().has_value(); }

std::shared_ptr<GitApi> GitState::git() const {
    const auto path = hooks_.repositoryPath ? hooks_.repositoryPath() : std::nullopt;
    if (!path) return nullptr;
    return makeGitApi(*path, ConnectionStore::credentials());
}

void GitState::refreshGitStatusSoon() {
    // Dropping the old timer restarts the wait: with calls at 0 and 400 ms, the read starts at
    // 1000 ms.
    refreshTimer_.reset();
    if (!hooks_.repositoryPath || !hooks_.repositoryPath()) return;
    QPointer<GitState> self(this);
    refreshTimer_ = Clock::instance().singleShot(kRefreshDebounceMs, [self] {
        if (self) spawn(self->refreshGitStatus(), "git status refresh");
    });
}

QCoro::Task<void> GitState::refreshGitStatus() {
    // This read also serves a refresh still waiting in the debounce timer.
    refreshTimer_.reset();
    std::shared_ptr<Flight> serving = reading_;
    if (serving) {
        // The read under way may have looked at the work tree before the caller's change, so
        // another follows it. Several calls set the same flag and share that one read; each of
        // them waits only for the read under way.
        again_ = true;
    } else {
        serving = startRead();
    }
    // Only locals are used from here on, since the object may be destroyed during the wait.
    QFuture<void> done = serving->future;
    if (!done.isFinished()) co_await done;
}

std::shared_ptr<GitState::Flight> GitState::startRead() {
    auto flight = std::make_shared<Flight>();
    // Set before the spawn: a read that ends at once compares reading_ with its own flight to
    // clear it. Set afterwards, a finished flight would stay there and no later call would start a
    // read.
    reading_ = flight;
    ++readCount_;
    // May finish before it returns (no repository path): the caller holds the flight itself.
    spawn(runRead(flight), "git status read");
    return flight;
}

QCoro::Task<void> GitState::runRead(std::shared_ptr<Flight> flight) {
    QPointer<GitState> self(this);
    try {
        co_await readGitStatus();
    } catch (const std::exception& e) {
        qCWarning(lcGit, "status read failed: %s", e.what());
    }
    // Reached after a failed read too, so its waiters are released either way.
    flight->promise.finish();
    if (!self || self->reading_ != flight) co_return;
    reading_.reset();
    if (again_) {
        // Cleared before the next read starts, so that calls made during that read can ask for one
        // more.
        again_ = false;
        startRead();
    }
}

QCoro::Task<void> GitState::readGitStatus() {
    QPointer<GitState> self(this);
    auto api = git();
    if (!api) co_return;
    const bool repo = co_await api->isRepo();
    if (!self) co_return;
    if (repo) {
        GitSnapshot snap = co_await api->snapshot();
        if (!self) co_return;
        // Only the branch and the three counts take part: main with 3 changes, 1 ahead and 0
        // behind gives "main/3/1/0". Swapping one changed file for another replaces lastSnapshot
        // but leaves `revision` as it is.
        auto fingerprint = [this] {
            return branch + "/" + std::to_string(changeCount) + "/" + std::to_string(ahead) + "/" +
                std::to_string(behind);
        };
        const std::string before = fingerprint();
        branch = snap.branch;
        changeCount = static_cast<int>(snap.changes.size());
        ahead = snap.ahead;
        behind = snap.behind;
        // Moved last, because the fields above are taken from it.
        lastSnapshot = std::move(snap);
        if (fingerprint() != before) ++revision;
    }
    notifyListeners();
}

void GitState::startRemoteCheck() {
    // An earlier chain of ticks ends here even when no connection is configured.
    remoteTimer_.reset();
    if (!ConnectionStore::isConfigured()) return;
    spawn(checkRemote(), "git remote check");
    scheduleRemoteTick();
}

// Each single shot arms its successor when it fires, without waiting for the check, so resetting
// remoteTimer_ ends the whole chain. The first repeat comes three minutes after the start.
void GitState::scheduleRemoteTick() {
    QPointer<GitState> self(this);
    remoteTimer_ = Clock::instance().singleShot(kRemoteCheckMs, [self] {
        if (!self) return;
        spawn(self->checkRemote(), "git remote check");
        self->scheduleRemoteTick();
    });
}

QCoro::Task<void> GitState::checkRemote() {
    QPointer<GitState> self(this);
    auto api = git();
    // A check that falls into a running sync is skipped; the next tick tries again.
    if (!api || busy || !ConnectionStore::isConfigured()) co_return;
    const GitResult fetched = co_await api->fetch();
    // The fetch runs outside runSync, so a failed one changes neither `msg` nor errorText.
    if (!self || !fetched.ok) co_return;
    co_await refreshGitStatus();
    if (self) notifyListeners();
}

QCoro::Task<void> GitState::statusInBackground(bool autoFetch) {
    QPointer<GitState> self(this);
    try {
        co_await refreshGitStatus();
        if (!self) co_return;
        if (autoFetch && ConnectionStore::isConfigured()) {
            // The result is not looked at: a failed pull has left its text in errorText, and the
            // status is read again either way.
            co_await fetchChanges();
            if (!self) co_return;
            co_await refreshGitStatus();
            if (!self) co_return;
        }
        // "Unpushed" means nothing in a repository with nowhere to push to.
        if (changeCount > 0 && hasRemote()) {
            const auto l10n = str();
            const std::string n = std::to_string(changeCount);
            const std::string text = changeCount == 1
                ? l10n->pick("You have 1 unpushed file · ⬆️ button top right",
                             "Tienes 1 archivo sin subir al equipo · botón ⬆️ arriba a la derecha")
                : l10n->pick("You have " + n + " unpushed files · ⬆️ button top right",
                             "Tienes " + n + " archivos sin subir al equipo · botón ⬆️ arriba a la derecha");
            if (hooks_.announce) hooks_.announce(text);
            notifyListeners();
        }
    } catch (const std::exception& e) {
        qCWarning(lcGit, "first status read failed: %s", e.what());
    }
}

void GitState::clearSyncError() {
    // Only the two failures are cleared; a running or successful sync keeps its message.
    if (msg != GitMsg::syncError && msg != GitMsg::pushError) return;
    msg = GitMsg::none;
    errorText.reset();
    notifyListeners();
}

std::optional<GitResult> GitState::refusal() const {
    const auto l10n = str();
    if (!hooks_.repositoryPath || !hooks_.repositoryPath())
        return GitResult::failure(l10n->pick("No repository open", "No hay repositorio abierto"), 0);
    if (busy)
        return GitResult::failure(l10n->pick("A sync is already in progress", "Ya hay una sincronización en curso"),
                                  0);
    return std::nullopt;
}

// `step` is taken by value so that it lives in this frame: a lambda coroutine reads its captures
// through the closure object, which must outlast its suspensions.
QCoro::Task<GitResult> GitState::runSync(GitMsg running, GitMsg succeeded, GitMsg failed, SyncStep step) {
    // A refusal returns before `msg` or errorText change, so the message of a sync under way
    // stays.
    if (auto refused = refusal()) co_return *refused;
    // Tested and set in one synchronous step, before anything is awaited or called out: no
    // second sync can pass the test from here on.
    busy = true;
    QPointer<GitState> self(this);
    GitResult result;
    try {
        auto api = git();
        // The tabs' saves are written here, before the backend reads the work tree.
        if (hooks_.flushDirtyTabs) hooks_.flushDirtyTabs();
        msg = running;
        errorText.reset();
        notifyListeners();
        // `api` is a local of this frame, so the reference holds until the step ends.
        result = co_await step(*api);
        if (!self) co_return result;
        if (result.ok) {
            msg = succeeded;
        } else {
            msg = failed;
            errorText = result.hint().value_or(shortGitError(result.message()));
        }
    } catch (const std::exception& e) {
        if (!self) co_return GitResult::failure(e.what(), -1);
        msg = failed;
        errorText = shortGitError(e.what());
        result = GitResult::failure(e.what(), -1);
    }
    // The status is read again after every sync, successful or not.
    co_await refreshGitStatus();
    if (!self) co_return result;
    // Cleared after the wait for the status, so a new sync is refused until then.
    busy = false;
    notifyListeners();
    co_return result;
}

QCoro::Task<GitResult> GitState::fetchChanges() {
    QPointer<GitState> self(this);
    // Named, not a temporary of the awaited call: GCC 12 destroys such temporaries twice.
    SyncStep step = [this, self](GitApi& api) -> QCoro::Task<GitResult> {
        // HEAD is read on both sides of the pull to see whether it moved. The reload is awaited
        // inside the step, so `updated` shows only after it, and an exception from it counts as a
        // failed sync.
        const std::string before = co_await api.headSha();
        GitResult pulled = co_await api.pull();
        if (!self || !pulled.ok) co_return pulled;
        const std::string after = co_await api.headSha();
        // Reloaded only when the pull moved HEAD, or when HEAD cannot be read any more.
        if (self && (after != before || after.empty()) && hooks_.reloadWorkspace) co_await hooks_.reloadWorkspace();
        co_return pulled;
    };
    co_return co_await runSync(GitMsg::syncing, GitMsg::updated, GitMsg::syncError, std::move(step));
}

QCoro::Task<GitResult> GitState::pushChanges(std::string message) {
    // Named, not a temporary of the awaited call: GCC 12 destroys such temporaries twice.
    SyncStep step = [message](GitApi& api) { return api.syncPush(message); };
    co_return co_await runSync(GitMsg::pushing, GitMsg::pushed, GitMsg::pushError, std::move(step));
}

QCoro::Task<GitResult> GitState::pushChangesOnly(std::string message, std::vector<std::string> paths) {
    // Refused before runSync, so no tab is saved and the status message stays.
    if (paths.empty()) {
        const std::string refused = str()->pick("No files to push", "Sin archivos que subir");
        co_return GitResult::failure(refused, -1);
    }
    SyncStep step = [message, paths](GitApi& api) { return api.syncPushPaths(message, paths); };
    co_return co_await runSync(GitMsg::pushing, GitMsg::pushed, GitMsg::pushError, std::move(step));
}

// Looks from the top for a line that names a failure, then from the bottom for the last line that
// is not noise, and falls back to a fixed text. For "Permission denied" followed by "hint: try
// again", the second search skips the hint and gives "Permission denied".
std::string GitState::shortGitError(const std::string& text) {
    // Matches a ref update such as "1a2b3c4..5d6e7f8 main -> origin/main".
    static const QRegularExpression refUpdate(QStringLiteral("^[0-9a-f]{7,}\\.\\."));
    std::vector<QString> lines;
    for (const QString& raw : QString::fromStdString(text).split(u'\n')) {
        const QString t = raw.trimmed();
        if (!t.isEmpty()) lines.push_back(t);
    }
    QString chosen;
    for (const QString& line : lines) {
        // Lower case serves the comparison only; the chosen line keeps its own case.
        const QString lower = line.toLower();
        if (lower.startsWith(QStringLiteral("fatal:")) || lower.startsWith(QStringLiteral("error:")) ||
            lower.contains(QStringLiteral("rejected")) || lower.contains(QStringLiteral("conflict"))) {
            chosen = line;
            break;
        }
    }
    if (chosen.isEmpty()) {
        // Entries must be lower case, since they are compared with the lowered line; "desde " is
        // the Spanish "from ".
        static const char* noise[] = {"desde ", "from ", "remote:", "* branch", "* [", "warning:", "hint:"};
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            const QString lower = it->toLower();
            bool isNoise = refUpdate.match(lower).hasMatch();
            for (const char* n : noise) isNoise = isNoise || lower.startsWith(QLatin1String(n));
            if (!isNoise) {
                chosen = *it;
                break;
            }
        }
    }
    if (chosen.isEmpty()) return str()->pick("Sync failed", "Error al sincronizar");
    // A line of 70 UTF-16 units passes whole; one of 71 becomes 67 and an ellipsis.
    if (chosen.size() <= 70) return chosen.toStdString();
    return QString(chosen.left(67) + QChar(0x2026)).toStdString();
}

}  // namespace tolvex
