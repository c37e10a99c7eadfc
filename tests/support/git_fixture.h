#pragma once
// Real git repositories for tests: an identity for commits (the test home has no git
// configuration), a runner for set-up commands, and bare "remote" repositories in temporary
// folders.
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace tolvex::test {

// Sets the author and committer of every git commit this process starts.
void setGitIdentity();

// Runs git with the arguments in a folder; returns its trimmed standard output. Fails the
// current test when git exits with an error.
std::string git(const std::string& folder, const std::vector<std::string>& args);

// Runs the event loop until no git program started by this process is still running (at most
// the time given): a status read the program started in the background must not run on while a
// test removes its temporary repository. Whether none was left running.
bool waitForGitChildren(int timeoutMs = 30000);

// A bare repository to push to and clone from.
class BareRemote {
public:
    BareRemote();
    std::string url() const;  // a plain folder path git accepts as a remote
    // Gives the remote one commit on the branch, holding the file.
    void seed(const std::string& branch, const std::string& file, const std::string& text);
    std::vector<std::string> heads() const;

private:
    QTemporaryDir dir_;
    QTemporaryDir work_;
};

}  // namespace tolvex::test
