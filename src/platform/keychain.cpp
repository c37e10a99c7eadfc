#include "platform/keychain.h"

#include <QCoreApplication>
#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QThread>

#include <qcoro/qcorofuture.h>

#include <atomic>
#include <memory>

#include "core/late_library.h"
#include "core/log.h"
#include "platform/keychain_jobs.h"

namespace tolvex {

namespace {

constexpr const char* kService = "Tolvex";

ModuleEntry<KeychainJobStarter>& keychainJobsEntry() {
    static ModuleEntry<KeychainJobStarter> entry("libtolvex_keychain.so", "the keychain module (libtolvex_keychain.so)");
    return entry;
}

// One job to run: its kind, item and the value a write stores.
struct KeychainJobSpec {
    KeychainJobKind kind;
    QString key;
    QString text;
};

// The thread every qtkeychain job runs on. A job reaches the Secret Service over D-Bus, and
// before that finds the session bus, which without one forks a helper and waits for it: none of
// that may hold the UI thread. The thread runs its own event loop (and so its own GLib context,
// where the Secret Service answers arrive); the jobs are made, started and finished there, one
// after another, and only their outcome crosses back.
class KeychainThread {
public:
    // The one thread of the process; none once the application has gone.
    static KeychainThread* instance() {
        QMutexLocker lock(&mutex());
        if (closed() || !QCoreApplication::instance()) return nullptr;
        if (!current()) {
            current() = new KeychainThread;
            // The application's tear-down stops the thread before the libraries unload.
            qAddPostRoutine(&KeychainThread::stop);
        }
        return current();
    }

    // Runs the job on the thread; the future ends when the job has finished (or is cancelled
    // when the thread stopped first), and `outcome` holds what it left.
    QFuture<void> run(KeychainJobSpec spec, std::shared_ptr<KeychainJobOutcome> outcome) {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        QFuture<void> future = promise->future();
        QMetaObject::invokeMethod(
            context_,
            [spec = std::move(spec), outcome = std::move(outcome), promise, context = context_] {
                // The module is opened here, on the keychain thread, at the first job.
                KeychainJobStarter start = nullptr;
                try {
                    start = keychainJobStarter();
                } catch (const LateLibraryError& e) {
                    // Without the module the keychain is unavailable, as without a Secret Service.
                    static std::atomic<bool> said{false};
                    if (!said.exchange(true)) qCWarning(lcCore, "keychain unavailable: %s", e.what());
                    outcome->finished = true;
                    promise->finish();
                    return;
                }
                start(spec.kind, QString::fromLatin1(kService), spec.key, spec.text, context,
                      [outcome, promise](const KeychainJobOutcome& done) {
                          *outcome = done;
                          promise->finish();
                      });
            },
            Qt::QueuedConnection);
        return future;
    }

private:
    KeychainThread() {
        thread_ = new QThread;
        thread_->setObjectName(QStringLiteral("keychain"));
        context_ = new QObject;
        context_->moveToThread(thread_);
        QObject::connect(thread_, &QThread::finished, context_, &QObject::deleteLater);
        thread_->start();
    }

    static void stop() {
        KeychainThread* t = nullptr;
        {
            QMutexLocker lock(&mutex());
            t = current();
            current() = nullptr;
            closed() = true;
        }
        if (!t) return;
        t->thread_->quit();
        // A job stuck in a blocking call must not hold the exit for long; the thread is then
        // left to the end of the process rather than destroyed while it runs.
        if (t->thread_->wait(3000)) delete t->thread_;
        delete t;
    }

    static QMutex& mutex() {
        static QMutex m;
        return m;
    }
    static KeychainThread*& current() {
        static KeychainThread* t = nullptr;
        return t;
    }
    // qtkeychain keeps its job queue on the thread that ran its first job: a second thread in
    // one process would never hear of its jobs ending.
    static bool& closed() {
        static bool c = false;
        return c;
    }

    QThread* thread_ = nullptr;
    QObject* context_ = nullptr;
};

// Runs the job on the keychain thread and hands its outcome back to the awaiting coroutine.
QCoro::Task<KeychainJobOutcome> runJob(KeychainJobSpec spec) {
    KeychainThread* thread = KeychainThread::instance();
    if (!thread) co_return KeychainJobOutcome{};
    auto outcome = std::make_shared<KeychainJobOutcome>();
    QFuture<void> done = thread->run(std::move(spec), outcome);
    co_await done;
    if (!outcome->finished) outcome->errorString = QStringLiteral("the keychain stopped before answering");
    co_return *outcome;
}

Error keychainError(const KeychainJobOutcome& outcome) {
    return Error{outcome.errorString.isEmpty() ? std::string("the keychain is not available")
                                               : outcome.errorString.toStdString()};
}

using KcCode = KeychainJobOutcome::Code;

class SecretServiceKeychain final : public Keychain {
public:
    QCoro::Task<Result<std::optional<std::string>>> read(std::string key) override {
        KeychainJobSpec spec{KeychainJobKind::Read, QString::fromStdString(key), {}};
        const KeychainJobOutcome outcome = co_await runJob(std::move(spec));
        if (outcome.finished && outcome.code == KcCode::EntryNotFound) co_return std::optional<std::string>{};
        if (!outcome.finished || outcome.code != KcCode::NoError) co_return keychainError(outcome);
        co_return std::optional<std::string>{outcome.text.toStdString()};
    }

    QCoro::Task<Status> write(std::string key, std::string value) override {
        KeychainJobSpec spec{KeychainJobKind::Write, QString::fromStdString(key), QString::fromStdString(value)};
        const KeychainJobOutcome outcome = co_await runJob(std::move(spec));
        if (!outcome.finished || outcome.code != KcCode::NoError) co_return keychainError(outcome);
        co_return Status{};
    }

    QCoro::Task<Status> remove(std::string key) override {
        KeychainJobSpec spec{KeychainJobKind::Remove, QString::fromStdString(key), {}};
        const KeychainJobOutcome outcome = co_await runJob(std::move(spec));
        if (outcome.finished && (outcome.code == KcCode::NoError || outcome.code == KcCode::EntryNotFound))
            co_return Status{};
        co_return keychainError(outcome);
    }
};

Keychain* g_override = nullptr;

}  // namespace

Keychain& Keychain::instance() {
    static SecretServiceKeychain system;
    return g_override ? *g_override : system;
}

void Keychain::setInstance(Keychain* keychain) { g_override = keychain; }

void installKeychainJobStarter(KeychainJobStarter starter) { keychainJobsEntry().install(starter); }

KeychainJobStarter installedKeychainJobStarter() { return keychainJobsEntry().installed(); }

KeychainJobStarter keychainJobStarter() { return keychainJobsEntry().get(); }

}  // namespace tolvex
