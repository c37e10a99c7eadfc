#include "services/flow/flow_lanes.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace tolvex {

std::string FlowTramo::texto() const {
    std::string s = "Tramo(c" + std::to_string(carril) + " " + flowEdgeKindName(kind);
    if (retorno) s += " \u21BA";
    s += " ";
    s += !sentido ? "pasa" : (*sentido ? "arriba" : "abajo");
    if (llega) s += " \u2192\u25CF";
    return s + ")";
}

std::size_t FlowTramoHash::operator()(const FlowTramo& t) const {
    std::size_t h = std::hash<int>{}(t.carril);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(static_cast<std::size_t>(t.kind));
    mix(t.retorno);
    mix(t.sentido ? (*t.sentido ? 2 : 1) : 0);
    mix(t.llega);
    return h;
}

namespace {

struct LaneSpan {
    int arriba = 0;
    int abajo = 0;
    int destino = 0;
    const FlowEdge* edge = nullptr;
    int carril = 0;
};

}  // namespace

FlowRieles rielesDe(const Flow& flow, const FlowGraph& graph) {
    FlowRieles out;
    std::unordered_map<std::string, int> row;
    for (size_t i = 0; i < flow.steps.size(); ++i) row[flow.steps[i].id] = static_cast<int>(i);

    std::vector<FlowFila> filas(flow.steps.size());
    for (size_t i = 0; i < flow.steps.size(); ++i) filas[i].pasoId = flow.steps[i].id;
    for (const FlowEnd& end : graph.finales) {
        auto it = row.find(end.pasoId);
        if (it == row.end()) continue;
        (end.bien ? filas[it->second].terminaBien : filas[it->second].terminaMal) = true;
        out.hayFinales = true;
    }

    std::vector<LaneSpan> spans;
    std::unordered_set<std::string> taken;
    for (const FlowEdge& e : graph.aristas) {
        auto a = row.find(e.desde), b = row.find(e.hasta);
        if (a == row.end() || b == row.end() || a->second == b->second) continue;
        if (!taken.insert(e.clave()).second) continue;
        spans.push_back({std::min(a->second, b->second), std::max(a->second, b->second), b->second, &e, 0});
    }
    std::stable_sort(spans.begin(), spans.end(), [](const LaneSpan& x, const LaneSpan& y) {
        if (x.arriba != y.arriba) return x.arriba < y.arriba;
        return x.abajo - x.arriba < y.abajo - y.arriba;
    });

    // Half-row intervals: a span ending in a row and one starting there do not collide. Spans
    // come by their upper row, so every interval already in a lane starts no later than the one
    // being placed: a lane is free for it exactly when the lane's last interval ends by its
    // start. Lanes whose intervals have all ended wait in `freeLanes`, the others in `busyLanes` by end.
    std::vector<int> laneEnd;
    std::set<int> freeLanes;
    std::priority_queue<std::pair<int, int>, std::vector<std::pair<int, int>>, std::greater<>> busyLanes;  // end, lane
    for (LaneSpan& s : spans) {
        const int start = 2 * s.arriba + 1, end = 2 * s.abajo;
        while (!busyLanes.empty() && busyLanes.top().first <= start) {
            freeLanes.insert(busyLanes.top().second);
            busyLanes.pop();
        }
        const int lowest = s.abajo - s.arriba == 1 ? 0 : 1;
        int lane;
        if (auto it = freeLanes.lower_bound(lowest); it != freeLanes.end()) {
            lane = *it;
            freeLanes.erase(it);
        } else {
            lane = std::max(lowest, static_cast<int>(laneEnd.size()));
            // Lanes skipped on the way exist from now on, empty (lane 0 before the first long span).
            for (int l = static_cast<int>(laneEnd.size()); l < lane; ++l) {
                laneEnd.push_back(0);
                freeLanes.insert(l);
            }
            laneEnd.push_back(0);
        }
        laneEnd[lane] = end;
        busyLanes.push({end, lane});
        s.carril = lane;
    }

    // Each span is kept once, grouped by lane and, within a lane, by upper row (the order they
    // were placed in): a row's pieces are found per lane by a binary search when it is drawn.
    const int lanes = laneEnd.empty() ? 1 : static_cast<int>(laneEnd.size());
    out.carrilDesde.assign(static_cast<size_t>(lanes) + 1, 0);
    for (const LaneSpan& s : spans) ++out.carrilDesde[static_cast<size_t>(s.carril) + 1];
    for (size_t l = 1; l < out.carrilDesde.size(); ++l) out.carrilDesde[l] += out.carrilDesde[l - 1];
    out.spans.resize(spans.size());
    std::vector<size_t> next(out.carrilDesde.begin(), out.carrilDesde.end() - 1);
    for (const LaneSpan& s : spans)
        out.spans[next[static_cast<size_t>(s.carril)]++] = {s.arriba, s.abajo, s.destino, s.carril, s.edge->kind, s.edge->retorno};
    out.filas = std::move(filas);
    out.carriles = lanes;
    return out;
}

FlowFila FlowRieles::fila(int row, int visibles) const {
    FlowFila out;
    if (row < 0 || row >= static_cast<int>(filas.size())) return out;
    out.pasoId = filas[row].pasoId;
    out.terminaBien = filas[row].terminaBien;
    out.terminaMal = filas[row].terminaMal;
    const int shared = std::max(0, visibles - 1);  // lanes from here on are drawn on one line
    const bool collapses = carriles - 1 > shared;
    std::vector<FlowTramo> seen;  // the looks already kept on that shared line
    const auto piece = [&](const FlowSpan& s) {
        const std::optional<bool> sentido =
            row == s.arriba ? std::optional<bool>(false) : row == s.abajo ? std::optional<bool>(true) : std::nullopt;
        FlowTramo t{s.carril, s.kind, s.retorno, sentido, row == s.destino};
        if (collapses && s.carril >= shared) {
            FlowTramo look = t;
            look.carril = shared;
            if (std::find(seen.begin(), seen.end(), look) != seen.end()) return;
            seen.push_back(look);
        }
        out.tramos.push_back(t);
    };
    for (int l = carriles - 1; l >= 0; --l) {
        if (static_cast<size_t>(l) + 1 >= carrilDesde.size()) continue;
        const auto first = spans.begin() + static_cast<std::ptrdiff_t>(carrilDesde[l]);
        const auto last = spans.begin() + static_cast<std::ptrdiff_t>(carrilDesde[l + 1]);
        // Spans of one lane do not overlap: at most the one ending here and the one starting here.
        const auto after = std::upper_bound(first, last, row, [](int r, const FlowSpan& s) { return r < s.arriba; });
        if (after == first) continue;
        const auto here = after - 1;
        if (here->arriba == row && here != first && (here - 1)->abajo == row) piece(*(here - 1));
        if (here->abajo >= row) piece(*here);
    }
    return out;
}

}  // namespace tolvex
