#pragma once
// Flow steps from an agent's JSON list, as the tools that write whole flows receive them. The
// list is checked so that a flow that would not run, or would quietly do nothing, is refused
// with one Spanish text before anyone is asked and before anything is stored.
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "models/flow.h"

namespace tolvex {

class AppState;

namespace mcp {

// The palette names a step's colour may take, in the order the texts list them.
inline constexpr const char* kFlowPalette[] = {"rojo", "naranja", "ambar", "verde", "cian", "azul", "morado", "rosa"};

// The steps in argument order, or the first failure text. Reads the state only to find the
// requests the steps send and the flows they call; changes nothing. A value of the wrong JSON
// kind (a position that is not a number, a list that is not a list, an exit target that is not
// a text...) is no failure text: it throws ArgTypeError and the call as a whole fails.
Result<std::vector<FlowStep>> pasosDesdeArgs(const AppState& app, const Json& steps);

}  // namespace mcp
}  // namespace tolvex
