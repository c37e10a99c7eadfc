#include "platform/single_instance.h"

#include <QDir>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/crypto.h"
#include "core/log.h"
#include "core/paths.h"

// Plain local stream sockets rather than Qt's local socket classes: those live in Qt Network,
// which (with what it links) would otherwise be mapped at every start for this alone.

namespace tolvex {

namespace {

// A descriptor closed when it goes out of scope.
class LocalSocketFd {
public:
    explicit LocalSocketFd(int fd = -1) : fd_(fd) {}
    ~LocalSocketFd() { reset(); }
    LocalSocketFd(const LocalSocketFd&) = delete;
    LocalSocketFd& operator=(const LocalSocketFd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// False when the path does not fit a socket address.
bool localAddressOf(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// True when the process at the other end runs as this user.
bool peerIsThisUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return credentials.uid == ::getuid();
}

void setLocalSocketTimeout(int fd, int option, int timeoutMs) {
    timeval limit{};
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = (timeoutMs % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, option, &limit, sizeof limit);
}

// Connects to the listener at `path`; -1 (errno set) when nobody listens there or it is not ours.
int connectLocal(const std::string& path, int timeoutMs) {
    sockaddr_un address{};
    if (!localAddressOf(path, address)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    LocalSocketFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return -1;
    // A listener whose queue is full makes connect() wait; the limit bounds that wait.
    setLocalSocketTimeout(fd.get(), SO_SNDTIMEO, timeoutMs);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return -1;
    // The link goes to this user's program only, not to a socket someone else left at the path.
    if (!peerIsThisUser(fd.get())) {
        errno = EACCES;
        return -1;
    }
    return fd.release();
}

bool sendAllToLocal(int fd, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += n;
    }
    return true;
}

}  // namespace

// The listening socket and the later starts talking to it, each read as it arrives.
struct SingleInstance::Listener {
    struct Peer {
        int fd = -1;
        std::uint64_t arrival = 0;  // the order of acceptance
        std::unique_ptr<QSocketNotifier> notifier;
        QByteArray received;
    };

    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    std::map<int, Peer> peers;
    std::uint64_t accepted = 0;

    ~Listener() {
        for (auto& [peerFd, peer] : peers) {
            peer.notifier.reset();
            ::close(peerFd);
        }
        notifier.reset();
        if (fd >= 0) ::close(fd);
        // The socket file goes with its listener, unless another start has put its own there.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode) ::unlink(path.c_str());
    }

    // Makes room for one more peer by letting go of the one that has waited longest.
    void makeRoom() {
        if (peers.size() < static_cast<size_t>(kMaxWaitingPeers)) return;
        const auto oldest = std::min_element(peers.begin(), peers.end(), [](const auto& a, const auto& b) {
            return a.second.arrival < b.second.arrival;
        });
        drop(oldest->first);
    }

    void drop(int peerFd) {
        const auto it = peers.find(peerFd);
        if (it == peers.end()) return;
        // Disabled at once, deleted later: this may run inside the notifier's own signal.
        it->second.notifier->setEnabled(false);
        it->second.notifier.release()->deleteLater();
        ::close(peerFd);
        peers.erase(it);
    }
};

SingleInstance::SingleInstance(QObject* parent)
    : SingleInstance("tolvex-" + toHex(sha1Bytes(appDataDir())).substr(0, 12), parent) {}

SingleInstance::SingleInstance(std::string name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

std::string SingleInstance::socketPath() const {
    // The runtime folder belongs to the user alone; without one, a per-user name in the temporary
    // folder, still created owner-only.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return QDir(dir).filePath(QStringLiteral("%1-%2.sock").arg(QString::fromStdString(name_)).arg(::getuid())).toStdString();
}

bool SingleInstance::handOff(const std::string& link, int timeoutMs) {
    LocalSocketFd fd(connectLocal(socketPath(), timeoutMs));
    if (fd.get() < 0) return false;
    QByteArray message = QByteArray::fromStdString(link);
    message.replace('\n', ' ');
    message.append('\n');
    setLocalSocketTimeout(fd.get(), SO_SNDTIMEO, timeoutMs);
    return sendAllToLocal(fd.get(), message);
}

bool SingleInstance::listen() {
    listener_.reset();
    const std::string path = socketPath();
    sockaddr_un address{};
    if (!localAddressOf(path, address)) {
        qCWarning(lcCore, "single-instance socket unavailable: path too long: %s", path.c_str());
        return false;
    }
    LocalSocketFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        qCWarning(lcCore, "single-instance socket unavailable: %s", std::strerror(errno));
        return false;
    }
    // Owner-only from the moment it exists: the file takes the socket's own mode when bound.
    ::fchmod(fd.get(), S_IRUSR | S_IWUSR);
    const auto bindHere = [&] { return ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0; };
    bool bound = bindHere();
    if (!bound && errno == EADDRINUSE) {
        // Something of this user's left at the path by a process that ended without closing its
        // socket: nobody answers there, so it goes. A running program keeps its socket.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && st.st_uid == ::getuid() && !S_ISDIR(st.st_mode)) {
            LocalSocketFd probe(connectLocal(path, 2000));
            if (probe.get() < 0) {
                ::unlink(path.c_str());
                bound = bindHere();
            } else {
                errno = EADDRINUSE;
            }
        } else {
            errno = EADDRINUSE;
        }
    }
    if (!bound || ::listen(fd.get(), SOMAXCONN) != 0) {
        qCWarning(lcCore, "single-instance socket unavailable: %s", std::strerror(errno));
        return false;
    }
    // fchmod before bind is not honoured everywhere; the file is made owner-only in any case.
    ::chmod(path.c_str(), S_IRUSR | S_IWUSR);

    auto listener = std::make_unique<Listener>();
    listener->path = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        listener->device = st.st_dev;
        listener->inode = st.st_ino;
    }
    listener->fd = fd.release();
    listener->notifier = std::make_unique<QSocketNotifier>(listener->fd, QSocketNotifier::Read);
    Listener* l = listener.get();
    connect(listener->notifier.get(), &QSocketNotifier::activated, this, [this, l] {
        for (;;) {
            const int peerFd = ::accept4(l->fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (peerFd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;  // EAGAIN: none left
            }
            if (!peerIsThisUser(peerFd)) {
                ::close(peerFd);
                continue;
            }
            l->makeRoom();
            Listener::Peer& peer = l->peers[peerFd];
            peer.fd = peerFd;
            peer.arrival = ++l->accepted;
            peer.notifier = std::make_unique<QSocketNotifier>(peerFd, QSocketNotifier::Read);
            connect(peer.notifier.get(), &QSocketNotifier::activated, this, [this, l, peerFd] { readPeer(l, peerFd); });
        }
    });
    listener_ = std::move(listener);
    return true;
}

void SingleInstance::readPeer(Listener* l, int peerFd) {
    const auto it = l->peers.find(peerFd);
    if (it == l->peers.end()) return;
    QByteArray& received = it->second.received;
    bool ended = false;
    char chunk[4096];
    // Never more than the longest line allowed plus one chunk is kept.
    while (received.size() <= kMaxLinkBytes + 1 && !received.contains('\n')) {
        const ssize_t n = ::recv(peerFd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;  // EAGAIN: the rest comes later
        if (n == 0) {
            ended = true;
            break;
        }
        received.append(chunk, n);
    }
    const qsizetype newline = received.indexOf('\n');
    if (newline < 0) {
        // Still waiting for the line end, unless the line is already too long or the peer went.
        if (ended || received.size() > kMaxLinkBytes) l->drop(peerFd);
        return;
    }
    // At most the longest link and its line end; a longer line is dropped whole.
    if (newline > kMaxLinkBytes) {
        l->drop(peerFd);
        return;
    }
    const QByteArray line = received.left(newline).trimmed();
    l->drop(peerFd);
    Q_EMIT linkArrived(QString::fromUtf8(line));
}

std::optional<std::string> SingleInstance::linkFromArguments(const std::vector<std::string>& arguments) {
    for (const std::string& a : arguments) {
        const QString text = QString::fromStdString(a);
        if (text.startsWith(QLatin1String("tolvex:"), Qt::CaseInsensitive) ||
            text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            return a;
    }
    return std::nullopt;
}

}  // namespace tolvex
