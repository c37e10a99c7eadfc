#pragma once
// Lays a commit list (newest first, children before parents) out in lanes for the history
// view: one pass that keeps, for every lane, the commit the lane is waiting for.
#include <cstddef>
#include <functional>
#include <vector>

#include "services/git/git_records.h"

namespace tolvex {

// One line piece within a row: from the lane at the row's top edge to the lane at its bottom.
struct GraphSeg {
    int from = 0;
    int to = 0;
    int color = 0;

    friend bool operator==(const GraphSeg&, const GraphSeg&) = default;
};

struct GraphRow {
    int lane = 0;
    int color = 0;
    bool isMerge = false;
    std::vector<GraphSeg> through;   // lanes passing the row without touching the dot
    std::vector<GraphSeg> incoming;  // from lanes that waited for this commit into the dot
    std::vector<GraphSeg> outgoing;  // from the dot down to the lanes of its parents

    int maxLane() const;
};

struct CommitGraph {
    std::vector<GraphRow> rows;
    int lanes = 1;  // lanes to draw, at least 1
};

// Reads only each commit's hash and parents; ids are compared as texts.
CommitGraph buildCommitGraph(const std::vector<GitCommit>& commits);

}  // namespace tolvex

template <>
struct std::hash<tolvex::GraphSeg> {
    std::size_t operator()(const tolvex::GraphSeg& s) const noexcept {
        std::size_t h = std::hash<int>()(s.from);
        h = h * 31 + std::hash<int>()(s.to);
        return h * 31 + std::hash<int>()(s.color);
    }
};
