// The WebSocket connection over Qt WebSockets; built into its own module.
#include <QWebSocket>

#include "services/websocket/ws_connection.h"

namespace tolvex {

namespace {

class QtWsConnection final : public WsConnection {
public:
    QtWsConnection() {
        QObject::connect(&socket_, &QWebSocket::connected, this, &WsConnection::connected);
        QObject::connect(&socket_, &QWebSocket::disconnected, this, &WsConnection::disconnected);
        QObject::connect(&socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                         [this](QAbstractSocket::SocketError) { Q_EMIT errorOccurred(); });
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, this, &WsConnection::textMessageReceived);
        QObject::connect(&socket_, &QWebSocket::binaryMessageReceived, this, &WsConnection::binaryMessageReceived);
    }
    // Whatever the socket says while it goes down reaches no one.
    ~QtWsConnection() override { QObject::disconnect(&socket_, nullptr, this, nullptr); }

    void open(const QUrl& url) override { socket_.open(url); }
    void sendTextMessage(const QString& text) override { socket_.sendTextMessage(text); }
    void close(int code, const QString& reason) override {
        socket_.close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
    }
    void abort() override { socket_.abort(); }
    QString errorString() const override { return socket_.errorString(); }
    int closeCode() const override { return static_cast<int>(socket_.closeCode()); }
    QString closeReason() const override { return socket_.closeReason(); }

private:
    QWebSocket socket_;
};

WsConnection* makeQtWsConnection() { return new QtWsConnection(); }

// Loading this code makes it the maker of every WebSocket connection.
const bool wsFactoryInstalled = [] {
    WsConnection::install(&makeQtWsConnection);
    return true;
}();

}  // namespace

}  // namespace tolvex
