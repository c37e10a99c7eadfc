// The staging half of imports: each collection is written into a hidden folder of the workspace
// and moved into "collections" with one rename once it is complete, so a process killed midway
// leaves no half-imported collection where the loader would see it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#include "core/ids.h"
#include "core/log.h"
#include "core/paths.h"
#include "services/storage/import_staging.h"
#include "services/storage/storage_fs.h"
#include "services/storage/user_stores.h"

namespace tolvex {

namespace {

namespace fs = std::filesystem;

// The staging folders of imports still running in this process: leftovers are all the others.
std::mutex& stagingMutex() {
    static std::mutex mutex;
    return mutex;
}
std::set<std::string>& runningStaging() {
    static std::set<std::string> folders;
    return folders;
}

// Reads errno, so it has to be called before any other call that may change it.
std::string stagingErrno(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// One file of a staged collection. Not flushed one by one: the whole folder is flushed once
// before it is moved into place.
Status writeStagedFile(const std::string& root, const std::string& rel, const std::string& text) {
    // The relative path may contain subfolders, so the parent folders are created on the way.
    const std::string path = root + "/" + rel;
    const auto slash = path.rfind('/');
    std::error_code ec;
    fs::create_directories(path.substr(0, slash), ec);
    if (ec) return Error{"cannot create folder " + path.substr(0, slash) + ": " + ec.message()};
    // O_EXCL makes a second file with the same relative path fail instead of silently overwriting
    // the first.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return Error{stagingErrno("cannot create", path)};
    size_t written = 0;
    // write() may accept only part of the text, so the loop goes on from the count reached; an
    // interrupted call is simply repeated.
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The message is built before close(), which could replace errno.
            const std::string error = stagingErrno("cannot write", path);
            ::close(fd);
            return Error{error};
        }
        written += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only on close, so its result counts as well.
    if (::close(fd) != 0) return Error{stagingErrno("cannot write", path)};
    return {};
}

// Flushing the folder makes the renamed entry itself durable, not just the files below it. This is
// best effort: a folder that cannot be opened is skipped.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

Result<std::string> stagingFolderFor(const std::string& w) {
    const std::string folder = w + "/" + std::string(kStagingFolderPrefix) + shortId(uuidV4());
    {
        // Registered before the folder exists; otherwise removeStagingLeftovers() could see it
        // between the two steps and delete it as a leftover.
        std::lock_guard lock(stagingMutex());
        runningStaging().insert(folder);
    }
    if (::mkdir(folder.c_str(), 0700) != 0) {
        // Taken before the lock and the erase, either of which could change errno.
        const std::string error = stagingErrno("cannot create folder", folder);
        std::lock_guard lock(stagingMutex());
        runningStaging().erase(folder);
        return Error{error};
    }
    return folder;
}

// Writes one collection below the staging folder and records it in the staged import together with
// its file texts and secrets, which commitImport() needs later. On an error nothing is recorded,
// and the files already written stay until discardImport(). Both counters are shared by the caller
// across collections, so progress covers the whole import.
Status stageCollection(const std::string& staging, Collection collection, Storage::StagedImport& staged,
                       const Storage::ImportContext& context, std::size_t& written, std::size_t& total) {
    Storage::FileTexts files = Storage::collectionFiles(collection);
    SecretStore::CollectionSecrets secrets = SecretStore::collectionSecrets(collection);
    // Numbered: two collections of a backup may have the same name; the final name is chosen
    // when the folder moves into place.
    const std::string root = staging + "/" + std::to_string(staged.collections.size());
    total += files.size();
    collection.loadedFiles.clear();
    collection.loadedFiles.reserve(files.size());
    // Progress at most every 1% and at the end: the receiver may be a queued call per report.
    const std::size_t step = std::max<std::size_t>(1, total / 100);
    for (const auto& [rel, text] : files) {
        if (Status st = writeStagedFile(root, rel, text); !st) return st;
        collection.loadedFiles.push_back(rel);
        if (++written % step == 0 && context.progress) context.progress(written, total);
    }
    if (context.progress) context.progress(written, total);
    // The staging path for now: commitImport() renames from here and then sets the final one.
    collection.path = root;
    staged.collections.push_back({std::move(collection), std::move(files), std::move(secrets)});
    return {};
}

// Has to run before commitImport(), so that the contents are on disk before the renames make them
// visible. syncfs() flushes the whole file system holding the folder, in one call instead of one
// per file. Environments are not staged as files, so an import with only those has nothing to
// flush.
void finishStaging(const Storage::StagedImport& staged) {
    if (staged.staging.empty() || staged.collections.empty()) return;
    const int fd = ::open(staged.staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::syncfs(fd);
    ::close(fd);
}

// Moves the staged collections into place, then saves the environments, each on its own: a failure
// skips that item and the rest go on. A backup lists its failures in skipped and returns the
// number landed. Any other import returns the first error, even though items that landed before or
// after it stay in the workspace.
Result<int> Storage::commitImport(StagedImport& staged, Workspace& workspace) {
    const std::string w = staged.workspace;
    const std::string collections = collectionsDir(w);
    int landed = 0;
    std::optional<std::string> failure;
    const auto fail = [&](const std::string& what, const std::string& error) {
        qCWarning(lcStorage, "import of %s not completed: %s", what.c_str(), error.c_str());
        if (!failure) failure = error;
        if (staged.backup) staged.skipped.push_back(what + ": " + error);
    };
    for (StagedCollection& entry : staged.collections) {
        Collection& c = entry.collection;
        // The workspace grows inside this loop, so a second staged collection with the same id is
        // refused too, not just one that was there before.
        const bool known = std::any_of(workspace.collections.begin(), workspace.collections.end(),
                                       [&](const Collection& e) { return e.id == c.id; });
        if (known) {
            fail(c.name, "a collection with the id " + c.id + " was added meanwhile");
            continue;
        }
        const std::string from = *c.path;
        // Chosen here, after the earlier collections have landed, so that two with the same name
        // do not get the same folder.
        const std::string to = freeCollectionFolder(w, c);
        std::error_code ec;
        fs::create_directories(collections, ec);
        if (!isInsideFolder(to, collections)) {
            fail(c.name, "refused to write outside " + collections);
            continue;
        }
        // Secret values go to the per-user store before the files that leave them blank appear.
        if (Status st = SecretStore::storeCollectionSecrets(entry.secrets); !st) {
            fail(c.name, st.error());
            continue;
        }
        markWorkspaceWrite();
        // Both paths lie within the workspace, so this is one step: the loader sees the complete
        // folder or none.
        if (std::rename(from.c_str(), to.c_str()) != 0) {
            fail(c.name, stagingErrno("cannot move", from));
            continue;
        }
        syncFolder(collections);
        c.path = to;
        // Must come before the next line, which moves the collection away.
        rememberSavedFiles(c, std::move(entry.files));
        workspace.collections.push_back(std::move(c));
        ++landed;
    }
    for (Environment& env : staged.environments) {
        if (Status st = saveEnvironment(w, env); !st) {
            fail(env.name, st.error());
            continue;
        }
        workspace.environments.push_back(std::move(env));
        ++landed;
    }
    // Landed collections have already been renamed out of the staging folder, so this removes only
    // what was left behind.
    discardImport(staged);
    staged.collections.clear();
    staged.environments.clear();
    if (failure && !staged.backup) return Error{*failure};
    return landed;
}

void Storage::discardImport(const StagedImport& staged) {
    // An import without a staging folder has nothing to remove or unregister.
    if (staged.staging.empty()) return;
    std::error_code ec;
    // Deleted before it is unregistered, so that removeStagingLeftovers() does not work on the
    // same folder meanwhile.
    fs::remove_all(staged.staging, ec);
    std::lock_guard lock(stagingMutex());
    runningStaging().erase(staged.staging);
}

// Collects the names first and deletes afterwards without the lock, so a large leftover does not
// hold up an import that is starting. A failed removal is only logged, and the folder is found
// again on the next call.
void Storage::removeStagingLeftovers(const std::string& w) {
    std::vector<std::string> leftovers;
    for (const storage_fs::DirEntry& e : storage_fs::listDir(w)) {
        if (e.kind != storage_fs::EntryKind::Dir || !isStagingFolderName(e.name)) continue;
        const std::string folder = w + "/" + e.name;
        std::lock_guard lock(stagingMutex());
        if (!runningStaging().count(folder)) leftovers.push_back(folder);
    }
    for (const std::string& folder : leftovers) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        if (ec) qCWarning(lcStorage, "import leftover not removed: %s: %s", folder.c_str(), ec.message().c_str());
    }
}

}  // namespace tolvex
