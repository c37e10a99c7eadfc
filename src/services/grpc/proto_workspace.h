#pragma once
// Finding .proto files for a parse: the entry file and its imports are read only from inside the
// workspace folder, so a path with ".." or a symbolic link cannot make the parser read other files.
#include <optional>
#include <string>
#include <vector>

#include "services/grpc/proto_parser.h"

namespace tolvex {

// The workspace folder joined with `protoPath` when that names an existing file inside the
// folder; none otherwise (missing, a folder, or outside the workspace).
std::optional<std::string> workspaceProtoFile(const std::string& workspaceDir, const std::string& protoPath);

// The import loader of a parse of `protoPath`: an import path is tried under the workspace folder,
// then beside the entry file; the first existing file inside the workspace gives the text.
ProtoLoader workspaceProtoLoader(const std::string& workspaceDir, const std::string& protoPath);

// The most folder entries one listing looks at: a huge or looping tree ends the walk early.
inline constexpr std::size_t kProtoWalkLimit = 50000;

// The .proto files of the workspace as paths relative to it, sorted. Entries whose name begins
// with "." are skipped with everything under them; symbolic links are never followed; an error
// or the entry limit ends the walk with what was found. Blocking: run it on a worker.
std::vector<std::string> listWorkspaceProtos(const std::string& workspaceDir, std::size_t limit = kProtoWalkLimit);

// The contract of a workspace .proto, parsed with its imports from inside the workspace.
struct WorkspaceProtoParse {
    std::optional<ProtoSet> set;
    bool missing = false;       // the file is not an existing file inside the workspace
    std::optional<std::string> error;  // the read or parse failure's text
};
// Blocking: run it on a worker.
WorkspaceProtoParse parseWorkspaceProto(const std::string& workspaceDir, const std::string& protoPath);

}  // namespace tolvex
