#include "services/mock/mock_service.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cerrno>
#include <cstring>
#include <thread>

#include <qcoro/qcorofuture.h>

#include "core/log.h"
#include "l10n/strings.h"
#include "services/mock/mock_http_server.h"
#include "core/worker_pool.h"

namespace tolvex {

struct MockService::Server {
    template <typename... Args>
    explicit Server(Args&&... args) : http(std::forward<Args>(args)...) {}

    MockHttpServer http;
    std::thread thread;
    std::atomic<bool> finished{false};

    // Closes the listening socket and waits for the workers; blocking.
    void shutDown() {
        http.stop();
        if (thread.joinable()) thread.join();
    }
};

namespace {

constexpr std::chrono::milliseconds kHitFlushInterval{20};

// Unique across every service of the process, so a thread's cached snapshot can never be taken
// for another service's.
std::uint64_t newSnapshotVersion() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

// The path part of a request target as received.
std::string rawPathOf(const httplib::Request& req) {
    const std::string& target = req.target.empty() ? req.path : req.target;
    return target.substr(0, target.find('?'));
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
    std::shared_ptr<Server> taken = std::move(server_);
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

    // The refusals answer in the language of the snapshot the request was checked against.
    const auto refusal = [this, maxBody = limits_.maxBody](int status) {
        const bool es = snapshot()->locale == "es";
        if (status == 413) {
            const std::string mb = std::to_string(maxBody / (1024 * 1024));
            return es ? "Cuerpo de la petición demasiado grande: el mock acepta hasta " + mb + " MB"
                      : "Request body too large: the mock server accepts up to " + mb + " MB";
        }
        if (status == 400) {
            return std::string(es ? "Petición mal formada: las cabeceras Content-Length no coinciden o no son un número"
                                  : "Malformed request: the Content-Length headers disagree or are not a number");
        }
        return std::string(es ? "Host no permitido" : "Host not allowed");
    };
    auto server = std::make_shared<Server>(limits_, &mockHostAllowed, refusal);
    MockHttpServer& http = server->http;
    // Runs on the server's threads: reads only the snapshot; the destructor joins these threads
    // before the service goes away.
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        const auto snap = snapshot();
        const std::string path = rawPathOf(req);
        std::optional<std::string> exampleName;
        if (req.has_header("x-mock-example")) exampleName = req.get_header_value("x-mock-example");
        MockAnswer answer = answerMockRequest(*snap, req.method, path, exampleName);
        res.status = answer.status;
        for (auto& [name, value] : answer.headers) res.set_header(name, value);
        res.body = std::move(answer.body);
        if (answer.route) {
            queueHit(snap->routes[*answer.route].itemId, req.method + " " + path + " → " +
                                                             std::to_string(answer.status) + " · " + answer.exampleLabel);
        }
    };
    // Request bodies are read and dropped as they arrive: the answer never depends on them.
    const auto withBody = [handler](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
        // "curl -X POST" sends no body and no length: answered as an empty body, not waited for.
        if (!MockHttpServer::requestHasBody(req)) {
            handler(req, res);
            return;
        }
        const auto drop = [](const char*, size_t) { return true; };
        const bool read = req.is_multipart_form_data()
                              ? reader([](const httplib::MultipartFormData&) { return true; }, drop)
                              : reader(drop);
        // A body over the limit has left its 413 in the response; anything else cut it short.
        if (!read) {
            if (res.status < 400) res.status = 400;
            MockHttpServer::closeAfterAnswer(res);
            return;
        }
        handler(req, res);
    };
    http.Get(".*", handler);
    http.Post(".*", withBody);
    http.Put(".*", withBody);
    http.Patch(".*", withBody);
    http.Delete(".*", withBody);
    http.Options(".*", handler);

    errno = 0;
    const int bound = http.bindLoopback(port);
    const int bindErrno = errno;
    if (bound <= 0) {
        tick();
        const std::string reason = bindErrno ? std::strerror(bindErrno) : std::string("bind failed");
        co_return std::string(l10n->pick("Couldn't use port ", "No se pudo usar el puerto ")) + portText +
            l10n->pick(" (in use?): ", " (¿ocupado?): ") + reason;
    }
    server->thread = std::thread([server = server.get()] {
        server->http.listen_after_bind();
        server->finished = true;
    });
    // A stop before the loop runs would be lost; the wait is microseconds.
    while (!http.is_running() && !server->finished) std::this_thread::yield();
    server_ = std::move(server);
    port_ = bound;
    hitTimer_.start();
    tick();
    co_return std::nullopt;
}

}  // namespace tolvex
