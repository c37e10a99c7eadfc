#pragma once
// The transports of the MCP client: one session per call, requests strictly one at a time.
// Internal to the client; the tests reach the sessions through McpClient.
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <qcoro/qcorotask.h>

#include "core/json.h"
#include "services/http/curl_client.h"
#include "services/mcp_client/mcp_client.h"

namespace tolvex::mcp {

struct JsonRpcError {
    int code = 0;
    std::string message;
};

// An answer: a result (possibly none) or an error.
struct Respuesta {
    std::optional<Json> result;
    std::optional<JsonRpcError> error;

    static Respuesta de(const Json& object);
};

// The answer to a request the server sends us (a message with a method and an id): an empty
// result for "ping", JSON-RPC error -32601 for anything else. None for any other message.
std::optional<Json> replyToServerRequest(const Json& message);

// {"jsonrpc": "2.0", "id": n, "method": ..., "params": ...}
Json requestMessage(std::int64_t id, const std::string& method, const Json& params);
// {"jsonrpc": "2.0", "method": ..., "params": ...}
Json notificationMessage(const std::string& method, const Json& params);

class Sesion {
public:
    virtual ~Sesion() = default;
    virtual QCoro::Task<Respuesta> request(std::string method, Json params) = 0;
    virtual QCoro::Task<void> notify(std::string method, Json params) = 0;
    // Ends the exchange in flight: its request fails at once.
    virtual void cancel() = 0;
    // Never throws.
    virtual QCoro::Task<void> cerrar() = 0;
};

class SesionStdio final : public QObject, public Sesion {
    Q_OBJECT
public:
    // Starts the server. Throws McpTransportException.
    static QCoro::Task<std::shared_ptr<SesionStdio>> abrir(std::string command, std::optional<std::string> workspaceDir);
    // The same from the program and its arguments as words, with variables added to the
    // server's environment.
    static QCoro::Task<std::shared_ptr<SesionStdio>> abrirWords(std::vector<std::string> words,
                                                                std::optional<std::string> workspaceDir,
                                                                std::vector<std::pair<std::string, std::string>> environment);
    ~SesionStdio() override;

    QCoro::Task<Respuesta> request(std::string method, Json params) override;
    QCoro::Task<void> notify(std::string method, Json params) override;
    void cancel() override;
    QCoro::Task<void> cerrar() override;

Q_SIGNALS:
    void progressed();

private:
    SesionStdio();
    // Reads what the server wrote; true when its output has ended.
    bool readOutput();
    void readErrors();
    void takeLine(std::string line);
    void endOutput();
    void writeLine(const Json& message);
    // Signals the server's whole process group, so that children of a launcher go too.
    void signalGroup(int signal);
    bool groupAlive() const;
    QCoro::Task<void> waitForExit(int ms);
    QCoro::Task<void> waitForGroupGone(int ms);

    QProcess process_;
    // The server's standard output is a pipe of our own: QProcess reports no end of output while
    // the process lives, and a server may close its output and go on running.
    int outFd_ = -1;
    std::unique_ptr<QSocketNotifier> outNotifier_;
    qint64 groupId_ = 0;
    std::string partial_;
    bool lastWasCr_ = false;
    std::deque<Json> messages_;  // objects read while a request waits, oldest first
    bool listening_ = false;
    bool outputEnded_ = false;
    bool badOutput_ = false;
    std::string errors_;
    std::int64_t lastId_ = 0;
    bool closed_ = false;
    bool cancelled_ = false;
};

// The HTTP exchanges of a session, behind a seam so that the session does not care which HTTP
// layer carries them.
struct HttpReply {
    int status = 0;
    http::HeaderList headers;  // names lower-cased
};

class SesionHttp final : public QObject, public Sesion {
    Q_OBJECT
public:
    SesionHttp(std::string url, McpHeaders headers);
    ~SesionHttp() override;

    QCoro::Task<Respuesta> request(std::string method, Json params) override;
    QCoro::Task<void> notify(std::string method, Json params) override;
    void cancel() override;
    QCoro::Task<void> cerrar() override;

Q_SIGNALS:
    void progressed();

private:
    http::HeaderList postHeaders() const;
    std::shared_ptr<http::Transfer> start(std::string method, http::HeaderList headers, QByteArray body);
    QCoro::Task<void> waitForHeadOrEnd(const std::shared_ptr<http::Transfer>& transfer);
    QCoro::Task<std::string> readAll(std::shared_ptr<http::Transfer> transfer, std::shared_ptr<std::string> body);
    QCoro::Task<void> postReply(Json reply);
    QCoro::Task<Respuesta> pescarDeSse(std::shared_ptr<http::Transfer> transfer, std::shared_ptr<std::string> body,
                                       std::int64_t id, std::string method);

    std::string url_;
    McpHeaders headers_;
    std::optional<std::string> sessionId_;
    std::int64_t lastId_ = 0;
    std::unique_ptr<http::CurlClient> client_;
    bool cancelled_ = false;
};

}  // namespace tolvex::mcp
