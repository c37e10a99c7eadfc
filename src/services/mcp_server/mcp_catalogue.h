#pragma once
// The catalogue of the MCP server's tools: names, descriptions and input schemas in their fixed
// order, the display capability of each, and the permission each asks before it acts.
#include <string>
#include <vector>

#include "core/json.h"

namespace tolvex {

struct McpToolUi {
    std::string cap;  // "READ", "WRITE" or "EXEC"
    std::string name;
};

namespace mcp {

// The tool definitions in catalogue order ({"name", "description", "inputSchema"} each).
Json toolDefs();
bool toolExists(const std::string& name);
// Display capability of a tool name: "READ", "WRITE" or "EXEC".
std::string capOf(const std::string& name);
std::vector<McpToolUi> toolsForUi();
// The capability a call asks `authorize` for ("write" or "exec"), or empty when it asks none.
std::string authCapOf(const std::string& name, const Json& arguments);

}  // namespace mcp

}  // namespace tolvex
