/*
 * Checks a codec that turns JSON into protobuf wire bytes and back, guided by a schema parsed from
 * .proto fixtures. Small helpers render bytes as spaced hex, so each expectation can be read tag
 * by tag, and turn codec exceptions into plain strings, so refusals are compared like any other
 * result. The two main schemas are parsed once, on first use, and shared read-only by the tests.
 * Most tests pin exact bytes, exact JSON text or exact error text; the last two exchange data with
 * the protoc program, and skip themselves when it is not found.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <ctime>

#include "core/paths.h"
#include "proto_test_support.h"
#include "services/grpc/proto_codec.h"
#include "services/grpc/proto_parser.h"
#include "services/grpc/proto_workspace.h"

using namespace tolvex;

namespace {

// TOLVEX_FIXTURES_DIR has to be a string literal macro supplied by the build. The same directory
// is the import root for our parser and the -I path given to protoc, so both read the same
// schemas.
const std::string kProtoDir = std::string(TOLVEX_FIXTURES_DIR) + "/proto";

// The entry is a path relative to kProtoDir, and it is handed to the loader as well as to the
// parser, together with the file's text. A file that cannot be read throws, so the calling test
// fails with the file's name instead of running on an empty schema.
ProtoSet fixtureSet(const std::string& entry) {
    const auto text = readFileText(kProtoDir + "/" + entry);
    if (!text) throw std::runtime_error("missing fixture " + entry);
    return parseProtoSet(*text, workspaceProtoLoader(kProtoDir, entry), entry);
}

// The function-local static is parsed on the first call and reused after that. If parsing throws,
// the static stays uninitialised and the next caller tries again, so each test that needs the
// schema reports the failure.
const ProtoSet& orders() {
    static const ProtoSet set = fixtureSet("shop/orders.proto");
    return set;
}

const ProtoSet& scalars() {
    static const ProtoSet set = fixtureSet("scalars.proto");
    return set;
}

// Gives lowercase pairs with one space between them and none at the ends, so empty input gives ""
// and results compare directly with the literals in the tests. Iterating as unsigned char matters:
// a negative char would make c >> 4 a negative index into digits.
std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Inverse of hex(). It reads digits and lowercase a-f only, with no validation, so the test
// literals must keep to that form.
std::string unhex(std::string_view text) {
    std::string out;
    // Holds the pending high nibble, with -1 meaning none. For "7a" the first digit stores 7, then
    // the second appends 7 * 16 + 10 = 0x7a and resets it.
    int acc = -1;
    for (char c : text) {
        if (c == ' ') continue;
        const int v = c <= '9' ? c - '0' : c - 'a' + 10;
        if (acc < 0) {
            acc = v;
        } else {
            out += static_cast<char>(acc * 16 + v);
            acc = -1;
        }
    }
    return out;
}

// Type names carry a leading dot, as in ".Scalars", while the codec's error texts show them
// without it. Text that is not valid JSON throws from Json::parse before the codec is reached.
std::string encodeHex(const ProtoSet& set, const std::string& type, const std::string& json) {
    return hex(encodeMessage(set, type, Json::parse(json)));
}

Json decodeHex(const ProtoSet& set, const std::string& type, const std::string& bytesHex) {
    return decodeMessage(set, type, unhex(bytesHex));
}

// The codec error text for encoding `json` as `type`, or "" when it encodes.
std::string encodeError(const ProtoSet& set, const std::string& type, const std::string& json) {
    // The encoded bytes are discarded because only the outcome matters here. Nothing but
    // ProtoCodecException is caught, so a JSON parse failure or other error escapes and fails the
    // test instead of being taken for a codec message.
    try {
        encodeMessage(set, type, Json::parse(json));
    } catch (const ProtoCodecException& e) {
        return e.message;
    }
    return "";
}

// Same convention as encodeError: "" means the bytes decoded without an error.
std::string decodeError(const ProtoSet& set, const std::string& type, const std::string& bytesHex) {
    try {
        decodeHex(set, type, bytesHex);
    } catch (const ProtoCodecException& e) {
        return e.message;
    }
    return "";
}

}  // namespace

// A JSON key may be the proto name or its lowerCamelCase form, but case still counts, so "fint32"
// is refused. The tag 18 is field 3 with wire type 0 (3 * 8 + 0 = 24 = 0x18), and 68 is field 13
// in the same way.
TEST(ProtoCodec, FieldNamesNullsAndOrder) {
    EXPECT_EQ(encodeHex(scalars(), ".Scalars", R"({"fInt32": 5})"), "18 05");
    EXPECT_EQ(encodeHex(scalars(), ".Scalars", R"({"f_int32": 5})"), "18 05");
    EXPECT_EQ(encodeError(scalars(), ".Scalars", R"({"fint32": 5})"),
              "Scalars: campo desconocido 'fint32' (no está en el .proto)");
    // null means the field is absent and writes nothing, while an explicit false is still written
    // as 68 00.
    EXPECT_EQ(encodeHex(scalars(), ".Scalars", R"({"f_string": null, "f_bool": false})"), "68 00");
    // JSON order, not field-number order; defaults are still written.
    EXPECT_EQ(encodeHex(scalars(), ".Scalars", R"({"f_bool": true, "f_int32": 0})"), "68 01 18 00");
    // Decoding keys are proto names in wire order.
    EXPECT_EQ(decodeHex(scalars(), ".Scalars", "68 01 18 00").dump(), R"({"f_bool":true,"f_int32":0})");
}

// Numbers and enums are written packed, strings and messages one tag per element. Field 16 shows
// the difference: 82 01 is 130 = 16 * 8 + 2, the packed form, and 80 01 is 128 = 16 * 8 + 0, a
// single unpacked varint.
TEST(ProtoCodec, RepeatedFieldsPackScalarsAndAcceptBothForms) {
    EXPECT_EQ(encodeHex(scalars(), ".Scalars", R"({"r_int32": [1, 2, 3]})"), "82 01 03 01 02 03");
    // An empty list leaves no bytes at all, so it cannot be told from an absent field after
    // decoding.
    EXPECT_EQ(encodeHex(scalars(), ".Scalars", R"({"r_int32": []})"), "");
    EXPECT_EQ(encodeHex(scalars(), ".Scalars", R"({"r_string": ["a", "b"]})"), "8a 01 01 61 8a 01 01 62");
    EXPECT_EQ(encodeHex(scalars(), ".Scalars", R"({"r_color": ["GREEN", 2]})"), "9a 01 02 01 02");
    // An empty message inside a list must still be written, as a tag with length 0, or the element
    // count would change.
    EXPECT_EQ(encodeHex(scalars(), ".Scalars", R"({"inners": [{"name": "x"}, {}]})"), "b2 01 03 0a 01 78 b2 01 00");
    const Json expected = Json::parse(R"({"r_int32": [1, 2, 7]})");
    EXPECT_EQ(decodeHex(scalars(), ".Scalars", "80 01 01 80 01 02 80 01 07"), expected);
    // Packed and unpacked runs of the same field may be mixed in one message; the values are
    // appended in wire order.
    EXPECT_EQ(decodeHex(scalars(), ".Scalars", "82 01 02 01 02 80 01 07"), expected);
    EXPECT_EQ(decodeHex(scalars(), ".Scalars", "9a 01 02 01 05").dump(), R"({"r_color":["GREEN",5]})");
    EXPECT_EQ(encodeError(scalars(), ".Scalars", R"({"r_int32": 1})"), "Scalars.r_int32: se esperaba una lista");
    EXPECT_EQ(encodeError(scalars(), ".Scalars", R"({"r_int32": [1, "x"]})"), "Scalars.r_int32[1]: se esperaba entero");
}

// Each case is encoded and its bytes are then decoded, so both directions are pinned.
// 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through floating point
// would show up as a changed last byte.
TEST(ProtoCodec, IntegersKeepAll64Bits) {
    struct Case {
        const char* json;
        const char* bytes;
        const char* decoded;
    };
    // Unsigned values above the int64 maximum decode to strings, smaller ones to numbers. A
    // negative int32 is sign-extended to 64 bits and so takes ten varint bytes, while sint32 uses
    // zigzag, where -1 becomes 1. Text is accepted for numbers, including hex, and 3.0 counts as
    // an integer because it has no fraction.
    const Case cases[] = {
        {R"({"f_int64": "9007199254740993"})", "20 81 80 80 80 80 80 80 10", R"({"f_int64":9007199254740993})"},
        {R"({"f_int64": 9007199254740993})", "20 81 80 80 80 80 80 80 10", R"({"f_int64":9007199254740993})"},
        {R"({"f_uint64": "18446744073709551615"})", "30 ff ff ff ff ff ff ff ff ff 01",
         R"({"f_uint64":"18446744073709551615"})"},
        {R"({"f_uint64": 18446744073709551615})", "30 ff ff ff ff ff ff ff ff ff 01",
         R"({"f_uint64":"18446744073709551615"})"},
        {R"({"f_int32": -1})", "18 ff ff ff ff ff ff ff ff ff 01", R"({"f_int32":-1})"},
        {R"({"f_int32": "0x10"})", "18 10", R"({"f_int32":16})"},
        {R"({"f_int32": 3.0})", "18 03", R"({"f_int32":3})"},
        {R"({"f_uint32": 4294967295})", "28 ff ff ff ff 0f", R"({"f_uint32":4294967295})"},
        {R"({"f_sint32": -1})", "38 01", R"({"f_sint32":-1})"},
        {R"({"f_sint64": "-9223372036854775808"})", "40 ff ff ff ff ff ff ff ff ff 01",
         R"({"f_sint64":-9223372036854775808})"},
        {R"({"f_fixed32": 4294967295})", "4d ff ff ff ff", R"({"f_fixed32":4294967295})"},
        {R"({"f_fixed64": "18446744073709551615"})", "51 ff ff ff ff ff ff ff ff",
         R"({"f_fixed64":"18446744073709551615"})"},
        {R"({"f_sfixed32": -2})", "5d fe ff ff ff", R"({"f_sfixed32":-2})"},
        {R"({"f_sfixed64": -2})", "61 fe ff ff ff ff ff ff ff", R"({"f_sfixed64":-2})"},
        {R"({"f_double": 1.5})", "09 00 00 00 00 00 00 f8 3f", R"({"f_double":1.5})"},
        {R"({"f_double": "1.5"})", "09 00 00 00 00 00 00 f8 3f", R"({"f_double":1.5})"},
        {R"({"f_float": 1.5})", "15 00 00 c0 3f", R"({"f_float":1.5})"},
        {R"({"f_bool": true})", "68 01", R"({"f_bool":true})"},
        {R"({"f_string": "añ"})", "72 03 61 c3 b1", R"({"f_string":"añ"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeHex(scalars(), ".Scalars", c.json), c.bytes) << c.json;
        EXPECT_EQ(decodeHex(scalars(), ".Scalars", c.bytes).dump(), c.decoded) << c.json;
    }
    // Malformed UTF-8 in a received string is replaced, never passed through.
    EXPECT_EQ(decodeHex(scalars(), ".Scalars", "72 02 61 ff").dump(), "{\"f_string\":\"a\xEF\xBF\xBD\"}");
}

// Enums are accepted by name or number. On decoding, a number the enum does not define stays a
// number, as with 7 here, so no data is lost.
TEST(ProtoCodec, EnumsAndBytes) {
    EXPECT_EQ(encodeHex(scalars(), ".Scalars", R"({"color": "GREEN"})"), "a0 01 01");
    EXPECT_EQ(encodeHex(scalars(), ".Scalars", R"({"color": 1})"), "a0 01 01");
    EXPECT_EQ(encodeError(scalars(), ".Scalars", R"({"color": "PURPLE"})"),
              "Scalars.color: 'PURPLE' no es un valor de .Color");
    EXPECT_EQ(encodeError(scalars(), ".Scalars", R"({"color": true})"),
              "Scalars.color: 'true' no es un valor de .Color");
    EXPECT_EQ(decodeHex(scalars(), ".Scalars", "a0 01 07").dump(), R"({"color":7})");
    EXPECT_EQ(decodeHex(scalars(), ".Scalars", "a0 01 02").dump(), R"({"color":"BLUE"})");

    // URL-safe alphabet without padding is accepted; decoding gives standard Base64 with padding.
    EXPECT_EQ(encodeHex(scalars(), ".Scalars", R"({"f_bytes": "-_8"})"), "7a 02 fb ff");
    EXPECT_EQ(encodeHex(scalars(), ".Scalars", R"({"f_bytes": "+/8="})"), "7a 02 fb ff");
    EXPECT_EQ(decodeHex(scalars(), ".Scalars", "7a 02 fb ff").dump(), R"({"f_bytes":"+/8="})");
    // One Base64 character carries only 6 bits, too few for a byte. In the next case the fault is
    // data that follows the padding.
    EXPECT_EQ(encodeError(scalars(), ".Scalars", R"({"f_bytes": "a"})"), "Scalars.f_bytes: base64 inválido");
    EXPECT_EQ(encodeError(scalars(), ".Scalars", R"({"f_bytes": "ab=c"})"), "Scalars.f_bytes: base64 inválido");
}

// On the wire each map entry is a small message with the key as field 1 and the value as field 2.
// For {"k": {"name": "x"}} the entry holds 0a 01 6b (3 bytes) and 12 03 0a 01 78 (5 bytes), hence
// its length of 08.
TEST(ProtoCodec, MapsEncodeEntriesAndDecodeToObjects) {
    EXPECT_EQ(encodeHex(scalars(), ".Scalars", R"({"inner_map": {"k": {"name": "x"}}})"),
              "ba 01 08 0a 01 6b 12 03 0a 01 78");
    // JSON object keys are text, so numeric and bool keys are converted from it. This key type is
    // zigzag encoded, which turns "-1" into the byte 01.
    EXPECT_EQ(encodeHex(scalars(), ".Scalars", R"({"by_signed": {"-1": "a"}})"), "c2 01 05 08 01 12 01 61");
    EXPECT_EQ(decodeHex(scalars(), ".Scalars", "c2 01 05 08 01 12 01 61").dump(), R"({"by_signed":{"-1":"a"}})");
    // A missing key is "", a missing value null; unknown entry fields are skipped.
    EXPECT_EQ(decodeHex(scalars(), ".Scalars", "ba 01 02 18 05 c2 01 02 08 02").dump(),
              R"({"inner_map":{"":null},"by_signed":{"1":null}})");
    // The second entry has only a value, and its key comes back as "" even though the key type is
    // bool.
    EXPECT_EQ(decodeHex(orders(), ".shop.orders.Order", "fa 01 04 08 01 10 07 fa 01 02 10 03").dump(),
              R"({"by_flag":{"true":7,"":3}})");
    EXPECT_EQ(encodeHex(orders(), ".shop.orders.Order", R"({"by_flag": {"true": 7}})"), "fa 01 04 08 01 10 07");
    // Integer keys take the whole 64-bit range, as integer values do.
    EXPECT_EQ(encodeHex(orders(), ".shop.orders.Order", R"({"by_id": {"18446744073709551615": ""}})"),
              "82 02 0d 08 ff ff ff ff ff ff ff ff ff 01 12 00");
    // A key that cannot be converted is reported against the map field with the key at the end of
    // the text. A bad value is reported with its key in brackets, as in labels[k].
    EXPECT_EQ(encodeError(orders(), ".shop.orders.Order", R"({"by_flag": {"yes": 1}})"),
              "shop.orders.Order.by_flag: clave bool inválida: yes");
    EXPECT_EQ(encodeError(orders(), ".shop.orders.Order", R"({"lines_by_pos": {"x": {}}})"),
              "shop.orders.Order.lines_by_pos: clave entera inválida: x");
    EXPECT_EQ(encodeError(orders(), ".shop.orders.Order", R"({"labels": {"k": 1}})"),
              "shop.orders.Order.labels[k]: se esperaba string");
    EXPECT_EQ(encodeError(orders(), ".shop.orders.Order", R"({"labels": []})"),
              "shop.orders.Order.labels: se esperaba un objeto");
}

// These two types are written as text in JSON and as seconds plus nanos on the wire. Parts that
// are zero are left out, so "0s" becomes a present but empty message, 4a 00.
TEST(ProtoCodec, TimestampsAndDurations) {
    const std::string order = ".shop.orders.Order";
    EXPECT_EQ(encodeHex(orders(), order, R"({"created_at": "2024-05-01T12:00:00Z"})"), "42 06 08 c0 dd c8 b1 06");
    // 14:00 at +02:00 is the same instant as 12:00Z, so the bytes match the line above. The next
    // case adds a space separator, a lowercase z and a zero fraction, again with the same result.
    EXPECT_EQ(encodeHex(orders(), order, R"({"createdAt": "2024-05-01T14:00:00+02:00"})"), "42 06 08 c0 dd c8 b1 06");
    EXPECT_EQ(encodeHex(orders(), order, R"({"created_at": "2024-05-01 12:00:00.000z"})"), "42 06 08 c0 dd c8 b1 06");
    // Before 1970 the seconds round down so that nanos stay non-negative: 1.5 s before the epoch
    // is stored as -2 seconds plus 500000000 nanos.
    EXPECT_EQ(encodeHex(orders(), order, R"({"created_at": "1969-12-31T23:59:58.5Z"})"),
              "42 11 08 fe ff ff ff ff ff ff ff ff 01 10 80 ca b5 ee 01");
    // The object form with the message's own fields is accepted beside the text form.
    EXPECT_EQ(encodeHex(orders(), order, R"({"created_at": {"seconds": 5}})"), "42 02 08 05");
    {
        // Without a zone the text is local time.
        const QByteArray oldTz = qgetenv("TZ");
        // POSIX zone strings count westward as positive, so XYZ+3 is three hours behind UTC and
        // 09:00 local is 12:00Z. tzset() makes the C library reread the variable.
        qputenv("TZ", "XYZ+3");
        tzset();
        EXPECT_EQ(encodeHex(orders(), order, R"({"created_at": "2024-05-01T09:00:00"})"), "42 06 08 c0 dd c8 b1 06");
        EXPECT_EQ(encodeHex(orders(), order, R"({"created_at": "20240501T0900"})"), "42 06 08 c0 dd c8 b1 06");
        // The environment belongs to the whole process, so it is put back for later tests.
        // isNull() separates a variable that was unset from one that was set but empty, and the
        // final tzset() applies the restored zone.
        if (oldTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        tzset();
    }
    EXPECT_EQ(encodeError(orders(), order, R"({"created_at": "yesterday"})"),
              "shop.orders.Order.created_at: fecha RFC3339 inválida");
    // A bare value for a message is handed on under the key "#". A number is no valid timestamp
    // text, so it ends up looked up as a field of that name, which explains the wording of the
    // error.
    EXPECT_EQ(encodeError(orders(), order, R"({"created_at": 5})"),
              "shop.orders.Order.created_at: campo desconocido '#' (no está en el .proto)");
    // An empty message means zero seconds and zero nanos, which is the epoch.
    EXPECT_EQ(decodeHex(orders(), order, "42 00").dump(), R"({"created_at":"1970-01-01T00:00:00.000Z"})");
    EXPECT_EQ(decodeHex(orders(), order, "42 0a 08 c0 dd c8 b1 06 10 90 a1 0f").dump(),
              R"({"created_at":"2024-05-01T12:00:00.000250Z"})");
    EXPECT_EQ(decodeHex(orders(), order, "42 11 08 fe ff ff ff ff ff ff ff ff 01 10 80 ca b5 ee 01").dump(),
              R"({"created_at":"1969-12-31T23:59:58.500Z"})");

    EXPECT_EQ(encodeHex(orders(), order, R"({"ttl": "1.5s"})"), "4a 08 08 01 10 80 ca b5 ee 01");
    // A negative duration carries its sign on both parts, unlike a timestamp: -0.5s is nanos =
    // -500000000 with the zero seconds omitted, not -1 second plus half a second.
    EXPECT_EQ(encodeHex(orders(), order, R"({"ttl": "-0.5s"})"), "4a 0b 10 80 b6 ca 91 fe ff ff ff ff 01");
    EXPECT_EQ(encodeHex(orders(), order, R"({"ttl": "0s"})"), "4a 00");
    EXPECT_EQ(encodeError(orders(), order, R"({"ttl": "fasts"})"),
              "shop.orders.Order.ttl: duración inválida (usa \"1.5s\")");
    EXPECT_EQ(decodeHex(orders(), order, "4a 02 08 5a").dump(), R"({"ttl":"90s"})");
    EXPECT_EQ(decodeHex(orders(), order, "4a 08 08 01 10 80 ca b5 ee 01").dump(), R"({"ttl":"1.5s"})");
    EXPECT_EQ(decodeHex(orders(), order, "4a 0b 10 80 b6 ca 91 fe ff ff ff ff 01").dump(), R"({"ttl":"-0.5s"})");
}

// Struct, Value and ListValue stand for plain JSON, so callers write and read ordinary objects,
// arrays and scalars without the wrapper messages that exist on the wire.
TEST(ProtoCodec, StructValueAndListValueAreFreeJson) {
    const std::string order = ".shop.orders.Order";
    const Json metadata = Json::parse(R"({"n": 1.5, "list": [true, null], "obj": {"s": "x", "deep": []}})");
    Json message = Json::object();
    message["metadata"] = metadata;
    const std::string bytes = encodeMessage(orders(), order, message);
    EXPECT_EQ(decodeMessage(orders(), order, bytes)["metadata"], metadata);
    // The single-entry {"fields": {...}} form is the same Struct.
    Json wrapped = Json::object();
    // It follows that an object whose single key is "fields" with an object under it loses that
    // outer level when encoded.
    wrapped["metadata"] = Json::object({{"fields", metadata}});
    EXPECT_EQ(encodeMessage(orders(), order, wrapped), bytes);

    EXPECT_EQ(encodeHex(orders(), order, R"({"extra": "hi"})"), "8a 01 04 1a 02 68 69");
    // Reading inward, 32 is the list member of Value, 0a one element, and 11 a number held as an
    // eight-byte double, here 1.0.
    EXPECT_EQ(encodeHex(orders(), order, R"({"extra": [1]})"), "8a 01 0d 32 0b 0a 09 11 00 00 00 00 00 00 f0 3f");
    EXPECT_EQ(decodeHex(orders(), order, "8a 01 04 1a 02 68 69").dump(), R"({"extra":"hi"})");
    // An explicit null member and a Value with no member set both decode to null.
    EXPECT_EQ(decodeHex(orders(), order, "8a 01 02 08 00").dump(), R"({"extra":null})");
    EXPECT_EQ(decodeHex(orders(), order, "8a 01 00").dump(), R"({"extra":null})");

    // Numbers inside these types are doubles on the wire, so the integer 1 comes back as 1.0.
    // Comparing dumped text makes that visible.
    const Json list = Json::parse(R"({"list": {"values": [{"a": 1}, {"b": [2]}]}})");
    EXPECT_EQ(decodeMessage(orders(), order, encodeMessage(orders(), order, list)).dump(),
              R"({"list":[{"a":1.0},{"b":[2.0]}]})");
    // A bare array is a ListValue as much as {"values": [...]} is.
    EXPECT_EQ(encodeHex(orders(), order, R"({"list": [1, "a"]})"), encodeHex(orders(), order, R"({"list": {"values": [1, "a"]}})"));
    EXPECT_EQ(decodeMessage(orders(), order, encodeMessage(orders(), order, Json::parse(R"({"list": [1, "a"]})"))).dump(),
              R"({"list":[1.0,"a"]})");
    EXPECT_EQ(encodeError(orders(), order, R"({"list": [{"x": [null, {}]}, true]})"), "");
}

// A wrapper type appears in JSON as its bare value, or optionally as {"value": ...}. Wrappers keep
// presence: "" gives 52 02 0a 00, a present wrapper, whereas null or a missing key gives nothing.
TEST(ProtoCodec, WrappersEmptyAndOtherWellKnownTypes) {
    const std::string order = ".shop.orders.Order";
    EXPECT_EQ(encodeHex(orders(), order, R"({"note": "hi"})"), "52 04 0a 02 68 69");
    EXPECT_EQ(encodeHex(orders(), order, R"({"note": {"value": "hi"}})"), "52 04 0a 02 68 69");
    EXPECT_EQ(encodeHex(orders(), order, R"({"note": ""})"), "52 02 0a 00");
    EXPECT_EQ(encodeError(orders(), order, R"({"note": 5})"), "shop.orders.Order.note: se esperaba string");
    EXPECT_EQ(decodeHex(orders(), order, "52 00").dump(), R"({"note":""})");
    EXPECT_EQ(encodeHex(orders(), order, R"({"big": "9007199254740993"})"), "da 01 09 08 81 80 80 80 80 80 80 10");
    // When a singular field occurs twice the last occurrence counts. The second wrapper is empty,
    // so the result is the default 0 and not the earlier number.
    EXPECT_EQ(decodeHex(orders(), order, "da 01 09 08 81 80 80 80 80 80 80 10 da 01 00").dump(), R"({"big":0})");
    EXPECT_EQ(decodeHex(orders(), order, "da 01 09 08 81 80 80 80 80 80 80 10").dump(), R"({"big":9007199254740993})");
    EXPECT_EQ(decodeHex(orders(), order, "e2 01 00 ea 01 03 0a 01 ff").dump(), R"({"flag":false,"raw":"/w=="})");

    // Well-known types also work as the top-level type, in which case the result may be a bare
    // string instead of an object.
    EXPECT_EQ(decodeMessage(orders(), ".google.protobuf.Empty", "").dump(), "{}");
    EXPECT_EQ(decodeHex(orders(), ".google.protobuf.Empty", "08 01").dump(), "{}");
    EXPECT_EQ(decodeMessage(orders(), ".google.protobuf.StringValue", "").dump(), R"("")");
    EXPECT_EQ(decodeMessage(orders(), ".google.protobuf.Timestamp", "").dump(), R"("1970-01-01T00:00:00.000Z")");
    // FieldMask, and Any below, get no special text form here; they are handled as ordinary
    // messages with their declared fields.
    EXPECT_EQ(encodeHex(orders(), order, R"({"mask": {"paths": ["a.b", "c"]}})"), "9a 01 08 0a 03 61 2e 62 0a 01 63");
    EXPECT_EQ(decodeHex(orders(), order, "9a 01 08 0a 03 61 2e 62 0a 01 63").dump(),
              R"({"mask":{"paths":["a.b","c"]}})");
    EXPECT_EQ(decodeHex(orders(), order, "d2 01 06 0a 01 74 12 01 01").dump(),
              R"({"any":{"type_url":"t","value":"AQ=="}})");

    // A bare value for a well-known message handed straight to the encoder, under "#".
    std::string out;
    encodeInto(orders(), ".google.protobuf.Timestamp", Json::parse(R"({"#": "1970-01-01T00:00:01Z"})"), out,
               "google.protobuf.Timestamp");
    EXPECT_EQ(hex(out), "08 01");
}

// Skipping an unknown field needs only its wire type, which says how many bytes to pass over. The
// tag of field 99 is 792 plus the wire type, so 98 06 is a varint, 99 06 eight bytes, 9a 06
// length-prefixed and 9d 06 four bytes.
TEST(ProtoCodec, UnknownFieldsAreSkippedAndReaderErrorsAreReported) {
    // Field 99 of each skippable wire type around a known field.
    EXPECT_EQ(decodeHex(scalars(), ".Scalars",
                        "98 06 01 99 06 01 02 03 04 05 06 07 08 18 07 9a 06 02 aa bb 9d 06 01 02 03 04")
                  .dump(),
              R"({"f_int32":7})");
    struct Case {
        const char* bytes;
        const char* expected;
    };
    // Wire types 3 and 4 are refused even on an unknown field. The ten-byte limit on a varint
    // follows from 64 bits at 7 bits per byte. Errors from the raw reader carry no field path,
    // while a wire type that does not fit the schema names the field: a8 01 is field 21 sent as a
    // varint where a message is expected.
    const Case cases[] = {
        {"9b 06", "wire type desconocido: 3"},
        {"9c 06", "wire type desconocido: 4"},
        {"18 ff", "varint truncado"},
        {"18 ff ff ff ff ff ff ff ff ff ff 01", "varint de más de 10 bytes"},
        {"72 05 61", "length-delimited truncado (5 bytes)"},
        {"a8 01 01", "Scalars.inner: wire type 0 para un message"},
        {"09 00 00", "fixed64 truncado"},
        {"4d 00", "fixed32 truncado"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeError(scalars(), ".Scalars", c.bytes), c.expected) << c.bytes;
    }
    EXPECT_EQ(decodeError(scalars(), ".Nope", ""), "Nope: message desconocido .Nope");
    try {
        decodeHex(scalars(), ".Scalars", "18 ff");
    } catch (const ProtoCodecException& e) {
        // what() puts "proto codec: " before the text, while the message member holds the text
        // alone, which is what the helpers compare.
        EXPECT_STREQ(e.what(), "proto codec: varint truncado");
    }
}

// Recursion follows the nesting of the input, so a depth limit turns very deep data into an
// ordinary codec error. Both directions are tried, since each walks its input separately.
TEST(ProtoCodec, DeepNestingFailsInsteadOfExhaustingTheStack) {
    // Scalars.inner -> Inner.back -> Scalars.inner ... built from the inside out.
    auto nested = [](int levels) {
        std::string bytes;
        for (int i = 0; i < levels; ++i)
            bytes = prototest::lengthDelimited(i % 2 == 0 ? std::string("\x12") : std::string("\xaa\x01"), bytes);
        return bytes;
    };
    // 998 is the accepted side, just below the limit of 1000 that the error text names.
    EXPECT_NO_THROW(decodeMessage(scalars(), ".Scalars", nested(998)));
    try {
        decodeMessage(scalars(), ".Scalars", nested(1200));
        FAIL() << "expected an exception";
    } catch (const ProtoCodecException& e) {
        // The path grows by one name per level, so the failure output is cut to 80 characters.
        EXPECT_TRUE(e.message.starts_with("Scalars.inner.back.inner.back")) << e.message.substr(0, 80);
        EXPECT_TRUE(e.message.ends_with(": demasiados niveles de anidamiento (más de 1000)")) << e.message;
    }

    Json deep = Json::object();
    // Each pass wraps the previous object under "a", giving 1200 levels of free JSON inside the
    // Struct field. The path in the error follows those keys.
    for (int i = 0; i < 1200; ++i) deep = Json::object({{"a", deep}});
    Json message = Json::object();
    message["metadata"] = deep;
    try {
        encodeMessage(orders(), ".shop.orders.Order", message);
        FAIL() << "expected an exception";
    } catch (const ProtoCodecException& e) {
        EXPECT_TRUE(e.message.starts_with("shop.orders.Order.metadata.a.a.a")) << e.message.substr(0, 80);
        EXPECT_TRUE(e.message.ends_with(": demasiados niveles de anidamiento (más de 1000)"));
    }
}

// Out-of-range numbers are refused, not wrapped or truncated. The error repeats the value: text
// input as it was typed, such as 0x80000000, and JSON numbers as the library prints them, so 3e9
// shows as 3000000000.0.
TEST(ProtoCodec, NumbersOutOfTheirTypesRangeAreRefused) {
    struct Case {
        const char* json;
        const char* error;  // "" when the value fits
    };
    // The pairs sit on either side of each limit, such as 2147483647 and 2147483648. For floats,
    // 3.4028234663852886e38 is the largest finite float and fits. Infinity is accepted when
    // spelled out, a literal too large for the type is not, and one too small, like 1e-400, is
    // accepted. "-0" is fine for an unsigned field because its value is zero.
    const Case cases[] = {
        {R"({"f_int32": 3000000000})", "Scalars.f_int32: 3000000000 está fuera del rango de int32"},
        {R"({"f_int32": 2147483647})", ""},
        {R"({"f_int32": -2147483648})", ""},
        {R"({"f_int32": -2147483649})", "Scalars.f_int32: -2147483649 está fuera del rango de int32"},
        {R"({"f_int32": "0x80000000"})", "Scalars.f_int32: 0x80000000 está fuera del rango de int32"},
        {R"({"f_int32": 3e9})", "Scalars.f_int32: 3000000000.0 está fuera del rango de int32"},
        {R"({"f_sint32": 2147483648})", "Scalars.f_sint32: 2147483648 está fuera del rango de sint32"},
        {R"({"f_sfixed32": -2147483649})", "Scalars.f_sfixed32: -2147483649 está fuera del rango de sfixed32"},
        {R"({"f_uint32": -1})", "Scalars.f_uint32: -1 está fuera del rango de uint32"},
        {R"({"f_uint32": 4294967296})", "Scalars.f_uint32: 4294967296 está fuera del rango de uint32"},
        {R"({"f_fixed32": 4294967296})", "Scalars.f_fixed32: 4294967296 está fuera del rango de fixed32"},
        {R"({"f_int64": 9223372036854775808})", "Scalars.f_int64: 9223372036854775808 está fuera del rango de int64"},
        {R"({"f_int64": "-9223372036854775809"})", "Scalars.f_int64: -9223372036854775809 está fuera del rango de int64"},
        {R"({"f_int64": 1e19})", "Scalars.f_int64: 1e+19 está fuera del rango de int64"},
        {R"({"f_sfixed64": "9223372036854775807"})", ""},
        {R"({"f_uint64": -1})", "Scalars.f_uint64: -1 está fuera del rango de uint64"},
        {R"({"f_uint64": "18446744073709551616"})", "Scalars.f_uint64: 18446744073709551616 está fuera del rango de uint64"},
        {R"({"f_fixed64": "-0"})", ""},
        {R"({"f_float": 1e40})", "Scalars.f_float: 1e+40 está fuera del rango de float"},
        {R"({"f_float": "-1e40"})", "Scalars.f_float: -1e40 está fuera del rango de float"},
        {R"({"f_float": 3.4028234663852886e38})", ""},
        {R"({"f_float": "Infinity"})", ""},
        {R"({"f_double": "1e400"})", "Scalars.f_double: 1e400 está fuera del rango de double"},
        {R"({"f_double": "-Infinity"})", ""},
        {R"({"f_double": "1e-400"})", ""},
        {R"({"color": 3000000000})", "Scalars.color: 3000000000 está fuera del rango de .Color"},
        {R"({"r_int32": [1, 2147483648]})", "Scalars.r_int32[1]: 2147483648 está fuera del rango de int32"},
        {R"({"by_signed": {"9223372036854775808": "a"}})",
         "Scalars.by_signed[key]: 9223372036854775808 está fuera del rango de sint64"},
    };
    for (const auto& c : cases) EXPECT_EQ(encodeError(scalars(), ".Scalars", c.json), c.error) << c.json;
    EXPECT_EQ(encodeHex(scalars(), ".Scalars", R"({"f_float": "Infinity"})"), "15 00 00 80 7f");
    // The lowest int32 is sign-extended to 64 bits before it is written, hence ten varint bytes.
    EXPECT_EQ(encodeHex(scalars(), ".Scalars", R"({"f_int32": -2147483648})"), "18 80 80 80 80 f8 ff ff ff ff 01");
    // A map key out of range is reported under the fixed word [key], since the value itself
    // already appears in the text.
    EXPECT_EQ(encodeError(orders(), ".shop.orders.Order", R"({"lines_by_pos": {"2147483648": {}}})"),
              "shop.orders.Order.lines_by_pos[key]: 2147483648 está fuera del rango de int32");
    // A wrapper reports range errors under the outer field, with no ".value" added to the path.
    EXPECT_EQ(encodeError(orders(), ".shop.orders.Order", R"({"big": 9223372036854775808})"),
              "shop.orders.Order.big: 9223372036854775808 está fuera del rango de int64");
}

// An empty object still counts as setting a oneof member, so "voucher": {} conflicts with the
// token. The error names both keys in JSON order and as the caller spelled them.
TEST(ProtoCodec, OneMemberPerOneofAndOneKeyPerField) {
    const std::string order = ".shop.orders.Order";
    EXPECT_EQ(encodeError(orders(), order, R"({"card_token": "t", "voucher": {}})"),
              "shop.orders.Order: 'card_token' y 'voucher' son del mismo oneof: solo puede ir uno");
    EXPECT_EQ(encodeError(orders(), order, R"({"voucher": {}, "cardToken": "t"})"),
              "shop.orders.Order: 'voucher' y 'cardToken' son del mismo oneof: solo puede ir uno");
    EXPECT_EQ(encodeError(orders(), order, R"({"card_token": "t", "voucher": null})"), "") << "null is absent";
    // The two spellings of one field are compared after name lookup, so using both is refused
    // rather than letting one silently win.
    EXPECT_EQ(encodeError(scalars(), ".Scalars", R"({"f_int32": 1, "fInt32": 2})"),
              "Scalars: 'f_int32' y 'fInt32' son el mismo campo");
}

// The nanos here are 95 9a ef 3a, which is 21 + 26 * 128 + 111 * 16384 + 58 * 2097152 = 123456789.
TEST(ProtoCodec, TimestampsKeepNanoseconds) {
    const std::string order = ".shop.orders.Order";
    EXPECT_EQ(encodeHex(orders(), order, R"({"created_at": "2024-05-01T12:00:00.123456789Z"})"),
              "42 0b 08 c0 dd c8 b1 06 10 95 9a ef 3a");
    // Each pair is the input and the text that comes back. The fraction is printed with three, six
    // or nine digits, whichever is the shortest that loses nothing, so .5 returns as .500 and
    // .00025 as .000250. A tenth digit is below a nanosecond and is dropped.
    const std::pair<const char*, const char*> roundTrips[] = {
        {"2024-05-01T12:00:00.123456789Z", "2024-05-01T12:00:00.123456789Z"},
        {"2024-05-01T12:00:00.000000001Z", "2024-05-01T12:00:00.000000001Z"},
        {"2024-05-01T12:00:00.1234567891Z", "2024-05-01T12:00:00.123456789Z"},
        {"2024-05-01T12:00:00.00025Z", "2024-05-01T12:00:00.000250Z"},
        {"2024-05-01T12:00:00.5Z", "2024-05-01T12:00:00.500Z"},
        {"1969-12-31T23:59:59.999999999Z", "1969-12-31T23:59:59.999999999Z"},
    };
    for (const auto& [text, decoded] : roundTrips) {
        Json message = Json::object();
        message["created_at"] = text;
        EXPECT_EQ(decodeMessage(orders(), order, encodeMessage(orders(), order, message))["created_at"], decoded) << text;
    }
}

// A path starts at the type name and adds .field for a member, [n] for a list index and [k] for a
// map key, so a nested mistake can be found in the input.
TEST(ProtoCodec, EncodingErrorTextsNameThePath) {
    struct Case {
        const char* json;
        const char* expected;
    };
    // Text is accepted for numbers but not for bools, so "true" in quotes is refused. Numeric text
    // has to be a number from end to end, which rules out "12abc".
    const Case cases[] = {
        {R"({"f_string": 5})", "Scalars.f_string: se esperaba string"},
        {R"({"f_bytes": 5})", "Scalars.f_bytes: bytes va como base64"},
        {R"({"f_bool": "true"})", "Scalars.f_bool: se esperaba bool"},
        {R"({"f_double": "abc"})", "Scalars.f_double: se esperaba número"},
        {R"({"f_float": true})", "Scalars.f_float: se esperaba número"},
        {R"({"f_int64": 1.5})", "Scalars.f_int64: se esperaba entero"},
        {R"({"f_int64": "12abc"})", "Scalars.f_int64: se esperaba entero"},
        {R"({"inner": 5})", "Scalars.inner: se esperaba un objeto"},
        {R"({"inner": {"back": {"inner": {"nme": "x"}}}})",
         "Scalars.inner.back.inner: campo desconocido 'nme' (no está en el .proto)"},
        {R"({"inners": [{}, {"name": 1}]})", "Scalars.inners[1].name: se esperaba string"},
        {R"({"inner_map": {"k": {"name": false}}})", "Scalars.inner_map[k].name: se esperaba string"},
        {R"({"r_double": [1, "x"]})", "Scalars.r_double[1]: se esperaba número"},
        {R"([1])", "Scalars: se esperaba un objeto"},
    };
    for (const auto& c : cases) EXPECT_EQ(encodeError(scalars(), ".Scalars", c.json), c.expected) << c.json;
    EXPECT_EQ(encodeError(scalars(), ".Missing", "{}"), "Missing: message desconocido .Missing");
    EXPECT_EQ(ProtoCodecException("x: y").toString(), "proto codec: x: y");
}

// ---- Against protoc ---------------------------------------------------------------------------

TEST(ProtoCodecProtoc, OurBytesDecodeWithProtoc) {
    if (prototest::protocPath().empty()) GTEST_SKIP() << "protoc not found";
    struct Case {
        const char* file;
        const char* type;
        const char* json;
        const char* text;
    };
    // Input and output differ on purpose in places. "DOLLAR" is another name for the number protoc
    // prints as USD, and the false f_bool is written by our encoder but not printed by protoc. An
    // empty coupon and a zero id are printed, because those fields track presence.
    const Case cases[] = {
        {"shop/orders.proto", "shop.orders.Order",
         R"({"id": "o-1", "status": "SHIPPED", "createdAt": "2024-05-01T12:00:00.000250Z", "ttl": "-1.5s",
             "lines": [{"sku": "A", "quantity": 2, "price": {"currency": "DOLLAR", "units": "-3", "nanos": -5},
                        "tags": ["x", "y"], "note": {"text": "n"}}],
             "labels": {"k": "v"}, "lines_by_pos": {"7": {"sku": "B"}},
             "amounts": [1, -2, "9007199254740993"], "note": "hi", "cardToken": "tok",
             "metadata": {"a": [true, null, "s", 2.5], "o": {}}, "weight": 0.25, "gift": true, "blob": "AAE=",
             "coupon": "", "big": 7, "flag": false, "by_id": {"18446744073709551615": "max"}})",
         R"(id: "o-1"
status: SHIPPED
lines {
  sku: "A"
  quantity: 2
  price {
    currency: USD
    units: -3
    nanos: -5
  }
  tags: "x"
  tags: "y"
  note {
    text: "n"
  }
}
labels {
  key: "k"
  value: "v"
}
lines_by_pos {
  key: 7
  value {
    sku: "B"
  }
}
card_token: "tok"
created_at {
  seconds: 1714564800
  nanos: 250000
}
ttl {
  seconds: -1
  nanos: -500000000
}
note {
  value: "hi"
}
metadata {
  fields {
    key: "a"
    value {
      list_value {
        values {
          bool_value: true
        }
        values {
          null_value: NULL_VALUE
        }
        values {
          string_value: "s"
        }
        values {
          number_value: 2.5
        }
      }
    }
  }
  fields {
    key: "o"
    value {
      struct_value {
      }
    }
  }
}
amounts: 1
amounts: -2
amounts: 9007199254740993
gift: true
blob: "\000\001"
weight: 0.25
coupon: ""
big {
  value: 7
}
flag {
}
by_id {
  key: 18446744073709551615
  value: "max"
}
)"},
        {"scalars.proto", "Scalars",
         R"({"f_double": -1e300, "f_float": 0.5, "f_int32": -7, "f_int64": "-9223372036854775808",
             "f_uint32": 4294967295, "f_uint64": "18446744073709551615", "f_sint32": -2147483648,
             "f_sint64": "-9223372036854775808", "f_fixed32": 4294967295, "f_fixed64": "18446744073709551615",
             "f_sfixed32": -2147483648, "f_sfixed64": "-9223372036854775808", "f_bool": false, "f_string": "ñ",
             "f_bytes": "-_8", "r_int32": [0, -1], "r_double": [1.5], "r_color": ["BLUE", 1], "color": 9,
             "by_signed": {"-5": "neg"}})",
         R"(f_double: -1e+300
f_float: 0.5
f_int32: -7
f_int64: -9223372036854775808
f_uint32: 4294967295
f_uint64: 18446744073709551615
f_sint32: -2147483648
f_sint64: -9223372036854775808
f_fixed32: 4294967295
f_fixed64: 18446744073709551615
f_sfixed32: -2147483648
f_sfixed64: -9223372036854775808
f_string: "\303\261"
f_bytes: "\373\377"
r_int32: 0
r_int32: -1
r_double: 1.5
r_color: BLUE
r_color: GREEN
color: 9
by_signed {
  key: -5
  value: "neg"
}
)"},
        {"legacy/legacy.proto", "legacy.v1.AddressBook",
         R"({"people": [{"name": "Ana", "id": 0, "phones": [{"number": "1", "type": "WORK"}], "codes": [-1, 2],
                         "flags": [true, false], "ratio": 0.5, "delta": -3, "checksum": 1,
                         "address": {"street": "Main", "kind": "KIND_WORK"}}],
             "byName": {"ana": {"name": "Ana"}}})",
         R"(people {
  name: "Ana"
  id: 0
  phones {
    number: "1"
    type: WORK
  }
  address {
    street: "Main"
    kind: KIND_WORK
  }
  codes: -1
  codes: 2
  checksum: 1
  ratio: 0.5
  delta: -3
  flags: true
  flags: false
}
by_name {
  key: "ana"
  value {
    name: "Ana"
  }
}
)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Parsed anew for each case because the schema file changes with it.
        const ProtoSet set = fixtureSet(c.file);
        // Our codec takes the type name with a leading dot; the --decode option below takes it
        // without one.
        const std::string bytes = encodeMessage(set, std::string(".") + c.type, Json::parse(c.json));
        const auto run = prototest::runProtoc(
            {"-I", QString::fromStdString(kProtoDir), QString("--decode=") + c.type, c.file}, bytes);
        // A failed run stops the whole test and shows protoc's own error output, since comparing
        // its text would tell nothing.
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.text);
    }
}

// The opposite direction: protoc encodes its text format and our decoder must produce the expected
// JSON. No bytes from our encoder are involved.
TEST(ProtoCodecProtoc, ProtocBytesDecodeToTheExpectedJson) {
    if (prototest::protocPath().empty()) GTEST_SKIP() << "protoc not found";
    struct Case {
        const char* file;
        const char* type;
        const char* text;
        const char* json;
    };
    // Our decoder keeps wire order, and protoc writes fields by number, not in the order of the
    // text. So by_flag (field 31) comes before by_id (field 32) in the expected JSON although the
    // text lists them the other way round.
    const Case cases[] = {
        {"shop/orders.proto", "shop.orders.Order",
         R"(id: "o-1" status: PENDING
            lines { sku: "A" quantity: 2 price { currency: EUR units: 1999 nanos: -5 } tags: "x" tags: "y" }
            labels { key: "k" value: "v" }
            voucher { units: 5 }
            created_at { seconds: 1714564800 nanos: 250000 }
            ttl { seconds: 90 }
            note { value: "hi" }
            amounts: [1, -2, 3]
            metadata { fields { key: "a" value { list_value { values { bool_value: true } values { null_value: NULL_VALUE } values { struct_value { fields { key: "x" value { number_value: 1.5 } } } } } } } }
            extra { string_value: "e" }
            list { values { number_value: 2 } }
            mask { paths: "a.b" }
            any { type_url: "type.googleapis.com/x" value: "\001" }
            big { value: -9 }
            raw { }
            by_id { key: 18446744073709551615 value: "max" }
            by_flag { key: true value: -1 })",
         R"({"id":"o-1","status":"PENDING","lines":[{"sku":"A","quantity":2,"price":{"currency":"EUR","units":1999,"nanos":-5},"tags":["x","y"]}],"labels":{"k":"v"},"voucher":{"units":5},"created_at":"2024-05-01T12:00:00.000250Z","ttl":"90s","note":"hi","metadata":{"a":[true,null,{"x":1.5}]},"amounts":[1,-2,3],"extra":"e","list":[2.0],"mask":{"paths":["a.b"]},"any":{"type_url":"type.googleapis.com/x","value":"AQ=="},"big":-9,"raw":"","by_flag":{"true":-1},"by_id":{"18446744073709551615":"max"}})"},
        {"scalars.proto", "Scalars",
         R"(f_double: 2.5 f_float: -0.25 f_int32: -1 f_int64: 9007199254740993 f_uint32: 4294967295
            f_uint64: 18446744073709551615 f_sint32: -3 f_sint64: -9223372036854775808 f_fixed32: 4294967295
            f_fixed64: 9223372036854775807 f_sfixed32: -2 f_sfixed64: -9 f_bool: true f_string: "\303\261"
            f_bytes: "\373\377" r_int32: [1, 2] r_string: ["a", "b"] r_color: [GREEN, BLUE] color: BLUE
            inner { name: "n" back { f_int32: 1 } } inners { } inner_map { key: "k" value { } }
            by_signed { key: -1 value: "m" })",
         R"({"f_double":2.5,"f_float":-0.25,"f_int32":-1,"f_int64":9007199254740993,"f_uint32":4294967295,"f_uint64":"18446744073709551615","f_sint32":-3,"f_sint64":-9223372036854775808,"f_fixed32":4294967295,"f_fixed64":9223372036854775807,"f_sfixed32":-2,"f_sfixed64":-9,"f_bool":true,"f_string":"ñ","f_bytes":"+/8=","r_int32":[1,2],"r_string":["a","b"],"r_color":["GREEN","BLUE"],"color":"BLUE","inner":{"name":"n","back":{"f_int32":1}},"inners":[{}],"inner_map":{"k":{}},"by_signed":{"-1":"m"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const ProtoSet set = fixtureSet(c.file);
        const auto run = prototest::runProtoc(
            {"-I", QString::fromStdString(kProtoDir), QString("--encode=") + c.type, c.file}, c.text);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Parsing and dumping the expected text evens out its spacing and escapes. Comparing dumps
        // and not values keeps key order and the difference between 2 and 2.0 part of the check.
        EXPECT_EQ(decodeMessage(set, std::string(".") + c.type, run.out).dump(), Json::parse(c.json).dump());
    }
}
