/*
 * Runs one gRPC call from JSON messages and reshapes its outcome into an HTTP-style result. The
 * text of a request body becomes a list of JSON objects, which the call checks against the loaded
 * proto definitions, encodes to binary frames and gathers in a plan together with the parsed
 * address and the checked metadata. A pool thread carries out that plan while the calling
 * coroutine is suspended. Bad input is refused before the pool is involved, and a failure on the
 * pool thread travels back inside the outcome and is thrown again in the coroutine.
 */
#include "services/grpc/grpc_call.h"

#include <QtConcurrent/QtConcurrent>

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>

#include <qcoro/qcorofuture.h>

#include <QRegularExpression>

#include "core/crypto.h"
#include "core/late_library.h"
#include "core/input_limits.h"
#include "core/text_util.h"
#include "l10n/limit_texts.h"
#include "services/grpc/proto_codec.h"
#include "services/grpc/grpc_transport.h"
#include "services/protocol_errors.h"
#include "l10n/strings.h"
#include "core/worker_pool.h"

namespace tolvex {

namespace {

// The position in the table is the status code, so index 5 must stay NOT_FOUND; codeName() relies
// on this order and on the last index being 16.
const char* const kCodeNames[] = {
    "OK",        "CANCELLED",         "UNKNOWN",          "INVALID_ARGUMENT", "DEADLINE_EXCEEDED", "NOT_FOUND",
    "ALREADY_EXISTS", "PERMISSION_DENIED", "RESOURCE_EXHAUSTED", "FAILED_PRECONDITION", "ABORTED",
    "OUT_OF_RANGE", "UNIMPLEMENTED",   "INTERNAL",         "UNAVAILABLE",      "DATA_LOSS",
    "UNAUTHENTICATED",
};

// The bounds check keeps the narrowing cast lossless. The whole target is passed along just to
// name it in the error.
int portOf(const std::string& text, const std::string& target) {
    const auto value = parseInteger(text);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        throw InvalidArgumentError("puerto inválido en: " + target);
    return static_cast<int>(*value);
}

// The metadata as it is sent. grpc++ aborts the whole process on metadata its core refuses, so
// every entry is checked here first against the same rules: names of lower-case letters, digits,
// "-", "_" and "."; values of visible ASCII and blanks. A name ending in "-bin" carries bytes,
// which are written as Base64 and go out decoded (grpc++ puts them on the wire in its own
// encoding, and the peer reads the bytes back).
std::vector<std::pair<std::string, std::string>> wireMetadata(std::vector<std::pair<std::string, std::string>> metadata) {
    // Entries are taken by reference because a "-bin" value is replaced in place by its decoded
    // bytes.
    for (auto& [name, value] : metadata) {
        // The empty test is needed because all_of is true for an empty range.
        const bool nameOk = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        });
        if (!nameOk) {
            throw InvalidArgumentError("metadata gRPC inválida: el nombre '" + name +
                                       "' solo admite minúsculas, dígitos, '-', '_' y '.'");
        }
        // The length test makes the suffix follow at least one other character; the bare name
        // "-bin" is handled as text.
        if (name.size() > 4 && name.ends_with("-bin")) {
            auto bytes = base64Decode(value);
            if (!bytes) {
                throw InvalidArgumentError(str()->pick(
                    "invalid gRPC metadata: the value of '" + name + "' is not valid Base64; a name ending in \"-bin\" "
                    "carries bytes, written as Base64",
                    "metadata gRPC inválida: el valor de '" + name + "' no es Base64 válido; un nombre que termina en "
                    "\"-bin\" lleva bytes, escritos en Base64"));
            }
            value = std::move(*bytes);
            // Decoded bytes may hold any value, so they must skip the visible ASCII check below.
            continue;
        }
        // An empty value passes. A byte of an accented UTF-8 letter fails whether char is signed
        // (below 0x20) or unsigned (above 0x7E).
        const bool valueOk = std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
        if (!valueOk) {
            throw InvalidArgumentError("metadata gRPC inválida: el valor de '" + name +
                                       "' solo admite ASCII visible y espacios (sin acentos ni saltos de línea); "
                                       "para bytes usa un nombre que termine en \"-bin\"");
        }
    }
    return metadata;
}

}  // namespace

std::string GrpcResultado::codeName() const {
    // A code outside the table still gets a readable name: 17 gives "CODE_17".
    if (code >= 0 && code <= 16) return kCodeNames[code];
    return "CODE_" + std::to_string(code);
}

GrpcTarget GrpcService::parseTarget(const std::string& target, bool secure) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*://"));
    std::string text = trimmedAscii(target);
    const auto match = scheme.match(QString::fromStdString(text));
    // The scheme pattern matches ASCII alone, so the UTF-8 length of the match is also its byte
    // offset in text.
    if (match.hasMatch()) text = text.substr(match.captured(0).toUtf8().size());
    const auto slash = text.find('/');
    // Cutting at the first slash must follow the scheme removal, whose own slashes would otherwise
    // end the text. "host:9000/x" becomes "host:9000".
    if (slash != std::string::npos) text.resize(slash);
    const int defaultPort = secure ? 443 : 80;
    // Bracketed IPv6 is handled before the search for a port colon, since the address itself
    // contains colons. For "[::1]:9000" the bracket closes at index 4, the host is the 3
    // characters from index 1, and the port text starts at index 6.
    if (!text.empty() && text[0] == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) throw InvalidArgumentError("target IPv6 sin cerrar: " + target);
        GrpcTarget out{text.substr(1, close - 1), defaultPort};
        if (close + 1 < text.size() && text[close + 1] == ':') out.port = portOf(text.substr(close + 2), target);
        return out;
    }
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return {text, defaultPort};
    return {text.substr(0, colon), portOf(text.substr(colon + 1), target)};
}

// The parameters are taken by value so that they live in the coroutine frame across the
// suspension. Errors thrown here reach the caller when it awaits the task.
QCoro::Task<GrpcResultado> GrpcService::call(ProtoSet set, std::string target, std::string service, std::string method,
                                             std::vector<Json> messages,
                                             std::vector<std::pair<std::string, std::string>> metadata, std::string tls,
                                             std::int64_t deadlineMs) {
    const ProtoService* svc = set.service(service);
    if (!svc) throw InvalidArgumentError("el .proto no declara el servicio '" + service + "'");
    const ProtoRpc* rpc = svc->rpc(method);
    if (!rpc) throw InvalidArgumentError("'" + service + "' no tiene el método '" + method + "'");
    // Unary and server-streaming methods need exactly one message; a client-streaming method may
    // send any number, including none.
    if (!rpc->clientStreaming && messages.size() != 1)
        throw InvalidArgumentError(method + " no es client-streaming: se manda exactamente 1 mensaje");
    metadata = wireMetadata(std::move(metadata));
    // Any tls text other than "plaintext" selects the secure default port.
    const GrpcTarget where = parseTarget(target, tls != "plaintext");

    GrpcCallPlan plan;
    // parseTarget() removed the brackets of an IPv6 host, so they are put back here; otherwise the
    // port could not be told from the address.
    plan.address = where.host.find(':') != std::string::npos ? "[" + where.host + "]:" + std::to_string(where.port)
                                                             : where.host + ":" + std::to_string(where.port);
    plan.tls = tls;
    plan.path = "/" + svc->grpcName() + "/" + rpc->name;
    // A leading dot marks a fully qualified protobuf name. The path drops it (".pkg.Req" gives
    // "pkg.Req"), while the type name handed to the encoder keeps it.
    const std::string inputPath = rpc->input.empty() || rpc->input[0] != '.' ? rpc->input : rpc->input.substr(1);
    for (const Json& message : messages) {
        std::string bytes;
        encodeInto(set, rpc->input, message, bytes, inputPath);
        plan.frames.push_back(std::move(bytes));
    }
    plan.output = rpc->output;
    plan.outputPath = rpc->output.empty() || rpc->output[0] != '.' ? rpc->output : rpc->output.substr(1);
    plan.metadata = std::move(metadata);
    plan.deadlineMs = deadlineMs;
    // svc and rpc were looked up in set, so every use of them has to come before this move.
    plan.set = std::make_shared<const ProtoSet>(std::move(set));

    // The future is made in its own statement: g++ 12 mishandles temporaries with destructors
    // inside a co_await expression.
    auto shared = std::make_shared<const GrpcCallPlan>(std::move(plan));
    // Said in the user's language here: the worker's texts follow no language.
    std::string unavailable = str()->pick("gRPC calls are not available: ", "Las llamadas gRPC no están disponibles: ");
    // The lambda shares ownership of the plan, which therefore stays valid on the pool thread
    // whatever happens to the coroutine.
    QFuture<GrpcCallOutcome> future = QtConcurrent::run(workerPool(), [shared, unavailable = std::move(unavailable)] {
        GrpcTransport::Runner run = nullptr;
        try {
            run = GrpcTransport::runner();  // the first call opens the gRPC module
        } catch (const LateLibraryError& e) {
            // The load failure is stored in the outcome, so it takes the same path as an error
            // reported by the runner.
            GrpcCallOutcome failed;
            failed.error = std::make_exception_ptr(std::runtime_error(unavailable + e.what()));
            return failed;
        }
        return run(*shared);
    });
    GrpcCallOutcome outcome = co_await future;
    if (outcome.error) std::rethrow_exception(outcome.error);
    // The explicit move is needed because a member of a local object is not moved implicitly on
    // return.
    co_return std::move(outcome.result);
}

std::vector<Json> mensajesDeBody(const std::string& text) {
    const std::string body = trimmedAscii(text);
    // Blank text stands for one message with no fields set, so a method can be called without
    // writing a body.
    if (body.empty()) return {Json::object()};
    // Nesting is measured on the raw text, before a JSON tree is built from it.
    if (jsonNestsDeeperThan(body))
        throw FormatError(nestedTooDeepText(str()->pick("The message", "El mensaje"), kMaxJsonDepth));
    Json value;
    try {
        value = Json::parse(body);
    } catch (const Json::exception& e) {
        throw FormatError(std::string("el mensaje no es JSON válido: ") + e.what());
    }
    if (value.is_object()) return {std::move(value)};
    if (value.is_array()) {
        // Unlike blank text, an explicit empty array is an error and does not turn into a default
        // message.
        if (value.empty()) throw FormatError("el array de mensajes está vacío");
        std::vector<Json> out;
        for (auto& element : value) {
            // One element that is not an object rejects the whole list, so no partial list is
            // returned.
            if (!element.is_object()) throw FormatError("el array de mensajes solo admite objetos JSON");
            out.push_back(std::move(element));
        }
        return out;
    }
    throw FormatError("el mensaje debe ser un objeto JSON (o un array de objetos)");
}

HttpResult httpResultDeGrpc(const GrpcResultado& result, bool singleResponse, const RequestData&) {
    HttpResult out;
    std::optional<Json> body;
    // A lone message is shown bare just when the method returns a single response. A streaming
    // method that yielded one message still gives an array of one, and no messages leave the body
    // empty.
    if (result.messages.size() == 1 && singleResponse) body = result.messages.front();
    else if (!result.messages.empty()) body = Json(result.messages);
    // The status holds the gRPC code, so success is 0 here and not 200.
    out.statusCode = result.code;
    out.reasonPhrase = result.codeName();
    out.headers.emplace_back("content-type", "application/json");
    for (const auto& header : result.headers) out.headers.push_back(header);
    // The prefix keeps trailers apart from headers of the same name: "x-id" is listed as
    // "trailer-x-id".
    for (const auto& [name, value] : result.trailers) out.headers.emplace_back("trailer-" + name, value);
    out.bodyText = body ? prettyJson(*body) : std::string();  // also the body bytes
    out.elapsedMs = result.elapsedMs;
    out.finalUrl.clear();
    return out;
}

}  // namespace tolvex
