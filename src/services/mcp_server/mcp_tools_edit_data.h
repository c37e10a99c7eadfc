#pragma once
// The MCP tools that change variables, saved response examples, flows and environments. Each
// checks its arguments, asks for "write" permission, looks its target up again by id once the
// answer comes (the user may have reloaded, switched workspace or deleted it meanwhile) and
// changes memory only after the write succeeded.
#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "core/json.h"
#include "services/mcp_server/mcp_dispatch.h"

namespace tolvex {

class AppState;
class McpService;
struct McpCallNote;

namespace mcp {

bool isEditDataTool(const std::string& name);
QCoro::Task<ToolAnswer> runEditDataTool(AppState& app, McpService& service, std::string name, Json args,
                                        std::shared_ptr<McpCallNote> note);

}  // namespace mcp
}  // namespace tolvex
