// Wire bytes -> JSON.
#include <cstring>

#include "core/crypto.h"
#include "core/text_util.h"
#include "services/grpc/proto_codec.h"
#include "services/grpc/proto_codec_support.h"

namespace tolvex {

using protocodec::failAt;
using protocodec::failBare;
using protocodec::PathSeg;

namespace {

// Walks a byte view it does not own, so the input must outlive both the reader and the views it
// hands out. Each read checks the remaining length before moving p_, and a short input throws
// through failBare, because no JSON path is known at this level.
class Reader {
public:
    explicit Reader(std::string_view bytes)
        : p_(reinterpret_cast<const unsigned char*>(bytes.data())), end_(p_ + bytes.size()) {}

    bool atEnd() const { return p_ >= end_; }

    // Seven bits per byte, lowest group first; a set high bit announces another byte. AC 02 gives
    // 0x2C + (2 << 7) = 44 + 256 = 300.
    std::uint64_t varint() {
        std::uint64_t result = 0;
        for (int i = 0; i < 10; ++i) {
            if (p_ >= end_) failBare("varint truncado");
            const unsigned char b = *p_++;
            // Nine bytes already fill 63 bits, so the tenth can add only bit 63. A continuation
            // bit here would need an eleventh byte and is refused.
            if (i == 9) {
                result |= static_cast<std::uint64_t>(b & 0x01) << 63;
                if (b & 0x80) failBare("varint de más de 10 bytes");
                return result;
            }
            result |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) return result;
        }
        return result;
    }

    // Built by shifts from little-endian bytes, so the result does not depend on the byte order of
    // the host.
    std::uint32_t fixed32() {
        if (end_ - p_ < 4) failBare("fixed32 truncado");
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p_[i]) << (8 * i);
        p_ += 4;
        return v;
    }

    std::uint64_t fixed64() {
        if (end_ - p_ < 8) failBare("fixed64 truncado");
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p_[i]) << (8 * i);
        p_ += 8;
        return v;
    }

    // memcpy copies the bit pattern without breaking aliasing rules. Widening to double is exact,
    // so the float nearest 0.1 shows up in JSON as about 0.10000000149.
    double f32() {
        const std::uint32_t bits = fixed32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }

    double f64() {
        const std::uint64_t bits = fixed64();
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }

    // The length is compared with the bytes left before p_ + n is formed, so a huge length fails
    // instead of moving the pointer out of the buffer. The returned view points into the input.
    std::string_view lenDelimited() {
        const std::uint64_t n = varint();
        if (n > static_cast<std::uint64_t>(end_ - p_)) {
            failBare("length-delimited truncado (" + std::to_string(static_cast<std::int64_t>(n)) + " bytes)");
        }
        std::string_view view(reinterpret_cast<const char*>(p_), static_cast<size_t>(n));
        p_ += n;
        return view;
    }

    // Consumes one payload without keeping it, so the next read starts at a tag. Wire types other
    // than 0, 1, 2 and 5, such as the old groups (3 and 4), throw even under an unknown field
    // number.
    void skip(unsigned wireType) {
        switch (wireType) {
            case 0: varint(); return;
            case 1:
                if (end_ - p_ < 8) failBare("fixed64 truncado");
                p_ += 8;
                return;
            case 2: lenDelimited(); return;
            case 5:
                if (end_ - p_ < 4) failBare("fixed32 truncado");
                p_ += 4;
                return;
            default: failBare("wire type desconocido: " + std::to_string(wireType));
        }
    }

private:
    const unsigned char* p_;
    const unsigned char* end_;
};

// Numbers from 2^63 up do not fit a signed 64-bit integer and become decimal text:
// 9223372036854775808 turns into a JSON string, while 9223372036854775807 stays a number.
Json unsignedJson(std::uint64_t v) {
    if (v < (std::uint64_t{1} << 63)) return Json(static_cast<std::int64_t>(v));
    return Json(std::to_string(v));
}

// An absent entry counts as 0, because proto3 writers leave default values off the wire.
std::int64_t intEntry(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return 0;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return static_cast<std::int64_t>(it->get<double>());
}

// Turns messages into Json by mutual recursion: decodeMessage reads the tags, decodeFieldValue
// reads one value and calls back for a nested message. It keeps a reference to the set, which must
// outlive it.
class Decoder {
public:
    explicit Decoder(const ProtoSet& set) : set_(set) {}

    // Collects the fields into an object first and reshapes well-known types last. The bytes 08 96
    // 01 give tag 8, so field 1 with wire type 0, then the varint 150.
    Json decodeMessage(const ProtoMessage& msg, std::string_view bytes, const PathSeg& path) {
        const protocodec::NestingGuard guard(depth_, path);
        Json object = Json::object();
        Reader r(bytes);
        while (!r.atEnd()) {
            const std::uint64_t tag = r.varint();
            // The low three bits are the wire type, the rest the field number: 0x12 is field 2,
            // wire type 2.
            const unsigned wireType = static_cast<unsigned>(tag & 7);
            const int index = msg.fieldIndexOfNumber(tag >> 3);
            if (index < 0) {
                // The payload has to be consumed, or its first byte would be taken for the next
                // tag.
                r.skip(wireType);
                continue;
            }
            const ProtoField& f = msg.fields[static_cast<size_t>(index)];
            const PathSeg fieldPath = path.child(f.name);
            if (f.isMap) {
                // The first entry creates a null here, which then becomes an object; later entries
                // of the same field join it.
                Json& map = object[f.name];
                if (!map.is_object()) map = Json::object();
                decodeMapEntry(f, r.lenDelimited(), map, fieldPath);
            } else if (f.repeated) {
                Json& list = object[f.name];
                if (!list.is_array()) list = Json::array();
                // A length-delimited record for an element type that is not itself
                // length-delimited is a packed run. Both forms append to the same list, so a field
                // may arrive packed, unpacked or in a mix of the two.
                if (f.wireType != 2 && wireType == 2) {
                    Reader packed(r.lenDelimited());
                    while (!packed.atEnd())
                        list.push_back(decodeFieldValue(f.kind, f.scalar, f.typeIndex, f.wireType, packed, fieldPath,
                                                        f.resolvedType));
                } else {
                    list.push_back(
                        decodeFieldValue(f.kind, f.scalar, f.typeIndex, wireType, r, fieldPath, f.resolvedType));
                }
            } else {
                object[f.name] =
                    decodeFieldValue(f.kind, f.scalar, f.typeIndex, wireType, r, fieldPath, f.resolvedType);
            }
        }
        // The reshaping waits for the end of the loop because fields may come in any order, nanos
        // before seconds for instance.
        if (msg.wellKnown == ProtoWellKnown::none || msg.wellKnown == ProtoWellKnown::other) return object;
        return decodeWellKnown(msg.wellKnown, std::move(object));
    }

private:
    // A map entry travels as a small message with the key in field 1 and the value in field 2, in
    // either order, so both are held until the entry ends.
    void decodeMapEntry(const ProtoField& f, std::string_view bytes, Json& map, const PathSeg& path) {
        Reader r(bytes);
        std::string key;
        Json value;  // null when the entry holds none
        while (!r.atEnd()) {
            const std::uint64_t tag = r.varint();
            const unsigned wireType = static_cast<unsigned>(tag & 7);
            const std::uint64_t number = tag >> 3;
            if (number == 1) {
                const Json k = decodeFieldValue(ProtoFieldKind::scalar, f.keyScalar, -1,
                                                wireTypeDe(ProtoFieldKind::scalar, f.keyScalar), r, path, f.mapKey);
                // JSON object keys are text, so 42 becomes "42" and true becomes "true". A uint64
                // key from 2^63 up already arrives as text and must not pass through dump, which
                // would add quotes.
                if (k.is_string())
                    key = k.get<std::string>();
                else if (k.is_boolean())
                    key = k.get<bool>() ? "true" : "false";
                else
                    key = k.dump();
            } else if (number == 2) {
                value = decodeFieldValue(f.kind, f.scalar, f.typeIndex, wireType, r, path, f.resolvedType);
            } else {
                r.skip(wireType);
            }
        }
        // When a key repeats within the map, the last entry wins.
        map[key] = std::move(value);
    }

    // Reads one value and leaves r just behind it, which lets the packed loop call it until its
    // run is used up.
    Json decodeFieldValue(ProtoFieldKind kind, ProtoScalar scalar, int typeIndex, unsigned wireType, Reader& r,
                          const PathSeg& path, const std::string& typeName) {
        if (kind == ProtoFieldKind::message) {
            if (wireType != 2) failAt(path, "wire type " + std::to_string(wireType) + " para un message");
            const std::string_view bytes = r.lenDelimited();
            if (typeIndex < 0) failAt(path, "message desconocido " + typeName);
            return decodeMessage(set_.messages.at(static_cast<size_t>(typeIndex)).second, bytes, path);
        }
        if (kind == ProtoFieldKind::enumeration) {
            // Negative enum numbers are sign-extended to 64 bits on the wire, so the cast gives
            // back -1 and the like.
            const auto n = static_cast<std::int64_t>(r.varint());
            const ProtoEnum& e = set_.enums.at(static_cast<size_t>(typeIndex)).second;
            if (const std::string* name = e.nameRefOf(n)) return Json(*name);
            return Json(n);
        }
        switch (scalar) {
            case ProtoScalar::string: return Json(repairedUtf8(r.lenDelimited()));
            // JSON has no binary type, hence base64 text.
            case ProtoScalar::bytes: return Json(base64Encode(r.lenDelimited()));
            case ProtoScalar::boolType: return Json(r.varint() != 0);
            case ProtoScalar::doubleType: return Json(r.f64());
            case ProtoScalar::floatType: return Json(r.f32());
            // A negative int32 is sent as a sign-extended ten-byte varint, so casting all 64 bits
            // restores its sign.
            case ProtoScalar::int32:
            case ProtoScalar::int64:
            case ProtoScalar::uint32: return Json(static_cast<std::int64_t>(r.varint()));
            case ProtoScalar::uint64: return unsignedJson(r.varint());
            case ProtoScalar::fixed64: return unsignedJson(r.fixed64());
            case ProtoScalar::sint32:
            case ProtoScalar::sint64: {
                const std::uint64_t v = r.varint();
                // Undoes zigzag: the low bit selects an all-ones or all-zero mask. v = 3 gives 1 ^
                // ~0 = -2, and v = 4 gives 2 ^ 0 = 2.
                return Json(static_cast<std::int64_t>((v >> 1) ^ (~(v & 1) + 1)));
            }
            case ProtoScalar::fixed32: return Json(static_cast<std::int64_t>(r.fixed32()));
            // The step through int32 carries the sign: FF FF FF FF becomes -1, not 4294967295.
            case ProtoScalar::sfixed32: return Json(static_cast<std::int64_t>(static_cast<std::int32_t>(r.fixed32())));
            case ProtoScalar::sfixed64: return Json(static_cast<std::int64_t>(r.fixed64()));
            case ProtoScalar::none: break;
        }
        failAt(path, "tipo " + typeName + " no soportado");
    }

    // Unwraps a Value to its bare content. One with no member set becomes null, just like an
    // explicit null_value.
    static Json valueJson(Json object) {
        if (object.contains("null_value")) return nullptr;
        for (const char* key : {"number_value", "string_value", "bool_value", "struct_value", "list_value"}) {
            auto it = object.find(key);
            if (it != object.end()) return std::move(*it);
        }
        return nullptr;
    }

    // Expects the finished object of the message. Values nested in a Struct or list have been
    // unwrapped by then, since decodeMessage ran on them first, so "fields" and "values" can be
    // handed out as they are. An absent entry gets its default: an empty BoolValue gives false.
    static Json decodeWellKnown(ProtoWellKnown wkt, Json object) {
        auto entryOr = [&](const char* key, Json fallback) -> Json {
            auto it = object.find(key);
            return it == object.end() ? std::move(fallback) : std::move(*it);
        };
        switch (wkt) {
            case ProtoWellKnown::timestamp: {
                const std::int64_t seconds = intEntry(object, "seconds");
                const std::int64_t nanos = intEntry(object, "nanos");
                return Json(protocodec::formatDateTime({seconds, static_cast<std::int32_t>(nanos)}));
            }
            case ProtoWellKnown::duration: {
                // Seconds 1 and nanos 500000000 give 1.5 and the text "1.5s".
                const double d = static_cast<double>(intEntry(object, "seconds")) +
                                 static_cast<double>(intEntry(object, "nanos")) / 1e9;
                return Json(protocodec::formatDurationSeconds(d) + "s");
            }
            case ProtoWellKnown::structType: return entryOr("fields", Json::object());
            case ProtoWellKnown::value: return valueJson(std::move(object));
            case ProtoWellKnown::listValue: return entryOr("values", Json::array());
            case ProtoWellKnown::stringValue:
            case ProtoWellKnown::bytesValue: return entryOr("value", Json(""));
            case ProtoWellKnown::boolValue: return entryOr("value", Json(false));
            case ProtoWellKnown::doubleValue:
            case ProtoWellKnown::floatValue: return entryOr("value", Json(0.0));
            case ProtoWellKnown::int64Value:
            case ProtoWellKnown::uint64Value:
            case ProtoWellKnown::int32Value:
            case ProtoWellKnown::uint32Value: return entryOr("value", Json(0));
            case ProtoWellKnown::empty: return Json::object();
            default: return object;
        }
    }

    const ProtoSet& set_;
    // Kept here and not in Reader, because each nested message gets a new Reader while the depth
    // spans the whole recursion.
    int depth_ = 0;
};

}  // namespace

// The root segment carries the caller's path text, so the error paths below it start with that
// text. An unknown type name fails before any byte is read.
Json decodeValue(const ProtoSet& set, std::string_view typeName, std::string_view bytes, std::string_view path) {
    const PathSeg root{nullptr, PathSeg::Kind::root, path, 0};
    const ProtoMessage* msg = set.message(typeName);
    if (!msg) failAt(root, "message desconocido " + std::string(typeName));
    return Decoder(set).decodeMessage(*msg, bytes, root);
}

Json decodeMessage(const ProtoSet& set, std::string_view typeName, std::string_view bytes) {
    // Only the error path loses the dot: ".pkg.Msg" is looked up as it stands but reported as
    // "pkg.Msg".
    const std::string_view path = !typeName.empty() && typeName.front() == '.' ? typeName.substr(1) : typeName;
    return decodeValue(set, typeName, bytes, path);
}

}  // namespace tolvex
