#pragma once
// The flows of the team repository connection dialog without its widgets: the fields, the check
// of the open workspace (connect as it is, or clone), the connection test, the choice of the
// clone folder, connecting, "Start local" and the choice of git program. The dialog binds its
// fields to this object and redraws on `changed`; tests drive it with a scripted port.
#include <QObject>
#include <QPointer>

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "core/result.h"

class QWidget;

namespace tolvex {

class AppState;

// What the flows need from the screen around them.
class RepoConnectPort {
public:
    virtual ~RepoConnectPort() = default;
    // The folder already holds a repository whose "origin" is another address: true to point it
    // at the typed one.
    virtual QCoro::Task<bool> confirmRemoteChange(std::string folder, std::string current, std::string typed) = 0;
    // "Start local" (makes the workspace a local repository); true when it worked.
    virtual QCoro::Task<bool> startLocal() = 0;
    // A connection succeeded: told before the dialog closes, with the workspace root that was
    // open before (none when there was none).
    virtual void connected(std::optional<std::string> previousRoot) = 0;
    virtual void closeDialog() = 0;
};

// The clone folder for a typed one: the typed folder when it does not exist, holds a ".git"
// folder or is empty; else the first of "<typed>-repo", "<typed>-repo2", "<typed>-repo3"… that
// is. An error when a folder cannot be examined.
Result<std::string> pickCloneFolder(const std::string& typed);

// The text of a successful connection test from git's listing of branch heads.
std::string connectionOkText(const std::string& listing);

class RepoConnectController : public QObject {
    Q_OBJECT
public:
    struct TestResult {
        bool ok = false;
        std::string text;
    };

    // Fields start from the stored connection record and settings.
    RepoConnectController(AppState& state, RepoConnectPort& port, QObject* parent = nullptr);

    std::string url;
    std::string user;
    std::string secret;
    std::string path;
    bool bearer = false;
    bool autoFetch = true;
    // None: the system git found through PATH.
    std::optional<std::string> gitProgram;

    bool busy() const { return busy_; }
    bool testing() const { return testing_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<TestResult>& testResult() const { return testResult_; }
    bool workspaceIsRepo() const { return workspaceIsRepo_; }
    bool connectAsIs() const { return connectAsIs_; }

    // Whether the host has a git program (the "Git binary" row shows only then).
    static bool hostGit();
    bool canClose() const { return !busy_; }
    bool canTest() const { return !busy_ && !testing_; }
    bool canConnect() const { return !busy_ && !testing_; }
    bool canStartLocal() const { return !busy_; }

    // Once, when the dialog opens: whether the workspace is a repository without upstream.
    QCoro::Task<void> readWorkspace();
    QCoro::Task<void> testConnection();
    QCoro::Task<void> connect();
    QCoro::Task<void> startLocal();
    QCoro::Task<void> chooseFolder();
    QCoro::Task<void> chooseGitProgram();
    void useSystemGit();

Q_SIGNALS:
    void changed();

private:
    void finishConnect(std::string message);

    AppState& state_;
    RepoConnectPort& port_;
    bool busy_ = false;
    bool testing_ = false;
    std::optional<std::string> error_;
    std::optional<TestResult> testResult_;
    bool workspaceIsRepo_ = false;
    bool connectAsIs_ = false;
};

// After a successful connection: offers to copy the collections and environments of the
// workspace that was open before into the repository now open, and reports the copy in a toast
// of `context`'s window.
QCoro::Task<void> offerLocalMerge(QPointer<QWidget> context, QPointer<AppState> state,
                                  std::optional<std::string> previousRoot);

}  // namespace tolvex
