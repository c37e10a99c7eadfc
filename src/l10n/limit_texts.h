#pragma once
// The refusals of readers that met input past their limits (input_limits.h), in the language
// of this thread's texts.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvex {

// "<what> is nested more than <limit> levels deep"; `what` names the input, in the same language.
std::string nestedTooDeepText(const std::string& what, int limit);
// A file an import refuses for its size: `bytes` against the limit, in megabytes.
std::string importTooLargeText(std::uint64_t bytes, std::uint64_t limit);
// A flow with more steps than a flow may hold (kMaxFlowSteps).
std::string flowTooManyStepsText(std::size_t steps);
// A flow whose subflows make more steps than a run takes (kMaxFlattenedFlowSteps).
std::string flowRunTooLargeText(std::size_t steps);
// Variables whose values refer to each other so often that they expand past `megabytes`.
std::string variablesExpandTooFarText(int megabytes);

}  // namespace tolvex
