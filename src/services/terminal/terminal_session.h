#pragma once
// One terminal session of the bottom dock: a login shell in a working folder, run by a native
// terminal view. The session exists before its view does; text typed into it meanwhile waits
// and goes to the shell when the view attaches.
#include <memory>
#include <string>
#include <vector>

namespace tolvex {

// What a session asks of the terminal view that runs its shell.
class TerminalChannel {
public:
    virtual ~TerminalChannel() = default;
    virtual void input(const std::string& text) = 0;
    virtual void focus() = 0;
    virtual void blur() = 0;
};

class TerminalSession {
public:
    explicit TerminalSession(std::string workingFolder) : workingFolder_(std::move(workingFolder)) {}

    const std::string& workingFolder() const { return workingFolder_; }

    // Fire-and-forget requests to the view to take or give up keyboard focus.
    void focus();
    void blur();
    // Types text into the shell; queued until the view attaches.
    void sendText(const std::string& text);
    // Ends the session: the channel is dropped, and the view and its shell end with it.
    void dispose();

    // The view that runs the shell attaches here; queued text is sent to it at once.
    void attach(std::shared_ptr<TerminalChannel> channel);
    bool attached() const { return channel_ != nullptr; }
    bool disposed() const { return disposed_; }
    bool focused() const { return focused_; }
    const std::vector<std::string>& pendingText() const { return pending_; }

private:
    std::string workingFolder_;
    std::shared_ptr<TerminalChannel> channel_;
    std::vector<std::string> pending_;
    bool disposed_ = false;
    bool focused_ = false;
};

}  // namespace tolvex
