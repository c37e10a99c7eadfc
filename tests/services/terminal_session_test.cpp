// A terminal session's side of the channel to its view: what it sends, what it takes from the
// host, and the environment its shells get.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/native_views.h"
#include "services/terminal/terminal_session.h"

using namespace tolvex;

namespace {

// The host's end of view 7's channel.
class SessionHostEnd {
public:
    // The handler records each call in order and answers with a present JSON null, so a test can
    // check both what was sent and in what sequence.
    SessionHostEnd() {
        MethodChannels::instance().setHandler(MethodChannels::Side::host, name, [this](const std::string& m, const Json& a) {
            calls.emplace_back(m, a);
            return std::optional<Json>(Json(nullptr));
        });
    }
    // The handler captures this, while the channel registry is reached through a global instance,
    // so it must be taken out before this object goes.
    ~SessionHostEnd() { MethodChannels::instance().setHandler(MethodChannels::Side::host, name, nullptr); }
    // Goes to the app side of the same channel, the side whose handler the session drops on
    // dispose.
    void fromHost(const std::string& method, const Json& arguments) {
        MethodChannels::instance().call(MethodChannels::Side::app, name, method, arguments);
    }
    int count(const std::string& method) const {
        return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.first == method; }));
    }
    // Must name the same view as attach(7) in the tests. With another number the session would
    // talk on a channel nobody records here.
    const std::string name = "tolvex/terminal_7";
    std::vector<std::pair<std::string, Json>> calls;
};

}  // namespace

TEST(TerminalSession, QueuesTextAndThemeUntilAttachThenSendsThemOnce) {
    // Declared before the session and so destroyed after it: a call the session makes while it
    // goes away still finds this handler.
    SessionHostEnd host;
    TerminalSession session("/work");
    session.sendText("a");
    session.sendText("b");
    session.focus();  // dropped: no view yet
    session.setTheme("#000000", "#ffffff", "#ff0000");
    EXPECT_TRUE(host.calls.empty());
    session.attach(7);
    // At least three, since attaching may send more. Only the first three have a fixed order: both
    // texts as separate calls, then the theme.
    ASSERT_GE(host.calls.size(), 3u);
    EXPECT_EQ(host.calls[0], std::make_pair(std::string("input"), Json{{"text", "a"}}));
    EXPECT_EQ(host.calls[1], std::make_pair(std::string("input"), Json{{"text", "b"}}));
    EXPECT_EQ(host.calls[2].first, "setTheme");
    EXPECT_TRUE(session.pendingText().empty());

    // The same colours again send nothing; a change sends once.
    session.setTheme("#000000", "#ffffff", "#ff0000");
    EXPECT_EQ(host.count("setTheme"), 1);
    session.setTheme("#000000", "#eeeeee", "#ff0000");
    EXPECT_EQ(host.count("setTheme"), 2);
}

TEST(TerminalSession, TakesExitCodesAndTitlesFromTheHost) {
    SessionHostEnd host;
    TerminalSession session("/work");
    session.attach(7);
    EXPECT_EQ(session.title(), "Terminal");
    // Numbers are cut toward zero, so 1.9 gives 1 and -2.5 gives -2. A string is not parsed, even
    // "3", and gives no code, as null does.
    const struct {
        Json code;
        std::optional<int> expected;
    } codes[] = {{Json(3), 3}, {Json(1.9), 1}, {Json(-2.5), -2}, {Json("3"), std::nullopt}, {Json(nullptr), std::nullopt}};
    // One session takes all the rows in turn, so "3" arriving after -2.5 also shows that a message
    // without a usable code clears the earlier one.
    for (const auto& c : codes) {
        host.fromHost("exited", Json{{"code", c.code}});
        EXPECT_TRUE(session.exited());
        EXPECT_EQ(session.exitCode(), c.expected) << c.code.dump();
    }

    // Connected after the exit messages, so it counts title changes alone. Of the four messages
    // below just the first notifies: a blank title, the same title again and a message with no
    // title leave it at 1.
    int notified = 0;
    QObject::connect(&session, &Observable::changed, [&] { ++notified; });
    host.fromHost("title", Json{{"title", " vim "}});
    EXPECT_EQ(session.title(), " vim ");
    host.fromHost("title", Json{{"title", "   "}});
    host.fromHost("title", Json{{"title", " vim "}});
    host.fromHost("title", Json::object());
    EXPECT_EQ(session.title(), " vim ");
    EXPECT_EQ(notified, 1);

    // Restart clears the end before the host answers, and sends fresh parameters.
    session.restart();
    EXPECT_FALSE(session.exited());
    // The last exit code was already empty, so the line above, where exited() turns false, is what
    // shows the reset.
    EXPECT_EQ(session.exitCode(), std::nullopt);
    ASSERT_EQ(host.calls.back().first, "restart");
    EXPECT_EQ(host.calls.back().second["cwd"], "/work");
    EXPECT_EQ(host.calls.back().second["args"], Json::array({"-l", "-i"}));

    // After dispose the host is not heard and nothing is sent.
    session.dispose();
    EXPECT_FALSE(MethodChannels::instance().hasHandler(MethodChannels::Side::app, host.name));
    // Taken after dispose, so whatever dispose itself sends is not counted against the two calls
    // below.
    const size_t sent = host.calls.size();
    session.sendText("x");
    session.focus();
    EXPECT_EQ(host.calls.size(), sent);
}

TEST(TerminalSession, ShellEnvironment) {
    QTemporaryDir cli;
    const std::string cliDir = cli.path().toStdString();
    // The command-line folder goes in front of PATH, and a process without PATH gets /usr/bin:/bin
    // behind it. With no such folder given, PATH stays unset, and a folder that does not exist is
    // left out, so /opt/bin stands alone.
    const struct {
        std::map<std::string, std::string> process;
        std::optional<std::string> cli;
        std::optional<std::string> path;
    } cases[] = {
        {{{"PATH", "/opt/bin"}}, cliDir, cliDir + ":/opt/bin"},
        {{}, cliDir, cliDir + ":/usr/bin:/bin"},
        {{}, std::nullopt, std::nullopt},
        {{{"PATH", "/opt/bin"}}, std::string("/no/such/folder"), std::string("/opt/bin")},
    };
    for (const auto& c : cases) {
        const auto env = terminalEnv(c.process, c.cli);
        EXPECT_EQ(env.at("TERM"), "xterm-256color");
        const auto path = env.find("PATH");
        // A missing PATH is turned into nullopt, which keeps it distinct from a PATH that is set
        // but empty.
        EXPECT_EQ(path == env.end() ? std::nullopt : std::optional<std::string>(path->second), c.path);
    }
    EXPECT_EQ(terminalEnv({{"LANG", "de_DE.UTF-8"}}, std::nullopt).at("LANG"), "de_DE.UTF-8");
    // With no LANG to pass on, either of two UTF-8 locales is accepted.
    const std::string lang = terminalEnv({}, std::nullopt).at("LANG");
    EXPECT_TRUE(lang == "es_MX.UTF-8" || lang == "C.UTF-8") << lang;
    EXPECT_EQ(terminalEnv({{"HOME", "/h"}}, std::nullopt).at("HOME"), "/h");
    EXPECT_FALSE(terminalShell().empty());
}
