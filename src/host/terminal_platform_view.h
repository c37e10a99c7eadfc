#pragma once
// The terminal view that the application embeds under the type "tolvex/terminal": the emulator
// widget, its controller on the channel "tolvex/terminal_<id>", and the colour parser.
#include <QColor>
#include <QPointer>

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "host/terminal_emulator_view.h"

namespace tolvex {

// "#rrggbb" or "rrggbb", spaces and tabs around allowed; anything else is no colour.
std::optional<QColor> parseHexColor(const std::string& text);

class TerminalController;

class TolvexTerminalView : public TerminalEmulatorView {
    Q_OBJECT
public:
    explicit TolvexTerminalView(QWidget* parent = nullptr);
    ~TolvexTerminalView() override;

    TerminalController* controller() const { return controller_; }
    void setController(TerminalController* controller) { controller_ = controller; }
    bool isActive() const { return isActive_; }
    void setActive(bool active) { isActive_ = active; }

    // Colours from a map of "bg", "fg" and "cursor"; unreadable ones stay as they were.
    void applyTheme(const Json& theme);
    // Takes keyboard focus on a later turn of the event loop, when still in a window.
    void grabFocus();
    void releaseFocus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    TerminalController* controller_ = nullptr;
    bool isActive_ = true;
};

class TerminalController : public QObject {
    Q_OBJECT
public:
    TerminalController(TolvexTerminalView* terminal, std::int64_t viewId);
    ~TerminalController() override;

    // Starts the shell, or replaces the running one.
    void start(const Json& args);
    const std::string& channelName() const { return channel_; }
    bool restartPending() const { return pendingRestart_.has_value(); }

    // How long a restart waits for the killed shell before it starts the new one anyway.
    static void setRestartFallbackMs(int ms);

private:
    std::optional<Json> handle(const std::string& method, const Json& arguments);
    void processTerminated(std::optional<int> code);
    void restartNow(const Json& args);

    QPointer<TolvexTerminalView> terminal_;
    std::string channel_;
    std::optional<Json> pendingRestart_;
};

// Registers the view factory under the key "TolvexTerminal" and the type "tolvex/terminal".
void registerTerminalViewFactory();

}  // namespace tolvex
