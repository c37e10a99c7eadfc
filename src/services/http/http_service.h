#pragma once
// HttpService: request preparation, the failure explanations and (see http_send.cpp) the send.
// Static operations only; the send's shared state is process-wide and UI-thread only.
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/request.h"
#include "models/runtime.h"
#include "services/http/prepared_request.h"
#include "services/http/send_error.h"
#include "services/variables.h"

namespace tolvex {

namespace http {
struct TransferOutcome;
}

// Cancellation of one send, collection run or flow run. While a send is in flight it keeps in
// `onAbort` the action that interrupts its current phase, and clears it on every way out.
struct CancelSignal {
    bool cancelled = false;
    std::function<void()> onAbort;

    // Sets `cancelled`, then interrupts the current phase. Cancelling twice is harmless.
    void cancel();
};

class HttpService {
public:
    using FileBytes = std::map<std::string, std::string>;

    // ---- Preparation ----

    // The request as it goes on the wire. `auth` is the effective authorisation. Raises
    // HttpClientError when a form-data file cannot be read, when OAuth 1.0a names a signature
    // method it cannot sign with, when a header name or value holds a line break, or when the
    // authorisation is of a type it cannot apply.
    static PreparedRequest prepare(const RequestData& request, const VariableScope& scope, const Auth& auth,
                                   const FileBytes& fileBytes = {});
    // The form-data files of the request read from disk, by path; unreadable ones are left out.
    static QCoro::Task<FileBytes> preloadFormFiles(const RequestData& request);
    // The distinct path-variable names of the URL before its first "?", in order.
    static std::vector<std::string> pathParamNames(const std::string& url);
    // The multipart body for the taking-part rows; the boundary is given so tests can fix it.
    static std::string buildMultipart(const std::vector<KeyValue>& rows, const VariableScope& scope,
                                      const FileBytes& fileBytes, const std::string& boundary);
    static std::string newBoundary();

    // ---- Transport ----

    using ProgressFn = std::function<void(std::int64_t received, std::optional<std::int64_t> total)>;
    using TextChunkFn = std::function<void(const std::string& text)>;

    static constexpr int kConnectTimeoutSeconds = 30;
    static constexpr int kMaxRedirects = 10;
    static constexpr size_t kWorkerDecodeAbove = 524288;
    static constexpr const char* kUserAgent = "Tolvex/2.9.0";

    // Carries one request and returns its result; never raises. `onProgress` is called after
    // every body chunk; `onTextChunk` gets the decoded text of an event stream as it arrives.
    static QCoro::Task<HttpResult> send(PreparedRequest request, std::shared_ptr<CancelSignal> cancel = nullptr,
                                        ProgressFn onProgress = nullptr, TextChunkFn onTextChunk = nullptr);

    // Accept server certificates that fail verification (the "allowInsecure" setting). A change
    // resets the shared client.
    static bool allowInsecure();
    static void setAllowInsecure(bool value);
    // Keep the shared client and its connections from one send to the next.
    static bool reuseConnections();
    static void setReuseConnections(bool value);
    // The response time-out; 0 or less waits without limit.
    static int networkTimeoutSeconds();
    static void setNetworkTimeoutSeconds(int value);
    // Copies the three settings above from the settings store.
    static void applySettings();
    // Drops every open connection of the shared client now and forgets it.
    static void resetClient();
    // Fingerprints the certificate check rejected during this process.
    static const std::set<std::string>& untrustedShas();
    // How long one second of every time-out lasts (tests shrink it; 1 s otherwise).
    static void setSecondForTests(std::chrono::milliseconds second);

    // Body text by charset: Latin-1 for "iso-8859-1", "latin1" and any "...1252", else UTF-8
    // with malformed sequences replaced.
    static std::string decode(const std::string& bytes, const std::optional<std::string>& charset);
    static bool decodesOnWorker(size_t byteCount) { return byteCount > kWorkerDecodeAbove; }
    static QCoro::Task<std::string> decodeMaybeIsolate(std::string bytes, std::optional<std::string> charset);

    // ---- Failure explanations ----

    // The URL of a send: "http://" is put in front when there is no "://"; none when it does
    // not parse or has no host.
    static std::optional<QUrl> parseUri(const std::string& url);
    // The URL text a send puts on the wire: parsed as above and fully percent-encoded (spaces,
    // non-ASCII and the like as %XX); the text unchanged when it does not parse.
    static std::string wireUrl(const std::string& url);
    // A failed transfer as the explanation rules see it; `uri` is the URL that was asked.
    static SendError sendErrorOf(const http::TransferOutcome& outcome, const QUrl& uri);
    // The explanation of a failure followed by the technical detail, or the detail alone.
    static std::string friendlyError(const SendError& error, const std::optional<QUrl>& uri);
    // " a host:port" with the scheme's default port when the URL names none.
    static std::string destino(const QUrl& uri);
    static std::string hostFromMessage(const std::string& detail);
    static std::vector<std::string> varsSinResolver(const std::string& detail);
    // The https target of a redirect from http to https on the same port; none otherwise.
    static std::optional<QUrl> redirTlsMismoPuerto(const QUrl& from, const std::optional<std::string>& location);
};

}  // namespace tolvex
