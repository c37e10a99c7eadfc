#pragma once
// The MCP tools that publish and pull the team's git repository and import OpenAPI documents
// and curl command lines. Each checks its arguments, asks the "write" permission with a
// description of what will happen, and only then drives the git state or writes a collection.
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

// git_sync, git_pull, import_openapi and import_curl.
bool isSyncTool(const std::string& name);
QCoro::Task<ToolAnswer> runSyncTool(AppState& app, McpService& service, std::string name, Json args,
                                    std::shared_ptr<McpCallNote> note);

}  // namespace mcp
}  // namespace tolvex
