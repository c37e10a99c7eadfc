// The library backend's reads of history: one commit's patch and details, and what a branch
// changed since it forked. Every failure gives the read's empty answer.
#include "core/text_util.h"
#include "services/git/git_lib2_ptr.h"
#include "services/git/git_lib2_work.h"

namespace tolvex {

namespace {

// The tree comes back as an owned handle of its own, so it stays valid after the commit it was
// read from is freed.
git2::Tree commitsTreeOf(const git_commit* commit) {
    git_tree* tree = nullptr;
    gitCheck(git_commit_tree(&tree, commit));
    return git2::Tree(tree);
}

// The commit against its first parent; a root commit against nothing, so every file is added.
git2::Diff commitsFirstParentDiff(git_repository* repo, const git_commit* commit) {
    // Stays null for a root commit; git_diff_tree_to_tree reads a null tree as an empty one.
    git2::Tree oldTree;
    if (git_commit_parentcount(commit) > 0) {
        git_commit* parent = nullptr;
        // Parent 0 is the side a merge was made on, so a merge commit shows what it brought into
        // that side and not the changes against its other parents.
        gitCheck(git_commit_parent(&parent, commit, 0));
        git2::Commit p(parent);
        oldTree = commitsTreeOf(p.get());
    }
    git2::Tree newTree = commitsTreeOf(commit);
    git_diff* raw = nullptr;
    gitCheck(git_diff_tree_to_tree(&raw, repo, oldTree.get(), newTree.get(), nullptr));
    return git2::Diff(raw);
}

// The patch texts of the changed files in the library's order, limited to `path` when given.
std::string commitsPatches(git_diff* diff, const std::optional<std::string>& path) {
    std::string out;
    for (size_t i = 0, n = git_diff_num_deltas(diff); i < n; ++i) {
        const git_diff_delta* d = git_diff_get_delta(diff, i);
        if (path) {
            // The null tests come first because comparing a std::string with a null char pointer
            // is undefined. A match on one side is enough, so a file is found by its old path as
            // well as its new one.
            const bool isNew = d->new_file.path && *path == d->new_file.path;
            const bool isOld = d->old_file.path && *path == d->old_file.path;
            if (!isNew && !isOld) continue;
        }
        git_patch* raw = nullptr;
        gitCheck(git_patch_from_diff(&raw, diff, i));
        git2::Patch patch(raw);
        // The library can report success and still give no patch, for example for an unchanged
        // file; such a file adds nothing to the text.
        if (!patch) continue;
        git2::Buf buf;
        gitCheck(git_patch_to_buf(&buf.buf, patch.get()));
        out += buf.text();
    }
    return out;
}

}  // namespace

// Accepts 1 to 40 hex digits, so a full or an abbreviated hash. Names are refused before the
// library sees them: "main" fails on its "m" and "HEAD" on its "H". A prefix that fits several
// objects, or none, makes the lookup fail and throws through gitCheck.
git2::Commit commitByHash(git_repository* repo, const std::string& hash) {
    if (hash.empty() || hash.size() > GIT_OID_HEXSZ ||
        hash.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw GitCallError("not a commit hash: " + hash);
    git_oid id;
    // Only the given digits are filled in, so the lookup below needs the same length again to know
    // how much of the id counts.
    gitCheck(git_oid_fromstrn(&id, hash.c_str(), hash.size()));
    git_commit* commit = nullptr;
    gitCheck(git_commit_lookup_prefix(&commit, repo, &id, hash.size()));
    return git2::Commit(commit);
}

std::string Lib2GitWork::commitDiff(const std::string& hash, const std::optional<std::string>& path) {
    return withCachedRepo(path_, std::string(), [&](git_repository* repo) {
        git2::Commit commit = commitByHash(repo, hash);
        git2::Diff diff = commitsFirstParentDiff(repo, commit.get());
        return commitsPatches(diff.get(), path);
    });
}

std::optional<GitCommitDetail> Lib2GitWork::commitDetail(const std::string& hash) {
    return withCachedRepo(path_, std::optional<GitCommitDetail>(), [&](git_repository* repo) {
        git2::Commit commit = commitByHash(repo, hash);
        git2::Diff diff = commitsFirstParentDiff(repo, commit.get());
        GitCommitDetail detail;
        // Taken from the commit that was found and not from the argument, so an abbreviated hash
        // comes back at full length.
        detail.hash = gitOidText(git_commit_id(commit.get()));
        if (const git_signature* author = git_commit_author(commit.get())) {
            detail.author = author->name ? author->name : "";
            detail.email = author->email ? author->email : "";
        }
        // This is the committer's time, while name and email above are the author's. After a
        // rebase or an amend the two can belong to different moments.
        detail.date = fmtTime(git_commit_time(commit.get()));
        const char* message = git_commit_message(commit.get());
        detail.message = trimmed(message ? std::string(message) : std::string());
        // No similarity search runs on this diff, so a renamed file is listed twice: once as D
        // under its old path and once as A under the new one.
        for (size_t i = 0, n = git_diff_num_deltas(diff.get()); i < n; ++i) {
            const git_diff_delta* d = git_diff_get_delta(diff.get(), i);
            const std::string path = d->new_file.path ? d->new_file.path : (d->old_file.path ? d->old_file.path : "");
            detail.files.emplace_back(std::string(1, deltaCode(d->status)), path);
        }
        return std::optional<GitCommitDetail>(std::move(detail));
    });
}

// Compares the merge base with the branch tip, like git's three-dot diff. With HEAD at A-B-C and
// the branch at A-B-X the base is B, so the patch holds what X changed and nothing of C.
std::string Lib2GitWork::branchDiff(const std::string& branch) {
    return withCachedRepo(path_, std::string(), [&](git_repository* repo) {
        git_oid head;
        gitCheck(git_reference_name_to_id(&head, repo, "HEAD"));
        git_oid other;
        // A local branch wins over a remote one of the same name. "origin/topic" normally misses
        // under refs/heads and is found under refs/remotes; the first miss is expected, so its
        // error text is cleared.
        if (git_reference_name_to_id(&other, repo, ("refs/heads/" + branch).c_str()) < 0) {
            git_error_clear();
            gitCheck(git_reference_name_to_id(&other, repo, ("refs/remotes/" + branch).c_str()));
        }
        git_oid base;
        // Histories without a common commit have no merge base; the call then fails and the diff
        // ends here.
        gitCheck(git_merge_base(&base, repo, &head, &other));
        git_commit* rawBase = nullptr;
        gitCheck(git_commit_lookup(&rawBase, repo, &base));
        // Takes ownership before the next gitCheck, whose throw would otherwise leak the base
        // commit.
        git2::Commit baseCommit(rawBase);
        git_commit* rawOther = nullptr;
        gitCheck(git_commit_lookup(&rawOther, repo, &other));
        git2::Commit otherCommit(rawOther);
        git2::Tree oldTree = commitsTreeOf(baseCommit.get());
        git2::Tree newTree = commitsTreeOf(otherCommit.get());
        git_diff* raw = nullptr;
        gitCheck(git_diff_tree_to_tree(&raw, repo, oldTree.get(), newTree.get(), nullptr));
        git2::Diff diff(raw);
        return commitsPatches(diff.get(), std::nullopt);
    });
}

}  // namespace tolvex
