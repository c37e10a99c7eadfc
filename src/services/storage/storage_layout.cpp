// Workspace folders: discovery under a root, the files a new workspace gets, the display name,
// update information and the conversion of single-file collections.
#include <QDir>
#include <QtConcurrent/QtConcurrent>

#include <algorithm>

#include "core/paths.h"
#include "core/text_util.h"
#include "models/model_json.h"
#include "services/storage/storage.h"
#include "services/storage/storage_fs.h"
#include "core/worker_pool.h"

namespace tolvex {

namespace {

// "*.tmp~": the temporary copy of an atomic write, left behind only by a crash, never shared.
constexpr const char* kGitignore = "# Tolvex\n.DS_Store\n*.tmp~\n";
// What earlier versions wrote; such a file, still untouched, is brought up to date.
constexpr const char* kOldGitignore = "# Tolvex\n.DS_Store\n";
// Added before a folder's first commit, so that a folder picked by mistake (a home folder, a
// project with its keys) shares nothing hidden or secret. Hidden entries are caught at any depth;
// the workspace's own JSON files (whose names come from what the user typed, so may begin with
// "." or "id_") are taken back in, after every rule that could drop them.
constexpr const char* kPrivateRulesHeading =
    "# Hidden files and folders, and common secret files, stay out of the repository";
constexpr const char* kPrivateRules =
    "# Hidden files and folders, and common secret files, stay out of the repository\n"
    ".*\n"
    "!.gitignore\n"
    ".env*\n"
    ".ssh/\n"
    "*.pem\n"
    "*.key\n"
    "id_*\n"
    "# The workspace's own files are always shared\n"
    "!**/collections/**/\n"
    "!**/collections/**/*.json\n"
    "!**/environments/**/*.json\n"
    "!**/flows/**/*.json\n";
constexpr const char* kReadme =
    "# Workspace de APIs (Tolvex)\n"
    "\n"
    "Colecciones en `collections/`, environments en `environments/`.\n"
    "Los valores marcados como *secret* NO se versionan aquí; viven localmente en cada máquina.\n";

}  // namespace

QFuture<Workspace> Storage::loadAsync(const std::string& w) {
    // The worker reads the same data folder (secret overlay) because appDataDir() is
    // process-wide; it shares nothing else with the UI thread.
    return QtConcurrent::run(workerPool(), [w] { return Storage::load(w); });
}

bool Storage::isWorkspaceFolder(const std::string& folder) {
    return dirExists(collectionsDir(folder)) || dirExists(environmentsDir(folder));
}

std::vector<std::string> Storage::discoverWorkspaces(const std::string& root) {
    std::vector<std::string> out;
    if (isWorkspaceFolder(root)) out.push_back(root);
    if (dirExists(root)) {
        std::vector<std::string> subs;
        for (const auto& e : storage_fs::listDir(root)) {
            if (e.name.empty() || e.name.front() == '.') continue;
            if (e.kind != storage_fs::EntryKind::Dir && e.kind != storage_fs::EntryKind::LinkToDir) continue;
            subs.push_back(joinPath(root, e.name));
        }
        std::sort(subs.begin(), subs.end(),
                  [](const auto& a, const auto& b) { return toLowerAscii(a) < toLowerAscii(b); });
        for (auto& s : subs)
            if (isWorkspaceFolder(s)) out.push_back(std::move(s));
    }
    if (out.empty()) out.push_back(root);
    return out;
}

Status Storage::ensureLayout(const std::string& w) {
    for (const std::string& dir : {collectionsDir(w), environmentsDir(w)}) {
        if (!QDir().mkpath(QString::fromStdString(dir)) || !dirExists(dir)) return Error{"cannot create " + dir};
    }
    const std::string gitignore = joinPath(w, ".gitignore");
    const std::string readme = joinPath(w, "README.md");
    if (!fileExists(gitignore) || readFileText(gitignore) == std::optional<std::string>(kOldGitignore))
        (void)writeFileAtomic(gitignore, kGitignore);
    if (!fileExists(readme)) (void)writeFileAtomic(readme, kReadme);
    return {};
}

Status Storage::keepPrivateEntriesOut(const std::string& w) {
    const std::string gitignore = joinPath(w, ".gitignore");
    const std::string current = readFileText(gitignore).value_or(std::string());
    if (current.find(kPrivateRulesHeading) != std::string::npos) return {};
    std::string text;
    if (current.empty() || current == kOldGitignore) {
        text = std::string(kGitignore) + kPrivateRules;
    } else {
        text = current;
        if (text.back() != '\n') text += '\n';
        text += kPrivateRules;
    }
    return writeFileAtomic(gitignore, text);
}

bool Storage::keptOutOfRepository(const std::string& name) {
    if (name == ".gitignore") return false;
    return name.starts_with('.') || name.starts_with("id_") || name.ends_with(".pem") || name.ends_with(".key") ||
           name.ends_with(".tmp~");
}

std::optional<std::string> Storage::rootWorkspaceName(const std::string& w) {
    const auto text = readFileText(workspaceMetaFile(w));
    if (!text) return std::nullopt;
    const auto json = tryDecode(*text);
    if (!json || !json->is_object()) return std::nullopt;
    std::string name = trimmed(textAt(*json, "name"));
    if (name.empty()) return std::nullopt;
    return name;
}

Status Storage::setRootWorkspaceName(const std::string& w, const std::string& name) {
    Json obj = Json::object();
    obj["name"] = name;
    return writeFileAtomic(workspaceMetaFile(w), prettyJson(obj));
}

std::optional<Json> Storage::readVersionInfo(const std::string& folder) {
    const auto text = readFileText(joinPath(folder, "version.json"));
    if (!text) return std::nullopt;
    Json map = asMap(tryDecode(*text).value_or(Json::object()));
    if (map.empty()) return std::nullopt;
    return map;
}

int Storage::migrateToPerRequestLayout(const std::string& w, Workspace& workspace) {
    int converted = 0;
    for (Collection& c : workspace.collections) {
        if (!c.path || c.path->size() < 5 || c.path->compare(c.path->size() - 5, 5, ".json") != 0) continue;
        if (saveCollection(w, c)) ++converted;
    }
    return converted;
}

}  // namespace tolvex
