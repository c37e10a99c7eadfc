#pragma once
// One MCP tools/call through the server's message handler, as the tool tests read its answer.
#include <string>

#include "core/json.h"

namespace tolvex {
class McpService;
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

// Runs the calls ([{"name", "arguments"}]) through the pinned reference SDK client over HTTP
// with the server's session token; its report {"tools", "calls": [{name, isError, text}]}.
// Fails the current test (and answers null) when the client does not finish cleanly.
Json runSdkTokenClient(McpService& server, const Json& calls);

}  // namespace tolvex::test
