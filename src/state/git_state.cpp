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

struct GitState::Flight {
    QPromise<void> promise;
    QFuture<void> future;
    Flight() {
        promise.start();
        future = promise.future();
    }
};

GitState::GitState(GitStateHooks hooks, QObject* parent) : Observable(parent), hooks_(std::move(hooks)) {}

GitState::~GitState() {
    dispose();
    // Waiters of a read in flight must not hang on a promise that dies unfinished.
    if (reading_) reading_->promise.finish();
}

void GitState::dispose() {
    refreshTimer_.reset();
    remoteTimer_.reset();
}

bool GitState::refreshPending() const { return refreshTimer_ && refreshTimer_->active(); }
bool GitState::remoteCheckScheduled() const { return remoteTimer_ && remoteTimer_->active(); }

std::shared_ptr<GitApi> GitState::git() const {
    const auto path = hooks_.repositoryPath ? hooks_.repositoryPath() : std::nullopt;
    if (!path) return nullptr;
    return makeGitApi(*path, ConnectionStore::credentials());
}

void GitState::refreshGitStatusSoon() {
    refreshTimer_.reset();
    if (!hooks_.repositoryPath || !hooks_.repositoryPath()) return;
    QPointer<GitState> self(this);
    refreshTimer_ = Clock::instance().singleShot(kRefreshDebounceMs, [self] {
        if (self) spawn(self->refreshGitStatus(), "git status refresh");
    });
}

QCoro::Task<void> GitState::refreshGitStatus() {
    refreshTimer_.reset();
    std::shared_ptr<Flight> serving = reading_;
    if (serving) {
        again_ = true;
    } else {
        serving = startRead();
    }
    QFuture<void> done = serving->future;
    if (!done.isFinished()) co_await done;
}

std::shared_ptr<GitState::Flight> GitState::startRead() {
    auto flight = std::make_shared<Flight>();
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
    flight->promise.finish();
    if (!self || self->reading_ != flight) co_return;
    reading_.reset();
    if (again_) {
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
        auto fingerprint = [this] {
            return branch + "/" + std::to_string(changeCount) + "/" + std::to_string(ahead) + "/" +
                std::to_string(behind);
        };
        const std::string before = fingerprint();
        branch = snap.branch;
        changeCount = static_cast<int>(snap.changes.size());
        ahead = snap.ahead;
        behind = snap.behind;
        lastSnapshot = std::move(snap);
        if (fingerprint() != before) ++revision;
    }
    notifyListeners();
}

void GitState::startRemoteCheck() {
    remoteTimer_.reset();
    if (!ConnectionStore::isConfigured()) return;
    spawn(checkRemote(), "git remote check");
    scheduleRemoteTick();
}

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
    if (!api || busy || !ConnectionStore::isConfigured()) co_return;
    const GitResult fetched = co_await api->fetch();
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
            co_await fetchChanges();
            if (!self) co_return;
            co_await refreshGitStatus();
            if (!self) co_return;
        }
        if (changeCount > 0) {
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

std::optional<GitResult> GitState::refusal() const {
    const auto l10n = str();
    if (!hooks_.repositoryPath || !hooks_.repositoryPath())
        return GitResult::failure(l10n->pick("No repository open", "No hay repositorio abierto"), 0);
    if (busy)
        return GitResult::failure(l10n->pick("A sync is already in progress", "Ya hay una sincronización en curso"),
                                  0);
    return std::nullopt;
}

QCoro::Task<GitResult> GitState::fetchChanges() {
    if (auto refused = refusal()) co_return *refused;
    auto api = git();
    QPointer<GitState> self(this);
    if (hooks_.flushDirtyTabs) hooks_.flushDirtyTabs();
    busy = true;
    msg = GitMsg::syncing;
    errorText.reset();
    notifyListeners();
    GitResult result;
    try {
        const std::string before = co_await api->headSha();
        result = co_await api->pull();
        if (!self) co_return result;
        if (result.ok) {
            const std::string after = co_await api->headSha();
            if (!self) co_return result;
            if ((after != before || after.empty()) && hooks_.reloadWorkspace) co_await hooks_.reloadWorkspace();
            if (!self) co_return result;
            msg = GitMsg::updated;
        } else {
            msg = GitMsg::syncError;
            errorText = result.hint().value_or(shortGitError(result.message()));
        }
        co_await refreshGitStatus();
    } catch (const std::exception& e) {
        // The flag must not stay set: a stuck flag would refuse every later sync.
        if (self) {
            msg = GitMsg::syncError;
            errorText = shortGitError(e.what());
        }
        result = GitResult::failure(e.what(), -1);
    }
    if (!self) co_return result;
    busy = false;
    notifyListeners();
    co_return result;
}

QCoro::Task<GitResult> GitState::publish(std::function<QCoro::Task<GitResult>(GitApi&)> operation) {
    if (auto refused = refusal()) co_return *refused;
    auto api = git();
    QPointer<GitState> self(this);
    if (hooks_.flushDirtyTabs) hooks_.flushDirtyTabs();
    busy = true;
    msg = GitMsg::pushing;
    errorText.reset();
    notifyListeners();
    GitResult result;
    try {
        result = co_await operation(*api);
        if (!self) co_return result;
        if (result.ok) {
            msg = GitMsg::pushed;
        } else {
            msg = GitMsg::pushError;
            errorText = result.hint().value_or(shortGitError(result.message()));
        }
        co_await refreshGitStatus();
    } catch (const std::exception& e) {
        if (self) {
            msg = GitMsg::pushError;
            errorText = shortGitError(e.what());
        }
        result = GitResult::failure(e.what(), -1);
    }
    if (!self) co_return result;
    busy = false;
    notifyListeners();
    co_return result;
}

QCoro::Task<GitResult> GitState::pushChanges(std::string message) {
    // Named, not a temporary of the awaited call: GCC 12 destroys such temporaries twice.
    std::function<QCoro::Task<GitResult>(GitApi&)> operation = [message](GitApi& api) {
        return api.syncPush(message);
    };
    co_return co_await publish(std::move(operation));
}

QCoro::Task<GitResult> GitState::pushChangesOnly(std::string message, std::vector<std::string> paths) {
    if (paths.empty()) {
        const std::string refused = str()->pick("No files to push", "Sin archivos que subir");
        co_return GitResult::failure(refused, -1);
    }
    std::function<QCoro::Task<GitResult>(GitApi&)> operation = [message, paths](GitApi& api) {
        return api.syncPushPaths(message, paths);
    };
    co_return co_await publish(std::move(operation));
}

std::string GitState::shortGitError(const std::string& text) {
    static const QRegularExpression refUpdate(QStringLiteral("^[0-9a-f]{7,}\\.\\."));
    std::vector<QString> lines;
    for (const QString& raw : QString::fromStdString(text).split(u'\n')) {
        const QString t = raw.trimmed();
        if (!t.isEmpty()) lines.push_back(t);
    }
    QString chosen;
    for (const QString& line : lines) {
        const QString lower = line.toLower();
        if (lower.startsWith(QStringLiteral("fatal:")) || lower.startsWith(QStringLiteral("error:")) ||
            lower.contains(QStringLiteral("rejected")) || lower.contains(QStringLiteral("conflict"))) {
            chosen = line;
            break;
        }
    }
    if (chosen.isEmpty()) {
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
    if (chosen.size() <= 70) return chosen.toStdString();
    return QString(chosen.left(67) + QChar(0x2026)).toStdString();
}

}  // namespace tolvex
