#pragma once
// The gutter of the flow list view: every jump between two different rows becomes a vertical span
// in a lane where it overlaps no other span. Each span is stored once; a row's pieces are read from
// the spans that cross it when that row is drawn, so the model stays the size of the jumps.
#include <climits>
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

// One row as the gutter draws it.
struct FlowFila {
    std::string pasoId;
    std::vector<FlowTramo> tramos;  // highest lane first
    bool terminaBien = false;
    bool terminaMal = false;
};

// One jump: rows arriba..abajo in lane `carril`, arriving at row `destino`.
struct FlowSpan {
    int arriba = 0;
    int abajo = 0;
    int destino = 0;
    int carril = 0;
    FlowEdgeKind kind = FlowEdgeKind::ok;
    bool retorno = false;
    bool operator==(const FlowSpan&) const = default;
};

struct FlowRieles {
    std::vector<FlowFila> filas;  // id and end marks per row; the pieces come from `fila`
    std::vector<FlowSpan> spans;  // by lane, then by upper row
    std::vector<std::size_t> carrilDesde;  // lane l holds spans[carrilDesde[l] .. carrilDesde[l + 1])
    int carriles = 1;
    bool hayFinales = false;

    // Row `row` with its pieces, highest lane first (within a lane, the span ending there before
    // the one starting there). With `visibles` lanes shown, the lanes from the last visible one
    // on are drawn in one place: of their pieces, each distinct look is kept once.
    FlowFila fila(int row, int visibles = INT_MAX) const;
};

// `graph` is layoutFlow(flow).
FlowRieles rielesDe(const Flow& flow, const FlowGraph& graph);

}  // namespace tolvex
