/*
 * Changes a repository by running git commands: setup, commits, remote exchange, discarding,
 * merging, branches and stashes. Operations of several steps generally stop at the first failed
 * one and return its GitResult, so the caller sees git's own message. The two sync functions
 * stage, commit, pull with rebase and then push, in that order. Switching branches can pass
 * through withAutostash(), which sets local changes aside and puts them back. Names bound for
 * git's command line are refused if they start with "-", follow "--end-of-options", or both.
 * Commands that contact a remote pass true as run()'s second argument.
 */
#include "services/git/git_service.h"

#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

#include "core/text_util.h"
#include "l10n/strings.h"
#include "services/git/git_service_args.h"

namespace tolvex {

using gitcli::gitArgs;
using gitcli::looksLikeOption;
using gitcli::refusedOption;
using gitcli::saysNothingToCommit;
using gitcli::withPaths;

namespace {

// Who the machine's user is, for commits made where git has no identity configured: the full
// name from the account (else the login name) and login@host, the address git itself would guess.
std::pair<std::string, std::string> accountIdentity() {
    std::string login;
    std::string fullName;
    // getpwuid() returns storage that later calls may overwrite, so the fields are copied into
    // strings at once. Either field may be null.
    if (const passwd* pw = getpwuid(getuid())) {
        login = pw->pw_name ? pw->pw_name : "";
        const std::string gecos = pw->pw_gecos ? pw->pw_gecos : "";
        // The account's comment field holds several values separated by commas, with the full name
        // first: "Full Name,Room 1" gives "Full Name". Without a comma, find() returns npos and
        // the whole field is used.
        fullName = trimmed(gecos.substr(0, gecos.find(',')));
    }
    // These fallbacks guarantee that neither the name nor the address has an empty part, as git
    // refuses an empty identity.
    if (login.empty()) login = qEnvironmentVariable("USER").toStdString();
    if (login.empty()) login = "tolvex";
    std::string host = QSysInfo::machineHostName().toStdString();
    if (host.empty()) host = "localhost";
    return {fullName.empty() ? login : fullName, login + "@" + host};
}

// The first of the values that git would read as an option, if any.
const std::string* optionAmong(std::initializer_list<const std::string*> values) {
    // The result points at one of the caller's own strings and is valid only while that string
    // lives. Empty strings pass, which createBranch() uses for a missing start point.
    for (const std::string* v : values)
        if (looksLikeOption(*v)) return v;
    return nullptr;
}

}  // namespace

// ---- changing ----

QCoro::Task<GitResult> GitService::init() {
    // A git that does not know -b fails here, and the plain form then leaves the first branch's
    // name to git. If the cause was something else, the second run reports it.
    auto withMain = gitArgs("init", "-b", "main");
    GitResult r = co_await run(std::move(withMain));
    if (r.ok) co_return r;
    auto plain = gitArgs("init");
    co_return co_await run(std::move(plain));
}

QCoro::Task<GitResult> GitService::setRemoteUrl(std::string url) {
    const std::string address = sanitizeUrl(url);
    // Changing the address comes first because "remote add" fails when origin already exists;
    // adding is tried only if this fails. The "--" keeps an address starting with "-" from being
    // read as an option.
    auto setUrl = gitArgs("remote", "set-url", "--", "origin", address);
    GitResult r = co_await run(std::move(setUrl));
    if (r.ok) co_return r;
    auto add = gitArgs("remote", "add", "--", "origin", address);
    co_return co_await run(std::move(add));
}

QCoro::Task<std::vector<std::string>> GitService::commitIdentityArgs() {
    // "git var" fails when git cannot work out an identity, so it takes account of the environment
    // as well as the configuration. If both identities are known the list is empty and the commit
    // runs without overrides.
    auto author = gitArgs("var", "GIT_AUTHOR_IDENT");
    const GitResult authorKnown = co_await run(std::move(author));
    auto committer = gitArgs("var", "GIT_COMMITTER_IDENT");
    const GitResult committerKnown = co_await run(std::move(committer));
    if (authorKnown.ok && committerKnown.ok) co_return std::vector<std::string>{};
    // A machine where git was never told who the user is: a new user's first workspace must not
    // fail on that, so the commit carries the account's identity (configured parts are kept).
    auto nameGet = gitArgs("config", "--get", "user.name");
    const GitResult configuredName = co_await run(std::move(nameGet));
    auto emailGet = gitArgs("config", "--get", "user.email");
    const GitResult configuredEmail = co_await run(std::move(emailGet));
    const std::pair<std::string, std::string> account = accountIdentity();
    std::string name = configuredName.ok ? trimmed(configuredName.stdoutText) : std::string();
    std::string email = configuredEmail.ok ? trimmed(configuredEmail.stdoutText) : std::string();
    // Each part is filled in separately: with a configured name but no address, the name is kept
    // and only the address comes from the account.
    if (name.empty()) name = account.first;
    if (email.empty()) email = account.second;
    // These are options of git itself, so callers must put them before "commit", as commitAll()
    // does by appending to this list. They last for one command and write nothing to the
    // configuration.
    co_return gitArgs("-c", "user.name=" + name, "-c", "user.email=" + email);
}

QCoro::Task<GitResult> GitService::commitAll(std::string message, bool amend, std::vector<std::string> paths) {
    // With no paths the whole work tree is staged. Staging is needed even when paths follow in the
    // commit, because "git commit -- path" does not accept a file git has never tracked.
    auto add = withPaths(gitArgs("add", "-A"), paths);
    GitResult added = co_await run(std::move(add));
    if (!added.ok) co_return added;
    auto args = co_await commitIdentityArgs();
    args.emplace_back("commit");
    if (amend) args.emplace_back("--amend");
    args.emplace_back("-m");
    args.push_back(message);
    // Paths limit a new commit to those files, leaving out anything else already staged. An amend
    // gets no paths and so takes the whole index, including what was staged earlier.
    if (!amend) args = withPaths(std::move(args), paths);
    co_return co_await run(std::move(args));
}


QCoro::Task<GitResult> GitService::fetch() {
    // --prune also removes remote-tracking branches that no longer exist on the remote.
    const std::vector<std::string> remotes = co_await remoteNames();
    // With no remote at all, `--all` would succeed doing nothing; asking for "origin" lets git
    // say there is none, as the pull and the library backend do.
    auto args = remotes.empty() ? gitArgs("fetch", "--prune", "origin") : gitArgs("fetch", "--all", "--prune");
    co_return co_await run(std::move(args), true);
}

QCoro::Task<GitResult> GitService::pull() {
    const std::string branch = co_await currentBranch();
    auto bare = gitArgs("pull", "--rebase", "--autostash");
    // Without a usable branch name (detached HEAD, or no commit yet) there is nothing to name, and
    // git decides with its own defaults.
    if (branch.empty() || branch == "HEAD") co_return co_await run(std::move(bare), true);
    auto configGet = gitArgs("config", "--get", "branch." + branch + ".remote");
    const GitResult configured = co_await run(std::move(configGet));
    std::string remote = configured.ok ? trimmed(configured.stdoutText) : std::string();
    // Naming remote and branch lets the pull work without an upstream. For "dev" with no
    // branch.dev.remote set, the command ends in "origin dev".
    if (remote.empty()) remote = "origin";
    // The pull below has no "--end-of-options", so this test is what keeps both values from being
    // read as options.
    if (const std::string* bad = optionAmong({&remote, &branch})) co_return refusedOption(*bad);
    auto args = gitArgs("pull", "--rebase", "--autostash", remote, branch);
    co_return co_await run(std::move(args), true);
}

QCoro::Task<std::vector<std::string>> GitService::remoteNames() {
    auto args = gitArgs("remote");
    const GitResult r = co_await run(std::move(args));
    std::vector<std::string> names;
    // A failed command looks the same to callers as a repository without remotes.
    if (!r.ok) co_return names;
    for (const QString& line : QString::fromStdString(r.stdoutText).split(u'\n')) {
        const QString t = line.trimmed();
        if (!t.isEmpty()) names.push_back(t.toStdString());
    }
    co_return names;
}

QCoro::Task<std::optional<std::string>> GitService::defaultRemote() {
    const std::vector<std::string> names = co_await remoteNames();
    if (names.empty()) co_return std::nullopt;
    // "origin" wins wherever it stands in the list; otherwise the first remote is taken.
    for (const auto& n : names)
        if (n == "origin") co_return n;
    co_return names.front();
}

QCoro::Task<GitResult> GitService::push() {
    // This plain form runs when an upstream exists. It also runs when there is no branch or remote
    // to name, so that git itself gives the reason for the failure.
    auto args = gitArgs("push");
    if (!co_await upstream()) {
        const std::string branch = co_await currentBranch();
        const auto remote = co_await defaultRemote();
        if (!branch.empty() && branch != "HEAD" && remote) {
            if (const std::string* bad = optionAmong({&*remote, &branch})) co_return refusedOption(*bad);
            // -u records the upstream, so the next push() takes the plain form.
            args = gitArgs("push", "-u", "--end-of-options", *remote, branch);
        }
    }
    co_return co_await run(std::move(args), true);
}

QCoro::Task<GitResult> GitService::syncPush(std::string message) {
    const std::vector<std::string> allPaths;
    GitResult committed = co_await commitAll(message, false, allPaths);
    // Nothing to commit is no reason to stop: earlier commits may still be waiting to be pushed.
    // The test looks for git's English wording.
    if (!committed.ok && !saysNothingToCommit(committed)) co_return committed;
    // Pulling after the commit replays it on top of the remote's commits, so the push can go
    // through without force. If the rebase stops on a conflict, the push is not reached and the
    // repository stays in the rebase until continueRebase() or abortRebase().
    GitResult pulled = co_await pull();
    if (!pulled.ok) co_return pulled;
    co_return co_await push();
}

QCoro::Task<GitResult> GitService::syncPushPaths(std::string message, std::vector<std::string> paths) {
    // An empty list must stop here: withPaths() would add nothing, and the commands below would
    // take in the whole work tree. commitAll() accepts that meaning, this function does not.
    if (paths.empty()) co_return GitResult::failure("sin archivos que subir", 0);
    auto add = withPaths(gitArgs("add", "-A"), paths);
    GitResult added = co_await run(std::move(add));
    if (!added.ok) co_return added;
    auto commit = co_await commitIdentityArgs();
    commit.emplace_back("commit");
    commit.emplace_back("-m");
    commit.push_back(message);
    // Repeating the paths here keeps files staged earlier by someone else out of this commit.
    commit = withPaths(std::move(commit), paths);
    GitResult committed = co_await run(std::move(commit));
    if (!committed.ok && !saysNothingToCommit(committed)) co_return committed;
    GitResult pulled = co_await pull();
    if (!pulled.ok) co_return pulled;
    co_return co_await push();
}

// ---- discarding ----

QCoro::Task<GitResult> GitService::discardChange(GitChange change) {
    if (change.untracked()) {
        // Deletes the file for good, as git holds no copy of an untracked file.
        auto clean = gitArgs("clean", "-f", "--", change.path);
        co_return co_await run(std::move(clean));
    }
    std::vector<std::string> paths;
    // Undoing a rename takes both paths: the old file comes back from HEAD and the new one goes
    // away.
    if (change.from) paths.push_back(*change.from);
    paths.push_back(change.path);
    auto restore = withPaths(gitArgs("restore", "--staged", "--worktree", "--source=HEAD"), paths);
    co_return co_await run(std::move(restore));
}

QCoro::Task<GitResult> GitService::discard(std::string path) {
    // The status is read first because a path alone does not tell whether the file is untracked or
    // renamed, and each case is undone differently. A path that is not listed falls through to a
    // plain restore.
    const std::vector<GitChange> listed = co_await changes();
    for (const GitChange& c : listed)
        if (c.path == path) co_return co_await discardChange(c);
    auto restore = gitArgs("restore", "--staged", "--worktree", "--", path);
    co_return co_await run(std::move(restore));
}

QCoro::Task<GitResult> GitService::discardAll() {
    auto restoreArgs = gitArgs("restore", "--staged", "--worktree", ".");
    const GitResult restored = co_await run(std::move(restoreArgs));
    // restore deals with tracked files, clean with untracked ones. -d includes folders, and
    // without -x the ignored files stay.
    auto cleanArgs = gitArgs("clean", "-fd");
    const GitResult cleaned = co_await run(std::move(cleanArgs));
    // A repository without commits cannot restore, yet its untracked files are gone: a success.
    if (!restored.ok && !cleaned.ok) co_return restored;
    co_return GitResult::success(restored.stdoutText + "\n" + cleaned.stdoutText);
}

// ---- merging ----

QCoro::Task<GitResult> GitService::merge(std::string branch) {
    if (looksLikeOption(branch)) co_return refusedOption(branch);
    // --no-edit accepts the prepared message, so no editor opens. After a conflict the result is a
    // failure and the merge stays open: repoState() reports "merge" until it is committed or
    // abortMerge() is called.
    auto args = gitArgs("merge", "--no-edit", "--end-of-options", branch);
    co_return co_await run(std::move(args));
}

QCoro::Task<GitResult> GitService::abortMerge() {
    auto args = gitArgs("merge", "--abort");
    co_return co_await run(std::move(args));
}

QCoro::Task<GitResult> GitService::abortRebase() {
    auto args = gitArgs("rebase", "--abort");
    co_return co_await run(std::move(args));
}

QCoro::Task<GitResult> GitService::continueRebase() {
    // An editor that accepts the prepared message: the rebase never waits for a person.
    auto args = gitArgs("-c", "core.editor=true", "rebase", "--continue");
    co_return co_await run(std::move(args));
}

QCoro::Task<GitResult> GitService::resolveConflict(std::string path, bool ours) {
    // Takes one side's version of the whole file. In a rebase, which is how pull() works, the
    // sides are the reverse of what one expects: "ours" is the branch being rebased onto and
    // "theirs" is the user's own commit.
    auto checkoutArgs = gitArgs("checkout", ours ? "--ours" : "--theirs", "--", path);
    GitResult taken = co_await run(std::move(checkoutArgs));
    if (!taken.ok) co_return taken;
    // Staging marks the conflict as resolved, so it must come after the chosen version is in
    // place. The merge or rebase itself is not continued here.
    auto add = gitArgs("add", "--", path);
    co_return co_await run(std::move(add));
}

// ---- branches ----

QCoro::Task<GitResult> GitService::createBranch(std::string name, std::optional<std::string> from) {
    const std::string start = from.value_or("");
    if (const std::string* bad = optionAmong({&name, &start})) co_return refusedOption(*bad);
    // Creates the branch and switches to it in one step. Without a start point it begins at HEAD.
    auto args = gitArgs("checkout", "-b", name);
    if (from) args.push_back(*from);
    co_return co_await run(std::move(args));
}

QCoro::Task<GitResult> GitService::deleteBranch(std::string name, bool force) {
    if (looksLikeOption(name)) co_return refusedOption(name);
    // -d refuses a branch whose commits are not merged; -D deletes it regardless.
    auto args = gitArgs("branch", force ? "-D" : "-d", "--end-of-options", name);
    co_return co_await run(std::move(args));
}

QCoro::Task<GitResult> GitService::renameBranch(std::string oldName, std::string newName) {
    if (const std::string* bad = optionAmong({&oldName, &newName})) co_return refusedOption(*bad);
    // -m fails if the new name is already taken, so no other branch is overwritten.
    auto args = gitArgs("branch", "-m", "--end-of-options", oldName, newName);
    co_return co_await run(std::move(args));
}

QCoro::Task<GitResult> GitService::checkout(std::string name) {
    // checkout takes no "--end-of-options" ("--" would make the name a path): refused instead.
    if (looksLikeOption(name)) co_return refusedOption(name);
    auto args = gitArgs("checkout", name);
    co_return co_await run(std::move(args));
}

QCoro::Task<GitResult> GitService::withAutostash(std::string name, std::vector<std::string> checkoutArgs) {
    // checkoutArgs is run as it comes, so callers must have refused option-like names already;
    // name is used only in the message. -u stashes untracked files too, as they could otherwise
    // block the checkout.
    auto stash = gitArgs("stash", "push", "-u", "-m", "velmora: cambio de rama");
    const GitResult stashed = co_await run(std::move(stash));
    if (!stashed.ok) co_return stashed;
    // With nothing to save, git succeeds without creating a stash. Popping then would apply an
    // older stash that has nothing to do with this switch.
    const bool made = toLowerAscii(stashed.message()).find("no local changes") == std::string::npos;
    GitResult switched = co_await run(std::move(checkoutArgs));
    if (!made) co_return switched;
    auto pop = gitArgs("stash", "pop");
    if (!switched.ok) {
        // Put the changes back where they were; the checkout's failure is what counts.
        co_await run(std::move(pop));
        co_return switched;
    }
    const GitResult popped = co_await run(std::move(pop));
    if (popped.ok) co_return switched;
    // The switch worked but the pop did not, and this is reported as a failure so that the user
    // learns of the conflicts. The branch is not switched back, and git keeps the stash entry when
    // a pop conflicts.
    GitResult conflict;
    conflict.ok = false;
    conflict.stdoutText = switched.stdoutText;
    conflict.stderrText = str()->pick("Switched to \"" + name + "\", but reapplying your changes caused conflicts:\n",
                                      "Cambiaste a \"" + name + "\", pero reaplicar tus cambios produjo conflictos:\n") +
                          popped.message();
    conflict.exitCode = popped.exitCode;
    co_return conflict;
}

QCoro::Task<GitResult> GitService::switchBranch(std::string name, bool autostash) {
    if (!autostash) co_return co_await checkout(name);
    // Tested before withAutostash(), so a refused name never disturbs the work tree.
    if (looksLikeOption(name)) co_return refusedOption(name);
    auto args = gitArgs("checkout", name);
    co_return co_await withAutostash(name, std::move(args));
}

QCoro::Task<GitResult> GitService::checkoutRemote(std::string remoteBranch, bool autostash) {
    const auto slash = remoteBranch.find('/');
    // Cuts at the first slash only: "origin/feature/x" gives "feature/x".
    const std::string localName = slash == std::string::npos ? remoteBranch : remoteBranch.substr(slash + 1);
    // Both forms need the test: "origin/-x" looks harmless, but its local name is "-x".
    if (const std::string* bad = optionAmong({&remoteBranch, &localName})) co_return refusedOption(*bad);
    const std::vector<std::string> local = co_await branches();
    // "checkout -b" fails for a name that exists, so an existing local branch is simply switched
    // to, keeping its own commits and upstream.
    if (std::find(local.begin(), local.end(), localName) != local.end())
        co_return co_await switchBranch(localName, autostash);
    auto args = gitArgs("checkout", "-b", localName, "--track", remoteBranch);
    if (!autostash) co_return co_await run(std::move(args));
    co_return co_await withAutostash(localName, std::move(args));
}

// ---- stashes ----

QCoro::Task<GitResult> GitService::stashPush(std::string message, std::vector<std::string> paths) {
    // With no paths, all changes are stashed, untracked files included.
    auto args = withPaths(gitArgs("stash", "push", "-u", "-m", message.empty() ? std::string("velmora") : message),
                          paths);
    co_return co_await run(std::move(args));
}

QCoro::Task<GitResult> GitService::stashPop(std::string id) {
    if (looksLikeOption(id)) co_return refusedOption(id);
    // git removes the entry only if it applies without conflicts; otherwise it stays in the list.
    auto args = gitArgs("stash", "pop", "--end-of-options", id);
    co_return co_await run(std::move(args));
}

QCoro::Task<GitResult> GitService::stashDrop(std::string id) {
    if (looksLikeOption(id)) co_return refusedOption(id);
    // Removes the entry without applying it. The entries after it move up one position, so ids
    // read earlier no longer match.
    auto args = gitArgs("stash", "drop", "--end-of-options", id);
    co_return co_await run(std::move(args));
}

QCoro::Task<GitResult> GitService::pushBranch(std::string branch) {
    if (looksLikeOption(branch)) co_return refusedOption(branch);
    // Pushes the named branch, which need not be the current one. Unlike push(), the target is
    // always "origin" and no upstream is recorded.
    auto args = gitArgs("push", "--end-of-options", "origin", branch);
    co_return co_await run(std::move(args), true);
}

}  // namespace tolvex
