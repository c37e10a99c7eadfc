#pragma once
// One executed request of a collection run, and what a caller hands the run loop.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/collection.h"
#include "models/runtime.h"
#include "services/local_grant.h"

namespace tolvex {

struct CancelSignal;

// Built once by the run loop and never changed. The collection and the request are named by id:
// a workspace reload replaces the tree, so a pointer into it would not outlive the run.
struct RunResult {
    std::string name;  // the item's name, with " · it. N" when the run has several iterations
    std::string method;
    std::string url;
    std::int64_t status = 0;  // 0 when the exchange failed or the execution threw
    std::int64_t ms = 0;
    std::vector<TestResult> tests;
    std::optional<std::string> error;
    std::string collectionId;
    std::string itemId;

    int passed() const;
    int failed() const { return static_cast<int>(tests.size()) - passed(); }
    // The failed tests, in their order.
    std::vector<TestResult> fallidos() const;
    // No error, 200 <= status < 400 and every test passed (a result without tests passes).
    bool ok() const;
};

// Everything but the collection is optional. The callbacks run on the UI thread inside the run,
// which does not wait for anything they start.
struct RunOptions {
    const Item* folder = nullptr;  // only the requests below this folder; read when the run starts
    int iterations = 1;            // clamped to 1..1000
    int delayMs = 0;               // before every request but the first; 0 or less: none
    std::shared_ptr<CancelSignal> cancel;
    std::function<void(const Item&)> onItemStart;
    std::function<void(const RunResult&)> onResult;
    std::function<void(int done, int total)> onProgress;
    // A run an agent started: the programs and local files its requests may use.
    std::shared_ptr<const LocalGrant> localGrant;
};

inline constexpr int kMaxRunIterations = 1000;

}  // namespace tolvex
