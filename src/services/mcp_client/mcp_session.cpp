/*
 * Carries JSON-RPC messages to an MCP server in two ways: as lines exchanged with a child process,
 * or as HTTP POSTs answered with a JSON body or an event stream. A request takes the next id,
 * sends its message and waits; arriving data, the end of output and a cancel emit progressed,
 * which makes the waiting request look at the state again. Requests that the server sends over its
 * output or an event stream are answered on the way, because it may hold back its own answer until
 * then. The ids, queue and flags serve one exchange at a time, so each request must end before the
 * next, with cerrar last.
 */
#include "services/mcp_client/mcp_session.h"

#include <QProcessEnvironment>
#include <QTimer>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <utility>
#include <stdexcept>

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include "core/condition_wait.h"
#include "core/text_util.h"

namespace tolvex::mcp {

namespace {

// Compares by the number type the JSON holds, so 3 and 3.0 both match id 3, while the string "3"
// or a missing id does not.
bool idEquals(const Json& object, std::int64_t id) {
    const auto it = object.find("id");
    if (it == object.end() || !it->is_number()) return false;
    if (it->is_number_float()) return it->get<double>() == static_cast<double>(id);
    if (it->is_number_unsigned()) return it->get<std::uint64_t>() == static_cast<std::uint64_t>(id);
    return it->get<std::int64_t>() == id;
}

// The id alone is not enough: the server numbers its own requests independently, so its request
// with id 1 must not pass for the answer to our request 1.
bool isAnswerTo(const Json& value, std::int64_t id) {
    return value.is_object() && idEquals(value, id) && (value.contains("result") || value.contains("error"));
}

// Compares names exactly and returns the first match, so it relies on the list having lower-case
// names.
std::optional<std::string> headerOf(const http::HeaderList& headers, const std::string& name) {
    for (const auto& [key, value] : headers)
        if (key == name) return value;
    return std::nullopt;
}

// Splits a growing text into lines; a line feed, a carriage return or both end a line.
class LineCutter {
public:
    // Chunks may break anywhere, even between a carriage return and its line feed, so both the
    // partial line and lastWasCr_ outlive the call. Feeding "a\r" and then "\nb\n" gives "a" and
    // "b"; without the flag an empty line would appear between them, and in an event stream that
    // ends an event.
    template <typename Sink>
    void feed(std::string_view bytes, Sink&& sink) {
        for (const char c : bytes) {
            if (c == '\n' && lastWasCr_) {
                lastWasCr_ = false;
                continue;
            }
            lastWasCr_ = c == '\r';
            if (c == '\n' || c == '\r') {
                sink(std::exchange(partial_, std::string()));
            } else {
                partial_ += c;
            }
        }
    }
    // The unterminated last line, when there is one.
    std::optional<std::string> rest() {
        if (partial_.empty()) return std::nullopt;
        return std::exchange(partial_, std::string());
    }

private:
    std::string partial_;
    bool lastWasCr_ = false;
};

}  // namespace

// An error object wins over a result. An "error" that is null or not an object is passed over, and
// the result is read instead.
Respuesta Respuesta::de(const Json& object) {
    Respuesta out;
    const auto error = object.find("error");
    if (error != object.end() && error->is_object()) {
        JsonRpcError e;
        const auto code = error->find("code");
        // A code written as -32601.0 is accepted as -32601. A missing or non-numeric code becomes
        // -1 rather than 0, which stands for success in McpResultado.
        e.code = code != error->end() && code->is_number() ? static_cast<int>(code->get<double>()) : -1;
        const auto message = error->find("message");
        if (message == error->end()) e.message = "error";
        else if (message->is_string()) e.message = message->get<std::string>();
        else e.message = compactJson(*message);
        out.error = std::move(e);
        return out;
    }
    const auto result = object.find("result");
    // A null result is treated like an absent one, so callers see none in both cases.
    if (result != object.end() && !result->is_null()) out.result = *result;
    return out;
}

std::optional<Json> replyToServerRequest(const Json& message) {
    if (!message.is_object()) return std::nullopt;
    const auto method = message.find("method");
    const auto id = message.find("id");
    // A message without an id, or with a null one, is a notification and expects no reply; one
    // without a method is an answer and is left to the waiting request.
    if (method == message.end() || !method->is_string() || id == message.end() || id->is_null()) return std::nullopt;
    Json reply = Json::object();
    reply["jsonrpc"] = "2.0";
    // The id goes back exactly as it came, number or string, since the server matches our reply by
    // it.
    reply["id"] = *id;
    if (method->get_ref<const std::string&>() == "ping") {
        reply["result"] = Json::object();
    } else {
        // This client offers no sampling, elicitation or roots: refused at once, so that the
        // server's own call (and ours with it) goes on.
        reply["error"] = Json{{"code", -32601}, {"message", "Method not found"}};
    }
    return reply;
}

Json requestMessage(std::int64_t id, const std::string& method, const Json& params) {
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["id"] = id;
    message["method"] = method;
    message["params"] = params;
    return message;
}

// Without an id the receiver owes no answer, so nothing waits for one after sending this.
Json notificationMessage(const std::string& method, const Json& params) {
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["method"] = method;
    message["params"] = params;
    return message;
}

// ---- stdio ----------------------------------------------------------------------------------

SesionStdio::SesionStdio() {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // QProcess gets no output pipe of its own; abrirWords puts ours in place of the null device in
    // the child.
    process_.setStandardOutputFile(QProcess::nullDevice());
    connect(&process_, &QProcess::readyReadStandardError, this, &SesionStdio::readErrors);
    // The exit of the process also counts as the end of output, because a child it left behind may
    // still hold the pipe open and keep the end from showing there.
    connect(&process_, &QProcess::finished, this, &SesionStdio::endOutput);
}

// The last resort for a session dropped without cerrar: the group is killed with no grace period,
// and the wait for the process is limited to one second.
SesionStdio::~SesionStdio() {
    if (process_.state() != QProcess::NotRunning) {
        signalGroup(SIGKILL);
        process_.waitForFinished(1000);
    }
    // The notifier has to go before the descriptor is closed, or it would be watching a number
    // that the system may already have given to another file.
    outNotifier_.reset();
    if (outFd_ >= 0) ::close(outFd_);
}

QCoro::Task<std::shared_ptr<SesionStdio>> SesionStdio::abrir(std::string command, std::optional<std::string> workspaceDir) {
    return abrirWords(splitComando(command), std::move(workspaceDir), {});
}

QCoro::Task<std::shared_ptr<SesionStdio>> SesionStdio::abrirWords(
    std::vector<std::string> words, std::optional<std::string> workspaceDir,
    std::vector<std::pair<std::string, std::string>> environment) {
    if (words.empty()) throw McpTransportException("el comando del server está vacío");
    std::shared_ptr<SesionStdio> session(new SesionStdio());
    QStringList arguments;
    // Word 0 is the program. The rest are passed as they are with no shell between, so wildcards
    // and variables in them are not expanded.
    for (std::size_t i = 1; i < words.size(); ++i) arguments << QString::fromStdString(words[i]);
    if (workspaceDir) session->process_.setWorkingDirectory(QString::fromStdString(*workspaceDir));
    // Setting an environment replaces the inherited one, so the system's variables are copied
    // first and the given ones are laid over them; a pair with an existing name overrides it.
    if (!environment.empty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : environment) env.insert(QString::fromStdString(name), QString::fromStdString(value));
        session->process_.setProcessEnvironment(env);
    }
    int out[2];
    // Close-on-exec keeps both ends out of other programs started meanwhile, where a stray write
    // end would delay the end of output. The copy that dup2 makes in the child does not carry the
    // flag, so standard output survives the exec.
    if (::pipe2(out, O_CLOEXEC) != 0) throw McpTransportException("no se pudo crear la tubería de salida del server");
    // In the child, after QProcess has set up its channels: lead a process group of our own (so
    // that closing reaches a launcher's children) and write standard output into our pipe.
    session->process_.setChildProcessModifier([writeEnd = out[1]] {
        ::setpgid(0, 0);
        ::dup2(writeEnd, STDOUT_FILENO);
    });
    // The child has its own copy of the write end by the time this returns. Ours is closed right
    // after, since read reports the end only once all write ends are closed.
    session->process_.start(QString::fromStdString(words[0]), arguments);
    ::close(out[1]);
    // From here the destructor closes the read end, also when the launch fails below. The
    // descriptor is made non-blocking so that readOutput can drain it and stop when nothing is
    // left.
    session->outFd_ = out[0];
    ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
    session->outNotifier_ = std::make_unique<QSocketNotifier>(out[0], QSocketNotifier::Read);
    SesionStdio* raw = session.get();
    // The lambda holds a plain pointer: a shared one would make the session own itself through its
    // notifier. With the session as the context object, the connection ends when it is destroyed.
    connect(session->outNotifier_.get(), &QSocketNotifier::activated, raw, [raw] {
        if (raw->readOutput()) raw->endOutput();
    });
    QProcess* process = &session->process_;
    co_await waitForCondition(process, &QProcess::stateChanged, [process] { return process->state() != QProcess::Starting; });
    if (process->state() != QProcess::Running) {
        throw McpTransportException("no se pudo lanzar \"" + words[0] + "\": " + process->errorString().toStdString());
    }
    // The child called setpgid(0, 0), so its process id is also the id of its group. Until this is
    // set, signalGroup does nothing.
    session->groupId_ = process->processId();
    co_return session;
}

// Drains the pipe first and cuts lines afterwards. Only a read of 0 bytes counts as the end; an
// empty pipe or a read error just stops the loop and returns false.
bool SesionStdio::readOutput() {
    std::string bytes;
    bool ended = false;
    char buf[16384];
    while (outFd_ >= 0) {
        const ssize_t n = ::read(outFd_, buf, sizeof buf);
        if (n > 0) {
            bytes.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        ended = n == 0;
        break;
    }
    // A pipe at its end stays readable, so an enabled notifier would fire over and over.
    if (ended && outNotifier_) outNotifier_->setEnabled(false);
    // Same line rule as LineCutter, with the state kept in members: a message split over two reads
    // is joined in partial_ and taken once its line ends.
    for (const char c : bytes) {
        if (c == '\n' && lastWasCr_) {
            lastWasCr_ = false;
            continue;
        }
        lastWasCr_ = c == '\r';
        if (c == '\n' || c == '\r') takeLine(std::exchange(partial_, std::string()));
        else partial_ += c;
    }
    return ended;
}

// Sorts one line of output. Blank lines and text that is not JSON, such as log output, are
// skipped; server requests are answered at once; what remains is queued for the waiting request.
void SesionStdio::takeLine(std::string line) {
    if (!isValidUtf8(line)) {
        // An invalid line matters only while a request waits. The flag is not reset, so each later
        // request on this session fails as well.
        if (listening_) {
            badOutput_ = true;
            Q_EMIT progressed();
        }
        return;
    }
    if (trimmedAscii(line).empty()) return;
    auto value = tryDecode(line);
    if (!value) return;
    // The server's own requests are answered whenever they come; it may wait for the answer
    // before it answers ours.
    if (auto reply = replyToServerRequest(*value)) {
        writeLine(*reply);
        return;
    }
    if (!listening_) return;  // nobody waits for an answer: the message is dropped
    // Queued whatever its id; request throws away notifications and answers to other ids.
    messages_.push_back(std::move(*value));
    Q_EMIT progressed();
}

// Collected over the whole session, so that request can quote it when the server goes away without
// answering.
void SesionStdio::readErrors() {
    errors_ += process_.readAllStandardError().toStdString();
}

// Reached from the notifier and from the process exit, whichever comes first; the later call
// returns at once.
void SesionStdio::endOutput() {
    if (outputEnded_) return;
    readOutput();
    readErrors();
    // A server may exit without ending its last line, and that line can be the awaited answer.
    if (!partial_.empty()) takeLine(std::exchange(partial_, std::string()));
    // Set only after the remaining output has been taken, so a request cannot see the end while an
    // answer is still unread in the pipe.
    outputEnded_ = true;
    Q_EMIT progressed();
}

// The line feed is the only frame between messages, so compactJson must give text without raw line
// breaks.
void SesionStdio::writeLine(const Json& message) {
    std::string line = compactJson(message);
    line += '\n';
    process_.write(line.data(), static_cast<qint64>(line.size()));
}

QCoro::Task<Respuesta> SesionStdio::request(std::string method, Json params) {
    const std::int64_t id = ++lastId_;
    messages_.clear();
    listening_ = true;  // before writing, so that the answer cannot arrive unheard
    writeLine(requestMessage(id, method, params));
    for (;;) {
        // The queue is looked at before the flags, so an answer that arrived just before the
        // server exited or the call was cancelled is still returned.
        while (!messages_.empty()) {
            const Json value = std::move(messages_.front());
            messages_.pop_front();
            if (!isAnswerTo(value, id)) continue;
            listening_ = false;
            messages_.clear();
            co_return Respuesta::de(value);
        }
        if (cancelled_) {
            listening_ = false;
            throw McpTransportException("cancelado");
        }
        if (badOutput_) {
            listening_ = false;
            throw std::runtime_error("la salida del server no es UTF-8 válido");
        }
        if (outputEnded_) {
            listening_ = false;
            // Decoding through QString replaces malformed bytes, so the quoted error text is valid
            // UTF-8 whatever the server printed.
            const std::string errors = QString::fromUtf8(QByteArray::fromStdString(errors_)).trimmed().toStdString();
            if (!errors.empty()) throw McpTransportException("el server murió sin responder a " + method + ":\n" + errors);
            throw McpTransportException("el server cerró stdout sin responder a " + method);
        }
        // The condition has to name each state the loop above acts on; one left out would leave
        // the request asleep.
        co_await waitForCondition(this, &SesionStdio::progressed,
                                  [this] { return !messages_.empty() || badOutput_ || outputEnded_ || cancelled_; });
    }
}

QCoro::Task<void> SesionStdio::notify(std::string method, Json params) {
    writeLine(notificationMessage(method, params));
    co_return;
}

// The flag stays set, so later requests on this session fail too unless their answer is already
// queued.
void SesionStdio::cancel() {
    cancelled_ = true;
    Q_EMIT progressed();
}

void SesionStdio::signalGroup(int signal) {
    // A negative id addresses the whole group. The check matters because kill with 0 would signal
    // our own process group.
    if (groupId_ > 0) ::kill(static_cast<pid_t>(-groupId_), signal);
}

bool SesionStdio::groupAlive() const {
    // Signal 0 delivers nothing and only reports whether the group can be signalled.
    return groupId_ > 0 && ::kill(static_cast<pid_t>(-groupId_), 0) == 0;
}

QCoro::Task<void> SesionStdio::waitForExit(int ms) {
    QProcess* process = &process_;
    co_await waitForCondition(process, &QProcess::finished, [process] { return process->state() == QProcess::NotRunning; },
                              std::chrono::milliseconds(ms));
}

// No signal tells when a group has emptied, so a timer repeats the check every 20 ms, about 25
// times within a limit of 500 ms.
QCoro::Task<void> SesionStdio::waitForGroupGone(int ms) {
    QTimer poll;
    poll.start(20);
    co_await waitForCondition(&poll, &QTimer::timeout,
                              [this] { return process_.state() == QProcess::NotRunning && !groupAlive(); },
                              std::chrono::milliseconds(ms));
}

// Escalates in three steps of up to 500 ms each, so about 1.5 seconds at most: end of input,
// SIGTERM, then SIGKILL. A second call returns at once.
QCoro::Task<void> SesionStdio::cerrar() {
    if (closed_) co_return;
    closed_ = true;
    // A server that reads until its input ends leaves by itself here, without being signalled.
    process_.closeWriteChannel();
    co_await waitForExit(500);
    // The leader may be gone while children it started still run in its group.
    if (process_.state() == QProcess::NotRunning && !groupAlive()) co_return;
    signalGroup(SIGTERM);
    co_await waitForGroupGone(500);
    if (process_.state() == QProcess::NotRunning && !groupAlive()) co_return;
    signalGroup(SIGKILL);
    co_await waitForGroupGone(500);
}

// ---- streamable HTTP ------------------------------------------------------------------------

SesionHttp::SesionHttp(std::string url, McpHeaders headers)
    : url_(std::move(url)), headers_(std::move(headers)), client_(std::make_unique<http::CurlClient>()) {}

SesionHttp::~SesionHttp() {
    if (client_) client_->forceClose();
}

// Caller headers replace entries of the same name regardless of case, including ones added earlier
// in this loop: "Accept: x" takes the place of the default, and a later "ACCEPT: y" takes the
// place of that.
http::HeaderList SesionHttp::postHeaders() const {
    http::HeaderList out{{"content-type", "application/json; charset=utf-8"},
                         {"accept", "application/json, text/event-stream"}};
    for (const auto& [name, value] : headers_) {
        bool replaced = false;
        for (auto& entry : out) {
            if (toLowerAscii(entry.first) == toLowerAscii(name)) {
                entry = {name, value};
                replaced = true;
                break;
            }
        }
        if (!replaced) out.emplace_back(name, value);
    }
    // Present once an answer has brought a session id, so the first POST goes without it.
    if (sessionId_) out.emplace_back("mcp-session-id", *sessionId_);
    return out;
}

std::shared_ptr<http::Transfer> SesionHttp::start(std::string method, http::HeaderList headers, QByteArray body) {
    http::TransferRequest request;
    request.method = std::move(method);
    request.url = url_;
    request.headers = std::move(headers);
    request.body = body.toStdString();
    auto transfer = client_->start(std::move(request));
    // Lets the end of a transfer wake pescarDeSse, which otherwise wakes only on new bytes.
    connect(transfer.get(), &http::Transfer::stateChanged, this, &SesionHttp::progressed);
    return transfer;
}

// The text is gathered by the onChunk handler set in request. The outcome of the transfer is not
// looked at here; callers that care check it afterwards.
QCoro::Task<std::string> SesionHttp::readAll(std::shared_ptr<http::Transfer> transfer, std::shared_ptr<std::string> body) {
    co_await transfer->waitForEnd(std::nullopt);
    co_return *body;
}

QCoro::Task<Respuesta> SesionHttp::request(std::string method, Json params) {
    if (cancelled_) throw McpTransportException("cancelado");
    const std::int64_t id = ++lastId_;
    auto body = std::make_shared<std::string>();
    auto transfer = start("POST", postHeaders(), QByteArray::fromStdString(compactJson(requestMessage(id, method, params))));
    QPointer<SesionHttp> self(this);
    // The body is shared so that the handler and the readers each keep it alive. The QPointer
    // covers chunks that come after the session is gone: they are stored but nothing is emitted.
    transfer->onChunk = [body, self](const char* data, size_t size) {
        body->append(data, size);
        if (self) Q_EMIT self->progressed();
    };
    co_await transfer->waitForHead(std::nullopt);
    // The wait also returns when the transfer ends without a head. Failures to reach the server
    // are reported with the URL, others with the transfer's own detail.
    if (!transfer->headReceived()) {
        const auto& outcome = transfer->outcome();
        switch (outcome.error) {
        case http::TransferError::ResolveFailed:
        case http::TransferError::ConnectFailed:
        case http::TransferError::ConnectTimeout:
        case http::TransferError::ConnectionCut:
            throw McpTransportException("no se pudo conectar a " + url_ + ": " + outcome.detail);
        default:
            throw std::runtime_error(outcome.detail.empty() ? std::string("la petición HTTP falló") : outcome.detail);
        }
    }
    const http::TransferHead head = transfer->outcome().head;
    // The first id is kept for the whole session. It is read before the status check, so cerrar
    // can end the session even if this request failed.
    if (!sessionId_) sessionId_ = headerOf(head.headers, "mcp-session-id");
    if (head.status > 399) {
        const std::string text = co_await readAll(transfer, body);
        std::string message = "HTTP " + std::to_string(head.status) + " del server MCP";
        if (!text.empty()) message += ": " + firstLine(text);
        throw McpTransportException(message);
    }
    const std::string contentType = toLowerAscii(headerOf(head.headers, "content-type").value_or(""));
    // Parameters are cut off first: "text/event-stream; charset=utf-8" compares as
    // "text/event-stream". Without a semicolon, find gives npos and substr keeps the whole value.
    if (trimmedAscii(contentType.substr(0, contentType.find(';'))) == "text/event-stream") {
        co_return co_await pescarDeSse(transfer, body, id, method);
    }
    const std::string text = co_await readAll(transfer, body);
    // Checked before decoding, so that a body cut off midway is reported as a failed transfer and
    // not as bad JSON.
    if (transfer->outcome().error != http::TransferError::None) throw std::runtime_error(transfer->outcome().detail);
    auto value = tryDecode(text);
    if (!value) throw McpTransportException("la respuesta a " + method + " no es JSON: " + firstLine(text));
    if (!value->is_object()) throw McpTransportException("respuesta JSON-RPC inválida a " + method);
    co_return Respuesta::de(*value);
}

// Reads the stream as it grows, in rounds: feed the new bytes, post replies to the server, return
// the answer if it has come, otherwise sleep until something moves.
QCoro::Task<Respuesta> SesionHttp::pescarDeSse(std::shared_ptr<http::Transfer> transfer, std::shared_ptr<std::string> body,
                                               std::int64_t id, std::string method) {
    LineCutter cutter;
    std::string data;
    std::optional<Json> answer;
    std::vector<Json> replies;  // to the server's own requests, posted before reading on
    bool badText = false;
    auto onLine = [&](std::string line) {
        if (answer || badText) return;
        if (!isValidUtf8(line)) {
            badText = true;
            return;
        }
        // An empty line ends an event, and only then is the collected data decoded. Data that is
        // neither our answer nor a server request, such as a progress notification, is dropped.
        if (line.empty()) {
            if (!data.empty()) {
                auto value = tryDecode(data);
                if (value && isAnswerTo(*value, id)) answer = std::move(*value);
                else if (value)
                    if (auto reply = replyToServerRequest(*value)) replies.push_back(std::move(*reply));
            }
            data.clear();
            return;
        }
        // Other fields and comment lines are ignored. Several data lines of one event are joined
        // with nothing between: "data: {"id":" and "data: 1}" give {"id":1}.
        if (line.rfind("data:", 0) == 0) {
            const std::string rest = line.substr(5);
            const auto from = rest.find_first_not_of(" \t\r\n\f\v");
            if (from != std::string::npos) data += rest.substr(from);
        }
    };
    std::size_t consumed = 0;
    for (;;) {
        // Only bytes past consumed are fed: if 100 were read and the body now has 140, the cutter
        // gets the last 40. The view into the body stays valid because feed does not suspend, so
        // no chunk can be appended meanwhile.
        if (body->size() > consumed) {
            cutter.feed(std::string_view(*body).substr(consumed), onLine);
            consumed = body->size();
        }
        if (badText) {
            transfer->abort();
            throw std::runtime_error("la respuesta del server no es UTF-8 válido");
        }
        // Moved to a local list and cleared, so each reply is posted once even though the loop
        // comes round again.
        std::vector<Json> pending = std::move(replies);
        replies.clear();
        for (Json& reply : pending) co_await postReply(std::move(reply));
        if (answer) {
            // The answer is all we need; a stream the server keeps open is not waited for.
            transfer->abort();
            co_return Respuesta::de(*answer);
        }
        if (transfer->finished()) {
            // Events that came while our replies were posted are read before the end counts.
            if (body->size() > consumed) continue;
            if (auto last = cutter.rest()) onLine(std::move(*last));
            if (answer) co_return Respuesta::de(*answer);
            throw McpTransportException("el SSE terminó sin la respuesta a " + method);
        }
        // A named condition: g++ 12 mishandles temporaries with destructors inside co_await.
        std::function<bool()> moved = [transfer, body, consumed] { return transfer->finished() || body->size() > consumed; };
        // The condition holds consumed as it was when the wait began, so bytes beyond that point,
        // or the end of the transfer, wake the loop.
        co_await waitForCondition(this, &SesionHttp::progressed, moved);
    }
}

// The outcome is not examined, so a reply that fails to arrive does not itself fail the request
// being waited for.
QCoro::Task<void> SesionHttp::postReply(Json reply) {
    if (cancelled_) co_return;
    auto transfer = start("POST", postHeaders(), QByteArray::fromStdString(compactJson(reply)));
    co_await transfer->waitForEnd(std::nullopt);
}

// Waits for the POST to end, so a request made after it cannot overtake the notification on
// another connection.
QCoro::Task<void> SesionHttp::notify(std::string method, Json params) {
    auto transfer = start("POST", postHeaders(), QByteArray::fromStdString(compactJson(notificationMessage(method, params))));
    co_await transfer->waitForEnd(std::nullopt);
}

void SesionHttp::cancel() {
    // Set before the transfers are closed, so that a coroutine woken by the close finds it and
    // request and postReply start nothing new.
    cancelled_ = true;
    // Every transfer in flight ends now; the waits on them return.
    client_->forceClose();
}

QCoro::Task<void> SesionHttp::cerrar() {
    if (!client_) co_return;
    // Only a server that handed out a session id has a session to delete.
    if (sessionId_) {
        auto transfer = start("DELETE", {{"mcp-session-id", *sessionId_}}, {});
        // A server that never answers the goodbye must not hold the call open.
        co_await transfer->waitForEnd(std::chrono::milliseconds(5000));
        // Ends the transfer if the five seconds ran out before the server replied.
        transfer->abort();
    }
    client_->forceClose();
}

}  // namespace tolvex::mcp
