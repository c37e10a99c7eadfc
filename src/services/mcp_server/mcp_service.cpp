/*
 * Turns one HTTP request into one answer for the MCP endpoint. `handle` routes the OAuth paths
 * first, then runs `admit`, decodes the body and gives each JSON-RPC message to `handleMessage`,
 * which passes tools/call on to `callTool`. That one awaits `dispatchTool` and writes the outcome
 * to the activity log, using the note both share. Because the service can be destroyed during an
 * await, `handle` and `callTool` hold a QPointer to it and throw OwnerGone before touching members
 * again. Other exceptions from message handling travel up to `handle`, which answers them with
 * status 400.
 */
#include "services/mcp_server/mcp_service.h"

#include <QPointer>
#include <QString>

#include <exception>

#include "core/secrets_detect.h"
#include "core/spawn.h"
#include "core/text_util.h"
#include "services/mcp_server/mcp_catalogue.h"
#include "services/storage/app_config.h"

namespace tolvex {

namespace {

// The slot behind `setInstance`, returned by reference so that the same function serves for
// reading and writing; null means `instance` falls back to the real server.
McpService*& installedMcp() {
    static McpService* service = nullptr;
    return service;
}

// These paths need no bearer token, since a client visits them to obtain one. /register and /token
// count with POST alone: GET /token is treated like any other path and ends in 405.
bool mcpIsOauthPath(const McpHttpRequest& request) {
    const std::string& p = request.path;
    return p.starts_with("/.well-known/oauth-protected-resource") ||
           p.starts_with("/.well-known/oauth-authorization-server") ||
           p.starts_with("/.well-known/openid-configuration") || p == "/authorize" ||
           ((p == "/register" || p == "/token") && request.method == "POST");
}

Json mcpRpcResult(const Json& id, Json result) {
    Json out = Json::object();
    out["jsonrpc"] = "2.0";
    out["id"] = id;
    out["result"] = std::move(result);
    return out;
}

Json mcpRpcError(const Json& id, int code, const std::string& message) {
    Json out = Json::object();
    out["jsonrpc"] = "2.0";
    out["id"] = id;
    out["error"] = Json{{"code", code}, {"message", message}};
    return out;
}

// The id is null because no message could be tied to the failure. `handle` also uses this answer
// for exceptions thrown while a message runs, not just for undecodable bodies.
McpHttpResponse mcpParseError(const std::string& why) {
    McpHttpResponse res;
    res.status = 400;
    res.contentType = "application/json; charset=utf-8";
    res.body = compactJson(mcpRpcError(Json(), -32700, "Parse error: " + why));
    return res;
}

}  // namespace

// The match is exact, so the name must be given in lower case. An absent header and an empty one
// both give an empty string.
std::string McpHttpRequest::header(const std::string& lowerName) const {
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

McpService::McpService() = default;

McpService& McpService::instance() {
    static McpService* real = new McpService();  // lives as long as the process
    McpService* service = installedMcp();
    return service ? *service : *real;
}

// Keeps the bare pointer without owning it: the caller must put nullptr back before destroying its
// object.
void McpService::setInstance(McpService* service) { installedMcp() = service; }

int McpService::effectivePort() const { return running() ? port_ : AppConfig::mcpPort(); }

std::string McpService::baseUrl() const { return "http://127.0.0.1:" + std::to_string(effectivePort()); }

std::string McpService::connectCommand() const { return "claude mcp add --transport http tolvex " + baseUrl() + "/mcp"; }

void McpService::tickState() { Q_EMIT stateTickChanged(++stateTick_); }

McpHttpResponse McpService::json(const Json& body, int status) const {
    McpHttpResponse res;
    res.status = status;
    res.contentType = "application/json; charset=utf-8";
    res.body = compactJson(body);
    return res;
}

// Two outcomes return none: with `bearerLeft` false the request is an OAuth one and passes, with
// true the token still has to be checked. The OAuth test comes first, so those paths skip the
// Origin and method rules.
std::optional<McpHttpResponse> McpService::admitWithoutState(const McpHttpRequest& head, bool& bearerLeft) {
    bearerLeft = false;
    if (mcpIsOauthPath(head)) return std::nullopt;
    McpHttpResponse refusal;
    // The header's presence is enough, whatever its value: browsers add Origin to cross-site
    // POSTs, so a web page cannot drive the local server.
    if (head.headers.count("origin")) {
        refusal.status = 403;
        return refusal;
    }
    if (head.method != "POST") {
        refusal.status = 405;
        return refusal;
    }
    bearerLeft = true;
    return std::nullopt;
}

std::optional<McpHttpResponse> McpService::admit(const McpHttpRequest& head) const {
    bool bearerLeft = false;
    if (auto refused = admitWithoutState(head, bearerLeft)) return refused;
    if (!bearerLeft) return std::nullopt;
    McpHttpResponse refusal;
    if (!bearerValid(head.header("authorization"))) {
        refusal.status = 401;
        // Tells a client without a valid token where to find the metadata that leads it through
        // authorization.
        refusal.headers.emplace_back("WWW-Authenticate",
                                     "Bearer resource_metadata=\"" + baseUrl() + "/.well-known/oauth-protected-resource\"");
        return refusal;
    }
    return std::nullopt;
}

QCoro::Task<McpHttpResponse> McpService::handle(McpHttpRequest request) {
    const std::string& path = request.path;
    if (path.starts_with("/.well-known/oauth-protected-resource")) co_return json(protectedResourceDocument());
    if (path.starts_with("/.well-known/oauth-authorization-server") || path.starts_with("/.well-known/openid-configuration"))
        co_return json(authorizationServerDocument());
    // Placed after the metadata documents, which ignore the body, and before the endpoints that
    // read it.
    if (request.bodyTooLarge) {
        McpHttpResponse tooLarge;
        tooLarge.status = 413;
        co_return tooLarge;
    }
    if (path == "/register" && request.method == "POST") co_return oauthRegister(request);
    // `path` refers into `request`, so it must not be read once the request has been moved;
    // leaving here guarantees that.
    if (path == "/authorize") co_return co_await oauthAuthorize(std::move(request));
    if (path == "/token" && request.method == "POST") co_return oauthToken(request);

    // The JSON-RPC endpoint: the HTTP layer has already applied these checks to the head, but
    // the front stands on its own.
    if (auto refused = admit(request)) co_return *refused;
    // Covers callers that fill the body without setting `bodyTooLarge`. A body of exactly 8388608
    // bytes passes, one more byte gives 413.
    if (request.body.size() > kMaxBody) {
        McpHttpResponse tooLarge;
        tooLarge.status = 413;
        co_return tooLarge;
    }
    const std::optional<Json> parsed = tryDecode(repairedUtf8(request.body));
    if (!parsed) co_return mcpParseError("el cuerpo no es JSON válido");

    // Becomes null if the service is destroyed while a message is awaited.
    QPointer<McpService> self(this);
    std::exception_ptr failure;
    Json answer;
    bool answered = false;
    try {
        if (parsed->is_array()) {
            // The messages of a batch start together; their answers keep the batch's order.
            std::vector<QCoro::Task<std::optional<Json>>> running;
            // An element that is not an object becomes {}, which has neither method nor id and so
            // yields no answer.
            for (const Json& element : *parsed) running.push_back(handleMessage(element.is_object() ? element : Json::object()));
            Json answers = Json::array();
            std::exception_ptr first;
            // Every task is awaited even after one fails, so no message is abandoned halfway; the
            // first failure is then rethrown and replaces the whole batch's answers.
            for (auto& task : running) {
                try {
                    std::optional<Json> one = co_await std::move(task);
                    if (one) answers.push_back(std::move(*one));
                } catch (...) {
                    if (!first) first = std::current_exception();
                }
            }
            if (first) std::rethrow_exception(first);
            // A batch of notifications leaves the array empty and ends in 202 instead of a body of
            // [].
            answered = !answers.empty();
            answer = std::move(answers);
        } else {
            Json message = parsed->is_object() ? *parsed : Json::object();
            std::optional<Json> one = co_await handleMessage(std::move(message));
            answered = one.has_value();
            if (one) answer = std::move(*one);
        }
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // Must precede the `json` call below, which is a member.
    if (!self) throw OwnerGone{};
    if (failure) co_return mcpParseError(errorText(failure));
    if (!answered) {
        McpHttpResponse accepted;
        accepted.status = 202;
        accepted.contentType = "application/json; charset=utf-8";
        co_return accepted;
    }
    co_return json(answer);
}

// `message` must be an object, or the `value` lookups throw; `handle` ensures it.
QCoro::Task<std::optional<Json>> McpService::handleMessage(Json message) {
    const Json method = message.value("method", Json());
    const std::string name = method.is_null() ? "null" : method.is_string() ? method.get<std::string>() : compactJson(method);
    // Presence decides, not value: an id of null still marks a request that is due an answer.
    const bool notification = !message.contains("id");
    const Json id = message.value("id", Json());
    if (!method.is_null()) {
        if (name == "initialize") {
            const Json params = asMap(message.value("params", Json()));
            const Json info = asMap(params.value("clientInfo", Json()));
            const Json clientName = info.value("name", Json());
            log("conexión",
                clientName.is_null() ? "Cliente MCP"
                                     : clientName.is_string() ? clientName.get<std::string>() : compactJson(clientName),
                "conectado");
            Json result = Json::object();
            result["protocolVersion"] = "2024-11-05";
            result["capabilities"] = Json{{"tools", Json{{"listChanged", false}}}};
            result["serverInfo"] = Json{{"name", "Tolvex"}, {"version", "1.0.0"}};
            co_return mcpRpcResult(id, std::move(result));
        }
        if (name == "ping") co_return mcpRpcResult(id, Json::object());
        if (name == "tools/list") co_return mcpRpcResult(id, Json{{"tools", mcp::toolDefs()}});
        if (name == "tools/call") {
            Json params = message.value("params", Json());
            // `callTool` looks members up in params directly, which would throw on a list or a
            // text.
            if (!params.is_object()) params = Json::object();
            Json response = co_await callTool(std::move(params), id);
            co_return response;
        }
    }
    // Reached by methods not handled above, such as notifications/initialized: without an id they
    // end silently, with one they get error -32601.
    if (notification) co_return std::nullopt;
    co_return mcpRpcError(id, -32601, "Método no soportado: " + name);
}

// The note is shared with the permission check inside `dispatchTool`, so what was asked and
// decided is still readable here after an exception.
QCoro::Task<Json> McpService::callTool(Json params, Json id) {
    auto note = std::make_shared<McpCallNote>();
    const Json nameValue = params.value("name", Json());
    const std::string kind = nameValue.is_null() ? "(sin nombre)"
                             : nameValue.is_string() ? nameValue.get<std::string>()
                                                     : compactJson(nameValue);
    const Json arguments = asMap(params.value("arguments", Json()));
    QPointer<McpService> self(this);
    std::exception_ptr failure;
    Json response;
    try {
        response = co_await dispatchTool(params, id, note);
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) throw OwnerGone{};
    // What the user was asked about says more than the raw arguments, so the summary is the
    // fallback.
    const std::string detail = note->pendingDetail.empty() ? resumenArgs(arguments) : note->pendingDetail;
    if (failure) {
        // An unforeseen failure still leaves its trace in the log before the request answers 400.
        log(kind, detail, note->pendingResult.empty() ? "error" : note->pendingResult);
        std::rethrow_exception(failure);
    }
    // A tool can fail in two shapes: a JSON-RPC `error` member, or a normal result whose `isError`
    // is the boolean true.
    const bool failed = response.contains("error") ||
                        (response.contains("result") && response["result"].is_object() &&
                         response["result"].value("isError", Json()) == Json(true));
    log(kind, detail, !note->pendingResult.empty() ? note->pendingResult : failed ? "error" : "ok");
    co_return response;
}

// Summarises arguments for the log. With name "Ping", a 60-character url and a null folder, none
// of them secret-looking, it gives "name=Ping · url=(60 car.)".
std::string McpService::resumenArgs(const Json& arguments) {
    std::vector<std::string> parts;
    if (!arguments.is_object()) return {};
    for (const auto& [key, value] : arguments.items()) {
        if (value.is_null()) continue;
        const std::string text = value.is_string() ? value.get<std::string>() : compactJson(value);
        // Characters as the rest of the application counts them: UTF-16 code units.
        const auto length = QString::fromStdString(text).size();
        // Longer values show just their length, so the secret checks are needed for short ones
        // alone.
        if (length <= 40) {
            const bool hidden = looksLikeCredentialValue(key, text) || looksLikeSecretValue(text);
            parts.push_back(key + "=" + (hidden ? "•••" : text));
        } else {
            parts.push_back(key + "=(" + std::to_string(length) + " car.)");
        }
        // Nulls were skipped above and do not use up one of the four places.
        if (parts.size() == 4) break;
    }
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : " · ") + part;
    return out;
}

}  // namespace tolvex
