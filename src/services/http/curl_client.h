#pragma once
// One HTTP/1.1 exchange at a time per Transfer, many at once per CurlClient, all driven by the
// Qt event loop through one libcurl multi handle: sockets are watched with QSocketNotifier and
// libcurl's timer is a single-shot QTimer, so heads, chunks and completions arrive on the UI
// thread and nothing is locked.
//
// The client only moves bytes. Redirects, cookies, time-outs and error texts belong to the
// layer above: libcurl's own redirect following, cookie engine and environment proxies are off.
#include <QByteArray>
#include <QObject>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tolvex::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct TransferRequest {
    std::string method = "GET";
    std::string url;
    HeaderList headers;  // sent in order, names as given, duplicates kept
    std::string body;    // sent with a Content-Length when not empty
    bool acceptUntrusted = false;  // accept certificates that fail verification
    std::chrono::milliseconds connectTimeout{30000};
    // User name and password for HTTP Digest: libcurl answers the server's challenge and sends
    // the request again.
    std::optional<std::pair<std::string, std::string>> digest;
};

// The server certificate as seen during the exchange.
struct PeerCertificate {
    std::string subject;
    std::string issuer;
    std::optional<std::int64_t> notBeforeMs;
    std::optional<std::int64_t> notAfterMs;
    std::string sha1;  // "AB:CD:..." of the DER bytes, upper case
};

struct TransferHead {
    int status = 0;
    std::string reason;
    std::string httpVersion;
    HeaderList headers;  // names lower-cased, one pair per value, in arrival order
    std::optional<PeerCertificate> certificate;
};

enum class TransferError {
    None,
    Aborted,
    InvalidUrl,
    ResolveFailed,
    ConnectFailed,       // refused, unreachable
    ConnectTimeout,      // TCP connection not open in time
    HandshakeTimeout,    // TCP open, TLS handshake not finished in time
    CertificateRejected, // verification failed and untrusted certificates are refused
    TlsFailed,
    ConnectionCut,       // the peer closed or reset the connection mid-exchange
    Other,
};

struct TransferOutcome {
    TransferError error = TransferError::None;
    std::string detail;  // libcurl's own words, for the technical detail line
    int osErrno = 0;     // the system error of the failed socket call, 0 when none
    bool headReceived = false;
    TransferHead head;
    std::int64_t bodyBytes = 0;
};

class CurlClientCore;

class Transfer : public QObject {
    Q_OBJECT
public:
    ~Transfer() override;

    // Called on the UI thread as the head and the body chunks arrive. Hooks may call abort().
    std::function<void(const TransferHead&)> onHead;
    std::function<void(const char* data, size_t size)> onChunk;

    // Stops the exchange now; the outcome becomes Aborted unless it already finished.
    void abort();

    bool headReceived() const { return outcome_.headReceived; }
    bool finished() const { return finished_; }
    const TransferOutcome& outcome() const { return outcome_; }

    // Waits until the head arrived or the exchange ended; false when `timeout` passed first
    // (none waits without limit).
    QCoro::Task<bool> waitForHead(std::optional<std::chrono::milliseconds> timeout);
    // Waits until the exchange ended; false when `timeout` passed first.
    QCoro::Task<bool> waitForEnd(std::optional<std::chrono::milliseconds> timeout);

Q_SIGNALS:
    void stateChanged();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    friend class CurlClientCore;
    friend class CurlClient;
    struct Waiter;
    struct WaiterAwaiter;
    Transfer() = default;
    QCoro::Task<bool> waitFor(bool untilEnd, std::optional<std::chrono::milliseconds> timeout);
    bool reached(bool untilEnd) const { return finished_ || (!untilEnd && outcome_.headReceived); }
    // Settles the waits whose condition now holds and announces the change.
    void changed();
    void settle(Waiter* waiter, bool result);
    void finish(TransferError error, std::string detail);
    void finishFromCurl(int curlCode);
    void headerLine(std::string_view line);
    void deliverHead(TransferHead head);
    // Delivers the Digest challenge's head when libcurl did not answer it after all.
    void deliverHeldChallenge();
    static size_t headerCallback(char* data, size_t size, size_t count, void* userp);
    static size_t writeCallback(char* data, size_t size, size_t count, void* userp);
    static int sslContextCallback(void* easy, void* sslContext, void* userp);
    static int verifyCallback(int preverifyOk, void* storeContext);

public:
    // OpenSSL's verification entry point (not for callers).
    static int verifyCallbackFor(int preverifyOk, void* storeContext);

private:

    // The URL's host, for the certificate's name check (only then worked out).
    std::string hostName() const;

    std::shared_ptr<CurlClientCore> core_;
    void* easy_ = nullptr;
    void* headerList_ = nullptr;
    TransferRequest request_;
    TransferOutcome outcome_;
    bool finished_ = false;
    bool abortRequested_ = false;
    bool verifyFailed_ = false;
    TransferHead pendingHead_;
    std::optional<TransferHead> heldChallenge_;  // a 401 that libcurl answers with the Digest login
    std::vector<Waiter*> waiters_;  // suspended waits, each living in its coroutine's frame
    bool challengeSeen_ = false;
    char errorBuffer_[256] = {};
};

// A connection pool and the transfers that use it.
class CurlClient {
public:
    // libcurl is loaded with the first client; without it every transfer ends at once as
    // TransferError::Other, the loader's words as its detail.
    CurlClient();
    // Loads libcurl on a worker, so that the first client finds it ready.
    static void preload();
    // Lets go of the pool without force: running transfers keep it until they end.
    ~CurlClient();
    CurlClient(const CurlClient&) = delete;
    CurlClient& operator=(const CurlClient&) = delete;

    // Starts an exchange. The transfer keeps the pool alive until it ends, so a client that is
    // let go without `forceClose` lets its running transfers finish.
    std::shared_ptr<Transfer> start(TransferRequest request);
    // Drops every open connection and aborts every running transfer at once.
    void forceClose();

    // Told of every certificate fingerprint whose verification failed.
    void setUntrustedHook(std::function<void(const std::string& sha1)> hook);

private:
    std::shared_ptr<CurlClientCore> core_;
};

}  // namespace tolvex::http
