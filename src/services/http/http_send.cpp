// The HTTP transport: one shared libcurl client, our own redirect, cookie and time-out rules.
#include <QElapsedTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "core/crypto.h"
#include "core/text_util.h"
#include "l10n/strings.h"
#include "services/http/cookie_jar.h"
#include "services/http/curl_client.h"
#include "services/http/http_service.h"
#include "services/storage/app_config.h"
#include "core/worker_pool.h"

namespace tolvex {

namespace {

using http::CurlClient;
using http::HeaderList;
using http::Transfer;
using http::TransferError;
using http::TransferHead;
using std::chrono::milliseconds;

// Process-wide transport state; UI thread only.
struct TransportState {
    std::unique_ptr<CurlClient> client;
    bool allowInsecure = false;
    bool reuseConnections = true;
    int networkTimeoutSeconds = 60;
    std::set<std::string> untrustedShas;
    milliseconds second{1000};
};

TransportState& state() {
    static TransportState s;
    return s;
}

CurlClient& sharedClient() {
    auto& s = state();
    if (!s.client) {
        s.client = std::make_unique<CurlClient>();
        s.client->setUntrustedHook([](const std::string& sha) { state().untrustedShas.insert(sha); });
    }
    return *s.client;
}

milliseconds seconds(int n) { return state().second * n; }

// The response time-out, none when waiting without limit.
std::optional<milliseconds> waited() {
    const int n = state().networkTimeoutSeconds;
    if (n <= 0) return std::nullopt;
    return seconds(n);
}

std::optional<std::string> headerValue(const HeaderList& headers, std::string_view name) {
    for (const auto& [k, v] : headers) {
        if (toLowerAscii(k) == name) return v;
    }
    return std::nullopt;
}

std::string mediaType(const std::optional<std::string>& contentType) {
    const std::string v = toLowerAscii(contentType.value_or(""));
    return trimmed(v.substr(0, v.find(';')));
}

std::optional<std::string> charsetOf(const std::optional<std::string>& contentType) {
    if (!contentType) return std::nullopt;
    const std::string v = toLowerAscii(*contentType);
    size_t pos = 0;
    while ((pos = v.find(';', pos)) != std::string::npos) {
        ++pos;
        const auto end = v.find(';', pos);
        const std::string param = trimmed(v.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (param.rfind("charset=", 0) == 0) {
            std::string cs = trimmed(param.substr(8));
            if (cs.size() >= 2 && cs.front() == '"' && cs.back() == '"') cs = cs.substr(1, cs.size() - 2);
            return cs;
        }
    }
    return std::nullopt;
}

bool followsRedirect(const std::string& method, int status) {
    if (method == "GET" || method == "HEAD")
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    return method == "POST" && status == 303;
}

// Authorisation and cookies go along only to the same scheme and port, on the same host or
// one of its subdomains.
bool keepsCredentials(const QUrl& from, const QUrl& to) {
    if (from.scheme() != to.scheme()) return false;
    const int defaultPort = from.scheme() == QLatin1String("https") ? 443 : 80;
    if (from.port(defaultPort) != to.port(defaultPort)) return false;
    const QString a = from.host().toLower(), b = to.host().toLower();
    return a == b || b.endsWith(QLatin1Char('.') + a);
}

std::string urlText(const QUrl& url) { return url.toString(QUrl::FullyEncoded).toStdString(); }

// Feeds complete UTF-8 sequences to the callback; an incomplete tail waits for the next chunk.
class Utf8ChunkDecoder {
public:
    explicit Utf8ChunkDecoder(HttpService::TextChunkFn sink) : sink_(std::move(sink)) {}

    void add(const char* data, size_t size) {
        pending_.append(data, size);
        size_t complete = pending_.size();
        // Look back at most three bytes for a lead byte whose sequence is not complete yet.
        for (size_t back = 1; back <= 3 && back <= pending_.size(); ++back) {
            const auto c = static_cast<unsigned char>(pending_[pending_.size() - back]);
            if ((c & 0xC0) == 0x80) continue;
            const size_t need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
            if (need > back) complete = pending_.size() - back;
            break;
        }
        emit(pending_.substr(0, complete));
        pending_.erase(0, complete);
    }

    // A trailing incomplete character comes out as a replacement character.
    void close() {
        if (!pending_.empty()) emit(pending_);
        pending_.clear();
    }

private:
    void emit(const std::string& bytes) {
        if (bytes.empty() || !sink_) return;
        if (isValidUtf8(bytes)) {
            sink_(bytes);
            return;
        }
        const std::string text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
        if (!text.empty()) sink_(text);
    }

    HttpService::TextChunkFn sink_;
    std::string pending_;
};

// Bodies announced larger than this grow as they arrive rather than being reserved up front.
constexpr std::int64_t kReserveAtMost = 64 * 1024 * 1024;

// What the hooks of one hop see and collect.
struct HopState {
    std::string method;
    bool follow = false;  // this hop's answer is a redirect we follow: its body is ignored
    bool eventStream = false;
    std::optional<std::int64_t> total;
    std::int64_t received = 0;
    std::string body;
    // The body's UTF-8 check, made a chunk at a time as it arrives.
    Utf8Check utf8;
    std::unique_ptr<Utf8ChunkDecoder> decoder;
    HttpService::ProgressFn onProgress;
    HttpService::TextChunkFn onTextChunk;
};

CertInfo certInfoOf(const http::PeerCertificate& c) {
    CertInfo info;
    info.subject = c.subject;
    info.issuer = c.issuer;
    if (c.notBeforeMs) info.validFrom = DateTime(std::chrono::milliseconds(*c.notBeforeMs));
    if (c.notAfterMs) info.validTo = DateTime(std::chrono::milliseconds(*c.notAfterMs));
    info.sha1 = c.sha1;
    info.trusted = !state().untrustedShas.count(c.sha1);
    return info;
}

// What is left of a time-out period that started at `deadline - period`; none without a limit.
std::optional<milliseconds> remaining(const std::optional<std::chrono::steady_clock::time_point>& deadline) {
    if (!deadline) return std::nullopt;
    const auto left = std::chrono::duration_cast<milliseconds>(*deadline - std::chrono::steady_clock::now());
    return std::max(left, milliseconds(0));
}

std::optional<std::chrono::steady_clock::time_point> deadlineIn(const std::optional<milliseconds>& period) {
    if (!period) return std::nullopt;
    return std::chrono::steady_clock::now() + *period;
}

// The first answer of a send, kept to explain a later time-out.
struct FirstAnswer {
    int status = 0;
    std::optional<std::string> location;
};

// A GET or HEAD to http whose first answer redirected to https on the same port, and which then
// timed out (typically hanging in the TLS handshake against a plain-HTTP port), is explained
// rather than reported as a plain time-out. The redirect was seen while following it, so no
// second request is needed and the user's time limit stays the whole wait.
std::optional<std::string> pistaRedirTls(const std::string& method, const std::string& url,
                                         const std::optional<FirstAnswer>& first) {
    const std::string m = toUpperAscii(method);
    if (m != "GET" && m != "HEAD") return std::nullopt;
    const auto uri = HttpService::parseUri(url);
    if (!uri || uri->scheme() != QLatin1String("http") || !first) return std::nullopt;
    if (first->status < 300 || first->status > 399) return std::nullopt;
    const auto target = HttpService::redirTlsMismoPuerto(*uri, first->location);
    if (!target) return std::nullopt;
    return coreStr()->httpRedirTlsMismoPuerto(target->host().toStdString(), target->port(443));
}

// Clears the signal's abort action on every way out of a send.
struct AbortClearer {
    std::shared_ptr<CancelSignal> cancel;
    ~AbortClearer() {
        if (cancel) cancel->onAbort = nullptr;
    }
};

}  // namespace

void CancelSignal::cancel() {
    cancelled = true;
    if (onAbort) {
        auto action = onAbort;  // the action may clear onAbort while it runs
        action();
    }
}

bool HttpService::allowInsecure() { return state().allowInsecure; }

void HttpService::setAllowInsecure(bool value) {
    if (state().allowInsecure == value) return;
    state().allowInsecure = value;
    resetClient();
}

bool HttpService::reuseConnections() { return state().reuseConnections; }
void HttpService::setReuseConnections(bool value) { state().reuseConnections = value; }
int HttpService::networkTimeoutSeconds() { return state().networkTimeoutSeconds; }
void HttpService::setNetworkTimeoutSeconds(int value) { state().networkTimeoutSeconds = value; }

void HttpService::applySettings() {
    setAllowInsecure(AppConfig::allowInsecure());
    setReuseConnections(AppConfig::reuseConnections());
    setNetworkTimeoutSeconds(AppConfig::networkTimeoutSeconds());
}

void HttpService::resetClient() {
    auto& s = state();
    if (s.client) s.client->forceClose();
    s.client.reset();
}

const std::set<std::string>& HttpService::untrustedShas() { return state().untrustedShas; }

void HttpService::setSecondForTests(milliseconds second) { state().second = second; }

namespace {

bool isLatin1Charset(const std::optional<std::string>& charset) {
    const std::string cs = toLowerAscii(charset.value_or(""));
    return cs == "iso-8859-1" || cs == "latin1" || cs.find("1252") != std::string::npos;
}

}  // namespace

std::string HttpService::decode(const std::string& bytes, const std::optional<std::string>& charset) {
    if (isLatin1Charset(charset)) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
    // Well-formed UTF-8 reads as it stands: no trip through UTF-16 and back, and one pass over
    // the bytes checks and copies them.
    if (auto copy = copiedIfValidUtf8(bytes)) return std::move(*copy);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

namespace {

// The text of the bytes when it differs from them; none when they read as text unchanged
// (well-formed UTF-8), so that the bytes themselves become the text and nothing is copied.
std::optional<std::string> textIfChanged(const std::string& bytes, const std::optional<std::string>& charset) {
    if (isLatin1Charset(charset)) return HttpService::decode(bytes, charset);
    if (isValidUtf8(bytes)) return std::nullopt;
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

// textIfChanged for bytes that stay where they are: a large body is checked in place by the
// worker, which holds the bytes alive until it is done.
QCoro::Task<std::optional<std::string>> textIfChangedShared(std::shared_ptr<const std::string> bytes,
                                                            std::optional<std::string> charset) {
    if (!HttpService::decodesOnWorker(bytes->size())) co_return textIfChanged(*bytes, charset);
    // The text comes back through a shared slot, not as the future's result: reading a
    // QFuture's result copies it, a megabyte more for every large body.
    auto text = std::make_shared<std::optional<std::string>>();
    // The future is a named local: GCC 12 mishandles temporaries inside a co_await expression.
    QFuture<void> decoding = QtConcurrent::run(workerPool(),
        [bytes, text, charset = std::move(charset)] { *text = textIfChanged(*bytes, charset); });
    co_await decoding;
    co_return std::move(*text);
}

}  // namespace

QCoro::Task<std::string> HttpService::decodeMaybeIsolate(std::string bytes, std::optional<std::string> charset) {
    auto shared = std::make_shared<std::string>(std::move(bytes));
    std::optional<std::string> text = co_await textIfChangedShared(shared, std::move(charset));
    co_return text ? std::move(*text) : std::move(*shared);
}

QCoro::Task<HttpResult> HttpService::send(PreparedRequest request, std::shared_ptr<CancelSignal> cancel,
                                          ProgressFn onProgress, TextChunkFn onTextChunk) {
    QElapsedTimer watch;
    watch.start();
    AbortClearer clearer{cancel};
    const auto& s = coreStr();
    auto failure = [&watch](std::string error) { return HttpResult::failure(std::move(error), watch.elapsed()); };

    const auto uri = parseUri(request.url);
    if (!uri) co_return failure(s->httpUrlInvalida(request.url));
    if (cancel && cancel->cancelled) co_return failure(s->httpCancelado());
    // A line break in a header would write extra header lines: refuse before any network access.
    if (auto bad = headerWithLineBreak(request.headers)) co_return failure(s->httpCabeceraInvalida(*bad));
    if (!state().reuseConnections) state().client.reset();

    // Headers: the default User-Agent, the URL's user information, then the prepared ones.
    HeaderList headers{{"User-Agent", kUserAgent}};
    QUrl current = *uri;
    if (!current.userInfo().isEmpty()) {
        // User and password decoded one by one: the whole user information cannot be decoded
        // at once, since a decoded ":" or "@" would be ambiguous.
        if (!headerValue(request.headers, "authorization")) {
            const std::string user = current.userName(QUrl::FullyDecoded).toStdString();
            const std::string password = current.password(QUrl::FullyDecoded).toStdString();
            headers.emplace_back("Authorization", "Basic " + base64Encode(user + ":" + password));
        }
        current.setUserInfo(QString());
    }
    for (const auto& [name, value] : request.headers) {
        if (toLowerAscii(name) == "user-agent") headers[0].second = value;
        else headers.emplace_back(name, value);
    }
    // Without a Cookie header of its own, every hop carries the jar's cookies for its own URL, so
    // a cookie set by a redirect (a login answered with 302) goes with the request it leads to.
    const bool ownCookie = headerValue(request.headers, "cookie").has_value();
    auto putJarCookies = [&headers](const QUrl& url) {
        std::erase_if(headers, [](const auto& p) { return toLowerAscii(p.first) == "cookie"; });
        std::string cookieLine;
        for (const Cookie& c : CookieJar::instance().cookiesFor(url))
            cookieLine += (cookieLine.empty() ? "" : "; ") + c.name + "=" + c.value;
        if (!cookieLine.empty()) headers.emplace_back("Cookie", cookieLine);
    };
    if (!ownCookie) putJarCookies(current);

    std::optional<std::pair<std::string, std::string>> digest;
    if (request.digest) digest.emplace(request.digest->username, request.digest->password);
    std::string method = request.method.empty() ? std::string("GET") : request.method;
    std::string body = std::move(request.body);
    std::vector<QUrl> visited;
    std::optional<QUrl> lastLocation;
    std::shared_ptr<Transfer> transfer;
    auto hop = std::make_shared<HopState>();
    bool timedOut = false;
    std::optional<FirstAnswer> firstAnswer;
    // One period for the response head, redirects included.
    const auto headDeadline = deadlineIn(waited());

    // Opening, redirects and the head of the final answer.
    for (;;) {
        *hop = HopState{};
        hop->method = method;
        hop->onProgress = onProgress;
        hop->onTextChunk = onTextChunk;
        transfer = sharedClient().start({.method = method,
                                         .url = urlText(current),
                                         .headers = headers,
                                         .body = std::exchange(body, {}),
                                         .acceptUntrusted = state().allowInsecure,
                                         .connectTimeout = seconds(kConnectTimeoutSeconds),
                                         .digest = digest});
        HopState* h = hop.get();
        transfer->onHead = [h](const TransferHead& head) {
            h->follow = followsRedirect(h->method, head.status) && headerValue(head.headers, "location");
            if (const auto len = headerValue(head.headers, "content-length")) {
                try {
                    const long long n = std::stoll(*len);
                    if (n > 0) h->total = n;
                } catch (...) {
                }
            }
            if (h->total && !h->follow) h->body.reserve(static_cast<size_t>(std::min(*h->total, kReserveAtMost)));
            h->eventStream = mediaType(headerValue(head.headers, "content-type")) == "text/event-stream";
            if (h->eventStream && h->onTextChunk) h->decoder = std::make_unique<Utf8ChunkDecoder>(h->onTextChunk);
        };
        transfer->onChunk = [h](const char* data, size_t n) {
            if (h->follow) return;
            h->body.append(data, n);
            h->utf8.advance(h->body);
            h->received += static_cast<std::int64_t>(n);
            if (h->decoder) h->decoder->add(data, n);
            if (h->onProgress) h->onProgress(h->received, h->total);
        };
        if (cancel) cancel->onAbort = [w = std::weak_ptr<Transfer>(transfer)] {
            if (auto t = w.lock()) t->abort();
        };

        const bool headInTime = co_await transfer->waitForHead(remaining(headDeadline));
        if (!headInTime) {
            transfer->abort();
            timedOut = true;
            break;
        }
        if (!transfer->headReceived()) break;  // failed or aborted: handled below
        const TransferHead head = transfer->outcome().head;
        if (!firstAnswer) firstAnswer = FirstAnswer{head.status, headerValue(head.headers, "location")};
        {
            // Every hop's cookies, filed under the URL that answered, so a cross-host redirect's
            // cookies reach their own host. A cookie that does not parse is skipped.
            std::vector<Cookie> cookies;
            for (const auto& [k, v] : head.headers) {
                if (k != "set-cookie") continue;
                if (auto c = Cookie::parse(v)) cookies.push_back(std::move(*c));
            }
            if (!cookies.empty()) CookieJar::instance().store(current, cookies);
        }
        if (!hop->follow) break;

        const QUrl target = current.resolved(QUrl(QString::fromStdString(*headerValue(head.headers, "location"))));
        // Drain the redirect's own body so that its connection can serve the next hop.
        if (!co_await transfer->waitForEnd(remaining(headDeadline))) {
            transfer->abort();
            timedOut = true;
            break;
        }
        if (cancel && cancel->cancelled) break;
        std::optional<std::string> redirectError;
        if (std::find(visited.begin(), visited.end(), target) != visited.end()) redirectError = "Redirect loop detected";
        else if (static_cast<int>(visited.size()) >= kMaxRedirects) redirectError = "Redirect limit exceeded";
        if (redirectError) {
            SendError e{.kind = SendError::Kind::HttpClient, .detail = *redirectError + ": " + urlText(target)};
            co_return failure(friendlyError(e, parseUri(request.url)));
        }
        visited.push_back(target);
        if (!keepsCredentials(current, target)) {
            std::erase_if(headers, [](const auto& p) {
                const std::string n = toLowerAscii(p.first);
                return n == "authorization" || n == "cookie";
            });
            digest.reset();
        }
        if (!ownCookie) putJarCookies(target);
        if (method == "POST") method = "GET";
        body.clear();
        lastLocation = target;
        current = target;
    }

    auto failedTransfer = [&]() -> HttpResult {
        const http::TransferOutcome outcome = transfer->outcome();
        if (outcome.error == TransferError::ConnectTimeout || outcome.error == TransferError::HandshakeTimeout) {
            if (current.scheme() == QLatin1String("https"))
                return failure(s->httpHandshakeAgotado(kConnectTimeoutSeconds, destino(current)));
            return failure(s->httpTiempoAgotado(kConnectTimeoutSeconds));
        }
        if (cancel && cancel->cancelled) return failure(s->httpCanceladoPorUsuario());
        return failure(friendlyError(sendErrorOf(outcome, current), parseUri(request.url)));
    };
    auto timeoutFailure = [&]() -> HttpResult {
        const auto hint = pistaRedirTls(request.method, request.url, firstAnswer);
        return failure(hint.value_or(s->httpTiempoAgotado(state().networkTimeoutSeconds)));
    };

    if (timedOut) co_return timeoutFailure();
    if (cancel && cancel->cancelled) {
        transfer->abort();
        co_return failure(s->httpCanceladoPorUsuario());
    }
    if (!transfer->headReceived()) co_return failedTransfer();

    const TransferHead head = transfer->outcome().head;
    std::optional<CertInfo> cert;
    if (current.scheme() == QLatin1String("https") && head.certificate) cert = certInfoOf(*head.certificate);
    const QUrl finalUrl = lastLocation ? *lastLocation : current;
    std::optional<std::string> warning;
    if (head.status >= 300 && head.status <= 399) {
        if (auto target = redirTlsMismoPuerto(finalUrl, headerValue(head.headers, "location")))
            warning = s->httpRedirTlsMismoPuerto(target->host().toStdString(), target->port(443));
    }

    // Body: stop listening on a cancel; the complete body must arrive within one time-out period,
    // except for an event stream, which may stay open for as long as the server keeps it.
    if (cancel) cancel->onAbort = [w = std::weak_ptr<Transfer>(transfer)] {
        if (auto t = w.lock()) t->abort();
    };
    const bool ended = co_await transfer->waitForEnd(hop->eventStream ? std::nullopt : waited());
    if (!ended) {
        transfer->abort();
        co_return timeoutFailure();
    }
    if (cancel && cancel->cancelled) co_return failure(s->httpCanceladoPorUsuario());
    if (transfer->outcome().error != TransferError::None) co_return failedTransfer();
    if (hop->decoder) hop->decoder->close();
    if (cancel) cancel->onAbort = nullptr;

    HttpResult result;
    result.statusCode = head.status;
    result.reasonPhrase = head.reason;
    result.headers = head.headers;
    std::optional<std::string> charset = charsetOf(headerValue(head.headers, "content-type"));
    // Well-formed UTF-8, as checked while it arrived, reads as text unchanged: no second pass.
    const bool readsAsItStands = !isLatin1Charset(charset) && hop->utf8.wellFormed(hop->body);
    auto bytes = std::make_shared<std::string>(std::move(hop->body));
    std::optional<std::string> text;
    if (!readsAsItStands) text = co_await textIfChangedShared(bytes, std::move(charset));
    // A body that reads as text unchanged is held once, as the text.
    if (text) {
        result.bodyText = std::move(*text);
        result.setBodyBytes(std::move(*bytes));
    } else {
        result.bodyText = std::move(*bytes);
    }
    result.finalUrl = urlText(finalUrl);
    result.cert = std::move(cert);
    result.warning = std::move(warning);
    result.elapsedMs = watch.elapsed();
    co_return std::move(result);
}

}  // namespace tolvex
