#pragma once
// What the step inspector computes without widgets: the one binding per input variable, the
// saved requests whose example responses describe what a step looks at, their merged field map,
// the TypeScript interface of an example, and the step a change of request leaves behind.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "models/flow.h"
#include "services/response_schema.h"

namespace tolvex {

class AppState;
struct Item;

// The step with every binding of `variable` removed and `binding`, when given, appended last.
FlowStep fijarInput(const FlowStep& step, const std::string& variable, const std::optional<FlowInput>& binding);

// The saved requests of the sending steps nearest before the step (up to 8 levels back over the
// layout edges), in the order found; one request may appear twice.
std::vector<const Item*> requestsPrevias(AppState& state, const Flow& flow, const std::string& stepId);
// The requests whose examples describe what the step looks at: a sending step's own (none when
// it is gone), else the nearest before it.
std::vector<const Item*> requestsCandidatas(AppState& state, const Flow& flow, const FlowStep& step);

// Status code to fields over the candidates: the first list of a code whole, later lists add only
// the paths not yet there.
using FlowFieldMap = std::map<int, std::vector<SchemaField>>;
FlowFieldMap mapaDeCampos(const std::vector<const Item*>& candidates);

// The interface name of a request: its ASCII letter and digit runs, each capitalised, joined;
// "Respuesta" when that is empty or starts with a digit.
std::string nombreTs(const std::string& requestName);
// "export interface <Name> <type>\n" from the first candidate whose lowest-coded example with a
// body decodes to an object or array; none when no candidate yields one.
std::optional<std::string> interfazTs(const std::vector<const Item*>& candidates);

// The step after its request changed to `item` of `collectionId`: the name follows the request
// only while it still names the old one; inputs and colour stay; what a request step has no use
// for (called flow, wait, loop) is cleared.
FlowStep pasoConRequest(AppState& state, const FlowStep& step, const std::string& collectionId, const Item& item);

}  // namespace tolvex
