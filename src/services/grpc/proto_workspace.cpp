/*
 * Connects the .proto parser to files on disk. A parse first resolves the entry path to an
 * existing file in the workspace, reads it, and hands its text to the parser with a loader that
 * applies the same containment check to each import. Failures come back as fields of the result
 * instead of exceptions derived from std::exception. The listing is a separate, bounded walk over
 * the folder tree that shares no state with a parse.
 */
#include "services/grpc/proto_workspace.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/paths.h"

namespace tolvex {

namespace {

// The containment test comes first, so the file system is asked about the file type only for paths
// that passed it.
bool isFileInside(const std::string& path, const std::string& folder) {
    if (!isInsideFolder(path, folder)) return false;
    return QFileInfo(QString::fromStdString(path)).isFile();
}

// Gives an empty string when there is no slash: "api/a.proto" gives "api", "a.proto" gives "".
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
    // Both strings are captured by value because the loader can outlive the arguments it was made
    // from.
    return [workspaceDir, entryDir](const std::string& importPath) -> std::optional<std::string> {
        if (workspaceDir.empty() || importPath.empty()) return std::nullopt;
        // For the entry "api/a.proto", the import "b.proto" is looked for as "b.proto" in the
        // workspace, then as "api/b.proto".
        for (const std::string& candidate : {joinPath(workspaceDir, importPath), joinPath(entryDir, importPath)}) {
            if (isFileInside(candidate, workspaceDir)) {
                // A candidate that exists but gives no text does not end the search; the next one
                // is still tried.
                if (auto text = readFileText(candidate)) return text;
            }
        }
        return std::nullopt;
    };
}

std::vector<std::string> listWorkspaceProtos(const std::string& workspaceDir, std::size_t limit) {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    if (workspaceDir.empty()) return out;
    const fs::path root(workspaceDir);
    // An explicit stack instead of recursion, so the depth of the tree cannot exhaust the call
    // stack.
    std::vector<fs::path> pending{root};
    std::size_t seen = 0;
    std::error_code ec;
    while (!pending.empty()) {
        const fs::path dir = std::move(pending.back());
        pending.pop_back();
        fs::directory_iterator it(dir, fs::directory_options::none, ec);
        if (ec) break;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            // Hidden entries and folders count too, not just .proto files. With a limit of 3, the
            // fourth entry ends the walk; clearing the stack stops the outer loop as well.
            if (ec || ++seen > limit) {
                pending.clear();
                break;
            }
            const std::string name = it->path().filename().string();
            if (name.empty() || name[0] == '.') continue;
            // The entry itself, never what a link points at.
            const fs::file_status st = it->symlink_status(ec);
            if (ec) {
                pending.clear();
                break;
            }
            if (fs::is_directory(st)) {
                pending.push_back(it->path());
            } else if (fs::is_regular_file(st) && name.size() > 6 && name.compare(name.size() - 6, 6, ".proto") == 0) {
                // Under the root "/w", the file "/w/api/a.proto" is listed as "api/a.proto", with
                // forward slashes.
                out.push_back(it->path().lexically_relative(root).generic_string());
            }
        }
        // A failed increment turns the iterator into the end iterator, so the loop above can
        // finish without seeing the error; it is caught here.
        if (ec) break;
    }
    std::sort(out.begin(), out.end());
    return out;
}

WorkspaceProtoParse parseWorkspaceProto(const std::string& workspaceDir, const std::string& protoPath) {
    WorkspaceProtoParse out;
    const std::optional<std::string> file = workspaceProtoFile(workspaceDir, protoPath);
    if (!file) {
        out.missing = true;
        return out;
    }
    try {
        const std::optional<std::string> text = readFileText(*file);
        if (!text) {
            out.error = "could not read " + protoPath;
            return out;
        }
        // The set is assigned only once the parser has returned, so a throw leaves it empty and
        // fills the error instead.
        out.set = parseProtoSet(*text, workspaceProtoLoader(workspaceDir, protoPath), protoPath);
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    return out;
}

}  // namespace tolvex
