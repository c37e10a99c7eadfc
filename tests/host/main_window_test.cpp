/*
 * Drives a real MainWindow holding an AppRoot and checks what comes out: whether closing asks
 * about unsaved tabs, which attention calls are sent, whether appearance changes apply at once,
 * and how MCP questions are answered. The fixture builds the state and a recording channel, passes
 * both to the root, and hands the root to the window. Dialogs are looked up by object name, either
 * among the top-level widgets or in the root's overlay. They come and go through the event loop,
 * so the tests wait for a condition before they touch one. The MCP hooks sit on a process-wide
 * service, so they must not outlive the root that set them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "host/main_window.h"
#include "platform/attention_channel.h"
#include "services/mcp_server/mcp_service.h"
#include "state/app_state.h"
#include "support/fake_clock.h"
#include "support/tab_fixtures.h"
#include "support/temp_dirs.h"
#include "support/ui_task_capture.h"
#include "support/wait.h"
#include "ui/app_root.h"
#include "ui/app_scope.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/overlay_host.h"

using namespace tolvex;

namespace {

// Stores the calls in order instead of carrying them out, so tests can check both sequence and
// arguments.
class RecordingChannel : public AttentionChannel {
public:
    void invoke(const std::string& method, const Json& arguments) override { calls.push_back({method, arguments}); }
    std::vector<std::pair<std::string, Json>> calls;
};

// Looks at visible widgets only, so a dialog that is closed but not yet deleted is not taken for
// an open one.
QDialog* unsavedDialog() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QStringLiteral("unsavedTabsDialog") && w->isVisible()) return qobject_cast<QDialog*>(w);
    }
    return nullptr;
}

}  // namespace

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The root has no delete of its own in this fixture: once set on the window it goes when
        // the window goes.
        root = new AppRoot(state, channel);
        window = new MainWindow;
        window->setRoot(root);
        window->show();
    }
    // A test may delete the window itself; the QPointer is then null and this delete does nothing.
    // It runs before the members are destroyed, so the state and channel outlive the root that
    // uses them.
    void TearDown() override { delete window.data(); }

    void addDirty(const std::string& title) {
        auto tab = lookup.requestTab(title);
        tab->markDirty();
        state.tabsState().append(tab);
    }
    void clickInDialog(const char* button) {
        ASSERT_TRUE(test::waitUntil([] { return unsavedDialog() != nullptr; }));
        // The click can lead to the dialog's deletion, so it is held by a QPointer, which turns
        // null at that moment instead of dangling.
        QPointer<QDialog> dialog = unsavedDialog();
        auto* b = dialog->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_TRUE(b);
        b->click();
        // The answer is handled once the dialog is gone.
        ASSERT_TRUE(test::waitUntil([&] { return dialog.isNull(); }));
    }

    test::FakeLookup lookup;
    test::TempDataDir data;
    AppState state;
    RecordingChannel channel;
    AppRoot* root = nullptr;
    QPointer<MainWindow> window;
};

TEST_F(MainWindowTest, ClosesAtOnceWithoutUnsavedTabs) {
    window->close();
    EXPECT_TRUE(test::waitUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(unsavedDialog(), nullptr);
}

TEST_F(MainWindowTest, CancelKeepsTheWindowAndDiscardCloses) {
    addDirty("a");
    addDirty("b");
    window->close();
    ASSERT_TRUE(test::waitUntil([] { return unsavedDialog() != nullptr; }));
    // The space after the 2 matters: without it a count of 20 would match as well.
    EXPECT_TRUE(unsavedDialog()->findChild<QLabel*>(QStringLiteral("body"))->text().contains(QStringLiteral("There are 2 ")));
    clickInDialog("cancel");
    EXPECT_TRUE(window->isVisible());

    // Cancelling must not switch the question off, so the second close has to ask again.
    window->close();
    clickInDialog("discard");
    EXPECT_TRUE(test::waitUntil([&] { return !window->isVisible(); }));
}

TEST_F(MainWindowTest, DismissingTheDialogKeepsTheWindow) {
    addDirty("a");
    window->close();
    ASSERT_TRUE(test::waitUntil([] { return unsavedDialog() != nullptr; }));
    QPointer<QDialog> dialog = unsavedDialog();
    // Rejecting is what the Escape key does to a QDialog; it has to count as cancel, not as
    // discard.
    dialog->reject();
    ASSERT_TRUE(test::waitUntil([&] { return dialog.isNull(); }));
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, FailedSaveKeepsTheWindowAndSaysWhy) {
    addDirty("Login");
    window->close();
    clickInDialog("save");
    // The failure is shown in a message box of its own, apart from the unsaved-tabs dialog, which
    // is already gone by now.
    auto box = [] () -> QMessageBox* {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* m = qobject_cast<QMessageBox*>(w); m && m->isVisible()) return m;
        }
        return nullptr;
    };
    ASSERT_TRUE(test::waitUntil([&] { return box() != nullptr; }));
    EXPECT_TRUE(box()->text().contains(QStringLiteral("Login")));
    EXPECT_TRUE(window->isVisible());
    // Closes the box so that it does not stay open into the teardown.
    box()->accept();
}

TEST_F(MainWindowTest, RootInstallsScopeAndAttentionHooks) {
    EXPECT_EQ(AppScope::maybeRead(root), &state);
    QWidget orphan;
    EXPECT_EQ(AppScope::maybeRead(&orphan), nullptr);
    ASSERT_FALSE(channel.calls.empty());
    // The root asked for permission while the fixture set it up, before the test did anything.
    EXPECT_EQ(channel.calls.front().first, "requestPermission");
    ASSERT_TRUE(state.notifyHook());
    // The state knows only its hook; the root turns the call into a notify on the channel.
    state.notifyHook()("Listo", "GET /users");
    EXPECT_EQ(channel.calls.back().first, "notify");
    EXPECT_EQ(channel.calls.back().second, Json({{"title", "Listo"}, {"body", "GET /users"}}));
}

TEST_F(MainWindowTest, AppearanceChangesApplyLive) {
    const qreal before = QApplication::font().pointSizeF();
    state.setUiScale(1.5);
    EXPECT_NEAR(QApplication::font().pointSizeF(), before * 1.5, 0.01);
    // The font belongs to the whole application, so the scale goes back to 1.0 before anything
    // else uses it.
    state.setUiScale(1.0);
    state.setLanguage("es");
    EXPECT_EQ(root->resolvedLocale(), "es");
    state.setLanguage("en");
    EXPECT_EQ(root->resolvedLocale(), "en");
    state.setThemeMode("dark");
    // Lightness runs from 0 to 255, so 128 splits dark from light without fixing exact theme
    // colours.
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 128);
    state.setThemeMode("light");
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 128);
}

TEST_F(MainWindowTest, McpQuestionsGoThroughTheWindowUntilItIsGone) {
    McpService& mcp = McpService::instance();
    ASSERT_TRUE(mcp.noticeHook && mcp.confirmHook && mcp.oauthApproveHook);
    // The pointer argument is never read; it only lets the compiler deduce T, as a templated
    // lambda can't be called with a plain explicit type. The search covers the topmost overlay
    // route and gives null when none is open.
    const auto inTopDialog = [this]<typename T>(const char* name, T*) -> T* {
        OverlayRoute* route = OverlayHost::of(root).top();
        return route ? route->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    };

    // The notice speaks the user's language.
    for (const auto& [language, title] : {std::pair<std::string, std::string>{"es", "Tolvex · Claude quiere ejecutar"},
                                          {"en", "Tolvex · Claude wants to run"}}) {
        state.setLanguage(language);
        channel.calls.clear();
        // The text mixes both kinds of line end on purpose: either one must become a single
        // separator in the notification body.
        mcp.noticeHook("create_request\nname=x\r\nenv=prod");
        ASSERT_EQ(channel.calls.size(), 2u);
        EXPECT_EQ(channel.calls[0].first, "bounce");
        EXPECT_EQ(channel.calls[1].first, "notify");
        EXPECT_EQ(channel.calls[1].second, Json({{"title", title}, {"body", "create_request · name=x · env=prod"}}));
    }

    // The question stays unanswered until a button is tapped, so the task is captured and its
    // result read later.
    auto decision = test::capture(mcp.confirmHook("delete_request", "DELETE x"));
    ASSERT_TRUE(test::waitUntil([&] { return inTopDialog("mcpAllowSession", (DsButton*)nullptr) != nullptr; }));
    inTopDialog("mcpAllowSession", (DsButton*)nullptr)->tap();
    ASSERT_TRUE(test::waitUntil([&] { return decision->done; }));
    EXPECT_EQ(*decision->value, McpDecision::allowSession);

    // Drops what the first question sent, so that the first call seen below belongs to the
    // approval: it brings the window forward.
    channel.calls.clear();
    auto approved = test::capture(mcp.oauthApproveHook("Claude Code", "http://127.0.0.1:4000/cb"));
    ASSERT_TRUE(test::waitUntil([&] { return inTopDialog("mcpOAuthAuthorize", (DsButton*)nullptr) != nullptr; }));
    ASSERT_FALSE(channel.calls.empty());
    EXPECT_EQ(channel.calls.front().first, "activate");
    inTopDialog("mcpOAuthAuthorize", (DsButton*)nullptr)->tap();
    ASSERT_TRUE(test::waitUntil([&] { return approved->done; }));
    EXPECT_TRUE(*approved->value);

    // With the root view gone its hooks are taken back, and a copy still held answers no at once.
    const auto confirm = mcp.confirmHook;
    const auto approve = mcp.oauthApproveHook;
    delete window.data();
    EXPECT_FALSE(mcp.confirmHook || mcp.noticeHook || mcp.oauthApproveHook);
    // No dialog can open any more, so both tasks must finish by themselves, with deny and false.
    auto late = test::capture(confirm("run_request", "GET /"));
    auto lateApproval = test::capture(approve("x", "http://127.0.0.1:1/cb"));
    ASSERT_TRUE(test::waitUntil([&] { return late->done && lateApproval->done; }));
    EXPECT_EQ(*late->value, McpDecision::deny);
    EXPECT_FALSE(*lateApproval->value);
}
