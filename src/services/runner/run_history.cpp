/*
 * Keeps recent runs and compares two of them by request name. RunHistory::add stores a record,
 * anteriorDe finds the previous run of the same collection, and RunDiff::entre indexes both runs
 * with ResultsByName to classify each current name. The diff copies names and outcomes, so it does
 * not depend on the records afterwards.
 */
#include "services/runner/run_history.h"

#include <algorithm>

namespace tolvex {

ResultsByName::ResultsByName(const std::vector<RunResult>& results) {
    entries_.reserve(results.size());
    for (const RunResult& result : results) {
        // The size before the insertion is the position a new entry will get. Names A, B, A give A
        // with the third result, then B.
        const auto [at, added] = index_.try_emplace(result.name, entries_.size());
        if (added) entries_.emplace_back(result.name, &result);
        else entries_[at->second].second = &result;
    }
}

const RunResult* ResultsByName::find(const std::string& name) const {
    const auto at = index_.find(name);
    return at == index_.end() ? nullptr : entries_[at->second].second;
}

// The results sit on the heap behind the shared pointer, so pointers into them survive the record
// being moved inside the history.
RunRecord::RunRecord(std::string collectionName, std::vector<RunResult> results, bool cancelled)
    : collectionName_(std::move(collectionName)),
      when_(currentDateTime()),
      results_(std::make_shared<const std::vector<RunResult>>(std::move(results))),
      cancelled_(cancelled) {}

int RunRecord::ok() const {
    return static_cast<int>(std::count_if(results_->begin(), results_->end(), [](const RunResult& r) { return r.ok(); }));
}

RunDiff RunDiff::entre(const RunRecord& earlier, const RunRecord& current) {
    const ResultsByName before = earlier.porNombre();
    const ResultsByName now = current.porNombre();
    RunDiff diff;
    diff.deltas_.reserve(now.size());
    for (const auto& [name, result] : now.entries()) {
        const RunResult* was = before.find(name);
        RunDelta delta;
        // The missing case must come first, since the others dereference `was`. Once equal
        // outcomes are ruled out, the earlier outcome alone decides: failed before and ok now is
        // arreglada.
        if (!was) delta = RunDelta::nueva;
        else if (was->ok() == result->ok()) delta = RunDelta::igual;
        else if (was->ok()) delta = RunDelta::regresion;
        else delta = RunDelta::arreglada;
        // Taken before the append, so the size is the position of the entry added next.
        diff.index_.emplace(name, diff.deltas_.size());
        diff.deltas_.emplace_back(name, delta);
    }
    return diff;
}

std::optional<RunDelta> RunDiff::deltaOf(const std::string& name) const {
    const auto at = index_.find(name);
    if (at == index_.end()) return std::nullopt;
    return deltas_[at->second].second;
}

int RunDiff::count(RunDelta kind) const {
    return static_cast<int>(
        std::count_if(deltas_.begin(), deltas_.end(), [kind](const auto& entry) { return entry.second == kind; }));
}

RunHistory& RunHistory::instance() {
    static RunHistory* history = new RunHistory;  // kept until the process ends
    return *history;
}

void RunHistory::add(RunRecord record) {
    runs_.push_back(std::move(record));
    // Leaves the last kMaxRuns records: with six, only the first goes. Trimming before the
    // notification means listeners never see more than five.
    if (runs_.size() > kMaxRuns) runs_.erase(runs_.begin(), runs_.end() - kMaxRuns);
    notifyListeners();
}

const RunRecord* RunHistory::anteriorDe(int index) const {
    if (index <= 0 || index >= static_cast<int>(runs_.size())) return nullptr;
    const std::string& name = runs_[static_cast<size_t>(index)].collectionName();
    // Searches backwards for the nearest match: with collections A, B, A, index 2 gives the record
    // at 0.
    for (int i = index - 1; i >= 0; --i)
        if (runs_[static_cast<size_t>(i)].collectionName() == name) return &runs_[static_cast<size_t>(i)];
    return nullptr;
}

}  // namespace tolvex
