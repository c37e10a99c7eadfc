/*
 * Checks how failed requests become text for the user: a localised explanation followed by the raw
 * detail, or the detail alone when no cause is recognised. One table feeds friendlyError with
 * errors built by hand; another starts from transfer outcomes and passes them through sendErrorOf
 * first, so that mapping is covered too. Further tests pin the text and URL helpers and the
 * decision on redirects from http to https. Expected explanations come from coreStr(), so the
 * fixture has to set the locale before a test body reads them.
 */
#include <gtest/gtest.h>

#include "l10n/strings.h"
#include "services/http/curl_client.h"
#include "services/http/http_service.h"

#include <cerrno>

using namespace tolvex;

namespace {

std::optional<QUrl> uri(const char* text) { return HttpService::parseUri(text); }

SendError socket(SendError::Cause cause, std::string detail, std::string host = {}) {
    SendError e;
    e.kind = SendError::Kind::Socket;
    e.cause = cause;
    e.detail = std::move(detail);
    e.host = std::move(host);
    return e;
}

SendError ofKind(SendError::Kind kind, std::string detail) {
    SendError e;
    e.kind = kind;
    e.detail = std::move(detail);
    return e;
}

// English is needed because the assertions spell out "Technical detail: " literally. TearDown sets
// Spanish, not whatever locale was active before SetUp.
class FailureExplain : public ::testing::Test {
protected:
    void SetUp() override { setStringsLocale("en"); }
    void TearDown() override { setStringsLocale("es"); }
};

}  // namespace

TEST_F(FailureExplain, ByErrorKind) {
    using K = SendError::Kind;
    using C = SendError::Cause;
    const auto& s = coreStr();
    struct Case {
        const char* name;
        SendError error;
        std::optional<QUrl> uri;
        std::optional<std::string> explanation;  // none: the detail alone
    };
    // The cause is Unknown and no host is given, so both the kind of failure and the name
    // api.internal have to be found in the detail text.
    SendError lookupWithText = socket(C::Unknown, "Failed host lookup: 'api.internal'");
    SendError byOsMessage = socket(C::Unknown, "connect failed");
    byOsMessage.osMessage = "Connection Refused";
    SendError numeric = socket(C::Lookup, "lookup");
    numeric.address = "10.1.2.3";
    // Names passed to the texts bring their own leading space; an empty one leaves the name out. A
    // refused connection without an explicit port shows 443 for https and 80 for http, while
    // localhost:8080/x keeps 8080. In the format row base occurs twice, percent-encoded and in
    // plain braces, but is listed once: "base, id".
    const Case cases[] = {
        {"lookup with host", socket(C::Lookup, "Could not resolve host: api.test", "api.test"), uri("http://api.test/"),
         s->httpServidorNoEncontrado(" \"api.test\"")},
        {"lookup host from text", lookupWithText, std::nullopt, s->httpServidorNoEncontrado(" \"api.internal\"")},
        {"lookup numeric address", numeric, std::nullopt, s->httpServidorNoEncontrado(" \"10.1.2.3\"")},
        {"lookup without host", socket(C::Lookup, "resolve failed"), std::nullopt, s->httpServidorNoEncontrado("")},
        {"refused https default port", socket(C::Refused, "refused"), uri("https://api.test/x"),
         s->httpConexionRechazada(" a api.test:443")},
        {"refused http default port", socket(C::Refused, "refused"), uri("http://api.test/x"),
         s->httpConexionRechazada(" a api.test:80")},
        {"refused explicit port", socket(C::Refused, "refused"), uri("localhost:8080/x"),
         s->httpConexionRechazada(" a localhost:8080")},
        {"refused by os message", byOsMessage, std::nullopt, s->httpConexionRechazada("")},
        {"reset", socket(C::Reset, "Recv failure: Connection reset by peer"), std::nullopt, s->httpConexionCortada()},
        {"unreachable", socket(C::Unreachable, "no route"), std::nullopt, s->httpSinRed()},
        {"socket unknown", socket(C::Unknown, "weird"), std::nullopt, std::nullopt},
        {"tls", ofKind(K::Tls, "SSL certificate problem: self-signed certificate"), std::nullopt,
         s->httpConexionSeguraFallida()},
        {"redirect loop", ofKind(K::HttpClient, "Redirect loop detected"), std::nullopt,
         s->httpDemasiadasRedirecciones()},
        {"redirect limit", ofKind(K::HttpClient, "Redirect limit exceeded"), std::nullopt,
         s->httpDemasiadasRedirecciones()},
        {"client other", ofKind(K::HttpClient, "something else"), std::nullopt, std::nullopt},
        {"format with variables", ofKind(K::Format, "bad url http://%7B%7Bbase%7D%7D/users/{{id}}/{{base}}"),
         std::nullopt, s->httpVarsSinResolver("base, id")},
        {"format plain", ofKind(K::Format, "Malformed input to a URL function"), std::nullopt,
         s->httpFormatoUrlInvalido()},
        {"other (a file error)", ofKind(K::Other, "file not found"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string got = HttpService::friendlyError(c.error, c.uri);
        if (c.explanation) EXPECT_EQ(got, *c.explanation + "\n\nTechnical detail: " + c.error.detail) << c.name;
        else EXPECT_EQ(got, c.error.detail) << c.name;
    }
}

TEST_F(FailureExplain, HelpersOnTexts) {
    EXPECT_EQ(HttpService::hostFromMessage("Failed host lookup: 'db.local' (OS Error)"), "db.local");
    EXPECT_EQ(HttpService::hostFromMessage("no host here"), "");
    // Spaces inside the braces are trimmed and the second a is dropped, although one was encoded
    // and the other plain. The last name, c, is not reported: its braces are encoded with
    // lower-case hex digits.
    EXPECT_EQ(HttpService::varsSinResolver("%7B%7B a %7D%7D {{b}} {{ a }} %7b%7bc%7d%7d"),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(HttpService::parseUri("http://"));
    EXPECT_FALSE(HttpService::parseUri("://"));
    // ASSERT rather than EXPECT, because the next two lines dereference the optional. Without a
    // scheme, localhost must be read as the host and http assumed.
    ASSERT_TRUE(HttpService::parseUri("localhost:8080/x"));
    EXPECT_EQ(HttpService::parseUri("localhost:8080/x")->port(), 8080);
    EXPECT_EQ(HttpService::parseUri("localhost:8080/x")->scheme(), "http");
}

TEST_F(FailureExplain, SameHostRedirectToHttps) {
    struct Case {
        const char* from;
        std::optional<std::string> location;
        std::optional<const char*> want;
    };
    const Case cases[] = {
        {"http://h.test:8080/a", "https://h.test:8080/b", "https://h.test:8080/b"},
        {"http://h.test/a", "https://h.test/b", std::nullopt},
        {"http://h.test:443/a", "https://h.test/b", "https://h.test/b"},
        {"http://h.test:8080/a", "/b", std::nullopt},
        {"http://h.test:8080/a", "https://other.test:8080/b", std::nullopt},
        {"https://h.test:8080/a", "https://h.test:8080/b", std::nullopt},
        {"http://h.test:8080/a", std::nullopt, std::nullopt},
        {"http://h.test:8080/a", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = HttpService::redirTlsMismoPuerto(QUrl(QString::fromLatin1(c.from)), c.location);
        if (c.want) {
            ASSERT_TRUE(got) << c.from;
            EXPECT_EQ(got->toString().toStdString(), *c.want);
        } else {
            EXPECT_FALSE(got) << c.from << " " << c.location.value_or("<none>");
        }
    }
}

TEST_F(FailureExplain, TransportOutcomesByKind) {
    using E = http::TransferError;
    const auto& s = coreStr();
    const QUrl url(QStringLiteral("https://api.test:8443/x"));
    struct Case {
        const char* name;
        E error;
        int osErrno;
        std::optional<std::string> explanation;
    };
    // ConnectFailed is split by errno into refused and no network. ConnectionCut needs no errno,
    // and the two TLS errors share one text.
    const Case cases[] = {
        {"lookup", E::ResolveFailed, 0, s->httpServidorNoEncontrado(" \"api.test\"")},
        {"refused", E::ConnectFailed, ECONNREFUSED, s->httpConexionRechazada(" a api.test:8443")},
        {"unreachable", E::ConnectFailed, ENETUNREACH, s->httpSinRed()},
        {"reset", E::ConnectionCut, ECONNRESET, s->httpConexionCortada()},
        {"cut without errno", E::ConnectionCut, 0, s->httpConexionCortada()},
        {"certificate", E::CertificateRejected, 0, s->httpConexionSeguraFallida()},
        {"tls", E::TlsFailed, 0, s->httpConexionSeguraFallida()},
        {"bad url", E::InvalidUrl, 0, s->httpFormatoUrlInvalido()},
        {"other", E::Other, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        http::TransferOutcome outcome;
        outcome.error = c.error;
        outcome.osErrno = c.osErrno;
        // The same neutral words go into each row, so the explanation has to come from the error
        // kind and errno, not from matching the text.
        outcome.detail = "libcurl words";
        const std::string got = HttpService::friendlyError(HttpService::sendErrorOf(outcome, url), url);
        if (c.explanation) EXPECT_EQ(got, *c.explanation + "\n\nTechnical detail: libcurl words") << c.name;
        else EXPECT_EQ(got, "libcurl words") << c.name;
    }
}
