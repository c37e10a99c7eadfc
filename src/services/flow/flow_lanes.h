#pragma once
// The gutter of the flow list view: every jump between two different rows becomes a vertical span
// in a lane where it overlaps no other span; each row lists the pieces of spans that cross it.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "services/flow/flow_layout.h"

namespace tolvex {

struct FlowTramo {
    int carril = 0;
    FlowEdgeKind kind = FlowEdgeKind::ok;
    bool retorno = false;
    std::optional<bool> sentido;  // false: runs down from this row; true: runs up; none: passes
    bool llega = false;           // this row is the edge's target

    // Diagnostic form, e.g. "Tramo(c2 fail pasa)".
    std::string texto() const;
    bool operator==(const FlowTramo&) const = default;
};

struct FlowTramoHash {
    std::size_t operator()(const FlowTramo& t) const;
};

struct FlowFila {
    std::string pasoId;
    std::vector<FlowTramo> tramos;  // highest lane first
    bool terminaBien = false;
    bool terminaMal = false;
};

struct FlowRieles {
    std::vector<FlowFila> filas;
    int carriles = 1;
    bool hayFinales = false;
};

// `graph` is layoutFlow(flow).
FlowRieles rielesDe(const Flow& flow, const FlowGraph& graph);

}  // namespace tolvex
