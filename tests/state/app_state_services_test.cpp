// The glue of the application state to the mock server, the MCP server seam and the terminal
// sessions.
#include <gtest/gtest.h>

#include <QTcpServer>

#include <httplib.h>

#include "core/json.h"
#include "l10n/strings.h"
#include "services/mcp_server/mcp_service.h"
#include "services/mock/mock_service.h"
#include "services/storage/app_config.h"
#include "services/storage/storage.h"
#include "platform/native_views.h"
#include "state/app_state.h"
#include "support/app_state_access.h"
#include "support/fake_clock.h"
#include "support/memory_keychain.h"
#include "support/run_task.h"
#include "support/tab_fixtures.h"
#include "support/temp_dirs.h"
#include "support/wait.h"

using namespace tolvex;
using test::writeTextFile;

namespace {

std::string collectionFile(const std::string& id, const std::string& name) {
    return prettyJson(Json{{"info", {{"_postman_id", id}, {"name", name}}}, {"layout", 2}});
}

std::string requestWithExample(const std::string& id, const std::string& path, const std::string& body) {
    return prettyJson(Json{{"id", id},
                           {"name", id},
                           {"request", {{"method", "GET"}, {"url", "{{baseUrl}}" + path}}},
                           {"response", Json::array({{{"name", "ok"}, {"code", 200}, {"body", body}}})},
                           {"seq", 0}});
}

int statusOf(int port, const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    auto res = client.Get(path);
    return res ? res->status : -1;
}

class MockGlueTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppConfig::resetForTests();
        setStringsLocale("en");
        writeTextFile(root.file("collections/Shop/collection.json"), collectionFile("c-1", "Shop"));
        writeTextFile(root.file("collections/Shop/users.json"), requestWithExample("users", "/users", "[]"));
        clock.advance(10'000);
        test::runTask(state.openWorkspace(root.path()));
    }
    void TearDown() override { test::runTask(state.stopMockServer()); }

    test::TempDataDir data;
    test::FakeClock clock;
    test::MemoryKeychain keychain;
    test::TempWorkspace root;
    AppState state;
};

}  // namespace

TEST_F(MockGlueTest, ServesTheWorkspaceAndFollowsItsChanges) {
    const int storedPort = AppConfig::mockPort();
    ASSERT_EQ(test::runTask(state.startMockServer(0)), std::nullopt);
    ASSERT_TRUE(state.mockRunning());
    const int port = state.mockPort();
    ASSERT_GT(port, 0);
    // Any free port, taken for this start only: the user's port stays for the next one.
    EXPECT_EQ(AppConfig::mockPort(), storedPort);
    EXPECT_EQ(statusOf(port, "/users"), 200);
    EXPECT_EQ(statusOf(port, "/orders"), 404);

    // A tree save: the collection changes in memory and the workspace state notifies.
    Collection& shop = state.workspaceState().mutableWorkspace()->collections.at(0);
    Item orders = Item::fromJson(*tryDecode(requestWithExample("orders", "/orders", "{}")));
    shop.items.push_back(orders);
    state.workspaceState().notifyListeners();
    EXPECT_EQ(statusOf(port, "/orders"), 200);

    // An outside change reloaded from disk: the example is gone.
    writeTextFile(root.file("collections/Shop/users.json"),
                  prettyJson(Json{{"id", "users"}, {"name", "users"}, {"request", {{"url", "{{baseUrl}}/users"}}}}));
    test::runTask(state.reloadWorkspace());
    EXPECT_EQ(statusOf(port, "/users"), 404);
    EXPECT_EQ(statusOf(port, "/orders"), 404);

    // Switching to another workspace root: its collections are served.
    test::TempWorkspace other;
    writeTextFile(other.file("collections/Api/collection.json"), collectionFile("c-2", "Api"));
    writeTextFile(other.file("collections/Api/ping.json"), requestWithExample("ping", "/ping", "pong"));
    test::runTask(state.openWorkspace(other.path()));
    EXPECT_EQ(statusOf(port, "/ping"), 200);

    test::runTask(state.stopMockServer());
    EXPECT_FALSE(state.mockRunning());
    EXPECT_EQ(state.mockPort(), port);  // the last successful start
}

TEST_F(MockGlueTest, BusyPortLeavesTheSettingAndReportsInUse) {
    AppConfig::setMockPort(8787);
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    const int busy = occupant.serverPort();
    int notified = 0;
    QObject listener;  // ends the connection with the test body
    QObject::connect(&state, &Observable::changed, &listener, [&] { ++notified; });

    const auto error = test::runTask(state.startMockServer(busy));
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("in use"), std::string::npos) << *error;
    EXPECT_FALSE(state.mockRunning());
    EXPECT_EQ(AppConfig::mockPort(), 8787);
    EXPECT_GE(notified, 1);
}

namespace {

class FakeMcp : public McpService {
public:
    QCoro::Task<std::optional<std::string>> start(AppState* owner, int port) override {
        started = owner;
        if (port == refused) co_return std::string("Couldn't use port " + std::to_string(port));
        port_ = port;
        co_return std::nullopt;
    }
    QCoro::Task<void> stop() override {
        port_ = 0;
        co_return;
    }
    bool running() const override { return port_ != 0; }
    std::string connectCommand() const override { return "agent mcp add tolvex " + std::to_string(port_); }

    AppState* started = nullptr;
    int refused = -1;
    int port_ = 0;
};

}  // namespace

TEST(McpGlue, StoresThePortThatWorked) {
    test::TempDataDir data;
    AppConfig::resetForTests();
    setStringsLocale("en");
    AppState state;
    // The real server on a port the system picks: that port is the one stored, and notices
    // leave through the state's masking.
    ASSERT_EQ(test::runTask(state.startMcp(0)), std::nullopt);
    EXPECT_TRUE(state.mcpRunning());
    EXPECT_EQ(AppConfig::mcpPort(), McpService::instance().effectivePort());
    EXPECT_NE(AppConfig::mcpPort(), 0);
    EXPECT_NE(state.mcpConnectCommand().find("/mcp"), std::string::npos);
    ASSERT_TRUE(McpService::instance().maskSecretText);
    EXPECT_EQ(McpService::instance().maskSecretText("plain"), "plain");
    test::runTask(state.stopMcp());
    EXPECT_FALSE(state.mcpRunning());
    AppConfig::setMcpPort(8765);

    FakeMcp fake;
    fake.refused = 9200;
    McpService::setInstance(&fake);
    EXPECT_TRUE(test::runTask(state.startMcp(9200)));
    EXPECT_EQ(AppConfig::mcpPort(), 8765);
    EXPECT_EQ(test::runTask(state.startMcp(9300)), std::nullopt);
    EXPECT_EQ(fake.started, &state);
    EXPECT_TRUE(state.mcpRunning());
    EXPECT_EQ(AppConfig::mcpPort(), 9300);
    EXPECT_EQ(state.mcpConnectCommand(), "agent mcp add tolvex 9300");
    test::runTask(state.stopMcp());
    EXPECT_FALSE(state.mcpRunning());
    McpService::setInstance(nullptr);
}

namespace {

// The host's end of a terminal view's channel, recording what the session sends.
class RecordingChannel {
public:
    explicit RecordingChannel(std::int64_t viewId) : name_("tolvex/terminal_" + std::to_string(viewId)) {
        MethodChannels::instance().setHandler(MethodChannels::Side::host, name_,
                                              [this](const std::string& method, const Json& arguments) {
                                                  if (method == "input") typed += arguments["text"].get<std::string>();
                                                  if (method == "focus") ++focuses;
                                                  if (method == "blur") ++blurs;
                                                  return std::optional<Json>(Json(nullptr));
                                              });
    }
    ~RecordingChannel() { MethodChannels::instance().setHandler(MethodChannels::Side::host, name_, nullptr); }
    std::string typed;
    int focuses = 0;
    int blurs = 0;

private:
    std::string name_;
};

class TerminalGlueTest : public ::testing::Test {
protected:
    void SetUp() override { AppConfig::resetForTests(); }
    test::TempDataDir data;
    AppState state;
};

}  // namespace

TEST_F(TerminalGlueTest, KillingSessionsKeepsTheRightOneActive) {
    const struct {
        int count;
        int active;
        int killed;
        int expectedActive;  // index into the sessions as they were before the kill
    } cases[] = {
        {3, 2, 0, 2},  // a session before the active one: the same session stays active
        {3, 0, 0, 1},  // the first, while active: index 0, now the former second
        {3, 1, 1, 0},  // the active one in the middle: the one before it
        {2, 1, 1, 0},  // the last, while active
    };
    for (const auto& c : cases) {
        AppState s;
        std::vector<std::shared_ptr<TerminalSession>> made;
        for (int i = 0; i < c.count; ++i) made.push_back(s.newTerminalSession());
        test::AppStateAccess::activeTerminal(s) = c.active;
        s.killTerminal(made[static_cast<size_t>(c.killed)]);
        EXPECT_TRUE(made[static_cast<size_t>(c.killed)]->disposed());
        EXPECT_EQ(s.terminalSession(), made[static_cast<size_t>(c.expectedActive)])
            << c.count << " " << c.active << " " << c.killed;
    }
}

TEST_F(TerminalGlueTest, TheTerminalPanelAndItsSessions) {
    EXPECT_EQ(state.terminalSession(), nullptr);
    state.killTerminal();  // nothing to kill

    // Opening the terminal panel makes the first session, in the workspace root.
    test::AppStateAccess::rootPath(state) = "/srv/ws";
    state.layout().abrirPanel(Panel::terminal);
    ASSERT_EQ(state.terminals().size(), 1u);
    EXPECT_EQ(state.terminalSession()->workingFolder(), "/srv/ws");

    auto first = state.terminalSession();
    auto channel = std::make_shared<RecordingChannel>(40);
    first->attach(40);
    auto second = state.newTerminalSession();
    EXPECT_EQ(state.terminalSession(), second);
    state.setTerminalActiva(first);
    EXPECT_EQ(state.activeTerminal(), 0);
    EXPECT_TRUE(first->focused());
    EXPECT_EQ(channel->focuses, 1);

    // Any other panel takes the keys back from the terminal.
    state.layout().abrirPanel(Panel::git);
    EXPECT_FALSE(first->focused());

    // Killing the last session while the bottom zone shows the terminal closes the zone.
    state.killTerminal(second);
    EXPECT_EQ(state.layout().abiertoEn(Zona::abajo), Panel::terminal);
    state.killTerminal();
    EXPECT_TRUE(state.terminals().empty());
    EXPECT_EQ(state.layout().abiertoEn(Zona::abajo), std::nullopt);
}

TEST_F(TerminalGlueTest, WorkdirFallsBackToHome) {
    EXPECT_EQ(state.terminalWorkdir(), qEnvironmentVariable("HOME").toStdString());
    EXPECT_EQ(AppState::tolvexCliDir(), std::nullopt);  // the test program carries no tool
}

TEST_F(TerminalGlueTest, RunActiveRequestAsCurlQueuesUntilTheViewAttaches) {
    test::FakeLookup lookup;
    auto tab = std::make_shared<RequestTab>(lookup, "c", "i", RequestData{});
    state.tabsState().append(tab);
    state.tabsState().setActiva(tab);
    state.setActiveRequestAsCurl([] { return std::optional<std::string>("curl 'https://x.test/'"); });

    state.runActiveRequestAsCurl();
    ASSERT_EQ(state.terminals().size(), 1u);
    EXPECT_EQ(state.layout().abiertoEn(Zona::abajo), Panel::terminal);
    RecordingChannel channel(41);
    state.terminalSession()->attach(41);
    // Typed without a line break: nothing runs until the user presses Enter.
    EXPECT_EQ(channel.typed, "curl 'https://x.test/'");
}
