#include <gtest/gtest.h>


#include <atomic>
#include <mutex>
#include <set>
#include <chrono>
#include <thread>

#include "core/json.h"
#include "services/http/curl_client.h"
#include "support/loopback_server.h"
#include "support/run_task.h"
#include "support/tls_server.h"

using namespace tolvex;
using namespace tolvex::http;
using namespace std::chrono_literals;

namespace {

struct Collected {
    std::shared_ptr<Transfer> transfer;
    std::string body;
    int chunks = 0;
};

Collected run(CurlClient& client, TransferRequest request,
              std::function<void(Transfer&, Collected&)> onChunk = nullptr) {
    Collected c;
    c.transfer = client.start(std::move(request));
    auto* raw = &c;
    c.transfer->onChunk = [raw, onChunk](const char* data, size_t n) {
        raw->body.append(data, n);
        ++raw->chunks;
        if (onChunk) onChunk(*raw->transfer, *raw);
    };
    test::runTask(c.transfer->waitForEnd(10s));
    return c;
}

std::string header(const TransferHead& head, const std::string& name) {
    for (const auto& [k, v] : head.headers) {
        if (k == name) return v;
    }
    return {};
}

}  // namespace

class CurlClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            Json headers = Json::array();
            for (const auto& [k, v] : req.headers) headers.push_back({k, v});
            res.set_content(Json{{"method", req.method}, {"body", req.body}, {"headers", headers}}.dump(), "application/json");
        });
        server.server().Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            Json headers = Json::array();
            for (const auto& [k, v] : req.headers) headers.push_back({k, v});
            res.set_content(Json{{"method", req.method}, {"headers", headers}}.dump(), "application/json");
        });
        server.server().Get("/stream", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
                if (offset >= 30) {
                    sink.done();
                    return true;
                }
                sink.write("0123456789", 10);
                std::this_thread::sleep_for(20ms);
                return true;
            });
        });
        server.server().Get("/endless", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/event-stream", [](size_t, httplib::DataSink& sink) {
                sink.write("data: x\n\n", 9);
                std::this_thread::sleep_for(20ms);
                return sink.is_writable();
            });
        });
        server.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(200000, 'a'), "text/plain");
        });
        server.server().Get("/slowhead", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(1500ms);
            res.set_content("late", "text/plain");
        });
        ASSERT_TRUE(server.start());
    }

    Json echoed(const Collected& c) { return tryDecode(c.body).value_or(Json()); }

    test::LoopbackServer server;
    CurlClient client;
};

TEST_F(CurlClientTest, SendsOnlyTheRequestsHeadersInOrderWithDuplicates) {
    auto c = run(client, {.method = "GET",
                          .url = server.url("/echo"),
                          .headers = {{"X-One", "1"}, {"x-dup", "a"}, {"x-dup", "b"}}});
    ASSERT_EQ(c.transfer->outcome().error, TransferError::None) << c.transfer->outcome().detail;
    EXPECT_EQ(c.transfer->outcome().head.status, 200);
    EXPECT_EQ(c.transfer->outcome().head.reason, "OK");
    const Json headers = echoed(c)["headers"];
    std::vector<std::string> names;
    for (const auto& h : headers) names.push_back(h[0].get<std::string>());
    auto count = [&](const std::string& n) { return std::count(names.begin(), names.end(), n); };
    EXPECT_EQ(count("x-dup") + count("X-Dup") + count("x-Dup"), 2);
    EXPECT_EQ(count("Accept"), 0) << "no header the request did not name";
    EXPECT_EQ(count("Content-Type"), 0);
}

TEST_F(CurlClientTest, PostsTheBodyWithoutAddingAContentType) {
    auto c = run(client, {.method = "POST", .url = server.url("/echo"), .body = "{\"a\":1}"});
    ASSERT_EQ(c.transfer->outcome().error, TransferError::None);
    const Json e = echoed(c);
    EXPECT_EQ(e["body"], "{\"a\":1}");
    bool hasType = false, hasExpect = false;
    for (const auto& h : e["headers"]) {
        hasType |= h[0] == "Content-Type";
        hasExpect |= h[0] == "Expect";
    }
    EXPECT_FALSE(hasType);
    EXPECT_FALSE(hasExpect);
}

TEST_F(CurlClientTest, HeadArrivesBeforeTheBodyAndChunksStream) {
    bool headFirst = false;
    auto transfer = client.start({.url = server.url("/stream")});
    std::string body;
    transfer->onHead = [&](const TransferHead& head) { headFirst = body.empty() && head.status == 200; };
    transfer->onChunk = [&](const char* d, size_t n) { body.append(d, n); };
    EXPECT_TRUE(test::runTask(transfer->waitForHead(10s)));
    EXPECT_TRUE(transfer->headReceived());
    EXPECT_TRUE(test::runTask(transfer->waitForEnd(10s)));
    EXPECT_TRUE(headFirst);
    EXPECT_EQ(body, "012345678901234567890123456789");
    EXPECT_EQ(transfer->outcome().bodyBytes, 30);
    EXPECT_EQ(header(transfer->outcome().head, "content-type"), "text/plain");
}

TEST_F(CurlClientTest, AbortFromAChunkHookStopsTheTransfer) {
    auto c = run(client, {.url = server.url("/endless")}, [](Transfer& t, Collected& col) {
        if (col.chunks == 2) t.abort();
    });
    EXPECT_TRUE(c.transfer->finished());
    EXPECT_EQ(c.transfer->outcome().error, TransferError::Aborted);
    EXPECT_EQ(c.chunks, 2);
}

TEST_F(CurlClientTest, AbortFromOutsideEndsAtOnce) {
    auto transfer = client.start({.url = server.url("/slowhead")});
    EXPECT_FALSE(test::runTask(transfer->waitForHead(100ms))) << "the head is late";
    transfer->abort();
    EXPECT_TRUE(transfer->finished());
    EXPECT_EQ(transfer->outcome().error, TransferError::Aborted);
    EXPECT_TRUE(test::runTask(transfer->waitForEnd(0ms)));
}

TEST_F(CurlClientTest, GzipIsInflated) {
    auto c = run(client, {.url = server.url("/big")});
    ASSERT_EQ(c.transfer->outcome().error, TransferError::None);
    EXPECT_EQ(c.body.size(), 200000u);
    EXPECT_EQ(header(c.transfer->outcome().head, "content-encoding"), "gzip");
}

TEST_F(CurlClientTest, FailuresAreClassified) {
    test::LoopbackServer closed;
    ASSERT_TRUE(closed.start());
    const std::string deadUrl = closed.url("/");
    closed.stop();
    struct Case {
        TransferRequest request;
        TransferError expected;
    };
    const std::vector<Case> cases = {
        {{.url = deadUrl}, TransferError::ConnectFailed},
        {{.url = "http://"}, TransferError::InvalidUrl},
        {{.url = "ftp://127.0.0.1/x"}, TransferError::InvalidUrl},
        {{.url = server.url("/echo"), .headers = {{"X-Bad", "a\r\nInjected: 1"}}}, TransferError::Other},
    };
    for (const auto& c : cases) {
        auto got = run(client, c.request);
        EXPECT_EQ(got.transfer->outcome().error, c.expected) << c.request.url << " " << got.transfer->outcome().detail;
        EXPECT_FALSE(got.transfer->headReceived());
    }
}

TEST_F(CurlClientTest, ConnectionsAreReusedUntilForceClose) {
    std::mutex mutex;
    std::set<int> remotePorts;
    test::LoopbackServer counting;
    counting.server().Get("/", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        remotePorts.insert(req.remote_port);
        res.set_content("x", "text/plain");
    });
    ASSERT_TRUE(counting.start());
    for (int i = 0; i < 3; ++i) run(client, {.url = counting.url("/")});
    EXPECT_EQ(remotePorts.size(), 1u) << "one kept-alive connection serves every send";
    client.forceClose();
    run(client, {.url = counting.url("/")});
    EXPECT_EQ(remotePorts.size(), 2u);
}

// HTTPS against a self-signed certificate made for the test.
class CurlTlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tls.makeCertificate("/CN=localhost")) GTEST_SKIP() << "openssl not available";
        ASSERT_TRUE(tls.start());
    }
    std::string url() const { return tls.url("/"); }

    test::TlsServer tls;
};

TEST_F(CurlTlsTest, UntrustedCertificateIsRejectedOrAcceptedOnRequest) {
    std::vector<std::string> untrusted;
    CurlClient client;
    client.setUntrustedHook([&](const std::string& sha) { untrusted.push_back(sha); });

    auto refused = run(client, {.url = url()});
    EXPECT_EQ(refused.transfer->outcome().error, TransferError::CertificateRejected) << refused.transfer->outcome().detail;
    ASSERT_FALSE(untrusted.empty());
    EXPECT_EQ(untrusted.front().size(), 59u);

    CurlClient insecure;
    std::vector<std::string> seen;
    insecure.setUntrustedHook([&](const std::string& sha) { seen.push_back(sha); });
    auto accepted = run(insecure, {.url = url(), .acceptUntrusted = true});
    ASSERT_EQ(accepted.transfer->outcome().error, TransferError::None) << accepted.transfer->outcome().detail;
    EXPECT_EQ(accepted.body, "secure");
    const auto& cert = accepted.transfer->outcome().head.certificate;
    ASSERT_TRUE(cert);
    EXPECT_EQ(cert->subject, "/CN=localhost");
    EXPECT_EQ(cert->issuer, "/CN=localhost");
    EXPECT_EQ(cert->sha1, untrusted.front());
    ASSERT_TRUE(cert->notAfterMs && cert->notBeforeMs);
    EXPECT_GT(*cert->notAfterMs, *cert->notBeforeMs);
    EXPECT_FALSE(seen.empty());
}
