#pragma once
// Where links from the desktop arrive. A link that comes while a workspace root is being opened,
// or before start-up has finished, waits here (only the newest one) and is handled once the
// application is ready; the window is brought to the front after every link.
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

namespace tolvex {

class AppState;

// What a link names: a workspace folder under the root ("_root" for the root itself), a
// collection id and a request id, each empty when the link leaves it out.
struct DeepLinkTarget {
    std::string ws;
    std::string col;
    std::string item;
};

// The target of a tolvex: link, or of an https link to `baseUrl`'s host on the link path; none
// for any other text.
std::optional<DeepLinkTarget> parseDeepLink(const std::string& uri, const std::string& baseUrl);

class DeepLinkInbox : public QObject {
    Q_OBJECT
public:
    // `showMessage` shows a failure to the user; `focusWindow` brings the window forward.
    DeepLinkInbox(AppState& state, std::function<void(const std::string&)> showMessage,
                  std::function<void()> focusWindow, QObject* parent = nullptr);

    // Handles one arriving link, or keeps it while the state is busy or not yet ready.
    QCoro::Task<void> onDeepLink(std::string uri);
    // Replays the waiting link once the state is ready and not busy; runs on every notification.
    void maybeProcessPending();
    // Start-up has finished: links are handled from now on (a waiting one right away).
    void setReady();
    bool ready() const { return ready_; }

    std::optional<std::string> pendingDeepLink;

private:
    QPointer<AppState> state_;
    std::function<void(const std::string&)> showMessage_;
    std::function<void()> focusWindow_;
    bool ready_ = false;
};

}  // namespace tolvex
