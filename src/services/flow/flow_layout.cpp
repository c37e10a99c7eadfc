/*
 * Turns the ordered steps of a flow into a graph that can be drawn. Edges and ends are collected
 * first, then a depth-first search marks the edges that close loops, then layers and places are
 * computed from the remaining edges. The order matters: layering ends only because the loop edges
 * are already marked, and places in a layer are averages of places in earlier layers. Inside the
 * computation steps are positions in the flow, and ids are turned into positions through one map.
 */
#include "services/flow/flow_layout.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace tolvex {

const char* flowEdgeKindName(FlowEdgeKind kind) { return kind == FlowEdgeKind::ok ? "ok" : "fail"; }

std::string FlowEdge::clave() const { return desde + "|" + hasta + "|" + flowEdgeKindName(kind); }

// Linear search that returns the first match, or null when no node has the id. The pointer aims
// into `nodos`, so it lasts only as long as that vector is left unchanged.
const FlowNode* FlowGraph::porId(const std::string& id) const {
    for (const FlowNode& n : nodos)
        if (n.paso.id == id) return &n;
    return nullptr;
}

namespace {

struct LayoutExitTarget {
    std::optional<std::string> destino;
    bool bien = true;
};

// An empty `destino` means the exit ends the run, and only then does the caller read `bien`. Going
// on from the last step is a good end, while a jump to an id that is not in the flow is a bad one.
LayoutExitTarget layoutExitTarget(const Flow& flow, size_t index, const FlowNext& exit,
                                  const std::unordered_map<std::string, size_t>& position) {
    switch (exit.action) {
        case FlowAction::siguiente:
            if (index + 1 < flow.steps.size()) return {flow.steps[index + 1].id, true};
            return {std::nullopt, true};
        case FlowAction::ir:
            if (exit.stepId && position.count(*exit.stepId)) return {*exit.stepId, false};
            return {std::nullopt, false};
        case FlowAction::parar: return {std::nullopt, true};
        case FlowAction::fallar: return {std::nullopt, false};
    }
    return {std::nullopt, false};
}

}  // namespace

FlowGraph layoutFlow(const Flow& flow) {
    FlowGraph graph;
    const size_t n = flow.steps.size();
    // An empty flow must leave here: the search for the highest layer below dereferences the
    // maximum of `capa`, which needs at least one element.
    if (n == 0) return graph;

    // A later step with a repeated id wins.
    std::unordered_map<std::string, size_t> position;
    for (size_t i = 0; i < n; ++i) position[flow.steps[i].id] = i;

    for (size_t i = 0; i < n; ++i) {
        const FlowStep& step = flow.steps[i];
        // A final step gives exactly one end and no edges; its `onFail` is not looked at.
        if (step.esFinal()) {
            graph.finales.push_back({step.id, FlowEdgeKind::ok, step.onOk.action != FlowAction::fallar});
            continue;
        }
        const bool seleccion = step.kind == FlowStepKind::seleccion;
        if (seleccion) {
            // Each case with a known target gives its own ok edge, so two cases to one step give
            // two edges with the same key. A case with an unknown target adds neither an edge nor
            // an end. `onOk` is passed over for these steps, but `onFail` still counts.
            for (const FlowCase& c : step.cases)
                if (position.count(c.stepId)) graph.aristas.push_back({step.id, c.stepId, FlowEdgeKind::ok, false});
        }
        auto consider = [&](const FlowNext& exit, FlowEdgeKind kind) {
            LayoutExitTarget t = layoutExitTarget(flow, i, exit, position);
            if (t.destino)
                graph.aristas.push_back({step.id, *t.destino, kind, false});
            else
                graph.finales.push_back({step.id, kind, t.bien});
        };
        if (!seleccion) consider(step.onOk, FlowEdgeKind::ok);
        consider(step.onFail, FlowEdgeKind::fail);
    }

    // Outgoing edges per step position, in build order. Edges from a repeated id belong to the
    // position that id resolves to, as every lookup by id does.
    std::vector<std::vector<size_t>> out(n);
    // `at` finds every id here, since edges were added only between ids present in `position`.
    std::vector<size_t> from(graph.aristas.size()), to(graph.aristas.size());
    for (size_t e = 0; e < graph.aristas.size(); ++e) {
        from[e] = position.at(graph.aristas[e].desde);
        to[e] = position.at(graph.aristas[e].hasta);
        out[from[e]].push_back(e);
    }

    // Back edges: iterative depth-first search so that long chains cannot exhaust the stack.
    enum : char { unvisited, onStack, done };
    std::vector<char> state(n, unvisited);
    std::unordered_set<std::string> backKeys;
    auto visit = [&](size_t root) {
        std::vector<std::pair<size_t, size_t>> stack;  // step, next outgoing edge
        state[root] = onStack;
        stack.push_back({root, 0});
        while (!stack.empty()) {
            // Both names refer into the stack's last element, and a push may move it. That is why
            // `next` is advanced before the push and neither name is used after it.
            auto& [s, next] = stack.back();
            if (next == out[s].size()) {
                state[s] = done;
                stack.pop_back();
                continue;
            }
            const size_t e = out[s][next++];
            const size_t t = to[e];
            // A target still on the search path closes a loop, a step that leads to itself
            // included. The key is stored rather than the index, so parallel edges with equal keys
            // are all marked.
            if (state[t] == onStack) {
                backKeys.insert(graph.aristas[e].clave());
            } else if (state[t] == unvisited) {
                state[t] = onStack;
                stack.push_back({t, 0});
            }
        }
    };
    for (size_t i = 0; i < n; ++i)
        if (state[i] == unvisited) visit(i);
    for (FlowEdge& e : graph.aristas) e.retorno = backKeys.count(e.clave()) > 0;

    // Layers: longest path over forward edges. Without the back edges the graph has no cycle, so
    // one pass in topological order (each step once its forward predecessors are placed) gives
    // every step its final layer.
    std::vector<int> capa(n, 0);
    {
        std::vector<size_t> pending(n, 0);
        for (size_t e = 0; e < graph.aristas.size(); ++e)
            if (!graph.aristas[e].retorno) ++pending[to[e]];
        std::vector<size_t> ready;
        for (size_t i = 0; i < n; ++i)
            if (pending[i] == 0) ready.push_back(i);
        while (!ready.empty()) {
            const size_t s = ready.back();
            ready.pop_back();
            for (size_t e : out[s]) {
                if (graph.aristas[e].retorno) continue;
                // The longest path wins. With A to B, B to C and A to C, step C first gets 1 from
                // A, then max(1, 1 + 1) = 2 from B, and is released only after both.
                capa[to[e]] = std::max(capa[to[e]], capa[s] + 1);
                if (--pending[to[e]] == 0) ready.push_back(to[e]);
            }
        }
    }

    std::unordered_set<std::string> targets;
    for (const FlowEdge& e : graph.aristas) targets.insert(e.hasta);

    // Order within layers: barycentre of the placed predecessors.
    const int maxCapa = *std::max_element(capa.begin(), capa.end());
    std::vector<std::vector<size_t>> porCapa(maxCapa + 1);
    for (size_t i = 0; i < n; ++i) porCapa[capa[i]].push_back(i);
    std::vector<std::vector<size_t>> forwardIn(n);
    for (size_t e = 0; e < graph.aristas.size(); ++e)
        if (!graph.aristas[e].retorno) forwardIn[to[e]].push_back(from[e]);
    std::vector<int> posicion(n, 0);
    for (int c = 0; c <= maxCapa; ++c) {
        std::vector<size_t>& steps = porCapa[c];
        if (c > 0) {
            std::vector<std::pair<double, size_t>> keyed;
            keyed.reserve(steps.size());
            for (size_t s : steps) {
                double sum = 0;
                int count = 0;
                for (size_t p : forwardIn[s]) {
                    if (capa[p] >= c) continue;
                    sum += posicion[p];
                    ++count;
                }
                // The key is the mean place of the predecessors: places 0 and 3 give 1.5. Equal
                // keys fall back to the step position, which keeps the result repeatable. The 1e9
                // offset puts a step with no counted predecessor behind the others.
                keyed.push_back({count ? sum / count : static_cast<double>(s) + 1e9, s});
            }
            std::sort(keyed.begin(), keyed.end());
            for (size_t k = 0; k < keyed.size(); ++k) steps[k] = keyed[k].second;
        }
        // Places must be written before the next layer is handled, because its averages read them.
        for (size_t k = 0; k < steps.size(); ++k) posicion[steps[k]] = static_cast<int>(k);
    }

    graph.nodos.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const FlowStep& step = flow.steps[i];
        // The mark depends on incoming edges alone, loop edges included. The first step never gets
        // it, as it needs no edge to be started.
        graph.nodos.push_back({step, capa[i], posicion[i], i != 0 && !targets.count(step.id)});
    }
    return graph;
}

}  // namespace tolvex
