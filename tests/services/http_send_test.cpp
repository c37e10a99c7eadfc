/*
 * Runs HttpService::send against real servers on the loopback address and checks what comes back
 * and what the server saw. A test builds a PreparedRequest with sendRequest, passes it to send,
 * which blocks until the HttpResult is ready, and reads the echoed JSON or the recorded requests
 * to see what went over the wire. The client, its settings, the cookie jar and the string locale
 * are shared by the whole process, so the fixtures and the two free-standing tests set them up
 * first and put them back at the end. Handlers run on server threads, which is why the counters
 * they share with the tests are atomic or locked.
 */
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "core/crypto.h"
#include "core/json.h"
#include "core/text_util.h"
#include "l10n/strings.h"
#include "services/http/cookie_jar.h"
#include "services/http/http_service.h"
#include "support/echo_server.h"
#include "support/loopback_server.h"
#include "support/run_task.h"
#include "support/tls_server.h"

using namespace tolvex;
using namespace std::chrono_literals;

namespace {

// The bodies /bytes/<kind> serves: well-formed UTF-8 small and large (past the worker's size),
// and bytes that are not UTF-8, small and large.
std::string bodyBytesFor(const std::string& kind) {
    if (kind == "utf8") return "ñandú";
    if (kind == "utf8big") {
        // One round of the phrase is 28 bytes and mixes characters of one to four bytes. Whole
        // rounds are added, so the body ends at 21429 x 28 = 600012 bytes and never in the middle
        // of a character.
        std::string body;
        while (body.size() < 600000) body += "grüße ñandú €uro 𝄞 ";
        return body;
    }
    // The length is given because the first byte is NUL and would end a plain C string at once.
    // The literal is split after \x01 because the "a" would otherwise be read as another hex digit
    // of the escape.
    if (kind == "binary") return std::string("\x00\x01" "a\xff\xfe", 5);
    // The two bytes before "z" begin a three-byte character that never gets its third byte, so the
    // fault sits at the far end of a large body: 600003 bytes in all.
    if (kind == "brokenbig") return std::string(600000, 'a') + "\xe2\x82" "z";
    return {};
}

// Nothing goes out here: the request is only filled in, and send below takes it to the service.
// The digest login is left unset, so a test that wants one assigns it afterwards.
PreparedRequest sendRequest(std::string method, std::string url, std::vector<std::pair<std::string, std::string>> headers = {},
                        std::string body = {}) {
    PreparedRequest p;
    p.method = std::move(method);
    p.url = std::move(url);
    p.headers = std::move(headers);
    p.body = std::move(body);
    return p;
}

// Turns the asynchronous send into a plain call. It returns once the task has its result, so the
// callbacks passed in may capture the test's local variables by reference.
HttpResult send(PreparedRequest p, std::shared_ptr<CancelSignal> cancel = nullptr,
                HttpService::ProgressFn progress = nullptr, HttpService::TextChunkFn text = nullptr) {
    return test::runTask(HttpService::send(std::move(p), std::move(cancel), std::move(progress), std::move(text)));
}

// Looks in the headers of the answer, not of the request. The comparison is exact, so callers give
// the name in the case the client reports, and the first match wins.
std::optional<std::string> sendHeader(const HttpResult& r, const std::string& name) {
    for (const auto& [k, v] : r.headers) {
        if (k == name) return v;
    }
    return std::nullopt;
}

// Streams `chunks` pieces of `piece`, one every `every`, then ends.
void streamSlowly(httplib::Response& res, const char* type, std::string piece, int chunks, std::chrono::milliseconds every) {
    // The server calls this provider again and again for one response; n lives in the mutable
    // lambda and counts those calls. With 10 chunks, calls 0 to 9 write a piece and the eleventh
    // ends the stream.
    res.set_chunked_content_provider(type, [piece, chunks, every, n = 0](size_t, httplib::DataSink& sink) mutable {
        if (n++ >= chunks) {
            sink.done();
            return true;
        }
        if (!sink.write(piece.data(), piece.size())) return false;
        std::this_thread::sleep_for(every);
        // Checked after the pause, so that a client that timed out or cancelled ends the stream
        // early and frees the server thread. Otherwise /slow-body would go on for its full eight
        // seconds.
        return sink.is_writable();
    });
}

// Gives each test a main server with all the routes and a second one on another port for redirects
// that leave the first. The handlers read redirectDelay, slowEvery and eventCount when a request
// comes in, so a test must set these before it sends.
class HttpSend : public ::testing::Test {
protected:
    void SetUp() override {
        setStringsLocale("en");
        // Connections and cookies outlive a test because they belong to the process. Dropping both
        // here keeps an earlier test's session out of this one's Cookie header and connection
        // counts.
        HttpService::resetClient();
        CookieJar::instance().clear();
        auto& s = server.server();
        s.Get("/echo", [this](const httplib::Request& req, httplib::Response& res) { echo(req, res); });
        s.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) { echo(req, res); });
        // The target is worked out inside the handler, when a request arrives, because the port is
        // known only once the server has started.
        s.Get("/moved", [this](const httplib::Request&, httplib::Response& res) { res.set_redirect(server.url("/echo"), 301); });
        s.Get("/elsewhere", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(other.url("/echo"), 302);
        });
        // Points to https on the port that speaks plain HTTP, so following it could not work. This
        // is the case for which the client has a message of its own.
        s.Post("/moved", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("https://127.0.0.1:" + std::to_string(server.port()) + "/secure", 301);
        });
        s.Post("/see-other", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo", 303); });
        s.Get("/loop-a", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop-b", 302); });
        s.Get("/loop-b", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop-a", 302); });
        // The number is how many redirects are still to come: /hop/2 goes to /hop/1, then to
        // /hop/0, which answers 200. /hop/n therefore costs exactly n redirects.
        s.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const int n = std::stoi(req.matches[1]);
            if (n == 0) res.set_content("arrived", "text/plain");
            else res.set_redirect("/hop/" + std::to_string(n - 1), 302);
        });
        s.Get("/login", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "sid=abc; Path=/");
            res.set_content("ok", "text/plain");
        });
        s.Get("/login-then-home", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "session=s1; Path=/");
            res.set_redirect("/echo", 302);
        });
        // The wait is capped at 2000 steps of 10 ms, about 20 s, so the handler thread comes back
        // even if stopping is never set.
        s.Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
            // Answers only when the test ends, long after any time-out under test.
            for (int i = 0; i < 2000 && !stopping; ++i) std::this_thread::sleep_for(10ms);
            res.set_content("late", "text/plain");
        });
        // Dividing the two durations gives a plain number of steps: 2000 ms / 10 ms = 200. With
        // the default delay of zero the loop does not run and the redirect is sent at once.
        s.Get("/to-hang", [this](const httplib::Request&, httplib::Response& res) {
            // The redirect itself takes most of the limit, so a limit started again for the
            // next hop would end clearly later than the first one.
            for (int i = 0; i < redirectDelay / 10ms && !stopping; ++i) std::this_thread::sleep_for(10ms);
            res.set_redirect("/hang", 302);
        });
        s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(600000, 'a'), "text/plain; charset=utf-8");
        });
        // The type carries no charset, so the client has nothing but the bytes themselves to tell
        // text from binary data.
        s.Get(R"(/bytes/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(bodyBytesFor(req.matches[1]), "application/octet-stream");
        });
        // The byte E9 is é in windows-1252 but is not valid UTF-8 on its own, so the right text
        // can only come out if the charset of the header is used.
        s.Get("/latin", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("caf\xe9", "text/plain; charset=windows-1252");
        });
        s.Get("/slow-body", [this](const httplib::Request&, httplib::Response& res) {
            streamSlowly(res, "application/octet-stream", std::string(100, 'x'), 400, slowEvery);
        });
        s.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
            // Not "text/event-stream; charset=...": the test server would gzip that, and gzip holds chunks back.
            streamSlowly(res, "text/event-stream", "data: ñandú\n\n", eventCount, slowEvery);
        });
        // Runs before routing and returns Unhandled so that the normal handler still answers. It
        // counts the requests that reach the main server, each hop of a redirect included; those
        // to the second server are not counted.
        s.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            ++hits;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // The routes are all registered before the start, so no request can arrive while the table
        // is still changing.
        ASSERT_TRUE(server.start());
        other.server().Get("/echo", [this](const httplib::Request& req, httplib::Response& res) { echo(req, res); });
        ASSERT_TRUE(other.start());
    }

    // stopping is set first, so a handler still waiting in /hang leaves within one 10 ms step. The
    // rest puts the process-wide settings back, since a scaled second or a short time limit would
    // otherwise carry over into later tests.
    void TearDown() override {
        stopping = true;
        HttpService::setSecondForTests(1000ms);
        HttpService::setNetworkTimeoutSeconds(60);
        HttpService::setAllowInsecure(false);
        HttpService::setReuseConnections(true);
        HttpService::resetClient();
        setStringsLocale("es");
    }

    // Sends the request back as JSON and notes the client's port. A kept connection keeps its
    // port, so the size of ports tells how many connections were used. JSON keys are
    // case-sensitive: "cookie" and "Cookie" show up as two entries, while a name repeated in the
    // same case keeps its last value.
    void echo(const httplib::Request& req, httplib::Response& res) {
        Json headers = Json::object();
        for (const auto& [k, v] : req.headers) headers[k] = v;
        std::lock_guard lock(mutex);
        ports.insert(req.remote_port);
        res.set_content(Json{{"method", req.method}, {"body", req.body}, {"headers", headers}}.dump(), "application/json");
    }

    // A body that does not decode becomes a default Json, so a failed send shows up as a failed
    // comparison on the field and not as the use of an empty optional.
    static Json echoed(const HttpResult& r) { return tryDecode(r.bodyText).value_or(Json()); }

    test::LoopbackServer server;
    test::LoopbackServer other;
    std::mutex mutex;
    std::set<int> ports;
    // Atomic because server threads raise it while the test's thread reads it.
    std::atomic<int> hits{0};
    std::atomic<bool> stopping{false};
    std::chrono::milliseconds slowEvery{20};
    std::chrono::milliseconds redirectDelay{0};
    int eventCount = 10;
};

}  // namespace

TEST_F(HttpSend, GetFollowsA301AndReportsTheFinalUrl) {
    const auto r = send(sendRequest("GET", server.url("/moved"), {{"Authorization", "Bearer t"}, {"X-Keep", "1"}}));
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.statusCode, 200);
    EXPECT_EQ(r.finalUrl, server.url("/echo"));
    const Json e = echoed(r);
    EXPECT_EQ(e["headers"]["Authorization"], "Bearer t") << "same host and port keep the credentials";
    EXPECT_EQ(e["headers"]["X-Keep"], "1");
    // The request named no User-Agent, so this is the client's own default.
    EXPECT_EQ(e["headers"]["User-Agent"], "Tolvex/2.9.0");
    EXPECT_FALSE(r.cert);
    // The server wrote Content-Type; the lookup is exact, so this match shows that the client
    // reports names in lower case.
    EXPECT_EQ(sendHeader(r, "content-type"), "application/json") << "names as the client reports them";
}

TEST_F(HttpSend, CredentialsDoNotFollowToAnotherPort) {
    const auto r = send(sendRequest("GET", server.url("/elsewhere"), {{"Authorization", "Bearer t"}, {"Cookie", "a=1"}, {"X-Keep", "1"}}));
    ASSERT_EQ(r.statusCode, 200) << r.error.value_or("");
    const Json e = echoed(r);
    EXPECT_FALSE(e["headers"].contains("Authorization"));
    EXPECT_FALSE(e["headers"].contains("Cookie"));
    EXPECT_EQ(e["headers"]["X-Keep"], "1");
}

// The 301 itself is the result: status and final URL stay those of the first request. The warning
// is added because the Location is https on the very port that was just used for plain HTTP.
TEST_F(HttpSend, PostIsNotFollowedOnA301AndWarnsAboutTheSamePort) {
    const auto r = send(sendRequest("POST", server.url("/moved"), {}, "x"));
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.statusCode, 301);
    EXPECT_EQ(r.finalUrl, server.url("/moved"));
    ASSERT_TRUE(r.warning);
    EXPECT_EQ(*r.warning, coreStr()->httpRedirTlsMismoPuerto("127.0.0.1", server.port()));
}

// The Location of this route is a bare path, so the test also needs it resolved against the URL of
// the request.
TEST_F(HttpSend, PostFollowsA303AsGetWithoutTheBody) {
    const auto r = send(sendRequest("POST", server.url("/see-other"), {}, "payload"));
    ASSERT_EQ(r.statusCode, 200) << r.error.value_or("");
    EXPECT_EQ(echoed(r)["method"], "GET");
    EXPECT_EQ(echoed(r)["body"], "");
}

// The two failures share the opening text and differ in the technical detail, which shows that a
// loop is recognised as such and not merely stopped by the limit. /hop/10 needs ten redirects and
// passes, /hop/11 needs one more and fails, so the limit is exactly ten.
TEST_F(HttpSend, RedirectLoopAndLimit) {
    const std::string expected = coreStr()->httpDemasiadasRedirecciones();
    const auto loop = send(sendRequest("GET", server.url("/loop-a")));
    ASSERT_TRUE(loop.error);
    // Searching backwards from position 0 can match only at the very start, so this reads as
    // "starts with"; the same form is used further down.
    EXPECT_EQ(loop.error->rfind(expected, 0), 0u) << *loop.error;
    EXPECT_NE(loop.error->find("Redirect loop"), std::string::npos);
    EXPECT_EQ(loop.statusCode, 0);

    const auto ten = send(sendRequest("GET", server.url("/hop/10")));
    EXPECT_EQ(ten.statusCode, 200) << ten.error.value_or("");
    EXPECT_EQ(ten.bodyText, "arrived");
    const auto eleven = send(sendRequest("GET", server.url("/hop/11")));
    ASSERT_TRUE(eleven.error);
    EXPECT_NE(eleven.error->find("Redirect limit"), std::string::npos) << *eleven.error;
}

TEST_F(HttpSend, CookiesAreStoredAndSentUnlessTheRequestHasItsOwn) {
    ASSERT_EQ(send(sendRequest("GET", server.url("/login"))).statusCode, 200);
    EXPECT_EQ(echoed(send(sendRequest("GET", server.url("/echo"))))["headers"]["Cookie"], "sid=abc");
    // The names are in lower case on purpose: the client must recognise them as Cookie and
    // User-Agent whatever their case.
    const Json own = echoed(send(sendRequest("GET", server.url("/echo"), {{"cookie", "mine=1"}, {"user-agent", "me"}})));
    EXPECT_EQ(own["headers"]["cookie"], "mine=1");
    // A cookie added from the jar would arrive as a separate "Cookie" key beside the lower-case
    // one.
    EXPECT_FALSE(own["headers"].contains("Cookie"));
    EXPECT_EQ(own["headers"]["User-Agent"], "me") << "one User-Agent, the request's own";
}

TEST_F(HttpSend, CookiesOfARedirectGoWithTheRequestItLeadsTo) {
    // A login answered with 302 + Set-Cookie: the page it leads to already sees the session.
    const auto login = send(sendRequest("GET", server.url("/login-then-home")));
    ASSERT_EQ(login.statusCode, 200) << login.error.value_or("");
    EXPECT_EQ(echoed(login)["headers"]["Cookie"], "session=s1");
    // The cookie set by the redirect also stays in the jar, so a later and separate request
    // carries it too.
    EXPECT_EQ(echoed(send(sendRequest("GET", server.url("/echo"))))["headers"]["Cookie"], "session=s1");
    // A request with its own Cookie header keeps it on every hop and gets nothing from the jar.
    const Json own = echoed(send(sendRequest("GET", server.url("/login-then-home"), {{"Cookie", "mine=1"}})));
    // By now the jar holds session=s1, and the redirect sets it once more, yet neither reaches the
    // request.
    EXPECT_EQ(own["headers"]["Cookie"], "mine=1");
}

// User and password are split at the literal colon before they are decoded: us%40er:p%C3%A4ss%3Aw
// becomes user us@er and password päss:w, its inner colon intact. A user without a password is
// still sent with the colon, as "bob:", because Basic credentials need it.
TEST_F(HttpSend, UrlCredentialsAreSentDecoded) {
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
    const std::pair<std::string, std::string> cases[] = {
        {"http://ana:s3cret@" + hostPort + "/echo", "ana:s3cret"},
        {"http://us%40er:p%C3%A4ss%3Aw@" + hostPort + "/echo", "us@er:päss:w"},
        {"http://bob@" + hostPort + "/echo", "bob:"},
    };
    for (const auto& [url, credentials] : cases) {
        const auto r = send(sendRequest("GET", url));
        ASSERT_EQ(r.statusCode, 200) << url << " " << r.error.value_or("");
        EXPECT_EQ(echoed(r)["headers"]["Authorization"], "Basic " + base64Encode(credentials)) << url;
        EXPECT_EQ(r.finalUrl, server.url("/echo")) << "the credentials are not part of the URL sent";
    }
    // An Authorization header of the request's own wins over the URL's user information.
    const auto own = send(sendRequest("GET", "http://ana:s3cret@" + hostPort + "/echo", {{"Authorization", "Bearer t"}}));
    EXPECT_EQ(echoed(own)["headers"]["Authorization"], "Bearer t");
}

TEST_F(HttpSend, TheTimeLimitIsTheWholeWaitForTheHead) {
    // A 3 s limit, and a redirect that takes 2 s of it: one limit for the whole wait ends at 3 s,
    // a limit started again for the second hop at 5 s. The bounds leave more than a second on
    // either side for a loaded machine.
    HttpService::setNetworkTimeoutSeconds(3);
    // Affects /to-hang alone; /hang never reads it, so the loop below covers a wait on one hop and
    // a wait spread over two.
    redirectDelay = 2000ms;
    for (const char* path : {"/hang", "/to-hang"}) {
        const auto r = send(sendRequest("GET", server.url(path)));
        ASSERT_TRUE(r.error) << path;
        EXPECT_EQ(*r.error, coreStr()->httpTiempoAgotado(3)) << path;
        // The limit of 3000 ms less 5% is 2850 ms.
        EXPECT_GE(r.elapsedMs, 2850) << path << ": Qt's coarse timers may fire up to 5% early";
        EXPECT_LT(r.elapsedMs, 4000) << path << ": the limit was started again";
    }
}

TEST_F(HttpSend, TimeOutAfterARedirectToHttpsOnTheSamePortIsExplained) {
    // A plain-HTTP port that redirects to https on itself, then never answers the TLS handshake.
    QTcpServer raw;
    // The raw server and its sockets live on the test's own thread, so the lambdas below can run
    // only while that thread handles events during the send.
    ASSERT_TRUE(raw.listen(QHostAddress::LocalHost));
    const int port = raw.serverPort();
    std::vector<QTcpSocket*> sockets;
    QObject::connect(&raw, &QTcpServer::newConnection, [&] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* socket = raw.nextPendingConnection()) {
            sockets.push_back(socket);
            QObject::connect(socket, &QTcpSocket::readyRead, [socket, port] {
                const QByteArray data = socket->readAll();
                if (!data.startsWith("GET")) return;  // a TLS hello: left hanging
                // The redirect takes 2 s of the 3 s limit: a second limit for the next hop
                // would end at 5 s.
                QTimer::singleShot(2000ms, socket, [socket, port] {
                    // Content-Length: 0 marks the answer as complete, so the client can follow the
                    // redirect without waiting for a body or for the connection to close.
                    socket->write("HTTP/1.1 302 Found\r\nLocation: https://127.0.0.1:" + QByteArray::number(port) +
                                  "/\r\nContent-Length: 0\r\n\r\n");
                });
            });
        }
    });
    HttpService::setNetworkTimeoutSeconds(3);
    const auto r = send(sendRequest("GET", "http://127.0.0.1:" + std::to_string(port) + "/"));
    ASSERT_TRUE(r.error);
    // The time ran out, but the user is told about the redirect to https on the same port, which
    // says more than the general time-out text.
    EXPECT_EQ(*r.error, coreStr()->httpRedirTlsMismoPuerto("127.0.0.1", port));
    EXPECT_LT(r.elapsedMs, 4000) << "one limit for the whole wait, not one per hop";
}

TEST_F(HttpSend, GzipIsInflatedAndLargeBodiesDecodeOnAWorker) {
    std::int64_t lastReceived = 0;
    int calls = 0;
    const auto r = send(sendRequest("GET", server.url("/big")), nullptr, [&](std::int64_t received, std::optional<std::int64_t>) {
        lastReceived = received;
        ++calls;
    });
    ASSERT_EQ(r.statusCode, 200) << r.error.value_or("");
    // Shows that the body really travelled compressed; without this the size checks below would
    // pass with no inflating at all.
    EXPECT_EQ(sendHeader(r, "content-encoding"), "gzip");
    EXPECT_EQ(r.bodyBytes().size(), 600000u);
    EXPECT_EQ(r.bodyText.size(), 600000u);
    EXPECT_EQ(lastReceived, 600000) << "progress counts inflated bytes";
    EXPECT_GT(calls, 0);
    EXPECT_TRUE(HttpService::decodesOnWorker(600000));
    // 524288 itself is still decoded in place, so the 600000 bytes of /big are past the limit and
    // take the worker's path.
    EXPECT_FALSE(HttpService::decodesOnWorker(524288));
}

// A received body is held once when it reads as text unchanged; otherwise the bytes stay as
// received beside their repaired text. Large bodies take the worker's path, small ones not.
TEST_F(HttpSend, BodyBytesAndTextShareOneCopyOnlyWhenTheyMatch) {
    struct Case {
        const char* kind;
        std::string text;
        bool sameCopy;
    };
    // The UTF-8 form of the replacement character U+FFFD. Each bad byte gets one of its own: FF FE
    // gives two, and so does the cut-off pair E2 82 before "z".
    const std::string replaced = "\xef\xbf\xbd";
    const Case cases[] = {
        {"utf8", "ñandú", true},
        {"utf8big", bodyBytesFor("utf8big"), true},
        {"binary", std::string("\x00\x01" "a", 3) + replaced + replaced, false},
        {"brokenbig", std::string(600000, 'a') + replaced + replaced + "z", false},
    };
    for (const auto& c : cases) {
        const auto r = send(sendRequest("GET", server.url(std::string("/bytes/") + c.kind)));
        ASSERT_EQ(r.statusCode, 200) << c.kind << r.error.value_or("");
        // Compared as flags: a failure would print 600 KB bodies otherwise.
        EXPECT_TRUE(r.bodyBytes() == bodyBytesFor(c.kind)) << c.kind << ": " << r.bodyBytes().size() << " bytes";
        EXPECT_TRUE(r.bodyText == c.text) << c.kind << ": " << r.bodyText.size() << " bytes of text";
        // Equal data pointers mean that both accessors hand out the same buffer. Equal contents
        // alone would not show whether the body is held twice.
        EXPECT_EQ(r.bodyBytes().data() == r.bodyText.data(), c.sameCopy) << c.kind;
    }
}

// The first check takes the whole path through the Content-Type header; the table then calls
// decode directly for other charset names, for no charset, which is read as UTF-8, and for a wrong
// one, which yields a replacement character and no error.
TEST_F(HttpSend, CharsetDecoding) {
    EXPECT_EQ(send(sendRequest("GET", server.url("/latin"))).bodyText, "café");
    struct Case {
        std::string bytes;
        std::optional<std::string> charset;
        std::string text;
    };
    const Case cases[] = {
        {"caf\xe9", "ISO-8859-1", "café"},
        {"caf\xe9", "latin1", "café"},
        {"caf\xe9", "cp1252", "café"},
        {"caf\xc3\xa9", std::nullopt, "café"},
        {"caf\xe9", "utf-8", "caf\xef\xbf\xbd"},
    };
    for (const auto& c : cases) EXPECT_EQ(HttpService::decode(c.bytes, c.charset), c.text) << c.charset.value_or("-");
}

// A piece arrives about every 20 ms, so a limit on silence would never run out here. Only a limit
// on the total time can end this send.
TEST_F(HttpSend, BodyTimeOutCountsFromTheHeadAlthoughDataKeepsArriving) {
    HttpService::setSecondForTests(400ms);
    // Five scaled seconds are 2 s; the body streams for eight real seconds (400 x 20 ms).
    HttpService::setNetworkTimeoutSeconds(5);
    int chunks = 0;
    const auto r = send(sendRequest("GET", server.url("/slow-body")), nullptr,
                        [&](std::int64_t, std::optional<std::int64_t>) { ++chunks; });
    ASSERT_TRUE(r.error);
    // The message names the five seconds that were set, not the two real seconds they were scaled
    // to.
    EXPECT_EQ(*r.error, coreStr()->httpTiempoAgotado(5));
    EXPECT_GT(chunks, 2) << "data was arriving when the time ran out";
    EXPECT_GE(r.elapsedMs, 1900) << "Qt's coarse timers may fire up to 5% early";
    EXPECT_LT(r.elapsedMs, 6500) << "well before the body could end";
    // What had arrived by then is dropped: a timed-out send gives no partial body.
    EXPECT_TRUE(r.bodyBytes().empty());
}

TEST_F(HttpSend, EventStreamIsNeverCutAndDeliversTextLive) {
    // Five scaled seconds are 1.5 s: the head has that long to come on a loaded machine, and the
    // stream (12 events, one every 250 ms) goes on well past it.
    HttpService::setSecondForTests(300ms);
    HttpService::setNetworkTimeoutSeconds(5);
    // 12 events at 250 ms make a stream of about 3 s, twice the scaled limit of 1.5 s.
    eventCount = 12;
    slowEvery = 250ms;
    std::vector<std::string> live;
    std::vector<std::int64_t> receivedAtChunk;
    std::int64_t received = 0;
    const auto r = send(
        sendRequest("GET", server.url("/events")), nullptr,
        [&](std::int64_t n, std::optional<std::int64_t>) { received = n; },
        [&](const std::string& text) {
            live.push_back(text);
            receivedAtChunk.push_back(received);
        });
    ASSERT_FALSE(r.error) << *r.error;
    std::string joined;
    for (const auto& t : live) joined += t;
    std::string expected;
    for (int i = 0; i < 12; ++i) expected += "data: ñandú\n\n";
    EXPECT_EQ(r.bodyText, expected);
    EXPECT_EQ(joined, expected);
    // Several events may arrive joined together, so the exact number of pieces is not fixed; more
    // than three is enough to show live delivery.
    EXPECT_GT(live.size(), 3u) << "text arrives chunk by chunk, not at the end";
}

// libcurl answers the server's Digest challenge itself: the result is the answer to the
// authenticated request, the challenge never shows, and a body goes out again with it.
TEST(HttpSendDigest, TheChallengeIsAnsweredWithTheLogin) {
    setStringsLocale("en");
    HttpService::resetClient();
    test::EchoServer echo;
    ASSERT_TRUE(echo.start());
    struct Case {
        const char* name;
        std::string method, password, body;
        int status;
        // How many requests the server saw for one send: the first, which gets the challenge, and
        // the second, which carries the answer. A wrong password also stops at two, with the
        // second 401 as the result.
        int requests;
    };
    const Case cases[] = {
        {"get", "GET", test::EchoServer::kDigestPassword, "", 200, 2},
        {"post with a body", "POST", test::EchoServer::kDigestPassword, "{\"a\":1}", 200, 2},
        {"wrong password", "GET", "nope", "", 401, 2},
    };
    for (const Case& c : cases) {
        echo.clear();
        PreparedRequest p = sendRequest(c.method, echo.url("/digest-auth"), {{"Content-Type", "application/json"}}, c.body);
        p.digest = DigestLogin{test::EchoServer::kDigestUser, c.password};
        const HttpResult r = send(p);
        // A 401 is a normal answer with a status; error is for sends that got no answer to report.
        ASSERT_FALSE(r.error) << c.name << ": " << r.error.value_or("");
        EXPECT_EQ(r.statusCode, c.status) << c.name;
        const auto seen = echo.seen();
        ASSERT_EQ(static_cast<int>(seen.size()), c.requests) << c.name;
        EXPECT_EQ(seen[0].status, 401) << c.name;
        // The body has to go out again with the authenticated request, or the server would act on
        // an empty one.
        EXPECT_EQ(seen[1].body, c.body) << c.name;
        bool answered = false;
        for (const auto& [k, v] : seen[1].headers) answered = answered || (k == "Authorization" && v.rfind("Digest ", 0) == 0);
        EXPECT_TRUE(answered) << c.name;
    }
    // A server that asks for nothing gets the request once, as it is.
    echo.clear();
    PreparedRequest plain = sendRequest("GET", echo.url("/get"));
    // The login is on offer but /get never challenges, so there is no second round.
    plain.digest = DigestLogin{"u", "p"};
    const HttpResult r = send(plain);
    EXPECT_EQ(r.statusCode, 200);
    EXPECT_EQ(echo.seen().size(), 1u);
    HttpService::resetClient();
    setStringsLocale("es");
}

// Sends reuse libcurl handles: each send must go out with its own options only. A sequence of
// unlike sends, each checked as the server saw it, catches an option that outlives its send.
TEST(HttpSendReuse, NoOptionOfOneSendReachesTheNext) {
    setStringsLocale("en");
    HttpService::resetClient();
    test::EchoServer echo;
    ASSERT_TRUE(echo.start());
    // One send in the sequence together with what the server must have seen. The defaults fit a
    // plain request without a login, so the steps below spell out only what differs.
    struct Step {
        const char* what;
        std::string method, path, body;
        std::vector<std::pair<std::string, std::string>> headers;
        bool digest = false;
        int requests = 1;  // as the server saw them
        std::vector<std::string> absent = {};  // header names the last request must not carry
        bool bodyBack = true;                  // whether the answer has a body
    };
    // Names that the other steps send or that a leftover login, body or cookie would add. None of
    // them may appear on a bare GET or HEAD.
    const std::vector<std::string> carried = {"Authorization", "X-One", "Content-Type", "Content-Length", "Cookie"};
    // The order is the test: a bare request comes right after each step that sets a login, a body,
    // a method without a body or a custom method. Moving the steps around would lose those pairs.
    const Step steps[] = {
        {"digest login", "GET", "/digest-auth", "", {}, true, 2},
        {"plain get after it", "GET", "/get", "", {}, false, 1, carried},
        {"post with a body and headers", "POST", "/post", "payload", {{"X-One", "1"}, {"Content-Type", "text/plain"}}},
        {"get after the post", "GET", "/get", "", {}, false, 1, carried},
        {"head", "HEAD", "/get", "", {}, false, 1, carried, false},
        {"get after the head has a body", "GET", "/get", "", {}, false, 1, carried},
        {"custom method with a body", "PATCH", "/patch", "x", {{"X-One", "2"}}},
        {"get after the custom method", "GET", "/get", "", {}, false, 1, carried},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        echo.clear();
        PreparedRequest p = sendRequest(step.method, echo.url(step.path), step.headers, step.body);
        if (step.digest) p.digest = DigestLogin{test::EchoServer::kDigestUser, test::EchoServer::kDigestPassword};
        const HttpResult r = send(p);
        ASSERT_EQ(r.statusCode, 200) << r.error.value_or("");
        // For the GET after the HEAD this catches a handle that still believes no body is coming.
        EXPECT_EQ(r.bodyBytes().empty(), !step.bodyBack);
        const auto seen = echo.seen();
        ASSERT_EQ(static_cast<int>(seen.size()), step.requests);
        // For the digest step this is the authenticated request; for the others it is the only
        // one.
        const auto& last = seen.back();
        EXPECT_EQ(last.method, step.method);
        EXPECT_EQ(last.body, step.body);
        for (const auto& name : step.absent)
            for (const auto& [k, v] : last.headers) EXPECT_FALSE(equalsIgnoreCaseAscii(k, name)) << k << ": " << v;
        for (const auto& [name, value] : step.headers) {
            bool found = false;
            // Name and value must both match, so the PATCH needs its own X-One of 2; the 1 sent by
            // the POST would not do.
            for (const auto& [k, v] : last.headers) found = found || (equalsIgnoreCaseAscii(k, name) && v == value);
            EXPECT_TRUE(found) << name;
        }
    }
    HttpService::resetClient();
    setStringsLocale("es");
}

// The second cancel call shows that cancelling twice does no harm. The error here is the short
// "Cancelled", unlike the longer sentence given when a running send is cancelled.
TEST_F(HttpSend, CancelledBeforeTheSendMakesNoConnection) {
    auto cancel = std::make_shared<CancelSignal>();
    cancel->cancel();
    cancel->cancel();
    const auto r = send(sendRequest("GET", server.url("/echo")), cancel);
    EXPECT_EQ(r.error, "Cancelled");
    EXPECT_EQ(hits.load(), 0);
    EXPECT_FALSE(cancel->onAbort);
}

TEST_F(HttpSend, CancelDuringTheBodyGivesTheUserCancelTextAndNoBody) {
    auto cancel = std::make_shared<CancelSignal>();
    int chunks = 0;
    const auto r = send(sendRequest("GET", server.url("/slow-body")), cancel, [&](std::int64_t, std::optional<std::int64_t>) {
        // Cancels from inside the progress callback, while the service is still handling that
        // chunk. Testing for exactly 2 makes it fire once, however many calls follow.
        if (++chunks == 2) cancel->cancel();
    });
    EXPECT_EQ(r.error, "Request cancelled by the user.");
    // The head had already arrived with its own status, but a cancelled send reports 0 and no
    // body.
    EXPECT_EQ(r.statusCode, 0);
    EXPECT_TRUE(r.bodyBytes().empty());
    EXPECT_TRUE(r.bodyText.empty());
    EXPECT_FALSE(cancel->onAbort) << "cleared on the way out";
}

TEST_F(HttpSend, RefusedPortInvalidUrlsAndInjectedHeaders) {
    test::LoopbackServer closed;
    ASSERT_TRUE(closed.start());
    const int deadPort = closed.port();
    // Starting and stopping a server yields a port that was free a moment ago and now has no
    // listener, so the connection is refused at once and does not time out.
    closed.stop();
    const auto refused = send(sendRequest("GET", "127.0.0.1:" + std::to_string(deadPort) + "/x"));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->rfind(coreStr()->httpConexionRechazada(" a 127.0.0.1:" + std::to_string(deadPort)) +
                                       "\n\nTechnical detail: ",
                                   0),
              0u)
        << *refused.error;

    EXPECT_EQ(send(sendRequest("GET", "http://")).error, coreStr()->httpUrlInvalida("http://"));
    EXPECT_EQ(send(sendRequest("GET", "://")).error, coreStr()->httpUrlInvalida("://"));
    // The line break in the value would start a second header on the wire. The request is turned
    // down before it is sent, and the message names the header at fault.
    const auto injected = send(sendRequest("GET", server.url("/echo"), {{"X-A", "1\r\nX-Evil: 1"}}));
    EXPECT_EQ(injected.error, coreStr()->httpCabeceraInvalida("X-A"));
    // Must stay ahead of the next send, which does reach the server and raises the count.
    EXPECT_EQ(hits.load(), 0);

    // No scheme: sent as http.
    const auto bare = send(sendRequest("GET", "127.0.0.1:" + std::to_string(server.port()) + "/echo"));
    EXPECT_EQ(bare.statusCode, 200) << bare.error.value_or("");
}

// Counts the distinct client ports that echo noted: three sends share one, a reset forces a
// second, and turning reuse off forces a third although the connection from the send before may
// still be open.
TEST_F(HttpSend, ConnectionsAreReusedUntilReset) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(send(sendRequest("GET", server.url("/echo"))).statusCode, 200);
    EXPECT_EQ(ports.size(), 1u);
    HttpService::resetClient();
    ASSERT_EQ(send(sendRequest("GET", server.url("/echo"))).statusCode, 200);
    EXPECT_EQ(ports.size(), 2u);
    HttpService::setReuseConnections(false);
    ASSERT_EQ(send(sendRequest("GET", server.url("/echo"))).statusCode, 200);
    EXPECT_EQ(ports.size(), 3u);
}

// HTTPS against a self-signed certificate made for the test.
class HttpSendTls : public ::testing::Test {
protected:
    void SetUp() override {
        setStringsLocale("en");
        HttpService::resetClient();
        // A skip in SetUp leaves out the test body but still runs TearDown, which therefore has to
        // cope with a server that was never started.
        if (!tls.makeCertificate("/CN=localhost/O=Tolvex Test")) GTEST_SKIP() << "openssl not available";
        ASSERT_TRUE(tls.start());
    }
    void TearDown() override {
        tls.stop();
        // Certificate checks are switched back on for the whole process, so later tests do not
        // accept untrusted servers.
        HttpService::setAllowInsecure(false);
        HttpService::resetClient();
        setStringsLocale("es");
    }
    std::string url() const { return tls.url("/"); }

    test::TlsServer tls;
};

TEST_F(HttpSendTls, UntrustedCertificateFailsUnlessInsecureIsAllowed) {
    const auto refused = send(sendRequest("GET", url()));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->rfind(coreStr()->httpConexionSeguraFallida() + "\n\nTechnical detail: ", 0), 0u)
        << *refused.error;
    // The certificate is noted as untrusted even though the send was refused.
    EXPECT_FALSE(HttpService::untrustedShas().empty());

    HttpService::setAllowInsecure(true);
    // The second round may go over the connection kept from the first, with no new handshake. The
    // certificate and its untrusted mark must be reported there as well.
    for (int i = 0; i < 2; ++i) {
        const auto r = send(sendRequest("GET", url()));
        ASSERT_EQ(r.statusCode, 200) << r.error.value_or("");
        EXPECT_EQ(r.bodyText, "secure");
        ASSERT_TRUE(r.cert);
        EXPECT_FALSE(r.cert->trusted) << "send " << i;
        EXPECT_EQ(CertInfo::cn(r.cert->subject), "localhost");
        // A SHA-1 is 20 bytes: 40 hex digits and 19 separators make 59 characters. The same
        // spelling is the key in untrustedShas, as the next check needs.
        EXPECT_EQ(r.cert->sha1.size(), 59u);
        EXPECT_TRUE(HttpService::untrustedShas().count(r.cert->sha1));
        ASSERT_TRUE(r.cert->validTo);
        EXPECT_EQ(r.cert->daysLeft(), 1);
        EXPECT_TRUE(r.isHttps());
    }
}
