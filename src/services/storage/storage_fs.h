#pragma once
// File-system walks of the workspace store. Symbolic links to folders are never followed, so a
// link loop or a link out of the workspace cannot make a walk hang or reach foreign files.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/json.h"

namespace tolvex::storage_fs {

enum class EntryKind { File, Dir, LinkToFile, LinkToDir, Other };

struct DirEntry {
    std::string name;
    EntryKind kind;
};

// Direct entries of a folder (not "." and ".."), in the order the file system gives them.
std::vector<DirEntry> listDir(const std::string& dir);

// Every regular ".json" file under the folder (links not followed), read as text, keyed by its
// path relative to the folder with "/" separators. Unreadable files and files over `maxBytes`
// are left out.
std::map<std::string, std::string> scanJsonFiles(const std::string& folder, std::uint64_t maxBytes);

// Deletes every "*.tmp~" file under the folder, then every empty sub-folder (deepest first);
// the folder itself stays. Errors are ignored.
void pruneEmptyDirs(const std::string& folder);

// The JSON object the text of the file at `path` holds; another kind of JSON value reads as an
// empty object. Throws std::runtime_error naming the file when it isn't JSON (callers skip such
// a file and say so).
Json readObjectText(const std::string& text, const std::string& path);

// Removes a file or a link (never a folder); true when it is gone.
bool removeFile(const std::string& path);

}  // namespace tolvex::storage_fs
