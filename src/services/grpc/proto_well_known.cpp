// The google/protobuf files that imports get from the program, never from the workspace.
#include <cstring>

#include "services/grpc/proto_parser.h"

namespace tolvex {

namespace {

// One import path paired with the full source text served for it. Both pointers refer to string
// literals, which live as long as the program, so nothing has to be freed.
struct BuiltIn {
    const char* path;
    const char* text;
};

// Each text is ordinary .proto source. In the struct.proto entry, Value names Struct, ListValue
// and NullValue, the last two declared only further down, so whatever reads these texts has to
// accept a type used before its declaration.
constexpr BuiltIn kBuiltIns[] = {
    {"google/protobuf/empty.proto", R"(syntax = "proto3";
package google.protobuf;
message Empty {}
)"},
    {"google/protobuf/timestamp.proto", R"(syntax = "proto3";
package google.protobuf;
message Timestamp {
  int64 seconds = 1;
  int32 nanos = 2;
}
)"},
    {"google/protobuf/duration.proto", R"(syntax = "proto3";
package google.protobuf;
message Duration {
  int64 seconds = 1;
  int32 nanos = 2;
}
)"},
    {"google/protobuf/wrappers.proto", R"(syntax = "proto3";
package google.protobuf;
message DoubleValue { double value = 1; }
message FloatValue { float value = 1; }
message Int64Value { int64 value = 1; }
message UInt64Value { uint64 value = 1; }
message Int32Value { int32 value = 1; }
message UInt32Value { uint32 value = 1; }
message BoolValue { bool value = 1; }
message StringValue { string value = 1; }
message BytesValue { bytes value = 1; }
)"},
    {"google/protobuf/struct.proto", R"(syntax = "proto3";
package google.protobuf;
message Struct {
  map<string, Value> fields = 1;
}
message Value {
  oneof kind {
    NullValue null_value = 1;
    double number_value = 2;
    string string_value = 3;
    bool bool_value = 4;
    Struct struct_value = 5;
    ListValue list_value = 6;
  }
}
enum NullValue {
  NULL_VALUE = 0;
}
message ListValue {
  repeated Value values = 1;
}
)"},
    {"google/protobuf/field_mask.proto", R"(syntax = "proto3";
package google.protobuf;
message FieldMask {
  repeated string paths = 1;
}
)"},
    {"google/protobuf/any.proto", R"(syntax = "proto3";
package google.protobuf;
message Any {
  string type_url = 1;
  bytes value = 2;
}
)"},
};

}  // namespace

// A linear scan is enough for a table this short. The path must match an entry exactly, including
// case and the google/protobuf/ prefix, so "empty.proto" alone gives null.
const char* builtInProtoText(const std::string& importPath) {
    for (const auto& b : kBuiltIns) {
        if (importPath == b.path) return b.text;
    }
    // Callers must test for null before building a std::string from the result.
    return nullptr;
}

}  // namespace tolvex
