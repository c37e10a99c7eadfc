/*
 * Answers HTTP requests on a loopback port with responses built in full beforehand, so serving
 * costs little more than the socket calls. One thread accepts connections and starts a blocking
 * thread for each, which reads a request, looks up its path and writes the stored bytes until the
 * peer closes or a call fails. The response map is filled before any thread starts and only read
 * afterwards, so lookups take no lock. The process wrapper runs the same server in a forked child
 * and receives its port through a pipe.
 */
#include "static_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tolvex::bench {

StaticHttpServer::StaticHttpServer(std::map<std::string, std::string> bodies, std::string contentType) {
    for (auto& [path, body] : bodies) {
        // Content-Length marks where the answer ends, since the connection stays open: a body of
        // "hello" gives 5.
        responses_[path] = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
                           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 1024) != 0)
        throw std::runtime_error("static server: bind failed");
    // The port was left at 0 for bind, so the kernel picked a free one; it is read back here.
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

StaticHttpServer::~StaticHttpServer() {
    // Set before the shutdown, so that the accept loop, woken with an error, sees it and returns.
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    ::close(listenFd_);
    // Joined before the lists are walked: only this thread appends to them.
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        // Wakes workers blocked in recv, which the joins below would otherwise wait on.
        for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : workers_) t.join();
}

const std::string& StaticHttpServer::responseFor(const std::string& path) const {
    const auto it = responses_.find(path);
    // The fallback is the first path in map order, not insertion order, so at least one body is
    // needed.
    return it == responses_.end() ? responses_.begin()->second : it->second;
}

void StaticHttpServer::acceptLoop() {
    while (!stopping_) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (stopping_) return;
            continue;
        }
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        std::lock_guard lock(mutex_);
        connections_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void StaticHttpServer::serve(int fd) {
    std::string buffer;
    char chunk[16384];
    for (;;) {
        size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            buffer.append(chunk, static_cast<size_t>(n));
        }
        // "GET /path HTTP/1.1": the path between the first two blanks.
        const size_t sp1 = buffer.find(' ');
        const size_t sp2 = buffer.find(' ', sp1 + 1);
        const std::string path = sp1 < end && sp2 < end ? buffer.substr(sp1 + 1, sp2 - sp1 - 1) : std::string();
        // A request body (a POST's) is read past, not taken for the next request.
        size_t bodyLength = 0;
        // Starts at the end of the request line. Each header name begins 2 past the line break and
        // "content-length:" has 15 characters, hence the value at 17.
        for (size_t line = buffer.find("\r\n"); line != std::string::npos && line < end; line = buffer.find("\r\n", line + 2)) {
            if (strncasecmp(buffer.c_str() + line + 2, "content-length:", 15) == 0)
                bodyLength = std::strtoul(buffer.c_str() + line + 17, nullptr, 10);
        }
        while (buffer.size() < end + 4 + bodyLength) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            buffer.append(chunk, static_cast<size_t>(n));
        }
        // Bytes past this request stay buffered as the start of the next.
        buffer.erase(0, end + 4 + bodyLength);
        const std::string& response = responseFor(path);
        size_t sent = 0;
        // send may accept only part of the response.
        while (sent < response.size()) {
            const ssize_t n = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            sent += static_cast<size_t>(n);
        }
    }
}

StaticServerProcess::StaticServerProcess(std::map<std::string, std::string> bodies, std::string contentType) {
    int ready[2];
    if (pipe(ready) != 0) return;
    const pid_t child = fork();
    if (child == 0) {
        // Built after the fork, because threads do not carry over into a child.
        StaticHttpServer server(std::move(bodies), std::move(contentType));
        const int port = server.port();
        if (write(ready[1], &port, sizeof port) != sizeof port) _exit(1);
        for (;;) pause();
    }
    child_ = child;
    // Blocks until the child reports its port, by which time it is already listening.
    if (child < 0 || read(ready[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
    close(ready[0]);
    close(ready[1]);
}

StaticServerProcess::~StaticServerProcess() {
    if (child_ <= 0) return;
    kill(child_, SIGTERM);
    waitpid(child_, nullptr, 0);
}

}  // namespace tolvex::bench
