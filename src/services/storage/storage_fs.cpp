/*
 * Lists folders and walks them recursively, collecting JSON texts or clearing out leftovers on the
 * way. listDir gives each entry a kind, walk descends through real folders and hands files and
 * folders to two callbacks, and the scanning and pruning functions supply those callbacks. A
 * folder that cannot be opened counts as empty, so a walk carries on past it. No state is kept
 * between calls.
 */
#include "services/storage/storage_fs.h"

#include <algorithm>
#include <dirent.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "core/input_limits.h"
#include "core/paths.h"
#include "l10n/limit_texts.h"

namespace tolvex::storage_fs {

namespace {

template <typename OnFile, typename OnDir>
void walk(const std::string& dir, const std::string& rel, OnFile& onFile, OnDir& onDir) {
    // listDir closes the folder before it returns, so a callback may delete files during the walk,
    // and a deep tree does not pile up open handles. Links match neither branch and are passed
    // over.
    for (const DirEntry& e : listDir(dir)) {
        const std::string path = dir + "/" + e.name;
        const std::string r = rel.empty() ? e.name : rel + "/" + e.name;
        if (e.kind == EntryKind::Dir) {
            onDir(path);
            walk(path, r, onFile, onDir);
        } else if (e.kind == EntryKind::File) {
            onFile(path, r);
        }
    }
}

}  // namespace

std::vector<DirEntry> listDir(const std::string& dir) {
    std::vector<DirEntry> out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    while (dirent* ent = ::readdir(d)) {
        const std::string name = ent->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        // The directory entry usually says what it is; only a file system that does not say
        // costs a look at the entry itself.
        if (ent->d_type == DT_REG) {
            out.push_back({name, EntryKind::File});
            continue;
        }
        if (ent->d_type == DT_DIR) {
            out.push_back({name, EntryKind::Dir});
            continue;
        }
        // Links land here too, since neither test above matches them. lstat looks at the link
        // itself, stat below follows it, and a broken link stays Other.
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        EntryKind kind = EntryKind::Other;
        if (S_ISREG(st.st_mode)) {
            kind = EntryKind::File;
        } else if (S_ISDIR(st.st_mode)) {
            kind = EntryKind::Dir;
        } else if (S_ISLNK(st.st_mode)) {
            struct stat target {};
            if (::stat(path.c_str(), &target) == 0)
                kind = S_ISDIR(target.st_mode) ? EntryKind::LinkToDir
                       : S_ISREG(target.st_mode) ? EntryKind::LinkToFile
                                                 : EntryKind::Other;
        }
        out.push_back({name, kind});
    }
    ::closedir(d);
    return out;
}

std::map<std::string, std::string> scanJsonFiles(const std::string& folder, std::uint64_t maxBytes) {
    std::map<std::string, std::string> out;
    auto onFile = [&](const std::string& path, const std::string& rel) {
        if (!rel.ends_with(".json")) return;
        if (auto read = readFileTextBounded(path, maxBytes); read.text) out.emplace(rel, std::move(*read.text));
    };
    auto onDir = [](const std::string&) {};
    walk(folder, std::string(), onFile, onDir);
    return out;
}

void pruneEmptyDirs(const std::string& folder) {
    std::vector<std::string> dirs;
    auto onFile = [](const std::string& path, const std::string& rel) {
        // Deleted during the walk, before the first rmdir, so a folder holding only such files can
        // go too.
        if (rel.ends_with(".tmp~")) ::unlink(path.c_str());
    };
    auto onDir = [&](const std::string& path) { dirs.push_back(path); };
    walk(folder, std::string(), onFile, onDir);
    // A child's path is its parent's plus a slash and a name, so longest first puts "/w/a/b" (6)
    // ahead of "/w/a" (4), and a folder that held only empty folders is empty when its turn comes.
    std::stable_sort(dirs.begin(), dirs.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    // rmdir refuses a folder with any entry, a hidden one included.
    for (const auto& d : dirs) ::rmdir(d.c_str());
}

bool removeFile(const std::string& path) {
    struct stat st {};
    // With lstat a link to a folder counts as a link and is unlinked, not refused. A path that
    // does not exist counts as gone.
    if (::lstat(path.c_str(), &st) != 0) return true;
    if (S_ISDIR(st.st_mode)) return false;
    return ::unlink(path.c_str()) == 0;
}

Json readObjectText(const std::string& text, const std::string& path) {
    auto json = tryDecode(text);
    if (!json && jsonNestsDeeperThan(text)) throw std::runtime_error(nestedTooDeepText(path, kMaxJsonDepth));
    if (!json) throw std::runtime_error("invalid JSON in " + path);
    return json->is_object() ? std::move(*json) : Json::object();
}

}  // namespace tolvex::storage_fs
