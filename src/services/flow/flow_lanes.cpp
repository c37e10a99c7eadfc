#include "services/flow/flow_lanes.h"

#include <algorithm>
#include <functional>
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

    // Half-row intervals: a span ending in a row and one starting there do not collide.
    std::vector<std::vector<std::pair<int, int>>> lanes;
    for (LaneSpan& s : spans) {
        const int start = 2 * s.arriba + 1, end = 2 * s.abajo;
        int lane = s.abajo - s.arriba == 1 ? 0 : 1;
        for (;; ++lane) {
            if (lane >= static_cast<int>(lanes.size())) break;
            bool collides = false;
            for (const auto& [s2, e2] : lanes[lane])
                if (start < e2 && s2 < end) {
                    collides = true;
                    break;
                }
            if (!collides) break;
        }
        if (lane >= static_cast<int>(lanes.size())) lanes.resize(lane + 1);
        lanes[lane].push_back({start, end});
        s.carril = lane;
    }

    for (int r = 0; r < static_cast<int>(filas.size()); ++r) {
        std::vector<FlowTramo>& tramos = filas[r].tramos;
        for (const LaneSpan& s : spans) {
            if (r < s.arriba || r > s.abajo) continue;
            std::optional<bool> sentido;
            if (r == s.arriba)
                sentido = false;
            else if (r == s.abajo)
                sentido = true;
            tramos.push_back({s.carril, s.edge->kind, s.edge->retorno, sentido, r == s.destino});
        }
        std::stable_sort(tramos.begin(), tramos.end(),
                         [](const FlowTramo& x, const FlowTramo& y) { return x.carril > y.carril; });
    }
    out.filas = std::move(filas);
    out.carriles = lanes.empty() ? 1 : static_cast<int>(lanes.size());
    return out;
}

}  // namespace tolvex
