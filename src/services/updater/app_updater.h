#pragma once
// The update check. Linux has no self-installing updater: the feed (a small JSON document with
// the newest version, its download page and an optional message) is read with our own HTTP
// client, and a version newer than the running one is announced with its download page.
#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

namespace tolvex {

struct UpdateInfo {
    std::string version;
    std::optional<std::string> url;  // the download page
    std::string message;
};

struct UpdateCheckOutcome {
    bool ok = false;                   // the feed was read and understood
    std::optional<UpdateInfo> newer;   // set when the feed names a newer version
    std::string error;                 // why the feed could not be read
};

// True when version a is newer than b: the first three dot-separated numbers decide, a "+build"
// suffix is ignored and a part that is not a number counts as 0.
bool isNewerVersion(const std::string& a, const std::string& b);

// The address when it is an http or https page, else none: a link from a shared file or a feed
// must not open a local file or start another program.
std::optional<std::string> downloadPage(const std::string& url);

class AppUpdater {
public:
    static constexpr int kCheckIntervalSeconds = 21600;
    // The environment variable that marks a test run, where `init` never reaches the feed.
    static constexpr const char* kTestModeVariable = "TOLVEX_TEST";

    // Points the updater at a feed once per new address: reads it now and then every six
    // hours. A blank feed, or the feed already in place, changes nothing.
    static QCoro::Task<void> init(std::string feed);
    // Reads the current feed now and announces a newer version; the outcome is for the caller.
    static QCoro::Task<UpdateCheckOutcome> checkNow();
    // Reads one feed and compares its version with the running one.
    static QCoro::Task<UpdateCheckOutcome> checkFeed(std::string feed);

    // A feed has been read successfully; false again after a failed attempt.
    static bool ready();
    // The feed last read successfully.
    static std::optional<std::string> feed();
    static std::string runningVersion();
    // Called with every newer version a check finds (the application state shows it).
    static void setOnNewer(std::function<void(const UpdateInfo&)> handler);

    // Forgets the feed, the schedule and the handler.
    static void reset();
};

}  // namespace tolvex
