#pragma once
// The workspace folder on disk: one small JSON file per request and per folder, environments,
// flows, globals and the collection order; saving (incremental, atomic, secrets moved to the
// per-user store) and loading. Static: there are no instances. Saving runs on the UI thread;
// `load` also runs on a background worker and touches none of the saving state.
#include <QFuture>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "models/collection.h"
#include "models/environment.h"
#include "models/flow.h"
#include "models/workspace.h"
#include "services/storage/user_stores.h"

namespace tolvex {

class Storage {
public:
    static std::string collectionsDir(const std::string& w) { return w + "/collections"; }
    static std::string environmentsDir(const std::string& w) { return w + "/environments"; }
    static std::string flowsDir(const std::string& w) { return w + "/flows"; }
    static std::string globalsFile(const std::string& w) { return w + "/globals.json"; }
    static std::string workspaceMetaFile(const std::string& w) { return w + "/workspace.json"; }
    static std::string collectionsOrderFile(const std::string& w) { return w + "/collections.order.json"; }

    // The largest file of a workspace folder the loader reads: a request file holds a request,
    // not a data set, and a parsed file takes several times its size in memory.
    static constexpr std::uint64_t kMaxFileBytes = 16ull * 1024 * 1024;

    // The id part of a file name: the short id reduced to ASCII letters and digits, or (when
    // nothing is left) 8 hex digits of its SHA-1, so ids from outside files cannot name paths.
    static std::string safeShortId(const std::string& id);
    // slug(name) + "-" + safeShortId(id); a leading "." becomes "_" so the loader, which passes
    // over hidden files, still finds what was saved.
    static std::string fileBase(const std::string& name, const std::string& id);

    // --- saving (UI thread) ---
    // Writes only the files whose text changed and deletes stale files this run loaded or
    // wrote. Sets `Collection.path` on the first save.
    static Status saveCollection(const std::string& w, Collection& collection);
    // Rewrites one request's file when the collection was saved before; otherwise a whole save.
    // `item` must be the node inside `collection` (found by address).
    static Status saveItem(const std::string& w, Collection& collection, const Item& item);
    static Status saveEnvironment(const std::string& w, Environment& env);
    static Status saveGlobals(const std::string& w, const std::vector<EnvVar>& vars);
    static Status saveFlow(const std::string& w, Flow& flow);
    static Status saveCollectionOrder(const std::string& w, const std::vector<std::string>& ids);
    // Deletes the files of the collection that this run loaded or wrote, then its empty folders.
    static Status deleteCollection(const std::string& w, Collection& collection);
    static Status deleteEnvironment(const std::string& w, const Environment& env);
    static Status deleteFlow(const std::string& w, const Flow& flow);

    static void resetDiskCache();
    // Forgets the disk cache and the last own write (tests).
    static void resetForTests();
    // Stamps the application's own write into the workspace (Clock milliseconds).
    static void markWorkspaceWrite();
    static std::int64_t lastWorkspaceWrite();

    // --- loading (any thread) ---
    // Files that cannot be read, do not parse, are too large, link out of the folder or repeat
    // an id are left out and listed in `Workspace.skipped`; nothing on disk changes.
    static Workspace load(const std::string& w);
    static std::vector<std::string> loadCollectionOrder(const std::string& w);
    static void applyCollectionOrder(const std::string& w, std::vector<Collection>& collections);
    static std::vector<EnvVar> loadGlobals(const std::string& w);
    // `load` on a background worker; the record comes back whole through the future.
    static QFuture<Workspace> loadAsync(const std::string& w);

    // --- workspace folders ---
    // The root when it is a workspace, then its direct non-hidden sub-folders that are (by
    // lower-case path); the root alone when none is.
    static std::vector<std::string> discoverWorkspaces(const std::string& root);
    static bool isWorkspaceFolder(const std::string& folder);
    // Creates "collections", "environments", ".gitignore" and "README.md" when missing; an error
    // when the folders cannot be made (the folder is then not usable as a workspace).
    static Status ensureLayout(const std::string& w);
    // Before a folder's first commit: makes its ".gitignore" keep hidden entries (other than
    // ".gitignore" itself) and common secret files out of the repository, while the
    // workspace's own JSON files always go in. Appends those rules to a ".gitignore" that
    // lacks them; the user's own lines stay.
    static Status keepPrivateEntriesOut(const std::string& w);
    // Whether an entry directly inside a folder stays out of its repository under those rules.
    static bool keptOutOfRepository(const std::string& name);
    static std::optional<std::string> rootWorkspaceName(const std::string& w);
    static Status setRootWorkspaceName(const std::string& w, const std::string& name);
    static std::optional<Json> readVersionInfo(const std::string& folder);
    // --- bringing outside data in (storage_import.cpp, import_staging.cpp) ---
    // An import runs in two halves so that the long one stays off the UI thread. `stageImport*`
    // (any thread) reads and checks the input, every file at most kMaxFileBytes, and writes each
    // collection into a hidden staging folder of the workspace; `commitImport` (UI thread) moves
    // each staged folder into "collections" with one rename and adds everything to the record.
    // A process killed before that leaves only the staging folder, which the loader never reads
    // and which `removeStagingLeftovers` deletes.
    using FileTexts = std::unordered_map<std::string, std::string>;  // relative path → text
    struct ImportContext {
        std::string workspace;                   // the workspace folder W
        std::vector<std::string> collectionIds;  // ids the workspace already holds
        std::vector<std::string> environmentIds;
        // Called on the staging thread as collection files are written (written so far, total).
        std::function<void(std::size_t written, std::size_t total)> progress;
    };
    struct StagedCollection {
        Collection collection;  // `path`: its folder inside the staging folder
        FileTexts files;        // what that folder holds, as a whole save would write it
        SecretStore::CollectionSecrets secrets;  // the values those files leave blank
    };
    struct StagedImport {
        std::string workspace;
        std::string staging;              // the staging folder; empty when nothing was written
        std::optional<std::string> kind;  // one file: "collection", "environment", or none
        std::vector<StagedCollection> collections;
        std::vector<Environment> environments;  // new ones only
        bool backup = false;                    // a backup: an item that cannot land is skipped
        std::vector<std::string> skipped;       // a backup's files left out, each "name: why"
    };
    static Result<StagedImport> stageImportFile(const ImportContext& context, const std::string& file);
    static Result<StagedImport> stageImportBackup(const ImportContext& context, const std::string& folder);
    // Moves the staged collections into place and saves the environments, adding each to the
    // record as it lands; how many landed. For one file the error says why it could not land;
    // a backup skips such items. The staging folder is gone afterwards either way.
    static Result<int> commitImport(StagedImport& staged, Workspace& workspace);
    static void discardImport(const StagedImport& staged);
    // Deletes the staging folders of imports that are not running (left by a killed process).
    static void removeStagingLeftovers(const std::string& w);
    // The files a whole save writes for the collection, by relative path (pure; any thread).
    static FileTexts collectionFiles(const Collection& collection);
    // A folder name in "collections" for a new collection that nothing on disk uses yet.
    static std::string freeCollectionFolder(const std::string& w, const Collection& collection);
    // Takes files written outside a save (a committed import) as the collection's remembered
    // state, as if a whole save had just written them (UI thread).
    static void rememberSavedFiles(const Collection& collection, FileTexts files);

    // Both halves at once (tests and callers that may wait): "collection", "environment", or
    // none when the file is not one of those; the error says why a file was refused (too large,
    // unreadable, an old format, a value the model refuses) or could not be written.
    static Result<std::optional<std::string>> importFile(const std::string& w, const std::string& file,
                                                         Workspace& workspace);
    // Imports the exported collections and environments of a backup folder; how many (a file
    // that cannot be read or written is skipped); the error when the folder cannot be made.
    static Result<int> importBackup(const std::string& w, const std::string& folder, Workspace& workspace);
    // Copies the collection and environment entries of another workspace folder that the target
    // lacks, overwriting nothing; how many top-level entries were copied.
    static int mergeWorkspaceData(const std::string& source, const std::string& target);
    // How many entries a merge from the folder could copy.
    static int countWorkspaceItems(const std::string& folder);
    static void _copyTreeSync(const std::string& from, const std::string& to);

    // Saves every single-file collection in the per-request layout; how many were converted.
    static int migrateToPerRequestLayout(const std::string& w, Workspace& workspace);
};

}  // namespace tolvex
