#pragma once
// A WebSocket tab: a URL, one connection at a time and the live log of everything that happened
// on it. Not stored in any collection; only the URL survives in the session.
//
// Every connection attempt and every disconnect moves the generation on; events of a connection
// from an older generation change nothing, so a late open, message, close or error is harmless.
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/clock.h"
#include "core/observable.h"
#include "models/runtime.h"
#include "state/work_tab.h"

namespace tolvex {

class WsConnection;

// Where a WebSocket tab's connection stands.
enum class WsState { disconnected, connecting, connected };
// "disconnected", "connecting" or "connected".
const char* wsStateName(WsState state);

struct WsMessage {
    std::string kind;  // "sys" status line, "in" received, "out" sent
    std::string text;
    DateTime time;     // when it was logged
};

// A counter that views watch to redraw the log without listening to the whole tab.
class WsLogTick : public Observable {
    Q_OBJECT
public:
    std::int64_t value() const { return value_; }
    void increment() {
        ++value_;
        if (!disposed_) notifyListeners();
    }
    void dispose();

private:
    std::int64_t value_ = 0;
    bool disposed_ = false;
};

class WsTab final : public WorkTab {
    Q_OBJECT
public:
    static constexpr int kConnectTimeoutMs = 15000;
    static constexpr std::size_t kLogLimit = 2000;
    static constexpr std::size_t kLogTrim = 500;

    explicit WsTab(std::string url);
    ~WsTab() override;

    // The URL as typed; the caller updates it before connecting.
    std::string url;

    WsState state() const { return state_; }
    const std::vector<WsMessage>& messages() const { return messages_; }
    WsLogTick& logTick() { return logTick_; }
    // Empties the log in place; the log counter stays as it is.
    void clearLog() { messages_.clear(); }
    bool connected() const { return socket_ != nullptr; }

    // Opens a connection to the complete URL (variables already resolved, scheme present). Does
    // nothing unless disconnected and not disposed. Completes when the attempt has ended. The
    // first connection opens the WebSocket module; without it the log says why. The log
    // names the address as `shown` (the address as typed, so no resolved secret is kept there).
    QCoro::Task<void> connect(std::string url, std::string shown);
    QCoro::Task<void> connect(std::string url) {
        std::string shown = url;
        return connect(std::move(url), std::move(shown));
    }
    // Sends one text message; false without a connection or with an empty text. The log keeps
    // `shown` (the text as typed) in place of what went on the wire.
    bool send(const std::string& text, const std::string& shown);
    bool send(const std::string& text) { return send(text, text); }
    // Closes the connection with 1000 and waits for the close. Logs nothing.
    QCoro::Task<void> disconnect();
    // Ends the tab: later events are ignored and listeners are no longer called.
    void dispose() override;

    // The URL's host, or "WebSocket" when there is none.
    std::string title() const override;
    // "ws:" followed by the URL.
    std::string reference() const override { return "ws:" + url; }
    std::string connectionStatus() const override { return wsStateName(state_); }

Q_SIGNALS:
    // An attempt ended or a closing connection went away.
    void settled();

private:
    struct Attempt {
        WsConnection* socket = nullptr;
        std::unique_ptr<TimerHandle> timer;
    };

    void log(const std::string& kind, const std::string& text);
    void safeNotify();
    void opened(std::int64_t attempt);
    void failed(std::int64_t attempt, bool timedOut);
    void listen(WsConnection* socket, std::int64_t attempt);
    void dropSocket(WsConnection* socket, bool abort);

    WsState state_ = WsState::disconnected;
    std::vector<WsMessage> messages_;
    WsLogTick logTick_;
    WsConnection* socket_ = nullptr;
    std::int64_t generation_ = 0;
    // Pending attempts by number, and connections closing at the user's request. Plain members
    // instead of coroutine locals: the waits below capture nothing but `this` and a number.
    std::map<std::int64_t, Attempt> attempts_;
    std::set<WsConnection*> closing_;
};


}  // namespace tolvex
