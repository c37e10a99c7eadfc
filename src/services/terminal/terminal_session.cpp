/*
 * Builds what a shell needs to start and relays messages between a session object and the native
 * view that runs it. Until attach() names a channel, outgoing messages have nowhere to go: typed
 * text is queued, while the theme and focus are kept as state, and attach() replays all three.
 * Messages from the view come back through handleHostCall(), which updates the exit state or title
 * and notifies listeners. After dispose() the session stays inert: it cannot attach, restart or
 * take text again.
 */
#include "services/terminal/terminal_session.h"

#include <QProcessEnvironment>

#include <clocale>
#include <cmath>
#include <locale.h>
#include <pwd.h>
#include <unistd.h>

#include "core/text_util.h"
#include "platform/native_views.h"

namespace tolvex {

namespace {

constexpr const char* kDefaultTerminalLang = "es_MX.UTF-8";

// Asks the C library to build the locale, which fails when it is not installed. The probe is a
// separate object, so the locale of this process does not change.
bool terminalLocaleGenerated(const std::string& name) {
    locale_t probe = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (!probe) return false;
    freelocale(probe);
    return true;
}

std::map<std::string, std::string> terminalProcessEnv() {
    std::map<std::string, std::string> out;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : env.keys()) out[key.toStdString()] = env.value(key).toStdString();
    return out;
}

}  // namespace

std::map<std::string, std::string> terminalEnv(const std::map<std::string, std::string>& processEnv,
                                               const std::optional<std::string>& cliDir) {
    std::map<std::string, std::string> env = processEnv;
    env["TERM"] = "xterm-256color";
    // An inherited LANG wins even when it is empty; the default is probed only when the variable
    // is absent.
    if (const auto lang = processEnv.find("LANG"); lang != processEnv.end()) {
        env["LANG"] = lang->second;
    } else {
        // The default locale is often not generated on Linux; a shell warning on every start
        // helps nobody.
        env["LANG"] = terminalLocaleGenerated(kDefaultTerminalLang) ? kDefaultTerminalLang : "C.UTF-8";
    }
    // Only existence is checked. With "/opt/tool" present and PATH "/usr/bin", the result is
    // "/opt/tool:/usr/bin"; when the folder is missing, PATH stays as inherited.
    if (cliDir && access(cliDir->c_str(), F_OK) == 0) {
        const auto path = processEnv.find("PATH");
        env["PATH"] = *cliDir + ":" + (path != processEnv.end() ? path->second : std::string("/usr/bin:/bin"));
    }
    return env;
}

std::map<std::string, std::string> terminalEnv(const std::optional<std::string>& cliDir) {
    return terminalEnv(terminalProcessEnv(), cliDir);
}

std::string terminalShell() {
    if (const char* shell = std::getenv("SHELL"); shell && *shell) return shell;
    // The account record sits in storage owned by the C library that a later lookup may overwrite,
    // so the shell is copied into the returned string at once.
    if (const passwd* account = getpwuid(getuid()); account && account->pw_shell && *account->pw_shell)
        return account->pw_shell;
    return "/bin/sh";
}

TerminalSession::TerminalSession(std::string workingFolder, CliDirLookup cliDir)
    : workingFolder_(std::move(workingFolder)), cliDir_(std::move(cliDir)) {}

// The channel handler captures this object's raw pointer, so it must be unregistered before the
// object goes away.
TerminalSession::~TerminalSession() { dropChannel(); }

Json TerminalSession::creationParams() const {
    Json env = Json::object();
    // The folder lookup runs on each call, so a restart picks up a folder that appeared since the
    // last start.
    for (const auto& [key, value] : terminalEnv(cliDir_ ? cliDir_() : std::nullopt)) env[key] = value;
    return Json{{"shell", terminalShell()}, {"args", Json::array({"-l", "-i"})}, {"cwd", workingFolder_}, {"env", env}};
}

void TerminalSession::send(const std::string& method, const Json& arguments) {
    // Without a channel the message is dropped, not queued. Callers whose message must survive
    // until the view is up have to record it themselves first.
    if (channel_.empty()) return;
    MethodChannels::instance().call(MethodChannels::Side::host, channel_, method, arguments);
}

void TerminalSession::focus() {
    focused_ = true;
    send("focus");
}

void TerminalSession::blur() {
    focused_ = false;
    send("blur");
}

void TerminalSession::sendText(const std::string& text) {
    if (disposed_) return;
    if (!channel_.empty()) send("input", Json{{"text", text}});
    else pending_.push_back(text);
}

void TerminalSession::setTheme(const std::string& bg, const std::string& fg, const std::string& cursor) {
    Json theme{{"bg", bg}, {"fg", fg}, {"cursor", cursor}};
    // Before a view attaches, this remembers just the latest theme, so earlier ones are never
    // sent.
    if (lastTheme_ && *lastTheme_ == theme) return;
    lastTheme_ = theme;
    send("setTheme", theme);
}

void TerminalSession::restart() {
    if (disposed_) return;
    // The old exit state is cleared and announced before the request goes out, so listeners do not
    // show the new shell as ended.
    exited_ = false;
    exitCode_.reset();
    notifyListeners();
    send("restart", creationParams());
}

void TerminalSession::dispose() {
    // Set before anything is torn down, so that a call arriving later finds the session closed.
    disposed_ = true;
    dropChannel();
    pending_.clear();
    // Cuts every listener of the change signal, whoever connected it.
    disconnect(this, &Observable::changed, nullptr, nullptr);
}

void TerminalSession::dropChannel() {
    if (channel_.empty()) return;
    MethodChannels::instance().setHandler(MethodChannels::Side::app, channel_, nullptr);
    channel_.clear();
}

// View id 7 gives the channel "tolvex/terminal_7". A previous channel is dropped first, so its
// handler does not stay registered. Queued text goes out in the order it was typed, and the queue
// is then emptied so that a second attach does not type it again.
void TerminalSession::attach(std::int64_t viewId) {
    if (disposed_) return;
    dropChannel();
    channel_ = kChannelPrefix + std::to_string(viewId);
    for (const auto& text : pending_) send("input", Json{{"text", text}});
    pending_.clear();
    if (lastTheme_) send("setTheme", *lastTheme_);
    MethodChannels::instance().setHandler(MethodChannels::Side::app, channel_,
                                          [this](const std::string& method, const Json& arguments) {
                                              return handleHostCall(method, arguments);
                                          });
    if (focused_) send("focus");
}

// Each path answers with JSON null, and a method not named here is ignored.
std::optional<Json> TerminalSession::handleHostCall(const std::string& method, const Json& arguments) {
    if (disposed_) return Json(nullptr);
    if (method == "exited") {
        exited_ = true;
        // The code stays empty when the view sends none or sends something that is not a number,
        // so exited() can be true without an exit code. A fractional code is cut toward zero: 3.0
        // gives 3.
        exitCode_.reset();
        if (arguments.is_object() && arguments.contains("code")) {
            const Json& code = arguments["code"];
            if (code.is_number_integer()) exitCode_ = code.get<int>();
            else if (code.is_number_float()) exitCode_ = static_cast<int>(std::trunc(code.get<double>()));
        }
        notifyListeners();
    } else if (method == "title") {
        if (!arguments.is_object() || !arguments.contains("title")) return Json(nullptr);
        const Json& value = arguments["title"];
        const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        // A blank title keeps the previous one, and a repeated title does not wake the listeners.
        if (trimView(text).empty() || text == title_) return Json(nullptr);
        title_ = text;
        notifyListeners();
    }
    return Json(nullptr);
}

}  // namespace tolvex
