#include "services/mock/mock_http_server.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

namespace tolvex {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits are cut into slices so that a stopping server is noticed soon.
constexpr milliseconds kWaitSlice{100};
constexpr std::size_t kReadBuffer = 16384;
constexpr std::size_t kWriteBatch = 65536;
// How long a worker waits for the next request of a connection before it gives the thread back:
// a client that sends its next request as soon as it has the answer keeps being served at once.
constexpr milliseconds kStayForNext{10};
// A request body from this size on gives its memory back to the system once answered.
constexpr std::uint64_t kTrimAfterBytes = 1024 * 1024;
// How long, and how much, a closing connection may still send before it is cut.
constexpr milliseconds kLingerTime{1000};
constexpr std::size_t kLingerBytes = 16u * 1024 * 1024;

// One connection's socket as httplib reads and writes it, with a deadline on the request head:
// from the first byte of a request until its head is complete, reads wait no longer than the
// time left, so a client that trickles its head is cut off when the time is up.
class DeadlineStream final : public httplib::Stream {
public:
    DeadlineStream(int sock, std::function<bool()> stopping, milliseconds readTimeout, milliseconds writeTimeout)
        : sock_(sock), stopping_(std::move(stopping)), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

    // Waits up to `idle` for the next request's first bytes; false on the peer's close.
    bool waitForRequest(milliseconds idle) { return pos_ < end_ || fill(Clock::now() + idle); }
    // Whether bytes of a next request were read along with the last one.
    bool buffered() const { return pos_ < end_; }
    void startHead(milliseconds limit) { headDeadline_ = Clock::now() + limit; }
    void endHead() { headDeadline_.reset(); }

    bool is_readable() const override { return pos_ < end_ || wait(POLLIN, readDeadline()); }
    bool is_writable() const override { return wait(POLLOUT, Clock::now() + writeTimeout_); }

    ssize_t read(char* ptr, size_t size) override {
        if (!flush()) return -1;
        if (pos_ == end_ && !fill(readDeadline())) return closed_ ? 0 : -1;
        const size_t n = std::min(size, end_ - pos_);
        std::memcpy(ptr, buffer_ + pos_, n);
        pos_ += n;
        return static_cast<ssize_t>(n);
    }

    // httplib writes an answer's head and body apart; held here and sent together, they reach
    // the client in one segment instead of two.
    ssize_t write(const char* ptr, size_t size) override {
        if (failed_) return -1;
        out_.append(ptr, size);
        if (out_.size() >= kWriteBatch && !flush()) return -1;
        return static_cast<ssize_t>(size);
    }

    // Sends what is held; false once the peer cannot take it.
    bool flush() {
        size_t sent = 0;
        while (!failed_ && sent < out_.size()) {
            const ssize_t n = ::send(sock_, out_.data() + sent, out_.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            // The socket's buffer is full: wait for room, within the write time-out.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) && is_writable()) continue;
            failed_ = true;
        }
        out_.clear();
        return !failed_;
    }

    // Both ends stay the same for the connection's life: asked once, not once per request.
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        if (!remote_) remote_ = addressOf(&::getpeername);
        ip = remote_->first;
        port = remote_->second;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        if (!local_) local_ = addressOf(&::getsockname);
        ip = local_->first;
        port = local_->second;
    }
    socket_t socket() const override { return sock_; }

private:
    Clock::time_point readDeadline() const {
        const auto plain = Clock::now() + readTimeout_;
        return headDeadline_ ? std::min(plain, *headDeadline_) : plain;
    }

    // Reads into the empty buffer, blocking in the socket's receive time-out (one slice) at a
    // time until data comes, the deadline passes, the server stops or the peer closes.
    bool fill(Clock::time_point deadline) {
        for (;;) {
            // Checked before every read, not only after a slice without data: a client that
            // trickles its head a byte at a time must not keep the deadline from ever counting.
            if (Clock::now() >= deadline || stopping_()) return false;
            const ssize_t n = ::recv(sock_, buffer_, sizeof buffer_, 0);
            if (n > 0) {
                pos_ = 0;
                end_ = static_cast<size_t>(n);
                return true;
            }
            if (n == 0) {
                closed_ = true;
                return false;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
            if (Clock::now() >= deadline || stopping_()) return false;
        }
    }

    // Polls in slices until the socket is ready, the deadline passes or the server stops.
    bool wait(short events, Clock::time_point deadline) const {
        for (;;) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || stopping_()) return false;
            pollfd p{sock_, events, 0};
            const int r = ::poll(&p, 1, static_cast<int>(std::min(left, kWaitSlice).count()));
            if (r > 0) return true;
            if (r < 0 && errno != EINTR) return false;
        }
    }

    template <typename NameOf>
    std::pair<std::string, int> addressOf(NameOf nameOf) const {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (nameOf(sock_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.ss_family != AF_INET) return {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        return {text, ntohs(in->sin_port)};
    }

    int sock_;
    std::function<bool()> stopping_;
    milliseconds readTimeout_;
    milliseconds writeTimeout_;
    std::optional<Clock::time_point> headDeadline_;
    char buffer_[kReadBuffer];
    size_t pos_ = 0;
    size_t end_ = 0;
    std::string out_;
    bool failed_ = false;
    bool closed_ = false;
    mutable std::optional<std::pair<std::string, int>> remote_;
    mutable std::optional<std::pair<std::string, int>> local_;
};

// The connection the calling worker serves: a handler marks it to be closed after its answer.
struct ConnectionState {
    bool close = false;
    bool trimAfter = false;  // a large body was read: give its memory back once answered
};
thread_local ConnectionState* currentConnection = nullptr;

bool readableWithin(int sock, milliseconds wait) {
    pollfd p{sock, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
}

// The body length the head declares: 0 without Content-Length; none when the header is not a
// number or is given more than once with different values (a list of equal values is one).
std::optional<std::uint64_t> declaredLength(const httplib::Request& req) {
    std::optional<std::uint64_t> length;
    const std::size_t count = req.get_header_value_count("Content-Length");
    for (std::size_t i = 0; i < count; ++i) {
        const std::string value = req.get_header_value("Content-Length", i);
        std::size_t at = 0;
        for (;;) {
            const std::size_t comma = std::min(value.find(',', at), value.size());
            std::size_t from = at, to = comma;
            while (from < to && (value[from] == ' ' || value[from] == '\t')) ++from;
            while (to > from && (value[to - 1] == ' ' || value[to - 1] == '\t')) --to;
            if (from == to || to - from > 18) return std::nullopt;
            std::uint64_t n = 0;
            for (std::size_t k = from; k < to; ++k) {
                if (value[k] < '0' || value[k] > '9') return std::nullopt;
                n = n * 10 + static_cast<std::uint64_t>(value[k] - '0');
            }
            if (length && *length != n) return std::nullopt;
            length = n;
            if (comma == value.size()) break;
            at = comma + 1;
        }
    }
    return length.value_or(0);
}

}  // namespace

void MockHttpServer::closeAfterAnswer(httplib::Response& res) {
    res.set_header("Connection", "close");
    if (currentConnection) currentConnection->close = true;
}

bool MockHttpServer::requestHasBody(const httplib::Request& req) {
    return req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
}

MockHttpServer::MockHttpServer(MockServerLimits limits, std::function<bool(const std::string&, int)> hostAllowed,
                               std::function<std::string(int)> refusal)
    : limits_(limits), hostAllowed_(std::move(hostAllowed)), refusal_(std::move(refusal)) {
    set_tcp_nodelay(true);
    // Only SO_REUSEADDR: httplib's default SO_REUSEPORT would let a second server share a busy
    // port silently.
    set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    set_payload_max_length(limits_.maxBody);
    // Our own keep-alive loop counts down from this; a connection may serve any number of
    // requests in practice.
    set_keep_alive_max_count(std::numeric_limits<int>::max());
    set_keep_alive_timeout(std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(limits_.keepAliveIdle).count()));
    // httplib's accept loop owns the task queue for as long as it listens: it hands each new
    // connection over and shuts the queue down when the server stops.
    new_task_queue = [this] {
        ServerWorkers::Limits limits;
        limits.minThreads = limits_.minWorkers;
        limits.maxThreads = limits_.maxWorkers;
        limits.maxIdle = limits_.maxIdleConnections;
        limits.idleTimeout = limits_.keepAliveIdle;
        auto* workers = new ServerWorkers(limits, [this](int sock, ServerWorkers& pool) { serve(sock, pool); });
        workers_ = workers;
        return workers;
    };
    // Runs once the head is read, before any body: a page reaching the server through a rebound
    // DNS name is refused without its body ever being read.
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // Two lengths that disagree leave the body's end unknown: a request smuggled behind it
        // could be read as the next one (RFC 9112, 6.3).
        const std::optional<std::uint64_t> length = declaredLength(req);
        if (!length) {
            res.status = 400;
            const std::string text = refusal_(400);
            if (!text.empty()) res.set_content(text, "text/plain; charset=utf-8");
            closeAfterAnswer(res);
            return HandlerResponse::Handled;
        }
        if (*length >= kTrimAfterBytes && currentConnection) currentConnection->trimAfter = true;
        if (hostAllowed_(req.get_header_value("Host"), req.local_port)) {
            if (!admission_ || !admission_(req, res)) return HandlerResponse::Unhandled;
            closeAfterAnswer(res);
            return HandlerResponse::Handled;
        }
        res.status = 403;
        const std::string text = refusal_(403);
        if (!text.empty()) res.set_content(text, "text/plain; charset=utf-8");
        closeAfterAnswer(res);
        return HandlerResponse::Handled;
    });
    // Called for every answer of status 400 or more; only the body limit's answer is ours.
    set_error_handler(HandlerWithResponse([this](const httplib::Request&, httplib::Response& res) {
        if (res.status != 413) return HandlerResponse::Unhandled;
        const std::string text = refusal_(413);
        if (!text.empty()) res.set_content(text, "text/plain; charset=utf-8");
        closeAfterAnswer(res);
        return HandlerResponse::Handled;
    }));
}

int MockHttpServer::bindLoopback(int port) {
    int bound = -1;
    if (port == 0) bound = bind_to_any_port("127.0.0.1");
    else if (bind_to_port("127.0.0.1", port)) bound = port;
    if (bound <= 0) return -1;
    // httplib listens with a backlog of 5: under a burst of connections the kernel drops SYNs and
    // clients retry only after a second. Listening again on Linux sets the new backlog.
    ::listen(svr_sock_, limits_.listenBacklog);
    return bound;
}

bool MockHttpServer::process_and_close_socket(socket_t sock) {
    // On the accepting thread: the connection waits in the lobby for its first request.
    int yes = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // Reads block for one slice at most, so deadlines and a stopping server are noticed.
    const timeval slice{0, static_cast<suseconds_t>(std::chrono::microseconds(kWaitSlice).count())};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
    if (ServerWorkers* workers = workers_.load()) workers->park(sock);
    else ::close(sock);
    return true;
}

void MockHttpServer::serve(int sock, ServerWorkers& workers) {
    ConnectionState state;
    currentConnection = &state;
    DeadlineStream stream(sock, [this] { return svr_sock_ == INVALID_SOCKET; },
                          milliseconds(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000),
                          milliseconds(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000));
    bool wait = false;
    while (svr_sock_ != INVALID_SOCKET) {
        // Between requests the connection gives its thread back, unless the client is already
        // sending the next one (a client that keeps its connection busy keeps its thread).
        if (!stream.buffered() && !readableWithin(sock, kStayForNext)) {
            wait = true;
            break;
        }
        if (!stream.waitForRequest(limits_.keepAliveIdle)) break;
        stream.startHead(limits_.headTimeout);
        bool closed = false;
        bool ok = process_request(stream, false, closed, [&stream](httplib::Request&) { stream.endHead(); });
        ok = stream.flush() && ok;
        if (state.trimAfter) {
            // The allocator keeps the pages of a freed large body (and of what was built from
            // it) for itself; they go back to the system here, once per large request.
            ::malloc_trim(0);
            state.trimAfter = false;
        }
        if (!ok || closed || state.close) break;
    }
    currentConnection = nullptr;
    if (wait) {
        workers.park(sock);
        return;
    }
    // A request refused before its body was read leaves bytes unread: closing at once would
    // reset the connection and the client could lose the answer. Our side ends first, then what
    // still arrives is dropped for a short, bounded while.
    ::shutdown(sock, SHUT_WR);
    if (svr_sock_ != INVALID_SOCKET) {
        const auto until = std::chrono::steady_clock::now() + kLingerTime;
        char sink[kReadBuffer];
        std::size_t drained = 0;
        while (std::chrono::steady_clock::now() < until && drained < kLingerBytes) {
            const ssize_t n = ::recv(sock, sink, sizeof sink, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
            if (n > 0) drained += static_cast<std::size_t>(n);
        }
    }
    ::close(sock);
}

ListeningHttpServer::~ListeningHttpServer() {
    if (thread_.joinable()) shutDown();
}

LoopbackListen ListeningHttpServer::listen(std::shared_ptr<ListeningHttpServer> server, int port) {
    errno = 0;
    const int bound = server->http.bindLoopback(port);
    const int bindErrno = errno;
    if (bound <= 0) return {nullptr, -1, bindErrno};
    ListeningHttpServer* raw = server.get();
    raw->thread_ = std::thread([raw] {
        raw->http.listen_after_bind();
        raw->finished_ = true;
    });
    // A stop before the loop runs would be lost; the wait is microseconds.
    while (!raw->http.is_running() && !raw->finished_) std::this_thread::yield();
    return {std::move(server), bound, 0};
}

void ListeningHttpServer::shutDown() {
    stopping = true;
    http.stop();
    if (thread_.joinable()) thread_.join();
}

}  // namespace tolvex
