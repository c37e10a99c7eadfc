#pragma once
// The last collection runs of the runner panel, kept in memory only, and the request-by-request
// comparison of two runs.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/observable.h"
#include "models/runtime.h"
#include "services/runner/run_result.h"

namespace tolvex {

class RunRecord;

// A record's results by name, in the order of first appearance: a later result of a name takes
// the place of the earlier one, so with repeated names only the last counts. Points into the
// record it was made from, which must outlive it.
class ResultsByName {
public:
    explicit ResultsByName(const std::vector<RunResult>& results);
    const std::vector<std::pair<std::string, const RunResult*>>& entries() const { return entries_; }
    const RunResult* find(const std::string& name) const;
    size_t size() const { return entries_.size(); }

private:
    std::vector<std::pair<std::string, const RunResult*>> entries_;
    std::unordered_map<std::string, size_t> index_;
};

// One recorded run; made once, never changed. Its results are shared, so a view can keep showing
// them after the history has dropped the record.
class RunRecord {
public:
    // `when` is now, on the local clock.
    RunRecord(std::string collectionName, std::vector<RunResult> results, bool cancelled);

    // Records with equal names (case-sensitive) belong to the same collection.
    const std::string& collectionName() const { return collectionName_; }
    DateTime when() const { return when_; }
    const std::vector<RunResult>& results() const { return *results_; }
    const std::shared_ptr<const std::vector<RunResult>>& sharedResults() const { return results_; }
    bool cancelled() const { return cancelled_; }

    // How many results are ok.
    int ok() const;
    ResultsByName porNombre() const { return ResultsByName(*results_); }

private:
    std::string collectionName_;
    DateTime when_;
    std::shared_ptr<const std::vector<RunResult>> results_;
    bool cancelled_;
};

// How one request changed between an earlier run and the current one.
enum class RunDelta { regresion, arreglada, nueva, igual };

class RunDiff {
public:
    // Each name of the current run, in the order of its `porNombre`, with its change; a name
    // only the earlier run has is left out.
    static RunDiff entre(const RunRecord& earlier, const RunRecord& current);

    const std::vector<std::pair<std::string, RunDelta>>& deltas() const { return deltas_; }
    std::optional<RunDelta> deltaOf(const std::string& name) const;
    int arregladas() const { return count(RunDelta::arreglada); }
    int regresiones() const { return count(RunDelta::regresion); }
    // New requests alone are no change.
    bool hayCambios() const { return regresiones() > 0 || arregladas() > 0; }

private:
    int count(RunDelta kind) const;
    std::vector<std::pair<std::string, RunDelta>> deltas_;
    std::unordered_map<std::string, size_t> index_;
};

// The runner panel's last runs across all collections, oldest first. `changes()` grows by one
// with every added record; listeners hear `changed`. UI thread only.
class RunHistory : public Observable {
public:
    static constexpr size_t kMaxRuns = 5;

    using Observable::Observable;
    // The application's one history, made on first use.
    static RunHistory& instance();

    const std::vector<RunRecord>& runs() const { return runs_; }
    std::uint64_t changes() const { return changeCount(); }
    // Appends the record, drops the oldest beyond five, then notifies. Indexes into `runs`
    // held elsewhere may shift by one.
    void add(RunRecord record);
    // The nearest earlier record of the same collection as the record at `index`; none for an
    // index out of range or 0, or when no earlier record shares its name. Valid until `add`.
    const RunRecord* anteriorDe(int index) const;

private:
    std::vector<RunRecord> runs_;
};

}  // namespace tolvex
