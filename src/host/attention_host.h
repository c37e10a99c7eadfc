#pragma once
// The host's side of the attention channel on Linux: freedesktop notifications over D-Bus,
// window activation and the window manager's urgency hint.
#include <QPointer>
#include <QWidget>

#include <functional>

#include "platform/attention_channel.h"

namespace tolvex {

class AttentionHost final : public AttentionChannel {
public:
    // `fallback` shows a notification inside the window when no notification service answers.
    explicit AttentionHost(std::function<void(const QString& title, const QString& body)> fallback = {});
    void setWindow(QWidget* window) { window_ = window; }
    void invoke(const std::string& method, const Json& arguments) override;

private:
    void notify(const QString& title, const QString& body);

    QPointer<QWidget> window_;
    std::function<void(const QString&, const QString&)> fallback_;
};

}  // namespace tolvex
