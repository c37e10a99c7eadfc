#include "services/mock/mock_service.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>


#include <algorithm>
#include <atomic>
#include <iterator>
#include <cerrno>
#include <cstring>

#include <qcoro/qcorofuture.h>

#include "core/log.h"
#include "core/late_library.h"
#include "core/worker_pool.h"
#include "l10n/strings.h"
#include "services/mock/loopback_httpd.h"

namespace tolvex {

namespace {

constexpr std::chrono::milliseconds kHitFlushInterval{20};

// Unique across every service of the process, so a thread's cached snapshot can never be taken
// for another service's.
std::uint64_t newSnapshotVersion() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

}  // namespace

MockService& MockService::instance() {
    static MockService* service = new MockService();  // lives as long as the process
    return *service;
}

MockService::MockService() : snapshot_(std::make_shared<MockSnapshot>()), snapshotVersion_(newSnapshotVersion()) {
    hitTimer_.setInterval(kHitFlushInterval);
    connect(&hitTimer_, &QTimer::timeout, this, &MockService::flushHits);
}

MockService::~MockService() {
    if (server_) server_->shutDown();
}

std::shared_ptr<const MockSnapshot> MockService::snapshot() const {
    // Each server thread keeps the snapshot it last took and takes the lock only when the
    // collections changed since: dozens of connections answering at once do not queue on it.
    thread_local std::uint64_t version = 0;
    thread_local std::shared_ptr<const MockSnapshot> cached;
    if (version == snapshotVersion_.load(std::memory_order_acquire) && cached) return cached;
    std::lock_guard lock(snapshotMutex_);
    version = snapshotVersion_.load(std::memory_order_relaxed);
    cached = snapshot_;
    return cached;
}

void MockService::setCollections(const std::vector<Collection>& collections) {
    auto next = std::make_shared<const MockSnapshot>(MockSnapshot::build(buildMockRoutes(collections), str()->localeName()));
    std::lock_guard lock(snapshotMutex_);
    snapshot_ = std::move(next);
    snapshotVersion_.store(newSnapshotVersion(), std::memory_order_release);
}

std::vector<MockRoute> MockService::routes() const {
    std::vector<MockRoute> out = snapshot()->routes;
    for (MockRoute& r : out) {
        const auto it = hitsByItem_.find(r.itemId);
        r.hits = it == hitsByItem_.end() ? 0 : it->second;
    }
    return out;
}

void MockService::tick() { Q_EMIT stateTickChanged(++stateTick_); }

void MockService::queueHit(std::string itemId, std::string line) {
    // A server thread serves one service for its whole life (its pool ends with the server).
    thread_local std::shared_ptr<HitShard> shard;
    if (!shard) {
        shard = std::make_shared<HitShard>();
        std::lock_guard lock(shardsMutex_);
        shards_.push_back(shard);
    }
    const std::uint64_t order = hitOrder_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(shard->mutex);
    shard->hits.push_back({order, std::move(itemId), std::move(line)});
}

void MockService::flushHits() {
    std::vector<PendingHit> hits;
    {
        std::lock_guard lock(shardsMutex_);
        for (const auto& shard : shards_) {
            std::lock_guard shardLock(shard->mutex);
            std::move(shard->hits.begin(), shard->hits.end(), std::back_inserter(hits));
            shard->hits.clear();
        }
    }
    std::sort(hits.begin(), hits.end(), [](const PendingHit& a, const PendingHit& b) { return a.order < b.order; });
    if (hits.empty()) return;
    for (PendingHit& hit : hits) {
        ++hitsByItem_[hit.itemId];
        recentHits_.push_front(std::move(hit.line));
    }
    while (recentHits_.size() > kRecentHits) recentHits_.pop_back();
    hitCount_ += static_cast<int>(hits.size());
    Q_EMIT hitCountChanged(hitCount_);
}

void MockService::setServerLimits(MockServerLimits limits) { limits_ = limits; }

QCoro::Task<void> MockService::stop() {
    std::shared_ptr<LoopbackServer> taken = std::move(server_);
    server_.reset();
    tick();
    if (!taken) co_return;
    // The future is named before the await: g++ 12 destroys a lambda temporary inside a co_await
    // expression twice, releasing the server a second time.
    QPointer<MockService> self(this);
    QFuture<void> shutting = QtConcurrent::run(workerPool(), [taken] { taken->shutDown(); });
    co_await shutting;
    // The server's threads are gone: take what they answered last.
    if (self && !server_) {
        hitTimer_.stop();
        flushHits();
        std::lock_guard lock(shardsMutex_);
        shards_.clear();
    }
}

QCoro::Task<std::optional<std::string>> MockService::start(const std::vector<Collection>& collections, int port) {
    std::vector<Collection> copy = collections;  // the caller's vector may be gone after the await
    co_await stop();
    setCollections(copy);
    const auto l10n = str();
    const std::string portText = std::to_string(port);
    if (port < 0 || port > 65535) {
        tick();
        co_return std::string(l10n->pick("Couldn't start the mock server: invalid port ",
                                          "No se pudo iniciar el mock: puerto no válido ")) +
            portText;
    }

    // The first start opens the HTTP server module, on a worker: the window keeps drawing.
    if (!HttpdModule::installed()) {
        QFuture<void> opening = QtConcurrent::run(workerPool(), [] {
            try {
                HttpdModule::mockListener();
            } catch (const LateLibraryError&) {
                // Said below, on the UI thread, with the same words.
            }
        });
        co_await opening;
    }
    LoopbackListen listening;
    std::string unavailable;
    try {
        listening = HttpdModule::mockListener()(*this, limits_, port);
    } catch (const LateLibraryError& e) {
        unavailable = e.what();
    }
    if (!unavailable.empty()) {
        tick();
        co_return std::string(l10n->pick("The mock server is not available: ", "El mock no está disponible: ")) +
            unavailable;
    }
    if (!listening.server) {
        tick();
        const int bindErrno = listening.bindErrno;
        const std::string reason = bindErrno ? std::strerror(bindErrno) : std::string("bind failed");
        co_return std::string(l10n->pick("Couldn't use port ", "No se pudo usar el puerto ")) + portText +
            l10n->pick(" (in use?): ", " (¿ocupado?): ") + reason;
    }
    server_ = std::move(listening.server);
    port_ = listening.port;
    hitTimer_.start();
    tick();
    co_return std::nullopt;
}

}  // namespace tolvex
