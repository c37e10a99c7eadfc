// Explanations of failed sends, in the application's language.
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <set>

#include "core/text_util.h"
#include "l10n/strings.h"
#include "services/http/curl_client.h"
#include "services/http/http_service.h"

namespace tolvex {

namespace {

// Turns a finished transfer's failure into text for the user, and holds the URL helpers that this
// needs. sendErrorOf first reduces a transfer outcome to a SendError with a kind, a cause and the
// system's message; friendlyError then picks a localized explanation by kind, leaving socket
// failures to explainSocket and malformed URLs to varsSinResolver. When nothing fits, the raw
// detail is the answer. parseUri and wireUrl prepare typed addresses, and redirTlsMismoPuerto
// recognises one particular kind of redirect. No state is kept between calls.
bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

int portOr(const QUrl& url, int fallback) { return url.port() >= 0 ? url.port() : fallback; }

// Tries the structured cause first, then wording in the detail or the system message, so errors
// without a cause can still be explained. The first match wins; nullopt leaves the choice to
// friendlyError.
std::optional<std::string> explainSocket(const SendError& e, const std::string& destination) {
    const auto& s = coreStr();
    const std::string& detail = e.detail;
    // Lower-cased because the parts sought in it are lower case; the detail is compared with its
    // case as it stands.
    const std::string message = toLowerAscii(e.osMessage);
    using Cause = SendError::Cause;
    if (e.cause == Cause::Lookup || contains(detail, "Failed host lookup") || contains(message, "nodename")) {
        std::string host = e.host;
        if (host.empty()) host = e.address;
        // Last resort: "Failed host lookup: 'api.test'" yields api.test. If this is empty too, the
        // message goes out without a quoted name.
        if (host.empty()) host = HttpService::hostFromMessage(detail);
        return s->httpServidorNoEncontrado(host.empty() ? std::string() : " \"" + host + "\"");
    }
    if (e.cause == Cause::Refused || contains(detail, "Connection refused") || contains(message, "refused"))
        return s->httpConexionRechazada(destination);
    if (e.cause == Cause::Reset || contains(detail, "Connection reset") || contains(detail, "Connection closed"))
        return s->httpConexionCortada();
    if (e.cause == Cause::Unreachable || contains(detail, "Network is unreachable") || contains(message, "unreachable"))
        return s->httpSinRed();
    return std::nullopt;
}

}  // namespace

std::optional<QUrl> HttpService::parseUri(const std::string& url) {
    // Without the prefix, "localhost:8080/x" would parse with localhost as its scheme and no host,
    // and be refused below.
    const std::string text = url.find("://") == std::string::npos ? "http://" + url : url;
    const QUrl parsed(QString::fromStdString(text), QUrl::TolerantMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return std::nullopt;
    return parsed;
}

std::string HttpService::wireUrl(const std::string& url) {
    const auto parsed = parseUri(url);
    // Text that does not parse goes back unchanged, so the caller always gets a string.
    return parsed ? parsed->toString(QUrl::FullyEncoded).toStdString() : url;
}

std::string HttpService::destino(const QUrl& uri) {
    const int port = portOr(uri, uri.scheme() == QLatin1String("https") ? 443 : 80);
    return " a " + uri.host().toStdString() + ":" + std::to_string(port);
}

std::string HttpService::hostFromMessage(const std::string& detail) {
    static const QRegularExpression re(QStringLiteral("lookup: '([^']+)'"));
    const auto m = re.match(QString::fromStdString(detail));
    return m.hasMatch() ? m.captured(1).toStdString() : std::string();
}

std::vector<std::string> HttpService::varsSinResolver(const std::string& detail) {
    QString text = QString::fromStdString(detail);
    // Full URL encoding writes braces as %7B and %7D; they are restored before the variable
    // pattern runs.
    text.replace(QLatin1String("%7B"), QLatin1String("{")).replace(QLatin1String("%7D"), QLatin1String("}"));
    std::vector<std::string> names;
    std::set<std::string> seen;
    auto it = varPattern().globalMatch(text);
    while (it.hasNext()) {
        std::string name = it.next().captured(1).toStdString();
        // The set only filters repeats while the vector keeps first-seen order: b, a, b gives b,
        // a.
        if (seen.insert(name).second) names.push_back(std::move(name));
    }
    return names;
}

std::string HttpService::friendlyError(const SendError& error, const std::optional<QUrl>& uri) {
    const std::string& detail = error.detail;
    const std::string destination = uri ? destino(*uri) : std::string();
    const auto& s = coreStr();
    std::optional<std::string> explanation;
    switch (error.kind) {
        case SendError::Kind::Socket: explanation = explainSocket(error, destination); break;
        case SendError::Kind::Tls: explanation = s->httpConexionSeguraFallida(); break;
        case SendError::Kind::HttpClient:
            if (contains(detail, "Redirect")) explanation = s->httpDemasiadasRedirecciones();
            break;
        case SendError::Kind::Format: {
            const auto names = varsSinResolver(detail);
            if (names.empty()) {
                explanation = s->httpFormatoUrlInvalido();
            } else {
                std::string joined;
                for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + n;
                explanation = s->httpVarsSinResolver(joined);
            }
            break;
        }
        case SendError::Kind::Other: break;
    }
    // Catches kinds that found no explanation above, such as Other, when the detail still names a
    // failed handshake.
    if (!explanation && contains(detail, "HandshakeException")) explanation = s->httpConexionSeguraFallida();
    if (!explanation) return detail;
    return *explanation + "\n\n" + s->httpDetalleTecnico(detail);
}

std::optional<QUrl> HttpService::redirTlsMismoPuerto(const QUrl& from, const std::optional<std::string>& location) {
    if (!location || location->empty() || from.scheme() != QLatin1String("http")) return std::nullopt;
    const QUrl loc(QString::fromStdString(*location), QUrl::TolerantMode);
    if (!loc.isValid()) return std::nullopt;
    // A relative location inherits the http scheme here and is therefore turned down by the next
    // check.
    const QUrl target = from.resolved(loc);
    if (target.scheme() != QLatin1String("https") || target.host() != from.host()) return std::nullopt;
    if (portOr(from, 80) != portOr(target, 443)) return std::nullopt;
    return target;
}

SendError HttpService::sendErrorOf(const http::TransferOutcome& outcome, const QUrl& uri) {
    SendError e;
    e.detail = outcome.detail;
    switch (outcome.error) {
        case http::TransferError::InvalidUrl: e.kind = SendError::Kind::Format; break;
        case http::TransferError::ResolveFailed:
            e.kind = SendError::Kind::Socket;
            e.cause = SendError::Cause::Lookup;
            e.host = uri.host().toStdString();
            break;
        case http::TransferError::ConnectFailed:
        case http::TransferError::ConnectionCut:
        case http::TransferError::ConnectTimeout:
            e.kind = SendError::Kind::Socket;
            if (outcome.osErrno) e.osMessage = std::strerror(outcome.osErrno);
            // The errno outranks the transfer error: a ConnectionCut with EHOSTUNREACH becomes
            // Unreachable, one with errno 0 becomes Reset. A ConnectTimeout with errno 0 takes no
            // branch and keeps the default cause.
            if (outcome.osErrno == ECONNREFUSED) {
                e.cause = SendError::Cause::Refused;
            } else if (outcome.osErrno == ENETUNREACH || outcome.osErrno == EHOSTUNREACH) {
                e.cause = SendError::Cause::Unreachable;
            } else if (outcome.error == http::TransferError::ConnectionCut || outcome.osErrno == ECONNRESET) {
                e.cause = SendError::Cause::Reset;
            }
            break;
        case http::TransferError::CertificateRejected:
        case http::TransferError::TlsFailed:
        case http::TransferError::HandshakeTimeout: e.kind = SendError::Kind::Tls; break;
        default:
            // A reset reported under any remaining error still counts as a socket failure, so it
            // gets the cut-connection text.
            e.kind = outcome.osErrno == ECONNRESET ? SendError::Kind::Socket : SendError::Kind::Other;
            if (outcome.osErrno == ECONNRESET) e.cause = SendError::Cause::Reset;
            break;
    }
    return e;
}

}  // namespace tolvex
