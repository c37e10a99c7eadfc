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
    if (!answer.contains("result")) return out;
    out.isError = answer["result"].value("isError", false);
    out.text = answer["result"]["content"][0]["text"].get<std::string>();
    if (!out.isError) out.value = Json::parse(out.text);
    return out;
}

Json runSdkTokenClient(McpService& server, const Json& calls) {
    QProcess node;
    node.setWorkingDirectory(peersDir());
    node.start("node", {peersDir() + "/mcp_sdk_token_client.mjs", QString::fromStdString(server.baseUrl()),
                        QString::fromStdString(server.sessionToken()), QString::fromStdString(compactJson(calls))});
    if (!waitUntil([&] { return node.state() == QProcess::NotRunning; }, 120000)) {
        ADD_FAILURE() << "the SDK client did not finish";
        return Json();
    }
    const std::string out = node.readAllStandardOutput().toStdString();
    if (node.exitCode() != 0) {
        ADD_FAILURE() << out << node.readAllStandardError().toStdString();
        return Json();
    }
    const Json seen = Json::parse(out, nullptr, false);
    if (seen.is_discarded() || !seen.is_object() || seen.contains("error")) {
        ADD_FAILURE() << out;
        return Json();
    }
    return seen;
}

}  // namespace tolvex::test
