#pragma once
// A Model Context Protocol client for one operation per call: a fresh connection (a child process
// speaking JSON-RPC over its standard input and output, or a streamable HTTP endpoint), the
// initialisation handshake, the operation, and the connection closed again on every path.
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/json.h"
#include "models/runtime.h"

namespace tolvex {

// Every failure of transport or framing; the text is what callers show.
class McpTransportException : public std::exception {
public:
    explicit McpTransportException(std::string message_) : message(std::move(message_)) {}
    std::string message;
    std::string toString() const { return message; }
    const char* what() const noexcept override { return message.c_str(); }
};

struct McpResultado {
    int code = 0;                         // 0 on success, else the JSON-RPC error code
    std::optional<std::string> message;   // the JSON-RPC error message
    std::optional<Json> result;           // the operation's result; none on error
    std::optional<Json> serverInfo;       // the initialize answer's serverInfo object, when it has one
    std::int64_t elapsedMs = 0;
};

// Header pairs in order; a later pair of the same name replaces the earlier one.
using McpHeaders = std::vector<std::pair<std::string, std::string>>;

struct McpCallOptions {
    std::string toolName;
    std::string resourceUri;
    std::string promptName;
    Json arguments = Json::object();
    McpHeaders headers;
    // stdio: the program and its arguments as words, used in place of splitting the target, and
    // variables added to the server's environment (how secrets reach it without showing in
    // its argument list).
    std::optional<std::vector<std::string>> words;
    std::vector<std::pair<std::string, std::string>> environment;
};

class McpClient {
public:
    // "initialize", "tools/list", "tools/call", "resources/list", "resources/read",
    // "prompts/list", "prompts/get".
    static const std::vector<std::string>& operations();

    // Runs `operation` against the server `target` (stdio: the command line, started in
    // `workspaceDir` when given; http: the endpoint URL). `timeoutMs` <= 0 means 30,000 ms.
    // A JSON-RPC error answer comes back in the result. Throws InvalidArgumentError for an unknown
    // operation or transport or a missing name or URI, McpTransportException for transport and
    // framing failures.
    static QCoro::Task<McpResultado> call(std::optional<std::string> workspaceDir, std::string operation,
                                          std::string target, std::int64_t timeoutMs, std::string transport,
                                          McpCallOptions options);
    // The same with no names, arguments or headers. A plain function on purpose: g++ 12 destroys
    // a defaulted argument of a coroutine twice when the call sits in a co_await.
    static QCoro::Task<McpResultado> call(std::optional<std::string> workspaceDir, std::string operation,
                                          std::string target, std::int64_t timeoutMs, std::string transport) {
        return call(std::move(workspaceDir), std::move(operation), std::move(target), timeoutMs, std::move(transport),
                    McpCallOptions{});
    }

    // The params object of an operation. Throws InvalidArgumentError.
    static Json paramsDe(const std::string& operation, const std::string& toolName, const std::string& resourceUri,
                         const std::string& promptName, const Json& arguments);
};

// The words of a server command line: blanks and tabs separate, single or double quotes group
// (no escapes; an unclosed quote runs to the end; an empty quoted section is an empty word).
std::vector<std::string> splitComando(const std::string& command);

// The object with its keys as text, or none when the value is not an object.
std::optional<std::map<std::string, Json>> asStringMap(const Json& value);

// Tool or prompt arguments from a request body: empty -> {}. Throws FormatError.
Json argumentsDeBody(const std::string& text);

// The uniform result of an MCP call: status = the JSON-RPC code (0 on success).
HttpResult httpResultDeMcp(const McpResultado& result);

}  // namespace tolvex
