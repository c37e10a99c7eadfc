#pragma once
// Facts about the host the application asks once, and a timing wrapper kept for call sites.
#include <utility>

namespace tolvex {

class VxPlatform {
public:
    // Whether `git --version` runs and exits with status 0. Probed once per process with a
    // time-out (a hung git counts as absent), then cached.
    // Thread-safe: a caller that comes while the probe runs waits for its answer.
    static bool hostGit();
    static bool hasGit() { return hostGit(); }
    // Starts the probe on a worker, so that the first caller on the UI thread finds the answer
    // ready instead of waiting for a process there.
    static void probeInBackground();

    // Test seam: replaces the program probed (default "git") and its time-out, and forgets the
    // cached answer.
    static void resetForTests(const char* program = "git", int timeoutMs = 5000);
};

// Runs an action and returns its result. Call sites name the span; nothing is measured.
struct PerfLog {
    template <typename F>
    static decltype(auto) span(const char* /*label*/, F&& action) {
        return std::forward<F>(action)();
    }
};

}  // namespace tolvex
