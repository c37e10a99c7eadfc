#pragma once
// The application's MCP server: JSON-RPC over plain HTTP POST on 127.0.0.1, behind bearer tokens
// that agents obtain through the server's own OAuth endpoints (or a token the user mints), with
// the user's permission policies in front of every change or send and a short activity log.
//
// Threads: the HTTP layer (cpp-httplib, in the HTTP server module) reads and writes on its own worker threads; everything
// else here runs on the UI thread. A worker hands each request to the UI thread and waits for
// the answer, so the state below is touched by the UI thread only and needs no lock.
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/json.h"
#include "services/mock/loopback_httpd.h"

namespace tolvex {

class AppState;

enum class McpDecision { allowOnce, allowSession, deny };

// One entry of the activity log.
struct McpActivity {
    std::string kind;
    std::string detail;
    std::string result;
    std::int64_t timeMs = 0;  // wall-clock milliseconds of the entry
};

// One HTTP request as the server's front sees it, and its answer; the HTTP layer converts from
// and to the library's types, so the front runs (and is tested) without sockets too.
struct McpHttpRequest {
    std::string method;
    std::string path;  // without the query
    std::multimap<std::string, std::string> query;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    bool bodyTooLarge = false;  // the HTTP layer stopped reading above the limit

    std::string header(const std::string& lowerName) const;
};

struct McpHttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string contentType;
    // The connection is dropped without an answer (the server stopped while this waited).
    bool drop = false;
};

// The authorisation note of one tool call: what was asked and how it ended.
struct McpCallNote {
    std::string pendingDetail;
    std::string pendingResult;
};

class McpService : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kMaxBody = 8u * 1024 * 1024;
    static constexpr std::size_t kActivityKept = 40;
    // An authorization code is refused once this much time has passed since it was made.
    static constexpr std::int64_t kCodeLifetimeMs = 10 * 60 * 1000;
    // At most this many approval questions within kApprovalWindowMs; more are refused unasked.
    static constexpr int kApprovalsPerWindow = 3;
    static constexpr std::int64_t kApprovalWindowMs = 60 * 1000;

    McpService();
    ~McpService() override;

    // The single server object.
    static McpService& instance();
    // Puts another server in place (a test double); nullptr restores the real one.
    static void setInstance(McpService* service);

    // (Re)starts the loopback server for the application state; none or an error text.
    virtual QCoro::Task<std::optional<std::string>> start(AppState* appState, int port);
    // Stops the server and drops its open connections.
    virtual QCoro::Task<void> stop();
    virtual bool running() const;
    // The bound port while running; the `mcpPort` setting otherwise.
    virtual int effectivePort() const;
    // The command line that registers the server with the Claude Code agent.
    virtual std::string connectCommand() const;
    // The token of the current start; empty before the first start.
    virtual std::string sessionToken() const { return sessionToken_; }
    std::string baseUrl() const;

    // A new access token for agents that take a fixed credential; only its hash is stored.
    std::string mintClientToken();
    // Whether an Authorization header value lets a request use the JSON-RPC endpoint.
    bool bearerValid(const std::string& header) const;

    // The HTTP front: one request in, its answer out (UI thread).
    QCoro::Task<McpHttpResponse> handle(McpHttpRequest request);
    // The checks made on a request's head before its body is read; an answer refuses it.
    std::optional<McpHttpResponse> admit(const McpHttpRequest& head) const;
    // The part of those checks that reads no state (OAuth paths, Origin, method), safe on any
    // thread: a refusal, or none when only the bearer check is left (`bearerLeft`).
    static std::optional<McpHttpResponse> admitWithoutState(const McpHttpRequest& head, bool& bearerLeft);
    // One JSON-RPC message; none when no answer is due.
    QCoro::Task<std::optional<Json>> handleMessage(Json message);
    // Permission for a call that changes something ("write") or sends ("exec").
    QCoro::Task<bool> authorize(std::string toolName, std::string description, std::string cap,
                                std::shared_ptr<McpCallNote> note);
    void log(const std::string& kind, const std::string& detail, const std::string& result);

    static std::string resumenArgs(const Json& arguments);

    const std::deque<McpActivity>& activity() const { return activity_; }
    int activityTick() const { return activityTick_; }
    int stateTick() const { return stateTick_; }
    const std::set<std::string>& sessionAllowed() const { return sessionAllowed_; }

    // Installed by the root view; without one, what needs a question is refused.
    std::function<QCoro::Task<McpDecision>(const std::string& tool, const std::string& description)> confirmHook;
    std::function<void(const std::string& text)> noticeHook;
    // Masks the secrets of the open workspace in a text that leaves the window (the notice).
    std::function<std::string(const std::string& text)> maskSecretText;
    // The client's name and the address its code would be sent to.
    std::function<QCoro::Task<bool>(const std::string& clientName, const std::string& redirectUri)> oauthApproveHook;

Q_SIGNALS:
    void stateTickChanged(int tick);
    void activityTickChanged(int tick);
    // A confirmation question was answered (the next waiting one may be asked), or the server
    // stopped (the calls waiting for a question are dropped).
    void confirmClosed();

protected:
    // Runs one tool call and gives its complete JSON-RPC answer; the note collects what its
    // permission check asked and how it ended.
    virtual QCoro::Task<Json> dispatchTool(Json params, Json id, std::shared_ptr<McpCallNote> note);

private:
    struct AuthCode {
        std::string codeChallenge;
        std::string redirectUri;
        std::int64_t createdMs = 0;
    };

    void tickState();
    // Asks the user through `hook` and puts the decision into `answer`; only then may the next
    // question be asked, whatever became of the call that asked.
    static QCoro::Task<void> askConfirm(QPointer<McpService> self, decltype(confirmHook) hook, std::string tool,
                                        std::string description, std::shared_ptr<std::optional<McpDecision>> answer);
    McpHttpResponse json(const Json& body, int status = 200) const;
    // The text of list_collections' answer, kept until the workspace changes: agents ask for it
    // often, and counting the requests of a large workspace each time is most of a call's cost.
    const std::string& listCollectionsText();
    QCoro::Task<Json> callTool(Json params, Json id);

    // OAuth endpoints (mcp_oauth.cpp).
    Json protectedResourceDocument() const;
    Json authorizationServerDocument() const;
    McpHttpResponse oauthRegister(const McpHttpRequest& request);
    QCoro::Task<McpHttpResponse> oauthAuthorize(McpHttpRequest request);
    McpHttpResponse oauthToken(const McpHttpRequest& request);

    std::shared_ptr<LoopbackServer> server_;
    int port_ = 0;
    AppState* appState_ = nullptr;
    std::string sessionToken_;
    std::map<std::string, std::string> clients_;  // client id → display name
    std::map<std::string, AuthCode> codes_;
    std::set<std::string> sessionAllowed_;
    std::deque<McpActivity> activity_;
    int activityTick_ = 0;
    int stateTick_ = 0;
    // Questions to the user go one at a time: the others wait their turn.
    bool confirmOpen_ = false;
    // How many times the server stopped: a call that waited across a stop is dropped.
    std::uint64_t stops_ = 0;
    bool approvalOpen_ = false;
    std::deque<std::int64_t> approvalTimes_;
    struct CollectionsAnswer {
        const AppState* app = nullptr;
        std::uint64_t version = 0;
        const void* collections = nullptr;  // the list the text was made from
        std::size_t count = 0;
        std::string text;
    };
    std::optional<CollectionsAnswer> collectionsAnswer_;
};

namespace mcp {

// 24 random bytes as 48 lower-case hexadecimal digits.
std::string genToken();
// RFC 7636 S256: base64url(SHA-256(verifier)) without padding equals the challenge.
bool verifyPkce(const std::string& verifier, const std::string& challenge);
// An http or https address on 127.0.0.1, localhost or ::1.
bool isLoopback(const std::string& uri);
// The address with the parameters added to its query (replacing same-named ones).
std::string withQuery(const std::string& uri, const std::vector<std::pair<std::string, std::string>>& extra);
// Equality that takes the same time wherever the texts differ.
bool sameSecret(const std::string& a, const std::string& b);
// What the settings keep of an access token.
std::string tokenHash(const std::string& token);

}  // namespace mcp

}  // namespace tolvex
