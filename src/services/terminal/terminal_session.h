#pragma once
// One terminal session of the bottom dock: a login shell in a working folder, run by a native
// terminal view. The session exists before its view does; text typed into it meanwhile waits
// and goes to the shell when the view attaches.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/observable.h"

namespace tolvex {

// The environment of a terminal shell, from `processEnv`: TERM for 256 colours, a LANG, and the
// command-line tool's folder first on PATH when there is one.
std::map<std::string, std::string> terminalEnv(const std::map<std::string, std::string>& processEnv,
                                               const std::optional<std::string>& cliDir);
// The same from this process's environment.
std::map<std::string, std::string> terminalEnv(const std::optional<std::string>& cliDir);
// The shell to start: SHELL, else the account's shell, else /bin/sh.
std::string terminalShell();

class TerminalSession : public Observable {
public:
    static constexpr const char* kViewType = "tolvex/terminal";
    static constexpr const char* kChannelPrefix = "tolvex/terminal_";
    using CliDirLookup = std::function<std::optional<std::string>()>;

    explicit TerminalSession(std::string workingFolder, CliDirLookup cliDir = {});
    ~TerminalSession() override;

    const std::string& workingFolder() const { return workingFolder_; }
    // The shell's title, or "Terminal" while it set none.
    std::string title() const { return title_.empty() ? std::string("Terminal") : title_; }
    bool exited() const { return exited_; }
    std::optional<int> exitCode() const { return exitCode_; }
    // shell, args, cwd and env, built anew on every call.
    Json creationParams() const;

    // Fire-and-forget requests to the view to take or give up keyboard focus.
    void focus();
    void blur();
    // Types text into the shell; queued until the view attaches.
    void sendText(const std::string& text);
    // Sends the colours once per change; held until the view attaches.
    void setTheme(const std::string& bg, const std::string& fg, const std::string& cursor);
    // Starts a new shell in place of the running or ended one.
    void restart();
    // Ends the session: the channel is dropped, and the view and its shell end with it.
    void dispose();

    // The native view with `viewId` is up: its channel is opened and queued text flushed.
    void attach(std::int64_t viewId);
    bool attached() const { return !channel_.empty(); }
    const std::string& channelName() const { return channel_; }
    bool disposed() const { return disposed_; }
    bool focused() const { return focused_; }
    const std::vector<std::string>& pendingText() const { return pending_; }

private:
    std::optional<Json> handleHostCall(const std::string& method, const Json& arguments);
    void send(const std::string& method, const Json& arguments = nullptr);
    void dropChannel();

    std::string workingFolder_;
    CliDirLookup cliDir_;
    std::string channel_;
    std::vector<std::string> pending_;
    std::optional<Json> lastTheme_;
    std::string title_;
    std::optional<int> exitCode_;
    bool exited_ = false;
    bool disposed_ = false;
    bool focused_ = false;
};

}  // namespace tolvex
