#pragma once
// Converts between JSON values and Protocol Buffers wire bytes, driven by a ProtoSet (no generated
// classes). Encoding is strict (every key must name a field, every value fit its type; errors name
// the JSON path); decoding is lenient (unknown field numbers skipped, unnamed enum numbers kept).
// The google.protobuf well-known types take their JSON shapes (Timestamp as a date-time text,
// Duration as "1.5s", Struct/Value/ListValue as free JSON, wrappers as bare values).
#include <exception>
#include <string>
#include <string_view>

#include "core/json.h"
#include "services/grpc/proto_model.h"

namespace tolvex {

// The one error of the codec; `message` starts with the JSON path (reader errors have none).
class ProtoCodecException : public std::exception {
public:
    explicit ProtoCodecException(std::string message_);

    std::string message;

    // "proto codec: " + message
    std::string toString() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

// Appends to `out` the wire bytes of the message `typeName` (full name, leading dot) built from
// the JSON `object`. `path` starts the JSON path of error texts: the gRPC call passes the type
// name without its leading dot. Throws ProtoCodecException.
void encodeInto(const ProtoSet& set, std::string_view typeName, const Json& object, std::string& out,
                std::string_view path);

// The JSON form of the message `typeName` held in `bytes`: an object keyed by proto field names in
// wire order, or for a well-known type its own form (text, number, boolean, list, object, null).
// Throws ProtoCodecException.
Json decodeValue(const ProtoSet& set, std::string_view typeName, std::string_view bytes, std::string_view path);

// Shorthands with the path taken from the type name.
std::string encodeMessage(const ProtoSet& set, std::string_view typeName, const Json& object);
Json decodeMessage(const ProtoSet& set, std::string_view typeName, std::string_view bytes);

}  // namespace tolvex
