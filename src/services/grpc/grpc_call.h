#pragma once
// One gRPC call per request: a channel opened for the call and always shut down after it, every
// method run as one streaming call that sends all request messages and collects all responses.
// The blocking grpc++ work runs on a worker thread and hands back plain values.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/json.h"
#include "models/request.h"
#include "models/runtime.h"
#include "services/grpc/proto_model.h"

namespace tolvex {

// Metadata as received: names in arrival order, a repeated name keeps its first place and its
// last value.
using GrpcMetadata = std::vector<std::pair<std::string, std::string>>;

struct GrpcResultado {
    int code = 0;                        // gRPC status code, 0 when the call succeeded
    std::optional<std::string> message;  // status message of a failed call
    std::vector<Json> messages;          // decoded response messages, in arrival order
    GrpcMetadata headers;                // initial metadata; empty when the call failed
    GrpcMetadata trailers;               // trailing metadata, also of a failed call
    std::int64_t elapsedMs = 0;

    // "OK", "NOT_FOUND"... by the standard table, else "CODE_<n>".
    std::string codeName() const;
};

struct GrpcTarget {
    std::string host;
    int port = 0;
    bool operator==(const GrpcTarget&) const = default;
};

class GrpcService {
public:
    // Calls `method` of `service` with `messages` (never empty). A failed gRPC status comes back
    // in the result. Throws InvalidArgumentError (unknown service or method, message count, bad
    // target), ProtoCodecException (encoding or decoding) and std::runtime_error for any other
    // transport failure. `metadata` is sent as given; `deadlineMs` <= 0 sends no time-out.
    static QCoro::Task<GrpcResultado> call(ProtoSet set, std::string target, std::string service, std::string method,
                                           std::vector<Json> messages, std::vector<std::pair<std::string, std::string>> metadata,
                                           std::string tls, std::int64_t deadlineMs);

    // Host and port of a target text ("host:port", "[v6]:port", with or without a scheme and a
    // path); the default port is 443 when `secure`, else 80. Throws InvalidArgumentError.
    static GrpcTarget parseTarget(const std::string& target, bool secure);
};

// The request messages of a body text: one object, or an array of objects; an empty body is one
// empty object. Throws FormatError.
std::vector<Json> mensajesDeBody(const std::string& text);

// The uniform result of a call. `singleResponse`: the method is not server-streaming, so one
// message is shown as itself rather than as an array.
HttpResult httpResultDeGrpc(const GrpcResultado& result, bool singleResponse, const RequestData& request);

}  // namespace tolvex
