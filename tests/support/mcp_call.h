#pragma once
// One MCP tools/call through the server's message handler, as the tool tests read its answer.
#include <string>

#include "core/json.h"

namespace tolvex {
class McpService;
struct McpHttpResponse;
}

namespace tolvex::test {

// A tool's answer: the decoded value on success, the text on failure.
struct McpToolOut {
    bool isError = false;
    std::string text;
    Json value;
};

// Expects a tool result (not a JSON-RPC error).
McpToolOut callMcpTool(McpService& server, const std::string& name, const Json& args);

// The same call POSTed to /mcp with the session's bearer token, for the HTTP status and
// JSON-RPC error of a call that fails as a whole.
McpHttpResponse postMcpToolCall(McpService& server, const std::string& name, const Json& args);

// Runs the reference SDK client (tests/peers/mcp_sdk_token_client.mjs) against the server with
// its session token and these calls [{name, arguments}]; what the client printed, or {"error"}
// after recording a test failure when it did not finish well.
Json runSdkTokenClient(McpService& server, const Json& calls);

}  // namespace tolvex::test
