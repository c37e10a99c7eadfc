#pragma once
// The MCP tools that send for real (`run_request`, `run_collection`, `run_flow`, asking "exec")
// and the one that drives the local mock server (`mock_control`, asking "write" to start or stop
// it). A failed send, run or step is no tool failure: it is reported inside the answer.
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

// How many characters of a request's URL the permission question shows.
inline constexpr std::size_t kShownUrlChars = 70;
// The URL as the question shows it: whole up to kShownUrlChars characters, else that many
// followed by "…". Characters, not bytes: a multi-byte character is never cut.
std::string shownUrl(const std::string& url);

bool isRunTool(const std::string& name);
QCoro::Task<ToolAnswer> runRunTool(AppState& app, McpService& service, std::string name, Json args,
                                   std::shared_ptr<McpCallNote> note);

}  // namespace mcp
}  // namespace tolvex
