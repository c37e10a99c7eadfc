#include "platform/keychain.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace tolvex {

namespace {

constexpr const char* kService = "Tolvex";

class SecretServiceKeychain final : public Keychain {
public:
    QCoro::Task<Result<std::optional<std::string>>> read(std::string key) override {
        auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kService));
        job->setAutoDelete(true);
        job->setKey(QString::fromStdString(key));
        job->start();
        co_await qCoro(job, &QKeychain::Job::finished);
        if (job->error() == QKeychain::EntryNotFound) co_return std::optional<std::string>{};
        if (job->error() != QKeychain::NoError) co_return Error{job->errorString().toStdString()};
        co_return std::optional<std::string>{job->textData().toStdString()};
    }

    QCoro::Task<Status> write(std::string key, std::string value) override {
        auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kService));
        job->setAutoDelete(true);
        job->setKey(QString::fromStdString(key));
        job->setTextData(QString::fromStdString(value));
        job->start();
        co_await qCoro(job, &QKeychain::Job::finished);
        if (job->error() != QKeychain::NoError) co_return Error{job->errorString().toStdString()};
        co_return Status{};
    }

    QCoro::Task<Status> remove(std::string key) override {
        auto* job = new QKeychain::DeletePasswordJob(QString::fromLatin1(kService));
        job->setAutoDelete(true);
        job->setKey(QString::fromStdString(key));
        job->start();
        co_await qCoro(job, &QKeychain::Job::finished);
        if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
            co_return Error{job->errorString().toStdString()};
        }
        co_return Status{};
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
