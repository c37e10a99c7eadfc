/*
 * Opens many TCP connections to a loopback port and keeps them open, sending nothing, until the
 * object is destroyed. The constructor starts the connects without blocking, then polls until each
 * has settled or a minute has passed. Each connection takes a file descriptor, so call
 * raiseFileLimit first for a large count.
 */
#include "support/idle_connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace tolvex::test {

// Raises the soft limit, at most to the hard one. With a hard limit of 4096 and 10000 wanted, it
// sets 4096 and returns false, but the raise stays in effect.
bool IdleConnections::raiseFileLimit(std::size_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur >= wanted) return true;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(limit.rlim_max, wanted);
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= wanted;
}

IdleConnections::IdleConnections(int port, std::size_t count) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // Started all at once: the handshakes finish in the kernel while the server accepts.
    std::vector<pollfd> pending;
    for (std::size_t i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // With no descriptors left, it goes on with the sockets it has, so established_ can end
        // below count.
        if (fd < 0) break;
        // Stored before the connect, so the destructor closes failed sockets too.
        fds_.push_back(fd);
        const int r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        if (r == 0) ++established_;
        else if (errno == EINPROGRESS) pending.push_back({fd, POLLOUT, 0});
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!pending.empty() && std::chrono::steady_clock::now() < until) {
        // A timeout or an interrupted poll just tries again until the deadline.
        if (::poll(pending.data(), pending.size(), 100) <= 0) continue;
        std::vector<pollfd> still;
        for (const pollfd& p : pending) {
            if (!p.revents) {
                still.push_back({p.fd, POLLOUT, 0});
                continue;
            }
            // A socket also reports an event when its connect fails; SO_ERROR tells the two apart,
            // 0 meaning connected. A failed one is not retried.
            int error = 0;
            socklen_t len = sizeof error;
            if (::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0) ++established_;
        }
        pending = std::move(still);
    }
}

IdleConnections::~IdleConnections() {
    for (int fd : fds_) ::close(fd);
}

}  // namespace tolvex::test
