/*
 * Passes desktop links on to the state: onDeepLink handles a link or parks it in a single slot,
 * and change notifications and setReady try that slot again.
 */
#include "state/deep_link_inbox.h"

#include "core/spawn.h"
#include "state/app_state.h"

namespace tolvex {

DeepLinkInbox::DeepLinkInbox(AppState& state, std::function<void(const std::string&)> showMessage,
                             std::function<void()> focusWindow, QObject* parent)
    : QObject(parent), state_(&state), showMessage_(std::move(showMessage)), focusWindow_(std::move(focusWindow)) {
    connect(&state, &Observable::changed, this, &DeepLinkInbox::maybeProcessPending);
}

QCoro::Task<void> DeepLinkInbox::onDeepLink(std::string uri) {
    if (!state_) co_return;
    if (!ready_ || state_->busy()) {
        // A newer link replaces an older one that is still waiting.
        pendingDeepLink = std::move(uri);
        co_return;
    }
    // The inbox can be destroyed while the link is being handled; this guard stops the code below
    // from touching its callbacks then.
    QPointer<DeepLinkInbox> self(this);
    const std::optional<std::string> message = co_await state_->handleDeepLink(std::move(uri));
    if (!self) co_return;
    if (message && showMessage_) showMessage_(*message);
    if (focusWindow_) focusWindow_();
}

void DeepLinkInbox::maybeProcessPending() {
    if (!pendingDeepLink || !ready_ || !state_ || state_->busy()) return;
    std::string uri = std::move(*pendingDeepLink);
    // A moved-from optional still holds a value, so without this reset the next notification would
    // replay the slot again.
    pendingDeepLink.reset();
    spawn(onDeepLink(std::move(uri)), "deep link");
}

void DeepLinkInbox::setReady() {
    ready_ = true;
    maybeProcessPending();
}

}  // namespace tolvex
