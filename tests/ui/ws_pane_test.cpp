// The WebSocket pane against a Python websockets echo server: connect, a JSON reply shown indented
// and copied as it arrived, the composer's keys, the log kept as typed, Clear, and Cancel while the
// opening handshake has no answer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTest>

#include "core/spawn.h"
#include "state/ws_tab.h"
#include "support/exec_workspace.h"
#include "support/peer_process.h"
#include "support/wait.h"
#include "ui/app_scope.h"
#include "ui/request/var_line_edit.h"
#include "ui/request/var_text_field.h"
#include "ui/request/ws_pane.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ds_button.h"

namespace tolvex {
namespace {

using test::pump;

TEST(WsAddressScheme, OnlyAMissingSchemeGetsWss) {
    const std::pair<const char*, const char*> cases[] = {
        {"echo.local/socket", "wss://echo.local/socket"},
        {"ws://h:1/x", "ws://h:1/x"},
        {"wss://h", "wss://h"},
        {"WSS://h", "WSS://h"},
        {"Ws://h", "Ws://h"},
        {"http://h", "wss://http://h"},
        {"ws:/h", "wss://ws:/h"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(wsAddressWithScheme(in), out) << in;
}

// One echo server serves the whole suite, while each test gets its own window, tab and pane. A
// test calls mountWs once, since TearDown deletes only the pane it made last.
class WsPaneTest : public ::testing::Test, public test::ExecWorkspace {
protected:
    // A missing Python module or a server that fails to start is recorded in skip_ rather than
    // reported as a failure; SetUp then turns it into a skip of each test.
    static void SetUpTestSuite() {
        const QString python = test::pythonWithModule("websockets");
        if (python.isEmpty()) {
            skip_ = "python3-websockets is not installed";
            return;
        }
        peer_ = std::make_unique<test::PeerProcess>();
        if (!peer_->start(python, {test::peersDir() + "/ws_echo_server.py"})) skip_ = peer_->error();
    }
    static void TearDownTestSuite() { peer_.reset(); }

    // The skip has to come first: without the Python module peer_ stays null, and the port lookup
    // below would dereference it. wsPort is what lets the tests write {{wsPort}} in an address
    // although the port is known only at run time.
    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
        environment.values.push_back(EnvVar{"wsPort", std::to_string(peer_->port()), true, false});
        environment.values.push_back(EnvVar{"apiKey", "k-123456789", true, true});
        open();
        window.resize(800, 600);
        AppScope::install(window, state);
        window.show();
    }
    // This also runs after a skipped SetUp, when pane and tab are still null; deleting a null pane
    // is harmless and tab is checked. The pane goes before its tab is disposed, and deleting it
    // also takes it out of window's children, so window won't delete it again.
    void TearDown() override {
        delete pane;
        pane = nullptr;
        if (tab) tab->dispose();
        pump();
    }

    WsPane* mountWs(const std::string& url) {
        tab = std::make_shared<WsTab>(url);
        pane = new WsPane(state, tab, &window);
        pane->setGeometry(0, 0, 780, 580);
        pane->show();
        pump();
        return pane;
    }

    // Needs a connected tab, because the composer is disabled otherwise. It returns without
    // waiting for the echo, so callers poll the log themselves.
    void typeAndEnter(const QString& text) {
        QPlainTextEdit* c = pane->composer();
        c->setFocus();
        QTest::keyClicks(c, text);
        QTest::keyClick(c, Qt::Key_Return);
        pump();
    }

    static inline std::string skip_;
    static inline std::unique_ptr<test::PeerProcess> peer_;
    QWidget window;
    std::shared_ptr<WsTab> tab;
    WsPane* pane = nullptr;
};

TEST_F(WsPaneTest, ConnectsSendsShowsJsonIndentedAndCopiesItRaw) {
    // The port reference stays unresolved in the log and in tab->url; only the connection itself
    // uses the real number.
    mountWs("ws://127.0.0.1:{{wsPort}}");
    EXPECT_EQ(pane->statusText(), "Disconnected · 0 message(s)");
    EXPECT_TRUE(pane->emptyTextShown());
    EXPECT_FALSE(pane->composer()->isEnabled());
    EXPECT_EQ(pane->connectButton()->label(), "Connect");
    pane->connectButton()->tap();
    QTRY_COMPARE_WITH_TIMEOUT(tab->state(), WsState::connected, 20000);
    EXPECT_EQ(pane->connectButton()->label(), "Disconnect");
    EXPECT_EQ(pane->connectButton()->options().variant, DsButtonVariant::danger);
    EXPECT_FALSE(pane->addressField()->edit()->isEnabled());
    EXPECT_TRUE(pane->composer()->isEnabled());
    // The log names the address as typed.
    EXPECT_EQ(tab->messages().front().text, "Connecting to ws://127.0.0.1:{{wsPort}}…");
    EXPECT_EQ(tab->url, "ws://127.0.0.1:{{wsPort}}");

    // Only blanks: nothing is sent and they stay.
    pane->composer()->setPlainText(QStringLiteral("   "));
    // Calling send() directly shows that the blank check sits there and not just in the key
    // handling.
    pane->send();
    EXPECT_EQ(pane->composer()->toPlainText(), "   ");
    pane->composer()->clear();

    typeAndEnter(QStringLiteral("json"));
    EXPECT_TRUE(pane->composer()->toPlainText().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!tab->messages().empty() && tab->messages().back().kind == "in", 20000);
    pump();
    // The log also holds the "Connecting to" entry, but the count takes in only the sent "json"
    // and its reply, hence 2.
    EXPECT_EQ(pane->statusText(), "Connected · 2 message(s)");
    QWidget* last = pane->row(pane->builtRows() - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->objectName(), "wsRow-in");
    auto* text = last->findChild<QLabel*>(QStringLiteral("wsRowText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "{\n  \"id\": 7,\n  \"tags\": [\n    \"a\",\n    \"b\"\n  ]\n}");
    auto* copy = last->findChild<DsIconButton*>(QStringLiteral("wsCopy"));
    ASSERT_NE(copy, nullptr);
    copy->tap();
    // The row's label shows the indented form, so the copy has to come from the message as
    // received, on one line.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), R"({"id":7,"tags":["a","b"]})");

    // Shift+Enter breaks the line; a secret reference goes out resolved and is logged as typed.
    QPlainTextEdit* c = pane->composer();
    c->setFocus();
    const int oneLine = c->height();
    QTest::keyClicks(c, QStringLiteral("key"));
    QTest::keyClick(c, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(c, QStringLiteral("{{apiKey}}"));
    EXPECT_EQ(c->toPlainText(), "key\n{{apiKey}}");
    EXPECT_GT(c->height(), oneLine);  // the composer grew by a line
    const int twoLines = c->height();
    // Eight and ten lines are both past the limit of six, so equal heights prove the cap.
    c->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8"));
    pump();
    const int capped = c->height();
    c->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10"));
    pump();
    EXPECT_EQ(c->height(), capped);  // six lines at most, then it scrolls
    EXPECT_GT(capped, twoLines);
    c->setPlainText(QStringLiteral("key\n{{apiKey}}"));
    c->moveCursor(QTextCursor::End);
    QTest::keyClick(c, Qt::Key_Return);
    // The earlier JSON reply already makes the last entry "in", so the kind alone would pass at
    // once. The size check holds the wait until the new message and its echo are both logged.
    QTRY_VERIFY_WITH_TIMEOUT(tab->messages().back().kind == "in" && tab->messages().size() >= 6, 20000);
    const auto& log = tab->messages();
    EXPECT_EQ(log[log.size() - 2].kind, "out");
    EXPECT_EQ(log[log.size() - 2].text, "key\n{{apiKey}}");
    EXPECT_EQ(log.back().text, "key\nk-123456789");  // what the server got back

    // Clear: the count restarts and the empty text shows; the next entry is the only row.
    pane->clearButton()->tap();
    pump();
    EXPECT_EQ(pane->statusText(), "Connected · 0 message(s)");
    EXPECT_TRUE(pane->emptyTextShown());
    EXPECT_TRUE(pane->clearButton()->isHidden());
    typeAndEnter(QStringLiteral("again"));
    // The two entries are "again" and its echo; the row count below then shows that no row from
    // before Clear survived.
    QTRY_COMPARE_WITH_TIMEOUT(tab->messages().size(), std::size_t(2), 20000);
    pump();
    EXPECT_EQ(pane->builtRows(), 2);

    // Disconnect from the button.
    pane->connectButton()->tap();
    QTRY_COMPARE_WITH_TIMEOUT(tab->state(), WsState::disconnected, 20000);
    EXPECT_EQ(pane->connectButton()->label(), "Connect");
    EXPECT_TRUE(pane->addressField()->edit()->isEnabled());
}

TEST_F(WsPaneTest, CancelWhileConnectingReturnsToDisconnected) {
    // A server that takes the connection and never answers the opening handshake.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    mountWs("ws://127.0.0.1:" + std::to_string(silent.serverPort()) + "/socket");
    pane->connectButton()->tap();
    QTRY_COMPARE_WITH_TIMEOUT(tab->state(), WsState::connecting, 20000);
    EXPECT_EQ(pane->connectButton()->label(), "Cancel");
    EXPECT_EQ(pane->statusText(), "Connecting… · 0 message(s)");
    // The task is started without waiting for it; the polling below runs the event loop until the
    // state changes.
    spawn(pane->toggleConnect(), "cancel");
    QTRY_COMPARE_WITH_TIMEOUT(tab->state(), WsState::disconnected, 20000);
    pump();
    EXPECT_EQ(pane->connectButton()->label(), "Connect");
    EXPECT_EQ(pane->statusText(), "Disconnected · 0 message(s)");
}

TEST_F(WsPaneTest, AnAddressWithoutSchemeGetsWssAndAnEmptyOneDoesNothing) {
    mountWs("");
    // The checks follow with no polling, so they rely on runTask returning only once the task is
    // done. An empty address leaves no log entry at all.
    test::runTask(pane->toggleConnect());
    EXPECT_TRUE(tab->messages().empty());
    EXPECT_EQ(tab->state(), WsState::disconnected);
    // No TLS server listens there: the attempt fails, but the address it tried is wss://.
    pane->addressField()->edit()->setText(QStringLiteral("127.0.0.1:{{wsPort}}/x  "));
    test::runTask(pane->toggleConnect());
    ASSERT_FALSE(tab->messages().empty());
    EXPECT_EQ(tab->messages().front().text, "Connecting to wss://127.0.0.1:{{wsPort}}/x…");
    // The scheme is added for the attempt only; the stored address stays without it.
    EXPECT_EQ(tab->url, "127.0.0.1:{{wsPort}}/x");
    EXPECT_EQ(tab->state(), WsState::disconnected);
}

}  // namespace
}  // namespace tolvex
