/*
 * Sends tools/call messages to an MCP server by three routes: straight into its message handler,
 * as an HTTP request object handed to its request handler, and from a Node client in a child
 * process. The first two block on runTask until the answer is there. Problems with the answer
 * become test failures plus a placeholder return value, so the calling test goes on.
 */
#include "support/mcp_call.h"

#include <gtest/gtest.h>

#include <QProcess>

#include "services/mcp_server/mcp_service.h"
#include "support/peer_process.h"
#include "support/run_task.h"
#include "support/wait.h"

namespace tolvex::test {

McpToolOut callMcpTool(McpService& server, const std::string& name, const Json& args) {
    const Json message = Json{{"jsonrpc", "2.0"}, {"id", 7}, {"method", "tools/call"},
                              {"params", {{"name", name}, {"arguments", args}}}};
    const Json answer = runTask(server.handleMessage(message)).value();
    McpToolOut out;
    EXPECT_TRUE(answer.contains("result")) << answer.dump();
    // EXPECT_TRUE only records the failure, so this return keeps the reads below off a missing
    // key; the caller gets isError false and a null value.
    if (!answer.contains("result")) return out;
    out.isError = answer["result"].value("isError", false);
    out.text = answer["result"]["content"][0]["text"].get<std::string>();
    if (!out.isError) out.value = Json::parse(out.text);
    return out;
}

McpHttpResponse postMcpToolCall(McpService& server, const std::string& name, const Json& args) {
    McpHttpRequest request;
    request.method = "POST";
    request.path = "/mcp";
    request.headers["authorization"] = "Bearer " + server.sessionToken();
    request.headers["content-type"] = "application/json";
    request.body = compactJson(Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                                    {"params", {{"name", name}, {"arguments", args}}}});
    return runTask(server.handle(request));
}

Json runSdkTokenClient(McpService& server, const Json& calls) {
    QProcess node;
    node.setWorkingDirectory(peersDir());
    node.start("node", {peersDir() + "/mcp_sdk_token_client.mjs", QString::fromStdString(server.baseUrl()),
                        QString::fromStdString(server.sessionToken()), QString::fromStdString(compactJson(calls))});
    // A node that cannot be started also ends up NotRunning; its output is empty, so it is
    // reported below as not JSON.
    if (!waitUntil([&] { return node.state() == QProcess::NotRunning; }, 120000)) {
        ADD_FAILURE() << "the SDK client did not finish";
        node.kill();
        node.waitForFinished(10000);
        return Json{{"error", "timeout"}};
    }
    const std::string out = node.readAllStandardOutput().toStdString();
    if (node.exitCode() != 0) {
        ADD_FAILURE() << out << node.readAllStandardError().toStdString();
        return Json{{"error", "exit " + std::to_string(node.exitCode())}};
    }
    // With false as the third argument, bad input gives a discarded value instead of an exception.
    Json seen = Json::parse(out, nullptr, false);
    if (seen.is_discarded()) {
        ADD_FAILURE() << "not JSON: " << out;
        return Json{{"error", "not JSON"}};
    }
    return seen;
}

}  // namespace tolvex::test
