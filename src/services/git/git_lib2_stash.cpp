// The library backend's stashes. libgit2 stashes only the whole work tree, so a stash of chosen
// paths is written by hand in git's own stash layout (an index commit and a work commit on HEAD,
// the work commit becoming refs/stash), through two temporary references that never outlive it.
#include "services/git/git_lib2_ptr.h"
#include "services/git/git_lib2_work.h"

#include <QFileInfo>

namespace tolvex {

namespace {

// Both names lie outside refs/heads, refs/remotes and refs/tags, so branch listings and the log's
// labels do not show them while they exist.
constexpr const char* kShelveIndexRef = "refs/vx/shelve-index";
constexpr const char* kShelveWorkRef = "refs/vx/shelve-work";

// A reference that is missing is simply skipped, so this can run before, after and in the middle
// of a stash.
void stashDropTemporaryRefs(git_repository* repo) {
    for (const char* name : {kShelveIndexRef, kShelveWorkRef}) {
        git_reference* raw = nullptr;
        if (git_reference_lookup(&raw, repo, name) == 0) {
            git2::Reference ref(raw);
            git_reference_delete(ref.get());
        }
    }
    git_error_clear();
}

// Writes the two commits of a stash and makes the second the newest entry. On branch main with the
// message "wip" they are titled "index on main: wip" and "On main: wip".
git_oid stashWriteCommits(git_repository* repo, const git_signature* sig, const git_commit* head, const git_tree* work,
                          const std::string& branch, const std::string& message, const std::string& workMessage) {
    git_tree* rawHeadTree = nullptr;
    gitCheck(git_commit_tree(&rawHeadTree, head));
    git2::Tree headTree(rawHeadTree);
    git_oid indexId;
    // The index commit gets HEAD's own tree, so the stash does not record which of the chosen
    // changes were staged.
    const git_commit* indexParents[] = {head};
    const std::string indexMessage = "index on " + branch + ": " + message;
    gitCheck(git_commit_create(&indexId, repo, kShelveIndexRef, sig, sig, nullptr, indexMessage.c_str(),
                               headTree.get(), 1, indexParents));
    git_commit* rawIndexCommit = nullptr;
    gitCheck(git_commit_lookup(&rawIndexCommit, repo, &indexId));
    git2::Commit indexCommit(rawIndexCommit);
    git_oid workId;
    // The order matters: readers of a stash take the first parent as the HEAD it was made on and
    // the second as the index.
    const git_commit* workParents[] = {head, indexCommit.get()};
    gitCheck(git_commit_create(&workId, repo, kShelveWorkRef, sig, sig, nullptr, workMessage.c_str(), work, 2,
                               workParents));
    // The stash list is the reflog of refs/stash, and git does not start a log for this name by
    // itself. Without the log an earlier stash would be lost when the reference moves.
    gitCheck(git_reference_ensure_log(repo, "refs/stash"));
    git_reference* rawStash = nullptr;
    // Forced, because refs/stash already exists when there are older stashes. They stay reachable
    // through the log, where workMessage becomes the text of this entry.
    gitCheck(git_reference_create(&rawStash, repo, "refs/stash", &workId, 1, workMessage.c_str()));
    git_reference_free(rawStash);
    return workId;
}

GitResult stashSavePaths(git_repository* repo, const GitCredentials& creds, const std::string& given,
                         const std::vector<std::string>& paths) {
    git2::Signature sig(makeSignature(repo, creds));
    // Reflog entries written through this handle, the stash's own among them, carry this identity.
    gitCheck(git_repository_set_ident(repo, sig->name, sig->email));
    git_object* rawHead = nullptr;
    // Fails when the branch has no commit yet, since a stash needs a HEAD to build on.
    gitCheck(git_revparse_single(&rawHead, repo, "HEAD^{commit}"));
    git2::Commit head(reinterpret_cast<git_commit*>(rawHead));
    git_reference* rawHeadRef = nullptr;
    gitCheck(git_repository_head(&rawHeadRef, repo));
    git2::Reference headRef(rawHeadRef);
    const std::string branch = git_reference_shorthand(headRef.get());
    const std::string message = given.empty() ? std::string("velmora") : given;
    const std::string workMessage = "On " + branch + ": " + message;
    const char* workdir = workTreeOf(repo);

    // The chosen paths as they are in the work tree, in the index held in memory.
    git2::Index index = freshIndex(repo);
    for (const std::string& path : paths) {
        if (QFileInfo::exists(QString::fromStdString(std::string(workdir) + path))) {
            gitCheck(git_index_add_bypath(index.get(), path.c_str()));
        } else if (git_index_remove_bypath(index.get(), path.c_str()) < 0) {
            git_error_clear();
        }
    }
    git_oid treeId;
    // Writes tree objects only; the in-memory index is not saved to the repository's index file
    // here.
    gitCheck(git_index_write_tree(&treeId, index.get()));
    git_tree* rawTree = nullptr;
    gitCheck(git_tree_lookup(&rawTree, repo, &treeId));
    git2::Tree work(rawTree);

    // Leftovers of an interrupted run must go first: creating a commit on an existing reference
    // fails unless its first parent is that reference's tip.
    stashDropTemporaryRefs(repo);
    try {
        stashWriteCommits(repo, sig.get(), head.get(), work.get(), branch, message, workMessage);
    } catch (...) {
        stashDropTemporaryRefs(repo);
        throw;
    }
    // From here refs/stash keeps both commits reachable. The work tree is touched only after this
    // point, so a failure up to here leaves the files as they were.
    stashDropTemporaryRefs(repo);

    // The stashed paths go back to HEAD in the index and the work tree; other changes stay.
    std::vector<const char*> specs;
    for (const auto& p : paths) specs.push_back(p.c_str());
    git_strarray chosen{const_cast<char**>(specs.data()), specs.size()};
    // The index is reset before the checkout. A newly added file thereby becomes untracked, and
    // the checkout's remove-untracked flag can then take it off the disk.
    gitCheck(git_reset_default(repo, reinterpret_cast<const git_object*>(head.get()), &chosen));
    checkoutPaths(repo, paths, GIT_CHECKOUT_FORCE | GIT_CHECKOUT_RECREATE_MISSING | GIT_CHECKOUT_REMOVE_UNTRACKED);
    return GitResult::success();
}

}  // namespace

// An empty list means the whole work tree, which the library stashes itself, untracked files
// included and ignored ones left in place. With nothing to stash that call fails, and the result
// is a failure.
GitResult Lib2GitWork::stashPush(const std::string& message, const std::vector<std::string>& paths) {
    return guardedCachedRepo(path_, [&](git_repository* repo) {
        if (!paths.empty()) return stashSavePaths(repo, creds_, message, paths);
        git2::Signature sig(makeSignature(repo, creds_));
        git_oid id;
        gitCheck(git_stash_save(&id, repo, sig.get(), message.c_str(), GIT_STASH_INCLUDE_UNTRACKED));
        return GitResult::success();
    });
}

// Applies the stash and drops it only if that worked, so a refused checkout keeps the entry.
GitResult Lib2GitWork::stashPop(const std::string& id) {
    return guardedCachedRepo(path_, [&](git_repository* repo) {
        git_stash_apply_options opts = GIT_STASH_APPLY_OPTIONS_INIT;
        opts.checkout_options.checkout_strategy = GIT_CHECKOUT_SAFE | GIT_CHECKOUT_RECREATE_MISSING;
        gitCheck(git_stash_pop(repo, static_cast<size_t>(stashIndex(id)), &opts));
        return GitResult::success();
    });
}

// Dropping renumbers the entries behind it: once stash@{1} is gone, the former stash@{2} is
// stash@{1}. Ids from an earlier stashList are stale afterwards.
GitResult Lib2GitWork::stashDrop(const std::string& id) {
    return guardedCachedRepo(path_, [&](git_repository* repo) {
        gitCheck(git_stash_drop(repo, static_cast<size_t>(stashIndex(id))));
        return GitResult::success();
    });
}

}  // namespace tolvex
