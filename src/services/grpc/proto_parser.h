#pragma once
// Reads a .proto file and everything it imports, as source text, into one ProtoSet. Parsing is a
// pure function of the texts: the caller's loader supplies each import's text. A subset of the
// proto2/proto3 language: messages, nested messages and enums, oneof, map<K,V> fields and
// services; options, reserved ranges and extensions are skipped.
#include <functional>
#include <optional>
#include <string>

#include "services/grpc/proto_model.h"

namespace tolvex {

// Import path (as written in the import statement) -> that file's text, or none when not found.
using ProtoLoader = std::function<std::optional<std::string>(const std::string& importPath)>;

// `fileName` is the name reported in errors of the entry file (the workspace-relative path).
// Throws ProtoParseException.
ProtoSet parseProtoSet(const std::string& source, const ProtoLoader& loader, const std::string& fileName);

// The text the program holds for a google/protobuf import path, or null when it holds none.
const char* builtInProtoText(const std::string& importPath);

}  // namespace tolvex
