#include "services/mock/mock_service.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <httplib.h>
#include <qcoro/qcorofuture.h>

#include "core/log.h"
#include "l10n/strings.h"

namespace tolvex {

struct MockService::Server {
    httplib::Server http;
    std::thread thread;
    std::atomic<bool> finished{false};

    // Closes the listening socket and waits for the workers; blocking.
    void shutDown() {
        http.stop();
        if (thread.joinable()) thread.join();
    }
};

namespace {

constexpr std::size_t kWorkers = 64;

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

MockService::MockService() : snapshot_(std::make_shared<MockSnapshot>()) {}

MockService::~MockService() {
    if (server_) server_->shutDown();
}

std::shared_ptr<const MockSnapshot> MockService::snapshot() const {
    std::lock_guard lock(snapshotMutex_);
    return snapshot_;
}

void MockService::setCollections(const std::vector<Collection>& collections) {
    auto next = std::make_shared<const MockSnapshot>(MockSnapshot::build(buildMockRoutes(collections), str()->localeName()));
    std::lock_guard lock(snapshotMutex_);
    snapshot_ = std::move(next);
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

void MockService::recordHit(const std::string& itemId, std::string line) {
    ++hitsByItem_[itemId];
    recentHits_.push_front(std::move(line));
    while (recentHits_.size() > kRecentHits) recentHits_.pop_back();
    Q_EMIT hitCountChanged(++hitCount_);
}

QCoro::Task<void> MockService::stop() {
    std::shared_ptr<Server> taken = std::move(server_);
    server_.reset();
    tick();
    if (!taken) co_return;
    // The future is named before the await: g++ 12 destroys a lambda temporary inside a co_await
    // expression twice, releasing the server a second time.
    QFuture<void> shutting = QtConcurrent::run([taken] { taken->shutDown(); });
    co_await shutting;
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

    auto server = std::make_shared<Server>();
    httplib::Server& http = server->http;
    http.set_tcp_nodelay(true);
    // Only SO_REUSEADDR: httplib's default SO_REUSEPORT would let a second server share a busy
    // port silently.
    http.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Idle keep-alive connections hold a worker until they time out, and a stop waits for them.
    http.set_keep_alive_timeout(1);
    // Each open connection holds a worker for as long as it stays open, so a handful of idle
    // browser connections would otherwise starve every other client of the default 8 workers.
    http.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    http.set_keep_alive_max_count(1000);
    // Runs on the server's threads: reads only the snapshot; the destructor joins these threads
    // before the service goes away.
    QPointer<MockService> self(this);
    const auto handler = [this, self](const httplib::Request& req, httplib::Response& res) {
        const auto snap = snapshot();
        if (!mockHostAllowed(req.get_header_value("Host"), req.local_port)) {
            res.status = 403;
            res.set_content(snap->locale == "es" ? "Host no permitido" : "Host not allowed", "text/plain; charset=utf-8");
            return;
        }
        const std::string path = rawPathOf(req);
        std::optional<std::string> exampleName;
        if (req.has_header("x-mock-example")) exampleName = req.get_header_value("x-mock-example");
        MockAnswer answer = answerMockRequest(*snap, req.method, path, exampleName);
        res.status = answer.status;
        for (auto& [name, value] : answer.headers) res.set_header(name, value);
        res.body = std::move(answer.body);
        if (answer.route) {
            std::string line = req.method + " " + path + " → " + std::to_string(answer.status) + " · " +
                               answer.exampleLabel;
            std::string itemId = snap->routes[*answer.route].itemId;
            QMetaObject::invokeMethod(
                this, [self, itemId = std::move(itemId), line = std::move(line)]() mutable {
                    if (self) self->recordHit(itemId, std::move(line));
                },
                Qt::QueuedConnection);
        }
    };
    http.Get(".*", handler);
    http.Post(".*", handler);
    http.Put(".*", handler);
    http.Patch(".*", handler);
    http.Delete(".*", handler);
    http.Options(".*", handler);

    errno = 0;
    int bound = -1;
    if (port == 0) {
        bound = http.bind_to_any_port("127.0.0.1");
    } else if (http.bind_to_port("127.0.0.1", port)) {
        bound = port;
    }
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
    tick();
    co_return std::nullopt;
}

}  // namespace tolvex
