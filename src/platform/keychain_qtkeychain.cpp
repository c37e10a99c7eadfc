// The keychain's jobs over qtkeychain, built into its own module (libtolvex_keychain.so): see
// keychain_jobs.h.
#include <QObject>

#include <qt6keychain/keychain.h>

#include "platform/keychain_jobs.h"

namespace tolvex {

namespace {

KeychainJobOutcome::Code outcomeCode(QKeychain::Error error) {
    switch (error) {
        case QKeychain::NoError: return KeychainJobOutcome::Code::NoError;
        case QKeychain::EntryNotFound: return KeychainJobOutcome::Code::EntryNotFound;
        default: return KeychainJobOutcome::Code::OtherError;
    }
}

void startQtKeychainJob(KeychainJobKind kind, const QString& service, const QString& key, const QString& text,
                        QObject* parent, std::function<void(const KeychainJobOutcome&)> done) {
    QKeychain::Job* job = nullptr;
    switch (kind) {
        case KeychainJobKind::Read: job = new QKeychain::ReadPasswordJob(service); break;
        case KeychainJobKind::Write: {
            auto* write = new QKeychain::WritePasswordJob(service);
            write->setTextData(text);
            job = write;
            break;
        }
        case KeychainJobKind::Remove: job = new QKeychain::DeletePasswordJob(service); break;
    }
    job->setKey(key);
    // Parented: a job still waiting when its thread stops goes with the thread.
    job->setAutoDelete(false);
    job->setParent(parent);
    QObject::connect(job, &QKeychain::Job::finished, parent, [done = std::move(done)](QKeychain::Job* finished) {
        KeychainJobOutcome outcome;
        outcome.finished = true;
        outcome.code = outcomeCode(finished->error());
        outcome.errorString = finished->errorString();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished)) outcome.text = read->textData();
        done(outcome);
        finished->deleteLater();
    });
    job->start();
}

// Loading this code makes it the maker of every keychain job.
const bool keychainJobsInstalled = [] {
    installKeychainJobStarter(&startQtKeychainJob);
    return true;
}();

}  // namespace

}  // namespace tolvex
