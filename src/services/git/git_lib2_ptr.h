/*
 * Gives libgit2 handles and library-filled buffers an owner whose destructor releases them,
 * including when gitCheck throws halfway through a function. The usual pattern is to let the
 * library write a raw pointer, check the return code, then hand the pointer to the matching alias.
 */
#pragma once
// Owning pointers for libgit2 objects, so that every early return frees what it opened.
#include <memory>

#include <git2.h>

namespace tolvex::git2 {

// The free function is part of the type, so the pointer carries no deleter state and two handle
// kinds cannot be mixed up.
template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const {
        if (p) Free(p);
    }
};
template <typename T, void (*Free)(T*)>
using Ptr = std::unique_ptr<T, Freer<T, Free>>;

using Repo = Ptr<git_repository, git_repository_free>;
using Reference = Ptr<git_reference, git_reference_free>;
using Commit = Ptr<git_commit, git_commit_free>;
using Tree = Ptr<git_tree, git_tree_free>;
using TreeEntry = Ptr<git_tree_entry, git_tree_entry_free>;
using Blob = Ptr<git_blob, git_blob_free>;
using Index = Ptr<git_index, git_index_free>;
using Diff = Ptr<git_diff, git_diff_free>;
using Patch = Ptr<git_patch, git_patch_free>;
using Revwalk = Ptr<git_revwalk, git_revwalk_free>;
using Remote = Ptr<git_remote, git_remote_free>;
using StatusList = Ptr<git_status_list, git_status_list_free>;
using BranchIter = Ptr<git_branch_iterator, git_branch_iterator_free>;
using Signature = Ptr<git_signature, git_signature_free>;
using Annotated = Ptr<git_annotated_commit, git_annotated_commit_free>;
using Config = Ptr<git_config, git_config_free>;
using Object = Ptr<git_object, git_object_free>;

// A buffer libgit2 fills; disposed with it.
struct Buf {
    // The library expects an initialised buffer, since it may look at the old contents before
    // writing.
    git_buf buf = GIT_BUF_INIT;
    Buf() = default;
    // A copy would share the memory and dispose of it twice.
    Buf(const Buf&) = delete;
    Buf& operator=(const Buf&) = delete;
    ~Buf() { git_buf_dispose(&buf); }
    // Copies by size, so zero bytes inside the text survive.
    std::string text() const { return buf.ptr ? std::string(buf.ptr, buf.size) : std::string(); }
};

// A list of texts libgit2 fills; disposed with it.
struct StrArray {
    git_strarray arr{nullptr, 0};
    StrArray() = default;
    StrArray(const StrArray&) = delete;
    StrArray& operator=(const StrArray&) = delete;
    ~StrArray() { git_strarray_dispose(&arr); }
};

}  // namespace tolvex::git2
