// The gRPC call against a real Python gRPC server on 127.0.0.1, plaintext and TLS.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <limits>
#include <memory>

#include "l10n/strings.h"
#include "support/peer_process.h"
#include "support/run_task.h"
#include "services/grpc/grpc_call.h"
#include "services/grpc/grpc_transport.h"
#include "services/grpc/proto_codec.h"
#include "services/grpc/proto_parser.h"
#include "services/protocol_errors.h"

namespace tolvex {
namespace {

// Parses the fixture schema that the argument tests and the fixture's calls use. The resolver
// answers nullopt for whatever import path it is asked for, so nothing but this one file can
// supply types. A file that does not open is recorded as a test failure, but the function still
// goes on to parse the text it read.
ProtoSet echoSet() {
    QFile file(QStringLiteral(TOLVEX_FIXTURES_DIR "/proto/peer_echo.proto"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return parseProtoSet(file.readAll().toStdString(), [](const std::string&) { return std::nullopt; }, "peer_echo.proto");
}

// A port on 127.0.0.1 that nobody listens on.
int closedPort() {
    // Binding to port 0 lets the system choose a free port. Its number has to be read before
    // close(), after which the probe no longer listens there.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

std::string valueOf(const GrpcMetadata& pairs, const std::string& name) {
    for (const auto& [k, v] : pairs)
        if (k == name) return v;
    return "<none>";
}

TEST(GrpcTargetTest, SplitsHostAndPort) {
    struct Case {
        std::string target;
        bool secure;
        GrpcTarget expected;
    };
    // An explicit port wins; without one, the secure flag picks 443 or 80. Surrounding blanks, a
    // scheme and a path are dropped, and brackets are removed from an IPv6 host. Text after the
    // closing bracket that does not start with a colon is ignored, hence port 80 for "[::1]x".
    // Ports may be hexadecimal or signed: 0x1F is 1*16 + 15 = 31.
    const Case cases[] = {
        {"localhost:50051", false, {"localhost", 50051}},
        {"api.example.com", true, {"api.example.com", 443}},
        {"api.example.com", false, {"api.example.com", 80}},
        {"[::1]:8443", false, {"::1", 8443}},
        {"[::1]", true, {"::1", 443}},
        {"[::1]x", false, {"::1", 80}},
        {"grpc://example.com:9000/some/path", false, {"example.com", 9000}},
        {"  h:0x1F  ", false, {"h", 31}},
        {"h:+12", false, {"h", 12}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GrpcService::parseTarget(c.target, c.secure), c.expected) << c.target;
    }
}

TEST(GrpcTargetTest, RejectsBadPortsAndOpenBrackets) {
    // The message quotes the target as it was typed, before trimming: " host:abc" keeps its
    // leading blank, which is why two spaces follow the colon in that expected text. A colon with
    // nothing after it is an error and does not fall back to the default port.
    const std::pair<std::string, std::string> cases[] = {
        {"host:", "puerto inválido en: host:"},
        {" host:abc", "puerto inválido en:  host:abc"},
        {"[::1]:", "puerto inválido en: [::1]:"},
        {"[::1", "target IPv6 sin cerrar: [::1"},
    };
    for (const auto& [target, message] : cases) {
        try {
            GrpcService::parseTarget(target, false);
            // Reached only when parseTarget returned normally, so a bad target that gets accepted
            // fails the test under its own name.
            ADD_FAILURE() << target;
        } catch (const InvalidArgumentError& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
}

TEST(GrpcBodyTest, MessagesFromBodyText) {
    // A blank body still yields one message, the empty object, so a method that needs exactly one
    // message can be called with nothing typed.
    EXPECT_EQ(mensajesDeBody("  "), std::vector<Json>{Json::object()});
    // The outer parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(mensajesDeBody(R"({"name":"a"})"), (std::vector<Json>{Json{{"name", "a"}}}));
    EXPECT_EQ(mensajesDeBody(R"([{"name":"a"},{"name":"b"}])").size(), 2u);
    // An explicit empty array is refused, unlike a blank body. One element that is not an object
    // is enough to refuse the whole array, and a bare number or string is never wrapped into a
    // message.
    const std::pair<std::string, std::string> failures[] = {
        {"[]", "el array de mensajes está vacío"},
        {"[{}, 3]", "el array de mensajes solo admite objetos JSON"},
        {"42", "el mensaje debe ser un objeto JSON (o un array de objetos)"},
        {"\"x\"", "el mensaje debe ser un objeto JSON (o un array de objetos)"},
    };
    for (const auto& [body, message] : failures) {
        try {
            mensajesDeBody(body);
            ADD_FAILURE() << body;
        } catch (const FormatError& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
    try {
        mensajesDeBody("{nope");
        ADD_FAILURE();
    } catch (const FormatError& e) {
        // rfind with position 0 is a starts-with test. Only the fixed prefix is compared, because
        // the rest of the text is the detail of the parse error.
        EXPECT_EQ(std::string(e.what()).rfind("el mensaje no es JSON válido: ", 0), 0u) << e.what();
    }
}

TEST(GrpcResultTest, CodeNames) {
    // A number outside the table, negative ones included, becomes "CODE_" plus the number, so a
    // status the program does not know still gets a readable name.
    const std::pair<int, std::string> cases[] = {{0, "OK"},          {4, "DEADLINE_EXCEEDED"}, {5, "NOT_FOUND"},
                                                 {14, "UNAVAILABLE"}, {16, "UNAUTHENTICATED"},  {17, "CODE_17"},
                                                 {-1, "CODE_-1"}};
    for (const auto& [code, name] : cases) {
        GrpcResultado r;
        r.code = code;
        EXPECT_EQ(r.codeName(), name);
    }
}

TEST(GrpcResultTest, HttpResultShapesBodyAndHeaders) {
    GrpcResultado r;
    r.messages = {Json{{"text", "a"}}};
    r.headers = {{"x-peer", "echo"}};
    r.trailers = {{"x-request-id", "r-1"}};
    r.elapsedMs = 12;
    // The second argument says whether the method returns a single message: true shows the bare
    // object as the body, false shows an array. The gRPC status goes into statusCode, so success
    // is 0 here and not 200.
    const HttpResult single = httpResultDeGrpc(r, true, RequestData{});
    EXPECT_EQ(single.statusCode, 0);
    EXPECT_EQ(single.reasonPhrase, "OK");
    EXPECT_EQ(single.bodyText, prettyJson(Json{{"text", "a"}}));
    EXPECT_EQ(single.bodyBytes(), single.bodyText);
    EXPECT_EQ(single.elapsedMs, 12);
    EXPECT_FALSE(single.error);
    // The order is part of the check: the synthesized content type first, then the headers, then
    // the trailers. The "trailer-" prefix keeps a trailer apart from a header of the same name.
    const std::vector<std::pair<std::string, std::string>> headers{
        {"content-type", "application/json"}, {"x-peer", "echo"}, {"trailer-x-request-id", "r-1"}};
    EXPECT_EQ(single.headers, headers);

    // A server-streaming method shows an array even of one message.
    const HttpResult streamed = httpResultDeGrpc(r, false, RequestData{});
    EXPECT_EQ(streamed.bodyText, prettyJson(Json::array({Json{{"text", "a"}}})));

    // With no messages the body stays empty. The server's message must not be used as body text,
    // where it would look like a response.
    GrpcResultado failed;
    failed.code = 5;
    failed.message = "no existe";
    const HttpResult notFound = httpResultDeGrpc(failed, true, RequestData{});
    EXPECT_EQ(notFound.statusCode, 5);
    EXPECT_EQ(notFound.reasonPhrase, "NOT_FOUND");
    EXPECT_TRUE(notFound.bodyText.empty());
    EXPECT_EQ(notFound.bodyText.find("no existe"), std::string::npos);
}

TEST(GrpcCallArgumentsTest, RefusedBeforeAnyConnection) {
    const ProtoSet set = echoSet();
    // The closed port proves the order of the checks: if a connection were tried before the
    // arguments were examined, the call would return status 14 instead of throwing the expected
    // exception.
    const std::string target = "127.0.0.1:" + std::to_string(closedPort());
    const std::vector<Json> two{Json::object(), Json::object()};
    struct Case {
        std::string service, method;
        std::vector<Json> messages;
        std::string message;
    };
    // The last case also shows that a leading dot on the service name is accepted: the lookup
    // succeeds and the call is refused only for the number of messages.
    const Case cases[] = {
        {"peer.echo.Nope", "Say", {Json::object()}, "el .proto no declara el servicio 'peer.echo.Nope'"},
        {"peer.echo.Echo", "Nope", {Json::object()}, "'peer.echo.Echo' no tiene el método 'Nope'"},
        {".peer.echo.Echo", "Say", two, "Say no es client-streaming: se manda exactamente 1 mensaje"},
    };
    for (const auto& c : cases) {
        try {
            // runTask lets the exception of the finished task through to the caller, which is what
            // the catch below depends on.
            test::runTask(GrpcService::call(set, target, c.service, c.method, c.messages, {}, "plaintext", 0));
            ADD_FAILURE() << c.message;
        } catch (const InvalidArgumentError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    // Encoding fails before anything is sent.
    EXPECT_THROW(test::runTask(GrpcService::call(set, target, "peer.echo.Echo", "Say", {Json{{"nope", 1}}}, {},
                                                 "plaintext", 0)),
                 ProtoCodecException);
}

TEST(GrpcCallArgumentsTest, UnreachableServerIsStatus14) {
    // A failed connection is an ordinary result and not an exception: the caller gets a code and a
    // message, with no headers because no server answered.
    const GrpcResultado r = test::runTask(GrpcService::call(echoSet(), "127.0.0.1:" + std::to_string(closedPort()),
                                                            "peer.echo.Echo", "Say", {Json::object()}, {}, "plaintext", 0));
    EXPECT_EQ(r.code, 14);
    EXPECT_EQ(r.codeName(), "UNAVAILABLE");
    EXPECT_TRUE(r.message.has_value());
    EXPECT_TRUE(r.headers.empty());
}

TEST(GrpcCallArgumentsTest, OddTargetsEndAsErrorsNotAborts) {
    // Whatever the user types as the target reaches grpc++ only as a failed call or an error.
    const ProtoSet set = echoSet();
    // The last entry passes its length of 5 explicitly, since building the string from the literal
    // alone would stop at the embedded zero byte and test just "a". The others cover blanks, a
    // missing host, ports out of range, non-ASCII text, an overlong name and the URI forms that
    // gRPC resolves itself.
    const std::vector<std::string> targets = {"exa mple:1", ":1", "127.0.0.1:99999", "127.0.0.1:-1", "[::1]:0", "José:1",
                                     "host:1:2", std::string(3000, 'h') + ":1", "unix:/nonexistent/sock",
                                     "dns:///bad host:1", "ipv4:999.1.1.1:1", std::string("a\0b:1", 5)};
    for (const std::string& target : targets) {
        // Both modes run because they build different credentials. The 500 ms deadline bounds the
        // 24 calls (12 targets in 2 modes), so names that never resolve cannot stall the suite.
        for (const std::string tls : {"plaintext", "tls"}) {
            try {
                const GrpcResultado r = test::runTask(
                    GrpcService::call(set, target, "peer.echo.Echo", "Say", {Json::object()}, {}, tls, 500));
                // Two endings pass: a status other than OK, or the InvalidArgumentError swallowed
                // below. Another exception type, or the process dying, fails the test.
                EXPECT_NE(r.code, 0) << target << " " << tls;
            } catch (const InvalidArgumentError&) {
            }
        }
    }
}

// Runs the tests against Python servers started once for the whole suite. The plaintext server is
// required: when it cannot start, skip_ holds the reason and SetUp skips each test. The TLS server
// is optional, and a null tls_ costs only the TLS test.
class GrpcCallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const QString python = test::pythonWithModule("grpc");
        if (python.isEmpty()) {
            skip_ = "python3-grpcio is not installed";
            return;
        }
        const QString script = test::peersDir() + "/grpc_echo_server.py";
        plain_ = std::make_unique<test::PeerProcess>();
        if (!plain_->start(python, {script})) {
            skip_ = plain_->error();
            return;
        }
        // From here on a failure simply returns and leaves tls_ null, because the plaintext tests
        // are already able to run.
        if (QStandardPaths::findExecutable("openssl").isEmpty()) return;
        certDir_ = std::make_unique<QTemporaryDir>();
        const QString cert = certDir_->filePath("cert.pem");
        const QString key = certDir_->filePath("key.pem");
        QProcess openssl;
        // Makes a throwaway self-signed certificate. "-nodes" leaves the key unencrypted, so the
        // server can load it without a passphrase prompt. The alternative names cover localhost,
        // so when the TLS test is refused the cause is the untrusted issuer and not a name
        // mismatch.
        openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                  "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost", "-addext",
                                  "subjectAltName=DNS:localhost,IP:127.0.0.1"});
        if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0) return;
        tls_ = std::make_unique<test::PeerProcess>();
        // The certificate and key paths are the only difference from the plaintext start. A server
        // that fails to start is dropped, so that a non-null tls_ means a running peer.
        if (!tls_->start(python, {script, cert, key})) tls_.reset();
    }
    // The servers go before the directory, since the TLS one was started with files inside it.
    static void TearDownTestSuite() {
        plain_.reset();
        tls_.reset();
        certDir_.reset();
    }
    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
    }

    // Makes a plaintext call to the shared server. It dereferences plain_, so it must run only in
    // a test body, after SetUp has let the test through.
    GrpcResultado call(const std::string& method, std::vector<Json> messages,
                       std::vector<std::pair<std::string, std::string>> metadata = {}, std::int64_t deadlineMs = 0) {
        return test::runTask(GrpcService::call(set_, "127.0.0.1:" + std::to_string(plain_->port()), "peer.echo.Echo",
                                               method, std::move(messages), std::move(metadata), "plaintext", deadlineMs));
    }

    static inline std::string skip_;
    static inline std::unique_ptr<test::PeerProcess> plain_;
    static inline std::unique_ptr<test::PeerProcess> tls_;
    static inline std::unique_ptr<QTemporaryDir> certDir_;
    // Unlike the static members, this is built again for each test, because GoogleTest creates a
    // new fixture object every time.
    ProtoSet set_ = echoSet();
};

TEST_F(GrpcCallTest, UnaryWithMetadataHeadersAndTrailers) {
    const GrpcResultado r = call("Say", {Json{{"name", "ana"}}}, {{"x-token", "t1"}, {"x-b", "2"}});
    EXPECT_EQ(r.code, 0);
    EXPECT_FALSE(r.message);
    ASSERT_EQ(r.messages.size(), 1u);
    // The server writes the metadata it received into the text. x-b comes before x-token although
    // it was sent second, so the expectation does not follow the sending order.
    EXPECT_EQ(r.messages[0], (Json{{"text", "hola ana|x-b=2,x-token=t1"}, {"index", 1}}));
    EXPECT_EQ(valueOf(r.headers, "x-peer"), "echo");
    EXPECT_EQ(valueOf(r.trailers, "x-request-id"), "r-1");
    EXPECT_GE(r.elapsedMs, 0);

    const HttpResult http = httpResultDeGrpc(r, true, RequestData{});
    ASSERT_FALSE(http.headers.empty());
    // Trailers are appended after the headers, so the server's trailer must be the last entry.
    EXPECT_EQ(http.headers.back(), (std::pair<std::string, std::string>{"trailer-x-request-id", "r-1"}));
}

TEST_F(GrpcCallTest, MetadataThatGrpcWouldAbortOnIsRefusedAndTheProgramGoesOn) {
    using Metadata = std::vector<std::pair<std::string, std::string>>;
    // Each case pairs metadata with the part of the message that names the culprit. Plain values
    // may not hold non-ASCII bytes or control characters; names may not be empty, contain blanks
    // or capitals, or start with a colon. The valid "x-ok" ahead of a bad name shows that checking
    // goes on past the first pair. A "-bin" value must be Base64, and data after the padding is
    // refused.
    const std::pair<Metadata, std::string> refused[] = {
        {{{"x-name", "José"}}, "el valor de 'x-name'"},
        {{{"x-name", "a\nb"}}, "el valor de 'x-name'"},
        {{{"x-name", "a\tb"}}, "el valor de 'x-name'"},
        {{{"x-ok", "1"}, {"x name", "a"}}, "el nombre 'x name'"},
        {{{"X-Upper", "a"}}, "el nombre 'X-Upper'"},
        {{{":path", "/x"}}, "el nombre ':path'"},
        {{{"", "a"}}, "el nombre ''"},
        {{{"-bin", "é"}}, "el valor de '-bin'"},
        {{{"x-trace-bin", "José"}}, "el valor de 'x-trace-bin' no es Base64 válido"},
        {{{"x-trace-bin", "AAEC/w=x"}}, "el valor de 'x-trace-bin' no es Base64 válido"},
    };
    for (const auto& [metadata, fragment] : refused) {
        try {
            call("Say", {Json{{"name", "x"}}}, metadata);
            ADD_FAILURE() << fragment << ": not refused";
        } catch (const InvalidArgumentError& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("metadata gRPC inválida: ", 0), 0u) << text;
            EXPECT_NE(text.find(fragment), std::string::npos) << text;
        }
    }
    // Names the transport treats specially do not stop a call.
    const Metadata odd[] = {
        {{"grpc-timeout", "soon"}}, {{"grpc-encoding", "nope"}}, {{"grpc-accept-encoding", "nope"}},
        {{"grpc-internal-encoding-request", "nope"}}, {{"content-type", "text/plain"}}, {{"te", "x"}},
        {{"user-agent", "me"}}, {{"host", "elsewhere"}}, {{"grpc-status", "x"}}, {{"grpc-message", "x"}},
    };
    for (const auto& metadata : odd) {
        const GrpcResultado r = call("Say", {Json{{"name", "b"}}}, metadata);
        // Whether such a call succeeds is left open. A code of 0 or more shows that it came back
        // with a status.
        EXPECT_GE(r.code, 0) << metadata[0].first;
    }
    // A plain call at the end shows that the process and the server both survived the calls before
    // it.
    EXPECT_EQ(call("Say", {Json{{"name", "c"}}}).code, 0) << "the program went on";
}

// A "-bin" value is written as Base64 and the peer receives the bytes it stands for (padded or
// not, either alphabet); bytes the server sends under such a name come back as Base64.
TEST_F(GrpcCallTest, BinaryMetadataTravelsAsBytes) {
    const GrpcResultado r = call("Say", {Json{{"name", "ana"}}},
                                 {{"x-a-bin", "AAEC/w=="}, {"x-b-bin", "Sm9zw6kK"}, {"x-c-bin", "_-8"}, {"x-d-bin", ""},
                                  {"x-plain", "a b~"}});
    EXPECT_EQ(r.code, 0) << r.message.value_or("");
    ASSERT_EQ(r.messages.size(), 1u);
    // The server prints "-bin" values as hex. "_-8" has no padding and uses the URL alphabet: its
    // digits 63, 62 and 60 give the bits 111111 111110 111100, hence ff ef and two spare bits.
    // x-b-bin carries c3, a9 and 0a, bytes that a plain value would be refused for, and an empty
    // value arrives as zero bytes.
    EXPECT_EQ(r.messages[0]["text"], "hola ana|x-a-bin=hex:000102ff,x-b-bin=hex:4a6f73c3a90a,x-c-bin=hex:ffef,x-d-bin=hex:,x-plain=a b~");
    EXPECT_EQ(valueOf(r.headers, "x-peer-bin"), "AP9vaw==");

    // Checks the English wording as well. The locale is shared state, so it goes back to "es"
    // after the catch; the other tests here compare Spanish messages.
    setStringsLocale("en");
    try {
        call("Say", {Json{{"name", "x"}}}, {{"x-trace-bin", "not base64!"}});
        ADD_FAILURE() << "not refused";
    } catch (const InvalidArgumentError& e) {
        EXPECT_STREQ(e.what(), "invalid gRPC metadata: the value of 'x-trace-bin' is not valid Base64; a name ending in "
                               "\"-bin\" carries bytes, written as Base64");
    }
    setStringsLocale("es");
}

TEST_F(GrpcCallTest, AnyDeadlineIsAccepted) {
    // Adding the largest 64-bit value to the current time would overflow, so the call succeeds
    // only if the deadline is limited before such a sum.
    EXPECT_EQ(call("Say", {Json::object()}, {}, std::numeric_limits<std::int64_t>::max()).code, 0);
}

TEST_F(GrpcCallTest, EmptyBodySendsOneEmptyMessage) {
    const GrpcResultado r = call("Say", mensajesDeBody(""));
    ASSERT_EQ(r.messages.size(), 1u);
    // Nothing follows "hola " because the name is empty, and nothing follows the bar because no
    // metadata was sent.
    EXPECT_EQ(r.messages[0]["text"], "hola |");
}

TEST_F(GrpcCallTest, ServerStreamingCollectsEveryMessageInOrder) {
    const GrpcResultado three = call("Stream", {Json{{"name", "s"}, {"count", 3}}});
    EXPECT_EQ(three.code, 0);
    ASSERT_EQ(three.messages.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(three.messages[i]["text"], "s#" + std::to_string(i));

    const GrpcResultado one = call("Stream", {Json{{"name", "s"}, {"count", 1}}});
    // A stream that happens to deliver one message is still shown as an array: the shape follows
    // the kind of method and not the count. The text counts from 0 and index from 1.
    EXPECT_EQ(httpResultDeGrpc(one, false, RequestData{}).bodyText,
              prettyJson(Json::array({Json{{"text", "s#0"}, {"index", 1}}})));
    // Without a count the server streams nothing, and an empty list of messages is a valid result.
    EXPECT_TRUE(call("Stream", {Json{{"name", "s"}}}).messages.empty());
}

TEST_F(GrpcCallTest, ClientStreamingSendsEveryMessageInOrder) {
    const GrpcResultado r = call("Collect", mensajesDeBody(R"([{"name":"a"},{"name":"b"},{"name":"c"}])"));
    ASSERT_EQ(r.messages.size(), 1u);
    // The joined text proves the order of sending, and index 3 is the number of messages the
    // server collected into its single reply.
    EXPECT_EQ(r.messages[0], (Json{{"text", "a+b+c"}, {"index", 3}}));
}

TEST_F(GrpcCallTest, StatusFailureIsReturnedWithItsTrailers) {
    // A status set by the server is returned like any other result. Its trailers must survive the
    // failure, since they can be the only detail the server sends with it.
    const GrpcResultado r = call("Missing", {Json::object()});
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.message, "no existe");
    EXPECT_TRUE(r.messages.empty());
    EXPECT_TRUE(r.headers.empty());
    EXPECT_EQ(valueOf(r.trailers, "x-request-id"), "r-404");
    const HttpResult http = httpResultDeGrpc(r, true, RequestData{});
    EXPECT_EQ(http.statusCode, 5);
    EXPECT_EQ(http.reasonPhrase, "NOT_FOUND");
    EXPECT_TRUE(http.bodyText.empty());
}

TEST_F(GrpcCallTest, DeadlineEndsASlowCall) {
    // The 150 ms limit is shorter than the server's answer takes, so the call ends with status 4
    // as a result, without an exception.
    const GrpcResultado r = call("Slow", {Json::object()}, {}, 150);
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.codeName(), "DEADLINE_EXCEEDED");
}

// The program links no gRPC code: its first call opens the module built beside the application
// library, whose runner then makes the call.
TEST_F(GrpcCallTest, WithNothingLinkedInTheFirstCallOpensTheModule) {
    // Remembers the runner linked into the test program and puts it back on destruction, including
    // when an ASSERT leaves the test early. Otherwise later tests would run through the module.
    struct Restore {
        GrpcTransport::Runner linkedIn = GrpcTransport::installed();
        ~Restore() { GrpcTransport::install(linkedIn); }
    } restore;
    // Without a linked-in runner to begin with, the last comparison below would prove nothing
    // about where the new one came from.
    ASSERT_NE(restore.linkedIn, nullptr);
    GrpcTransport::install(nullptr);
    const GrpcResultado r = call("Say", {Json{{"name", "ana"}}});
    EXPECT_EQ(r.code, 0);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0]["text"], "hola ana|");
    EXPECT_NE(GrpcTransport::installed(), nullptr);
    // A runner different from the linked-in one shows that the call installed the module's own.
    EXPECT_NE(GrpcTransport::installed(), restore.linkedIn);
}

TEST_F(GrpcCallTest, WellKnownResponseIsWrappedAsValue) {
    const GrpcResultado r = call("Stamp", {Json::object()});
    ASSERT_EQ(r.messages.size(), 1u);
    // The JSON form of this well-known type is a plain string, so it is wrapped under "value" to
    // keep each message an object.
    EXPECT_EQ(r.messages[0], (Json{{"value", "2024-05-01T12:00:00.000Z"}}));
}

TEST_F(GrpcCallTest, TlsModes) {
    if (!tls_) GTEST_SKIP() << "no TLS peer (openssl missing?)";
    const std::string target = "localhost:" + std::to_string(tls_->port());
    auto tlsCall = [&](const std::string& mode) {
        return test::runTask(GrpcService::call(set_, target, "peer.echo.Echo", "Say", {Json{{"name", "t"}}}, {}, mode, 0));
    };
    // This mode accepts the self-signed certificate. Running it first shows that the server is up,
    // so the two refusals below come from the mode and not from a dead peer.
    const GrpcResultado insecure = tlsCall("insecure");
    EXPECT_EQ(insecure.code, 0) << insecure.message.value_or("");
    ASSERT_EQ(insecure.messages.size(), 1u);
    EXPECT_EQ(insecure.messages[0]["text"], "hola t|");
    // A self-signed certificate is refused by normal verification, and plaintext cannot talk TLS.
    EXPECT_EQ(tlsCall("tls").code, 14);
    EXPECT_EQ(tlsCall("plaintext").code, 14);
}

}  // namespace
}  // namespace tolvex
