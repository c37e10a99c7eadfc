#include "services/grpc/proto_workspace.h"

#include <QFileInfo>
#include <QString>

#include "core/paths.h"

namespace tolvex {

namespace {

bool isFileInside(const std::string& path, const std::string& folder) {
    if (!isInsideFolder(path, folder)) return false;
    return QFileInfo(QString::fromStdString(path)).isFile();
}

std::string parentDir(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::optional<std::string> workspaceProtoFile(const std::string& workspaceDir, const std::string& protoPath) {
    if (workspaceDir.empty() || protoPath.empty()) return std::nullopt;
    const std::string path = joinPath(workspaceDir, protoPath);
    if (!isFileInside(path, workspaceDir)) return std::nullopt;
    return path;
}

ProtoLoader workspaceProtoLoader(const std::string& workspaceDir, const std::string& protoPath) {
    const std::string entryDir = parentDir(joinPath(workspaceDir, protoPath));
    return [workspaceDir, entryDir](const std::string& importPath) -> std::optional<std::string> {
        if (workspaceDir.empty() || importPath.empty()) return std::nullopt;
        for (const std::string& candidate : {joinPath(workspaceDir, importPath), joinPath(entryDir, importPath)}) {
            if (isFileInside(candidate, workspaceDir)) {
                if (auto text = readFileText(candidate)) return text;
            }
        }
        return std::nullopt;
    };
}

}  // namespace tolvex
