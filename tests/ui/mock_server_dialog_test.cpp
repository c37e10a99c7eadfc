// The mock server dialog over a real workspace: the real server on an ephemeral port, curl as the
// client, a port already taken, a port that is not a number, and the dialog reopened while the
// server runs.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

#include "services/mock/mock_service.h"
#include "services/storage/app_config.h"
#include "support/exec_workspace.h"
#include "core/spawn.h"
#include "support/ui_task_capture.h"
#include "ui/app_scope.h"
#include "ui/dialogs/mock_server_dialog.h"
#include "l10n/strings.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/theme/fonts.h"
#include "ui/theme/ui_scale.h"
#include "ui/widgets/overlay_host.h"

using namespace tolvex;
using tolvex::test::pumpEvents;

namespace {

// Runs the mock server dialog against the process-wide MockService and sends it real traffic.
// openWith() fills and opens a workspace, showBody() launches the dialog and returns its body, and
// a test then types a port and runs toggle() until it finishes. The same toggle() starts and stops
// the server, so the outcome depends on the state it finds. The server outlives the dialog, so the
// destructor closes overlays first, lets their coroutines end, and then stops a server that is
// still running.
class MockDialogTest : public ::testing::Test, public test::ExecWorkspace {
protected:
    MockDialogTest() {
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
    }
    // The example response goes into the collection before open(true). Routes come from examples:
    // without one, the saved request gives an empty route list, which the last test relies on.
    void openWith(bool withExample) {
        RequestData users = test::getRequest("{{baseUrl}}/users");
        const std::string id = addRequest("List users", users);
        if (withExample)
            collection.items.back().responsesRaw.push_back(
                *tryDecode(R"({"name": "ok", "code": 200, "body": "[{\"id\": 1}]"})"));
        (void)id;
        open(true);
        AppScope::install(window, state);
        window.resize(1000, 700);
        window.show();
        pumpEvents();
    }
    // This body runs before the window and the base class are destroyed, so state is still usable
    // here. The loop ends because close() takes the route off the top of the stack.
    ~MockDialogTest() override {
        while (OverlayRoute* r = OverlayHost::of(&window).top()) r->close();
        pumpEvents();
        // The service is a singleton, so a server left running would make the next test's dialog
        // open as ACTIVE.
        if (MockService::instance().running()) test::runTask(state.stopMockServer());
    }
    // The dialog's coroutine lasts as long as the dialog is open, so it is spawned rather than
    // awaited, and pumping events lets it appear. Returns null when no overlay opened; callers
    // assert on that before using the body.
    MockServerDialogBody* showBody() {
        spawn(showMockServer(&window, state), "test dialog");
        pumpEvents();
        OverlayRoute* top = OverlayHost::of(&window).top();
        return top ? top->findChild<MockServerDialogBody*>() : nullptr;
    }
    QWidget window;
};

// The parser trims the ends and demands digits, but leaves the range alone. An empty optional
// means "not a number", which keeps it apart from 0, a valid request for any free port.
TEST(MockPortText, OnlyADecimalNumberIsAPort) {
    EXPECT_EQ(mockPortFromText(QStringLiteral(" 8080 ")), 8080);
    EXPECT_EQ(mockPortFromText(QStringLiteral("0")), 0);
    EXPECT_EQ(mockPortFromText(QStringLiteral("70000")), 70000) << "out of range: the server's start reports it";
    // The less obvious entries are full-width digits, which Unicode counts as digits, and
    // 99999999999, which is too large for a 32-bit int.
    for (const char* bad : {"", "  ", "80a", "-1", "8 0", "0x50", "１２３", "99999999999"})
        EXPECT_EQ(mockPortFromText(QString::fromUtf8(bad)), std::nullopt) << bad;
}

TEST_F(MockDialogTest, CurlToTheStartedServerCountsAHitOnItsRoute) {
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) GTEST_SKIP() << "no curl on this machine";
    openWith(true);
    MockServerDialogBody* body = showBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->badgeText(), QStringLiteral("OFF"));
    EXPECT_EQ(body->toggleButton()->label(), QStringLiteral("Start"));
    // A list holding one empty string means one route with no hit text. An empty list would mean
    // no routes at all.
    EXPECT_EQ(body->hitTexts(), QStringList{QString()});
    // The route's path is its title, in the monospaced family.
    auto* route = body->findChild<DsListRow*>(QStringLiteral("mockRoute"));
    ASSERT_NE(route, nullptr);
    DsLabel* title = nullptr;  // DsLabel has no meta-object of its own: findChild cannot tell it
    // The first DsLabel found in the row is taken as the title, so this depends on the title
    // coming before any other label in the row.
    for (QWidget* w : route->findChildren<QWidget*>())
        if (!title) title = dynamic_cast<DsLabel*>(w);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("/users"));
    EXPECT_EQ(title->drawnFont().families().value(0), QString::fromLatin1(kMonoFontFamily));
    EXPECT_EQ(title->drawnFont().pointSizeF(), uiFont(12.5).pointSizeF());
    const int storedPort = AppConfig::mockPort();
    // Port 0 lets the system pick a free port, so the test cannot collide with another program.
    // The real number is read back from the service after the start.
    body->portField()->setText(QStringLiteral("0"));
    test::runTask(body->toggle());
    ASSERT_TRUE(MockService::instance().running()) << body->errorText().toStdString();
    EXPECT_EQ(body->badgeText(), QStringLiteral("ACTIVE"));
    EXPECT_EQ(body->toggleButton()->label(), QStringLiteral("Stop"));
    EXPECT_TRUE(body->portField()->isReadOnly());
    const int port = MockService::instance().port();
    EXPECT_EQ(body->baseUrl(), QStringLiteral("http://localhost:") + QString::number(port));
    EXPECT_EQ(AppConfig::mockPort(), storedPort) << "a start on any free port keeps the stored port";

    QProcess client;
    client.start(curl, {QStringLiteral("-s"), QStringLiteral("http://127.0.0.1:%1/users").arg(port)});
    // The QTRY macros keep processing events while they wait, so the process and the dialog can
    // both make progress.
    QTRY_VERIFY_WITH_TIMEOUT(client.state() == QProcess::NotRunning, 20000);
    // The example's body is a JSON string, so curl receives it unescaped: [{\"id\": 1}] in the
    // source becomes [{"id": 1}] on the wire.
    EXPECT_EQ(client.readAllStandardOutput(), QByteArray("[{\"id\": 1}]"));
    // The dialog may learn of the hit after curl has its answer, so the count is polled instead of
    // compared once.
    QTRY_COMPARE_WITH_TIMEOUT(body->hitTexts(), QStringList{QStringLiteral("1 hit(s)")}, 10000);
    EXPECT_TRUE(body->lastLine().contains(QStringLiteral("/users"))) << body->lastLine().toStdString();

    test::runTask(body->toggle());
    EXPECT_FALSE(MockService::instance().running());
    EXPECT_EQ(body->badgeText(), QStringLiteral("OFF"));
    EXPECT_EQ(body->hitTexts(), QStringList{QString()}) << "hits show only while the server runs";
    EXPECT_TRUE(body->lastLine().isEmpty());
}

TEST_F(MockDialogTest, ABusyPortShowsTheErrorAndKeepsTheSetting) {
    openWith(false);
    // A stored port chosen for this test shows that the field opens with the setting, and later
    // that the failed start did not overwrite it.
    AppConfig::setMockPort(9321);
    QTcpServer taken;
    // The system picks the port and this socket holds it until the test ends, so the dialog's
    // attempt to listen on it must fail.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    MockServerDialogBody* body = showBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->portField()->text(), QStringLiteral("9321"));
    body->portField()->setText(QString::number(taken.serverPort()));
    test::runTask(body->toggle());
    EXPECT_FALSE(MockService::instance().running());
    EXPECT_TRUE(body->errorText().contains(QString::number(taken.serverPort()))) << body->errorText().toStdString();
    EXPECT_EQ(AppConfig::mockPort(), 9321);
    EXPECT_EQ(body->badgeText(), QStringLiteral("OFF"));
    EXPECT_FALSE(body->busy());
    EXPECT_TRUE(body->toggleButton()->interactive()) << "a failed start leaves Start usable";
}

TEST_F(MockDialogTest, APortThatIsNotANumberIsRefusedWithAMessage) {
    openWith(false);
    AppConfig::setMockPort(9322);
    MockServerDialogBody* body = showBody();
    ASSERT_NE(body, nullptr);
    // A lenient parser could read 80 from this text. mockPortFromText() gives no value for it, so
    // the dialog refuses before any server starts.
    body->portField()->setText(QStringLiteral("80a"));
    test::runTask(body->toggle());
    EXPECT_FALSE(MockService::instance().running()) << "no silent fall-back to 8787";
    EXPECT_EQ(body->errorText(), QStringLiteral("The port must be a number, such as 8787"));
    EXPECT_EQ(AppConfig::mockPort(), 9322);
}

TEST_F(MockDialogTest, NoRoutesStillStartsAndReopeningShowsTheRunningServer) {
    openWith(false);
    MockServerDialogBody* body = showBody();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->hitTexts().isEmpty());
    body->portField()->setText(QStringLiteral("0"));
    test::runTask(body->toggle());
    ASSERT_TRUE(MockService::instance().running());
    while (OverlayRoute* r = OverlayHost::of(&window).top()) r->close();
    pumpEvents();
    EXPECT_TRUE(MockService::instance().running()) << "closing the dialog leaves the server running";

    // The earlier body belonged to the closed dialog, so the pointer is replaced. The new body has
    // to take its state from the running service, since nothing was toggled in it.
    body = showBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->badgeText(), QStringLiteral("ACTIVE"));
    EXPECT_TRUE(body->portField()->isReadOnly());
    EXPECT_EQ(body->toggleButton()->label(), QStringLiteral("Stop"));
    EXPECT_EQ(body->baseUrl(), QStringLiteral("http://localhost:") + QString::number(MockService::instance().port()));
    auto* heading = body->findChild<QLabel*>(QStringLiteral("mockRoutesHeading"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), QStringLiteral("AVAILABLE ROUTES (0)"));
    EXPECT_NE(body->findChild<QLabel*>(QStringLiteral("mockNoRoutes")), nullptr);
}

}  // namespace
