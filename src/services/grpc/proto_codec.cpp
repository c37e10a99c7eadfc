// JSON -> wire bytes.
#include "services/grpc/proto_codec.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "core/crypto.h"
#include "services/grpc/proto_codec_support.h"
#include "services/grpc/proto_numbers.h"

namespace tolvex {

using protocodec::failAt;
using protocodec::PathSeg;

// text_ is built from the member message, because message_ has been moved from by then; message
// therefore has to be initialised before text_.
ProtoCodecException::ProtoCodecException(std::string message_)
    : message(std::move(message_)), text_("proto codec: " + message) {}

namespace {

// What the encoder needs of one field or of a map's key or value.
struct Slot {
    // Held in 64 bits so that the shift by three in writeTag has room.
    std::uint64_t number;
    ProtoFieldKind kind;
    ProtoScalar scalar;
    // Index into the set's messages or enums, depending on kind; below 0 there is no message entry
    // to look up.
    int typeIndex;
    std::uint8_t wireType;
    // Borrowed from the field, so a Slot must not outlive its ProtoField. It names the type in
    // error texts and finds well-known types that have no message entry.
    const std::string* resolvedType;
};

Slot slotOf(const ProtoField& f) {
    return Slot{static_cast<std::uint64_t>(f.number), f.kind, f.scalar, f.typeIndex, f.wireType, &f.resolvedType};
}

// Seven bits per byte, lowest group first, with the high bit set on each byte but the last: 300
// becomes AC 02. Ten bytes hold 70 bits, enough for a full 64-bit value.
inline void writeVarint(std::string& out, std::uint64_t v) {
    char buf[10];
    int n = 0;
    while (v >= 0x80) {
        buf[n++] = static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    buf[n++] = static_cast<char>(v);
    out.append(buf, static_cast<size_t>(n));
}

// The low three bits carry the wire type and the rest the field number: field 5 with wire type 2
// gives 42, the byte 2A. From field 16 on the tag takes more than one byte.
inline void writeTag(std::string& out, std::uint64_t number, unsigned wireType) {
    writeVarint(out, (number << 3) | wireType);
}

// Shifting out one byte at a time gives little-endian output whatever the byte order of the host.
inline void writeFixed32(std::string& out, std::uint32_t v) {
    char buf[4];
    for (int i = 0; i < 4; ++i) buf[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    out.append(buf, 4);
}

inline void writeFixed64(std::string& out, std::uint64_t v) {
    char buf[8];
    for (int i = 0; i < 8; ++i) buf[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    out.append(buf, 8);
}

inline void writeDouble(std::string& out, double d) {
    std::uint64_t bits;
    // Copying the bits avoids reading a double through an integer pointer, which the language does
    // not allow.
    std::memcpy(&bits, &d, 8);
    writeFixed64(out, bits);
}

inline void writeFloat(std::string& out, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    writeFixed32(out, bits);
}

inline void writeBytes(std::string& out, std::string_view bytes) {
    writeVarint(out, bytes.size());
    out.append(bytes);
}

// A length-delimited record written in place: one byte is reserved for the length and widened
// afterwards when the content turns out longer than 127 bytes.
inline size_t beginLength(std::string& out) {
    // Placeholder for the length; endLength overwrites it or replaces it with a longer prefix.
    out.push_back('\0');
    // An offset and not a pointer, since out may reallocate while the content is written. It marks
    // the first content byte, one past the placeholder.
    return out.size();
}

// Records must be closed innermost first. Widening a prefix moves only bytes behind it, so the
// offsets of the records still open around it stay valid, and their lengths, measured later,
// include the growth.
inline void endLength(std::string& out, size_t start) {
    const size_t len = out.size() - start;
    if (len < 0x80) {
        out[start - 1] = static_cast<char>(len);
        return;
    }
    std::string prefix;
    writeVarint(prefix, len);
    // With 300 bytes of content the placeholder becomes AC 02 and the content moves one byte
    // along.
    out.replace(start - 1, 1, prefix);
}

// Text for error messages: a string comes without quotes, other values as one line of JSON.
// Invalid UTF-8 inside them is replaced, as dump would otherwise throw its own exception in place
// of the codec's error.
std::string jsonText(const Json& value) {
    if (value.is_string()) return value.get_ref<const std::string&>();
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Walks the JSON value and the message description together, appending to one output string.
// encodeMessage hands each member to encodeField, which splits maps and lists into calls of
// encodeSingle, which re-enters encodeMessage for nested messages. Failures throw from wherever
// they arise, with the path of the value, and leave the bytes written so far in the output.
class Encoder {
public:
    explicit Encoder(const ProtoSet& set) : set_(set) {}

    // `wrapped` marks a non-object value handed to a well-known message type (the "#" entry).
    void encodeMessage(std::string_view typeName, const ProtoMessage* msg, const Json& value, bool wrapped,
                       std::string& out, const PathSeg& path) {
        // Lives until the call returns. encodeStructValue guards the same depth_, so nested
        // messages and nested Value trees are counted together.
        const protocodec::NestingGuard guard(depth_, path);
        // Without a message entry the type name alone decides, so a well-known type missing from
        // the set can still be written from its short form.
        const ProtoWellKnown wkt = msg ? msg->wellKnown : protoWellKnownOf(typeName);
        if (wkt != ProtoWellKnown::none) {
            // {"#": "1.5s"} is encoded like the bare text "1.5s". If the well-known form declines
            // the value, the generic path below works on the original object again.
            const Json* effective = &value;
            if (value.is_object()) {
                auto inner = value.find("#");
                if (inner != value.end()) effective = &*inner;
            }
            // A false result means nothing has been written yet, so the generic path can start
            // from the same output.
            if (encodeWellKnown(wkt, msg, *effective, out, path)) return;
        }
        if (!msg) failAt(path, "message desconocido " + std::string(typeName));
        // A null that gets here writes nothing, and the record opened by encodeSingle keeps length
        // 0: a null in a list of Timestamps becomes an empty Timestamp.
        if (wrapped) {
            // A bare value reaching the generic path: as the object {"#": value} would.
            if (value.is_null()) return;
            failAt(path, "campo desconocido '#' (no está en el .proto)");
        }
        if (!value.is_object()) failAt(path, "se esperaba un objeto");
        // Keys already written, by field and by oneof group: a second one would silently win.
        std::vector<std::pair<int, const std::string*>> taken;
        for (auto it = value.begin(); it != value.end(); ++it) {
            const Json& v = it.value();
            // A null member counts as absent. The test comes before the name lookup and the
            // duplicate check, so a null under an unknown name, or under a second name of a field
            // already given, is passed over.
            if (v.is_null()) continue;
            const std::string& key = it.key();
            auto found = msg->jsonNames.find(std::string_view(key));
            if (found == msg->jsonNames.end()) failAt(path, "campo desconocido '" + key + "' (no está en el .proto)");
            const ProtoField& f = msg->fields[static_cast<size_t>(found->second)];
            // Fields are told apart by index, groups by -(group + 1), so the two never collide.
            const int fieldKey = found->second;
            // Group 0 becomes -1 and group 2 becomes -3, which leaves 0 for a field outside any
            // oneof. As 0 is also the key of the first field, groupKey is tested against 0 before
            // it is compared or stored.
            const int groupKey = f.oneofGroup >= 0 ? -(f.oneofGroup + 1) : 0;
            for (const auto& [k, earlier] : taken) {
                if (k == fieldKey) failAt(path, "'" + *earlier + "' y '" + key + "' son el mismo campo");
                if (groupKey != 0 && k == groupKey) failAt(path, "'" + *earlier + "' y '" + key + "' son del mismo oneof: solo puede ir uno");
            }
            // The pointer refers to the key inside value, which outlives this list.
            taken.emplace_back(fieldKey, &key);
            if (groupKey != 0) taken.emplace_back(groupKey, &key);
            // The path uses the name from the field description, so an error shows that name even
            // when the JSON used another spelling.
            encodeField(f, v, out, path.child(f.name));
        }
    }

private:
    // A negative index gives null, which callers handle; one past the end makes at throw
    // std::out_of_range.
    const ProtoMessage* messageAt(int index) const {
        return index < 0 ? nullptr : &set_.messages.at(static_cast<size_t>(index)).second;
    }

    // The map test comes first because kind, scalar and typeIndex of a map field describe the
    // map's value, not the field as a whole.
    void encodeField(const ProtoField& f, const Json& value, std::string& out, const PathSeg& path) {
        if (f.isMap) {
            if (!value.is_object()) failAt(path, "se esperaba un objeto");
            const ProtoScalar keyScalar = f.keyScalar;
            // A map entry is a small message with the key as field 1 and the value as field 2.
            // Both wire types are worked out from the key and value types.
            const Slot keySlot{
                1, ProtoFieldKind::scalar, keyScalar, -1, wireTypeDe(ProtoFieldKind::scalar, keyScalar), &f.mapKey};
            const Slot valueSlot{2, f.kind, f.scalar, f.typeIndex, wireTypeDe(f.kind, f.scalar), &f.resolvedType};
            for (auto it = value.begin(); it != value.end(); ++it) {
                const std::string& key = it.key();
                // Each entry is a record of its own under the map's number, and an empty map
                // writes nothing. {"a": 1} in a map from string to int32 at field 5 gives 2A 05 0A
                // 01 61 10 01.
                writeTag(out, static_cast<std::uint64_t>(f.number), 2);
                const size_t start = beginLength(out);
                const PathSeg keyPath = path.mapKey();
                encodeSingle(keySlot, mapKeyDe(keyScalar, key, keyPath), out, keyPath);
                encodeSingle(valueSlot, it.value(), out, path.mapValue(key));
                endLength(out, start);
            }
            return;
        }
        if (f.repeated) {
            if (!value.is_array()) failAt(path, "se esperaba una lista");
            // Has to come before the packed branch, which would otherwise write a tag and a zero
            // length for an empty list.
            if (value.empty()) return;
            const Slot slot = slotOf(f);
            // Numbers, bools and enums are packed: one tag and one length, then the bare values.
            // [1, 300] as int32 at field 6 gives 32 03 01 AC 02.
            if (f.wireType != 2) {
                writeTag(out, slot.number, 2);
                const size_t start = beginLength(out);
                size_t i = 0;
                for (const auto& element : value) {
                    encodeScalarValue(slot, element, out, path.element(i++));
                }
                endLength(out, start);
                return;
            }
            size_t i = 0;
            // Strings, bytes and messages carry their own length, so each element is written with
            // its own tag. A null element is an error unless its type is well-known.
            for (const auto& element : value) encodeSingle(slot, element, out, path.element(i++));
            return;
        }
        encodeSingle(slotOf(f), value, out, path);
    }

    // JSON object keys are text, so the key is turned into a value that encodeScalarValue accepts
    // for the key type.
    Json mapKeyDe(ProtoScalar keyScalar, const std::string& key, const PathSeg& path) {
        switch (keyScalar) {
            case ProtoScalar::string: return Json(key);
            case ProtoScalar::boolType:
                if (key == "true") return Json(true);
                if (key == "false") return Json(false);
                // The error is placed at the map itself, the parent of the key's path.
                failAt(path.parent ? *path.parent : path, "clave bool inválida: " + key);
            default: {
                // Handed on as text: the key's range is checked like any integer value of its type.
                if (!parseProtoIntegerWide(key)) failAt(path.parent ? *path.parent : path, "clave entera inválida: " + key);
                return Json(key);
            }
        }
    }

    // Writes one tagged value. Zero, false and empty text are written too, so a member given
    // explicitly in the JSON reaches the wire even when it equals the default.
    void encodeSingle(const Slot& slot, const Json& value, std::string& out, const PathSeg& path) {
        if (slot.kind != ProtoFieldKind::message) {
            writeTag(out, slot.number, slot.wireType);
            encodeScalarValue(slot, value, out, path);
            return;
        }
        const ProtoMessage* msg = messageAt(slot.typeIndex);
        bool wrapped = false;
        if (!value.is_object()) {
            // Only a well-known type may be given as a bare value, such as a text for a Timestamp.
            // The check uses the message entry when there is one and the type name otherwise.
            const bool wellKnown = msg ? msg->wellKnown != ProtoWellKnown::none
                                       : protoWellKnownOf(*slot.resolvedType) != ProtoWellKnown::none;
            if (!wellKnown) failAt(path, "se esperaba un objeto");
            wrapped = true;
        }
        writeTag(out, slot.number, 2);
        const size_t start = beginLength(out);
        encodeMessage(*slot.resolvedType, msg, value, wrapped, out, path);
        endLength(out, start);
    }

    // The integer a JSON value holds: a JSON integer, a floating number without a fractional
    // part, or a text (decimal or "0x" hexadecimal).
    ProtoWideInteger intDe(const Json& value, const PathSeg& path, std::string_view typeName) {
        // The result is a sign and a magnitude, since no single 64-bit type covers both the lowest
        // int64 and the highest uint64. The range of the target type is checked afterwards, in
        // checkedBits.
        switch (value.type()) {
            case Json::value_t::number_integer: {
                const std::int64_t n = value.get<std::int64_t>();
                // Negating in unsigned arithmetic also works for the lowest int64, whose magnitude
                // 2^63 does not fit a signed 64-bit number.
                return {n < 0, n < 0 ? ~static_cast<std::uint64_t>(n) + 1 : static_cast<std::uint64_t>(n), false};
            }
            case Json::value_t::number_unsigned: return {false, value.get<std::uint64_t>(), false};
            case Json::value_t::number_float: {
                const double d = value.get<double>();
                // 3.0 is taken as 3, while 3.5 leaves the switch and ends in the error below it.
                if (!std::isfinite(d) || d != std::trunc(d)) break;
                const double magnitude = std::fabs(d);
                // The limit is 2^64. It must be tested before the cast, because converting a
                // larger double to uint64 is undefined.
                if (magnitude >= 18446744073709551616.0) outOfRange(value, path, typeName);
                return {d < 0, static_cast<std::uint64_t>(magnitude), false};
            }
            case Json::value_t::string: {
                if (const auto n = parseProtoIntegerWide(value.get_ref<const std::string&>())) {
                    // A text that is an integer but too large gets the range error, not the one
                    // for a value that is no integer.
                    if (n->overflow) outOfRange(value, path, typeName);
                    return *n;
                }
                break;
            }
            default: break;
        }
        failAt(path, "se esperaba entero");
    }

    [[noreturn]] static void outOfRange(const Json& value, const PathSeg& path, std::string_view typeName) {
        failAt(path, jsonText(value) + " está fuera del rango de " + std::string(typeName));
    }

    // The two's complement bits of an integer that fits `scalar`; out of range fails rather than
    // wrapping (3000000000 is no int32, -1 no uint64).
    static std::uint64_t checkedBits(const ProtoWideInteger& n, ProtoScalar scalar, const Json& value,
                                     const PathSeg& path, std::string_view typeName) {
        std::uint64_t maxPositive = 0;
        // Stays 0 for the unsigned types, so every negative number fails except a negative zero,
        // whose magnitude is 0.
        std::uint64_t maxNegative = 0;  // largest magnitude allowed below zero
        switch (scalar) {
            case ProtoScalar::int32:
            case ProtoScalar::sint32:
            case ProtoScalar::sfixed32:
            case ProtoScalar::none:  // enum numbers are int32
                maxPositive = 0x7FFFFFFFu;
                maxNegative = 0x80000000u;
                break;
            case ProtoScalar::uint32:
            case ProtoScalar::fixed32: maxPositive = 0xFFFFFFFFu; break;
            case ProtoScalar::uint64:
            case ProtoScalar::fixed64: maxPositive = std::numeric_limits<std::uint64_t>::max(); break;
            // The signed 64-bit types: the magnitude may reach 2^63 - 1 above zero and 2^63 below
            // it.
            default:
                maxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
                maxNegative = maxPositive + 1;
                break;
        }
        if (n.magnitude > (n.negative ? maxNegative : maxPositive)) outOfRange(value, path, typeName);
        // The sign extends over all 64 bits: -1 becomes 2^64 - 1, which writeVarint stores in ten
        // bytes even for an int32.
        return n.negative ? ~n.magnitude + 1 : n.magnitude;
    }

    std::uint64_t checkedIntDe(const Slot& slot, const Json& value, const PathSeg& path) {
        return checkedBits(intDe(value, path, *slot.resolvedType), slot.scalar, value, path, *slot.resolvedType);
    }

    // A JSON number (never infinite: such a number overflowed while it was read) or a text,
    // where "Infinity", "-Infinity" and "NaN" stand for themselves.
    double numDe(const Json& value, const PathSeg& path, std::string_view typeName) {
        if (value.is_number()) {
            const double d = value.get<double>();
            if (!std::isfinite(d)) outOfRange(value, path, typeName);
            return d;
        }
        if (value.is_string()) {
            const std::string& text = value.get_ref<const std::string&>();
            if (auto d = protocodec::parseDouble(text)) {
                // An infinite result is accepted only when the text contains the word Infinity;
                // any other text that parses to infinity is reported as out of range.
                if (std::isinf(*d) && text.find("Infinity") == std::string::npos) outOfRange(value, path, typeName);
                return *d;
            }
        }
        failAt(path, "se esperaba número");
    }

    // Writes the value without a tag, because a packed list puts many values behind a single one.
    // encodeSingle writes the tag beforehand where each value needs it.
    void encodeScalarValue(const Slot& slot, const Json& value, std::string& out, const PathSeg& path) {
        if (slot.kind == ProtoFieldKind::enumeration) {
            const ProtoEnum& e = set_.enums.at(static_cast<size_t>(slot.typeIndex)).second;
            // The number need not belong to a declared enum value. A fraction is cut off first, so
            // 2.7 is sent as 2, and the range error shows the value as it was given.
            if (value.is_number()) {
                // Its integer part, within the int32 range of enum numbers.
                const Json whole = value.is_number_float() ? Json(std::trunc(value.get<double>())) : value;
                const ProtoWideInteger n = intDe(whole, path, e.name);
                writeVarint(out, checkedBits(n, ProtoScalar::none, value, path, e.name));
                return;
            }
            if (value.is_string()) {
                // Text is looked up as a value name only; a number written as text fails unless
                // the enum has a value of that name.
                if (const std::int64_t* n = e.values.find(value.get_ref<const std::string&>())) {
                    // A negative enum number keeps its sign across 64 bits and takes ten bytes.
                    writeVarint(out, static_cast<std::uint64_t>(*n));
                    return;
                }
            }
            failAt(path, "'" + jsonText(value) + "' no es un valor de " + e.name);
        }
        switch (slot.scalar) {
            case ProtoScalar::string:
                if (!value.is_string()) failAt(path, "se esperaba string");
                writeBytes(out, value.get_ref<const std::string&>());
                return;
            case ProtoScalar::bytes: {
                if (!value.is_string()) failAt(path, "bytes va como base64");
                // The length on the wire counts the decoded bytes, not the Base64 characters.
                const auto decoded = base64Decode(value.get_ref<const std::string&>());
                if (!decoded) failAt(path, "base64 inválido");
                writeBytes(out, *decoded);
                return;
            }
            case ProtoScalar::boolType:
                if (!value.is_boolean()) failAt(path, "se esperaba bool");
                // 0 and 1 are one-byte varints, so the byte can be appended directly.
                out.push_back(value.get<bool>() ? '\x01' : '\x00');
                return;
            case ProtoScalar::doubleType: writeDouble(out, numDe(value, path, "double")); return;
            case ProtoScalar::floatType: {
                const double d = numDe(value, path, "float");
                // Infinity given as text passes the next check, because d is then infinite
                // already.
                const auto f = static_cast<float>(d);
                // 1e40 would become infinity as a float.
                if (std::isinf(f) && std::isfinite(d)) outOfRange(value, path, "float");
                writeFloat(out, f);
                return;
            }
            case ProtoScalar::int32:
            case ProtoScalar::int64:
            case ProtoScalar::uint32:
            case ProtoScalar::uint64: writeVarint(out, checkedIntDe(slot, value, path)); return;
            case ProtoScalar::sint32:
            case ProtoScalar::sint64: {
                const auto n = static_cast<std::int64_t>(checkedIntDe(slot, value, path));
                // Zigzag keeps small negative numbers short: the value is doubled, and for a
                // negative one all bits are flipped by the mask from n >> 63. So -1 becomes 1, 1
                // becomes 2 and -3 becomes 5.
                writeVarint(out, (static_cast<std::uint64_t>(n) << 1) ^ static_cast<std::uint64_t>(n >> 63));
                return;
            }
            case ProtoScalar::fixed32:
            case ProtoScalar::sfixed32:
                // The range check has passed, so the low 32 bits hold the whole value: -2 is
                // written from FFFFFFFE.
                writeFixed32(out, static_cast<std::uint32_t>(checkedIntDe(slot, value, path)));
                return;
            case ProtoScalar::fixed64:
            case ProtoScalar::sfixed64: writeFixed64(out, checkedIntDe(slot, value, path)); return;
            case ProtoScalar::none: break;
        }
        failAt(path, "tipo " + *slot.resolvedType + " no soportado");
    }

    // Seconds and nanos as Timestamp and Duration hold them, each only when not 0.
    static void writeSecondsNanos(std::string& out, std::int64_t seconds, std::int64_t nanos) {
        // Zero is the default for both fields, so the epoch or a zero duration leaves an empty
        // message.
        if (seconds != 0) {
            writeTag(out, 1, 0);
            writeVarint(out, static_cast<std::uint64_t>(seconds));
        }
        if (nanos != 0) {
            writeTag(out, 2, 0);
            writeVarint(out, static_cast<std::uint64_t>(nanos));
        }
    }

    // Returns true once the value is written and false, with nothing written, when it is not in
    // the type's short form and the generic path should try it. A value in the right form but with
    // bad content throws instead.
    bool encodeWellKnown(ProtoWellKnown wkt, const ProtoMessage* msg, const Json& value, std::string& out,
                         const PathSeg& path) {
        switch (wkt) {
            case ProtoWellKnown::timestamp: {
                // An object such as {"seconds": 5} is left to the generic path, which treats
                // Timestamp as an ordinary message.
                if (!value.is_string()) return false;
                const auto when = protocodec::parseDateTime(value.get_ref<const std::string&>());
                if (!when) failAt(path, "fecha RFC3339 inválida");
                writeSecondsNanos(out, when->seconds, when->nanos);
                return true;
            }
            case ProtoWellKnown::duration: {
                if (!value.is_string()) return false;
                const std::string& text = value.get_ref<const std::string&>();
                if (text.empty() || text.back() != 's') return false;
                const auto d = protocodec::parseDouble(std::string_view(text).substr(0, text.size() - 1));
                // The bound lies just under 2^63, about 9.22e18, so the cast to int64 below stays
                // defined.
                if (!d || !std::isfinite(*d) || std::fabs(*d) >= 9.2e18) {
                    failAt(path, "duración inválida (usa \"1.5s\")");
                }
                const auto seconds = static_cast<std::int64_t>(std::trunc(*d));
                // The remainder keeps the sign of the duration and is rounded to the nearest
                // nanosecond: "-1.5s" gives seconds -1 and nanos -500000000.
                const auto nanos = static_cast<std::int64_t>(std::llround((*d - static_cast<double>(seconds)) * 1e9));
                writeSecondsNanos(out, seconds, nanos);
                return true;
            }
            case ProtoWellKnown::structType: {
                if (!value.is_object()) return false;
                const Json* entries = &value;
                // An object whose sole member is "fields" holding an object is read as Struct's
                // own layout, so {"fields": {"a": 1}} gives the same bytes as {"a": 1}. Beside a
                // second key, "fields" is an ordinary entry.
                if (value.size() == 1) {
                    auto inner = value.find("fields");
                    if (inner != value.end() && inner->is_object()) entries = &*inner;
                }
                writeStructEntries(*entries, out, path);
                return true;
            }
            // Every JSON kind has a form in Value, so this case does not fall back to the generic
            // path.
            case ProtoWellKnown::value: encodeStructValue(value, out, path); return true;
            case ProtoWellKnown::listValue: {
                // A bare array is the list itself; an object takes the generic path ("values").
                if (!value.is_array()) return false;
                writeListElements(value, out, path);
                return true;
            }
            case ProtoWellKnown::doubleValue:
            case ProtoWellKnown::floatValue:
            case ProtoWellKnown::int64Value:
            case ProtoWellKnown::uint64Value:
            case ProtoWellKnown::int32Value:
            case ProtoWellKnown::uint32Value:
            case ProtoWellKnown::boolValue:
            case ProtoWellKnown::stringValue:
            case ProtoWellKnown::bytesValue: {
                // An object goes the generic way, and without the message entry the number and
                // type of "value" are unknown. A bare 7 for an Int32Value gives 08 07 inside the
                // record the caller opened.
                if (value.is_object() || !msg) return false;
                const ProtoField* f = msg->field("value");
                if (!f) return false;
                encodeSingle(slotOf(*f), value, out, path);
                return true;
            }
            default: return false;
        }
    }

    // Struct is a map at field 1 from text to Value, so each member becomes an entry with the key
    // as field 1 and a nested Value as field 2. {"a": true} gives 0A 07 0A 01 61 12 02 20 01.
    void writeStructEntries(const Json& object, std::string& out, const PathSeg& path) {
        for (auto it = object.begin(); it != object.end(); ++it) {
            writeTag(out, 1, 2);
            const size_t entry = beginLength(out);
            writeTag(out, 1, 2);
            writeBytes(out, it.key());
            writeTag(out, 2, 2);
            const size_t inner = beginLength(out);
            encodeStructValue(it.value(), out, path.child(it.key()));
            // The Value is closed before the entry, since a wider length prefix here adds to the
            // length of the entry.
            endLength(out, inner);
            endLength(out, entry);
        }
    }

    // The elements of a ListValue: field 1, one Value each.
    void writeListElements(const Json& array, std::string& out, const PathSeg& path) {
        size_t i = 0;
        for (const auto& element : array) {
            writeTag(out, 1, 2);
            const size_t inner = beginLength(out);
            encodeStructValue(element, out, path.element(i++));
            endLength(out, inner);
        }
    }

    // Writes the content of one Value; the caller has opened its record. The constant bytes are
    // ready-made tags for the fields of Value: 1A is field 3 with wire type 2. Objects and arrays
    // recurse through writeStructEntries and writeListElements.
    void encodeStructValue(const Json& value, std::string& out, const PathSeg& path) {
        const protocodec::NestingGuard guard(depth_, path);
        switch (value.type()) {
            case Json::value_t::null:
                // Null is written out as field 1 with value 0, because an empty Value would have
                // no kind set at all.
                out.push_back('\x08');
                out.push_back('\x00');
                return;
            case Json::value_t::number_integer:
            case Json::value_t::number_unsigned:
            case Json::value_t::number_float:
                out.push_back('\x11');
                // Value has only a double for numbers, so integers beyond 2^53 may be rounded:
                // 9007199254740993 is sent as 9007199254740992.
                writeDouble(out, value.get<double>());
                return;
            case Json::value_t::string:
                out.push_back('\x1A');
                writeBytes(out, value.get_ref<const std::string&>());
                return;
            case Json::value_t::boolean:
                out.push_back('\x20');
                out.push_back(value.get<bool>() ? '\x01' : '\x00');
                return;
            case Json::value_t::object: {
                out.push_back('\x2A');
                const size_t start = beginLength(out);
                writeStructEntries(value, out, path);
                endLength(out, start);
                return;
            }
            case Json::value_t::array: {
                out.push_back('\x32');
                const size_t start = beginLength(out);
                writeListElements(value, out, path);
                endLength(out, start);
                return;
            }
            // Reached by the library's binary and discarded kinds, which have no counterpart in
            // Value.
            default: failAt(path, "valor JSON no representable");
        }
    }

    // Held by reference, so the set must outlive the encoder.
    const ProtoSet& set_;
    int depth_ = 0;
};

}  // namespace

// Appends to out and keeps what it already holds; if encoding throws, the bytes added up to then
// remain. Each call makes a new Encoder, so the nesting count starts at 0. A type missing from the
// set arrives as a null entry, which encodeMessage accepts only for well-known names.
void encodeInto(const ProtoSet& set, std::string_view typeName, const Json& object, std::string& out,
                std::string_view path) {
    const PathSeg root{nullptr, PathSeg::Kind::root, path, 0};
    Encoder(set).encodeMessage(typeName, set.message(typeName), object, false, out, root);
}

std::string encodeMessage(const ProtoSet& set, std::string_view typeName, const Json& object) {
    std::string out;
    // Only the path shown in errors loses the leading dot; the lookup gets the type name as it was
    // given.
    const std::string_view path = !typeName.empty() && typeName.front() == '.' ? typeName.substr(1) : typeName;
    encodeInto(set, typeName, object, out, path);
    return out;
}

}  // namespace tolvex
