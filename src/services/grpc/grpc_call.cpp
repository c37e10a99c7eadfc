#include "services/grpc/grpc_call.h"

#include <QtConcurrent/QtConcurrent>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/completion_queue.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/security/tls_certificate_verifier.h>
#include <grpcpp/security/tls_credentials_options.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/channel_arguments.h>
#include <qcoro/qcorofuture.h>

#include <QRegularExpression>

#include "core/crypto.h"
#include "core/input_limits.h"
#include "core/text_util.h"
#include "l10n/limit_texts.h"
#include "services/grpc/proto_codec.h"
#include "services/protocol_errors.h"
#include "l10n/strings.h"
#include "core/worker_pool.h"

namespace tolvex {

namespace {

const char* const kCodeNames[] = {
    "OK",        "CANCELLED",         "UNKNOWN",          "INVALID_ARGUMENT", "DEADLINE_EXCEEDED", "NOT_FOUND",
    "ALREADY_EXISTS", "PERMISSION_DENIED", "RESOURCE_EXHAUSTED", "FAILED_PRECONDITION", "ABORTED",
    "OUT_OF_RANGE", "UNIMPLEMENTED",   "INTERNAL",         "UNAVAILABLE",      "DATA_LOSS",
    "UNAUTHENTICATED",
};

int portOf(const std::string& text, const std::string& target) {
    const auto value = parseInteger(text);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        throw InvalidArgumentError("puerto inválido en: " + target);
    return static_cast<int>(*value);
}

void putMetadata(GrpcMetadata& into, std::string name, std::string value) {
    for (auto& entry : into) {
        if (entry.first == name) {
            entry.second = std::move(value);
            return;
        }
    }
    into.emplace_back(std::move(name), std::move(value));
}

// Values under a "-bin" name arrive as bytes: shown as Base64, the form they are written in.
GrpcMetadata metadataOf(const std::multimap<grpc::string_ref, grpc::string_ref>& source) {
    GrpcMetadata out;
    for (const auto& [name, value] : source) {
        std::string key(name.data(), name.size());
        std::string text(value.data(), value.size());
        if (key.ends_with("-bin")) text = base64Encode(text);
        putMetadata(out, std::move(key), std::move(text));
    }
    return out;
}

std::shared_ptr<grpc::ChannelCredentials> credentialsFor(const std::string& tls) {
    if (tls == "tls") return grpc::SslCredentials(grpc::SslCredentialsOptions());
    if (tls == "insecure") {
        grpc::experimental::TlsChannelCredentialsOptions options;
        options.set_verify_server_certs(false);
        options.set_check_call_host(false);
        options.set_certificate_verifier(std::make_shared<grpc::experimental::NoOpCertificateVerifier>());
        return grpc::experimental::TlsCredentials(options);
    }
    return grpc::InsecureChannelCredentials();
}

// The metadata as it is sent. grpc++ aborts the whole process on metadata its core refuses, so
// every entry is checked here first against the same rules: names of lower-case letters, digits,
// "-", "_" and "."; values of visible ASCII and blanks. A name ending in "-bin" carries bytes,
// which are written as Base64 and go out decoded (grpc++ puts them on the wire in its own
// encoding, and the peer reads the bytes back).
std::vector<std::pair<std::string, std::string>> wireMetadata(std::vector<std::pair<std::string, std::string>> metadata) {
    for (auto& [name, value] : metadata) {
        const bool nameOk = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        });
        if (!nameOk) {
            throw InvalidArgumentError("metadata gRPC inválida: el nombre '" + name +
                                       "' solo admite minúsculas, dígitos, '-', '_' y '.'");
        }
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
            continue;
        }
        const bool valueOk = std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
        if (!valueOk) {
            throw InvalidArgumentError("metadata gRPC inválida: el valor de '" + name +
                                       "' solo admite ASCII visible y espacios (sin acentos ni saltos de línea); "
                                       "para bytes usa un nombre que termine en \"-bin\"");
        }
    }
    return metadata;
}

// A deadline this far away is no deadline in practice; longer ones would overflow the clock.
constexpr std::int64_t kLongestDeadlineMs = 100LL * 365 * 24 * 3600 * 1000;

// Everything the worker needs, owned by it.
struct CallPlan {
    std::shared_ptr<const ProtoSet> set;
    std::string output;      // response type, full name
    std::string outputPath;  // the same without the leading dot
    std::string address;     // host:port as the channel wants it
    std::string tls;
    std::string path;        // /pkg.Service/Method
    std::vector<std::string> frames;
    std::vector<std::pair<std::string, std::string>> metadata;
    std::int64_t deadlineMs = 0;
};

struct CallOutcome {
    GrpcResultado result;
    std::exception_ptr error;
};

// Waits for the one operation in flight; false when it failed or the queue is done.
bool completed(grpc::CompletionQueue& queue) {
    void* tag = nullptr;
    bool ok = false;
    return queue.Next(&tag, &ok) && ok;
}

CallOutcome runCall(const CallPlan& plan) {
    CallOutcome outcome;
    const auto start = std::chrono::steady_clock::now();
    grpc::ChannelArguments arguments;
    // A channel of its own down to the connection: nothing is shared with another call.
    arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    auto channel = grpc::CreateCustomChannel(plan.address, credentialsFor(plan.tls), arguments);
    {
        grpc::CompletionQueue queue;
        grpc::ClientContext context;
        for (const auto& [name, value] : plan.metadata) context.AddMetadata(name, value);
        if (plan.deadlineMs >= 1) {
            const std::int64_t ms = std::min(plan.deadlineMs, kLongestDeadlineMs);
            context.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(ms));
        }
        grpc::GenericStub stub(channel);
        auto call = stub.PrepareCall(&context, plan.path, &queue);
        void* const tag = reinterpret_cast<void*>(1);
        call->StartCall(tag);
        bool alive = completed(queue);
        for (std::size_t i = 0; alive && i < plan.frames.size(); ++i) {
            grpc::Slice slice(plan.frames[i].data(), plan.frames[i].size());
            grpc::ByteBuffer buffer(&slice, 1);
            call->Write(buffer, tag);
            alive = completed(queue);
        }
        if (alive) {
            call->WritesDone(tag);
            completed(queue);
        }
        call->ReadInitialMetadata(tag);
        const bool headersRead = completed(queue);
        try {
            for (;;) {
                grpc::ByteBuffer buffer;
                call->Read(&buffer, tag);
                if (!completed(queue)) break;
                std::vector<grpc::Slice> slices;
                std::string bytes;
                if (buffer.Dump(&slices).ok()) {
                    for (const auto& s : slices) bytes.append(reinterpret_cast<const char*>(s.begin()), s.size());
                }
                Json value = decodeValue(*plan.set, plan.output, bytes, plan.outputPath);
                if (!value.is_object()) value = Json{{"value", std::move(value)}};
                outcome.result.messages.push_back(std::move(value));
            }
        } catch (...) {
            outcome.error = std::current_exception();
            context.TryCancel();
        }
        grpc::Status status;
        call->Finish(&status, tag);
        completed(queue);
        if (!outcome.error) {
            outcome.result.code = static_cast<int>(status.error_code());
            if (status.ok()) {
                if (headersRead) outcome.result.headers = metadataOf(context.GetServerInitialMetadata());
            } else {
                outcome.result.message = status.error_message();
            }
            outcome.result.trailers = metadataOf(context.GetServerTrailingMetadata());
        }
        call.reset();
        queue.Shutdown();
        void* ignoredTag = nullptr;
        bool ignoredOk = false;
        while (queue.Next(&ignoredTag, &ignoredOk)) {
        }
    }
    // The last reference goes: the channel closes its connection.
    channel.reset();
    outcome.result.elapsedMs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count() / 1000;
    return outcome;
}

}  // namespace

std::string GrpcResultado::codeName() const {
    if (code >= 0 && code <= 16) return kCodeNames[code];
    return "CODE_" + std::to_string(code);
}

GrpcTarget GrpcService::parseTarget(const std::string& target, bool secure) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*://"));
    std::string text = trimmedAscii(target);
    const auto match = scheme.match(QString::fromStdString(text));
    if (match.hasMatch()) text = text.substr(match.captured(0).toUtf8().size());
    const auto slash = text.find('/');
    if (slash != std::string::npos) text.resize(slash);
    const int defaultPort = secure ? 443 : 80;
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

QCoro::Task<GrpcResultado> GrpcService::call(ProtoSet set, std::string target, std::string service, std::string method,
                                             std::vector<Json> messages,
                                             std::vector<std::pair<std::string, std::string>> metadata, std::string tls,
                                             std::int64_t deadlineMs) {
    const ProtoService* svc = set.service(service);
    if (!svc) throw InvalidArgumentError("el .proto no declara el servicio '" + service + "'");
    const ProtoRpc* rpc = svc->rpc(method);
    if (!rpc) throw InvalidArgumentError("'" + service + "' no tiene el método '" + method + "'");
    if (!rpc->clientStreaming && messages.size() != 1)
        throw InvalidArgumentError(method + " no es client-streaming: se manda exactamente 1 mensaje");
    metadata = wireMetadata(std::move(metadata));
    const GrpcTarget where = parseTarget(target, tls != "plaintext");

    CallPlan plan;
    plan.address = where.host.find(':') != std::string::npos ? "[" + where.host + "]:" + std::to_string(where.port)
                                                             : where.host + ":" + std::to_string(where.port);
    plan.tls = tls;
    plan.path = "/" + svc->grpcName() + "/" + rpc->name;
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
    plan.set = std::make_shared<const ProtoSet>(std::move(set));

    // The future is made in its own statement: g++ 12 mishandles temporaries with destructors
    // inside a co_await expression.
    auto shared = std::make_shared<const CallPlan>(std::move(plan));
    QFuture<CallOutcome> future = QtConcurrent::run(workerPool(), [shared] { return runCall(*shared); });
    CallOutcome outcome = co_await future;
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return std::move(outcome.result);
}

std::vector<Json> mensajesDeBody(const std::string& text) {
    const std::string body = trimmedAscii(text);
    if (body.empty()) return {Json::object()};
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
        if (value.empty()) throw FormatError("el array de mensajes está vacío");
        std::vector<Json> out;
        for (auto& element : value) {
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
    if (result.messages.size() == 1 && singleResponse) body = result.messages.front();
    else if (!result.messages.empty()) body = Json(result.messages);
    out.statusCode = result.code;
    out.reasonPhrase = result.codeName();
    out.headers.emplace_back("content-type", "application/json");
    for (const auto& header : result.headers) out.headers.push_back(header);
    for (const auto& [name, value] : result.trailers) out.headers.emplace_back("trailer-" + name, value);
    out.bodyText = body ? prettyJson(*body) : std::string();  // also the body bytes
    out.elapsedMs = result.elapsedMs;
    out.finalUrl.clear();
    return out;
}

}  // namespace tolvex
