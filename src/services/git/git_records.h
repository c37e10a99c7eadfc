#pragma once
// Plain records that cross the git interface: the outcome of a changing operation, one changed
// path, one read of the repository and what the remote "origin" holds.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvex {

// Outcome of every git operation that changes something. `stdout`/`stderr` are macros in C, so
// the two texts carry a suffix.
struct GitResult {
    bool ok = false;
    std::string stdoutText;
    std::string stderrText;
    int exitCode = 0;

    static constexpr int kNotAvailable = -99;

    // The error text trimmed; the output trimmed when there is no error text.
    std::string message() const;
    // Advice for a failure (none for a success or when nothing matches).
    std::optional<std::string> hint() const;

    static GitResult success(std::string out = {}) { return {true, std::move(out), {}, 0}; }
    static GitResult failure(std::string err, int code, std::string out = {}) {
        return {false, std::move(out), std::move(err), code};
    }
    // The answer of an operation a backend does not offer, in the language in force.
    static GitResult notAvailable();
};

struct GitChange {
    std::string path;
    std::optional<std::string> from;  // source of a rename or copy
    char x = ' ';                     // index against HEAD
    char y = ' ';                     // work tree against the index

    bool conflicted() const { return x == 'U' || y == 'U' || (x == 'A' && y == 'A') || (x == 'D' && y == 'D'); }
    bool untracked() const { return x == '?'; }
    char shortCode() const;
};

// One history entry.
struct GitCommit {
    std::string hash;     // full id (library backend) or abbreviated id (host git)
    std::string author;
    std::string date;     // "2024-05-01 14:03" in local time, or git's relative date
    std::string subject;  // first line of the message
    std::string refs;     // labels joined by ", " ("HEAD -> main, origin/main, tag: v1")
    std::vector<std::string> parents;
};

// One branch row.
struct GitBranch {
    std::string name;      // "main", or "origin/main" for a remote-tracking branch
    bool isHead = false;
    bool isRemote = false;
    std::string upstream;  // "origin/main", empty when none
    int ahead = 0;
    int behind = 0;
};

struct GitStash {
    std::string id;  // "stash@{N}", 0 the newest
    std::string message;
};

// One read of the repository.
struct GitSnapshot {
    std::string branch;  // "HEAD" on a detached head, empty when unknown
    std::vector<GitChange> changes;
    int ahead = 0;
    int behind = 0;
    std::vector<GitBranch> branches;
    std::vector<GitCommit> log;
    std::vector<GitStash> stashes;
    std::optional<std::string> state;  // "merge", "rebase" or none
    std::optional<std::string> upstream;
    // Names of the configured remotes; empty for a repository that was only started locally.
    std::vector<std::string> remotes;
};

// One commit in full, for the commit view.
struct GitCommitDetail {
    std::string hash;  // full id
    std::string author;
    std::string email;
    std::string date;     // "2024-05-01 13:07"
    std::string message;  // the whole message, trimmed
    std::vector<std::pair<std::string, std::string>> files;  // (one-letter status, path)
};

// What the remote "origin" holds.
struct RemoteProbe {
    bool ok = false;
    std::string error;
    bool empty = true;
    std::optional<std::string> defaultBranch;
    std::vector<std::string> heads;

    // From the listing git's `ls-remote --symref` prints.
    static RemoteProbe fromLsRemote(const GitResult& result);
};

// Advice for a failed operation's text, or none.
std::optional<std::string> gitHintFor(const std::string& text);
// Whether a failed operation's text says the repository has no remote to fetch from or push to.
bool gitSaysNoRemote(const std::string& text);

}  // namespace tolvex
