/*
 * Keeps, per flow id, one current JSON text between an undo stack and a redo stack. Recording a
 * changed state pushes the old current text onto the undo stack and empties the redo stack. Undo
 * and redo are one move, pasar, with the two stacks swapped, so stepping back and forth moves
 * texts and loses none.
 */
#include "state/flow_history.h"

namespace tolvex {

namespace {

// Two states are the same when these texts are equal; positions take part.
std::string flowSnapshot(const Flow& flow) { return compactJson(flow.toJson()); }

}  // namespace

void FlowHistory::sembrar(const Flow& flow) {
    if (!pilas_.count(flow.id)) pilas_[flow.id].actual = flowSnapshot(flow);
}

void FlowHistory::registrar(const Flow& flow) {
    auto it = pilas_.find(flow.id);
    if (it == pilas_.end()) {
        pilas_[flow.id].actual = flowSnapshot(flow);
        return;
    }
    Pila& pila = it->second;
    std::string snapshot = flowSnapshot(flow);
    // An unchanged save leaves the redo stack alone, so saving the state an undo has just restored
    // still allows a redo.
    if (snapshot == pila.actual) return;
    pila.atras.push_back(std::move(pila.actual));
    // With 60 states held, the push makes 61 and the oldest goes.
    if (pila.atras.size() > kMaxUndo) pila.atras.erase(pila.atras.begin());
    pila.actual = std::move(snapshot);
    pila.adelante.clear();
}

std::optional<Json> FlowHistory::deshacer(const std::string& flowId) { return pasar(flowId, &Pila::atras, &Pila::adelante); }

// Redo gives back only what undo took, so the bound of the undo stack is not applied to it.
std::optional<Json> FlowHistory::rehacer(const std::string& flowId) { return pasar(flowId, &Pila::adelante, &Pila::atras); }

std::optional<Json> FlowHistory::pasar(const std::string& flowId, Stack from, Stack to) {
    auto it = pilas_.find(flowId);
    if (it == pilas_.end() || (it->second.*from).empty()) return std::nullopt;
    Pila& pila = it->second;
    (pila.*to).push_back(std::move(pila.actual));
    // With A and B behind C, an undo leaves A behind B and C on the redo stack.
    pila.actual = std::move((pila.*from).back());
    (pila.*from).pop_back();
    return tryDecode(pila.actual);
}

bool FlowHistory::puedeDeshacer(const std::string& flowId) const {
    auto it = pilas_.find(flowId);
    return it != pilas_.end() && !it->second.atras.empty();
}

bool FlowHistory::puedeRehacer(const std::string& flowId) const {
    auto it = pilas_.find(flowId);
    return it != pilas_.end() && !it->second.adelante.empty();
}

void FlowHistory::olvidar(const std::string& flowId) { pilas_.erase(flowId); }

}  // namespace tolvex
