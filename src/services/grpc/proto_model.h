#pragma once
// The in-memory model of a set of .proto files: messages, enums and services under full names
// (leading dot), with every type reference resolved. Built by parseProtoSet and immutable after it;
// the JSON-protobuf codec and the gRPC call read it.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvex {

// Hash and equality that let string-keyed maps be searched with a string_view, without a copy.
struct ProtoNameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
struct ProtoNameEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};
template <typename V>
using ProtoNameIndex = std::unordered_map<std::string, V, ProtoNameHash, ProtoNameEq>;

// A map that keeps first-insertion order; putting an existing key replaces its value in place.
// Positions are stable, so the codec can refer to entries by index.
template <typename V>
class ProtoOrderedMap {
public:
    using Entry = std::pair<std::string, V>;

    void put(std::string key, V value) {
        auto it = index_.find(key);
        if (it != index_.end()) {
            entries_[it->second].second = std::move(value);
            return;
        }
        index_.emplace(key, entries_.size());
        entries_.emplace_back(std::move(key), std::move(value));
    }
    const V* find(std::string_view key) const {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    V* find(std::string_view key) {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    // Position of the key, or -1.
    int indexOf(std::string_view key) const {
        auto it = index_.find(key);
        return it == index_.end() ? -1 : static_cast<int>(it->second);
    }
    bool contains(std::string_view key) const { return index_.find(key) != index_.end(); }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const Entry& at(size_t i) const { return entries_[i]; }
    Entry& at(size_t i) { return entries_[i]; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }

private:
    std::vector<Entry> entries_;
    ProtoNameIndex<size_t> index_;
};

enum class ProtoFieldKind { scalar, message, enumeration };

// "ProtoFieldKind.scalar", "ProtoFieldKind.message" or "ProtoFieldKind.enum".
std::string toString(ProtoFieldKind kind);

// The 15 scalar types, plus `none` for a name outside them.
enum class ProtoScalar : std::uint8_t {
    none,
    doubleType,
    floatType,
    int32,
    int64,
    uint32,
    uint64,
    sint32,
    sint64,
    fixed32,
    fixed64,
    sfixed32,
    sfixed64,
    boolType,
    string,
    bytes,
};
ProtoScalar protoScalarOf(std::string_view name);
inline bool isProtoScalarName(std::string_view name) {
    return protoScalarOf(name) != ProtoScalar::none;
}

// Wire type of a value of that kind and scalar type: 2 for messages, strings and bytes, 0 for enums
// and varint scalars, 1 for 64-bit and 5 for 32-bit fixed-width scalars.
std::uint8_t wireTypeDe(ProtoFieldKind kind, ProtoScalar scalar);

// Message types that the codec gives a JSON shape of their own (by full name).
enum class ProtoWellKnown : std::uint8_t {
    none,   // not under .google.protobuf.
    other,  // under .google.protobuf. but without a JSON form of its own (FieldMask, Any...)
    empty,
    timestamp,
    duration,
    structType,
    value,
    listValue,
    doubleValue,
    floatValue,
    int64Value,
    uint64Value,
    int32Value,
    uint32Value,
    boolValue,
    stringValue,
    bytesValue,
};
ProtoWellKnown protoWellKnownOf(std::string_view fullName);

struct ProtoField {
    std::string name;
    std::int64_t number = 0;
    std::string type;  // as written; the value type for a map
    bool repeated = false;
    bool isMap = false;
    std::string mapKey;  // scalar key type of a map, else empty
    ProtoFieldKind kind = ProtoFieldKind::scalar;
    std::string resolvedType;  // scalar name, or full name of the message / enum
    std::string scope;         // full name of the declaring message

    // Filled after resolution for the codec; not part of the parsed description.
    ProtoScalar scalar = ProtoScalar::none;     // resolved scalar type (scalar kind only)
    ProtoScalar keyScalar = ProtoScalar::none;  // map key type
    int typeIndex = -1;                         // position of the message / enum in ProtoSet.messages / enums
    std::uint8_t wireType = 0;
    int oneofGroup = -1;  // fields of one oneof share a number (per message), -1 outside any
};

struct ProtoMessage {
    std::string name;  // full name
    std::vector<ProtoField> fields;

    // The first field with that name, else none.
    const ProtoField* field(std::string_view fieldName) const;

    // Codec indexes, built once after resolution.
    ProtoWellKnown wellKnown = ProtoWellKnown::none;
    ProtoNameIndex<int> jsonNames;   // proto name and lowerCamel name -> field index
    std::vector<int> fieldByNumber;  // number -> first field index or -1, numbers below 4096
    std::unordered_map<std::int64_t, int> fieldByLargeNumber;
    // Index of the first field with that number, or -1.
    int fieldIndexOfNumber(std::uint64_t number) const;
};

struct ProtoEnum {
    std::string name;  // full name
    ProtoOrderedMap<std::int64_t> values;

    // The first value name (declaration order) with that number, else none.
    std::optional<std::string> nameOf(std::int64_t number) const;
    // Same, without a copy; null when none.
    const std::string* nameRefOf(std::int64_t number) const;
};

struct ProtoRpc {
    std::string name;
    std::string input;   // full name of a message
    std::string output;  // full name of a message
    bool clientStreaming = false;
    bool serverStreaming = false;
};

struct ProtoService {
    std::string name;  // full name with leading dot
    std::vector<ProtoRpc> rpcs;

    // The name without its leading dot, as used in a gRPC method path.
    std::string grpcName() const;
    // The first rpc with that name, else none.
    const ProtoRpc* rpc(std::string_view rpcName) const;
};

struct ProtoSet {
    ProtoOrderedMap<ProtoMessage> messages;
    ProtoOrderedMap<ProtoEnum> enums;
    std::vector<ProtoService> services;

    // The first service whose grpcName or full name equals `name` (pkg.Svc and .pkg.Svc match).
    const ProtoService* service(std::string_view name) const;
    const ProtoEnum* enumOf(std::string_view fullName) const;
    const ProtoMessage* message(std::string_view fullName) const { return messages.find(fullName); }
};

// The one error of parsing: file is the name under which the failing file was loaded; line and
// column are 1-based, both 0 for errors found while resolving types.
class ProtoParseException : public std::exception {
public:
    ProtoParseException(std::string message, std::optional<std::string> file, int line, int column);

    std::string message;
    std::optional<std::string> file;
    int line = 0;
    int column = 0;

    // proto <file>:<line>:<column> — <message>
    std::string toString() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

}  // namespace tolvex
