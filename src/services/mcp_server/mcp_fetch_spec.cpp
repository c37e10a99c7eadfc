/*
 * Downloads a document over HTTP by running one GET per hop on a shared client and following
 * redirects itself. In each hop the head callback decides whether the answer is a redirect, and
 * the chunk callback fills a buffer made for that hop or aborts once the cap is passed. The
 * coroutine then waits for the head and either moves on to the next address, refuses, or waits for
 * the body. Failures come back as a text in the result, and one head deadline spans all the hops.
 */
#include "services/mcp_server/mcp_fetch_spec.h"

#include <QUrl>

#include <memory>
#include <optional>

#include "core/text_util.h"
#include "services/http/curl_client.h"
#include "services/http/http_service.h"

namespace tolvex::mcp {
namespace {

using SpecClock = std::chrono::steady_clock;

// Names are compared byte for byte, so the caller passes the lower-case form; the first match wins
// when a header repeats.
std::optional<std::string> specHeader(const http::HeaderList& headers, std::string_view lowerName) {
    for (const auto& [name, value] : headers)
        if (name == lowerName) return value;
    return std::nullopt;
}

// Other 3xx codes are not followed: a 304 is below 400, so it goes on to the body wait like a 200.
bool specRedirects(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool specWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// A detail from the transfer wins over the fixed text for its error kind.
std::string specFailureText(const http::TransferOutcome& outcome) {
    if (!outcome.detail.empty()) return outcome.detail;
    switch (outcome.error) {
        case http::TransferError::InvalidUrl: return "URL no válida";
        case http::TransferError::ResolveFailed: return "no se pudo resolver el nombre del servidor";
        case http::TransferError::ConnectFailed: return "conexión rechazada";
        case http::TransferError::ConnectTimeout: return "tiempo de conexión agotado";
        case http::TransferError::HandshakeTimeout: return "la negociación TLS no terminó a tiempo";
        case http::TransferError::CertificateRejected: return "certificado rechazado";
        case http::TransferError::TlsFailed: return "fallo de TLS";
        case http::TransferError::ConnectionCut: return "la conexión se cortó";
        default: return "error de red";
    }
}

// Downloads with one client that is closed on every way out.
struct SpecDownload {
    http::CurlClient client;
    // The loop's transfers are declared later than this object, so they are destroyed before the
    // client is closed.
    ~SpecDownload() { client.forceClose(); }
};

}  // namespace

QCoro::Task<SpecFetch> bajarSpec(std::string url, SpecFetchLimits limits) {
    QUrl current(QString::fromStdString(trimmed(url)), QUrl::StrictMode);
    if (!current.isValid() || current.scheme().isEmpty() || current.host().isEmpty())
        co_return SpecFetch{.error = "URL inválida: " + inQuotes(url)};
    if (!specWebScheme(current))
        co_return SpecFetch{.error = "Solo se admite http/https (llegó " + inQuotes(current.scheme().toLower().toStdString()) +
                                     "). Para un archivo local, pégalo en \"spec\"."};

    // Quotes the address the agent gave, even when a later hop is the one that failed.
    const auto failed = [&](const std::string& why) { return SpecFetch{.error = "No se pudo descargar " + url + ": " + why}; };
    const auto tooSlow = [&] { return SpecFetch{.error = "La descarga de " + url + " tardó demasiado."}; };

    SpecDownload download;
    // Set once, before the loop: if the first hop takes 12 s of the default 30 s, the second has
    // 18 s left. The connect limit, by contrast, starts afresh with each transfer.
    const auto headDeadline = SpecClock::now() + limits.head;
    const auto headLeft = [&] {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(headDeadline - SpecClock::now()));
    };
    struct Sink {
        std::string bytes;
        bool follow = false;
        bool tooLarge = false;
    };
    for (int hops = 0;; ++hops) {
        // A fresh sink per hop keeps the flags and bytes of one answer out of the next. The
        // callbacks share its ownership, so it lives as long as they do.
        auto sink = std::make_shared<Sink>();
        auto transfer = download.client.start({.method = "GET",
                                               .url = current.toString(QUrl::FullyEncoded).toStdString(),
                                               .headers = {{"Accept", "application/json, application/yaml, text/yaml, text/plain"},
                                                           {"User-Agent", HttpService::kUserAgent}},
                                               .connectTimeout = limits.connect});
        // A plain pointer, so that the callback does not own the transfer that stores it.
        http::Transfer* raw = transfer.get();
        transfer->onHead = [sink](const http::TransferHead& head) {
            sink->follow = specRedirects(head.status) && specHeader(head.headers, "location").has_value();
        };
        const std::size_t cap = limits.maxBytes;
        transfer->onChunk = [sink, raw, cap](const char* data, size_t size) {
            if (sink->follow || sink->tooLarge) return;
            sink->bytes.append(data, size);
            // Checked after appending, so exactly `maxBytes` is accepted and one byte more is
            // refused.
            if (sink->bytes.size() > cap) {
                // Stop reading at once: the rest of an oversized answer is never fetched.
                sink->tooLarge = true;
                sink->bytes.clear();
                sink->bytes.shrink_to_fit();
                raw->abort();
            }
        };

        if (!co_await transfer->waitForHead(headLeft())) {
            transfer->abort();
            co_return tooSlow();
        }
        // The wait can also end because the transfer failed before any head came.
        if (!transfer->headReceived()) co_return failed(specFailureText(transfer->outcome()));
        const http::TransferHead head = transfer->outcome().head;

        if (sink->follow) {
            transfer->abort();
            // `hops` starts at 0, so with a limit of 10 the tenth redirect is followed and the
            // eleventh refused.
            if (hops >= limits.maxRedirects) co_return failed("demasiadas redirecciones");
            const QUrl target = current.resolved(QUrl(QString::fromStdString(*specHeader(head.headers, "location"))));
            // Only web addresses: a redirect must not reach local files or other protocols.
            if (!target.isValid() || !specWebScheme(target) || target.host().isEmpty())
                co_return failed("redirección no permitida a " + inQuotes(target.toString().toStdString()));
            current = target;
            continue;
        }
        if (head.status >= 400) {
            transfer->abort();
            co_return SpecFetch{.error = "La descarga devolvió " + std::to_string(head.status) +
                                         ". ¿La URL apunta al spec (no a la documentación en HTML)?"};
        }
        co_await transfer->waitForEnd(std::nullopt);
        // Tested before the transfer's error, because the abort in the chunk callback may itself
        // be reported as one.
        if (sink->tooLarge) co_return SpecFetch{.error = "El spec pasa de 8 MB: ¿es un spec?"};
        if (transfer->outcome().error != http::TransferError::None)
            co_return failed(specFailureText(transfer->outcome()));
        co_return SpecFetch{.text = repairedUtf8(sink->bytes)};
    }
}

}  // namespace tolvex::mcp
