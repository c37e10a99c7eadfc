/*
 * Checks how a later start of the program passes its link to the one already running, over a local
 * socket. One SingleInstance listens and emits linkArrived; another one built with the same name
 * connects and sends its link as a line. The name decides the socket, so the tests use different
 * names to stay out of each other's way, and only the last takes the default, because it starts
 * the real program. Raw sockets play the crashed and the silent peers. Links arrive through the
 * event loop, so the signal spy is read only after a wait.
 */
#include <gtest/gtest.h>

#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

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
    // With no listener yet the hand-over must report failure, which tells a first start that it is
    // alone.
    EXPECT_FALSE(second.handOff("tolvex://nobody-listens", 200));
    ASSERT_TRUE(first.listen());
    struct stat st {};
    ASSERT_EQ(::stat(first.socketPath().c_str(), &st), 0);
    // The mask 077 picks out the permission bits of group and others; all of them must be off.
    EXPECT_EQ(st.st_mode & 077, 0u) << "only the owner may connect";

    QSignalSpy arrived(&first, &SingleInstance::linkArrived);
    // A line end closes a message, so one inside the link is sent as a space. Left alone it would
    // split the link, and b would arrive as a second one.
    EXPECT_TRUE(second.handOff("tolvex://open?ws=a\nb"));
    // A start without a link is handed over as well and arrives as an empty string.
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
    // A line end follows the 100 bytes too many, so length is the only reason left to drop this
    // line.
    socket.write(QByteArray(SingleInstance::kMaxLinkBytes + 100, 'a'));
    socket.write("\n");
    socket.flush();
    // The outcome of this wait is not checked. What counts is below: the first link to arrive is
    // the one sent afterwards.
    test::waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 2000);
    SingleInstance("tolvex-test-long", nullptr).handOff("tolvex://after");
    ASSERT_TRUE(test::waitUntil([&] { return !arrived.isEmpty(); }));
    EXPECT_EQ(arrived.at(0).at(0).toString(), QStringLiteral("tolvex://after"));
}

// A socket file left by a run that crashed: bound once, its process gone, nobody listening.
TEST(SingleInstance, ASocketLeftByACrashedRunDoesNotBlockTheStart) {
    // This instance only supplies the path for now; it starts listening after the stale file has
    // been made.
    SingleInstance first("tolvex-test-stale", nullptr);
    const std::string path = first.socketPath();
    ::unlink(path.c_str());
    {
        // Closing a Unix socket does not remove its file, so bind, listen and close leave behind
        // what a crashed process would.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size());
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(fd, 1), 0);
        ::close(fd);  // the file stays behind
    }
    // Confirms that the stale file really exists; otherwise the rest would test an ordinary start.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_FALSE(SingleInstance("tolvex-test-stale", nullptr).handOff("tolvex://nobody", 500));

    // Listening has to get past the old file, and the socket then found at the path must again be
    // open to its owner only.
    ASSERT_TRUE(first.listen());
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    QSignalSpy arrived(&first, &SingleInstance::linkArrived);
    EXPECT_TRUE(SingleInstance("tolvex-test-stale", nullptr).handOff("tolvex://after-crash"));
    ASSERT_TRUE(test::waitUntil([&] { return !arrived.isEmpty(); }));
    EXPECT_EQ(arrived.at(0).at(0).toString(), QStringLiteral("tolvex://after-crash"));
}

// A start that finds another one listening leaves its socket to it; the socket goes when the
// listening one ends.
TEST(SingleInstance, ARunningProgramKeepsItsSocket) {
    // Held by pointer so that the test can end the listener halfway through.
    auto first = std::make_unique<SingleInstance>("tolvex-test-alive", nullptr);
    ASSERT_TRUE(first->listen());
    SingleInstance second("tolvex-test-alive", nullptr);
    // Refusing is only half of it: the hand-over below shows that the attempt did not take the
    // socket from the first instance.
    EXPECT_FALSE(second.listen());
    QSignalSpy arrived(first.get(), &SingleInstance::linkArrived);
    EXPECT_TRUE(SingleInstance("tolvex-test-alive", nullptr).handOff("tolvex://still-first"));
    ASSERT_TRUE(test::waitUntil([&] { return !arrived.isEmpty(); }));
    EXPECT_EQ(arrived.at(0).at(0).toString(), QStringLiteral("tolvex://still-first"));

    const std::string path = first->socketPath();
    // The path was copied beforehand, because the object that knows it is destroyed here.
    first.reset();
    struct stat st {};
    EXPECT_NE(::stat(path.c_str(), &st), 0);
    EXPECT_FALSE(second.handOff("tolvex://nobody", 500));
}

// Peers that send no line (bytes without a line end, then nothing or a close) hold nothing up
// and hand nothing over.
TEST(SingleInstance, PeersWithoutALineHandNothingOver) {
    SingleInstance first("tolvex-test-garbage", nullptr);
    ASSERT_TRUE(first.listen());
    QSignalSpy arrived(&first, &SingleInstance::linkArrived);
    QLocalSocket silent;
    silent.connectToServer(QString::fromStdString(first.socketPath()));
    ASSERT_TRUE(silent.waitForConnected(2000));
    QLocalSocket unfinished;
    unfinished.connectToServer(QString::fromStdString(first.socketPath()));
    ASSERT_TRUE(unfinished.waitForConnected(2000));
    unfinished.write(QByteArray("\x01\xff\x00tolvex://half", 16));
    unfinished.flush();
    unfinished.disconnectFromServer();
    EXPECT_TRUE(SingleInstance("tolvex-test-garbage", nullptr).handOff("tolvex://whole"));
    ASSERT_TRUE(test::waitUntil([&] { return !arrived.isEmpty(); }));
    // Gives a wrongly accepted half line the chance to show up before the signals are counted.
    test::pump();
    ASSERT_EQ(arrived.size(), 1);
    EXPECT_EQ(arrived.at(0).at(0).toString(), QStringLiteral("tolvex://whole"));
}

// Connections that never finish a line cannot pile up: past the limit the one waiting longest is
// let go, and a real start still hands its link over.
TEST(SingleInstance, SilentConnectionsDoNotPileUp) {
    SingleInstance first("tolvex-test-many", nullptr);
    ASSERT_TRUE(first.listen());
    QSignalSpy arrived(&first, &SingleInstance::linkArrived);
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    // Four more than the limit, all kept in the vector so that none is closed from this end.
    for (int i = 0; i < SingleInstance::kMaxWaitingPeers + 4; ++i) {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(QString::fromStdString(first.socketPath()));
        ASSERT_TRUE(socket->waitForConnected(2000));
        silent.push_back(std::move(socket));
        // Lets the listener take the connections one at a time, so the front of the vector is
        // truly the one waiting longest.
        test::pump();
    }
    ASSERT_TRUE(test::waitUntil([&] { return silent.front()->state() == QLocalSocket::UnconnectedState; }))
        << "the connection waiting longest is closed";
    // Room is made at the old end only; the newest connection has to survive.
    EXPECT_EQ(silent.back()->state(), QLocalSocket::ConnectedState);
    EXPECT_TRUE(SingleInstance("tolvex-test-many", nullptr).handOff("tolvex://through"));
    ASSERT_TRUE(test::waitUntil([&] { return !arrived.isEmpty(); }));
    EXPECT_EQ(arrived.at(0).at(0).toString(), QStringLiteral("tolvex://through"));
}

// The real program, started a second time with a link, passes it on and ends.
TEST(SingleInstance, SecondProgramPassesItsLinkAndEnds) {
    SingleInstance running;  // the same data folder as the program below
    ASSERT_TRUE(running.listen());
    QSignalSpy arrived(&running, &SingleInstance::linkArrived);
    QProcess program;
    program.start(QStringLiteral(TOLVEX_PROGRAM), {QStringLiteral("tolvex://open?ws=_root&col=c1")});
    // This wait blocks the test's own event loop, so the program has to end without waiting for
    // the listener to read its link; the link is picked up in the wait below.
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !arrived.isEmpty(); }));
    EXPECT_EQ(arrived.at(0).at(0).toString(), QStringLiteral("tolvex://open?ws=_root&col=c1"));
}

}  // namespace
