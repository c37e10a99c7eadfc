// The mock server's HTTP layer under hostile clients, over real sockets on 127.0.0.1: the Host
// check comes before any body is read, bodies over the limit get a clear 413, a request head
// trickled byte by byte is cut off, keep-alive connections are not cut after a fixed count, and
// a normal client keeps being answered while slow heads, large foreign posts or ten thousand idle
// connections are there, and a head whose Content-Length headers disagree is refused.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <httplib.h>

#include <QProcess>
#include <QStandardPaths>

#include "core/json.h"
#include "l10n/strings.h"
#include "services/mock/mock_service.h"
#include "services/storage/app_config.h"
#include "support/idle_connections.h"
#include "support/run_task.h"

namespace tolvex {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<Collection> hardeningCollections() {
    return {Collection::fromJson(*tryDecode(R"({"info": {"name": "Api"}, "item": [
      {"name": "User", "request": {"method": "GET", "url": "{{baseUrl}}/users/:id"},
       "response": [{"name": "ok", "code": 200, "body": "{\"id\": 1}"}]},
      {"name": "Upload", "request": {"method": "POST", "url": "{{baseUrl}}/uploads"},
       "response": [{"name": "stored", "code": 201, "body": "{\"stored\": true}"}]}]})"))};
}

// A plain socket to the server, for what a well-behaved client library would never send.
class RawClient {
public:
    explicit RawClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    bool send(std::string_view data) {
        size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    // Whether the server closed (or reset) the connection within `wait`.
    bool closedWithin(std::chrono::milliseconds wait) {
        const auto until = Clock::now() + wait;
        char buffer[4096];
        while (Clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return true;
            received_.append(buffer, static_cast<size_t>(n));
        }
        return false;
    }
    // One whole answer (head and Content-Length body), or empty when none came within `wait`.
    std::string answer(std::chrono::milliseconds wait = 5000ms) {
        const auto until = Clock::now() + wait;
        char buffer[4096];
        for (;;) {
            const size_t end = received_.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t length = 0;
                const auto at = received_.find("Content-Length: ");
                if (at != std::string::npos && at < end) length = std::stoul(received_.substr(at + 16));
                if (received_.size() >= end + 4 + length) {
                    std::string out = received_.substr(0, end + 4 + length);
                    received_.erase(0, end + 4 + length);
                    return out;
                }
            }
            if (Clock::now() >= until) return {};
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return {};
            received_.append(buffer, static_cast<size_t>(n));
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::string received_;
};

long residentKbOfProcess() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

class MockHardening : public ::testing::Test {
protected:
    void start(MockServerLimits limits) {
        AppConfig::resetForTests();
        setStringsLocale("en");
        service.setServerLimits(limits);
        ASSERT_EQ(test::runTask(service.start(hardeningCollections(), 0)), std::nullopt);
        host = "127.0.0.1:" + std::to_string(service.port());
    }
    void TearDown() override { test::runTask(service.stop()); }

    std::string get(const std::string& path) const {
        return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    }

    MockService service;
    std::string host;
};

TEST_F(MockHardening, ForeignHostIsRefusedBeforeItsBodyIsRead) {
    start({});
    RawClient raw(service.port());
    ASSERT_TRUE(raw.connected());
    // The head announces 10 MB that never come: the refusal cannot wait for them.
    ASSERT_TRUE(raw.send("POST /uploads HTTP/1.1\r\nHost: attacker.example\r\nContent-Length: 10485760\r\n\r\n"));
    const std::string answer = raw.answer(3000ms);
    EXPECT_EQ(answer.rfind("HTTP/1.1 403", 0), 0u) << answer;
    EXPECT_NE(answer.find("Host not allowed"), std::string::npos);
    EXPECT_TRUE(raw.closedWithin(3000ms));
}

TEST_F(MockHardening, BodiesOverTheLimitGetAClear413) {
    start({.maxBody = 1024 * 1024});
    httplib::Client cli("127.0.0.1", service.port());
    auto small = cli.Post("/uploads", std::string(100 * 1024, 'a'), "application/octet-stream");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->status, 201);
    auto large = cli.Post("/uploads", std::string(2 * 1024 * 1024, 'a'), "application/octet-stream");
    ASSERT_TRUE(large);
    EXPECT_EQ(large->status, 413);
    EXPECT_EQ(large->body, "Request body too large: the mock server accepts up to 1 MB");
    // Form uploads are read and dropped the same way.
    httplib::MultipartFormDataItems form = {{"file", std::string(10 * 1024, 'b'), "a.bin", "application/octet-stream"}};
    auto multipart = httplib::Client("127.0.0.1", service.port()).Post("/uploads", form);
    ASSERT_TRUE(multipart);
    EXPECT_EQ(multipart->status, 201);
}

TEST_F(MockHardening, APostWithoutBodyOrLengthIsAnsweredAsAnEmptyBody) {
    start({});
    // curl -X POST sends neither a body nor Content-Length: the request has no body at all.
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (!curl.isEmpty()) {
        for (const char* method : {"POST", "DELETE"}) {
            QProcess client;
            client.start(curl, {QStringLiteral("-s"), QStringLiteral("-X"), QString::fromLatin1(method),
                                QStringLiteral("-w"), QStringLiteral("|%{http_code}"),
                                QStringLiteral("http://127.0.0.1:%1/uploads").arg(service.port())});
            ASSERT_TRUE(client.waitForFinished(20000));
            const std::string out = client.readAllStandardOutput().toStdString();
            if (std::string(method) == "POST") EXPECT_EQ(out, "{\"stored\": true}|201");
            else EXPECT_EQ(out.substr(out.size() - 4), "|404") << "no DELETE route, yet an answer: " << out;
        }
    }
    // On a kept-alive connection the next request is read as a request, not as a body.
    RawClient raw(service.port());
    ASSERT_TRUE(raw.connected());
    ASSERT_TRUE(raw.send("POST /uploads HTTP/1.1\r\nHost: " + host + "\r\n\r\n" + get("/users/7")));
    std::string answers;
    const auto until = Clock::now() + 5s;
    while (answers.find("{\"id\": 1}") == std::string::npos && Clock::now() < until) answers += raw.answer(500ms);
    EXPECT_EQ(answers.rfind("HTTP/1.1 201", 0), 0u) << answers;
    EXPECT_NE(answers.find("HTTP/1.1 200"), std::string::npos) << answers;
    if (curl.isEmpty()) GTEST_SKIP() << "no curl on this machine; the raw client's case ran";
}

TEST_F(MockHardening, ATrickledHeadIsCutOffAndKeepAliveIsNot) {
    start({.headTimeout = 400ms});
    RawClient slow(service.port());
    ASSERT_TRUE(slow.connected());
    ASSERT_TRUE(slow.send("GET /users/1 HTTP/1.1\r\n"));
    const auto began = Clock::now();
    bool cut = false;
    // Cut after about 400 ms; the bound leaves a loaded machine twenty times that, while a head
    // whose every byte restarted the clock would stay open through all ten seconds of trickling.
    for (int i = 0; i < 100 && !cut; ++i) {
        slow.send("X");
        cut = slow.closedWithin(100ms);
    }
    EXPECT_TRUE(cut) << "a head sent one byte at a time stays open";
    EXPECT_LT(Clock::now() - began, 8s);

    // Well past any fixed per-connection count, every answer comes on one open connection.
    RawClient steady(service.port());
    ASSERT_TRUE(steady.connected());
    for (int i = 0; i < 1500; ++i) {
        ASSERT_TRUE(steady.send(get("/users/" + std::to_string(i)))) << i;
        const std::string answer = steady.answer();
        ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << i << ": " << answer;
        ASSERT_EQ(answer.find("Connection: close"), std::string::npos) << i;
    }
}

// 150 connections trickling their heads and eight 10 MB posts with a foreign Host run at once; a
// normal client opening a fresh connection for each request is answered all the while, and the
// process does not grow by what was posted.
TEST_F(MockHardening, NormalClientIsServedThroughSlowHeadsAndForeignPosts) {
    start({});
    const std::string bigBody(10 * 1024 * 1024, 'p');
    const long residentBefore = residentKbOfProcess();
    std::atomic<bool> done{false};

    std::vector<std::unique_ptr<RawClient>> slowHeads;
    for (int i = 0; i < 150; ++i) {
        slowHeads.push_back(std::make_unique<RawClient>(service.port()));
        ASSERT_TRUE(slowHeads.back()->connected());
        slowHeads.back()->send("GET /users/1 HTTP/1.1\r\nHost: " + host + "\r\n");
    }
    std::thread trickle([&] {
        while (!done) {
            for (auto& c : slowHeads) c->send("X");
            std::this_thread::sleep_for(200ms);
        }
    });
    std::vector<std::thread> posts;
    std::atomic<int> refused{0};
    for (int i = 0; i < 8; ++i) {
        posts.emplace_back([&] {
            RawClient post(service.port());
            post.send("POST /uploads HTTP/1.1\r\nHost: evil.example\r\nContent-Length: " +
                      std::to_string(bigBody.size()) + "\r\n\r\n");
            post.send(bigBody);  // cut short once the server refuses and closes
            // The 403 itself may be lost to the reset of a connection closed with a body unread.
            if (post.answer(5000ms).rfind("HTTP/1.1 2", 0) != 0) ++refused;
        });
    }

    std::this_thread::sleep_for(200ms);
    Clock::duration slowest{};
    int answered = 0;
    for (int i = 0; i < 20; ++i) {
        RawClient normal(service.port());
        const auto asked = Clock::now();
        ASSERT_TRUE(normal.send(get("/users/7")));
        const std::string answer = normal.answer(5000ms);
        slowest = std::max(slowest, Clock::now() - asked);
        if (answer.rfind("HTTP/1.1 200", 0) == 0) ++answered;
        std::this_thread::sleep_for(50ms);
    }
    for (auto& t : posts) t.join();
    const long grownKb = residentKbOfProcess() - residentBefore;
    done = true;
    trickle.join();

    EXPECT_EQ(answered, 20);
    // A generous bound for a shared machine; a starved server answers in seconds or not at all.
    EXPECT_LT(slowest, 1000ms) << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms";
    EXPECT_EQ(refused.load(), 8);
    EXPECT_LT(grownKb, 40 * 1024) << "posted 80 MB; the process grew by " << grownKb << " KB";
}

// Ten thousand connections that never send a byte cost the server no thread: a client opening a
// fresh connection is answered within a second, time and again.
TEST_F(MockHardening, TenThousandIdleConnectionsDelayNoRequest) {
    constexpr std::size_t kIdle = 10000;
    if (!test::IdleConnections::raiseFileLimit(kIdle + 4096))
        GTEST_SKIP() << "this process may not open " << kIdle + 4096 << " files";
    // Silence alone closes none of them while the test runs; only the server's bound on waiting
    // connections does.
    start({.keepAliveIdle = 60s});
    test::IdleConnections idle(service.port(), kIdle);
    ASSERT_EQ(idle.established(), kIdle);
    for (int i = 0; i < 5; ++i) {
        const auto asked = Clock::now();
        RawClient normal(service.port());
        ASSERT_TRUE(normal.connected());
        ASSERT_TRUE(normal.send(get("/users/7")));
        const std::string answer = normal.answer(5000ms);
        const auto took = Clock::now() - asked;
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
        EXPECT_LT(took, 1000ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
}

// Two lengths that disagree, or one that is not a number, leave the body's end unknown: 400 and
// the connection closed. Repeats of one value are that value.
TEST_F(MockHardening, ContentLengthsThatDisagreeAreRefused) {
    start({});
    struct Case {
        std::string lengths;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"Content-Length: 6\r\nContent-Length: 7\r\n", "400"},
        {"Content-Length: 7\r\ncontent-length: 6\r\n", "400"},
        {"Content-Length: 6, 7\r\n", "400"},
        {"Content-Length: six\r\n", "400"},
        {"Content-Length: -6\r\n", "400"},
        {"Content-Length: 6\r\nContent-Length: 6\r\n", "201"},
        {"Content-Length: 6, 6\r\n", "201"},
        {"Content-Length: 6\r\n", "201"},
    };
    for (const Case& c : cases) {
        RawClient raw(service.port());
        ASSERT_TRUE(raw.connected());
        ASSERT_TRUE(raw.send("POST /uploads HTTP/1.1\r\nHost: " + host + "\r\n" + c.lengths + "\r\nabcdef"));
        const std::string answer = raw.answer(5000ms);
        EXPECT_EQ(answer.rfind("HTTP/1.1 " + c.status, 0), 0u) << c.lengths << answer;
        if (c.status != "400") continue;
        EXPECT_NE(answer.find("Content-Length headers disagree"), std::string::npos) << answer;
        EXPECT_TRUE(raw.closedWithin(5000ms)) << c.lengths;
    }
}

}  // namespace
}  // namespace tolvex
