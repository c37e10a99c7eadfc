// gRPC and MCP requests: they leave the execution routine right after external secrets and go
// to their own clients. No scripts, authorisation, 401 rule or console entry; the variable maps
// are only read.
#include <QUrl>

#include <algorithm>
#include <exception>

#include "core/paths.h"
#include "core/text_util.h"
#include "l10n/strings.h"
#include "services/assertions.h"
#include "services/grpc/grpc_call.h"
#include "services/grpc/proto_parser.h"
#include "services/grpc/proto_workspace.h"
#include "services/mcp_client/mcp_client.h"
#include "services/mcp_server/mcp_service.h"
#include "core/spawn.h"
#include "state/app_state.h"
#include "state/exec_engine.h"

namespace tolvex {

namespace {

// Whether an MCP address names this machine's loopback on the given port.
bool isOwnMcpTarget(const std::string& target, int port) {
    const QUrl url(QString::fromStdString(target));
    const QString host = url.host().toLower();
    return url.isValid() && (host == "127.0.0.1" || host == "localhost" || host == "::1") &&
           url.port(url.scheme().toLower() == "https" ? 443 : 80) == port;
}

// Puts the error text beside the request as it was resolved, so a failed call still shows its
// method, address, headers and body. Tests and log lines are not filled in on this path.
ExecResult branchFailure(PreparedRequest prepared, std::string text) {
    ExecResult out;
    out.prepared = std::move(prepared);
    out.result = HttpResult::failure(std::move(text), 0);
    return out;
}

// Enabled headers with a non-blank key, the key trimmed (and lower-cased for gRPC metadata), the
// value resolved; a later header of the same key replaces the earlier one in place.
std::vector<std::pair<std::string, std::string>> headerPairs(const RequestData& request, const VariableScope& scope,
                                                             bool lowerKeys) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const KeyValue& h : request.headers) {
        if (h.disabled || isBlank(h.key)) continue;
        std::string key = trimmed(h.key);
        // Lower-casing comes before the search for an earlier entry, so "X-Id" and "x-id" become
        // one gRPC metadata entry. Without lowerKeys they stay two separate headers.
        if (lowerKeys) key = toLowerAscii(key);
        std::string value = resolveVars(h.value, scope);
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == key; });
        if (it != out.end()) {
            // The first position is kept with the last value: A=1, B=2, A=3 gives A=3, B=2.
            it->second = std::move(value);
        } else {
            out.emplace_back(std::move(key), std::move(value));
        }
    }
    return out;
}

}  // namespace

// Resolves the texts, finds and parses the .proto in the workspace, makes the call and reshapes
// its outcome as an HTTP result. The request and the maps are taken by value, so the coroutine
// owns them across the await and nothing it does reaches the caller's maps.
QCoro::Task<ExecResult> ExecEngine::executeGrpc(RequestData request, VarMap environment, VarMap collectionVars,
                                               VarMap globals) {
    // Kept in a named local declared before the scope, because the scope reads its maps for as
    // long as it is used.
    const VarMap vault = app_.vaultEfectivo();
    const VariableScope scope(globals, collectionVars, environment, vault);
    // The caller must have chosen this branch for a request that has gRPC data: the optional is
    // dereferenced without a check.
    const GrpcData grpc = *request.grpc;
    const std::string target = resolveVars(request.url, scope);
    const auto metadata = headerPairs(request, scope, true);
    const std::string body = resolveVars(request.body.raw, scope);

    // Filled in before the first check, so that each failure below can hand it back.
    PreparedRequest prepared;
    prepared.method = "GRPC";
    // A label for display, such as "localhost:50051 · demo.Greeter/SayHello". The call itself gets
    // target, service and method separately.
    prepared.url = target + " · " + grpc.service + "/" + grpc.method;
    prepared.headers = metadata;
    prepared.body = body;
    prepared.bodyPreview = body;

    const auto folder = app_.activeWorkspacePath();
    if (!folder) {
        co_return branchFailure(std::move(prepared), str()->pick("No workspace open to resolve the .proto",
                                                                 "No hay workspace abierto para resolver el .proto"));
    }
    // Only files inside the workspace are read, so a path with ".." cannot reach other files.
    const auto protoFile = workspaceProtoFile(*folder, grpc.proto);
    if (!protoFile) {
        co_return branchFailure(std::move(prepared),
                                std::string(str()->pick("The .proto does not exist in the repo: ",
                                                        "No existe el .proto en el repo: ")) +
                                    grpc.proto);
    }

    // Reading, parsing and calling share one way out: whatever is thrown is kept here and turned
    // into a failure result after the handler.
    std::exception_ptr failure;
    GrpcResultado outcome;
    // Stays true when the service or method is not found in the .proto; only a method that streams
    // its answers clears it.
    bool single = true;
    try {
        const auto text = readFileText(*protoFile);
        if (!text) throw std::runtime_error("cannot read " + grpc.proto);
        ProtoSet set = parseProtoSet(*text, workspaceProtoLoader(*folder, grpc.proto), grpc.proto);
        // The streaming flag has to be read now, since the set is moved into the call below and
        // these pointers lead into it.
        if (const ProtoService* service = set.service(grpc.service)) {
            if (const ProtoRpc* rpc = service->rpc(grpc.method)) single = !rpc->serverStreaming;
        }
        // Converted inside the try block, so a body that makes the conversion throw ends as a
        // failure result too.
        std::vector<Json> messages = mensajesDeBody(body);
        outcome = co_await GrpcService::call(std::move(set), target, grpc.service, grpc.method, std::move(messages),
                                             metadata, grpc.tls, grpc.deadlineMs);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) co_return branchFailure(std::move(prepared), errorText(failure));

    ExecResult out;
    out.result = httpResultDeGrpc(outcome, single, request);
    out.prepared = std::move(prepared);
    // The assertions read the finished result, so it must be set first. A call that threw has
    // already returned and gets no assertions.
    out.tests = evaluateAsserts(request.asserts, out.result);
    out.logs.push_back("gRPC " + grpc.service + "/" + grpc.method + " → " + outcome.codeName() + " · " +
                       std::to_string(outcome.messages.size()) + " msg · " + std::to_string(outcome.elapsedMs) +
                       " ms");
    // A gRPC error status is an outcome, not an exception: the assertions above have run on it,
    // and its message only adds a second log line.
    if (outcome.code != 0 && outcome.message) out.logs.push_back("✗ " + *outcome.message);
    co_return out;
}

// Resolves the request, adds the session token where it applies, checks the grant and then calls
// the client. An empty grant sets no limit on the program. As with gRPC, the copies taken by value
// live as long as the coroutine.
QCoro::Task<ExecResult> ExecEngine::executeMcp(RequestData request, VarMap environment, VarMap collectionVars,
                                              VarMap globals, std::shared_ptr<const LocalGrant> grant) {
    const VarMap vault = app_.vaultEfectivo();
    const VariableScope scope(globals, collectionVars, environment, vault);
    // Requires a request with MCP data, which is dereferenced unchecked.
    const McpData mcp = *request.mcp;
    const std::string target = resolveVars(request.url, scope);
    auto headers = headerPairs(request, scope, false);
    // A call to this application's own running MCP server carries its session token, unless the
    // request names its own authorization.
    const McpService& own = McpService::instance();
    if (mcp.transport == "http" && own.running() && isOwnMcpTarget(target, own.effectivePort())) {
        bool hasAuthorization = false;
        // Header names kept their case here, so the comparison ignores it: "Authorization" counts
        // as well. Its presence is enough, whatever its value.
        for (const auto& [name, value] : headers) hasAuthorization = hasAuthorization || equalsIgnoreCaseAscii(name, "authorization");
        if (!hasAuthorization) headers.emplace_back("authorization", "Bearer " + own.sessionToken());
    }
    const std::string body = resolveVars(request.body.raw, scope);
    // Operation "call" with tool "echo" gives "call echo"; without a tool there is no trailing
    // space.
    const std::string label = mcp.operation + (mcp.tool.empty() ? std::string() : " " + mcp.tool);

    PreparedRequest prepared;
    prepared.method = "MCP";
    prepared.url = target + " · " + label;
    prepared.headers = headers;
    prepared.body = body;
    prepared.bodyPreview = body;
    // A run an agent started starts only a program line the user was shown, as it resolved then.
    if (grant && mcp.transport == "stdio" && !grant->commands.contains(target)) {
        // The resolved line is what gets compared, so a variable that changes after the approval
        // leads here even though the request text is the same.
        co_return branchFailure(std::move(prepared),
                                str()->pick("Not run: the program does not match what the user approved for this run.",
                                            "No se ejecutó: el programa no coincide con lo que el usuario aprobó para "
                                            "esta ejecución."));
    }

    std::exception_ptr failure;
    McpResultado outcome;
    try {
        McpCallOptions options;
        options.toolName = mcp.tool;
        // Of the three names only the resource has its variables resolved; tool and prompt go out
        // as written.
        options.resourceUri = resolveVars(mcp.resource, scope);
        options.promptName = mcp.prompt;
        options.arguments = argumentsDeBody(body);
        options.headers = headers;
        // The workspace path is passed on as it is: unlike a gRPC request, which needs the folder
        // for its .proto, this one is not refused here when no workspace is open.
        outcome = co_await McpClient::call(app_.activeWorkspacePath(), mcp.operation, target, mcp.timeoutMs, mcp.transport,
                                           std::move(options));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) co_return branchFailure(std::move(prepared), errorText(failure));

    ExecResult out;
    out.result = httpResultDeMcp(outcome);
    out.prepared = std::move(prepared);
    out.tests = evaluateAsserts(request.asserts, out.result);
    // Uses the reason phrase that the conversion above put into the result, so it cannot be built
    // earlier.
    std::string line = "MCP " + label + " → " + out.result.reasonPhrase + " · " + std::to_string(outcome.elapsedMs) +
                       " ms";
    if (outcome.serverInfo && outcome.serverInfo->is_object() && outcome.serverInfo->contains("name") &&
        !(*outcome.serverInfo)["name"].is_null()) {
        const Json& name = (*outcome.serverInfo)["name"];
        // A name that is not a string is written as JSON, for example 42 as "server 42". Reading
        // it as a string would throw, and this code is outside the try block.
        line += " · server " + (name.is_string() ? name.get<std::string>() : compactJson(name));
    }
    out.logs.push_back(std::move(line));
    if (outcome.code != 0 && outcome.message) out.logs.push_back("✗ " + *outcome.message);
    co_return out;
}

}  // namespace tolvex
