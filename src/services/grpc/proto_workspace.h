#pragma once
// Finding .proto files for a parse: the entry file and its imports are read only from inside the
// workspace folder, so a path with ".." or a symbolic link cannot make the parser read other files.
#include <optional>
#include <string>

#include "services/grpc/proto_parser.h"

namespace tolvex {

// The workspace folder joined with `protoPath` when that names an existing file inside the
// folder; none otherwise (missing, a folder, or outside the workspace).
std::optional<std::string> workspaceProtoFile(const std::string& workspaceDir, const std::string& protoPath);

// The import loader of a parse of `protoPath`: an import path is tried under the workspace folder,
// then beside the entry file; the first existing file inside the workspace gives the text.
ProtoLoader workspaceProtoLoader(const std::string& workspaceDir, const std::string& protoPath);

}  // namespace tolvex
