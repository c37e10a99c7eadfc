/*
 * Runs one MCP operation from start to end and can turn its outcome into the shape of an HTTP
 * response. call() checks the input, opens a session over stdio or HTTP, arms a time-out and hands
 * over to correr(), which does the handshake and then the operation; the session is closed before
 * the outcome is given. An error answered by the server is an ordinary result with a code, while
 * unusable input and time-outs are exceptions.
 */
#include "services/mcp_client/mcp_client.h"

#include <QObject>

#include <algorithm>
#include <chrono>
#include <memory>

#include "core/clock.h"
#include "core/input_limits.h"
#include "core/text_util.h"
#include "l10n/limit_texts.h"
#include "services/mcp_client/mcp_session.h"
#include "services/protocol_errors.h"
#include "l10n/strings.h"

namespace tolvex {

namespace {

constexpr std::int64_t kDefaultTimeoutMs = 30000;

// A string is given without quotes, other values as their JSON text: "a" gives a, true gives true,
// [1,2] gives [1,2].
std::string textForm(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_float()) return formatJsonDouble(value.get<double>());
    return compactJson(value);
}

// Uses the steady clock, so a change of the system time cannot distort a duration. Callers divide
// by 1000 and drop the rest: 1999 microseconds count as 1 ms.
std::int64_t microsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

// The order is fixed by the protocol: initialize, its answer, the initialized notification, and
// only then the operation. A refused initialize ends the exchange at once, with the server's code
// and message as the result.
QCoro::Task<McpResultado> correr(std::shared_ptr<mcp::Sesion> session, std::string operation, Json params,
                                 std::chrono::steady_clock::time_point start) {
    Json initParams = Json::object();
    initParams["protocolVersion"] = "2025-06-18";
    initParams["capabilities"] = Json::object();
    initParams["clientInfo"] = Json{{"name", "tolvex"}, {"version", "1.0"}};
    const mcp::Respuesta init = co_await session->request("initialize", initParams);
    McpResultado out;
    if (init.error) {
        out.code = init.error->code;
        out.message = init.error->message;
        out.elapsedMs = microsSince(start) / 1000;
        co_return out;
    }
    if (init.result && init.result->is_object()) {
        const auto info = init.result->find("serverInfo");
        if (info != init.result->end() && info->is_object()) out.serverInfo = *info;
    }
    co_await session->notify("notifications/initialized", Json::object());
    // No co_await inside a conditional expression: g++ 12 miscompiles it.
    mcp::Respuesta answer = init;
    // For "initialize" the handshake's own answer is the result, so it is not sent twice.
    if (operation != "initialize") answer = co_await session->request(operation, params);
    if (answer.error) {
        out.code = answer.error->code;
        out.message = answer.error->message;
    } else {
        out.result = answer.result;
    }
    out.elapsedMs = microsSince(start) / 1000;
    co_return out;
}

}  // namespace

// The list that call() accepts operations from; a name outside it is refused before a session is
// opened.
const std::vector<std::string>& McpClient::operations() {
    static const std::vector<std::string> list{"initialize",     "tools/list",   "tools/call", "resources/list",
                                               "resources/read", "prompts/list", "prompts/get"};
    return list;
}

// Builds the params object for one operation and throws when a required name or uri is blank after
// trimming. Operations that need nothing, such as tools/list, get an empty object.
Json McpClient::paramsDe(const std::string& operation, const std::string& toolName, const std::string& resourceUri,
                         const std::string& promptName, const Json& arguments) {
    Json params = Json::object();
    if (operation == "tools/call") {
        const std::string name = trimmedAscii(toolName);
        if (name.empty()) throw InvalidArgumentError("tools/call necesita el nombre de la tool");
        params["name"] = name;
        params["arguments"] = arguments;
    } else if (operation == "resources/read") {
        const std::string uri = trimmedAscii(resourceUri);
        if (uri.empty()) throw InvalidArgumentError("resources/read necesita la uri del resource");
        params["uri"] = uri;
    } else if (operation == "prompts/get") {
        const std::string name = trimmedAscii(promptName);
        if (name.empty()) throw InvalidArgumentError("prompts/get necesita el nombre del prompt");
        params["name"] = name;
        // Prompt arguments are texts in MCP, unlike those of a tool, so the values are converted:
        // {"n":3} is sent as {"n":"3"}. Without arguments the member is left out.
        if (arguments.is_object() && !arguments.empty()) {
            Json texts = Json::object();
            for (const auto& [key, value] : arguments.items()) texts[key] = textForm(value);
            params["arguments"] = std::move(texts);
        }
    }
    return params;
}

QCoro::Task<McpResultado> McpClient::call(std::optional<std::string> workspaceDir, std::string operation,
                                          std::string target, std::int64_t timeoutMs, std::string transport,
                                          McpCallOptions options) {
    const auto& ops = operations();
    if (std::find(ops.begin(), ops.end(), operation) == ops.end())
        throw InvalidArgumentError("operación MCP desconocida: '" + operation + "'");
    Json params = paramsDe(operation, options.toolName, options.resourceUri, options.promptName, options.arguments);
    // Zero or a negative time-out means the default of 30 seconds.
    const std::int64_t timeout = timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs;
    // Taken before the session is opened, so the elapsed time reported includes the opening.
    const auto start = std::chrono::steady_clock::now();

    std::shared_ptr<mcp::Sesion> session;
    if (transport == "stdio") {
        // Ready-made words replace the target, which is then not split. An environment without
        // words still needs the target split here, because abrirWords takes a word list.
        if (options.words || !options.environment.empty()) {
            // Locals, not temporaries of the co_await operand: g++ 12 may destroy those twice.
            std::vector<std::string> words = options.words ? std::move(*options.words) : splitComando(target);
            auto opening = mcp::SesionStdio::abrirWords(std::move(words), workspaceDir, std::move(options.environment));
            session = co_await std::move(opening);
        } else {
            session = co_await mcp::SesionStdio::abrir(target, workspaceDir);
        }
    } else if (transport == "http") {
        session = std::make_shared<mcp::SesionHttp>(target, std::move(options.headers));
    } else {
        throw InvalidArgumentError("transporte MCP desconocido: '" + transport + "'");
    }

    // The time-out cancels the session, which ends the request in flight; the session is closed
    // on every path before the outcome is given.
    auto timedOut = std::make_shared<bool>(false);
    // The callback shares ownership of the flag and the session, so both exist whenever it fires.
    // The delay is capped at INT32_MAX because the timer takes an int.
    std::unique_ptr<TimerHandle> timer =
        Clock::instance().singleShot(static_cast<int>(std::min<std::int64_t>(timeout, INT32_MAX)), [timedOut, session] {
            *timedOut = true;
            session->cancel();
        });
    std::optional<McpResultado> result;
    // The exception is kept and thrown again later, because co_await is not allowed inside a catch
    // handler and the session has to be closed first.
    std::exception_ptr error;
    try {
        result = co_await correr(session, operation, std::move(params), start);
    } catch (...) {
        error = std::current_exception();
    }
    // The timer is given up before the close is awaited: if it fired during the close, a finished
    // call would be reported as timed out.
    timer.reset();
    co_await session->cerrar();
    // Checked before the stored exception, so the caller learns of the time-out and not of
    // whatever error the cancelled request ended with.
    if (*timedOut) throw McpTransportException("timeout de " + std::to_string(timeout) + " ms esperando al server");
    if (error) std::rethrow_exception(error);
    co_return std::move(*result);
}

// Splits at spaces and tabs outside quotes. Quotes are dropped and join what touches them: run
// --a="b c"d gives "run" and "--a=b cd". Inside one kind of quote the other is plain text, a
// backslash has no special meaning, and an unclosed quote runs to the end.
std::vector<std::string> splitComando(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    char quote = 0;
    bool quoted = false;
    for (const char c : command) {
        if (quote) {
            if (c == quote) quote = 0;
            else word += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            quoted = true;
        } else if (c == ' ' || c == '\t') {
            // The quoted flag keeps an explicit empty argument: '' gives an empty word, while a
            // run of spaces gives none.
            if (!word.empty() || quoted) words.push_back(std::move(word));
            word.clear();
            quoted = false;
        } else {
            word += c;
        }
    }
    if (!word.empty() || quoted) words.push_back(std::move(word));
    return words;
}

// None for a value that is no object; an empty object gives an empty map.
std::optional<std::map<std::string, Json>> asStringMap(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    std::map<std::string, Json> out;
    for (const auto& [key, item] : value.items()) out.emplace(key, item);
    return out;
}

Json argumentsDeBody(const std::string& text) {
    const std::string body = trimmedAscii(text);
    // A blank body stands for no arguments.
    if (body.empty()) return Json::object();
    // Nesting is checked on the text, before a value tree is built from it.
    if (jsonNestsDeeperThan(body))
        throw FormatError(nestedTooDeepText(str()->pick("The arguments object", "El objeto de arguments"), kMaxJsonDepth));
    Json value;
    try {
        value = Json::parse(body);
    } catch (const Json::exception& e) {
        throw FormatError(std::string("los arguments no son JSON válido: ") + e.what());
    }
    // Valid JSON is not enough: [1] or "a" parses but is refused, since arguments are passed by
    // name.
    if (!value.is_object()) throw FormatError("los arguments deben ser un objeto JSON");
    return value;
}

// The JSON-RPC code takes the place of the HTTP status, with 0 for success. Code -32601 without a
// message gives the reason METHOD_NOT_FOUND and the body
// {"code":-32601,"message":"METHOD_NOT_FOUND"}, while a success without a result gives an empty
// body.
HttpResult httpResultDeMcp(const McpResultado& result) {
    std::string name;
    switch (result.code) {
    case 0: name = "OK"; break;
    case -32700: name = "PARSE_ERROR"; break;
    case -32600: name = "INVALID_REQUEST"; break;
    case -32601: name = "METHOD_NOT_FOUND"; break;
    case -32602: name = "INVALID_PARAMS"; break;
    case -32603: name = "INTERNAL_ERROR"; break;
    default: name = "ERROR"; break;
    }
    std::optional<Json> body;
    if (result.code != 0) {
        Json error = Json::object();
        error["code"] = result.code;
        error["message"] = result.message.value_or(name);
        body = std::move(error);
    } else if (result.result && !result.result->is_null()) {
        body = *result.result;
    }
    HttpResult out;
    out.statusCode = result.code;
    out.reasonPhrase = name;
    out.headers.emplace_back("content-type", "application/json");
    if (result.serverInfo && result.serverInfo->is_object()) {
        // What the server said about itself in the handshake is shown as headers; an absent or
        // null member adds none.
        for (const auto& [key, header] : {std::pair{"name", "mcp-server-name"}, std::pair{"version", "mcp-server-version"}}) {
            const auto it = result.serverInfo->find(key);
            if (it != result.serverInfo->end() && !it->is_null()) out.headers.emplace_back(header, textForm(*it));
        }
    }
    out.bodyText = body ? prettyJson(*body) : std::string();  // also the body bytes
    out.elapsedMs = result.elapsedMs;
    return out;
}

}  // namespace tolvex
