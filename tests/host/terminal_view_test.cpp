// The terminal view on real pseudo-terminals: the shell's title and exit reach the session,
// restart replaces the shell and everything it started, keys reach the shell, and the grid
// matches what tmux draws from the same bytes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "host/terminal_platform_view.h"
#include "platform/native_views.h"
#include "services/terminal/terminal_session.h"
#include "support/wait.h"

using namespace tolvex;

namespace {

// An upper limit for slow machines; a wait ends as soon as its condition holds.
constexpr int kTermWaitMs = 20000;

// Gone, or a zombie that nobody reaped yet: either way it runs no more.
bool termProcessGone(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    // The process name stands in parentheses and may itself contain spaces or a closing one, so
    // the search starts from the end. In "42 (a) b) Z 1" the last parenthesis is the one after b,
    // and the state letter is two places on.
    const int close = text.lastIndexOf(')');
    // Text without a parenthesis, such as an empty read when the process vanished after the open,
    // also counts as gone.
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

QString termScreen(const TerminalEmulatorView* view) { return view->screenLines().join(QLatin1Char('\n')); }

// Fixes the shell, TERM and PATH, so a script does not depend on the environment or login shell of
// whoever runs the tests.
Json termShell(const std::string& script) {
    return Json{{"shell", "/bin/sh"}, {"args", Json::array({"-c", script})}, {"env", Json{{"TERM", "xterm-256color"}, {"PATH", "/usr/bin:/bin"}}}};
}

// A session with its view, as the terminal panel makes them.
struct TermFixture {
    // The view is created first, because attaching needs the id it was given. The fixture owns the
    // view, and as the later member it is destroyed before the fixture lets go of the session.
    explicit TermFixture(const Json& params) : session(std::make_shared<TerminalSession>("/tmp")) {
        registerTerminalViewFactory();
        const NativeViews::Created created = NativeViews::create(TerminalSession::kViewType, params);
        view.reset(static_cast<TolvexTerminalView*>(created.view));
        session->attach(created.id);
        // Once set, the flag stays set, so an exit reported briefly during a restart is noticed
        // even if the session looks alive again later. The lambda captures this, so a fixture must
        // not be moved.
        QObject::connect(session.get(), &Observable::changed, [this] { exitedSeen = exitedSeen || session->exited(); });
    }
    std::shared_ptr<TerminalSession> session;
    std::unique_ptr<TolvexTerminalView> view;
    bool exitedSeen = false;
};

}  // namespace

TEST(TerminalView, TheShellsTitleAndExitCodeReachTheSession) {
    // The doubled backslashes leave the escapes to the shell's printf, which emits the sequence
    // that sets the window title and ends it with a bell.
    TermFixture t(termShell("printf '\\033]0;hi\\007'; exit 3"));
    ASSERT_TRUE(test::waitUntil([&] { return t.session->exited(); }, kTermWaitMs));
    EXPECT_EQ(t.session->title(), "hi");
    EXPECT_EQ(t.session->exitCode(), std::optional<int>(3));
}

TEST(TerminalView, AShellKilledByASignalReportsItNotSuccess) {
    TermFixture t(termShell("kill -9 $$"));
    ASSERT_TRUE(test::waitUntil([&] { return t.session->exited(); }, kTermWaitMs));
    // A signal is reported as 128 plus its number, here 137, which can't be mistaken for a clean
    // exit.
    EXPECT_EQ(t.session->exitCode(), std::optional<int>(128 + 9));
}

TEST(TerminalView, RestartWhileRunningKillsEveryJobAndStartsClean) {
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("job"));
    // Job control puts the background job in a process group of its own.
    TermFixture t(termShell("set -m; seq 1 300; sleep 100 & echo $! > " + pidFile.toStdString() + "; wait"));
    // The 300 lines must have overflowed into the scrollback first, or finding it empty after the
    // restart would prove nothing.
    ASSERT_TRUE(test::waitUntil([&] { return QFile(pidFile).size() > 0 && t.view->scrollbackSize() > 0; }, kTermWaitMs));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t job = file.readAll().trimmed().toInt();
    const pid_t oldShell = t.view->shellPid();
    ASSERT_GT(job, 0);

    MethodChannels::instance().call(MethodChannels::Side::host, t.session->channelName(), "restart",
                                    termShell("echo again; exec sleep 100"));
    // Running alone is already true of the old shell, so the wait also asks for a different pid
    // and for the new shell's output.
    ASSERT_TRUE(test::waitUntil([&] { return t.view->running() && t.view->shellPid() != oldShell && termScreen(t.view.get()).contains("again"); },
                                kTermWaitMs));
    EXPECT_EQ(t.view->scrollbackSize(), 0);
    EXPECT_FALSE(termScreen(t.view.get()).contains(QStringLiteral("300")));
    // The old shell did end, but as part of the restart, so the session must never have seen an
    // exit.
    EXPECT_FALSE(t.exitedSeen);
    EXPECT_FALSE(t.session->exited());
    // The job sits in a process group of its own, so ending the shell's group alone would leave it
    // sleeping.
    EXPECT_TRUE(test::waitUntil([&] { return termProcessGone(oldShell) && termProcessGone(job); }, kTermWaitMs));
}

TEST(TerminalView, RestartAfterExitStartsAtOnceWithoutTheReset) {
    TermFixture t(termShell("echo before; exit 0"));
    ASSERT_TRUE(test::waitUntil([&] { return t.session->exited(); }, kTermWaitMs));
    EXPECT_EQ(t.session->exitCode(), std::optional<int>(0));
    MethodChannels::instance().call(MethodChannels::Side::host, t.session->channelName(), "restart",
                                    termShell("exec sleep 100"));
    // Checked without a wait: with the old shell already gone there is nothing to wait for. The
    // old output stays on the screen, unlike after a restart of a running shell.
    EXPECT_TRUE(t.view->running());
    EXPECT_TRUE(termScreen(t.view.get()).contains(QStringLiteral("before")));
}

TEST(TerminalView, TextQueuedBeforeTheViewReachesTheShellInOrder) {
    // The fixture is not used because it attaches a view at once, and here the text has to be
    // queued before one exists.
    auto session = std::make_shared<TerminalSession>("/tmp");
    session->sendText("one\n");
    session->sendText("two\n");
    registerTerminalViewFactory();
    const NativeViews::Created created =
        NativeViews::create(TerminalSession::kViewType, termShell("read a; read b; echo \"got:$a,$b\"; exec sleep 100"));
    std::unique_ptr<TolvexTerminalView> view(static_cast<TolvexTerminalView*>(created.view));
    session->attach(created.id);
    // Attaching hands the queue over completely, so nothing is left to be sent twice.
    EXPECT_TRUE(session->pendingText().empty());
    // Each read takes one line, so swapped text would show as got:two,one.
    EXPECT_TRUE(test::waitUntil([&] { return termScreen(view.get()).contains("got:one,two"); }, kTermWaitMs))
        << termScreen(view.get()).toStdString();
}

TEST(TerminalView, DisposingTheViewEndsTheShellAndItsJobs) {
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("job"));
    auto t = std::make_unique<TermFixture>(termShell("set -m; sleep 100 & echo $! > " + pidFile.toStdString() + "; wait"));
    ASSERT_TRUE(test::waitUntil([&] { return QFile(pidFile).size() > 0; }, kTermWaitMs));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t job = file.readAll().trimmed().toInt();
    const pid_t shell = t->view->shellPid();
    t->session->dispose();
    t.reset();
    // Destroying the view must have ended the shell by the time it returns, so this is not waited
    // for; the job in its own group may take a little longer.
    EXPECT_TRUE(termProcessGone(shell));
    EXPECT_TRUE(test::waitUntil([&] { return termProcessGone(job); }, kTermWaitMs));
}

// Spaces and tabs around the text are dropped and the # is optional, but exactly six hex digits
// must remain. A space after the # is inside the text and makes it invalid.
TEST(TerminalView, HexColoursAreReadStrictly) {
    const struct {
        const char* text;
        std::optional<QColor> colour;
    } cases[] = {
        {"#a1B2c3", QColor(0xa1, 0xb2, 0xc3)}, {" a1b2c3\t", QColor(0xa1, 0xb2, 0xc3)},
        {"#000000", QColor(0, 0, 0)},          {"\t#FFFFFF ", QColor(255, 255, 255)},
        {"#a1b2c", std::nullopt},              {"a1b2c3d4", std::nullopt},
        {"##a1b2c3", std::nullopt},            {"#a1b2g3", std::nullopt},
        {"", std::nullopt},                    {"# a1b2c3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseHexColor(c.text), c.colour) << c.text;
}

TEST(TerminalView, ThemeChangesOnlyTheColoursThatParse) {
    TolvexTerminalView view;
    const QColor bg = view.background();
    // The keys are taken one by one: the bad background is skipped and the good foreground still
    // applies.
    view.applyTheme(Json{{"fg", "#102030"}, {"bg", "nonsense"}});
    EXPECT_EQ(view.foreground(), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(view.background(), bg);
}

TEST(TerminalView, KeysGoToTheShellAndCtrlShiftCopiesAndPastes) {
    TermFixture t(termShell("cat"));
    t.view->resize(640, 400);
    t.view->show();
    ASSERT_TRUE(test::waitUntil([&] { return t.view->running(); }, kTermWaitMs));
    QTest::keyClicks(t.view.get(), "hello");
    QTest::keyClick(t.view.get(), Qt::Key_Return);
    // The line is there twice, once as the terminal's echo of the typing and once as the output of
    // cat. Count compares whole lines, so a partly drawn one does not match.
    ASSERT_TRUE(test::waitUntil([&] { return t.view->screenLines().count(QStringLiteral("hello")) == 2; }, kTermWaitMs))
        << termScreen(t.view.get()).toStdString();

    // Ctrl+Shift+A selects all, Ctrl+Shift+C copies, without reaching the shell.
    QApplication::clipboard()->clear();
    QTest::keyClick(t.view.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(t.view.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("hello\nhello")));
    // Had the copy keys reached the shell as Ctrl+C, cat would have been interrupted.
    EXPECT_TRUE(t.view->running());

    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    QTest::keyClick(t.view.get(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(t.view.get(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return t.view->screenLines().count(QStringLiteral("pasted")) == 2; }, kTermWaitMs));

    // Plain Ctrl+C is the shell's interrupt.
    QTest::keyClick(t.view.get(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return t.session->exited(); }, kTermWaitMs));
    // The interrupt is signal 2, so the expected code is 130.
    EXPECT_EQ(t.session->exitCode(), std::optional<int>(128 + 2));
}

TEST(TerminalView, TheGridMatchesTmuxForTheSameBytes) {
    const QString tmux = QStandardPaths::findExecutable(QStringLiteral("tmux"));
    if (tmux.isEmpty()) GTEST_SKIP() << "tmux is not installed (scripts/bootstrap installs it)";
    // Covers colours, tabs, overwriting, erasing, wide characters, cursor moves and wrapping. For
    // instance OVER after the carriage return leaves "OVERwrite me", and moving back 5 and erasing
    // removes just the five X.
    const QByteArray stream =
        "plain line\r\n"
        "\x1b[1;31mred bold\x1b[0m and \x1b[42mgreen back\x1b[0m\r\n"
        "tab\there\tand\tthere\r\n"
        "overwrite me\rOVER\r\n"
        "erase to end XXXXX\x1b[5D\x1b[K\r\n"
        "utf-8: \xc3\xa1\xc3\xa9\xc3\xad \xe2\x86\x92 \xe6\xbc\xa2\xe5\xad\x97 wide\r\n"
        "\x1b[10;20Hplaced at 10,20\x1b[12;1H"
        "a long line that wraps past the eightieth column of the terminal because it keeps going on and on\r\n"
        "\x1b[2Ainserted\x1b[3B\r\n"
        "last line marker";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("stream"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(stream);
    }
    const QString socket = dir.filePath(QStringLiteral("tmux.sock"));
    // A socket of its own and an empty configuration keep the user's running tmux and settings out
    // of the comparison. The UTF-8 locale is needed for the accented and wide characters.
    auto tmuxRun = [&](const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        p.setProcessEnvironment(env);
        p.start(tmux, QStringList{QStringLiteral("-S"), socket, QStringLiteral("-f"), QStringLiteral("/dev/null")} + args);
        p.waitForFinished(20000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    // stty raw: the bytes reach tmux's emulator exactly as the widget gets them.
    tmuxRun({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-x"), QStringLiteral("80"),
             QStringLiteral("-y"), QStringLiteral("24"),
             QStringLiteral("stty raw -echo; cat '%1'; exec sleep 100").arg(file)});
    QStringList tmuxLines;
    // The marker is the last thing in the stream, so once it shows, the whole stream has been
    // drawn.
    const bool drawn = test::waitUntil([&] {
        tmuxLines = tmuxRun({QStringLiteral("capture-pane"), QStringLiteral("-p")}).split(QLatin1Char('\n'));
        return tmuxLines.join(QLatin1Char('\n')).contains(QStringLiteral("last line marker"));
    }, kTermWaitMs);
    // Comes before the ASSERT, so the tmux server is stopped even when the test fails there.
    tmuxRun({QStringLiteral("kill-server")});
    ASSERT_TRUE(drawn);

    TerminalEmulatorView view;
    // Rows come first here: the same 24 by 80 that tmux was given, since wrapping and scrolling
    // depend on the size.
    view.setFixedGrid(24, 80);
    view.feed(stream);
    QStringList ours = view.screenLines();
    // The two sides may end in a different number of blank lines, which says nothing about the
    // drawing, so only those at the end are dropped.
    auto dropTrailingBlank = [](QStringList& lines) {
        while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
    };
    dropTrailingBlank(tmuxLines);
    dropTrailingBlank(ours);
    // Two empty screens would compare equal; the stream writes down to row 12 at least, so fewer
    // lines mean that nothing useful was drawn.
    ASSERT_GE(ours.size(), 12);
    EXPECT_EQ(ours.join(QLatin1Char('\n')).toStdString(), tmuxLines.join(QLatin1Char('\n')).toStdString());
}

TEST(TerminalView, EraseSavedLinesClearsTheScrollbackEvenSplitAcrossReads) {
    TerminalEmulatorView view;
    view.setFixedGrid(5, 40);
    for (int i = 0; i < 20; ++i) view.feed(QByteArray::number(i) + "\r\n");
    ASSERT_GT(view.scrollbackSize(), 0);
    // The sequence is cut after its first two bytes, so the parser has to keep its state from one
    // feed to the next.
    view.feed("\x1b[");
    // The cursor is on the bottom row, so the five line ends push out one line each.
    view.feed("3Jafter\r\n\r\n\r\n\r\n\r\nmore");
    // The five lines pushed after the erase stay; the sixteen before it are gone.
    EXPECT_EQ(view.scrollbackSize(), 5);
}

// The fallback fires before the killed shell is reaped: the restart still happens once, with no
// exit reported.
TEST(TerminalView, TheRestartFallbackAndTheExitStartOneShellBetweenThem) {
    // Zero makes the fallback fire at once, ahead of the old shell's exit. The setting is static
    // and holds for later controllers too.
    TerminalController::setRestartFallbackMs(0);
    TermFixture t(termShell("exec sleep 100"));
    ASSERT_TRUE(test::waitUntil([&] { return t.view->running(); }, kTermWaitMs));
    const pid_t oldShell = t.view->shellPid();
    MethodChannels::instance().call(MethodChannels::Side::host, t.session->channelName(), "restart",
                                    termShell("echo fresh; exec sleep 100"));
    // The wait also needs the pending mark to be gone, so the restart has been settled before the
    // pid is taken.
    const bool restarted = test::waitUntil(
        [&] { return t.view->running() && t.view->shellPid() != oldShell && !t.view->controller()->restartPending(); },
        kTermWaitMs);
    // Set back before the ASSERT, so a failure here does not leave later tests with a zero delay.
    TerminalController::setRestartFallbackMs(1500);
    ASSERT_TRUE(restarted);
    const pid_t newShell = t.view->shellPid();
    // Lets queued events run, so a second start would show as another pid or as a second "fresh"
    // on the screen.
    test::pump();
    EXPECT_EQ(t.view->shellPid(), newShell);
    EXPECT_TRUE(test::waitUntil([&] { return termScreen(t.view.get()).contains("fresh"); }, kTermWaitMs));
    EXPECT_EQ(termScreen(t.view.get()).count(QStringLiteral("fresh")), 1);
    EXPECT_FALSE(t.exitedSeen);
    EXPECT_TRUE(termProcessGone(oldShell));
}
