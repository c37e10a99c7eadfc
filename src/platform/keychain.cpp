#include "platform/keychain.h"

#include <QCoreApplication>
#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QThread>

#include <qcoro/qcorofuture.h>
#include <qt6keychain/keychain.h>

#include <functional>
#include <memory>

namespace tolvex {

namespace {

constexpr const char* kService = "Tolvex";

// What a finished job left behind, copied out on the keychain thread.
struct KeychainOutcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString;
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

    // Runs `make`'s job on the thread; the future ends when the job has finished (or is
    // cancelled when the thread stopped first), and `outcome` holds what it left.
    QFuture<void> run(std::function<QKeychain::Job*()> make, std::shared_ptr<KeychainOutcome> outcome) {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        QFuture<void> future = promise->future();
        QMetaObject::invokeMethod(
            context_,
            [make = std::move(make), outcome = std::move(outcome), promise, context = context_] {
                QKeychain::Job* job = make();
                // Parented: a job still waiting when the thread stops goes with the thread.
                job->setAutoDelete(false);
                job->setParent(context);
                QObject::connect(job, &QKeychain::Job::finished, context, [outcome, promise](QKeychain::Job* done) {
                    outcome->error = done->error();
                    outcome->errorString = done->errorString();
                    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done)) outcome->text = read->textData();
                    outcome->finished = true;
                    promise->finish();
                    done->deleteLater();
                });
                job->start();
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
QCoro::Task<KeychainOutcome> runJob(std::function<QKeychain::Job*()> make) {
    KeychainThread* thread = KeychainThread::instance();
    if (!thread) co_return KeychainOutcome{};
    auto outcome = std::make_shared<KeychainOutcome>();
    QFuture<void> done = thread->run(std::move(make), outcome);
    co_await done;
    if (!outcome->finished) outcome->errorString = QStringLiteral("the keychain stopped before answering");
    co_return *outcome;
}

Error keychainError(const KeychainOutcome& outcome) {
    return Error{outcome.errorString.isEmpty() ? std::string("the keychain is not available")
                                               : outcome.errorString.toStdString()};
}

// Makes, on the keychain thread, a job of the given kind for the item.
template <typename JobKind>
std::function<QKeychain::Job*()> jobFor(const std::string& key) {
    return [name = QString::fromStdString(key)] {
        auto* job = new JobKind(QString::fromLatin1(kService));
        job->setKey(name);
        return job;
    };
}

class SecretServiceKeychain final : public Keychain {
public:
    QCoro::Task<Result<std::optional<std::string>>> read(std::string key) override {
        std::function<QKeychain::Job*()> make = jobFor<QKeychain::ReadPasswordJob>(key);
        const KeychainOutcome outcome = co_await runJob(std::move(make));
        if (outcome.finished && outcome.error == QKeychain::EntryNotFound) co_return std::optional<std::string>{};
        if (!outcome.finished || outcome.error != QKeychain::NoError) co_return keychainError(outcome);
        co_return std::optional<std::string>{outcome.text.toStdString()};
    }

    QCoro::Task<Status> write(std::string key, std::string value) override {
        std::function<QKeychain::Job*()> keyed = jobFor<QKeychain::WritePasswordJob>(key);
        std::function<QKeychain::Job*()> make = [keyed, text = QString::fromStdString(value)] {
            auto* job = static_cast<QKeychain::WritePasswordJob*>(keyed());
            job->setTextData(text);
            return job;
        };
        const KeychainOutcome outcome = co_await runJob(std::move(make));
        if (!outcome.finished || outcome.error != QKeychain::NoError) co_return keychainError(outcome);
        co_return Status{};
    }

    QCoro::Task<Status> remove(std::string key) override {
        std::function<QKeychain::Job*()> make = jobFor<QKeychain::DeletePasswordJob>(key);
        const KeychainOutcome outcome = co_await runJob(std::move(make));
        if (outcome.finished && (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound))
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

}  // namespace tolvex
