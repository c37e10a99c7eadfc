#include "services/http/curl_client.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QTimerEvent>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>
#include <set>

#include "core/late_library.h"
#include "core/log.h"
#include "core/openssl_api.h"
#include "core/text_util.h"
#include "core/worker_pool.h"

namespace tolvex::http {

namespace {

// libcurl's functions, found in the library when the first client is made (or on a worker
// ahead of it): libcurl and the libraries it pulls in cost every start ~10 ms if named at link
// time, though only a send needs them. The header still gives the types and constants.
struct CurlApi {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_reset) easy_reset;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_multi_init) multi_init;
    decltype(&curl_multi_cleanup) multi_cleanup;
    decltype(&curl_multi_setopt) multi_setopt;
    decltype(&curl_multi_add_handle) multi_add_handle;
    decltype(&curl_multi_remove_handle) multi_remove_handle;
    decltype(&curl_multi_socket_action) multi_socket_action;
    decltype(&curl_multi_info_read) multi_info_read;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
    decltype(&curl_url) url;
    decltype(&curl_url_set) url_set;
    decltype(&curl_url_get) url_get;
    decltype(&curl_url_cleanup) url_cleanup;
    decltype(&curl_free) free;
};

// The table, made once (libcurl opened and initialised); throws LateLibraryError with the
// loader's words when libcurl cannot be loaded. Later calls only read it.
const CurlApi& curlApi() {
    static LateLibrary library({"libcurl.so.4"}, "the HTTP transport (libcurl)");
    static const CurlApi api = [] {
        CurlApi a{};
#define TOLVEX_CURL_FUNCTION(field) a.field = reinterpret_cast<decltype(a.field)>(library.symbol("curl_" #field))
        TOLVEX_CURL_FUNCTION(global_init);
        TOLVEX_CURL_FUNCTION(easy_init);
        TOLVEX_CURL_FUNCTION(easy_cleanup);
        TOLVEX_CURL_FUNCTION(easy_reset);
        TOLVEX_CURL_FUNCTION(easy_setopt);
        TOLVEX_CURL_FUNCTION(easy_getinfo);
        TOLVEX_CURL_FUNCTION(easy_strerror);
        TOLVEX_CURL_FUNCTION(multi_init);
        TOLVEX_CURL_FUNCTION(multi_cleanup);
        TOLVEX_CURL_FUNCTION(multi_setopt);
        TOLVEX_CURL_FUNCTION(multi_add_handle);
        TOLVEX_CURL_FUNCTION(multi_remove_handle);
        TOLVEX_CURL_FUNCTION(multi_socket_action);
        TOLVEX_CURL_FUNCTION(multi_info_read);
        TOLVEX_CURL_FUNCTION(slist_append);
        TOLVEX_CURL_FUNCTION(slist_free_all);
        TOLVEX_CURL_FUNCTION(url);
        TOLVEX_CURL_FUNCTION(url_set);
        TOLVEX_CURL_FUNCTION(url_get);
        TOLVEX_CURL_FUNCTION(url_cleanup);
        TOLVEX_CURL_FUNCTION(free);
#undef TOLVEX_CURL_FUNCTION
        a.global_init(CURL_GLOBAL_DEFAULT);
        return a;
    }();
    return api;
}

constexpr long kReadBufferBytes = 256 * 1024;

// What surrounds a header line as libcurl hands it over.
constexpr std::string_view kHeaderSpace = " \t\r\n";

// The certificate code below runs inside a TLS handshake or after one: libcurl has loaded libssl
// and libcrypto by then, so their tables open nothing new.
std::string sha1Text(X509* cert) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (cryptoApi().X509_digest(cert, cryptoApi().EVP_sha1(), md, &len) != 1) return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        if (i) out += ':';
        out += kHex[md[i] >> 4];
        out += kHex[md[i] & 0xF];
    }
    return out;
}

std::optional<std::int64_t> asn1ToMs(const ASN1_TIME* t) {
    if (!t) return std::nullopt;
    std::tm tm{};
    if (cryptoApi().ASN1_TIME_to_tm(t, &tm) != 1) return std::nullopt;
    return static_cast<std::int64_t>(timegm(&tm)) * 1000;
}

std::string nameText(const X509_NAME* name) {
    if (!name) return {};
    char buf[1024];
    if (!cryptoApi().X509_NAME_oneline(name, buf, sizeof buf)) return {};
    return buf;
}

PeerCertificate describe(X509* cert) {
    const CryptoApi& api = cryptoApi();
    PeerCertificate c;
    c.subject = nameText(api.X509_get_subject_name(cert));
    c.issuer = nameText(api.X509_get_issuer_name(cert));
    c.notBeforeMs = asn1ToMs(api.X509_get0_notBefore(cert));
    c.notAfterMs = asn1ToMs(api.X509_get0_notAfter(cert));
    c.sha1 = sha1Text(cert);
    return c;
}

TransferError mapError(CURLcode code, CURL* easy, bool https, bool verifyFailed, bool acceptUntrusted) {
    switch (code) {
        case CURLE_OK: return TransferError::None;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL: return TransferError::InvalidUrl;
        case CURLE_COULDNT_RESOLVE_HOST: return TransferError::ResolveFailed;
        case CURLE_COULDNT_CONNECT: return TransferError::ConnectFailed;
        case CURLE_OPERATION_TIMEDOUT: {
            curl_off_t connect = 0;
            curlApi().easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect);
            if (connect == 0) return TransferError::ConnectTimeout;
            return https ? TransferError::HandshakeTimeout : TransferError::Other;
        }
        case CURLE_PEER_FAILED_VERIFICATION: return TransferError::CertificateRejected;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
            return verifyFailed && !acceptUntrusted ? TransferError::CertificateRejected : TransferError::TlsFailed;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE: return TransferError::ConnectionCut;
        case CURLE_ABORTED_BY_CALLBACK: return TransferError::Aborted;
        default: return TransferError::Other;
    }
}

}  // namespace

// The pool: one multi handle driven by socket notifiers and one timer.
class CurlClientCore : public std::enable_shared_from_this<CurlClientCore> {
public:
    CurlClientCore() {
        // Without libcurl the pool stays empty and every transfer ends at once with the
        // loader's words.
        try {
            curlApi();
        } catch (const LateLibraryError& e) {
            loadError_ = e.what();
            return;
        }
        multi_ = newMulti();
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] { drive(CURL_SOCKET_TIMEOUT, 0); });
    }

    ~CurlClientCore() {
        if (!multi_) return;
        for (auto& [fd, watch] : sockets_) dropWatch(watch);
        curlApi().multi_cleanup(multi_);
        for (CURL* easy : idleHandles_) curlApi().easy_cleanup(easy);
    }

    // Why libcurl could not be loaded; empty when it is.
    const std::string& loadError() const { return loadError_; }

    // An easy handle with every option at its default: a used one reset, or a new one. Reusing
    // handles saves their set-up and teardown on every send; the reset keeps no option of the
    // earlier transfer, so each send's options stand alone.
    CURL* takeHandle() {
        if (idleHandles_.empty()) return curlApi().easy_init();
        CURL* easy = idleHandles_.back();
        idleHandles_.pop_back();
        return easy;
    }

    void giveBack(CURL* easy) {
        if (!easy) return;
        if (idleHandles_.size() >= kIdleHandles) {
            curlApi().easy_cleanup(easy);
            return;
        }
        curlApi().easy_reset(easy);
        idleHandles_.push_back(easy);
    }

    void add(Transfer* t) {
        transfers_.insert(t);
        curlApi().multi_add_handle(multi_, static_cast<CURL*>(t->easy_));
    }

    void remove(Transfer* t) {
        if (transfers_.erase(t) == 0) return;
        curlApi().multi_remove_handle(multi_, static_cast<CURL*>(t->easy_));
    }

    void forceClose() {
        const std::vector<Transfer*> running(transfers_.begin(), transfers_.end());
        for (Transfer* t : running) t->abort();
        if (!multi_) return;
        // A fresh multi handle drops the idle connections of the old one.
        for (auto& [fd, watch] : sockets_) dropWatch(watch);
        sockets_.clear();
        curlApi().multi_cleanup(multi_);
        multi_ = newMulti();
        timer_.stop();
    }

    void reportUntrusted(const std::string& sha) {
        if (untrustedHook) untrustedHook(sha);
    }

    // Runs the work libcurl asked to do at once (a transfer just added) now, instead of a turn
    // of the event loop later. Waits settled by it resume from a fresh turn.
    void kick() {
        if (!dueNow_ || driving_ > 0) return;
        dueNow_ = false;
        timer_.stop();
        drive(CURL_SOCKET_TIMEOUT, 0, ResumeWaits::Later);
    }

    // Where a settled wait resumes: inside a drive, once libcurl has returned; otherwise from a
    // fresh turn of the event loop.
    void resume(std::coroutine_handle<> handle) {
        if (driving_ > 0 && resumeHere_) {
            ready_.push_back(handle);
            return;
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    // A kept-alive connection leaves libcurl's watch after every transfer and comes back with the
    // next one: its notifiers are only switched off meanwhile, and dropped when libcurl closes
    // the socket.
    static int closeSocketCallback(void* userp, curl_socket_t fd) {
        auto* self = static_cast<CurlClientCore*>(userp);
        if (auto it = self->sockets_.find(fd); it != self->sockets_.end()) {
            dropWatch(it->second);
            self->sockets_.erase(it);
        }
        return ::close(fd);
    }

    std::function<void(const std::string&)> untrustedHook;
    int callbackDepth = 0;

private:
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    enum class ResumeWaits { Here, Later };

    CURLM* newMulti() {
        const CurlApi& api = curlApi();
        CURLM* multi = api.multi_init();
        api.multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &CurlClientCore::socketCallback);
        api.multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
        api.multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &CurlClientCore::timerCallback);
        api.multi_setopt(multi, CURLMOPT_TIMERDATA, this);
        return multi;
    }

    static void dropWatch(Watch& w) {
        for (QSocketNotifier* n : {w.read, w.write}) {
            if (!n) continue;
            n->setEnabled(false);
            n->deleteLater();
        }
        w = {};
    }

    static int socketCallback(CURL*, curl_socket_t fd, int what, void* userp, void*) {
        auto* self = static_cast<CurlClientCore*>(userp);
        Watch& w = self->sockets_[fd];
        if (what == CURL_POLL_REMOVE) {
            for (QSocketNotifier* n : {w.read, w.write})
                if (n) n->setEnabled(false);
            return 0;
        }
        const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
        const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
        if (wantRead && !w.read) {
            w.read = new QSocketNotifier(fd, QSocketNotifier::Read);
            QObject::connect(w.read, &QSocketNotifier::activated, w.read,
                             [self, fd] { self->drive(fd, CURL_CSELECT_IN); });
        }
        if (wantWrite && !w.write) {
            w.write = new QSocketNotifier(fd, QSocketNotifier::Write);
            QObject::connect(w.write, &QSocketNotifier::activated, w.write,
                             [self, fd] { self->drive(fd, CURL_CSELECT_OUT); });
        }
        if (w.read) w.read->setEnabled(wantRead);
        if (w.write) w.write->setEnabled(wantWrite);
        return 0;
    }

    static int timerCallback(CURLM*, long timeoutMs, void* userp) {
        auto* self = static_cast<CurlClientCore*>(userp);
        self->dueNow_ = timeoutMs == 0;
        if (timeoutMs < 0) self->timer_.stop();
        else self->timer_.start(static_cast<int>(timeoutMs));
        return 0;
    }

    // Lets libcurl act on a socket event or its timer, ends the transfers it finished, then
    // resumes (`Here`) the waits that settled: after libcurl has returned and nothing of this
    // drive is left to do, so a resumed send may start, abort or reset anything.
    void drive(curl_socket_t fd, int events, ResumeWaits resumeWaits = ResumeWaits::Here) {
        // A transfer's completion may let go of the last reference to this pool.
        auto keepAlive = shared_from_this();
        const bool outer = driving_ == 0;
        if (outer) resumeHere_ = resumeWaits == ResumeWaits::Here;
        ++driving_;
        if (fd == CURL_SOCKET_TIMEOUT) dueNow_ = false;
        int running = 0;
        ++callbackDepth;
        curlApi().multi_socket_action(multi_, fd, events, &running);
        --callbackDepth;
        int queued = 0;
        while (CURLMsg* msg = curlApi().multi_info_read(multi_, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curlApi().easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
            const CURLcode code = msg->data.result;
            if (!t || !transfers_.count(t)) continue;
            remove(t);
            t->finishFromCurl(code);
        }
        --driving_;
        if (!outer) return;
        const auto ready = std::exchange(ready_, {});
        for (std::coroutine_handle<> h : ready) h.resume();
    }

    static constexpr std::size_t kIdleHandles = 16;

    int driving_ = 0;
    bool resumeHere_ = true;
    bool dueNow_ = false;  // libcurl asked for its timer at 0 ms
    std::vector<std::coroutine_handle<>> ready_;
    CURLM* multi_ = nullptr;
    std::vector<CURL*> idleHandles_;
    QTimer timer_;
    std::map<curl_socket_t, Watch> sockets_;
    std::set<Transfer*> transfers_;
    std::string loadError_;
};

}  // namespace tolvex::http

namespace tolvex::http {

namespace {

int verifyTrampoline(int preverifyOk, X509_STORE_CTX* store) {
    return Transfer::verifyCallbackFor(preverifyOk, store);
}

}  // namespace

// One suspended wait: it settles once, when its condition holds or its time-out passes.
struct Transfer::Waiter {
    bool untilEnd = false;
    int timerId = 0;
    bool result = false;
    std::coroutine_handle<> handle;
};

Transfer::~Transfer() {
    // A wait still suspended on this transfer (its owner let go of it) ends unreached, from a
    // fresh turn of the event loop as any wait settled outside a drive.
    const auto orphans = std::exchange(waiters_, {});
    for (Waiter* w : orphans) {
        if (w->timerId) killTimer(w->timerId);
        w->result = false;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [h = w->handle] { h.resume(); }, Qt::QueuedConnection);
    }
    if (core_ && !finished_) core_->remove(this);
    if (easy_) {
        if (core_) core_->giveBack(static_cast<CURL*>(easy_));
        else curlApi().easy_cleanup(static_cast<CURL*>(easy_));
    }
    if (headerList_) curlApi().slist_free_all(static_cast<curl_slist*>(headerList_));
}

void Transfer::abort() {
    if (finished_) return;
    abortRequested_ = true;
    // Inside libcurl's callbacks the handle cannot be removed; the callbacks then refuse data and
    // libcurl ends the transfer itself.
    if (core_ && core_->callbackDepth > 0) return;
    if (core_) core_->remove(this);
    finish(TransferError::Aborted, "aborted");
}

void Transfer::finish(TransferError error, std::string detail) {
    if (finished_) return;
    finished_ = true;
    outcome_.error = error;
    outcome_.detail = std::move(detail);
    changed();
}

void Transfer::finishFromCurl(int curlCode) {
    const auto code = static_cast<CURLcode>(curlCode);
    if (abortRequested_) {
        finish(TransferError::Aborted, "aborted");
        return;
    }
    deliverHeldChallenge();
    std::string detail;
    long osErrno = 0;
    if (code != CURLE_OK && curlApi().easy_getinfo(static_cast<CURL*>(easy_), CURLINFO_OS_ERRNO, &osErrno) == CURLE_OK)
        outcome_.osErrno = static_cast<int>(osErrno);
    if (code != CURLE_OK) {
        detail = curlApi().easy_strerror(code);
        if (errorBuffer_[0]) detail += std::string(": ") + errorBuffer_;
    }
    const bool https = toLowerAscii(request_.url).rfind("https:", 0) == 0;
    finish(mapError(code, static_cast<CURL*>(easy_), https, verifyFailed_, request_.acceptUntrusted), std::move(detail));
}

void Transfer::headerLine(std::string_view line) {
    const std::string text = trimmedAscii(line, kHeaderSpace);
    if (text.rfind("HTTP/", 0) == 0) {
        // A new response head (an interim 1xx one is replaced by the final one).
        pendingHead_ = TransferHead{};
        const auto sp1 = text.find(' ');
        pendingHead_.httpVersion = text.substr(5, sp1 == std::string::npos ? std::string::npos : sp1 - 5);
        if (sp1 != std::string::npos) {
            const auto sp2 = text.find(' ', sp1 + 1);
            pendingHead_.status = std::atoi(text.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1).c_str());
            if (sp2 != std::string::npos) pendingHead_.reason = text.substr(sp2 + 1);
        }
        return;
    }
    if (!text.empty()) {
        if ((line[0] == ' ' || line[0] == '\t') && !pendingHead_.headers.empty()) {
            pendingHead_.headers.back().second += " " + text;  // folded continuation
            return;
        }
        const auto colon = text.find(':');
        if (colon == std::string::npos) return;
        pendingHead_.headers.emplace_back(toLowerAscii(trimmedAscii(text.substr(0, colon), kHeaderSpace)),
                                          trimmedAscii(text.substr(colon + 1), kHeaderSpace));
        return;
    }
    // The blank line that ends a head.
    if (pendingHead_.status >= 100 && pendingHead_.status < 200) return;
    if (pendingHead_.status == 401 && request_.digest && !challengeSeen_) {
        // libcurl answers the first challenge with the login and asks again; the answer to that
        // is the head that counts. Should it not ask again, this head is delivered after all.
        challengeSeen_ = true;
        heldChallenge_ = std::move(pendingHead_);
        pendingHead_ = TransferHead{};
        return;
    }
    heldChallenge_.reset();
    deliverHead(std::move(pendingHead_));
}

void Transfer::deliverHeldChallenge() {
    if (!heldChallenge_ || outcome_.headReceived) return;
    TransferHead head = std::move(*heldChallenge_);
    heldChallenge_.reset();
    deliverHead(std::move(head));
}

void Transfer::deliverHead(TransferHead head) {
    pendingHead_ = std::move(head);
    curl_tlssessioninfo* tls = nullptr;
    if (curlApi().easy_getinfo(static_cast<CURL*>(easy_), CURLINFO_TLS_SSL_PTR, &tls) == CURLE_OK && tls &&
        tls->backend == CURLSSLBACKEND_OPENSSL && tls->internals) {
        try {
            if (X509* cert = sslApi().SSL_get1_peer_certificate(static_cast<SSL*>(tls->internals))) {
                pendingHead_.certificate = describe(cert);
                cryptoApi().X509_free(cert);
            }
        } catch (const LateLibraryError& e) {
            // Runs inside libcurl's callback: the answer goes on without its certificate.
            qCWarning(lcHttp, "%s", e.what());
        }
    }
    outcome_.head = std::move(pendingHead_);
    outcome_.headReceived = true;
    if (onHead) onHead(outcome_.head);
    changed();
}

size_t Transfer::headerCallback(char* data, size_t size, size_t count, void* userp) {
    auto* self = static_cast<Transfer*>(userp);
    if (self->abortRequested_) return 0;
    self->headerLine(std::string_view(data, size * count));
    return self->abortRequested_ ? 0 : size * count;
}

size_t Transfer::writeCallback(char* data, size_t size, size_t count, void* userp) {
    auto* self = static_cast<Transfer*>(userp);
    if (self->abortRequested_) return 0;
    const size_t n = size * count;
    self->deliverHeldChallenge();
    if (self->abortRequested_) return 0;
    self->outcome_.bodyBytes += static_cast<std::int64_t>(n);
    if (self->onChunk) self->onChunk(data, n);
    return self->abortRequested_ ? 0 : n;
}

int Transfer::sslContextCallback(void*, void* sslContext, void* userp) {
    auto* ctx = static_cast<SSL_CTX*>(sslContext);
    auto* self = static_cast<Transfer*>(userp);
    // When untrusted certificates are accepted libcurl neither verifies nor loads the trust store;
    // verification still runs here so that untrusted certificates are known as such.
    const SslApi* ssl = nullptr;
    try {
        ssl = &sslApi();
        cryptoApi();
    } catch (const LateLibraryError& e) {
        // libcurl's own libssl answered the handshake, so this cannot happen unless the library
        // found differs from it: the transfer fails instead of going on unchecked.
        qCWarning(lcHttp, "%s", e.what());
        return CURLE_SSL_CERTPROBLEM;
    }
    if (self->request_.acceptUntrusted) ssl->SSL_CTX_set_default_verify_paths(ctx);
    ssl->SSL_CTX_set_ex_data(ctx, 0, userp);  // SSL_CTX_set_app_data
    ssl->SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &verifyTrampoline);
    return CURLE_OK;
}

int Transfer::verifyCallback(int preverifyOk, void* storeContext) {
    // Set only from sslContextCallback, which made both tables.
    const CryptoApi& crypto = cryptoApi();
    const SslApi& tls = sslApi();
    auto* store = static_cast<X509_STORE_CTX*>(storeContext);
    auto* ssl = static_cast<SSL*>(crypto.X509_STORE_CTX_get_ex_data(store, tls.SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self = ssl ? static_cast<Transfer*>(tls.SSL_CTX_get_ex_data(tls.SSL_get_SSL_CTX(ssl), 0)) : nullptr;
    if (!self) return preverifyOk;
    X509* leaf = crypto.X509_STORE_CTX_get0_cert(store);
    bool ok = preverifyOk != 0;
    // With untrusted certificates accepted, libcurl no longer checks the host name: check it here
    // so that a mismatch still counts as untrusted.
    if (ok && self->request_.acceptUntrusted && crypto.X509_STORE_CTX_get_error_depth(store) == 0 && leaf) {
        const std::string host = self->hostName();
        ok = crypto.X509_check_host(leaf, host.c_str(), host.size(), 0, nullptr) == 1 ||
             crypto.X509_check_ip_asc(leaf, host.c_str(), 0) == 1;
    }
    if (!ok && leaf) {
        self->verifyFailed_ = true;
        if (self->core_) self->core_->reportUntrusted(sha1Text(leaf));
    }
    return self->request_.acceptUntrusted ? 1 : (ok ? 1 : 0);
}

std::string Transfer::hostName() const {
    std::string host;
    CURLU* url = curlApi().url();
    char* part = nullptr;
    if (curlApi().url_set(url, CURLUPART_URL, request_.url.c_str(), 0) == CURLUE_OK &&
        curlApi().url_get(url, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
        host = part;
        if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    }
    curlApi().free(part);
    curlApi().url_cleanup(url);
    return host;
}

int Transfer::verifyCallbackFor(int preverifyOk, void* storeContext) { return verifyCallback(preverifyOk, storeContext); }

struct Transfer::WaiterAwaiter {
    Transfer* transfer;
    Waiter* waiter;
    std::optional<std::chrono::milliseconds> timeout;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        waiter->handle = h;
        transfer->waiters_.push_back(waiter);
        if (timeout) waiter->timerId = transfer->startTimer(*timeout);
    }
    bool await_resume() const noexcept { return waiter->result; }
};

void Transfer::changed() {
    // Settling removes waits from the list; walk a copy.
    const auto waiting = waiters_;
    for (Waiter* w : waiting)
        if (reached(w->untilEnd)) settle(w, true);
    Q_EMIT stateChanged();
}

void Transfer::settle(Waiter* waiter, bool result) {
    std::erase(waiters_, waiter);
    if (waiter->timerId) killTimer(waiter->timerId);
    waiter->timerId = 0;
    waiter->result = result;
    // Never resumed from inside libcurl or a hook: the core resumes it once libcurl has returned,
    // or a fresh turn of the event loop does.
    if (core_) core_->resume(waiter->handle);
    else QMetaObject::invokeMethod(QCoreApplication::instance(), [h = waiter->handle] { h.resume(); }, Qt::QueuedConnection);
}

void Transfer::timerEvent(QTimerEvent* event) {
    for (Waiter* w : waiters_) {
        if (w->timerId != event->timerId()) continue;
        // From the event loop, not a drive: the resume is queued, so this object may be let go.
        settle(w, reached(w->untilEnd));
        return;
    }
    QObject::timerEvent(event);
}

QCoro::Task<bool> Transfer::waitFor(bool untilEnd, std::optional<std::chrono::milliseconds> timeout) {
    // A transfer added a moment ago starts now, not a turn of the event loop later.
    if (core_) core_->kick();
    if (reached(untilEnd)) co_return true;
    if (timeout && timeout->count() <= 0) co_return false;
    Waiter waiter{.untilEnd = untilEnd};
    WaiterAwaiter awaiter{this, &waiter, timeout};
    const bool result = co_await awaiter;
    co_return result;
}

QCoro::Task<bool> Transfer::waitForHead(std::optional<std::chrono::milliseconds> timeout) {
    return waitFor(false, timeout);
}

QCoro::Task<bool> Transfer::waitForEnd(std::optional<std::chrono::milliseconds> timeout) {
    return waitFor(true, timeout);
}

CurlClient::CurlClient() : core_(std::make_shared<CurlClientCore>()) {}

void CurlClient::preload() {
    workerPool()->start([] {
        try {
            curlApi();
        } catch (const LateLibraryError&) {
            // Said again, to the user, by the first send.
        }
    });
}
CurlClient::~CurlClient() = default;

void CurlClient::forceClose() { core_->forceClose(); }

void CurlClient::setUntrustedHook(std::function<void(const std::string&)> hook) { core_->untrustedHook = std::move(hook); }

std::shared_ptr<Transfer> CurlClient::start(TransferRequest request) {
    std::shared_ptr<Transfer> t(new Transfer);
    t->core_ = core_;
    t->request_ = std::move(request);
    const TransferRequest& r = t->request_;

    for (const auto& [name, value] : r.headers) {
        const auto bad = [](const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; };
        if (name.empty() || bad(name) || bad(value) || name.find(':') != std::string::npos) {
            t->finished_ = true;
            t->outcome_.error = TransferError::Other;
            t->outcome_.detail = "invalid header name or value: " + name;
            return t;
        }
    }

    if (!t->core_->loadError().empty()) {
        t->finished_ = true;
        t->outcome_.error = TransferError::Other;
        t->outcome_.detail = t->core_->loadError();
        return t;
    }

    // The URL is parsed once, by libcurl as the transfer starts; a malformed one ends the transfer
    // with CURLE_URL_MALFORMAT.
    const CurlApi& api = curlApi();
    CURL* easy = t->core_->takeHandle();
    t->easy_ = easy;

    api.easy_setopt(easy, CURLOPT_URL, r.url.c_str());
    api.easy_setopt(easy, CURLOPT_PRIVATE, t.get());
    api.easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorBuffer_);
    api.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Removing a transfer whose name lookup still runs must not wait for the lookup to end.
    api.easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    api.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    api.easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    api.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    api.easy_setopt(easy, CURLOPT_PROXY, "");
    api.easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
    // Large bodies arrive in fewer, larger reads: each read is a turn of the event loop.
    api.easy_setopt(easy, CURLOPT_BUFFERSIZE, kReadBufferBytes);
    api.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connectTimeout.count()));
    api.easy_setopt(easy, CURLOPT_MAXAGE_CONN, 60L);
    api.easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlClientCore::closeSocketCallback);
    api.easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, t->core_.get());
    api.easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::headerCallback);
    api.easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
    api.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::writeCallback);
    api.easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
    api.easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, r.acceptUntrusted ? 0L : 1L);
    api.easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, r.acceptUntrusted ? 0L : 2L);
    api.easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Transfer::sslContextCallback);
    api.easy_setopt(easy, CURLOPT_SSL_CTX_DATA, t.get());
    if (r.digest) {
        api.easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_DIGEST));
        api.easy_setopt(easy, CURLOPT_USERNAME, r.digest->first.c_str());
        api.easy_setopt(easy, CURLOPT_PASSWORD, r.digest->second.c_str());
    }

    const std::string method = r.method.empty() ? std::string("GET") : r.method;
    if (method == "HEAD") {
        api.easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "GET" && r.body.empty()) {
        api.easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        api.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (!r.body.empty() && method != "HEAD") {
        api.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        api.easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.data());
    }

    // libcurl adds headers of its own; only the ones the request names go out.
    auto has = [&](const char* name) {
        return std::any_of(r.headers.begin(), r.headers.end(),
                           [&](const auto& h) { return toLowerAscii(h.first) == name; });
    };
    curl_slist* list = nullptr;
    if (!has("accept")) list = api.slist_append(list, "Accept:");
    if (!has("content-type")) list = api.slist_append(list, "Content-Type:");
    if (!has("expect")) list = api.slist_append(list, "Expect:");
    for (const auto& [name, value] : r.headers) {
        // "Name;" is libcurl's way to send a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        list = api.slist_append(list, line.c_str());
    }
    t->headerList_ = list;
    api.easy_setopt(easy, CURLOPT_HTTPHEADER, list);

    t->core_->add(t.get());
    return t;
}

}  // namespace tolvex::http
