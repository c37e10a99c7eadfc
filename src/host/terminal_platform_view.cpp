/*
 * Embeds a shell terminal in the application and lets it be driven by named methods on a channel
 * of its own. The factory builds a view and a controller, hands the controller to the view, which
 * deletes it, and starts the shell. Calls from the application arrive in handle(), which acts on
 * the view; title changes and shell exits travel back as calls to the application side. A restart
 * is spread over several turns of the event loop: the wanted arguments wait in pendingRestart_
 * until either the old shell's end or a fallback timer takes them.
 */
#include "host/terminal_platform_view.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QTimer>

#include "platform/native_views.h"

namespace tolvex {

namespace {

// Milliseconds, shared by the controllers. start() reads it when it arms its timer, so a new value
// leaves waits already under way unchanged.
int restartFallbackMs = 1500;
// Erase saved lines, then reset the terminal: the new shell starts on a clean screen.
const QByteArray kTerminalResetBytes("\x1b[3J\x1b" "c");

struct TerminalStartArgs {
    std::string shell = "/bin/zsh";
    std::vector<std::string> args{"-l", "-i"};
    std::optional<std::string> cwd;
    std::vector<std::string> env;
};

// A field that is absent or of the wrong type keeps its default, so a malformed map still yields a
// startable shell.
TerminalStartArgs terminalStartArgs(const Json& map) {
    TerminalStartArgs out;
    if (!map.is_object()) return out;
    if (const auto it = map.find("shell"); it != map.end() && it->is_string()) out.shell = it->get<std::string>();
    if (const auto it = map.find("args"); it != map.end() && it->is_array()) {
        // A given array replaces the default flags as a whole: an empty one starts the shell with
        // no arguments, and entries that are not strings are dropped.
        out.args.clear();
        for (const Json& a : *it)
            if (a.is_string()) out.args.push_back(a.get<std::string>());
    }
    if (const auto it = map.find("cwd"); it != map.end() && it->is_string()) out.cwd = it->get<std::string>();
    // If no entry holds a string, env stays empty, which startProcess takes as this process's
    // environment.
    if (const auto it = map.find("env"); it != map.end() && it->is_object()) {
        for (const auto& [key, value] : it->items())
            if (value.is_string()) out.env.push_back(key + "=" + value.get<std::string>());
    }
    return out;
}

}  // namespace

std::optional<QColor> parseHexColor(const std::string& text) {
    std::string_view rest(text);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
    // One '#' at most is dropped, after the trimming: "##12345" still begins with '#' and fails at
    // the digit loop.
    if (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
    if (rest.size() != 6) return std::nullopt;
    unsigned value = 0;
    for (const char c : rest) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        // Six digits fill 24 bits, so this cannot overflow. "#1e90ff" gives 0x1e90ff, split below
        // into red 30, green 144 and blue 255.
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return QColor(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>(value & 0xFF));
}

// ---- view ----

TolvexTerminalView::TolvexTerminalView(QWidget* parent) : TerminalEmulatorView(parent) {
    // A click elsewhere in the window takes the keys back from the shell.
    qApp->installEventFilter(this);
}

TolvexTerminalView::~TolvexTerminalView() {
    qApp->removeEventFilter(this);
    // The controller has no QObject parent, so it is freed here. Its going also cuts its signal
    // connections before the base class destructor runs.
    delete controller_;
    controller_ = nullptr;
}

void TolvexTerminalView::applyTheme(const Json& theme) {
    auto colour = [&theme](const char* key) -> std::optional<QColor> {
        const auto it = theme.find(key);
        if (it == theme.end() || !it->is_string()) return std::nullopt;
        return parseHexColor(it->get<std::string>());
    };
    // This check must come before the lambda is called, since its lookup and end() comparison are
    // meant for an object.
    if (!theme.is_object()) return;
    setColors(colour("bg"), colour("fg"), colour("cursor"));
}

void TolvexTerminalView::grabFocus() {
    if (!window()) return;
    // With this view as context, the timer's call is dropped if the view is destroyed first.
    // Visibility is tested when the call runs, not when focus was asked for.
    QTimer::singleShot(0, this, [this] {
        if (isVisible()) setFocus(Qt::OtherFocusReason);
    });
}

void TolvexTerminalView::releaseFocus() {
    if (hasFocus()) clearFocus();
}

// Installed on the application, so it sees other widgets' events too. Only a press in the same
// window, outside this view and its children, gives up focus; returning false lets the click reach
// its target.
bool TolvexTerminalView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && hasFocus()) {
        auto* target = static_cast<QWidget*>(watched);
        if (target->window() == window() && target != this && !isAncestorOf(target)) releaseFocus();
    }
    return false;
}

void TolvexTerminalView::wheelEvent(QWheelEvent* event) {
    if (isActive_) TerminalEmulatorView::wheelEvent(event);
    else event->ignore();
}

void TolvexTerminalView::mouseMoveEvent(QMouseEvent* event) {
    TerminalEmulatorView::mouseMoveEvent(event);
    // Comes after the base call so that it overrides whatever acceptance the base left on the
    // event.
    if (!isActive_) event->ignore();
}

// ---- controller ----

TerminalController::TerminalController(TolvexTerminalView* terminal, std::int64_t viewId)
    : terminal_(terminal), channel_("tolvex/terminal_" + std::to_string(viewId)) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    terminal->setTerminalFont(font);
    // The handler may outlive this object, so it holds a guarded pointer and answers null once the
    // controller is gone.
    QPointer<TerminalController> self(this);
    MethodChannels::instance().setHandler(MethodChannels::Side::host, channel_,
                                          [self](const std::string& method, const Json& arguments) -> std::optional<Json> {
                                              if (!self) return Json(nullptr);
                                              return self->handle(method, arguments);
                                          });
    connect(terminal, &TerminalEmulatorView::titleChanged, this, [this](const QString& title) {
        MethodChannels::instance().call(MethodChannels::Side::app, channel_, "title", Json{{"title", title.toStdString()}});
    });
    connect(terminal, &TerminalEmulatorView::processTerminated, this, &TerminalController::processTerminated);
}

TerminalController::~TerminalController() {
    MethodChannels::instance().setHandler(MethodChannels::Side::host, channel_, nullptr);
}

void TerminalController::setRestartFallbackMs(int ms) { restartFallbackMs = ms; }

// Null means the method is known, even when its arguments were unusable and nothing was done;
// nullopt is kept for unknown method names.
std::optional<Json> TerminalController::handle(const std::string& method, const Json& arguments) {
    if (!terminal_) return Json(nullptr);
    if (method == "restart") {
        start(arguments.is_object() ? arguments : Json::object());
    } else if (method == "input") {
        if (arguments.is_object() && arguments.contains("text") && arguments["text"].is_string())
            terminal_->send(QByteArray::fromStdString(arguments["text"].get<std::string>()));
    } else if (method == "setActive") {
        if (arguments.is_object() && arguments.contains("active") && arguments["active"].is_boolean())
            terminal_->setActive(arguments["active"].get<bool>());
    } else if (method == "focus") {
        terminal_->grabFocus();
    } else if (method == "blur") {
        terminal_->releaseFocus();
    } else if (method == "setFontSize") {
        if (arguments.is_object() && arguments.contains("size") && arguments["size"].is_number()) {
            QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            // The fraction is cut off and the result held at 1 or more, as Qt requires a positive
            // pixel size: 13.8 becomes 13, 0.4 becomes 1.
            font.setPixelSize(std::max(1, static_cast<int>(arguments["size"].get<double>())));
            terminal_->setTerminalFont(font);
        }
    } else if (method == "setTheme") {
        if (arguments.is_object()) terminal_->applyTheme(arguments);
    } else {
        return std::nullopt;
    }
    return Json(nullptr);
}

void TerminalController::start(const Json& args) {
    if (!terminal_) return;
    if (!terminal_->running()) {
        const TerminalStartArgs start = terminalStartArgs(args);
        terminal_->startProcess(start.shell, start.args, start.env, start.cwd);
        return;
    }
    // Stored before the kill so that processTerminated finds it and restarts instead of reporting
    // an exit. Another start() during the wait overwrites it, so the latest arguments win.
    pendingRestart_ = args;
    terminal_->killProcess();
    QPointer<TerminalController> self(this);
    QTimer::singleShot(restartFallbackMs, this, [self] {
        if (!self || !self->pendingRestart_) return;
        // Copied out and cleared first, because restartNow can reach start(), which may fill
        // pendingRestart_ again.
        const Json taken = *self->pendingRestart_;
        self->pendingRestart_.reset();
        self->restartNow(taken);
    });
}

void TerminalController::restartNow(const Json& args) {
    if (!terminal_) return;
    // The reset goes to the display, not to a shell, and precedes the start so that it cannot wipe
    // the new shell's output.
    terminal_->feed(kTerminalResetBytes);
    start(args);
    terminal_->grabFocus();
}

void TerminalController::processTerminated(std::optional<int> code) {
    if (pendingRestart_) {
        const Json taken = *pendingRestart_;
        pendingRestart_.reset();
        QPointer<TerminalController> self(this);
        // Deferred so that the new shell starts after the emulator has finished emitting its
        // signal. The fallback timer then finds pendingRestart_ empty and does nothing.
        QTimer::singleShot(0, this, [self, taken] {
            if (self) self->restartNow(taken);
        });
        return;
    }
    // A shell ended by a signal reports 128 + the signal; no code at all stays unknown.
    Json arguments = Json::object();
    arguments["code"] = code ? Json(*code) : Json(nullptr);
    MethodChannels::instance().call(MethodChannels::Side::app, channel_, "exited", arguments);
}

void registerTerminalViewFactory() {
    NativeViews::registerFactory("TolvexTerminal", "tolvex/terminal", [](std::int64_t viewId, const Json& arguments) {
        auto* view = new TolvexTerminalView;
        view->resize(640, 400);
        auto* controller = new TerminalController(view, viewId);
        view->setController(controller);
        controller->start(arguments.is_object() ? arguments : Json::object());
        return static_cast<QWidget*>(view);
    });
}

}  // namespace tolvex
