// The WebSocket tab against an in-process WebSocket server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

#include "support/fake_clock.h"
#include "l10n/strings.h"
#include "support/run_task.h"
#include "state/ws_tab.h"
#include "support/wait.h"

namespace tolvex {
namespace {

// Echoes text; "close" makes it close with 1001 and a reason, "close-done" with 1000 and a reason,
// "close-plain" with neither; "binary" answers bytes.
class EchoServer {
public:
    EchoServer() : server_(QStringLiteral("echo"), QWebSocketServer::NonSecureMode) {
        QObject::connect(&server_, &QWebSocketServer::newConnection, [this] {
            // One signal may stand for more than one waiting connection, so the queue is emptied
            // each time.
            while (QWebSocket* peer = server_.nextPendingConnection()) {
                ++connections;
                QObject::connect(peer, &QWebSocket::textMessageReceived, [this, peer](const QString& text) {
                    if (text == "close") peer->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("bye"));
                    else if (text == "close-done") peer->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("está hecho"));
                    else if (text == "close-plain") peer->close();
                    else if (text == "binary") peer->sendBinaryMessage(QByteArray("\x01\x02\xff", 3));
                    else peer->sendTextMessage(text);
                });
                // The code and reason are stored before closed goes up, so a test that waits on
                // closed can read them. The peer is the sender of this signal, so it is deleted
                // later and not inside its own handler.
                QObject::connect(peer, &QWebSocket::disconnected, [this, peer] {
                    lastCloseCode = peer->closeCode();
                    lastCloseReason = peer->closeReason().toStdString();
                    ++closed;
                    peer->deleteLater();
                });
            }
        });
        // Port 0 lets the system choose a free one, which url() then reads back; parallel runs do
        // not collide.
        server_.listen(QHostAddress::LocalHost, 0);
    }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(server_.serverPort()); }

    int connections = 0;
    int closed = 0;
    int lastCloseCode = 0;
    std::string lastCloseReason;

private:
    QWebSocketServer server_;
};

// Flattens the log to "kind:text" so that whole sequences can be compared in one check.
std::vector<std::string> lines(const WsTab& tab) {
    std::vector<std::string> out;
    for (const auto& m : tab.messages()) out.push_back(m.kind + ":" + m.text);
    return out;
}

class WsTabTest : public ::testing::Test {
protected:
    void SetUp() override { setStringsLocale("en"); }
    void TearDown() override { setStringsLocale("es"); }

    // Meant for a disconnected tab. On a connected one connect does nothing, and the state check
    // would pass without a new connection.
    void connectTab() {
        test::runTask(tab.connect(server.url()));
        ASSERT_EQ(tab.state(), WsState::connected);
    }

    // Declared before the tab, so the server is still there when the tab is destroyed.
    EchoServer server;
    WsTab tab{""};
};

TEST(WsTabTitleTest, HostOrFallback) {
    // The port and path are dropped and outer spaces trimmed. Without a scheme the text has no
    // host part, and a space inside the host makes the URL invalid; both fall back to "WebSocket".
    const std::pair<std::string, std::string> cases[] = {
        {"ws://echo.example.com:8080/socket", "echo.example.com"},
        {"  wss://api.test/ws  ", "api.test"},
        {"", "WebSocket"},
        {"   ", "WebSocket"},
        {"echo.example.com/socket", "WebSocket"},
        {"ws://exa mple.com", "WebSocket"},
    };
    for (const auto& [url, title] : cases) EXPECT_EQ(WsTab(url).title(), title) << url;
    WsTab tab("ws://x.test");
    EXPECT_EQ(tab.kind(), TabKind::Ws);
    EXPECT_FALSE(tab.pinned);
    EXPECT_FALSE(tab.preview);
    EXPECT_EQ(tab.state(), WsState::disconnected);
}

TEST_F(WsTabTest, ConnectSendReceiveAndLog) {
    int notified = 0;
    QObject::connect(&tab, &Observable::changed, [&] { ++notified; });
    connectTab();
    EXPECT_EQ(lines(tab), (std::vector<std::string>{"sys:Connecting to " + server.url() + "…", "sys:Connected"}));
    // Two state changes and two log lines give two notifications, so a line and its state change
    // are announced together.
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(tab.logTick().value(), 2);

    // Empty text is refused and leaves no log line, which the total of six below relies on.
    EXPECT_FALSE(tab.send(""));
    EXPECT_TRUE(tab.send("hola"));
    EXPECT_TRUE(tab.send("binary"));
    // Two status lines, two sent and two received make 6.
    ASSERT_TRUE(test::waitUntil([&] { return tab.messages().size() == 6; }));
    // Both sends finish before the event loop runs, so the "out" lines come ahead of the replies.
    // Bytes are logged as unsigned decimals: 0xff reads 255.
    const auto log = lines(tab);
    EXPECT_EQ(std::vector<std::string>(log.begin() + 2, log.end()),
              (std::vector<std::string>{"out:hola", "out:binary", "in:hola", "in:[1, 2, 255]"}));
    EXPECT_EQ(tab.logTick().value(), 6);
}

TEST_F(WsTabTest, ServerCloseShowsItsCodeAndReasonInBothLanguages) {
    struct Case {
        const char* lang;
        const char* command;
        const char* line;
    };
    // The sentence follows the language, while the reason is shown as the server sent it. Code
    // 1000 is shown when a reason comes with it; a plain close gives the short line without a
    // code.
    const Case cases[] = {
        {"en", "close", "Connection closed (code 1001): bye"},
        {"es", "close", "Conexión cerrada (código 1001): bye"},
        {"en", "close-done", "Connection closed (code 1000): está hecho"},
        {"en", "close-plain", "Connection closed"},
        {"es", "close-plain", "Conexión cerrada"},
    };
    // One tab goes through all the cases, so this also covers connecting again after a close. The
    // log keeps growing, which is why the last line is the one compared.
    for (const Case& c : cases) {
        setStringsLocale(c.lang);
        connectTab();
        tab.send(c.command);
        ASSERT_TRUE(test::waitUntil([&] { return tab.state() == WsState::disconnected; })) << c.command;
        EXPECT_FALSE(tab.connected());
        EXPECT_EQ(tab.messages().back().text, c.line) << c.lang << " " << c.command;
    }
}

TEST_F(WsTabTest, UserDisconnectClosesWith1000AndLogsNothing) {
    connectTab();
    const auto before = tab.messages().size();
    test::runTask(tab.disconnect());
    EXPECT_EQ(tab.state(), WsState::disconnected);
    EXPECT_FALSE(tab.send("x"));
    // The tab is disconnected as soon as its task ends, but the server learns of it later and has
    // to be waited for.
    ASSERT_TRUE(test::waitUntil([&] { return server.closed == 1; }));
    EXPECT_EQ(server.lastCloseCode, 1000);
    // The reason sent to the server is a fixed text: it stays Spanish although SetUp chose "en".
    EXPECT_EQ(server.lastCloseReason, "cerrado por el usuario");
    EXPECT_EQ(tab.messages().size(), before);
}

TEST_F(WsTabTest, ConnectOnlyFromDisconnected) {
    connectTab();
    const auto before = tab.messages().size();
    test::runTask(tab.connect(server.url()));
    EXPECT_EQ(tab.messages().size(), before);
    EXPECT_EQ(server.connections, 1);
}

// attempt must stay a named local: the coroutine reaches its captures through the lambda object,
// which therefore has to outlive the run.
TEST_F(WsTabTest, DisconnectWhileConnectingDropsTheLateConnection) {
    bool done = false;
    auto attempt = [&]() -> QCoro::Task<void> {
        co_await tab.connect(server.url());
        done = true;
    };
    // The coroutine runs up to its first wait during this call, so the tab is already connecting
    // before the event loop turns.
    auto running = attempt();
    EXPECT_EQ(tab.state(), WsState::connecting);
    EXPECT_EQ(tab.connectionStatus(), "connecting");  // the state's own text, as views show it
    EXPECT_TRUE(tab.connect(server.url()).isReady());  // a second attempt does nothing
    test::runTask(tab.disconnect());
    EXPECT_EQ(tab.state(), WsState::disconnected);
    EXPECT_EQ(tab.connectionStatus(), "disconnected");
    // Disconnecting must also release the connect that is still waiting, or its caller would hang.
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    // The server did get a connection and saw it close, yet the log below has neither a
    // "Connected" line nor an error.
    ASSERT_TRUE(test::waitUntil([&] { return server.closed == 1; }));
    EXPECT_EQ(tab.state(), WsState::disconnected);
    EXPECT_EQ(lines(tab), (std::vector<std::string>{"sys:Connecting to " + server.url() + "…"}));
}

TEST_F(WsTabTest, HandshakeTimeOut) {
    test::FakeClock clock;
    // Accepts TCP connections but does not answer the WebSocket handshake, so the attempt can end
    // only by the time limit.
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost, 0);
    bool done = false;
    auto attempt = [&]() -> QCoro::Task<void> {
        co_await tab.connect("ws://127.0.0.1:" + std::to_string(silent.serverPort()));
        done = true;
    };
    auto running = attempt();
    ASSERT_TRUE(test::waitUntil([&] { return silent.hasPendingConnections(); }));
    // Stops one millisecond short of the limit, so the next advance shows exactly where it lies.
    clock.advance(WsTab::kConnectTimeoutMs - 1);
    EXPECT_EQ(tab.state(), WsState::connecting);
    clock.advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_EQ(tab.state(), WsState::disconnected);
    EXPECT_EQ(tab.messages().back().text, "No response after 15s. Correct URL? VPN?");
}

TEST_F(WsTabTest, RefusedConnection) {
    // Borrows a free port and gives it back, leaving an address where nothing listens.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const std::string url = "ws://127.0.0.1:" + std::to_string(probe.serverPort());
    probe.close();
    test::runTask(tab.connect(url));
    EXPECT_EQ(tab.state(), WsState::disconnected);
    // rfind with position 0 tests for a prefix; the error detail after it is left open.
    EXPECT_EQ(tab.messages().back().text.rfind("Couldn't connect: ", 0), 0u) << tab.messages().back().text;
}

TEST_F(WsTabTest, LogKeepsTheNewest1501) {
    connectTab();  // two status lines
    // No event loop runs between the sends, so no echoes enter the log: 2 + 1998 = 2000 lines,
    // which is still untrimmed.
    for (int i = 0; i < 1998; ++i) tab.send("m" + std::to_string(i));
    EXPECT_EQ(tab.messages().size(), 2000u);
    tab.send("last");
    EXPECT_EQ(tab.messages().size(), 1501u);
    EXPECT_EQ(tab.messages().back().text, "last");
    // The 2001st line cuts the log to the newest 1501, dropping 500: the two status lines and m0
    // to m497, so m498 is now the oldest.
    EXPECT_EQ(tab.messages().front().text, "m498");
}

TEST_F(WsTabTest, DisposedTabIgnoresEverything) {
    connectTab();
    int notified = 0;
    int ticks = 0;
    // Connected after connectTab, so both counters start at zero and would record just what
    // follows dispose.
    QObject::connect(&tab, &Observable::changed, [&] { ++notified; });
    QObject::connect(&tab.logTick(), &Observable::changed, [&] { ++ticks; });
    tab.dispose();
    EXPECT_TRUE(tab.disposed());
    EXPECT_FALSE(tab.send("x"));
    test::runTask(tab.connect(server.url()));
    // Waiting for the server to see the close gives late socket events time to arrive before the
    // counters are checked.
    ASSERT_TRUE(test::waitUntil([&] { return server.closed == 1; }));
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(tab.messages().size(), 2u);
}

}  // namespace
}  // namespace tolvex
