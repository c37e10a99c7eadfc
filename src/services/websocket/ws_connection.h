#pragma once
// One WebSocket connection as a tab drives it. The code over Qt WebSockets lives in a module of
// its own (libtolvex_ws.so) that the program opens at the first connection: Qt WebSockets and
// Qt Network, with everything they link, would otherwise be mapped and relocated at every start.
// The module (or, in the tests, the same code linked in) installs its factory here when loaded.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

namespace tolvex {

class WsConnection : public QObject {
    Q_OBJECT
public:
    using Factory = WsConnection* (*)();

    // The close code of a normal close, also reported for a close frame without a code.
    static constexpr int kCloseNormal = 1000;

    // Called once by the code that holds the connection work, when it is loaded.
    static void install(Factory factory);
    // What is installed now, without opening anything.
    static Factory installed();
    // The installed factory; opens the module when none is installed yet (any thread). Throws
    // LateLibraryError (the loader's text) when the module cannot be opened or installs nothing.
    static Factory factory();

    // Starts the opening handshake; connected() or errorOccurred()/disconnected() follow.
    virtual void open(const QUrl& url) = 0;
    virtual void sendTextMessage(const QString& text) = 0;
    // Sends a close frame; disconnected() follows once the peer answers or the connection drops.
    virtual void close(int code, const QString& reason) = 0;
    // Drops the connection at once.
    virtual void abort() = 0;
    virtual QString errorString() const = 0;
    virtual int closeCode() const = 0;
    virtual QString closeReason() const = 0;

Q_SIGNALS:
    void connected();
    void disconnected();
    void errorOccurred();
    void textMessageReceived(const QString& text);
    void binaryMessageReceived(const QByteArray& bytes);
};

}  // namespace tolvex
