#include "services/terminal/terminal_session.h"

namespace tolvex {

void TerminalSession::focus() {
    focused_ = true;
    if (channel_) channel_->focus();
}

void TerminalSession::blur() {
    focused_ = false;
    if (channel_) channel_->blur();
}

void TerminalSession::sendText(const std::string& text) {
    if (disposed_) return;
    if (channel_) {
        channel_->input(text);
    } else {
        pending_.push_back(text);
    }
}

void TerminalSession::dispose() {
    disposed_ = true;
    channel_.reset();
    pending_.clear();
}

void TerminalSession::attach(std::shared_ptr<TerminalChannel> channel) {
    if (disposed_) return;
    channel_ = std::move(channel);
    if (!channel_) return;
    for (const auto& text : pending_) channel_->input(text);
    pending_.clear();
    if (focused_) channel_->focus();
}

}  // namespace tolvex
