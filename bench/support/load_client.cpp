/*
 * Puts a closed-loop HTTP load on a loopback port and reports throughput, failures and latency
 * percentiles. runLoadRequest deals the connections out to threads; each thread runs runShard, an
 * epoll loop in which every connection has one request outstanding and sends the next only when
 * the answer is complete. startConnect opens the sockets and completeAnswer finds where an answer
 * ends. Threads share only the read-only request and the time limits; each writes to its own
 * latency list and failure count, which are merged after the join.
 */
#include "load_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace tolvex::bench {

namespace {

using Clock = std::chrono::steady_clock;

// State of one slot in a shard. A slot outlives its sockets: fd is -1 while it has none, and a
// reconnect fills the same slot.
struct Connection {
    int fd = -1;
    bool connecting = false;
    // Bytes received but not yet consumed; an answer may arrive over several reads.
    std::string in;
    // When the request now waiting was first sent; a reconnect keeps it, so a dropped
    // connection shows up as latency.
    Clock::time_point sentAt;
};

// Starts a non-blocking connect; the socket reports writable once it is open.
int startConnect(int port) {
    // Non-blocking, so one thread can wait on many connects and reads at once.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Only the local machine is ever addressed, whatever port is passed.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // EINPROGRESS is the normal result of a non-blocking connect; success or failure is read later
    // from SO_ERROR. Any other error closes the socket here, so the caller owns a descriptor only
    // when the result is not -1.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Size of the complete answer at the front of `in` (head and Content-Length body), 0 while it
// is incomplete, -1 when it cannot be read.
long completeAnswer(const std::string& in, int& status) {
    // For "HTTP/1.1 200 OK", "Content-Length: 2" and the body "ok", the blank line is found at 34,
    // so the answer is 34 + 4 + 2 = 40 bytes.
    const size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    if (in.compare(0, 5, "HTTP/") != 0) return -1;
    status = std::atoi(in.c_str() + in.find(' ') + 1);
    long length = 0;
    size_t pos = 0;
    // Looks at the start of each line after the status line and stops at the end of the head, so
    // text in the body cannot be taken for a header. Without a Content-Length the body counts as
    // empty.
    while ((pos = in.find('\n', pos)) != std::string::npos && pos < end) {
        ++pos;
        if (strncasecmp(in.c_str() + pos, "content-length:", 15) == 0) length = std::atol(in.c_str() + pos + 15);
    }
    const long total = static_cast<long>(end + 4) + length;
    return static_cast<long>(in.size()) >= total ? total : 0;
}

}  // namespace

// HTTP/1.1 without a Connection header leaves the connection open, so it can carry one request
// after another.
LoadResult runLoad(int port, const std::string& path, int connections, std::chrono::milliseconds duration) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUser-Agent: load\r\nAccept: */*\r\n\r\n";
    return runLoadRequest(port, request, connections, duration);
}

namespace {

// One thread's share: its connections until `until`, their latencies added to `latencies`.
void runShard(int port, const std::string& request, int connections, Clock::time_point start, Clock::time_point until,
              std::vector<double>& latencies, long& failures) {
    // Room for 262,144 latencies up front, so the list seldom has to grow while requests are being
    // timed.
    latencies.reserve(1 << 18);
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    // Never resized after this, so references into it stay valid and epoll can carry the index of
    // a slot.
    std::vector<Connection> conns(static_cast<size_t>(connections));
    // Counts slots that hold a socket; the main loop ends when it reaches zero. Only the close and
    // connect helpers change it.
    int open = 0;
    constexpr int kMaxReconnects = 1000;
    int reconnects = 0;
    auto close = [&](Connection& c) {
        ::epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
        ::close(c.fd);
        c.fd = -1;
        c.in.clear();
        --open;
    };
    auto connect = [&](size_t i) {
        Connection& c = conns[i];
        c.fd = startConnect(port);
        if (c.fd < 0) return false;
        c.connecting = true;
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLOUT;
        ev.data.u64 = i;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
        ++open;
        return true;
    };
    for (size_t i = 0; i < conns.size(); ++i) {
        // Every first request is timed from the common start, so its latency includes the connect.
        conns[i].sentAt = start;
        // A slot whose first connect fails at once counts as one failure and is not tried again.
        if (!connect(i)) ++failures;
    }
    char buffer[65536];
    std::vector<epoll_event> events(conns.size() + 1);
    while (open > 0) {
        // The one-second limit wakes the loop even when no answer arrives, so the check for a
        // stalled server gets its turn.
        const int n = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), 1000);
        if (n < 0 && errno != EINTR) break;
        if (n <= 0 && Clock::now() > until + std::chrono::seconds(3)) break;  // a stalled server
        for (int k = 0; k < n; ++k) {
            const size_t i = events[static_cast<size_t>(k)].data.u64;
            Connection& c = conns[i];
            if (c.fd < 0) continue;
            // The server closed or reset the connection: open another and ask again, as a
            // browser or wrk would.
            auto reopen = [&] {
                close(c);
                // The limit is shared by the whole shard. Past it a lost connection stays closed
                // and counts as a failure, so a server that drops everything cannot keep the loop
                // going forever.
                if (++reconnects > kMaxReconnects || !connect(i)) ++failures;
            };
            // The first event on a new socket tells how the connect ended, and SO_ERROR holds the
            // result.
            if (c.connecting) {
                int error = 0;
                socklen_t len = sizeof error;
                ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &len);
                if (error != 0) {
                    reopen();
                    continue;
                }
                c.connecting = false;
                epoll_event ev{};
                // Stops watching for writability. An idle socket is nearly always writable, so
                // leaving EPOLLOUT on would wake the loop without pause.
                ev.events = EPOLLIN;
                ev.data.u64 = i;
                ::epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev);
                // A short send is treated like a lost connection, since the rest of the request is
                // not kept for later.
                if (::send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
                    reopen();
                continue;
            }
            const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (got <= 0) {
                // Closing between answers is allowed and costs only a reconnect; closing in the
                // middle of one is a failure. This must be checked before reopen, which clears the
                // buffer.
                if (!c.in.empty()) ++failures;
                reopen();
                continue;
            }
            c.in.append(buffer, static_cast<size_t>(got));
            int status = 0;
            const long size = completeAnswer(c.in, status);
            if (size < 0) {
                ++failures;
                reopen();
                continue;
            }
            if (size == 0) continue;
            const auto now = Clock::now();
            // An answer with a status outside 200 to 299 is still timed, so it counts both as a
            // request and as a failure.
            latencies.push_back(std::chrono::duration<double, std::milli>(now - c.sentAt).count());
            if (status < 200 || status > 299) ++failures;
            c.in.erase(0, static_cast<size_t>(size));
            // The time limit is checked only after a complete answer, so requests already sent are
            // finished and measured.
            if (now >= until) {
                close(c);
                continue;
            }
            c.sentAt = now;
            if (::send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
                reopen();
        }
    }
    // Sockets are left here only when the loop broke off early.
    for (auto& c : conns)
        if (c.fd >= 0) ::close(c.fd);
    ::close(ep);
}

}  // namespace

LoadResult runLoadRequest(int port, const std::string& request, int connections, std::chrono::milliseconds duration) {
    // Never more threads than connections, and at least one. With 10 connections on 4 threads the
    // shares are 3, 3, 2 and 2.
    const int threads = std::max(1, std::min(connections, kLoadThreads));
    // One list per thread, created before the threads start, so the workers need no lock.
    std::vector<std::vector<double>> latencies(static_cast<size_t>(threads));
    std::vector<long> failures(static_cast<size_t>(threads), 0);
    const auto start = Clock::now();
    const auto until = start + duration;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // Connections dealt out as evenly as they go.
        const int share = connections / threads + (t < connections % threads ? 1 : 0);
        workers.emplace_back([&, t, share] {
            runShard(port, request, share, start, until, latencies[static_cast<size_t>(t)], failures[static_cast<size_t>(t)]);
        });
    }
    for (auto& w : workers) w.join();
    // Measured after the join, so it includes the time spent finishing the last answers, which are
    // also in the request count.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    LoadResult result;
    std::vector<double> all;
    for (int t = 0; t < threads; ++t) {
        all.insert(all.end(), latencies[static_cast<size_t>(t)].begin(), latencies[static_cast<size_t>(t)].end());
        result.failures += failures[static_cast<size_t>(t)];
    }
    result.requests = static_cast<long>(all.size());
    result.perSecond = seconds > 0 ? static_cast<double>(result.requests) / seconds : 0;
    if (!all.empty()) {
        std::sort(all.begin(), all.end());
        // With 200 sorted latencies, p50 is index 100 and p99 index 198; the bound keeps the index
        // inside the list. With no answers at all this block is skipped.
        auto at = [&](double q) { return all[std::min(all.size() - 1, static_cast<size_t>(q * all.size()))]; };
        result.p50Ms = at(0.50);
        result.p99Ms = at(0.99);
        result.maxMs = all.back();
    }
    return result;
}

}  // namespace tolvex::bench
