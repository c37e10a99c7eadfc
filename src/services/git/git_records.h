#pragma once
// Plain records that cross the git interface: the outcome of a changing operation, one changed
// path, one read of the repository and what the remote "origin" holds.
#include <optional>
#include <string>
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

// One read of the repository. The branch list, log and stashes belong to the git panel and are
// filled by the backends that read them.
struct GitSnapshot {
    std::string branch;  // "HEAD" on a detached head, empty when unknown
    std::vector<GitChange> changes;
    int ahead = 0;
    int behind = 0;
    std::optional<std::string> state;  // "merge", "rebase" or none
    std::optional<std::string> upstream;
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

}  // namespace tolvex
