/*
 * Turns run outcomes and unsaved captures into texts, keeps captured values in first-capture order
 * and decides whether a step passed. The captures sit in a plain vector searched from the front,
 * so each set or find costs one pass.
 */
#include "models/flow_run.h"

#include "l10n/l10n.h"

namespace tolvex {

const char* flowOutcomeName(FlowOutcome outcome) {
    switch (outcome) {
        case FlowOutcome::completado: return "completado";
        case FlowOutcome::fallado: return "fallado";
        case FlowOutcome::cancelado: return "cancelado";
        case FlowOutcome::bucle: return "bucle";
    }
    return "fallado";
}

std::string flowUnsavedText(const L10n& l10n, const FlowUnsaved& unsaved) {
    switch (unsaved.reason) {
        case FlowUnsavedReason::noEnvironment: return l10n.flujosSinAmbiente(unsaved.names);
        case FlowUnsavedReason::environmentGone: return l10n.flujosAmbienteBorrado(unsaved.names);
        case FlowUnsavedReason::writeFailed: return l10n.flujosNoGuardado(unsaved.names, unsaved.error);
    }
    return l10n.flujosSinAmbiente(unsaved.names);
}

// Capturing token, user and then token again leaves the order token, user, with only the first
// value replaced.
void FlowCapturedMap::set(const std::string& name, FlowCaptured value) {
    for (auto& [key, existing] : entries_) {
        if (key == name) {
            existing = std::move(value);
            return;
        }
    }
    entries_.emplace_back(name, std::move(value));
}

// The pointer aims into the vector, so a later set may move or overwrite what it shows.
const FlowCaptured* FlowCapturedMap::find(const std::string& name) const {
    for (const auto& [key, value] : entries_)
        if (key == name) return &value;
    return nullptr;
}

bool FlowStepRun::ok() const {
    // An error fails the step whatever its tests say; without an error, an empty test list passes.
    if (error) return false;
    for (const TestResult& test : tests)
        if (!test.passed) return false;
    return true;
}

}  // namespace tolvex
