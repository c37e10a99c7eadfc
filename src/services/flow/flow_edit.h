#pragma once
// Changing a flow's steps without breaking its graph: the clipboard forms of a whole flow and
// of steps, copying steps into a flow with fresh ids, and putting an undo snapshot back.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "models/flow.h"

namespace tolvex {

inline constexpr const char* kFlowEnvelopeKind = "tolvex.flow";
inline constexpr const char* kStepsEnvelopeKind = "tolvex.flow.steps";
inline constexpr int kFlowEnvelopeVersion = 1;

// {"kind": "tolvex.flow", "version": 1, "flow": the flow's JSON}, two-space indented.
std::string flujoAJson(const Flow& flow);
// {"kind": "tolvex.flow.steps", "version": 1, "steps": [...]}, two-space indented.
std::string pasosAJson(const std::vector<FlowStep>& steps);

// The flow of a clipboard text: the "tolvex.flow" envelope, or a bare object with a "steps"
// list as a flow file holds. Read strictly; the result is a new flow (fresh id, no file) with
// the step ids as read. The error says why there is none, naming the step and field of a
// value that cannot be read.
Result<Flow> readFlowClipboard(std::string_view text);
// The steps of a clipboard text: the "tolvex.flow.steps" envelope, a bare list of steps or one
// step object with "id" and "name". Entries that are not objects are skipped; the rest are read
// strictly, ids as read (pasting gives them new ones through clonarPasos).
Result<std::vector<FlowStep>> readStepsClipboard(std::string_view text);

// The same two readers for callers that only tell "no flow" or "no steps".
std::optional<Flow> flujoDeJson(std::string_view text);
std::optional<std::vector<FlowStep>> pasosDeJson(std::string_view text);

struct CloneStepsOptions {
    double desplazarX = 0;
    double desplazarY = 0;
    // Names a copy whose name is already taken in the receiving flow; none keeps the name.
    std::function<std::string(const std::string&)> sufijo;
};

// Copies of `pasos` for a flow whose steps are `existentes`, in order, each with a fresh id.
// Jumps, cases and step inputs that point at another copied step follow it to its copy; those
// that point at an existing step stay; any other jump falls back (siguiente on success, fallar
// on failure) and any other case or step input is dropped. Set positions are shifted.
std::vector<FlowStep> clonarPasos(const std::vector<FlowStep>& pasos, const std::vector<FlowStep>& existentes,
                                  const CloneStepsOptions& options = {});

// Puts a snapshot (a flow's JSON object) into `flow` in place: name, description and steps;
// the id and the file stay. A snapshot that does not read as a flow leaves `flow` unchanged.
[[nodiscard]] Status aplicarEstado(Flow& flow, const Json& snapshot);

}  // namespace tolvex
