/*
 * Moves connections between a lobby, where one epoll thread watches the sockets with nothing to
 * read, and a pool whose threads serve them. A socket enters through park, which sends it straight
 * to runOnPool if it is readable and otherwise leaves it in the lobby until it is ready, expired
 * or evicted. A serving thread may park it again for its next request. lobbyMutex_ and poolMutex_
 * guard the two halves and are never held together; shutdown stops the lobby before the pool.
 */
#include "services/mock/server_workers.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

namespace tolvex {

namespace {

using LobbyClock = std::chrono::steady_clock;

// The lobby's own wake-up descriptor, told apart from connections in epoll's data word.
constexpr std::uint64_t kLobbyWake = ~std::uint64_t{0};
constexpr int kLobbyEventsPerWait = 256;
// The longest the lobby sleeps between looks at its idle connections.
constexpr std::chrono::milliseconds kLobbyTick{100};

// The generation fills the upper half and the descriptor the lower: socket 7 of generation 3 gives
// 0x0000000300000007. Descriptors are non-negative, so no key can equal kLobbyWake, whose lower
// half is all ones.
std::uint64_t lobbyKey(int sock, std::uint32_t generation) {
    return (std::uint64_t{generation} << 32) | static_cast<std::uint32_t>(sock);
}

bool readableNow(int sock) {
    pollfd p{sock, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

}  // namespace

ServerWorkers::ServerWorkers(Limits limits, std::function<void(int, ServerWorkers&)> serve)
    : limits_(limits), serve_(std::move(serve)) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = kLobbyWake;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &wake);
    lobbyThread_ = std::thread([this] { lobby(); });
    std::lock_guard lock(poolMutex_);
    const std::size_t start = std::min(limits_.minThreads, std::max<std::size_t>(limits_.maxThreads, 1));
    for (std::size_t i = 0; i < start; ++i) threads_.emplace_back([this] { work(); });
}

ServerWorkers::~ServerWorkers() {
    // Joins the threads before the descriptors they use are closed.
    shutdown();
    if (epoll_ >= 0) ::close(epoll_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void ServerWorkers::enqueue(std::function<void()> fn) { fn(); }

void ServerWorkers::shutdown() {
    {
        std::lock_guard lock(lobbyMutex_);
        if (lobbyStopping_) return;
        lobbyStopping_ = true;
    }
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    // Joined without holding lobbyMutex_, which the lobby thread needs in order to see the flag.
    // From here on the lobby can hand no more sockets to the pool.
    if (lobbyThread_.joinable()) lobbyThread_.join();
    {
        std::lock_guard lock(lobbyMutex_);
        for (const Waiting& w : order_) ::close(w.sock);
        order_.clear();
        bySocket_.clear();
    }
    {
        std::lock_guard lock(poolMutex_);
        poolStopping_ = true;
    }
    wake_.notify_all();
    // Threads are only added under the lock and never once stopping is set.
    for (auto& t : threads_) t.join();
}

void ServerWorkers::park(int sock) {
    {
        std::lock_guard lock(lobbyMutex_);
        if (lobbyStopping_) {
            ::close(sock);
            return;
        }
    }
    // Bytes already there (or the peer's close): no need to wait for them.
    if (readableNow(sock)) {
        runOnPool(sock);
        return;
    }
    std::vector<int> evicted;
    {
        std::lock_guard lock(lobbyMutex_);
        // Checked again because the lock was released for the poll: a socket added after
        // shutdown's sweep would never be closed.
        if (lobbyStopping_) {
            ::close(sock);
            return;
        }
        // Full: the connection that has waited longest makes room, so a flood of idle sockets
        // can never keep out the next real client.
        while (bySocket_.size() >= std::max<std::size_t>(limits_.maxIdle, 1) && !order_.empty()) {
            evicted.push_back(order_.front().sock);
            forgetLocked(order_.begin());
        }
        // Tells apart successive uses of one descriptor number. If socket 9 is evicted as
        // generation 4 and the number returns as generation 5, an event already fetched for 4 no
        // longer matches and the lobby drops it.
        const std::uint32_t generation = ++nextGeneration_;
        order_.push_back({sock, generation, LobbyClock::now()});
        bySocket_[sock] = std::prev(order_.end());
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
        ev.data.u64 = lobbyKey(sock, generation);
        // A socket epoll does not watch would sit unnoticed until the idle limit, so its record is
        // taken back and it is closed with the evicted ones.
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, sock, &ev) != 0) {
            forgetLocked(std::prev(order_.end()));
            evicted.push_back(sock);
        }
    }
    for (int fd : evicted) ::close(fd);
}

std::size_t ServerWorkers::waiting() const {
    std::lock_guard lock(lobbyMutex_);
    return bySocket_.size();
}

std::size_t ServerWorkers::threads() const {
    std::lock_guard lock(poolMutex_);
    return threads_.size();
}

// Does not close the socket: the caller owns it afterwards and must close it or pass it to the
// pool.
void ServerWorkers::forgetLocked(std::list<Waiting>::iterator it) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->sock, nullptr);
    bySocket_.erase(it->sock);
    order_.erase(it);
}

void ServerWorkers::runOnPool(int sock) {
    std::lock_guard lock(poolMutex_);
    if (poolStopping_) {
        ::close(sock);
        return;
    }
    // Queued before the comparison, so this job counts too: with 2 idle threads and 3 queued jobs
    // a third thread is started. At maxThreads the job waits for a thread to finish.
    jobs_.push_back(sock);
    // Another thread only when every thread is busy: each one serves one connection at a time.
    if (idle_ < jobs_.size() && threads_.size() < limits_.maxThreads) threads_.emplace_back([this] { work(); });
    wake_.notify_one();
}

void ServerWorkers::work() {
    for (;;) {
        int sock = -1;
        {
            std::unique_lock lock(poolMutex_);
            ++idle_;
            wake_.wait(lock, [this] { return poolStopping_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty()) return;  // stopping, nothing left
            sock = jobs_.front();
            jobs_.pop_front();
        }
        // Called without the lock, because serve_ may park the socket and so reach runOnPool,
        // which takes poolMutex_. An exception leaving serve_ would end the process.
        serve_(sock, *this);
    }
}

void ServerWorkers::lobby() {
    epoll_event events[kLobbyEventsPerWait];
    std::vector<int> ready;
    std::vector<int> expired;
    for (;;) {
        int timeout = static_cast<int>(kLobbyTick.count());
        {
            std::lock_guard lock(lobbyMutex_);
            if (!order_.empty()) {
                const auto due = order_.front().since + limits_.idleTimeout - LobbyClock::now();
                // The cast cuts off fractions, so 1 is added to avoid waking just before the
                // deadline: 40.6 ms left gives 41. 700 ms left is capped at kLobbyTick, 100, and
                // an overdue -5 gives 0.
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(due).count() + 1;
                timeout = static_cast<int>(std::clamp<long long>(ms, 0, timeout));
            }
        }
        const int n = ::epoll_wait(epoll_, events, kLobbyEventsPerWait, timeout);
        ready.clear();
        expired.clear();
        {
            std::lock_guard lock(lobbyMutex_);
            if (lobbyStopping_) return;
            for (int i = 0; i < n; ++i) {
                if (events[i].data.u64 == kLobbyWake) {
                    std::uint64_t count = 0;
                    (void)!::read(wakeFd_, &count, sizeof count);
                    continue;
                }
                const int sock = static_cast<int>(events[i].data.u64 & 0xffffffffu);
                const auto generation = static_cast<std::uint32_t>(events[i].data.u64 >> 32);
                const auto it = bySocket_.find(sock);
                // Closed to make room (its number perhaps taken by a newer connection) meanwhile.
                if (it == bySocket_.end() || it->second->generation != generation) continue;
                forgetLocked(it->second);
                // An error or hang-up with nothing to read is closed directly; with bytes still
                // unread it goes to the pool.
                const bool broken = (events[i].events & (EPOLLERR | EPOLLHUP)) && !(events[i].events & EPOLLIN);
                (broken ? expired : ready).push_back(sock);
            }
            const auto now = LobbyClock::now();
            // order_ is sorted by since, so the scan stops at the first connection still within
            // its limit. Ready sockets were removed above and cannot expire in the same round.
            while (!order_.empty() && now - order_.front().since >= limits_.idleTimeout) {
                expired.push_back(order_.front().sock);
                forgetLocked(order_.begin());
            }
        }
        for (int sock : ready) runOnPool(sock);
        for (int sock : expired) ::close(sock);
    }
}

}  // namespace tolvex
