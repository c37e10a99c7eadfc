#pragma once
// The per-user data folder, safe working folders and the file-writing rules every store follows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tolvex {

// $XDG_DATA_HOME/Tolvex, else $HOME/.local/share/Tolvex ("." stands in for an unset HOME);
// the override wins when set.
std::string appDataDir();
// Where older versions kept their data (the "Velmora" folder beside the data folder).
std::string oldAppDataDir();
// The data folder, created when missing, after moving the older folder over once.
std::string ensureAppDataDir();
// Used by a background loader so its worker resolves the same data folder; empty clears it.
void setAppDataDirOverride(const std::string& path);
// A folder that exists, for child processes: the data folder, else the temporary folder.
std::string safeCwd();

enum class FileAccess {
    Shared,     // default permissions
    OwnerOnly,  // 0600 from creation: files holding secrets or tokens
};

// Writes through a temporary file in the same folder ("<path>.tmp~"), flushed and renamed over
// the target, so readers see the old or the new text and never a partial one.
Status writeFileAtomic(const std::string& path, std::string_view data, FileAccess access = FileAccess::Shared);

// Work in progress of the application inside a workspace folder (an import being written) lives in
// hidden folders directly under it whose names start with this: the loader never reads them, the
// folder watcher does not watch them and a repository's first commit leaves them out.
inline constexpr std::string_view kStagingFolderPrefix = ".tolvex-staging-";
inline bool isStagingFolderName(std::string_view name) { return name.starts_with(kStagingFolderPrefix); }

// The whole file, or none when it is missing or unreadable.
std::optional<std::string> readFileText(const std::string& path);

// A file read that stops at a size limit: a larger file is refused before its bytes are read.
struct BoundedRead {
    std::optional<std::string> text;  // none when missing, unreadable or too large
    bool tooLarge = false;
    std::uint64_t size = 0;  // the file's size when known
};
BoundedRead readFileTextBounded(const std::string& path, std::uint64_t maxBytes);

bool fileExists(const std::string& path);
bool dirExists(const std::string& path);
std::string joinPath(std::string_view a, std::string_view b);
// The last name of a path, trailing slashes ignored ("/w/team/" gives "team"); "" for "/".
std::string lastPathSegment(const std::string& path);

// True when `path` lies strictly inside `folder` once both are made absolute and normalised
// (no ".." or symbolic-link escape); the folder itself does not count.
bool isInsideFolder(const std::string& path, const std::string& folder);
// True when both name one place: "/w" and "/w/", or a path through a link to it.
bool samePath(const std::string& a, const std::string& b);

}  // namespace tolvex
