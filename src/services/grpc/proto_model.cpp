/*
 * Maps kinds and type names to the codes the codec works with, and implements the lookups of the
 * parsed model. The name tables are scanned in order and an unknown name gives none or other, not
 * an exception. Field, rpc and service lookups scan vectors and return a pointer into them, valid
 * while the owning set lives and those vectors don't change. Field numbers go through two indexes
 * that are filled after type resolution, so fieldIndexOfNumber finds nothing before that step. The
 * exception builds its full text once, on construction.
 */
#include "services/grpc/proto_model.h"

#include <array>

namespace tolvex {

std::string toString(ProtoFieldKind kind) {
    switch (kind) {
        case ProtoFieldKind::scalar: return "ProtoFieldKind.scalar";
        case ProtoFieldKind::message: return "ProtoFieldKind.message";
        case ProtoFieldKind::enumeration: return "ProtoFieldKind.enum";
    }
    // Reached for a value outside the enumerators, such as one made by a cast.
    return "ProtoFieldKind.scalar";
}

ProtoScalar protoScalarOf(std::string_view name) {
    static const std::array<std::pair<std::string_view, ProtoScalar>, 15> table{{
        {"double", ProtoScalar::doubleType},
        {"float", ProtoScalar::floatType},
        {"int32", ProtoScalar::int32},
        {"int64", ProtoScalar::int64},
        {"uint32", ProtoScalar::uint32},
        {"uint64", ProtoScalar::uint64},
        {"sint32", ProtoScalar::sint32},
        {"sint64", ProtoScalar::sint64},
        {"fixed32", ProtoScalar::fixed32},
        {"fixed64", ProtoScalar::fixed64},
        {"sfixed32", ProtoScalar::sfixed32},
        {"sfixed64", ProtoScalar::sfixed64},
        {"bool", ProtoScalar::boolType},
        {"string", ProtoScalar::string},
        {"bytes", ProtoScalar::bytes},
    }};
    for (const auto& [text, scalar] : table) {
        if (text == name) return scalar;
    }
    return ProtoScalar::none;
}

std::uint8_t wireTypeDe(ProtoFieldKind kind, ProtoScalar scalar) {
    // The kind goes first: for messages and enums the scalar is none, which the switch below would
    // turn into 0.
    if (kind == ProtoFieldKind::message) return 2;
    if (kind == ProtoFieldKind::enumeration) return 0;
    switch (scalar) {
        case ProtoScalar::string:
        case ProtoScalar::bytes: return 2;
        case ProtoScalar::doubleType:
        case ProtoScalar::fixed64:
        case ProtoScalar::sfixed64: return 1;
        case ProtoScalar::floatType:
        case ProtoScalar::fixed32:
        case ProtoScalar::sfixed32: return 5;
        // Varints: the int, uint and sint types and bool. ProtoScalar::none lands here too.
        default: return 0;
    }
}

ProtoWellKnown protoWellKnownOf(std::string_view fullName) {
    constexpr std::string_view prefix = ".google.protobuf.";
    // substr clamps its length, so a name shorter than the prefix compares unequal instead of
    // throwing. The leading dot is part of the test: google.protobuf.Empty without it gives none.
    if (fullName.substr(0, prefix.size()) != prefix) return ProtoWellKnown::none;
    const std::string_view rest = fullName.substr(prefix.size());
    static const std::array<std::pair<std::string_view, ProtoWellKnown>, 15> table{{
        {"Empty", ProtoWellKnown::empty},
        {"Timestamp", ProtoWellKnown::timestamp},
        {"Duration", ProtoWellKnown::duration},
        {"Struct", ProtoWellKnown::structType},
        {"Value", ProtoWellKnown::value},
        {"ListValue", ProtoWellKnown::listValue},
        {"DoubleValue", ProtoWellKnown::doubleValue},
        {"FloatValue", ProtoWellKnown::floatValue},
        {"Int64Value", ProtoWellKnown::int64Value},
        {"UInt64Value", ProtoWellKnown::uint64Value},
        {"Int32Value", ProtoWellKnown::int32Value},
        {"UInt32Value", ProtoWellKnown::uint32Value},
        {"BoolValue", ProtoWellKnown::boolValue},
        {"StringValue", ProtoWellKnown::stringValue},
        {"BytesValue", ProtoWellKnown::bytesValue},
    }};
    for (const auto& [text, kind] : table) {
        if (text == rest) return kind;
    }
    // The whole remainder has to match, so a nested name such as
    // .google.protobuf.Struct.FieldsEntry ends here as well.
    return ProtoWellKnown::other;
}

const ProtoField* ProtoMessage::field(std::string_view fieldName) const {
    for (const auto& f : fields) {
        if (f.name == fieldName) return &f;
    }
    return nullptr;
}

// With fields 1, 3 and 5000 the table has four slots: 3 is read from it, 2 gives the -1 kept in
// its slot, 5000 comes from the map and 7 is in neither.
int ProtoMessage::fieldIndexOfNumber(std::uint64_t number) const {
    if (number < fieldByNumber.size()) return fieldByNumber[number];
    if (fieldByLargeNumber.empty()) return -1;
    auto it = fieldByLargeNumber.find(static_cast<std::int64_t>(number));
    return it == fieldByLargeNumber.end() ? -1 : it->second;
}

const std::string* ProtoEnum::nameRefOf(std::int64_t number) const {
    for (const auto& [valueName, valueNumber] : values) {
        if (valueNumber == number) return &valueName;
    }
    return nullptr;
}

std::optional<std::string> ProtoEnum::nameOf(std::int64_t number) const {
    const std::string* found = nameRefOf(number);
    if (!found) return std::nullopt;
    return *found;
}

std::string ProtoService::grpcName() const {
    return name.empty() ? std::string() : name.substr(1);
}

const ProtoRpc* ProtoService::rpc(std::string_view rpcName) const {
    for (const auto& r : rpcs) {
        if (r.name == rpcName) return &r;
    }
    return nullptr;
}

const ProtoService* ProtoSet::service(std::string_view name) const {
    for (const auto& s : services) {
        if (s.name == name) return &s;
        // The empty check protects substr(1), which throws on an empty string.
        if (!s.name.empty() && std::string_view(s.name).substr(1) == name) return &s;
    }
    return nullptr;
}

const ProtoEnum* ProtoSet::enumOf(std::string_view fullName) const {
    return enums.find(fullName);
}

namespace {
// Without a file the name and its blank are left out: proto:0:0 and then the message.
std::string exceptionText(const std::string& message, const std::optional<std::string>& file, int line, int column) {
    std::string out = "proto";
    if (file) {
        out += ' ';
        out += *file;
    }
    out += ':' + std::to_string(line) + ':' + std::to_string(column) + " \xE2\x80\x94 " + message;
    return out;
}
}  // namespace

// Members are initialized in the order the class declares them, with text_ last. It has to read
// the members, not the parameters, because message_ and file_ have been moved from by then.
ProtoParseException::ProtoParseException(std::string message_, std::optional<std::string> file_, int line_, int column_)
    : message(std::move(message_)),
      file(std::move(file_)),
      line(line_),
      column(column_),
      text_(exceptionText(message, file, line, column)) {}

}  // namespace tolvex
