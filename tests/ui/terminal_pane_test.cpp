// The terminal panel over a stand-in host view: pills, the kept views, the exited bar and the
// theme the sessions send; and the window's keys while a terminal has focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "platform/native_views.h"
#include "l10n/strings.h"
#include "services/storage/app_config.h"
#include "state/app_state.h"
#include "support/temp_dirs.h"
#include "support/wait.h"
#include "ui/panes/terminal_pane.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"

using namespace tolvex;

namespace {

// Stands in for the host: records each view's channel calls and lets the test answer.
struct PaneFakeHost {
    // Each view the panel makes gets its own channel, named from the prefix and the view's id. The
    // name and the creation arguments are appended in step, so index 0 in both lists is the first
    // session opened. The factory and the handlers capture `this`, so none of them may be called
    // once this object is gone.
    PaneFakeHost() {
        NativeViews::registerFactory("TolvexTerminal", TerminalSession::kViewType, [this](std::int64_t id, const Json& args) {
            const std::string name = TerminalSession::kChannelPrefix + std::to_string(id);
            channels.push_back(name);
            created.push_back(args);
            MethodChannels::instance().setHandler(MethodChannels::Side::host, name, [this, name](const std::string& m, const Json& a) {
                calls.push_back({name, m, a});
                // Answering with a JSON null, not an empty optional, gives the caller a reply that
                // merely carries no value.
                return std::optional<Json>(Json(nullptr));
            });
            auto* view = new QWidget;
            view->setObjectName(QString::fromStdString(name));
            return view;
        });
    }
    // Clears every handler this host registered, since each one holds a pointer to it.
    ~PaneFakeHost() {
        for (const auto& c : channels) MethodChannels::instance().setHandler(MethodChannels::Side::host, c, nullptr);
        // The factory outlives the test in the process: a later test that opens the terminal
        // panel gets a plain view instead of calling into this destroyed host.
        NativeViews::registerFactory("TolvexTerminal", TerminalSession::kViewType,
                                     [](std::int64_t, const Json&) { return new QWidget; });
    }
    // Plays the host speaking to a session: the call goes to the handler on the app side of that
    // view's channel. `at` throws if no view with that index has been created yet.
    void say(size_t view, const std::string& method, const Json& arguments) {
        MethodChannels::instance().call(MethodChannels::Side::app, channels.at(view), method, arguments);
    }
    struct Call {
        std::string channel;
        std::string method;
        Json arguments;
    };
    std::vector<std::string> channels;
    std::vector<Json> created;
    std::vector<Call> calls;
};

// Member order matters. `state` is declared last and so destroyed first, while the fake host and
// its channel handlers still exist for any call its sessions make on the way out.
class TerminalPane : public ::testing::Test {
protected:
    // Fixes the theme, scale and language, because the tests compare English texts and token
    // colours. It runs after the members are built, so `state` already exists here.
    void SetUp() override {
        AppConfig::resetForTests();
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
    }
    test::TempDataDir data;
    PaneFakeHost host;
    AppState state;
};

}  // namespace

TEST_F(TerminalPane, ShowsNothingWithoutSessions) {
    TerminalPanel panel(state);
    EXPECT_EQ(panel.shownView(), nullptr);
    EXPECT_TRUE(panel.pills().isEmpty());
    // The panel is never shown, so plain visibility would be false anyway; `isVisibleTo` asks
    // whether the strip would appear if the panel did.
    EXPECT_EQ(panel.findChild<QWidget*>("terminal-strip")->isVisibleTo(&panel), false);
}

TEST_F(TerminalPane, PillsSelectAndKillWhileEveryViewStaysAlive) {
    TerminalPanel panel(state);
    panel.resize(800, 300);
    panel.show();
    auto first = state.newTerminalSession();
    auto second = state.newTerminalSession();
    ASSERT_EQ(host.channels.size(), 2u);
    EXPECT_EQ(host.created[0]["cwd"], first->workingFolder());
    EXPECT_EQ(host.created[0]["args"], Json::array({"-l", "-i"}));
    EXPECT_EQ(host.created[0]["env"]["TERM"], "xterm-256color");
    // Kept to prove later that switching sessions reuses this widget; a new native view would mean
    // a new shell.
    QWidget* firstNative = panel.viewOf(first.get())->nativeView();
    EXPECT_EQ(panel.shownView()->session(), second);

    test::pump();
    QList<SessionPill*> pills = panel.pills();
    ASSERT_EQ(pills.size(), 2);
    EXPECT_EQ(pills[0]->shownTitle(), "Terminal");
    EXPECT_FALSE(pills[0]->active());
    QTest::mouseClick(pills[0], Qt::LeftButton, {}, QPoint(10, 10));
    test::pump();
    EXPECT_EQ(state.terminalSession(), first);
    EXPECT_EQ(panel.shownView()->session(), first);
    EXPECT_EQ(panel.viewOf(first.get())->nativeView(), firstNative);  // the same shell

    // A long title is cut; a blank one is ignored.
    host.say(0, "title", Json{{"title", std::string(300, 'x')}});
    host.say(0, "title", Json{{"title", "  "}});
    test::pump();
    pills = panel.pills();
    // The full 300 characters stay in the title. What is limited is the pill's width, at most 140
    // + 60 = 200 pixels.
    EXPECT_EQ(pills[0]->shownTitle(), QString(300, QLatin1Char('x')));
    EXPECT_LE(pills[0]->sizeHint().width(), 140 + 60);

    // Killing through the pill's button: the view goes, and its native view with it.
    QPointer<QWidget> gone = firstNative;
    auto* kill = pills[0]->findChild<DsIconButton*>("terminal-pill-kill");
    ASSERT_NE(kill, nullptr);
    QTest::mouseClick(kill, Qt::LeftButton, {}, kill->rect().center());
    // The QPointer turns null when the widget is destroyed, which may take some turns of the event
    // loop, hence the wait.
    EXPECT_TRUE(test::waitUntil([&] { return gone.isNull(); }));
    EXPECT_EQ(state.terminals().size(), 1u);
    EXPECT_EQ(panel.shownView()->session(), second);
    EXPECT_TRUE(first->disposed());
}

TEST_F(TerminalPane, TheExitedBarNamesTheCodeAndRestartClearsItAtOnce) {
    TerminalPanel panel(state);
    panel.show();
    auto session = state.newTerminalSession();
    SessionView* view = panel.shownView();
    EXPECT_FALSE(view->exitedBar()->isVisibleTo(view));
    host.say(0, "exited", Json{{"code", 1}});
    test::pump();
    EXPECT_TRUE(view->exitedBar()->isVisibleTo(view));
    EXPECT_EQ(view->exitedText(), "The shell exited (code 1).");
    EXPECT_TRUE(panel.pills()[0]->showsExitDot());
    // A code that isn't a number shows as "?". The text is read without pumping, so it must change
    // within the call itself.
    host.say(0, "exited", Json{{"code", "x"}});
    EXPECT_EQ(view->exitedText(), "The shell exited (code ?).");

    auto* restart = view->findChild<DsButton*>("terminal-restart");
    ASSERT_NE(restart, nullptr);
    QTest::mouseClick(restart, Qt::LeftButton, {}, restart->rect().center());
    test::pump();
    // The fake host only records the restart and never reports a new shell, so the bar and the dot
    // must clear from the click alone.
    EXPECT_FALSE(view->exitedBar()->isVisibleTo(view));
    EXPECT_FALSE(panel.pills()[0]->showsExitDot());
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls.back().method, "restart");
}

TEST_F(TerminalPane, SendsTheThemeOnceAsHexOfTheTokens) {
    TerminalPanel panel(state);
    panel.show();
    // With a single session, every recorded call belongs to its view, so counting over all
    // channels counts what that one view was sent.
    state.newTerminalSession();
    SessionView* view = panel.shownView();
    const Vx vx = Vx::of(view);
    int themes = 0;
    Json sent;
    for (const auto& c : host.calls)
        if (c.method == "setTheme") {
            ++themes;
            sent = c.arguments;
        }
    EXPECT_EQ(themes, 1);
    EXPECT_EQ(sent["bg"], terminalHexColor(vx.surface).toStdString());
    EXPECT_EQ(sent["fg"], terminalHexColor(vx.text).toStdString());
    // Each channel takes two lower-case digits with a leading zero: 1 becomes 01, 0xab stays ab
    // and 255 becomes ff.
    EXPECT_EQ(terminalHexColor(QColor(1, 0xab, 255)), "#01abff");
}
