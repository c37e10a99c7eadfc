#include <gtest/gtest.h>

#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>

#include <sys/stat.h>

#include "platform/single_instance.h"
#include "support/wait.h"

using namespace tolvex;

namespace {

TEST(SingleInstance, LinkFromArguments) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> link;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{"--verbose", "notes.txt"}, std::nullopt},
        {{"-x", "tolvex://open?ws=api&col=1"}, "tolvex://open?ws=api&col=1"},
        {{"TOLVEX:open"}, "TOLVEX:open"},
        {{"https://tolvex.app/abrir?ws=_root", "tolvex://x"}, "https://tolvex.app/abrir?ws=_root"},
        {{"http://insecure/abrir"}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(SingleInstance::linkFromArguments(c.arguments), c.link);
}

TEST(SingleInstance, LaterStartHandsItsLinkOver) {
    SingleInstance first("tolvex-test-handoff", nullptr);
    SingleInstance second("tolvex-test-handoff", nullptr);
    EXPECT_FALSE(second.handOff("tolvex://nobody-listens", 200));
    ASSERT_TRUE(first.listen());
    struct stat st {};
    ASSERT_EQ(::stat(first.socketPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "only the owner may connect";

    QSignalSpy arrived(&first, &SingleInstance::linkArrived);
    EXPECT_TRUE(second.handOff("tolvex://open?ws=a\nb"));
    EXPECT_TRUE(second.handOff(""));
    ASSERT_TRUE(test::waitUntil([&] { return arrived.size() == 2; }));
    EXPECT_EQ(arrived.at(0).at(0).toString(), QStringLiteral("tolvex://open?ws=a b"));
    EXPECT_EQ(arrived.at(1).at(0).toString(), QString());
}

TEST(SingleInstance, OverlongLinksAreDropped) {
    SingleInstance first("tolvex-test-long", nullptr);
    ASSERT_TRUE(first.listen());
    QSignalSpy arrived(&first, &SingleInstance::linkArrived);
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(first.socketPath()));
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write(QByteArray(SingleInstance::kMaxLinkBytes + 100, 'a'));
    socket.write("\n");
    socket.flush();
    test::waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 2000);
    SingleInstance("tolvex-test-long", nullptr).handOff("tolvex://after");
    ASSERT_TRUE(test::waitUntil([&] { return !arrived.isEmpty(); }));
    EXPECT_EQ(arrived.at(0).at(0).toString(), QStringLiteral("tolvex://after"));
}

// The real program, started a second time with a link, passes it on and ends.
TEST(SingleInstance, SecondProgramPassesItsLinkAndEnds) {
    SingleInstance running;  // the same data folder as the program below
    ASSERT_TRUE(running.listen());
    QSignalSpy arrived(&running, &SingleInstance::linkArrived);
    QProcess program;
    program.start(QStringLiteral(TOLVEX_PROGRAM), {QStringLiteral("tolvex://open?ws=_root&col=c1")});
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !arrived.isEmpty(); }));
    EXPECT_EQ(arrived.at(0).at(0).toString(), QStringLiteral("tolvex://open?ws=_root&col=c1"));
}

}  // namespace
