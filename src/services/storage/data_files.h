#pragma once
// Reading and writing the JSON files of the per-user data folder (settings, secret values,
// drafts, history...). A file that exists but cannot be used (unreadable, not JSON, or a value of
// the wrong kind) is moved aside as "<name>.corrupt-<yyyyMMdd-HHmmss>" and reported, so the next
// save starts a fresh file without destroying what the old one held.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/paths.h"
#include "core/result.h"

namespace tolvex {

// A data file that was moved aside.
struct DataFileAlert {
    std::string file;        // the path it had
    std::string setAsideAs;  // where it is now
};

class DataFiles {
public:
    enum class Kind { Object, List };

    // The file's value when it holds one of the expected kind; none when it is missing, and
    // none after moving aside a file that cannot be used. Any thread.
    static std::optional<Json> read(const std::string& path, Kind expected);
    // Atomic write; never overlaps a `read` that is moving the same folder's files aside.
    static Status write(const std::string& path, std::string_view text, FileAccess access);

    // The files moved aside since the last call, oldest first.
    static std::vector<DataFileAlert> takeAlerts();
    // Called (on the thread that moved a file aside) after every new alert. One listener at a
    // time; `owner` names it, so that only its owner takes it away.
    static void setAlertListener(const void* owner, std::function<void()> listener);
    static void clearAlertListener(const void* owner);
};

}  // namespace tolvex
