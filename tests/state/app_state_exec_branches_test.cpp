// gRPC and MCP requests through the execution routine, against real peers on loopback.
#include <gtest/gtest.h>

#include <QTcpServer>

#include "services/mcp_server/mcp_service.h"
#include "support/app_state_access.h"
#include "support/exec_workspace.h"
#include "support/peer_process.h"

using namespace tolvex;

namespace {

constexpr const char* kProto = R"(syntax = "proto3";
package demo;
message Req { string name = 1; }
message Resp { string text = 1; }
service Greeter { rpc Hello(Req) returns (Resp); }
)";

int closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();  // closed again when the probe goes
}

class BranchesTest : public ::testing::Test, public test::ExecWorkspace {
protected:
    ExecResult execute(const std::string& id) {
        envMap = test::AppStateAccess::environmentMap(state);
        const Item& item = liveItem(id);
        return test::runTask(state._execute(liveCollection(), item, *item.request, envMap, colMap, globMap));
    }
    VarMap envMap, colMap, globMap;
};

TEST_F(BranchesTest, AnUnreachableGrpcServerIsStatus14WithMergedMetadata) {
    test::writeTextFile(root.file("protos/demo.proto"), kProto);
    environment.values.push_back(EnvVar{"port", std::to_string(closedPort()), true, false});
    RequestData r;
    r.method = "GRPC";
    r.url = "127.0.0.1:{{port}}";
    r.grpc = GrpcData{"protos/demo.proto", "demo.Greeter", "Hello"};
    r.headers = {KeyValue{"X-Trace", "one"}, KeyValue{" x-trace ", "two"}};
    r.body.mode = "raw";
    r.body.raw = R"({"name":"{{port}}"})";
    r.asserts.push_back(AssertRule{"status", "equals", "{{port}}"});  // compared literally
    const std::string id = addRequest("Hello", r);
    open();

    const ExecResult out = execute(id);
    EXPECT_EQ(out.result.statusCode, 14);
    EXPECT_EQ(out.result.reasonPhrase, "UNAVAILABLE");
    EXPECT_EQ(out.prepared.method, "GRPC");
    EXPECT_EQ(out.prepared.url, "127.0.0.1:" + envMap.at("port") + " · demo.Greeter/Hello");
    EXPECT_EQ(out.prepared.headers, (std::vector<std::pair<std::string, std::string>>{{"x-trace", "two"}}));
    EXPECT_EQ(out.prepared.bodyPreview, "{\"name\":\"" + envMap.at("port") + "\"}");
    ASSERT_GE(out.logs.size(), 1u);
    EXPECT_EQ(out.logs[0].rfind("gRPC demo.Greeter/Hello → UNAVAILABLE · 0 msg · ", 0), 0u);
    ASSERT_EQ(out.tests.size(), 1u);
    EXPECT_FALSE(out.tests[0].passed);
}

TEST_F(BranchesTest, AMissingProtoOrWorkspaceIsAFailedResult) {
    RequestData r;
    r.url = "127.0.0.1:1";
    r.grpc = GrpcData{"nope/missing.proto", "demo.Greeter", "Hello"};
    const std::string id = addRequest("Hello", r);
    open();
    const ExecResult out = execute(id);
    EXPECT_EQ(out.result.statusCode, 0);
    EXPECT_EQ(out.result.error, "The .proto does not exist in the repo: nope/missing.proto");
    EXPECT_TRUE(out.logs.empty());
}

TEST_F(BranchesTest, AnMcpCallOverStdioComesBackAsAResult) {
    const QString python = test::pythonWithModule("json");
    if (python.isEmpty()) GTEST_SKIP() << "no python3 with json";
    RequestData r;
    r.method = "MCP";
    r.url = "\"" + python.toStdString() + "\" \"" + QString(test::peersDir() + "/mcp_fake_stdio.py").toStdString() + "\" echo";
    r.mcp = McpData{};
    r.mcp->transport = "stdio";
    r.mcp->operation = "tools/call";
    r.mcp->tool = "sum";
    const std::string id = addRequest("Sum", r);  // empty body: empty arguments
    open();
    const ExecResult out = execute(id);
    EXPECT_EQ(out.result.statusCode, 0) << out.result.error.value_or("");
    EXPECT_FALSE(out.result.error);
    EXPECT_EQ(out.prepared.method, "MCP");
    EXPECT_EQ(out.prepared.url.substr(out.prepared.url.size() - std::string(" · tools/call sum").size()),
              " · tools/call sum");
    ASSERT_FALSE(out.logs.empty());
    EXPECT_EQ(out.logs[0].rfind("MCP tools/call sum → ", 0), 0u);
    // The echo peer answers with the request's params: the arguments went out empty.
    EXPECT_NE(out.result.bodyText.find("\"arguments\""), std::string::npos);
    EXPECT_NE(out.result.bodyText.find("{}"), std::string::npos);
}

TEST_F(BranchesTest, AnMcpCallToTheAppsOwnServerCarriesItsSessionToken) {
    open();
    ASSERT_EQ(test::runTask(state.startMcp(0)), std::nullopt);
    const std::string port = std::to_string(McpService::instance().effectivePort());
    RequestData r;
    r.method = "MCP";
    r.url = "http://localhost:" + port + "/mcp";
    r.mcp = McpData{};
    r.mcp->transport = "http";
    r.mcp->operation = "tools/list";
    const std::string own = addRequest("Own tools", r);
    // A request that names its own authorization keeps it, and the server refuses it.
    r.headers = {KeyValue{"Authorization", "Bearer not-a-token"}};
    const std::string named = addRequest("Named token", r);
    open();
    const ExecResult listed = execute(own);
    EXPECT_EQ(listed.result.statusCode, 0) << listed.result.error.value_or("");
    EXPECT_FALSE(listed.result.error);
    EXPECT_NE(listed.result.bodyText.find("\"generate_code\""), std::string::npos);
    bool carried = false;
    for (const auto& [name, value] : listed.prepared.headers)
        carried = carried || (name == "authorization" && value == "Bearer " + McpService::instance().sessionToken());
    EXPECT_TRUE(carried);
    const ExecResult refused = execute(named);
    ASSERT_TRUE(refused.result.error);
    EXPECT_NE(refused.result.error->find("401"), std::string::npos) << *refused.result.error;
    test::runTask(state.stopMcp());
}

}  // namespace
