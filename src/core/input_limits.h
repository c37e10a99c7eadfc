#pragma once
// How far the readers of outside input (workspace and import files, response bodies, .proto
// files, documents, variables) follow nesting and expansion. Real input never comes near these;
// past them a reader refuses with a clear error rather than exhausting the stack or the memory.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace tolvex {

// Arrays and objects within one JSON text (tryDecode refuses deeper text).
inline constexpr int kMaxJsonDepth = 256;
// Folders within one collection.
inline constexpr int kMaxFolderDepth = 100;
// Messages within one .proto file, and the chain of its imports.
inline constexpr int kMaxProtoNesting = 64;
// Values of an OpenAPI document once its YAML aliases are expanded.
inline constexpr int kMaxSpecValues = 1'000'000;
// Steps of one flow: the flow editor lays out, checks and draws every step on each change, so a
// flow file with more is left out when the workspace loads, and a flow with more is not saved.
inline constexpr std::size_t kMaxFlowSteps = 10'000;
// Steps of a flow once its subflow calls are replaced by the called flows' steps, for a run (the
// engine runs at most 50,000 steps anyway).
inline constexpr std::size_t kMaxFlattenedFlowSteps = 10 * kMaxFlowSteps;
// Characters (UTF-16 code units) that references may add to one text.
inline constexpr std::ptrdiff_t kMaxVarExpansion = 16 * 1024 * 1024;

// Whether the text nests arrays and objects (outside strings) deeper than `limit`: the reason
// tryDecode refused a text that is otherwise well formed. One linear pass.
bool jsonNestsDeeperThan(std::string_view text, int limit = kMaxJsonDepth);
// The pretty form, or none once it would pass `maxBytes` (deep nesting indents quadratically).
std::optional<std::string> prettyJsonWithin(const Json& value, size_t maxBytes);
// The size the pretty form of a text may reach before a viewer shows the text as it came.
size_t prettyBudgetFor(size_t textBytes);

}  // namespace tolvex
