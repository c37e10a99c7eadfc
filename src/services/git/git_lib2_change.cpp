// The library backend's local changes that the reads and the network operations build on:
// creating a repository, the remote address, commits and integrating fetched commits.
#include <algorithm>
#include <cstring>
#include <optional>
#include <filesystem>
#include <memory>
#include <system_error>

#include "l10n/strings.h"
#include "services/git/git_lib2_ptr.h"
#include "services/git/git_lib2_work.h"
#include "services/git/git_service.h"

namespace tolvex {

namespace {

// Turns work-tree state into commits, joins other commits into the current branch, and throws
// local changes away. Staging, commits and merges share the repository's index, which freshIndex
// brings up to date with the disk before use. commitIndex and integrateCommit work on a repository
// the caller has opened and depend on each other: a merge that stops on conflicts leaves its state
// behind, and the next commitIndex without amend reads it to add the missing parents. Deletions go
// through changeRemoveEntry, which first has the path checked. Failures are thrown by gitCheck or
// as GitCallError and become a GitResult in the Lib2GitWork methods.
std::string configText(git_config* config, const char* key) {
    git_buf buf = GIT_BUF_INIT;
    std::string out;
    if (git_config_get_string_buf(&buf, config, key) == 0 && buf.ptr) out.assign(buf.ptr, buf.size);
    git_buf_dispose(&buf);
    git_error_clear();
    return out;
}

git2::Commit lookupCommit(git_repository* repo, const git_oid& id) {
    git_commit* c = nullptr;
    gitCheck(git_commit_lookup(&c, repo, &id));
    return git2::Commit(c);
}

// Where a repository-relative path leads in the work tree, for deleting it: none for an empty,
// absolute or ".." path, for the work tree itself or its .git folder, and for a path whose
// folders lead out of the work tree through a symbolic link. The last part is not resolved, so
// a link is deleted as a link.
std::optional<std::filesystem::path> changeDeletable(const std::string& root, const std::string& rel) {
    namespace fs = std::filesystem;
    // A C string ends at the first NUL, so a name containing one could mean different paths to
    // this check and to the system call.
    if (rel.empty() || rel.find('\0') != std::string::npos) return std::nullopt;
    // Normalising first leaves just the ".." parts that really climb out: "a/../b" becomes "b" and
    // passes, "a/../../b" becomes "../b" and is refused by the loop.
    const fs::path relative = fs::path(rel).lexically_normal();
    if (relative.is_absolute() || relative.empty()) return std::nullopt;
    // Looks at each part, so the .git folder of a nested repository, as in "sub/.git/x", is
    // refused as well.
    for (const fs::path& part : relative)
        if (part == ".." || part == ".git") return std::nullopt;
    std::error_code ec;
    // The root is resolved too, because the parent is compared in resolved form below; a work tree
    // opened through a link would otherwise never match.
    const fs::path base = fs::canonical(root, ec);
    if (ec) return std::nullopt;
    fs::path target = base / relative;
    // changeUntrackedTop reports a new folder as "new/". With the slash left on, the folder would
    // be taken for its own parent and the last name would be empty.
    if (target.filename().empty()) target = target.parent_path();  // "dir/" names the folder
    if (target == base) return std::nullopt;
    // The weak form accepts parts that don't exist, so a path that is already gone gets through
    // and is left alone by changeRemoveEntry.
    const fs::path parent = fs::weakly_canonical(target.parent_path(), ec);
    if (ec) return std::nullopt;
    // Compares whole path parts, not characters: for the root /w/repo, a parent /w/repo2 differs
    // in its last part, though as text it starts the same. The parent is inside when all the
    // root's parts are used up. With "link/x", where link leads to /tmp, the parent is /tmp and is
    // refused.
    const auto [end, unused] = std::mismatch(base.begin(), base.end(), parent.begin(), parent.end());
    (void)unused;
    if (end != base.end()) return std::nullopt;
    return parent / target.filename();
}

// Deletes a work-tree entry: a folder with everything in it (links inside are removed, never
// followed), anything else as a file; a missing entry is left alone.
void changeRemoveEntry(const std::string& root, const std::string& rel) {
    namespace fs = std::filesystem;
    const auto target = changeDeletable(root, rel);
    if (!target) throw GitCallError("refused path outside the work tree: " + rel);
    std::error_code ec;
    // Looks at the link and not at what it points to, so a link to a folder is not taken for a
    // folder and goes to the single remove below. A missing entry can show up as an error code or
    // as a status, hence the double test after it.
    const fs::file_status st = fs::symlink_status(*target, ec);
    if (ec || !fs::exists(st)) return;
    if (fs::is_directory(st)) fs::remove_all(*target, ec);
    else fs::remove(*target, ec);
    if (ec) throw GitCallError(ec.message() + ": " + rel);
}

// The untracked entries of the work tree, a new folder as one entry; ignored files are left out.
std::vector<std::string> changeUntrackedTop(git_repository* repo) {
    git2::Index index = freshIndex(repo);
    git_diff_options opts = GIT_DIFF_OPTIONS_INIT;
    // Untracked folders are not descended into without the recurse flag, which is what keeps a new
    // folder as one entry. Ignored files would need a flag of their own.
    opts.flags = GIT_DIFF_INCLUDE_UNTRACKED;
    opts.ignore_submodules = GIT_SUBMODULE_IGNORE_ALL;
    git_diff* raw = nullptr;
    gitCheck(git_diff_index_to_workdir(&raw, repo, index.get(), &opts));
    git2::Diff diff(raw);
    std::vector<std::string> out;
    for (size_t i = 0, n = git_diff_num_deltas(diff.get()); i < n; ++i) {
        const git_diff_delta* d = git_diff_get_delta(diff.get(), i);
        if (d->status == GIT_DELTA_UNTRACKED && d->new_file.path) out.emplace_back(d->new_file.path);
    }
    return out;
}

// Peels HEAD to a commit and fails when there is none, so both discards of tracked files stop
// there in a repository without commits.
git2::Object changeHeadCommit(git_repository* repo) {
    git_object* obj = nullptr;
    gitCheck(git_revparse_single(&obj, repo, "HEAD^{commit}"));
    return git2::Object(obj);
}

}  // namespace

// The index object is shared by all users of the same repository handle and can be older than the
// file, since commitAll writes through a handle of its own. The 0 asks for a reload only if the
// file has changed; unwritten changes in memory are lost in that case, so write the index before
// calling this again.
git2::Index freshIndex(git_repository* repo) {
    git_index* raw = nullptr;
    gitCheck(git_repository_index(&raw, repo));
    git2::Index index(raw);
    gitCheck(git_index_read(index.get(), 0));
    return index;
}

// A bare repository has no work tree and ends in the exception. The pointer belongs to the
// repository and must not outlive it. libgit2 ends the path with a slash, which branchWriteSide
// relies on when it appends a file name.
const char* workTreeOf(git_repository* repo) {
    const char* workdir = git_repository_workdir(repo);
    if (!workdir) throw GitCallError("the repository has no work tree");
    return workdir;
}

// Without a tree the files come from HEAD. Don't pass an empty list: with no paths libgit2 applies
// the checkout to the whole tree. The specs point into the caller's strings, which is enough
// because the checkout finishes before this returns.
void checkoutPaths(git_repository* repo, const std::vector<std::string>& paths, unsigned strategy,
                   const git_object* tree) {
    std::vector<const char*> specs;
    for (const auto& p : paths) specs.push_back(p.c_str());
    git_checkout_options co = GIT_CHECKOUT_OPTIONS_INIT;
    co.checkout_strategy = strategy;
    co.paths = git_strarray{const_cast<char**>(specs.data()), specs.size()};
    if (tree) gitCheck(git_checkout_tree(repo, tree, &co));
    else gitCheck(git_checkout_head(repo, &co));
}

GitResult Lib2GitWork::discard(const std::string& path) {
    // An untracked file has no version in HEAD to go back to, so discarding it means deleting it.
    // The status is read before the repository is entered, and the path must be spelled exactly as
    // changes() reports it.
    bool untracked = false;
    for (const GitChange& c : changes())
        if (c.path == path && c.x == '?') untracked = true;
    return guardedCachedRepo(path_, [&](git_repository* repo) {
        const char* workdir = workTreeOf(repo);
        if (untracked) {
            changeRemoveEntry(workdir, path);
            return GitResult::success();
        }
        const std::filesystem::path relative = std::filesystem::path(path).lexically_normal();
        // After normalising, a relative path can hold ".." just at its start, so the first part is
        // enough to look at. The empty test has to stay in front, because an empty path has no
        // first part to read.
        if (path.empty() || relative.is_absolute() || *relative.begin() == "..")
            throw GitCallError("refused path outside the work tree: " + path);
        git2::Object head = changeHeadCommit(repo);
        const char* spec[] = {path.c_str()};
        git_strarray one{const_cast<char**>(spec), 1};
        // First the index entry goes back to HEAD, which unstages the path, or drops the entry if
        // HEAD doesn't have it. The forced checkout then overwrites the file, or recreates it if
        // it was deleted.
        gitCheck(git_reset_default(repo, head.get(), &one));
        checkoutPaths(repo, {path}, GIT_CHECKOUT_FORCE | GIT_CHECKOUT_RECREATE_MISSING);
        return GitResult::success();
    });
}

GitResult Lib2GitWork::discardAll() {
    return guardedCachedRepo(path_, [&](git_repository* repo) {
        // HEAD is looked up before anything is touched, so a repository without commits fails with
        // its files intact.
        git2::Object head = changeHeadCommit(repo);
        gitCheck(git_reset(repo, head.get(), GIT_RESET_HARD, nullptr));
        const char* workdir = workTreeOf(repo);
        // The scan has to follow the reset: with the index back at HEAD, a file that was staged as
        // new and is still on disk counts as untracked and is deleted too.
        for (const std::string& entry : changeUntrackedTop(repo)) changeRemoveEntry(workdir, entry);
        return GitResult::success();
    });
}

// Name and mail are settled separately: git's configuration comes first, then the user name of the
// credentials, then a fixed name. A missing mail is built from the final name, so "dev" becomes
// dev@ plus kGitMailDomain. The caller owns the result and has to free it.
git_signature* makeSignature(git_repository* repo, const GitCredentials& creds) {
    std::string name, email;
    git_config* raw = nullptr;
    if (git_repository_config_snapshot(&raw, repo) == 0) {
        git2::Config config(raw);
        name = configText(config.get(), "user.name");
        email = configText(config.get(), "user.email");
    }
    git_error_clear();
    if (name.empty()) name = creds.userName.empty() ? "Tolvex" : creds.userName;
    if (email.empty()) email = name + "@" + kGitMailDomain;
    // A commit stores the mail between angle brackets, so one inside either part would break the
    // identity line. Checking here lets the message name the offending value.
    for (const std::string* part : {&name, &email})
        if (part->find_first_of("<>") != std::string::npos)
            throw GitCallError("invalid identity for commits: " + *part);
    git_signature* sig = nullptr;
    gitCheck(git_signature_now(&sig, name.c_str(), email.c_str()));
    return sig;
}

GitResult commitIndex(git_repository* repo, const GitCredentials& creds, const std::string& message, bool amend,
                      const std::vector<std::string>& paths) {
    git2::Index index = freshIndex(repo);
    std::vector<const char*> specs;
    for (const auto& p : paths)
        if (p != ".") specs.push_back(p.c_str());
    git_strarray pathspec{const_cast<char**>(specs.data()), specs.size()};
    // New and changed files are added first; the update then goes over tracked entries and drops
    // those whose file is gone. The result is written straight away, so the files stay staged even
    // if the commit fails or finds nothing to do.
    gitCheck(git_index_add_all(index.get(), &pathspec, GIT_INDEX_ADD_DEFAULT, nullptr, nullptr));
    gitCheck(git_index_update_all(index.get(), &pathspec, nullptr, nullptr));
    gitCheck(git_index_write(index.get()));

    git_object* headObj = nullptr;
    git2::Commit head;
    // Having no commit yet is not an error: head stays empty, and the code at the end creates the
    // first commit.
    if (git_revparse_single(&headObj, repo, "HEAD^{commit}") == 0) head.reset(reinterpret_cast<git_commit*>(headObj));
    git_error_clear();

    // A commit of chosen paths holds HEAD's tree with only those paths taken from the index, so
    // other staged work stays staged and out of the commit.
    git_oid treeId;
    if (!specs.empty() && !amend) {
        git_index* rawPick = nullptr;
        gitCheck(git_index_new(&rawPick));
        git2::Index pick(rawPick);
        if (head) {
            git_tree* rawHeadTree = nullptr;
            gitCheck(git_commit_tree(&rawHeadTree, head.get()));
            git2::Tree headTree(rawHeadTree);
            gitCheck(git_index_read_tree(pick.get(), headTree.get()));
        }
        git_pathspec* rawSpec = nullptr;
        gitCheck(git_pathspec_new(&rawSpec, &pathspec));
        std::unique_ptr<git_pathspec, void (*)(git_pathspec*)> spec(rawSpec, git_pathspec_free);
        // Chosen paths are removed before being copied from the index, so deletions are carried
        // over. If HEAD has a and b and just a is chosen, an edited a is replaced while b keeps
        // its HEAD version; a deleted a is not in the index, so it isn't put back.
        gitCheck(git_index_remove_all(pick.get(), &pathspec, nullptr, nullptr));
        for (size_t i = 0, n = git_index_entrycount(index.get()); i < n; ++i) {
            const git_index_entry* e = git_index_get_byindex(index.get(), i);
            if (!git_pathspec_matches_path(spec.get(), 0, e->path)) continue;
            // A tree holds one entry per path, while an unresolved conflict keeps up to three
            // stages, so there is no single version to commit.
            if (GIT_INDEX_ENTRY_STAGE(e) != 0) throw GitCallError(std::string("unresolved conflict in ") + e->path);
            gitCheck(git_index_add(pick.get(), e));
        }
        // The picked index lives in memory and belongs to no repository, so the one that stores
        // the tree has to be named.
        gitCheck(git_index_write_tree_to(&treeId, pick.get(), repo));
    } else {
        // Amending comes here even with chosen paths, so the new commit takes everything that is
        // staged. libgit2 refuses to write a tree while the index has conflicts.
        gitCheck(git_index_write_tree(&treeId, index.get()));
    }
    git_tree* rawTree = nullptr;
    gitCheck(git_tree_lookup(&rawTree, repo, &treeId));
    git2::Tree tree(rawTree);
    git2::Signature sig(makeSignature(repo, creds));

    if (head) {
        git_oid id;
        if (amend) {
            // The null arguments keep the original author and encoding; committer, message and
            // tree are replaced, and the parents stay as they were.
            gitCheck(git_commit_amend(&id, head.get(), "HEAD", nullptr, sig.get(), nullptr, message.c_str(),
                                      tree.get()));
            return GitResult::success();
        }
        // A commit that concludes a merge keeps the merged commits as further parents and ends
        // the merge state, as git does; without them the merge would be recorded as one side.
        std::vector<git2::Commit> merged;
        if (git_repository_state(repo) == GIT_REPOSITORY_STATE_MERGE) {
            std::vector<git_oid> ids;
            // The callback just collects ids, and 0 tells libgit2 to go on. The commits are looked
            // up after the walk, so a failed lookup throws outside the C loop.
            auto each = [](const git_oid* id, void* payload) -> int {
                static_cast<std::vector<git_oid>*>(payload)->push_back(*id);
                return 0;
            };
            gitCheck(git_repository_mergehead_foreach(repo, each, &ids));
            for (const git_oid& mid : ids) merged.push_back(lookupCommit(repo, mid));
        }
        // The same tree as HEAD means nothing changed. A merge is exempt: even when its result
        // equals HEAD, the commit is needed to record the other parents.
        if (merged.empty() && git_oid_equal(git_commit_tree_id(head.get()), &treeId))
            return {false, "nothing to commit", "", 1};
        // HEAD has to be the first parent, because libgit2 refuses to move a branch whose tip is
        // not the new commit's first parent.
        std::vector<const git_commit*> parents{head.get()};
        for (const auto& m : merged) parents.push_back(m.get());
        gitCheck(git_commit_create(&id, repo, "HEAD", sig.get(), sig.get(), nullptr, message.c_str(), tree.get(),
                                   parents.size(), parents.data()));
        // Done after the commit exists, so a failed commit leaves the merge open for another try.
        if (!merged.empty()) gitCheck(git_repository_state_cleanup(repo));
        return GitResult::success();
    }
    // No commit yet: the first one, without parents.
    git_oid id;
    gitCheck(git_commit_create(&id, repo, "HEAD", sig.get(), sig.get(), nullptr, message.c_str(), tree.get(), 0,
                               nullptr));
    return GitResult::success();
}

GitResult integrateCommit(git_repository* repo, const git_oid& theirs, const std::string& message,
                          const GitCredentials& creds) {
    // HEAD must be a branch with commits; reading it fails otherwise, and so does the merge.
    git_reference* rawBranch = nullptr;
    gitCheck(git_repository_head(&rawBranch, repo));
    git_reference_free(rawBranch);
    git_annotated_commit* rawAc = nullptr;
    gitCheck(git_annotated_commit_lookup(&rawAc, repo, &theirs));
    git2::Annotated ac(rawAc);
    git_merge_analysis_t analysis;
    git_merge_preference_t preference;
    const git_annotated_commit* heads[] = {ac.get()};
    gitCheck(git_merge_analysis(&analysis, &preference, repo, heads, 1));
    // The analysis is a set of flags, so the order of the tests counts: a possible fast-forward is
    // also flagged as a normal merge and has to be caught before the real merge below.
    if (analysis & GIT_MERGE_ANALYSIS_UP_TO_DATE) return GitResult::success("Already up to date.");

    if (analysis & (GIT_MERGE_ANALYSIS_FASTFORWARD | GIT_MERGE_ANALYSIS_UNBORN)) {
        git2::Commit target = lookupCommit(repo, theirs);
        git_checkout_options co = GIT_CHECKOUT_OPTIONS_INIT;
        co.checkout_strategy = GIT_CHECKOUT_SAFE | GIT_CHECKOUT_RECREATE_MISSING;
        // The files are updated before the branch moves. Local edits in the way make the checkout
        // fail, and the branch then still points at its old commit.
        gitCheck(git_checkout_tree(repo, reinterpret_cast<const git_object*>(target.get()), &co));
        git_reference* rawHead = nullptr;
        gitCheck(git_reference_lookup(&rawHead, repo, "HEAD"));
        git2::Reference head(rawHead);
        // HEAD is read here without being followed, so its target is a branch name such as
        // refs/heads/main. That branch is moved, with 1 allowing the overwrite, and HEAD goes on
        // naming it.
        const char* branchRef = git_reference_symbolic_target(head.get());
        if (!branchRef) throw GitCallError("HEAD is detached");
        git_reference* moved = nullptr;
        gitCheck(git_reference_create(&moved, repo, branchRef, &theirs, 1, "pull: Fast-forward"));
        git_reference_free(moved);
        return GitResult::success("Fast-forward");
    }

    git_merge_options mo = GIT_MERGE_OPTIONS_INIT;
    git_checkout_options co = GIT_CHECKOUT_OPTIONS_INIT;
    co.checkout_strategy = GIT_CHECKOUT_SAFE | GIT_CHECKOUT_ALLOW_CONFLICTS;
    // Puts the result into the index and the work tree and records the other commit as the merge
    // head, but creates no commit. With conflicts allowed, the files that merged well are written
    // too.
    gitCheck(git_merge(repo, heads, 1, &mo, &co));
    git2::Index index = freshIndex(repo);
    // The merge state is left in place on purpose: resolveConflict settles the paths and commitAll
    // then adds the second parent, or abortMerge drops it all.
    if (git_index_has_conflicts(index.get())) {
        return GitResult::failure(
            str()->pick("The merge has conflicts: review them in the Git panel (or abort the merge).",
                        "El merge trae conflictos: revísalos en el panel de Git (o descarta el merge)."),
            1);
    }
    git_oid treeId;
    gitCheck(git_index_write_tree(&treeId, index.get()));
    git_tree* rawTree = nullptr;
    gitCheck(git_tree_lookup(&rawTree, repo, &treeId));
    git2::Tree tree(rawTree);
    git_object* headObj = nullptr;
    gitCheck(git_revparse_single(&headObj, repo, "HEAD^{commit}"));
    git2::Commit ours(reinterpret_cast<git_commit*>(headObj));
    git2::Commit other = lookupCommit(repo, theirs);
    git2::Signature sig(makeSignature(repo, creds));
    // The current branch comes first and the merged commit second, the order git uses to tell
    // whose history was merged into.
    const git_commit* parents[] = {ours.get(), other.get()};
    git_oid id;
    gitCheck(git_commit_create(&id, repo, "HEAD", sig.get(), sig.get(), nullptr, message.c_str(), tree.get(), 2,
                               parents));
    // The merge commit already exists here, so a failed cleanup does not turn the result into a
    // failure.
    git_repository_state_cleanup(repo);
    return GitResult::success("Merge");
}

GitResult Lib2GitWork::init() {
    try {
        git_repository_init_options opts = GIT_REPOSITORY_INIT_OPTIONS_INIT;
        // Missing folders on the way are created. Nothing here forbids an existing repository, so
        // calling this on one is not an error.
        opts.flags = GIT_REPOSITORY_INIT_MKPATH;
        opts.initial_head = "main";
        git_repository* raw = nullptr;
        gitCheck(git_repository_init_ext(&raw, path_.c_str(), &opts));
        git_repository_free(raw);
        return GitResult::success();
    } catch (const std::exception& e) {
        return gitErrResult(e.what());
    }
}

GitResult Lib2GitWork::setRemoteUrl(const std::string& url) {
    git2::Repo repo;
    try {
        git_repository* raw = nullptr;
        gitCheck(git_repository_open(&raw, path_.c_str()));
        repo.reset(raw);
        const std::string clean = GitService::sanitizeUrl(url);
        git_remote* remote = nullptr;
        // An existing origin just gets the new address and keeps its other settings. Creating it
        // again would fail because the name is taken, so that is left to the case where the lookup
        // finds nothing.
        if (git_remote_lookup(&remote, repo.get(), "origin") == 0) {
            git_remote_free(remote);
            gitCheck(git_remote_set_url(repo.get(), "origin", clean.c_str()));
        } else {
            git_error_clear();
            gitCheck(git_remote_create(&remote, repo.get(), "origin", clean.c_str()));
            git_remote_free(remote);
        }
        return GitResult::success();
    } catch (const std::exception& e) {
        return gitErrResult(e.what());
    }
}

// Works on a handle of its own, opened for this call, and not on the cached one. A thrown error
// also closes the cached handle of the path; "nothing to commit" is an ordinary result and leaves
// it open.
GitResult Lib2GitWork::commitAll(const std::string& message, bool amend, const std::vector<std::string>& paths) {
    git2::Repo repo;
    try {
        git_repository* raw = nullptr;
        gitCheck(git_repository_open(&raw, path_.c_str()));
        repo.reset(raw);
        return commitIndex(repo.get(), creds_, message, amend, paths);
    } catch (const std::exception& e) {
        closeCachedRepo(path_);
        return gitErrResult(e.what());
    }
}

GitResult Lib2GitWork::renameBranch(const std::string& oldName, const std::string& newName) {
    git2::Repo repo;
    try {
        git_repository* raw = nullptr;
        gitCheck(git_repository_open(&raw, path_.c_str()));
        repo.reset(raw);
        git_reference* branch = nullptr;
        gitCheck(git_branch_lookup(&branch, repo.get(), oldName.c_str(), GIT_BRANCH_LOCAL));
        git2::Reference b(branch);
        git_reference* moved = nullptr;
        // With 0 an existing branch of the new name is not overwritten and the rename fails. When
        // the current branch is renamed, libgit2 makes HEAD follow.
        gitCheck(git_branch_move(&moved, b.get(), newName.c_str(), 0));
        git_reference_free(moved);
        return GitResult::success();
    } catch (const std::exception& e) {
        return gitErrResult(e.what());
    }
}

}  // namespace tolvex
