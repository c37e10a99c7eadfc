#pragma once
// The layered graph of a flow: which step leads to which, the links that close a loop, the exits
// that end the run, a layer and a place in it for every step, and the steps nothing leads to.
// Pure and cheap enough to recompute on every view rebuild.
#include <string>
#include <vector>

#include "models/flow.h"

namespace tolvex {

enum class FlowEdgeKind { ok, fail };
const char* flowEdgeKindName(FlowEdgeKind kind);

struct FlowEdge {
    std::string desde;
    std::string hasta;
    FlowEdgeKind kind = FlowEdgeKind::ok;
    bool retorno = false;  // closes a cycle

    // "from|to|kind": equal keys are one edge when marking back edges and placing spans.
    std::string clave() const;
    bool operator==(const FlowEdge&) const = default;
};

// An exit that leads to no step.
struct FlowEnd {
    std::string pasoId;
    FlowEdgeKind kind = FlowEdgeKind::ok;
    bool bien = true;
    bool operator==(const FlowEnd&) const = default;
};

struct FlowNode {
    FlowStep paso;
    int capa = 0;
    int posicion = 0;
    bool inalcanzable = false;
};

struct FlowGraph {
    std::vector<FlowNode> nodos;  // in the flow's step order
    std::vector<FlowEdge> aristas;
    std::vector<FlowEnd> finales;

    const FlowNode* porId(const std::string& id) const;
};

FlowGraph layoutFlow(const Flow& flow);

}  // namespace tolvex
