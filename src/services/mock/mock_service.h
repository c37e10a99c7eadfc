#pragma once
// The local mock server: answers over plain HTTP on 127.0.0.1 from the examples saved with the
// requests of the open collections. The listening server runs on its own threads and answers
// from an immutable snapshot of the routes, rebuilt on the UI thread whenever the collections
// change; hits come back to the UI thread in batches, taken every few milliseconds while the
// server runs, so the counters are touched by the UI thread only.
#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/collection.h"
#include "services/mock/loopback_httpd.h"
#include "services/mock/mock_limits.h"
#include "services/mock/mock_routes.h"

namespace tolvex {

class MockService : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kRecentHits = 50;

    // The application's one mock server.
    static MockService& instance();

    MockService();
    ~MockService() override;

    // Stops any running server, takes the collections and listens on 127.0.0.1 at the port
    // (0: any free one). None when running, else the error text in the interface language.
    QCoro::Task<std::optional<std::string>> start(const std::vector<Collection>& collections, int port);
    // Closes the server; idle keep-alive connections end within a second.
    QCoro::Task<void> stop();
    // Rebuilds the routes the server answers from; call whenever the collections change.
    void setCollections(const std::vector<Collection>& collections);
    // Time and size limits of the servers started from now on (tests shorten them).
    void setServerLimits(MockServerLimits limits);

    bool running() const { return server_ != nullptr; }
    // Port of the last successful start (kept after a stop).
    int port() const { return port_; }
    // Routes of the current collections with their items' hit counts.
    std::vector<MockRoute> routes() const;
    static std::vector<MockRoute> buildRoutes(const std::vector<Collection>& collections) {
        return buildMockRoutes(collections);
    }
    static std::optional<std::vector<MockSegment>> pathSegmentsOf(const std::string& url) {
        return mockPathSegmentsOf(url);
    }

    int hitCount() const { return hitCount_; }
    // One line per answered request, newest first.
    const std::deque<std::string>& recentHits() const { return recentHits_; }
    int stateTick() const { return stateTick_; }

Q_SIGNALS:
    void hitCountChanged(int hitCount);
    void stateTickChanged(int stateTick);

private:
    // The HTTP layer's handlers read the snapshot and queue hits.
    friend struct MockHttpLayer;
    void tick();
    struct PendingHit {
        std::uint64_t order;  // arrival order across threads
        std::string itemId;
        std::string line;
    };
    // The hits one server thread answered and the UI thread has not taken yet. Each thread has
    // its own, so threads never wait on one another to record a hit.
    struct HitShard {
        std::mutex mutex;
        std::vector<PendingHit> hits;
    };
    // Server threads queue each answered request; the UI thread takes them in one go on a short
    // timer while the server runs, so answering never waits on a wake-up of the UI thread.
    void queueHit(std::string itemId, std::string line);
    void flushHits();
    std::shared_ptr<const MockSnapshot> snapshot() const;

    std::shared_ptr<LoopbackServer> server_;
    mutable std::mutex snapshotMutex_;
    std::shared_ptr<const MockSnapshot> snapshot_;
    std::atomic<std::uint64_t> snapshotVersion_;
    std::mutex shardsMutex_;
    std::vector<std::shared_ptr<HitShard>> shards_;
    std::atomic<std::uint64_t> hitOrder_{0};
    QTimer hitTimer_;
    MockServerLimits limits_;
    std::map<std::string, int> hitsByItem_;
    std::deque<std::string> recentHits_;
    int port_ = 0;
    int hitCount_ = 0;
    int stateTick_ = 0;
};

}  // namespace tolvex
