#include "support/mcp_call.h"

#include <gtest/gtest.h>

#include "services/mcp_server/mcp_service.h"
#include "support/run_task.h"

namespace tolvex::test {

McpToolOut callMcpTool(McpService& server, const std::string& name, const Json& args) {
    const Json message = Json{{"jsonrpc", "2.0"}, {"id", 7}, {"method", "tools/call"},
                              {"params", {{"name", name}, {"arguments", args}}}};
    const Json answer = runTask(server.handleMessage(message)).value();
    McpToolOut out;
    EXPECT_TRUE(answer.contains("result")) << answer.dump();
    if (!answer.contains("result")) return out;
    out.isError = answer["result"].value("isError", false);
    out.text = answer["result"]["content"][0]["text"].get<std::string>();
    if (!out.isError) out.value = Json::parse(out.text);
    return out;
}

}  // namespace tolvex::test
