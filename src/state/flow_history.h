#pragma once
// Undo and redo of each open flow: whole snapshots of the flow as compact JSON text, one per
// saved state. Every save that changes the flow is an undo point; in memory only.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "models/flow.h"

namespace tolvex {

class FlowHistory {
public:
    static constexpr size_t kMaxUndo = 60;

    // Starts the flow's history from its current state, unless it has one.
    void sembrar(const Flow& flow);
    // Records a saved state: an undo point when it differs from the current one (a flow
    // without a history only starts one).
    void registrar(const Flow& flow);
    // One state back or forward; the state now current as a flow object, or none.
    std::optional<Json> deshacer(const std::string& flowId);
    std::optional<Json> rehacer(const std::string& flowId);
    bool puedeDeshacer(const std::string& flowId) const;
    bool puedeRehacer(const std::string& flowId) const;
    // Drops the flow's history (its tab was closed).
    void olvidar(const std::string& flowId);

private:
    struct Pila {
        std::vector<std::string> atras;     // oldest first
        std::vector<std::string> adelante;  // last undone at the back
        std::string actual;
    };
    using Stack = std::vector<std::string> Pila::*;
    // Makes the top of `from` current, the current state going onto `to`.
    std::optional<Json> pasar(const std::string& flowId, Stack from, Stack to);

    std::map<std::string, Pila> pilas_;
};

}  // namespace tolvex
