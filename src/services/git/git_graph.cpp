/*
 * Gives each commit of a history a lane and records the line pieces that cross its row.
 * buildCommitGraph walks the list once while LaneSlots remembers which id each lane waits for. A
 * commit takes the first lane waiting for it, frees every lane that did, then passes its own lane
 * to its first parent and finds or claims lanes for the others. Children must come before their
 * parents, since only a child makes a lane wait.
 */
#include "services/git/git_graph.h"

#include <algorithm>
#include <optional>
#include <string>

namespace tolvex {

int GraphRow::maxLane() const {
    int most = lane;
    for (const auto* list : {&through, &incoming, &outgoing})
        for (const GraphSeg& s : *list) most = std::max({most, s.from, s.to});
    return most;
}

namespace {

// The lane slots of one layout pass: the awaited commit of each lane (none for a free lane)
// and each lane's colour. Slots are never removed, so lanes keep their places.
class LaneSlots {
public:
    // Several lanes can wait for one id, because a first parent is stored without a search; the
    // lowest lane wins.
    int find(const std::string& id) const {
        for (std::size_t j = 0; j < slots_.size(); ++j)
            if (slots_[j] && *slots_[j] == id) return static_cast<int>(j);
        return -1;
    }
    // The first free lane or a new one at the end, with a colour never given before.
    int claimNew() {
        int lane = -1;
        for (std::size_t j = 0; j < slots_.size() && lane < 0; ++j)
            if (!slots_[j]) lane = static_cast<int>(j);
        if (lane < 0) {
            slots_.emplace_back();
            colors_.push_back(0);
            lane = static_cast<int>(slots_.size()) - 1;
        }
        colors_[lane] = nextColor_++;
        return lane;
    }
    std::size_t size() const { return slots_.size(); }
    // claimNew may grow the vector, so a reference from here must not be kept across that call.
    std::optional<std::string>& at(int lane) { return slots_[lane]; }
    int color(int lane) const { return colors_[lane]; }

private:
    std::vector<std::optional<std::string>> slots_;
    std::vector<int> colors_;
    int nextColor_ = 0;
};

}  // namespace

CommitGraph buildCommitGraph(const std::vector<GitCommit>& commits) {
    CommitGraph graph;
    graph.rows.reserve(commits.size());
    LaneSlots slots;
    for (const GitCommit& commit : commits) {
        GraphRow row;
        row.lane = slots.find(commit.hash);
        // The slot stays empty for now, so a tip gets no incoming piece, and one without parents
        // leaves its lane free again.
        if (row.lane < 0) row.lane = slots.claimNew();  // a branch tip
        row.color = slots.color(row.lane);

        for (std::size_t j = 0; j < slots.size(); ++j) {
            const int lane = static_cast<int>(j);
            auto& awaited = slots.at(lane);
            if (!awaited) continue;
            if (*awaited == commit.hash) {
                row.incoming.push_back({lane, row.lane, slots.color(lane)});
                awaited.reset();
            } else {
                row.through.push_back({lane, lane, slots.color(lane)});
            }
        }

        if (!commit.parents.empty()) {
            // Must come before the other parents are placed, or claimNew could hand out this lane.
            // A merge in lane 0 with new parents A and B keeps A in lane 0 and gives B another
            // lane.
            slots.at(row.lane) = commit.parents.front();
            row.outgoing.push_back({row.lane, row.lane, row.color});
            for (std::size_t p = 1; p < commit.parents.size(); ++p) {
                const std::string& parent = commit.parents[p];
                int lane = slots.find(parent);
                if (lane < 0) {
                    lane = slots.claimNew();
                    slots.at(lane) = parent;
                }
                row.outgoing.push_back({row.lane, lane, slots.color(lane)});
            }
        }
        row.isMerge = commit.parents.size() > 1;
        graph.lanes = std::max(graph.lanes, row.maxLane() + 1);
        graph.rows.push_back(std::move(row));
    }
    return graph;
}

}  // namespace tolvex
