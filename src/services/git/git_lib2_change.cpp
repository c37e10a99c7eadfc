// The library backend's local changes that the reads and the network operations build on:
// creating a repository, the remote address, commits and integrating fetched commits.
#include <cstring>

#include "l10n/strings.h"
#include "services/git/git_lib2_ptr.h"
#include "services/git/git_lib2_work.h"
#include "services/git/git_service.h"

namespace tolvex {

namespace {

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

}  // namespace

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
    for (const std::string* part : {&name, &email})
        if (part->find_first_of("<>") != std::string::npos)
            throw GitCallError("invalid identity for commits: " + *part);
    git_signature* sig = nullptr;
    gitCheck(git_signature_now(&sig, name.c_str(), email.c_str()));
    return sig;
}

GitResult commitIndex(git_repository* repo, const GitCredentials& creds, const std::string& message, bool amend,
                      const std::vector<std::string>& paths) {
    git_index* rawIndex = nullptr;
    gitCheck(git_repository_index(&rawIndex, repo));
    git2::Index index(rawIndex);
    std::vector<const char*> specs;
    for (const auto& p : paths)
        if (p != ".") specs.push_back(p.c_str());
    git_strarray pathspec{const_cast<char**>(specs.data()), specs.size()};
    gitCheck(git_index_add_all(index.get(), &pathspec, GIT_INDEX_ADD_DEFAULT, nullptr, nullptr));
    gitCheck(git_index_update_all(index.get(), &pathspec, nullptr, nullptr));
    gitCheck(git_index_write(index.get()));
    git_oid treeId;
    gitCheck(git_index_write_tree(&treeId, index.get()));
    git_tree* rawTree = nullptr;
    gitCheck(git_tree_lookup(&rawTree, repo, &treeId));
    git2::Tree tree(rawTree);
    git2::Signature sig(makeSignature(repo, creds));

    git_object* headObj = nullptr;
    if (git_revparse_single(&headObj, repo, "HEAD^{commit}") == 0) {
        git2::Commit head(reinterpret_cast<git_commit*>(headObj));
        git_oid id;
        if (amend) {
            gitCheck(git_commit_amend(&id, head.get(), "HEAD", nullptr, sig.get(), nullptr, message.c_str(),
                                      tree.get()));
            return GitResult::success();
        }
        if (git_oid_equal(git_commit_tree_id(head.get()), &treeId)) return {false, "nothing to commit", "", 1};
        const git_commit* parents[] = {head.get()};
        gitCheck(git_commit_create(&id, repo, "HEAD", sig.get(), sig.get(), nullptr, message.c_str(), tree.get(), 1,
                                   parents));
        return GitResult::success();
    }
    git_error_clear();
    // No commit yet: the first one, without parents.
    git_oid id;
    gitCheck(git_commit_create(&id, repo, "HEAD", sig.get(), sig.get(), nullptr, message.c_str(), tree.get(), 0,
                               nullptr));
    return GitResult::success();
}

GitResult integrateCommit(git_repository* repo, const git_oid& theirs, const std::string& message,
                          const GitCredentials& creds) {
    git_annotated_commit* rawAc = nullptr;
    gitCheck(git_annotated_commit_lookup(&rawAc, repo, &theirs));
    git2::Annotated ac(rawAc);
    git_merge_analysis_t analysis;
    git_merge_preference_t preference;
    const git_annotated_commit* heads[] = {ac.get()};
    gitCheck(git_merge_analysis(&analysis, &preference, repo, heads, 1));
    if (analysis & GIT_MERGE_ANALYSIS_UP_TO_DATE) return GitResult::success("Already up to date.");

    if (analysis & (GIT_MERGE_ANALYSIS_FASTFORWARD | GIT_MERGE_ANALYSIS_UNBORN)) {
        git2::Commit target = lookupCommit(repo, theirs);
        git_checkout_options co = GIT_CHECKOUT_OPTIONS_INIT;
        co.checkout_strategy = GIT_CHECKOUT_SAFE;
        gitCheck(git_checkout_tree(repo, reinterpret_cast<const git_object*>(target.get()), &co));
        git_reference* rawHead = nullptr;
        gitCheck(git_reference_lookup(&rawHead, repo, "HEAD"));
        git2::Reference head(rawHead);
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
    gitCheck(git_merge(repo, heads, 1, &mo, &co));
    git_index* rawIndex = nullptr;
    gitCheck(git_repository_index(&rawIndex, repo));
    git2::Index index(rawIndex);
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
    const git_commit* parents[] = {ours.get(), other.get()};
    git_oid id;
    gitCheck(git_commit_create(&id, repo, "HEAD", sig.get(), sig.get(), nullptr, message.c_str(), tree.get(), 2,
                               parents));
    git_repository_state_cleanup(repo);
    return GitResult::success("Merge");
}

GitResult Lib2GitWork::init() {
    try {
        git_repository_init_options opts = GIT_REPOSITORY_INIT_OPTIONS_INIT;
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
        gitCheck(git_branch_move(&moved, b.get(), newName.c_str(), 0));
        git_reference_free(moved);
        return GitResult::success();
    } catch (const std::exception& e) {
        return gitErrResult(e.what());
    }
}

}  // namespace tolvex
