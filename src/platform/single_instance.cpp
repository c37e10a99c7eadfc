#include "platform/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

#include "core/crypto.h"
#include "core/log.h"
#include "core/paths.h"

namespace tolvex {

SingleInstance::SingleInstance(QObject* parent)
    : SingleInstance("tolvex-" + QByteArray::fromStdString(sha1Bytes(appDataDir())).toHex().left(12).toStdString(),
                     parent) {}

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
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath()));
    if (!socket.waitForConnected(timeoutMs)) return false;
    QByteArray message = QByteArray::fromStdString(link);
    message.replace('\n', ' ');
    message.append('\n');
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return true;
}

bool SingleInstance::listen() {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = QString::fromStdString(socketPath());
    if (!server_->listen(path)) {
        // A socket left behind by a process that ended without closing it.
        QLocalServer::removeServer(path);
        if (!server_->listen(path)) {
            qCWarning(lcCore, "single-instance socket unavailable: %s", qPrintable(server_->errorString()));
            server_.reset();
            return false;
        }
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > kMaxLinkBytes) socket->abort();
                    return;
                }
                // At most the longest link and its line end; a longer line is dropped whole.
                QByteArray line = socket->readLine(kMaxLinkBytes + 2);
                if (!line.endsWith('\n')) {
                    socket->abort();
                    return;
                }
                line = line.trimmed();
                socket->disconnectFromServer();
                Q_EMIT linkArrived(QString::fromUtf8(line));
            });
        }
    });
    return true;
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
