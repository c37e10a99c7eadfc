// The library backend's branch work in the read worker: merging a local branch, leaving or
// settling a merge, and creating, deleting and switching branches.
#include <QFile>

#include <fstream>

#include "l10n/strings.h"
#include "services/git/git_lib2_ptr.h"
#include "services/git/git_lib2_work.h"

namespace tolvex {

namespace {

// Moves the work tree between branches and carries a merge to its end. Each Lib2GitWork method
// here does its libgit2 work in a lambda handed to guardedCachedRepo. Creating a branch and
// checking out a remote one have two stages: the local reference is made first, then switchBranch
// updates the files and HEAD. A merge is left to integrateCommit; if that stops on conflicts,
// resolveConflict settles one path at a time in the index, and abortMerge goes back to HEAD
// instead. A libgit2 error that is an expected answer is cleared on the spot, while the rest go
// through gitCheck.
constexpr unsigned kSafeCheckout = GIT_CHECKOUT_SAFE | GIT_CHECKOUT_RECREATE_MISSING;

// Takes a full name such as refs/heads/main, so a tag or remote branch with the same short name is
// not picked up. Symbolic references are followed, which is why "HEAD" works here; with no commit
// yet HEAD has no id and gitCheck gets the error.
git_oid branchTarget(git_repository* repo, const std::string& refName) {
    git_oid id;
    gitCheck(git_reference_name_to_id(&id, repo, refName.c_str()));
    return id;
}

git2::Commit branchCommitAt(git_repository* repo, const git_oid& id) {
    git_commit* raw = nullptr;
    gitCheck(git_commit_lookup(&raw, repo, &id));
    return git2::Commit(raw);
}

// True when `tip` is `base` or one of its ancestors.
bool branchContains(git_repository* repo, const git_oid& base, const git_oid& tip) {
    // libgit2 does not count a commit as its own descendant. Without this test a branch that still
    // points at HEAD would look unmerged.
    if (git_oid_equal(&base, &tip)) return true;
    const int rc = git_graph_descendant_of(repo, &base, &tip);
    // 1 means yes, 0 no and a negative value an error, so the check has to come before the
    // comparison; otherwise a failed walk would read as a plain no.
    gitCheck(rc);
    return rc == 1;
}

// True when the branch's commits are all in HEAD or in the branch's upstream.
bool branchIsMerged(git_repository* repo, git_reference* branch) {
    const git_oid* tip = git_reference_target(branch);
    if (!tip) return false;
    git_oid head;
    if (git_reference_name_to_id(&head, repo, "HEAD") == 0 && branchContains(repo, head, *tip)) return true;
    git_error_clear();
    git_reference* rawUp = nullptr;
    // Commits held by the upstream are not lost with the local branch. With HEAD at A and both the
    // branch and its upstream at C, the answer is true; having no upstream is an ordinary case and
    // gives false.
    if (git_branch_upstream(&rawUp, branch) == 0) {
        git2::Reference up(rawUp);
        const git_oid* upTip = git_reference_target(up.get());
        if (upTip && branchContains(repo, *upTip, *tip)) return true;
    }
    git_error_clear();
    return false;
}

// Writes one side of a conflicted path into the work tree; a side that deleted it removes it.
void branchWriteSide(git_repository* repo, const std::string& workdir, const std::string& path,
                     const git_index_entry* side) {
    const QString file = QString::fromStdString(workdir + path);
    // A null side means that side deleted the file, as in a conflict between an edit and a
    // deletion.
    if (!side) {
        QFile::remove(file);
        return;
    }
    git_blob* raw = nullptr;
    gitCheck(git_blob_lookup(&raw, repo, &side->id));
    git2::Blob blob(raw);
    std::ofstream out(workdir + path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(git_blob_rawcontent(blob.get())),
              static_cast<std::streamsize>(git_blob_rawsize(blob.get())));
    if (!out) throw GitCallError("could not write " + path);
    out.close();
    if (side->mode == GIT_FILEMODE_BLOB_EXECUTABLE)
        QFile::setPermissions(file, QFile::permissions(file) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

}  // namespace

GitResult Lib2GitWork::merge(const std::string& branch) {
    return guardedCachedRepo(path_, [&](git_repository* repo) {
        const git_oid theirs = branchTarget(repo, "refs/heads/" + branch);
        return integrateCommit(repo, theirs, "Merge branch '" + branch + "'", creds_);
    });
}

GitResult Lib2GitWork::abortMerge() {
    return guardedCachedRepo(path_, [&](git_repository* repo) {
        // The hard reset returns the index and the tracked files to HEAD, including edits that did
        // not come from the merge. The cleanup then removes the record of the merge in progress,
        // which commitIndex would otherwise read as further parents.
        git2::Commit head = branchCommitAt(repo, branchTarget(repo, "HEAD"));
        gitCheck(git_reset(repo, reinterpret_cast<const git_object*>(head.get()), GIT_RESET_HARD, nullptr));
        gitCheck(git_repository_state_cleanup(repo));
        return GitResult::success();
    });
}

GitResult Lib2GitWork::resolveConflict(const std::string& path, bool ours) {
    return guardedCachedRepo(path_, [&](git_repository* repo) {
        const char* workdir = workTreeOf(repo);
        git2::Index index = freshIndex(repo);
        const git_index_entry *ancestor = nullptr, *mine = nullptr, *theirs = nullptr;
        if (git_index_conflict_get(&ancestor, &mine, &theirs, index.get(), path.c_str()) == 0) {
            // Only a path the index lists as conflicted is written, so it stays inside the work tree.
            branchWriteSide(repo, workdir, path, ours ? mine : theirs);
            // Noted before the conflict is removed, because the three entries belong to the index
            // and must not be used after that.
            const bool kept = ours ? mine != nullptr : theirs != nullptr;
            gitCheck(git_index_conflict_remove(index.get(), path.c_str()));
            // The add hashes the file just written and makes it the path's one normal entry. If
            // the chosen side had deleted the file, the path leaves the index instead, and its not
            // being there is no failure.
            if (kept) gitCheck(git_index_add_bypath(index.get(), path.c_str()));
            else if (git_index_remove_bypath(index.get(), path.c_str()) < 0) git_error_clear();
        } else {
            git_error_clear();
            checkoutPaths(repo, {path}, GIT_CHECKOUT_FORCE | (ours ? GIT_CHECKOUT_USE_OURS : GIT_CHECKOUT_USE_THEIRS));
            gitCheck(git_index_add_bypath(index.get(), path.c_str()));
        }
        gitCheck(git_index_write(index.get()));
        return GitResult::success();
    });
}

GitResult Lib2GitWork::createBranch(const std::string& name, const std::optional<std::string>& from) {
    const GitResult created = guardedCachedRepo(path_, [&](git_repository* repo) {
        git2::Commit start;
        if (!from) {
            start = branchCommitAt(repo, branchTarget(repo, "HEAD"));
        } else {
            git_oid id;
            // A local branch name is tried before a hash, so a branch called "abc123" wins over a
            // commit whose id starts that way.
            if (git_reference_name_to_id(&id, repo, ("refs/heads/" + *from).c_str()) == 0) {
                start = branchCommitAt(repo, id);
            } else {
                git_error_clear();
                start = commitByHash(repo, *from);
            }
        }
        git_reference* raw = nullptr;
        // The final 0 means no overwriting: an existing branch of this name makes the call fail
        // and stays where it was.
        gitCheck(git_branch_create(&raw, repo, name.c_str(), start.get(), 0));
        git_reference_free(raw);
        return GitResult::success();
    });
    if (!created.ok) return created;
    // Runs once the branch exists. If local edits block the switch, the failure is returned but
    // the new branch remains.
    return switchBranch(name);
}

GitResult Lib2GitWork::deleteBranch(const std::string& name, bool force) {
    return guardedCachedRepo(path_, [&](git_repository* repo) {
        git_reference* raw = nullptr;
        gitCheck(git_branch_lookup(&raw, repo, name.c_str(), GIT_BRANCH_LOCAL));
        git2::Reference branch(raw);
        // Unmerged commits are never dropped without the user's explicit force. The phrase
        // matches git's own, which the panel recognises to offer the forced delete.
        if (!force && !branchIsMerged(repo, branch.get()))
            return GitResult::failure("error: the branch '" + name + "' is not fully merged.", 1);
        gitCheck(git_branch_delete(branch.get()));
        return GitResult::success();
    });
}

GitResult Lib2GitWork::switchBranch(const std::string& name) {
    return guardedCachedRepo(path_, [&](git_repository* repo) {
        const std::string refName = "refs/heads/" + name;
        git2::Commit target = branchCommitAt(repo, branchTarget(repo, refName));
        git_checkout_options co = GIT_CHECKOUT_OPTIONS_INIT;
        co.checkout_strategy = kSafeCheckout;
        // Files go first, HEAD second. The checkout compares local files with the current HEAD to
        // spot edits, so moving HEAD earlier would make untouched files look edited; and if the
        // checkout is refused, HEAD still names the old branch.
        gitCheck(git_checkout_tree(repo, reinterpret_cast<const git_object*>(target.get()), &co));
        gitCheck(git_repository_set_head(repo, refName.c_str()));
        return GitResult::success();
    });
}

GitResult Lib2GitWork::checkoutRemote(const std::string& remoteName) {
    // Cuts at the first slash, so "origin/feature/x" gives the local name "feature/x". Both
    // "origin" and "origin/" leave nothing and are answered as not available.
    const auto slash = remoteName.find('/');
    const std::string local = slash == std::string::npos ? std::string() : remoteName.substr(slash + 1);
    if (local.empty()) return GitResult::notAvailable();
    const GitResult made = guardedCachedRepo(path_, [&](git_repository* repo) {
        git_reference* existing = nullptr;
        // An existing local branch is used as it stands: it is neither moved to the remote commit
        // nor given a new upstream.
        if (git_branch_lookup(&existing, repo, local.c_str(), GIT_BRANCH_LOCAL) == 0) {
            git_reference_free(existing);
            return GitResult::success();
        }
        git_error_clear();
        git2::Commit start = branchCommitAt(repo, branchTarget(repo, "refs/remotes/" + remoteName));
        git_reference* raw = nullptr;
        gitCheck(git_branch_create(&raw, repo, local.c_str(), start.get(), 0));
        git2::Reference created(raw);
        // Tracking is an extra: if it can't be set, the branch is kept and the switch still goes
        // ahead.
        if (git_branch_set_upstream(created.get(), remoteName.c_str()) < 0) git_error_clear();
        return GitResult::success();
    });
    if (!made.ok) return made;
    return switchBranch(local);
}

}  // namespace tolvex
