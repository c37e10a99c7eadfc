// The JSON-protobuf codec over one schema that reaches every shape: nested and recursive
// messages, maps, oneofs, repeated and packed fields, enums and the well-known types. The first
// byte chooses the direction: JSON to wire bytes (then back), or wire bytes to JSON.
#include "fuzz_input.h"
#include "services/grpc/proto_codec.h"
#include "services/grpc/proto_parser.h"

namespace {

constexpr const char* kSchema = R"(
syntax = "proto3";
package fz;
import "google/protobuf/timestamp.proto";
import "google/protobuf/duration.proto";
import "google/protobuf/struct.proto";
import "google/protobuf/wrappers.proto";
import "google/protobuf/any.proto";
import "google/protobuf/empty.proto";
import "google/protobuf/field_mask.proto";
enum Colour { RED = 0; GREEN = 1; BLUE = 2; }
message Node {
  string name = 1;
  repeated Node children = 2;
  map<string, Node> byName = 3;
  oneof pick { int32 small = 4; string label = 5; Node other = 6; }
  Colour colour = 7;
  repeated int64 numbers = 8;
  repeated sint32 zig = 9;
  bytes blob = 10;
  double d = 11; float f = 12; fixed32 f32 = 13; fixed64 f64 = 14; sfixed64 sf64 = 15;
  bool flag = 16; uint64 big = 17;
  google.protobuf.Timestamp at = 20;
  google.protobuf.Duration took = 21;
  google.protobuf.Struct meta = 22;
  google.protobuf.Value any_value = 23;
  google.protobuf.ListValue list = 24;
  google.protobuf.StringValue wrapped = 25;
  google.protobuf.Int64Value wrapped_int = 26;
  google.protobuf.Any packed = 27;
  google.protobuf.Empty nothing = 28;
  google.protobuf.FieldMask mask = 29;
  map<int32, Colour> colours = 30;
}
)";

const tolvex::ProtoSet& schema() {
    static const tolvex::ProtoSet set = tolvex::parseProtoSet(kSchema, nullptr, "fuzz.proto");
    return set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvex;
    if (size == 0) return 0;
    const std::string_view rest = fuzz::asText(data + 1, size - 1);
    try {
        if (data[0] & 1) {
            (void)decodeMessage(schema(), ".fz.Node", rest);
        } else if (auto json = tryDecode(rest)) {
            const std::string wire = encodeMessage(schema(), ".fz.Node", *json);
            (void)decodeMessage(schema(), ".fz.Node", wire);
        }
    } catch (const ProtoCodecException&) {
    }
    return 0;
}
