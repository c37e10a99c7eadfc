/*
 * Runs the connection of a WebSocket tab from the first attempt to the close, and logs what
 * happens on it. A new socket waits in attempts_ until opened or failed takes it out; an opened
 * one becomes socket_, and disconnect moves it to closing_ until it is gone. Taking a socket out
 * of its container decides which of several competing events handles it, and settled then wakes
 * the waiting coroutine. Handlers compare their attempt number with generation_ before they touch
 * the state or the log.
 */
#include "state/ws_tab.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrent>

#include <memory>

#include <qcoro/qcorofuture.h>

#include "core/clock.h"
#include "core/condition_wait.h"
#include "core/late_library.h"
#include "core/worker_pool.h"
#include "l10n/strings.h"
#include "services/websocket/ws_connection.h"

namespace tolvex {

// The switch has no default, so compilers can warn about an unhandled state; disconnected shares
// the final return.
const char* wsStateName(WsState state) {
    switch (state) {
    case WsState::connecting: return "connecting";
    case WsState::connected: return "connected";
    case WsState::disconnected: break;
    }
    return "disconnected";
}

namespace {

constexpr int kCloseWaitMs = 3000;

// Writes the bytes as unsigned decimals: 0x00 0xFF gives "[0, 255]" and no bytes give "[]".
// Without the cast, 0xFF would print as -1 where char is signed.
std::string bytesText(const QByteArray& bytes) {
    std::string out = "[";
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(static_cast<unsigned char>(bytes[i]));
    }
    out += "]";
    return out;
}

std::string pick(const std::string& en, const std::string& es) {
    return str()->pick(en, es);
}

}  // namespace

void WsLogTick::dispose() {
    disposed_ = true;
    QObject::disconnect(this, &Observable::changed, nullptr, nullptr);
}

WsTab::WsTab(std::string url_) : WorkTab(TabKind::Ws), url(std::move(url_)) {
    pinned = false;
    preview = false;
}

WsTab::~WsTab() {
    // Pending, closing and live sockets are all released here. dropSocket unhooks each one before
    // aborting it, so no handler runs on a tab that is being destroyed.
    for (auto& [number, attempt] : attempts_) dropSocket(attempt.socket, true);
    for (WsConnection* socket : closing_) dropSocket(socket, true);
    if (socket_) dropSocket(std::exchange(socket_, nullptr), true);
}

std::string WsTab::title() const {
    const QString text = QString::fromStdString(url).trimmed();
    if (text.isEmpty()) return "WebSocket";
    const QUrl parsed(text, QUrl::StrictMode);
    // Plain text such as "abc" is a valid relative URL without a host, so validity alone is not
    // enough.
    if (!parsed.isValid() || parsed.host().isEmpty()) return "WebSocket";
    return parsed.host().toStdString();
}

void WsTab::log(const std::string& kind, const std::string& text) {
    if (disposed()) return;
    messages_.push_back(WsMessage{kind, text, currentDateTime()});
    // The 2001st message removes the oldest 500 and leaves 1501. Trimming in blocks avoids
    // shifting the whole vector for each message once the log is full.
    if (messages_.size() > kLogLimit) messages_.erase(messages_.begin(), messages_.begin() + kLogTrim);
    logTick_.increment();
}

void WsTab::safeNotify() {
    if (!disposed()) notifyListeners();
}

void WsTab::dropSocket(WsConnection* socket, bool abort) {
    // Unhooked before the abort, which may itself raise disconnected and run a handler again. The
    // deletion is deferred because callers can be inside a signal of this very socket.
    QObject::disconnect(socket, nullptr, this, nullptr);
    if (abort) socket->abort();
    socket->deleteLater();
}

QCoro::Task<void> WsTab::connect(std::string target, std::string shown) {
    if (state_ != WsState::disconnected || disposed()) co_return;
    // The number identifies this attempt from here on. The state leaves disconnected before the
    // first wait, so a second call in the meantime returns at once.
    const std::int64_t number = ++generation_;
    state_ = WsState::connecting;
    log("sys", pick("Connecting to " + shown + "…", "Conectando a " + shown + "…"));
    safeNotify();

    WsConnection::Factory make = WsConnection::installed();
    if (!make) {
        // The first connection opens the module on a worker: the loader's work stays off the UI.
        QPointer<WsTab> self(this);
        // The worker captures nothing of the tab. A load error comes back as text, and an empty
        // string means that none was thrown.
        QFuture<std::string> opening = QtConcurrent::run(workerPool(), []() -> std::string {
            try {
                WsConnection::factory();
                return {};
            } catch (const LateLibraryError& e) {
                return e.what();
            }
        });
        const std::string error = co_await opening;
        // The tab may have been destroyed during the wait, so this test comes before any member is
        // read.
        if (!self) co_return;
        make = WsConnection::installed();
        if (!make) {
            if (!disposed() && generation_ == number) {
                state_ = WsState::disconnected;
                log("sys", pick("WebSocket connections are not available: " + error,
                                "Las conexiones WebSocket no están disponibles: " + error));
                safeNotify();
            }
            co_return;
        }
        // A disconnect or a newer attempt came in while the module opened.
        if (disposed() || generation_ != number) co_return;
    }

    WsConnection* socket = make();
    // Registered before open, so that a signal raised inside open already finds its entry. Such a
    // signal may also erase the entry, so attempt is not used after open.
    Attempt& attempt = attempts_[number];
    attempt.socket = socket;
    QObject::connect(socket, &WsConnection::connected, this, [this, number] { opened(number); });
    QObject::connect(socket, &WsConnection::errorOccurred, this, [this, number] { failed(number, false); });
    QObject::connect(socket, &WsConnection::disconnected, this, [this, number] { failed(number, false); });
    attempt.timer = Clock::instance().singleShot(kConnectTimeoutMs, [this, number] { failed(number, true); });
    socket->open(QUrl(QString::fromStdString(target)));
    // The attempt is over once its entry is gone, whether opened or failed removed it.
    co_await waitForCondition(this, &WsTab::settled, [this, number] { return attempts_.count(number) == 0; });
}

void WsTab::opened(std::int64_t number) {
    const auto it = attempts_.find(number);
    if (it == attempts_.end()) return;
    WsConnection* socket = it->second.socket;
    attempts_.erase(it);
    // Removes the handlers of the connecting phase; from now on errors and closes belong to those
    // set by listen.
    QObject::disconnect(socket, nullptr, this, nullptr);
    if (disposed() || generation_ != number) {
        // A disconnect or a newer attempt came in between: this connection is not wanted.
        socket->close(WsConnection::kCloseNormal, QString());
        socket->deleteLater();
    } else {
        socket_ = socket;
        state_ = WsState::connected;
        log("sys", pick("Connected", "Conectado"));
        safeNotify();
        listen(socket, number);
    }
    // Sent for an unwanted connection too, since the coroutine of that attempt is still waiting.
    Q_EMIT settled();
}

void WsTab::failed(std::int64_t number, bool timedOut) {
    const auto it = attempts_.find(number);
    // Error, disconnect and timeout can all arrive for one attempt. The first removes the entry
    // and the others stop here.
    if (it == attempts_.end()) return;
    WsConnection* socket = it->second.socket;
    // Read before the socket is aborted, while it still describes this failure.
    const std::string error = socket->errorString().toStdString();
    attempts_.erase(it);
    dropSocket(socket, true);
    // An outdated attempt still releases its socket and settles, but leaves the state and the log
    // to the newer one.
    if (!disposed() && generation_ == number) {
        state_ = WsState::disconnected;
        if (timedOut) {
            log("sys", pick("No response after 15s. Correct URL? VPN?", "No respondió en 15 s. ¿URL correcta? ¿VPN?"));
        } else {
            log("sys", pick("Couldn't connect: " + error, "No se pudo conectar: " + error));
        }
        safeNotify();
    }
    Q_EMIT settled();
}

void WsTab::listen(WsConnection* socket, std::int64_t attempt) {
    // Messages and closes count only while this socket is the current one and no disconnect has
    // moved the generation on.
    auto live = [this, socket, attempt] { return generation_ == attempt && socket_ == socket; };
    QObject::connect(socket, &WsConnection::textMessageReceived, this, [this, live](const QString& text) {
        if (live()) log("in", text.toStdString());
    });
    QObject::connect(socket, &WsConnection::binaryMessageReceived, this, [this, live](const QByteArray& bytes) {
        if (live()) log("in", bytesText(bytes));
    });
    QObject::connect(socket, &WsConnection::disconnected, this, [this, socket, live] {
        if (!live()) return;
        // Cleared before notifying, so listeners already see connected() as false. It also makes
        // live() false for a further event of the same socket.
        socket_ = nullptr;
        state_ = WsState::disconnected;
        // Qt reports 1000 for a close frame without a code; only a named code or a reason shows.
        // The server's reason says why it closed, so it follows the code.
        const int code = socket->closeCode();
        const std::string reason = socket->closeReason().toStdString();
        // Code 1000 without a reason logs "Connection closed"; code 1011 with reason "busy" logs
        // "Connection closed (code 1011): busy".
        if (code != WsConnection::kCloseNormal || !reason.empty()) {
            const std::string n = std::to_string(code);
            const std::string why = reason.empty() ? std::string() : ": " + reason;
            log("sys", pick("Connection closed (code " + n + ")" + why, "Conexión cerrada (código " + n + ")" + why));
        } else {
            log("sys", pick("Connection closed", "Conexión cerrada"));
        }
        safeNotify();
        dropSocket(socket, false);
    });
    QObject::connect(socket, &WsConnection::errorOccurred, this, [this, socket, live] {
        if (!live()) return;
        const std::string error = socket->errorString().toStdString();
        socket_ = nullptr;
        state_ = WsState::disconnected;
        log("sys", pick("Error: " + error, "Error: " + error));
        safeNotify();
        // Unlike the close handler, this one aborts, because an error does not by itself mean that
        // the connection has ended.
        dropSocket(socket, true);
    });
}

bool WsTab::send(const std::string& text, const std::string& shown) {
    if (!socket_ || text.empty()) return false;
    socket_->sendTextMessage(QString::fromStdString(text));
    log("out", shown);
    return true;
}

QCoro::Task<void> WsTab::disconnect() {
    // Moved on even without a live socket: a pending attempt thereby becomes outdated, and opened
    // will close its connection instead of keeping it.
    ++generation_;
    WsConnection* socket = std::exchange(socket_, nullptr);
    if (socket) {
        QObject::disconnect(socket, nullptr, this, nullptr);
        closing_.insert(socket);
        // Called by the disconnected signal and by the timer, whichever is first. The later call
        // finds nothing to erase and leaves the socket alone.
        auto gone = [this, socket] {
            if (closing_.erase(socket) == 0) return;
            QObject::disconnect(socket, nullptr, this, nullptr);
            socket->abort();
            socket->deleteLater();
            Q_EMIT settled();
        };
        QObject::connect(socket, &WsConnection::disconnected, this, gone);
        // A server that never answers the close frame does not hold the tab.
        QTimer::singleShot(kCloseWaitMs, this, gone);
        // The handler and the timer are in place before the close, so a disconnected signal raised
        // inside it is not missed.
        socket->close(WsConnection::kCloseNormal, QStringLiteral("cerrado por el usuario"));
        co_await waitForCondition(this, &WsTab::settled, [this, socket] { return closing_.count(socket) == 0; });
    }
    // With a live socket this comes after the close, and until then connect refuses to start. With
    // only a pending attempt it happens at once.
    if (state_ != WsState::disconnected) {
        state_ = WsState::disconnected;
        safeNotify();
    }
}

void WsTab::dispose() {
    // Disposed first, so that events the dropped socket still raises are ignored.
    WorkTab::dispose();
    // Pending attempts stay in attempts_; their own events see the tab disposed and only release
    // the socket.
    if (socket_) dropSocket(std::exchange(socket_, nullptr), true);
    logTick_.dispose();
}

}  // namespace tolvex
