/*
 * Sends one HTTP request to a secret manager and turns the reply into JSON, or into a
 * SecretFetchError. Control runs from the URL and cancel checks through a transfer on a client
 * made for this call, then to the outcome, the status and the parser. A timer and the shared
 * CancelSignal can both abort the transfer while the coroutine waits, so the cause is sorted out
 * only after the wait ends. The path encoders are for callers, who apply them before joining ids
 * into a URL.
 */
#include "services/secret_managers/secret_http.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "core/clock.h"
#include "core/input_limits.h"
#include "core/text_util.h"
#include "core/url.h"
#include "l10n/limit_texts.h"
#include "services/http/curl_client.h"
#include "services/http/http_service.h"
#include "l10n/strings.h"

namespace tolvex {

namespace {

// A socket-level failure: the connection was never made or broke off.
bool isConnectFailure(http::TransferError error) {
    using E = http::TransferError;
    return error == E::ResolveFailed || error == E::ConnectFailed || error == E::ConnectTimeout ||
           error == E::ConnectionCut;
}

// Clears the abort action it installed on the send's signal, on every way out.
struct AbortHook {
    // Shares ownership of the signal, so clearing its callback in the destructor is valid even if
    // the sender has let go of it.
    std::shared_ptr<CancelSignal> cancel;
    ~AbortHook() {
        if (cancel) cancel->onAbort = nullptr;
    }
};

}  // namespace

bool secretUrlAllowed(const std::string& url) {
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty()) return false;
    const QString scheme = u.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QString host = u.host().toLower();
    return host == QLatin1String("localhost") || isLoopbackAddress(host.toStdString());
}

// Dots survive percent-encoding, so "." and ".." must be refused here or they would act as path
// steps. A slash inside the segment is encoded: "a/b" becomes "a%2Fb".
std::string encodePathSegment(const std::string& segment, const std::string& what) {
    if (segment.empty() || segment == "." || segment == "..")
        throw SecretFetchError(what + " inválido \"" + segment + "\": no puede ser vacío, \".\" ni \"..\"");
    return percentEncode(segment);
}

std::string encodePathSegments(const std::string& path, const std::string& what) {
    std::string out;
    size_t start = 0;
    for (;;) {
        // With "kv/my app" the first pass takes "kv", the second takes "my app" up to the end, and
        // the result is "kv/my%20app". A leading, doubled or trailing slash yields an empty
        // segment and is refused.
        const size_t slash = path.find('/', start);
        const std::string segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Tested here as well as in encodePathSegment so that the message quotes the whole path,
        // not just the bad part.
        if (segment.empty() || segment == "." || segment == "..")
            throw SecretFetchError(what + " inválido \"" + path + "\": partes vacías, \".\" o \"..\"");
        if (!out.empty()) out += '/';
        out += encodePathSegment(segment, what);
        if (slash == std::string::npos) return out;
        start = slash + 1;
    }
}

QCoro::Task<Json> fetchSecretJson(SecretHttpCall call, std::shared_ptr<CancelSignal> cancel, int timeoutMs) {
    const QUrl url(QString::fromStdString(call.url), QUrl::StrictMode);
    const std::string host = url.host().toStdString();
    if (!secretUrlAllowed(call.url))
        throw SecretFetchError("dirección rechazada " + call.url + ": se exige https (http solo hacia loopback)");
    // The abort callback is not installed yet, so a cancel that came earlier shows only in this
    // flag.
    if (cancel && cancel->cancelled) throw SecretFetchError("envío cancelado");

    http::TransferRequest request;
    request.method = call.method;
    request.url = call.url;
    request.headers.assign(call.headers.begin(), call.headers.end());
    if (call.body) request.body = *call.body;
    request.acceptUntrusted = false;  // the user's "allow insecure" is for their own requests only

    // A client of its own for this one call, closed with force whatever happens.
    auto client = std::make_unique<http::CurlClient>();
    auto transfer = client->start(std::move(request));
    std::string body;
    transfer->onChunk = [&body](const char* data, size_t n) { body.append(data, n); };

    // Weak, so that neither the timer nor the cancel signal keeps the transfer alive after this
    // call.
    const std::weak_ptr<http::Transfer> weak = transfer;
    auto timedOut = std::make_shared<bool>(false);
    auto timer = Clock::instance().singleShot(timeoutMs, [weak, timedOut] {
        *timedOut = true;
        if (auto t = weak.lock()) t->abort();
    });
    AbortHook hook{cancel};
    if (cancel) cancel->onAbort = [weak] {
        if (auto t = weak.lock()) t->abort();
    };

    co_await transfer->waitForEnd(std::nullopt);
    timer.reset();
    transfer->onChunk = nullptr;
    const http::TransferOutcome outcome = transfer->outcome();
    client->forceClose();

    // The time-out is tested before the cancel and the transfer's own error, because an abort ends
    // the transfer too and would hide the reason. The text shows whole seconds: 30000 gives 30,
    // 1500 gives 1.
    if (*timedOut)
        throw SecretFetchError("tiempo de espera agotado (" + std::to_string(timeoutMs / 1000) + " s) esperando a " + host);
    if (cancel && cancel->cancelled) throw SecretFetchError("envío cancelado");
    if (outcome.error != http::TransferError::None) {
        if (isConnectFailure(outcome.error)) throw SecretFetchError("no se pudo conectar a " + host + ": " + outcome.detail);
        throw SecretFetchError(outcome.detail);
    }

    // Decoding replaces invalid UTF-8 bytes, so the error line and the parser both get well-formed
    // text.
    const std::string text = QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size())).toStdString();
    if (outcome.head.status > 399)
        throw SecretFetchError("HTTP " + std::to_string(outcome.head.status) + ": " + firstLine(text));
    // Checked before parsing, so that no overly deep tree is ever built.
    if (jsonNestsDeeperThan(text))
        throw SecretFetchError(nestedTooDeepText(str()->pick("The response", "La respuesta"), kMaxJsonDepth));
    try {
        co_return Json::parse(text);
    } catch (const std::exception& e) {
        throw SecretFetchError(e.what());
    }
}

}  // namespace tolvex
