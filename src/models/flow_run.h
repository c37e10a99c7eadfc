#pragma once
// The records of one flow run: every executed step (one record per attempt of a request step)
// and how the run ended. Plain values made by the flow engine; the run state and the views read
// them.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/flow.h"
#include "models/runtime.h"

namespace tolvex {

// Variables by name, as a run holds and shows them.
using FlowVars = std::map<std::string, std::string>;
// Values captured by each step: step id, then variable name.
using FlowPorPaso = std::map<std::string, FlowVars>;

// An immutable value shared by every record that holds the same one: the records of a long run
// mostly repeat the variables of the record before, and the run state copies records again.
template <typename T>
class FlowShared {
public:
    FlowShared() : value_(empty()) {}
    FlowShared(T value) : value_(std::make_shared<const T>(std::move(value))) {}
    explicit FlowShared(std::shared_ptr<const T> value) : value_(value ? std::move(value) : empty()) {}

    const T& get() const { return *value_; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }
    operator const T&() const { return *value_; }

    friend bool operator==(const FlowShared& a, const FlowShared& b) {
        return a.value_ == b.value_ || *a.value_ == *b.value_;
    }
    friend bool operator==(const FlowShared& a, const T& b) { return *a.value_ == b; }

private:
    static const std::shared_ptr<const T>& empty() {
        static const std::shared_ptr<const T> none = std::make_shared<const T>();
        return none;
    }
    std::shared_ptr<const T> value_;
};

// What replaces a value captured as secret wherever a run shows it.
inline constexpr const char* kFlowMaskedValue = "••••••";

enum class FlowOutcome { completado, fallado, cancelado, bucle };
const char* flowOutcomeName(FlowOutcome outcome);

// One captured value and where the host writes it back after the run.
struct FlowCaptured {
    std::string scope = "environment";
    bool secret = false;
    std::string value;

    bool operator==(const FlowCaptured&) const = default;
};

// Captured values by variable name, in the order of each name's first capture; capturing a name
// again replaces its value in place.
class FlowCapturedMap {
public:
    using Entry = std::pair<std::string, FlowCaptured>;

    void set(const std::string& name, FlowCaptured value);
    const FlowCaptured* find(const std::string& name) const;
    const std::vector<Entry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    bool operator==(const FlowCapturedMap&) const = default;

private:
    std::vector<Entry> entries_;
};

// What a condicion, seleccion or bucle step asked and which way it went.
struct FlowDecision {
    std::string pregunta;
    std::optional<std::string> valor;
    std::string rama;
    std::optional<std::string> siguiente;  // name of the step that runs next; none when the run ends

    bool operator==(const FlowDecision&) const = default;
};

// The run state just before a step started, from which the step can be run again.
struct FlowAntes {
    FlowShared<FlowPorPaso> porPaso;
    FlowShared<FlowVars> vars;  // not masked: a rerun needs the real values

    bool operator==(const FlowAntes&) const = default;
};

struct FlowStepRun {
    // The step that ran; shared by every record of that step, never changed.
    std::shared_ptr<const FlowStep> step;
    int reintento = 0;  // 0 for the first attempt and for steps that send nothing
    int status = 0;     // status code of the attempt's response; 0 without one
    std::int64_t ms = 0;  // response time of an attempt, or the time an espera step waited
    std::vector<TestResult> tests;
    // What this step captured; a secret value reads as kFlowMaskedValue.
    FlowCapturedMap capturado;
    // The run variables after the step, secret captures masked.
    FlowShared<FlowVars> vars;
    std::optional<std::string> error;
    std::optional<FlowDecision> decision;
    std::optional<std::string> mensaje;  // the resolved end message of a final step
    FlowAntes antes;

    // No error and every test passed.
    bool ok() const;
};

// Why captured values were not written back after a run.
enum class FlowUnsavedReason {
    noEnvironment,    // no environment was active for the run
    environmentGone,  // the run's environment was deleted while it ran
    writeFailed,      // the environment or globals file could not be written
};

// Captured values the host kept only in the run: they stay in the run's variables and records.
struct FlowUnsaved {
    FlowUnsavedReason reason = FlowUnsavedReason::noEnvironment;
    std::vector<std::string> names;  // in order of first capture
    std::string error;               // what the failed write said (writeFailed)

    bool operator==(const FlowUnsaved&) const = default;
};

class L10n;
// What the run tells the user about captures it kept to itself, in that text set's language.
std::string flowUnsavedText(const L10n& l10n, const FlowUnsaved& unsaved);

struct FlowRun {
    std::vector<FlowStepRun> pasos;
    FlowOutcome outcome = FlowOutcome::completado;
    // The last value captured under each name, with real values: the host writes them back.
    FlowCapturedMap capturado;
    // Set by the host after its write-back: the captures it could not save, and why.
    std::vector<FlowUnsaved> unsaved;

    bool ok() const { return outcome == FlowOutcome::completado; }
};

}  // namespace tolvex
