#include "host/attention_host.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "core/log.h"

namespace tolvex {

AttentionHost::AttentionHost(std::function<void(const QString&, const QString&)> fallback)
    : fallback_(std::move(fallback)) {}

void AttentionHost::invoke(const std::string& method, const Json& arguments) {
    if (method == "requestPermission") {
        return;  // freedesktop notifications need no permission
    }
    if (method == "notify") {
        const Json args = asMap(arguments);
        const auto text = [&](const char* key) {
            auto it = args.find(key);
            return it != args.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
        };
        notify(text("title"), text("body"));
        return;
    }
    if (method == "activate") {
        if (window_) {
            window_->show();
            window_->raise();
            window_->activateWindow();
        }
        return;
    }
    if (method == "bounce") {
        if (window_) QApplication::alert(window_);
        return;
    }
    qCDebug(lcHost, "attention channel: %s is not implemented", method.c_str());
}

void AttentionHost::notify(const QString& title, const QString& body) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (fallback_) fallback_(title, body);
        return;
    }
    // An asynchronous call: no introspection, nothing blocks when the service is missing.
    QDBusMessage msg = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    msg << QStringLiteral("Tolvex") << 0u << QStringLiteral("tolvex") << title << body << QStringList()
        << QVariantMap() << -1;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg));
    auto fallback = fallback_;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, fallback, title, body] {
                         if (watcher->isError() && fallback) fallback(title, body);
                         watcher->deleteLater();
                     });
}

}  // namespace tolvex
