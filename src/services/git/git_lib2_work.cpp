/*
 * Runs named git requests through libgit2: serveGitRequest sets the library up, builds a worker
 * for the request's path and credentials, and returns the operation's result in a std::any. The
 * reads here work on repository handles cached per thread and path, and turn the library's return
 * codes into exceptions with gitCheck, which the wrappers around each read answer with a fallback
 * value or a failed result. Network operations are handed on together with a gate that holds their
 * time limit. A static initialiser at the end registers the entry points when the code is loaded.
 */
#include "services/git/git_lib2_work.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <ctime>
#include <map>
#include <mutex>
#include <unordered_map>

#include "core/paths.h"
#include "core/text_util.h"
#include "l10n/strings.h"
#include "services/git/git_lib2_ptr.h"
#include "services/git/git_service.h"

namespace tolvex {

namespace {

// Open repositories of this thread (each worker keeps its own), by path.
std::map<std::string, git_repository*>& cachedRepos() {
    // One map per thread, so the cache needs no lock and a handle is not shared between threads.
    thread_local std::map<std::string, git_repository*> repos;
    // Frees the handles when the thread ends. It is constructed after the map and therefore
    // destroyed before it, so the map is still alive when the destructor walks it.
    thread_local struct Closer {
        ~Closer() {
            for (auto& [path, repo] : cachedRepos()) git_repository_free(repo);
        }
    } closer;
    (void)closer;
    return repos;
}

// Resolves HEAD to the branch it names. With a detached HEAD the reference is HEAD itself and its
// short name is "HEAD"; on a branch without commits the call fails and this throws.
git2::Reference headRef(git_repository* repo) {
    git_reference* ref = nullptr;
    gitCheck(git_repository_head(&ref, repo));
    return git2::Reference(ref);
}

git2::Commit headCommit(git_repository* repo) {
    git_object* obj = nullptr;
    gitCheck(git_revparse_single(&obj, repo, "HEAD^{commit}"));
    // The cast holds because the "^{commit}" suffix makes the library return a commit or fail.
    return git2::Commit(reinterpret_cast<git_commit*>(obj));
}

// HEAD's tree, or none on an unborn branch.
git2::Tree headTreeOrNone(git_repository* repo) {
    git_object* obj = nullptr;
    // A failure here counts as no tree. Callers pass the null tree on to the diff functions, which
    // read it as empty and so show every file as added.
    if (git_revparse_single(&obj, repo, "HEAD^{tree}") < 0) {
        git_error_clear();
        return {};
    }
    return git2::Tree(reinterpret_cast<git_tree*>(obj));
}

std::string oidText(const git_oid* oid) { return gitOidText(oid); }

// Removes the first occurrence wherever it stands, and leaves a text without it unchanged:
// "refs/remotes/origin/main" becomes "origin/main".
std::string stripFirst(std::string text, const std::string& piece) {
    if (auto at = text.find(piece); at != std::string::npos) text.erase(at, piece.size());
    return text;
}

// libgit2 delta path, new side first.
std::string deltaPath(const git_diff_delta* d) {
    if (d->new_file.path) return d->new_file.path;
    return d->old_file.path ? d->old_file.path : "";
}

// Calls `each` with every branch of the kind and its short name, in the iterator's order.
template <typename F>
void forEachBranch(git_repository* repo, git_branch_t kind, F&& each) {
    git_branch_iterator* rawIt = nullptr;
    gitCheck(git_branch_iterator_new(&rawIt, repo, kind));
    git2::BranchIter it(rawIt);
    git_reference* ref = nullptr;
    git_branch_t type;
    while (git_branch_next(&ref, &type, it.get()) == 0) {
        // Owns the reference for one round only, so the callback may use it during the call but
        // must not keep it.
        git2::Reference r(ref);
        const char* name = nullptr;
        if (git_branch_name(&name, r.get()) == 0 && name) each(r.get(), std::string(name));
    }
    // The normal end of the iteration is itself a nonzero return code, so the error state is
    // cleared before the next library call.
    git_error_clear();
}

std::string patchText(git_patch* patch) {
    git2::Buf buf;
    gitCheck(git_patch_to_buf(&buf.buf, patch));
    return buf.text();
}

// True when `rel` names something inside the work tree `root` (no absolute path, no "..",
// no symbolic link leading out).
bool insideWorkTree(const std::string& root, const std::string& rel) {
    // A zero byte is refused because the path later goes to C functions, which would stop reading
    // there and see a different, shorter path.
    if (rel.empty() || rel.front() == '/' || rel.find('\0') != std::string::npos) return false;
    // Cleaning folds the dots first, so "a/../../x" becomes "../x" and is refused below, while
    // "a/../b" becomes "b" and passes.
    const QString cleaned = QDir::cleanPath(QString::fromStdString(rel));
    if (cleaned == QLatin1String("..") || cleaned.startsWith(QLatin1String("../")) || cleaned.startsWith(u'/'))
        return false;
    // Both sides are compared in canonical form; otherwise a root reached through a symbolic link
    // would not match its own files. It is empty when the root does not exist.
    const QString base = QFileInfo(QString::fromStdString(root)).canonicalFilePath();
    if (base.isEmpty()) return false;
    const QString full = QDir(base).filePath(cleaned);
    // The deepest part that exists decides where the path really leads.
    QString probe = full;
    while (!QFileInfo::exists(probe) && probe.size() > base.size()) probe = QFileInfo(probe).path();
    // The file itself may be missing, as after a deletion. With base /w and only /w/new on disk,
    // "new/dir/f" is probed as /w/new/dir/f, /w/new/dir and then /w/new, whose real location is
    // checked.
    const QString real = QFileInfo(probe).canonicalFilePath();
    // The added slash keeps a neighbour out: /w/repo2 begins with /w/repo but not with /w/repo/.
    return real == base || real.startsWith(base + u'/');
}

// Diffs the whole work tree against HEAD and picks out one file. It costs more than the direct
// comparison in Lib2GitWork::diff, which turns to it for files it cannot open or whose bytes are
// not UTF-8. Untracked files are not part of this diff, so they give an empty text.
std::string slowDiff(git_repository* repo, const std::string& path) {
    git2::Tree tree = headTreeOrNone(repo);
    git_diff* raw = nullptr;
    gitCheck(git_diff_tree_to_workdir_with_index(&raw, repo, tree.get(), nullptr));
    git2::Diff diff(raw);
    const size_t n = git_diff_num_deltas(diff.get());
    std::optional<size_t> found;
    // The new side is searched through completely before the old side, so a file that has the path
    // now wins over one that used to have it.
    for (size_t i = 0; i < n && !found; ++i) {
        const git_diff_delta* d = git_diff_get_delta(diff.get(), i);
        if (d->new_file.path && path == d->new_file.path) found = i;
    }
    for (size_t i = 0; i < n && !found; ++i) {
        const git_diff_delta* d = git_diff_get_delta(diff.get(), i);
        if (d->old_file.path && path == d->old_file.path) found = i;
    }
    if (!found) return {};
    git_patch* p = nullptr;
    gitCheck(git_patch_from_diff(&p, diff.get(), *found));
    git2::Patch patch(p);
    return patch ? patchText(patch.get()) : std::string();
}

// Positions count from 0 in the code and from 1 in the message. A missing argument and one of
// another type are treated alike.
std::string textArg(const GitRequest& r, size_t i) {
    if (i < r.args.size())
        if (auto* s = std::get_if<std::string>(&r.args[i])) return *s;
    throw std::invalid_argument("argument " + std::to_string(i + 1) + " of " + r.op + " must be a text");
}
// A missing argument and one that is not a text both count as not given.
std::optional<std::string> optTextArg(const GitRequest& r, size_t i) {
    if (i < r.args.size())
        if (auto* s = std::get_if<std::string>(&r.args[i])) return *s;
    return std::nullopt;
}
// Only an item that is exactly true counts.
bool trueArg(const GitRequest& r, size_t i) {
    if (i >= r.args.size()) return false;
    auto* b = std::get_if<bool>(&r.args[i]);
    return b && *b;
}
std::vector<std::string> listArg(const GitRequest& r, size_t i) {
    if (i < r.args.size())
        if (auto* l = std::get_if<std::vector<std::string>>(&r.args[i])) return *l;
    // Callers cannot tell a missing list from an empty one; for stashPush both mean the whole work
    // tree.
    return {};
}

}  // namespace

// Runs at the start of each request, on whichever thread serves it. The once flag makes threads
// that arrive together wait until the first has finished the set-up.
void initLibgit2() {
    static std::once_flag once;
    std::call_once(once, [] {
        git_libgit2_init();
        // Failures of these settings are ignored. Owner validation and strict hash checks stay
        // at the library's defaults.
        git_libgit2_opts(GIT_OPT_SET_CACHE_OBJECT_LIMIT, GIT_OBJECT_TREE, static_cast<size_t>(524288));
        // Objects of this type above 524288 bytes (512 KiB) are not kept in the cache. The casts
        // are needed because the function is variadic: an argument of another width would be
        // misread.
        git_libgit2_opts(GIT_OPT_SET_CACHE_OBJECT_LIMIT, GIT_OBJECT_COMMIT, static_cast<size_t>(524288));
        // Bounds the library's object cache as a whole, at 33554432 bytes (32 MiB).
        git_libgit2_opts(GIT_OPT_SET_CACHE_MAX_SIZE, static_cast<ssize_t>(33554432));
    });
}

// Turns a negative return code into a GitCallError with the library's message. Zero and positive
// codes pass, since some calls return a count or a yes/no answer.
void gitCheck(int rc) {
    if (rc >= 0) return;
    const git_error* e = git_error_last();
    // The text is copied before the error is cleared, because clearing invalidates the message.
    // Without a message the code stands in, as in "libgit2 error -1".
    std::string text = e && e->message ? e->message : "libgit2 error " + std::to_string(rc);
    git_error_clear();
    throw GitCallError(text);
}

// Takes one leading error-class name off the text: "GitError: not found" becomes "not found", and
// a bare "Error: " goes as well. Text without such a start is only trimmed.
std::string friendlyGitError(const std::string& text) {
    static const QRegularExpression leading(QStringLiteral("^\\w*Error: "));
    QString t = QString::fromStdString(text);
    const auto m = leading.match(t);
    if (m.hasMatch()) t.remove(0, m.capturedLength());
    return trimmed(t.toStdString());
}

GitResult gitErrResult(const std::string& text) { return GitResult::failure(friendlyGitError(text), -1); }

std::string gitOidText(const git_oid* oid) {
    // Room for all hex digits and the closing zero; with a smaller buffer git_oid_tostr would cut
    // the id short.
    char out[GIT_OID_HEXSZ + 1];
    git_oid_tostr(out, sizeof out, oid);
    return out;
}

// The cache owns the handle, so callers must not free it, and must not use it after
// closeCachedRepo or closeAllCachedRepos ran on this thread. The key is the path exactly as
// written; two spellings of one folder get two handles.
git_repository* openCachedRepo(const std::string& path) {
    auto& repos = cachedRepos();
    if (auto it = repos.find(path); it != repos.end()) return it->second;
    git_repository* repo = nullptr;
    // Throws before anything is stored, so a folder that is not a repository yet is tried again on
    // the next request.
    gitCheck(git_repository_open(&repo, path.c_str()));
    repos[path] = repo;
    return repo;
}

// Reaches only the calling thread's handle; other threads keep theirs. An unknown path does
// nothing.
void closeCachedRepo(const std::string& path) {
    auto& repos = cachedRepos();
    auto it = repos.find(path);
    if (it == repos.end()) return;
    git_repository_free(it->second);
    repos.erase(it);
}

void closeAllCachedRepos() {
    auto& repos = cachedRepos();
    for (auto& [path, repo] : repos) git_repository_free(repo);
    // The map must be emptied as well, or later lookups would return freed handles.
    repos.clear();
}

// The letters follow git's short status. A blank stands for states without a letter of their own
// here, such as unmodified or ignored, and changes() skips rows that have it.
char Lib2GitWork::deltaCode(git_delta_t status) {
    switch (status) {
        case GIT_DELTA_ADDED: return 'A';
        case GIT_DELTA_DELETED: return 'D';
        case GIT_DELTA_MODIFIED: return 'M';
        case GIT_DELTA_RENAMED: return 'R';
        case GIT_DELTA_COPIED: return 'C';
        case GIT_DELTA_UNTRACKED: return '?';
        case GIT_DELTA_CONFLICTED: return 'U';
        default: return ' ';
    }
}

std::string Lib2GitWork::fmtTime(git_time_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // Shows the machine's local time zone, not the zone stored in the commit. The reentrant form
    // is used because several threads may format times at once.
    localtime_r(&t, &local);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%d %H:%M", &local);
    return out;
}

// Reads the number out of the ids stashList builds: "stash@{2}" gives 2. Text without such an id,
// or a number too large for an int, gives 0, which is the newest stash.
int Lib2GitWork::stashIndex(const std::string& id) {
    static const QRegularExpression re(QStringLiteral("stash@\\{(\\d+)\\}"));
    const auto m = re.match(QString::fromStdString(id));
    if (!m.hasMatch()) return 0;
    bool ok = false;
    const int n = m.captured(1).toInt(&ok);
    return ok ? n : 0;
}

// Getting the handle is the whole test: the body runs only once the repository is open.
bool Lib2GitWork::isRepo() {
    return withCachedRepo(path_, false, [](git_repository*) { return true; });
}

// Leaves the opened handle in this thread's cache, so the next request for the path on this thread
// skips the opening.
void Lib2GitWork::warm() { (void)isRepo(); }

std::string Lib2GitWork::currentBranch() {
    return withCachedRepo(path_, std::string(), [](git_repository* repo) {
        // The temporary reference lives until the end of the statement, and by then its short name
        // has been copied into the string. A detached HEAD gives "HEAD".
        return std::string(git_reference_shorthand(headRef(repo).get()));
    });
}

std::string Lib2GitWork::headSha() {
    return withCachedRepo(path_, std::string(), [](git_repository* repo) {
        git_oid id;
        gitCheck(git_reference_name_to_id(&id, repo, "HEAD"));
        return oidText(&id);
    });
}

std::optional<std::string> Lib2GitWork::upstream() {
    return withCachedRepo(path_, std::optional<std::string>(), [](git_repository* repo) -> std::optional<std::string> {
        const std::string name = git_reference_shorthand(headRef(repo).get());
        git_reference* branch = nullptr;
        // With a detached HEAD the name is "HEAD", which normally is no local branch, so the
        // lookup throws and the answer is no upstream. A branch without a configured upstream ends
        // the same way two calls further down.
        gitCheck(git_branch_lookup(&branch, repo, name.c_str(), GIT_BRANCH_LOCAL));
        git2::Reference b(branch);
        git_reference* up = nullptr;
        gitCheck(git_branch_upstream(&up, b.get()));
        git2::Reference u(up);
        return std::string(git_reference_shorthand(u.get()));
    });
}

std::optional<std::string> Lib2GitWork::originUrl() {
    return withCachedRepo(path_, std::optional<std::string>(), [](git_repository* repo) -> std::optional<std::string> {
        git_remote* found = nullptr;
        if (git_remote_lookup(&found, repo, "origin") != 0) return std::nullopt;
        git2::Remote remote(found);
        const char* url = git_remote_url(remote.get());
        // A remote with an empty address is reported like a missing one.
        if (!url || !*url) return std::nullopt;
        return std::string(url);
    });
}

std::vector<std::string> Lib2GitWork::remoteNames() {
    return withCachedRepo(path_, std::vector<std::string>(), [](git_repository* repo) {
        std::vector<std::string> out;
        git2::StrArray names;
        if (git_remote_list(&names.arr, repo) != 0) return out;
        for (size_t i = 0; i < names.arr.count; ++i) out.emplace_back(names.arr.strings[i]);
        return out;
    });
}

std::string Lib2GitWork::lastCommit() {
    return withCachedRepo(path_, std::string(), [](git_repository* repo) {
        git2::Commit c = headCommit(repo);
        const char* summary = git_commit_summary(c.get());
        // The first seven digits of the id, a blank and the first paragraph of the message, as in
        // "a1b2c3d Fix typo".
        return oidText(git_commit_id(c.get())).substr(0, 7) + " " + (summary ? summary : "");
    });
}

// Builds one row per path from two diffs: HEAD to index gives the first letter, index to work tree
// the second. A file staged and then edited again starts as "M " and ends as "MM"; one edited
// without staging is " M".
std::vector<GitChange> Lib2GitWork::changes() {
    return withCachedRepo(path_, std::vector<GitChange>(), [](git_repository* repo) {
        std::vector<GitChange> out;
        // Position in out of each path's row, so that the second pass can find and complete what
        // the first one wrote.
        std::unordered_map<std::string, size_t> at;
        git2::Tree tree = headTreeOrNone(repo);
        git_index* rawIndex = nullptr;
        gitCheck(git_repository_index(&rawIndex, repo));
        git2::Index index(rawIndex);

        git_diff* raw = nullptr;
        gitCheck(git_diff_tree_to_index(&raw, repo, tree.get(), index.get(), nullptr));
        git2::Diff staged(raw);
        for (size_t i = 0, n = git_diff_num_deltas(staged.get()); i < n; ++i) {
            const git_diff_delta* d = git_diff_get_delta(staged.get(), i);
            const char letter = deltaCode(d->status);
            if (letter == ' ') continue;
            const std::string path = deltaPath(d);
            std::optional<std::string> from;
            if (letter == 'R' && d->old_file.path) from = d->old_file.path;
            at[path] = out.size();
            out.push_back(GitChange{path, from, letter, ' '});
        }

        git_diff_options opts = GIT_DIFF_OPTIONS_INIT;
        // Files in untracked folders are listed one by one instead of as the folder. The update
        // flag lets the library store refreshed file times in the index, so later scans need to
        // read fewer files.
        opts.flags = GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS | GIT_DIFF_UPDATE_INDEX;
        opts.ignore_submodules = GIT_SUBMODULE_IGNORE_ALL;
        raw = nullptr;
        gitCheck(git_diff_index_to_workdir(&raw, repo, index.get(), &opts));
        git2::Diff work(raw);
        for (size_t i = 0, n = git_diff_num_deltas(work.get()); i < n; ++i) {
            const git_diff_delta* d = git_diff_get_delta(work.get(), i);
            const char letter = deltaCode(d->status);
            if (letter == ' ') continue;
            const std::string path = deltaPath(d);
            GitChange change{path, std::nullopt, letter, letter};
            if (letter != '?' && letter != 'U') {
                // For the other states the first column belongs to the index: blank unless the
                // first pass found a staged change, whose letter and old path are then carried
                // over.
                change.x = ' ';
                if (auto it = at.find(path); it != at.end()) {
                    change.x = out[it->second].x;
                    change.from = out[it->second].from;
                }
            }
            // Replacing the earlier row in place keeps one row per path and the staged files'
            // order.
            if (auto it = at.find(path); it != at.end()) {
                out[it->second] = change;
            } else {
                at[path] = out.size();
                out.push_back(change);
            }
        }
        return out;
    });
}

// Counts against the branch of the same name on origin, not against the configured upstream as
// branchesDetailed does. If origin has no such branch, the lookup throws and the answer is 0 and
// 0.
std::pair<int, int> Lib2GitWork::aheadBehind() {
    return withCachedRepo(path_, std::pair<int, int>(0, 0), [](git_repository* repo) {
        git2::Reference head = headRef(repo);
        const std::string remote = std::string("refs/remotes/origin/") + git_reference_shorthand(head.get());
        git_oid theirs;
        gitCheck(git_reference_name_to_id(&theirs, repo, remote.c_str()));
        const git_oid* ours = git_reference_target(head.get());
        if (!ours) throw GitCallError("HEAD has no target");
        size_t ahead = 0, behind = 0;
        gitCheck(git_graph_ahead_behind(&ahead, &behind, repo, ours, &theirs));
        return std::pair<int, int>(static_cast<int>(ahead), static_cast<int>(behind));
    });
}

std::optional<std::string> Lib2GitWork::repoState() {
    return withCachedRepo(path_, std::optional<std::string>(), [](git_repository* repo) -> std::optional<std::string> {
        // Only an unfinished merge is reported; a rebase or cherry-pick in progress gives no
        // state.
        if (git_repository_state(repo) == GIT_REPOSITORY_STATE_MERGE) return std::string("merge");
        return std::nullopt;
    });
}

std::vector<std::string> Lib2GitWork::branches() {
    return withCachedRepo(path_, std::vector<std::string>(), [](git_repository* repo) {
        std::vector<std::string> out;
        // Takes local and remote branches together, and unlike branchesDetailed also keeps a
        // remote's HEAD alias such as "origin/HEAD".
        forEachBranch(repo, GIT_BRANCH_ALL, [&](git_reference*, const std::string& name) { out.push_back(name); });
        return out;
    });
}

// Lists local branches first, with their distance to the upstream, then the remote ones by name
// only.
std::vector<GitBranch> Lib2GitWork::branchesDetailed() {
    return withCachedRepo(path_, std::vector<GitBranch>(), [](git_repository* repo) {
        std::vector<GitBranch> out;
        forEachBranch(repo, GIT_BRANCH_LOCAL, [&](git_reference* ref, const std::string& name) {
            GitBranch row;
            row.name = name;
            // Compared with 1 because the call can also return a negative error code, which would
            // count as true.
            row.isHead = git_branch_is_head(ref) == 1;
            git_reference* up = nullptr;
            if (git_branch_upstream(&up, ref) == 0) {
                git2::Reference u(up);
                row.upstream = stripFirst(git_reference_name(u.get()), "refs/remotes/");
                size_t ahead = 0, behind = 0;
                const git_oid* a = git_reference_target(ref);
                const git_oid* b = git_reference_target(u.get());
                // If the counts cannot be worked out, the row is kept and its numbers stay as
                // GitBranch sets them.
                if (a && b && git_graph_ahead_behind(&ahead, &behind, repo, a, b) == 0) {
                    row.ahead = static_cast<int>(ahead);
                    row.behind = static_cast<int>(behind);
                }
            }
            // A branch without an upstream is ordinary, so the error from looking for one is
            // dropped.
            git_error_clear();
            out.push_back(row);
        });
        forEachBranch(repo, GIT_BRANCH_REMOTE, [&](git_reference*, const std::string& name) {
            // The remote's HEAD alias is no branch of its own.
            if (name.size() >= 5 && name.compare(name.size() - 5, 5, "/HEAD") == 0) return;
            GitBranch row;
            row.name = name;
            row.isRemote = true;
            out.push_back(row);
        });
        return out;
    });
}

std::vector<GitStash> Lib2GitWork::stashList() {
    return withCachedRepo(path_, std::vector<GitStash>(), [](git_repository* repo) {
        std::vector<GitStash> out;
        // Has no captures, because the library takes a plain function pointer; the list travels
        // through the payload instead. Returning 0 asks for the next stash.
        auto each = [](size_t index, const char* message, const git_oid*, void* payload) -> int {
            static_cast<std::vector<GitStash>*>(payload)->push_back(
                GitStash{"stash@{" + std::to_string(index) + "}", message ? message : ""});
            return 0;
        };
        gitCheck(git_stash_foreach(repo, each, &out));
        return out;
    });
}

// Collects labels for the references first, then walks the commits and attaches the labels by id.
// A given branch takes precedence over `all`; with neither, the walk starts at HEAD.
std::vector<GitCommit> Lib2GitWork::log(bool all, int max, const std::optional<std::string>& branch) {
    return withCachedRepo(path_, std::vector<GitCommit>(), [&](git_repository* repo) {
        std::optional<std::string> headName;
        {
            git_reference* h = nullptr;
            if (git_repository_head(&h, repo) == 0) {
                git2::Reference head(h);
                headName = git_reference_shorthand(head.get());
            }
            // A branch without commits has no HEAD to read. The name then stays unset and no label
            // is marked as current.
            git_error_clear();
        }
        // Reference labels grouped by the id they point at, HEAD's label first.
        std::unordered_map<std::string, std::vector<std::string>> labels;
        {
            git2::StrArray names;
            gitCheck(git_reference_list(&names.arr, repo));
            for (size_t i = 0; i < names.arr.count; ++i) {
                const std::string name = names.arr.strings[i];
                const bool local = name.rfind("refs/heads/", 0) == 0;
                if (!local && name.rfind("refs/remotes/", 0) != 0 && name.rfind("refs/tags/", 0) != 0) continue;
                if (name.size() >= 5 && name.compare(name.size() - 5, 5, "/HEAD") == 0) continue;
                git_oid id;
                // A reference that leads nowhere, such as a symbolic one whose target is gone, is
                // left out instead of failing the whole log.
                if (git_reference_name_to_id(&id, repo, name.c_str()) < 0) {
                    git_error_clear();
                    continue;
                }
                std::string label = stripFirst(stripFirst(name, "refs/heads/"), "refs/remotes/");
                // The 10 is the length of "refs/tags/": "refs/tags/v1" becomes "tag: v1".
                if (auto at = label.find("refs/tags/"); at != std::string::npos) label.replace(at, 10, "tag: ");
                // Limited to local branches, so a remote branch whose short name happens to match
                // is not marked as checked out.
                if (local && headName && label == *headName) label = "HEAD -> " + label;
                auto& group = labels[oidText(&id)];
                if (label.rfind("HEAD", 0) == 0) group.insert(group.begin(), label);
                else group.push_back(label);
            }
        }
        git_revwalk* rawWalk = nullptr;
        gitCheck(git_revwalk_new(&rawWalk, repo));
        git2::Revwalk walk(rawWalk);
        // Children come before their parents even when clocks disagree; time orders commits only
        // where the history leaves the choice open.
        gitCheck(git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME));
        if (branch) {
            git_oid start;
            // Only local branches are looked up. An unknown name throws, so the log comes back
            // empty instead of falling back to HEAD.
            gitCheck(git_reference_name_to_id(&start, repo, ("refs/heads/" + *branch).c_str()));
            gitCheck(git_revwalk_push(walk.get(), &start));
        } else if (all) {
            gitCheck(git_revwalk_push_glob(walk.get(), "refs/heads/*"));
            gitCheck(git_revwalk_push_glob(walk.get(), "refs/remotes/*"));
        } else {
            gitCheck(git_revwalk_push_head(walk.get()));
        }
        std::vector<GitCommit> out;
        git_oid id;
        // The limit is tested before the walk advances, and a limit of 0 or less gives an empty
        // log. The size is cast to int so that a negative limit is not turned into a huge unsigned
        // number.
        while (static_cast<int>(out.size()) < max && git_revwalk_next(&id, walk.get()) == 0) {
            git_commit* raw = nullptr;
            gitCheck(git_commit_lookup(&raw, repo, &id));
            git2::Commit c(raw);
            GitCommit entry;
            entry.hash = oidText(&id);
            const git_signature* author = git_commit_author(c.get());
            entry.author = author && author->name ? author->name : "";
            // The committer's time, as in commitDetail, next to the author's name.
            entry.date = fmtTime(git_commit_time(c.get()));
            const char* summary = git_commit_summary(c.get());
            entry.subject = summary ? summary : "";
            if (auto it = labels.find(entry.hash); it != labels.end()) {
                // Joins the labels in their group's order, for example "HEAD -> main,
                // origin/main".
                for (size_t i = 0; i < it->second.size(); ++i) entry.refs += (i ? ", " : "") + it->second[i];
            }
            for (unsigned i = 0, n = git_commit_parentcount(c.get()); i < n; ++i)
                entry.parents.push_back(oidText(git_commit_parent_id(c.get(), i)));
            out.push_back(std::move(entry));
        }
        git_error_clear();
        return out;
    });
}

// Compares HEAD's version of one file directly with the bytes on disk, without scanning the work
// tree. The index plays no part, so staged and unstaged edits show up as one change.
std::string Lib2GitWork::diff(const std::string& path) {
    const std::string root = path_;
    return withCachedRepo(path_, std::string(), [&](git_repository* repo) -> std::string {
        const char* workdir = git_repository_workdir(repo);
        // A bare repository has no work tree. The path check must come before the file is opened,
        // because the path is supplied by the request and could point elsewhere.
        if (!workdir || !insideWorkTree(workdir, path)) return {};
        git2::Blob oldBlob;
        if (git2::Tree tree = headTreeOrNone(repo)) {
            git_tree_entry* rawEntry = nullptr;
            if (git_tree_entry_bypath(&rawEntry, tree.get(), path.c_str()) == 0) {
                git2::TreeEntry entry(rawEntry);
                git_blob* blob = nullptr;
                // Stays null when the entry is no blob, such as a folder; the old side then counts
                // as absent.
                if (git_blob_lookup(&blob, repo, git_tree_entry_id(entry.get())) == 0) oldBlob.reset(blob);
            }
            git_error_clear();
        }
        const QString file = QDir(QString::fromUtf8(workdir)).filePath(QString::fromStdString(path));
        std::optional<std::string> newText;
        // A missing file, or a folder at this path, leaves newText unset, which is not the same as
        // an empty text: an empty file still counts as present.
        if (QFileInfo(file).isFile()) {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly)) return slowDiff(repo, path);
            std::string bytes = f.readAll().toStdString();
            if (!isValidUtf8(bytes)) return slowDiff(repo, path);
            newText = std::move(bytes);
        }
        // Neither side has the file, so there is nothing to compare.
        if (!oldBlob && !newText) return {};
        git_patch* raw = nullptr;
        if (newText) {
            // Without an old blob the patch shows the file as added.
            gitCheck(git_patch_from_blob_and_buffer(&raw, oldBlob.get(), path.c_str(), newText->data(),
                                                    newText->size(), path.c_str(), nullptr));
        } else {
            // Only the old side exists here, so the patch removes the whole file.
            gitCheck(git_patch_from_blobs(&raw, oldBlob.get(), path.c_str(), nullptr, path.c_str(), nullptr));
        }
        git2::Patch patch(raw);
        return patch ? patchText(patch.get()) : std::string();
    });
}

GitResult Lib2GitWork::status() {
    return guardedCachedRepo(path_, [](git_repository* repo) {
        git_status_list* raw = nullptr;
        gitCheck(git_status_list_new(&raw, repo, nullptr));
        git2::StatusList list(raw);
        std::string out;
        for (size_t i = 0, n = git_status_list_entrycount(list.get()); i < n; ++i) {
            const git_status_entry* e = git_status_byindex(list.get(), i);
            // A file changed both in the index and on disk is one entry and so gives one line. The
            // work-tree side goes first; the staged side serves files without further edits.
            const git_diff_delta* d = e->index_to_workdir ? e->index_to_workdir : e->head_to_index;
            if (!d) continue;
            if (!out.empty()) out += '\n';
            out += deltaPath(d);
        }
        return GitResult::success(out);
    });
}

// Unlike stashPop this keeps the entry in the list. The safe strategy refuses to overwrite local
// changes, and the missing-files flag lets deleted files be written back.
GitResult Lib2GitWork::stashApply(const std::string& id) {
    return guardedCachedRepo(path_, [&](git_repository* repo) {
        git_stash_apply_options opts = GIT_STASH_APPLY_OPTIONS_INIT;
        opts.checkout_options.checkout_strategy = GIT_CHECKOUT_SAFE | GIT_CHECKOUT_RECREATE_MISSING;
        gitCheck(git_stash_apply(repo, static_cast<size_t>(stashIndex(id)), &opts));
        return GitResult::success();
    });
}

// Puts the separate reads together. Each handles its own failure, so a branch without commits
// gives an empty log but still its changes. They run one after another, so a change made meanwhile
// may show in some fields and not in others.
GitSnapshot Lib2GitWork::snapshot() {
    GitSnapshot s;
    const auto [ahead, behind] = aheadBehind();
    s.ahead = ahead;
    s.behind = behind;
    s.branch = currentBranch();
    s.changes = changes();
    s.branches = branchesDetailed();
    // Covers local and remote branches, up to 100 commits in all.
    s.log = log(true, 100);
    s.stashes = stashList();
    s.state = repoState();
    s.upstream = upstream();
    s.remotes = remoteNames();
    return s;
}

// The std::any holds exactly what the operation returns, such as std::vector<GitCommit> for "log"
// or std::optional<std::string> for "upstream", and the caller must cast to that type. A bad
// argument throws std::invalid_argument while the arguments are read, before the operation starts.
std::any serveGitRequest(const GitRequest& r, std::shared_ptr<GitNetGate> gate) {
    initLibgit2();
    const std::string& op = r.op;
    Lib2GitWork g(r.path, r.creds);
    if (op == "snapshot") return g.snapshot();
    if (op == "isRepo") return g.isRepo();
    if (op == "status") return g.status();
    if (op == "currentBranch") return g.currentBranch();
    if (op == "headSha") return g.headSha();
    if (op == "lastCommit") return g.lastCommit();
    if (op == "changes") return g.changes();
    if (op == "upstream") return g.upstream();
    if (op == "originUrl") return g.originUrl();
    if (op == "aheadBehind") return g.aheadBehind();
    if (op == "repoState") return g.repoState();
    if (op == "branches") return g.branches();
    if (op == "branchesDetailed") return g.branchesDetailed();
    if (op == "stashList") return g.stashList();
    if (op == "log") {
        // Stands when the first argument is missing or not a number. The order of arguments is
        // limit, branch, all, which differs from the order of log's parameters.
        long long max = 100;
        if (!r.args.empty())
            if (auto* n = std::get_if<long long>(&r.args[0])) max = *n;
        return g.log(trueArg(r, 2), static_cast<int>(max), optTextArg(r, 1));
    }
    if (op == "diff") return g.diff(textArg(r, 0));
    if (op == "init") return g.init();
    if (op == "setRemoteUrl") return g.setRemoteUrl(textArg(r, 0));
    if (op == "commitAll") return g.commitAll(textArg(r, 0), trueArg(r, 1), listArg(r, 2));
    if (op == "renameBranch") return g.renameBranch(textArg(r, 0), textArg(r, 1));
    if (op == "stashApply") return g.stashApply(textArg(r, 0));
    if (op == "commitDiff") return g.commitDiff(textArg(r, 0), optTextArg(r, 1));
    if (op == "commitDetail") return g.commitDetail(textArg(r, 0));
    if (op == "branchDiff") return g.branchDiff(textArg(r, 0));
    if (op == "discard") return g.discard(textArg(r, 0));
    if (op == "discardAll") return g.discardAll();
    if (op == "merge") return g.merge(textArg(r, 0));
    if (op == "abortMerge") return g.abortMerge();
    if (op == "resolveConflict") return g.resolveConflict(textArg(r, 0), trueArg(r, 1));
    if (op == "createBranch") return g.createBranch(textArg(r, 0), optTextArg(r, 1));
    if (op == "deleteBranch") return g.deleteBranch(textArg(r, 0), trueArg(r, 1));
    // The automatic stash is not offered here: changes the switch would overwrite make it fail.
    if (op == "switchBranch") return g.switchBranch(textArg(r, 0));
    if (op == "checkoutRemote") return g.checkoutRemote(textArg(r, 0));
    if (op == "stashPush") return g.stashPush(textArg(r, 0), listArg(r, 1));
    if (op == "stashPop") return g.stashPop(textArg(r, 0));
    if (op == "stashDrop") return g.stashDrop(textArg(r, 0));
    if (GitWorker::isNetworkOp(op)) {
        // A caller that brings no gate gets one whose limit starts counting now.
        if (!gate)
            gate = std::make_shared<GitNetGate>(GitNetGate::Clock::now() +
                                                std::chrono::milliseconds(GitWorker::networkLimitMs()));
        // The gate is passed by reference; this function's shared pointer keeps it alive until the
        // call returns.
        return serveNetworkRequest(r, *gate);
    }
    if (op == "warm") {
        g.warm();
        // Empty, because the request has no result; casting it to a type would fail.
        return std::any();
    }
    if (op == "closeAll") {
        // Closes the handles of the thread serving this request, so each worker thread has to
        // receive the request itself.
        closeAllCachedRepos();
        return std::any();
    }
    // Reached only by a name that matched nothing above; it is raised as a logic error and not as
    // a failed git result.
    throw std::logic_error("op desconocida: " + op);
}

namespace {

// Loading this code makes it the backend's library work.
const GitLibraryCalls gitLibraryCallsOfThisCode{&serveGitRequest, &closeAllCachedRepos, &closeCachedRepo};
// The flag exists so that its initialiser runs at load time. The table above is a static constant
// of the same file, so it is ready first and its address stays valid while the program runs.
const bool gitLibraryInstalled = [] {
    GitLibrary::install(&gitLibraryCallsOfThisCode);
    return true;
}();

}  // namespace

}  // namespace tolvex
