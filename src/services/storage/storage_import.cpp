// Bringing outside data into a workspace folder: one file, a backup folder, or another
// workspace's collections and environments.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "core/log.h"
#include "core/input_limits.h"
#include "core/paths.h"
#include "l10n/limit_texts.h"
#include "l10n/strings.h"
#include "models/model_json.h"
#include "services/import/openapi_import.h"
#include "services/storage/import_staging.h"
#include "services/storage/storage.h"
#include "services/storage/storage_fs.h"

namespace tolvex {

namespace {

namespace fs = std::filesystem;

// The id the application keeps for its own drafts collection; an outside file must not take it,
// or its collection would be hidden behind the drafts.
constexpr std::string_view kReservedCollectionId = "__drafts__";

bool has(const Json& object, std::string_view key) { return object.is_object() && object.contains(key); }

bool isCollectionForFile(const Json& o) {
    // Either key is enough whatever its value, but "info" on its own must be a non-empty object:
    // {"info": {}} is not a collection here.
    if (has(o, "collection") || has(o, "item")) return true;
    const Json& info = jsonMember(o, "info");
    return info.is_object() && !info.empty();
}
// The collection format before v2: requests in a flat "requests" list, folders naming them by id.
bool isCollectionV1(const Json& o) {
    return !has(o, "item") && !has(o, "info") && !has(o, "collection") && jsonMember(o, "requests").is_array();
}
// Differs from the single-file test: an empty "info" is enough, and "item" alone is not.
bool isCollectionForBackup(const Json& o) { return has(o, "collection") || has(o, "info"); }
bool isEnvironment(const Json& o) { return has(o, "environment") || has(o, "values"); }

// The direct ".json" files of a folder, index files left out, in listing order.
std::vector<std::string> jsonFilesOf(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return out;
    // If the folder cannot be opened, the iterator starts at its end and the list comes back
    // empty.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file(ec)) continue;
        // The length is checked first because size() is unsigned: for a 3-letter name, size() - 5
        // would wrap round to a huge position and compare would throw.
        if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
        if (name.size() >= 11 && name.compare(name.size() - 11, 11, "_index.json") == 0) continue;
        out.push_back(entry.path().string());
    }
    return out;
}

std::string subfolderOr(const std::string& folder, const std::string& name) {
    const std::string sub = joinPath(folder, name);
    std::error_code ec;
    return fs::is_directory(sub, ec) ? sub : folder;
}

}  // namespace

namespace {

// What the staging half reads of a file: its text, or why it is refused. A file over the limit
// is refused by its size alone, before any byte is read.
struct ImportRead {
    // At most one of the two fields is set. Both empty means the file could not be read, which the
    // single-file import answers with an empty result and the backup import with a skip note.
    std::optional<std::string> text;
    std::optional<std::string> refusal;
};

ImportRead readForImport(const std::string& file) {
    BoundedRead read = readFileTextBounded(file, Storage::kMaxFileBytes);
    if (read.tooLarge) return {std::nullopt, importTooLargeText(read.size, Storage::kMaxFileBytes)};
    return {std::move(read.text), std::nullopt};
}

bool importKnows(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// A staging folder is made on first need: an environment or a refusal writes none.
Status ensureStaging(Storage::StagedImport& staged) {
    // A non-empty path means the folder was already made, so the call can be repeated for each
    // collection and the whole import shares one folder.
    if (!staged.staging.empty()) return {};
    Result<std::string> folder = stagingFolderFor(staged.workspace);
    if (!folder) return Error{folder.error()};
    staged.staging = *folder;
    return {};
}

// Stages one collection; the staging folder goes again when that fails.
Status importStage(Storage::StagedImport& staged, Collection collection, const Storage::ImportContext& context,
                   std::size_t& written, std::size_t& total) {
    if (Status st = ensureStaging(staged); !st) return st;
    if (Status st = stageCollection(staged.staging, std::move(collection), staged, context, written, total); !st) {
        Storage::discardImport(staged);
        return st;
    }
    return {};
}

}  // namespace

// Works out what the file is and stages it without touching the workspace model. An error means
// the file was refused; success with no kind means it was unreadable or not recognised.
Result<Storage::StagedImport> Storage::stageImportFile(const ImportContext& context, const std::string& file) {
    using Kind = std::optional<std::string>;
    StagedImport staged;
    staged.workspace = context.workspace;
    if (Status st = ensureLayout(context.workspace); !st) return Error{st.error()};
    // Runs while this import has no staging folder of its own yet; ensureStaging makes that later.
    removeStagingLeftovers(context.workspace);
    const ImportRead read = readForImport(file);
    if (read.refusal) return Error{*read.refusal};
    if (!read.text) return staged;
    const std::string& text = *read.text;
    // Checked before either reader below gets the text, so excessive nesting is reported as such
    // and not as an unrecognised file.
    if (jsonNestsDeeperThan(text))
        return Error{nestedTooDeepText(str()->pick("The file", "El archivo"), kMaxJsonDepth)};
    std::size_t written = 0, total = 0;
    // Two layers: an empty outer value means the text is not for this importer and the checks go
    // on, while an inner error means it was recognised but refused. It gets the raw text, so what
    // it accepts need not pass tryDecode.
    if (auto api = importOpenApi(text)) {
        if (!*api) return Error{api->error()};
        if (Status st = importStage(staged, std::move(**api), context, written, total); !st) return Error{st.error()};
        finishStaging(staged);
        staged.kind = Kind("collection");
        return staged;
    }
    auto decoded = tryDecode(text);
    if (!decoded) return staged;
    // An array or a plain value turns into an empty object, which fails every test below and ends
    // at the last return with no kind.
    const Json object = decoded->is_object() ? std::move(*decoded) : Json::object();
    decoded.reset();
    // Comes before the environment test, which an object with both "requests" and "values" would
    // also pass.
    if (isCollectionV1(object)) {
        return Error{str()->pick("This is a Postman collection in the old v1 format, which can't be imported: "
                                 "export it again from Postman as Collection v2.1",
                                 "Es una colección de Postman en el formato antiguo v1, que no se puede importar: "
                                 "expórtala de nuevo desde Postman como Collection v2.1")};
    }
    try {
        if (isCollectionForFile(object)) {
            Collection c = Collection::fromJson(object);
            if (c.id == kReservedCollectionId) c.id = uuidV4();
            // A clash brings the collection in as a second copy: with "a" already present, an
            // incoming "a" gets a new id and the suffix on its name. A reserved id is replaced
            // above without renaming.
            if (importKnows(context.collectionIds, c.id)) {
                c.id = uuidV4();
                c.name += str()->pick(" (imported)", " (importada)");
            }
            if (Status st = importStage(staged, std::move(c), context, written, total); !st) return Error{st.error()};
            finishStaging(staged);
            staged.kind = Kind("collection");
            return staged;
        }
        if (isEnvironment(object)) {
            Environment env = Environment::fromJson(object);
            // An environment whose id is already present is left out and the existing one stays,
            // yet the kind is still reported. Environments wait in memory and need no staging
            // folder.
            if (!importKnows(context.environmentIds, env.id)) staged.environments.push_back(std::move(env));
            staged.kind = Kind("environment");
            return staged;
        }
    } catch (const ModelFormatError& e) {
        // A file of the right kind with a value the model refuses: said, not raised.
        discardImport(staged);
        return Error{e.what()};
    }
    return staged;
}

// Unlike the single-file import, a bad file here costs only itself; an error is returned only when
// the layout or the staging folder cannot be made.
Result<Storage::StagedImport> Storage::stageImportBackup(const ImportContext& context, const std::string& folder) {
    StagedImport staged;
    staged.workspace = context.workspace;
    staged.backup = true;
    if (Status st = ensureLayout(context.workspace); !st) return Error{st.error()};
    removeStagingLeftovers(context.workspace);
    // Working copies that grow as files are accepted, so duplicates inside the backup are caught
    // as well: of two files with id "a", the first is staged and the second passed over.
    std::vector<std::string> collectionIds = context.collectionIds;
    std::vector<std::string> environmentIds = context.environmentIds;
    std::size_t written = 0, total = 0;
    // Each file is read, checked and staged on its own: one that cannot be is skipped, and the
    // user is told which and why.
    const auto skip = [&staged](const std::string& file, const std::string& why) {
        qCWarning(lcStorage, "backup file skipped: %s: %s", file.c_str(), why.c_str());
        // The user's note carries just the file name; the full path goes to the log.
        staged.skipped.push_back(fs::path(file).filename().string() + ": " + why);
    };
    const auto readObject = [&skip](const std::string& file) -> std::optional<Json> {
        const ImportRead read = readForImport(file);
        if (read.refusal) {
            skip(file, *read.refusal);
            return std::nullopt;
        }
        if (!read.text) {
            skip(file, str()->pick("the file can't be read", "no se puede leer el archivo"));
            return std::nullopt;
        }
        std::optional<Json> json = tryDecode(*read.text);
        if (!json) {
            skip(file, jsonNestsDeeperThan(*read.text)
                           ? nestedTooDeepText(str()->pick("The file", "El archivo"), kMaxJsonDepth)
                           : str()->pick("not valid JSON", "no es JSON válido"));
            return std::nullopt;
        }
        return json->is_object() ? std::move(*json) : Json::object();
    };
    // Without a "collections" subfolder the backup folder itself is read, and the same may happen
    // for environments. Both loops can then see the same files, which is why one of the other kind
    // is passed over without a note.
    for (const std::string& file : jsonFilesOf(subfolderOr(folder, "collections"))) {
        const std::optional<Json> object = readObject(file);
        if (!object || !isCollectionForBackup(*object)) continue;
        try {
            Collection c = Collection::fromJson(*object);
            if (c.id == kReservedCollectionId) c.id = uuidV4();
            if (importKnows(collectionIds, c.id)) continue;  // the existing one wins
            // Recorded before the collection is moved into stageCollection below, after which c.id
            // can no longer be relied on.
            collectionIds.push_back(c.id);
            if (Status st = ensureStaging(staged); !st) return Error{st.error()};
            // Calls stageCollection directly, because importStage discards the whole import on
            // failure and would take the collections staged so far with it.
            if (Status st = stageCollection(staged.staging, std::move(c), staged, context, written, total); !st)
                skip(file, st.error());
        } catch (const std::exception& e) {
            skip(file, e.what());
        }
    }
    for (const std::string& file : jsonFilesOf(subfolderOr(folder, "environments"))) {
        const std::optional<Json> object = readObject(file);
        if (!object || !isEnvironment(*object)) continue;
        try {
            Environment env = Environment::fromJson(*object);
            if (importKnows(environmentIds, env.id)) continue;
            environmentIds.push_back(env.id);
            staged.environments.push_back(std::move(env));
        } catch (const std::exception& e) {
            skip(file, e.what());
        }
    }
    finishStaging(staged);
    return staged;
}

namespace {

// Copies just the ids, so staging can detect clashes without holding the workspace; the model
// itself is needed again only at commitImport.
Storage::ImportContext importContextOf(const std::string& w, const Workspace& workspace) {
    Storage::ImportContext context;
    context.workspace = w;
    for (const Collection& c : workspace.collections) context.collectionIds.push_back(c.id);
    for (const Environment& e : workspace.environments) context.environmentIds.push_back(e.id);
    return context;
}

}  // namespace

Result<std::optional<std::string>> Storage::importFile(const std::string& w, const std::string& file,
                                                       Workspace& workspace) {
    Result<StagedImport> staged = stageImportFile(importContextOf(w, workspace), file);
    if (!staged) return Error{staged.error()};
    // Copied out before commitImport is given the staged import. An unrecognised file goes through
    // the commit too and comes back as an empty kind.
    const std::optional<std::string> kind = staged->kind;
    if (Result<int> landed = commitImport(*staged, workspace); !landed) return Error{landed.error()};
    return kind;
}

Result<int> Storage::importBackup(const std::string& w, const std::string& folder, Workspace& workspace) {
    Result<StagedImport> staged = stageImportBackup(importContextOf(w, workspace), folder);
    if (!staged) return Error{staged.error()};
    return commitImport(*staged, workspace);
}

namespace {

// A link whose target lies outside the folder being copied: its content (a key, another
// folder of the user) must not be copied into a shared workspace.
bool linksOutside(const fs::directory_entry& entry, const fs::path& root) {
    std::error_code ec;
    // Anything that is not a link is accepted without comparing paths, so the test relies on being
    // asked for each entry on the way down.
    return entry.is_symlink(ec) && !isInsideFolder(entry.path().string(), root.string());
}

// Links inside the copied folder are followed (a working link counts as what it points to), so a
// folder already being copied further up is skipped: a link loop cannot make the copy run forever.
void copyTree(const fs::path& from, const fs::path& to, const fs::path& root, std::vector<fs::path>& chain) {
    // The canonical path makes a link and its target compare equal: if a/loop points to a, it
    // resolves to a, which is in the chain, and is skipped before a folder is created for it.
    // These calls throw on failure, leaving what was already copied in place.
    const fs::path real = fs::canonical(from);
    if (std::find(chain.begin(), chain.end(), real) != chain.end()) return;
    chain.push_back(real);
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from)) {
        const std::string name = entry.path().filename().string();
        if (name == ".DS_Store") continue;
        // Must come before is_directory and is_regular_file, which follow links and would treat an
        // outside target as ordinary content.
        if (linksOutside(entry, root)) {
            qCWarning(lcStorage, "not copied, a link out of %s: %s", root.c_str(), entry.path().c_str());
            continue;
        }
        if (entry.is_directory()) copyTree(entry.path(), to / name, root, chain);
        else if (entry.is_regular_file()) fs::copy_file(entry.path(), to / name, fs::copy_options::overwrite_existing);
    }
    // The chain holds only the folders above the current one, so two sibling links to the same
    // folder each get their copy; only a folder inside itself is skipped.
    chain.pop_back();
}

}  // namespace

void Storage::_copyTreeSync(const std::string& from, const std::string& to) {
    std::vector<fs::path> chain;
    copyTree(from, to, from, chain);
}

// Returns the number of direct entries copied, not of files: a collection folder with 20 requests
// adds 1.
int Storage::mergeWorkspaceData(const std::string& source, const std::string& target) {
    int count = 0;
    for (const char* name : {"collections", "environments"}) {
        const fs::path from = fs::path(source) / name;
        std::error_code ec;
        if (!fs::is_directory(from, ec)) continue;
        const fs::path to = fs::path(target) / name;
        fs::create_directories(to);
        for (const auto& entry : fs::directory_iterator(from)) {
            const std::string entryName = entry.path().filename().string();
            // rfind with position 0 looks only at the first character, so this skips names
            // starting with a dot. It applies to direct entries; copyTree leaves out only
            // .DS_Store further down.
            if (entryName.rfind('.', 0) == 0) continue;
            // symlink_status does not follow links, so a broken link in the target also counts as
            // taken and is left alone.
            if (fs::exists(fs::symlink_status(to / entryName))) continue;  // nothing is overwritten
            if (linksOutside(entry, source)) {
                qCWarning(lcStorage, "not merged, a link out of %s: %s", source.c_str(), entry.path().c_str());
                continue;
            }
            if (entry.is_directory()) {
                std::vector<fs::path> chain;
                // The root is the whole source workspace, not this entry, so a link from one
                // collection to another place in the same workspace is still followed.
                copyTree(entry.path(), to / entryName, source, chain);
            } else if (entry.is_regular_file()) {
                fs::copy_file(entry.path(), to / entryName);
            } else {
                continue;  // a broken link or something that is neither
            }
            ++count;
        }
    }
    return count;
}

// Counts direct entries by name alone, whatever they are, so the figure can exceed what
// mergeWorkspaceData copies: a broken link counts here but not there.
int Storage::countWorkspaceItems(const std::string& folder) {
    int count = 0;
    for (const char* name : {"collections", "environments"}) {
        std::error_code ec;
        const fs::path dir = fs::path(folder) / name;
        if (!fs::is_directory(dir, ec)) continue;
        for (const auto& entry : fs::directory_iterator(dir, ec))
            if (entry.path().filename().string().rfind('.', 0) != 0) ++count;
    }
    return count;
}

}  // namespace tolvex
