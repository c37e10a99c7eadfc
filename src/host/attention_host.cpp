#include "host/attention_host.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "core/log.h"
#include "platform/attention_channel.h"
#include "platform/native_views.h"

namespace tolvex {

AttentionHost::AttentionHost(std::function<void(const QString&, const QString&)> fallback)
    : fallback_(std::move(fallback)) {
    MethodChannels::instance().setHandler(MethodChannels::Side::host, AttentionChannel::kName,
                                          [this](const std::string& method, const Json& arguments) {
                                              return handle(method, arguments);
                                          });
}

AttentionHost::~AttentionHost() {
    MethodChannels::instance().setHandler(MethodChannels::Side::host, AttentionChannel::kName, {});
}

std::pair<QString, QString> AttentionHost::notification(const Json& arguments) {
    const Json args = asMap(arguments);
    const auto text = [&](const char* key) -> std::optional<QString> {
        const auto it = args.find(key);
        if (it == args.end() || !it->is_string()) return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    return {text("title").value_or(QStringLiteral("Tolvex")), text("body").value_or(QString())};
}

std::optional<Json> AttentionHost::handle(const std::string& method, const Json& arguments) {
    if (method == "bounce") {
        // Until the window is activated: the closest the window manager has to a critical request.
        if (window_) QApplication::alert(window_, 0);
        return Json();
    }
    if (method == "activate") {
        // The window manager may refuse to hand over the focus; raising is all we can ask.
        if (window_) {
            window_->show();
            window_->raise();
            window_->activateWindow();
        }
        return Json();
    }
    if (method == "requestPermission") return Json();  // freedesktop notifications need no permission
    if (method == "notify") {
        const auto [title, body] = notification(arguments);
        notify(title, body);
        return Json();
    }
    qCDebug(lcHost, "attention channel: %s is not implemented", method.c_str());
    return std::nullopt;
}

void AttentionHost::notify(const QString& title, const QString& body) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;  // no session bus: nothing to post to
    // An asynchronous call: no introspection, nothing blocks when the service is missing. A
    // replaces_id of 0 makes every call a notification of its own.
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
