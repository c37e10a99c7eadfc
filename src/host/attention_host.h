#pragma once
// The host's side of the attention channel on Linux: freedesktop notifications over D-Bus,
// window activation and the window manager's urgency hint. It installs its handler in the
// in-process channel registry under "tolvex/attention" and removes it when it goes away.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

#include "core/json.h"

namespace tolvex {

class AttentionHost final {
public:
    // `fallback` shows a notification inside the window when the notification service refuses
    // or is missing from a running session bus.
    explicit AttentionHost(std::function<void(const QString& title, const QString& body)> fallback = {});
    ~AttentionHost();
    AttentionHost(const AttentionHost&) = delete;
    AttentionHost& operator=(const AttentionHost&) = delete;

    void setWindow(QWidget* window) { window_ = window; }
    // One call of the channel: null for a known method, none ("not implemented") otherwise.
    std::optional<Json> handle(const std::string& method, const Json& arguments);
    // The title and body a "notify" call posts: a missing or non-text title is "Tolvex", a
    // missing or non-text body is empty; empty texts stay as they are.
    static std::pair<QString, QString> notification(const Json& arguments);

private:
    void notify(const QString& title, const QString& body);

    QPointer<QWidget> window_;
    std::function<void(const QString&, const QString&)> fallback_;
};

}  // namespace tolvex
