#include "models/flow_run.h"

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

void FlowCapturedMap::set(const std::string& name, FlowCaptured value) {
    for (auto& [key, existing] : entries_) {
        if (key == name) {
            existing = std::move(value);
            return;
        }
    }
    entries_.emplace_back(name, std::move(value));
}

const FlowCaptured* FlowCapturedMap::find(const std::string& name) const {
    for (const auto& [key, value] : entries_)
        if (key == name) return &value;
    return nullptr;
}

bool FlowStepRun::ok() const {
    if (error) return false;
    for (const TestResult& test : tests)
        if (!test.passed) return false;
    return true;
}

}  // namespace tolvex
