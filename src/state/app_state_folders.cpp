// Operations that change workspace folders on disk or bring outside data into the open one.
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/ids.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/spawn.h"
#include "core/text_util.h"
#include "core/worker_pool.h"
#include "l10n/strings.h"
#include "services/storage/app_config.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "state/take_when_done.h"

namespace tolvex {

namespace {

namespace fs = std::filesystem;

// A folder name that stays a direct, visible child of the root: "." and ".." would name the root
// or its parent, and a leading dot hides the folder from discovery.
bool usableFolderName(const std::string& slugged) { return !slugged.empty() && slugged.front() != '.'; }



}  // namespace

// The name is slugged to get the folder, while the trimmed name as typed is stored inside it, so
// the two may differ. The returned status covers the folder and its stored name; the switch to it
// is spawned and goes on separately.
Status AppState::createWorkspace(const std::string& name) {
    if (!rootPath_) return {};
    const std::string folderName = slug(name);
    if (trimmed(name).empty() || !usableFolderName(folderName)) return Error{str()->pick("Invalid name", "Nombre inválido")};
    const std::string folder = joinPath(*rootPath_, folderName);
    std::error_code ec;
    // symlink_status looks at the entry itself and does not follow it, so a link whose target is
    // gone still counts as a taken name.
    if (fs::exists(fs::symlink_status(folder, ec)))
        return Error{str()->pick("A workspace named \"" + folderName + "\" already exists",
                                 "Ya existe un workspace llamado \"" + folderName + "\"")};
    if (Status st = Storage::ensureLayout(folder); !st) return st;
    if (Status st = Storage::setRootWorkspaceName(folder, trimmed(name)); !st) return st;
    // The list is read again from disk before the switch starts, so the new folder is already
    // known when it becomes the open one.
    workspaces_ = Storage::discoverWorkspaces(*rootPath_);
    spawn(switchWorkspace(folder), "switch to the new workspace");
    return {};
}

// Two cases. The root keeps its folder and changes just its stored name, so its path stays valid
// and no switch is needed. A workspace inside the root has its folder moved too, after which all
// that is keyed by the old path has to follow.
Status AppState::renameWorkspace(const std::string& name) {
    const auto open = activeWorkspacePath();
    if (!rootPath_ || !open) return Error{str()->pick("No workspace open", "No hay workspace abierto")};
    const std::string clean = trimmed(name);
    // The root is handled before any slug is made: its name may hold characters that would not
    // survive in a folder name, because no folder is renamed here.
    if (samePath(*open, *rootPath_)) {
        if (clean.empty()) return Error{str()->pick("Invalid name", "Nombre inválido")};
        if (Status st = Storage::setRootWorkspaceName(*open, clean); !st) return st;
        spawn(refreshGitStatus(), "git status after a rename");
        notifyListeners();
        return {};
    }
    const std::string folderName = slug(name);
    if (clean.empty() || !usableFolderName(folderName)) return Error{str()->pick("Invalid name", "Nombre inválido")};
    const std::string target = joinPath(*rootPath_, folderName);
    if (samePath(target, *open)) return {};
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec)))
        return Error{str()->pick("A workspace named \"" + folderName + "\" already exists",
                                 "Ya existe un workspace llamado \"" + folderName + "\"")};
    // Pending edits in the tabs are flushed while the folder still stands at its old path; after
    // the rename that path no longer exists.
    flushDirtyTabs();
    fs::rename(*open, target, ec);
    if (ec) return Error{str()->pick("Couldn't rename: ", "No se pudo renombrar: ") + ec.message()};
    (void)Storage::setRootWorkspaceName(target, clean);
    // The session kept under the old path is moved to the new one before the switch, so that
    // opening the target can find it.
    AppConfig::migrateSessionKey(*open, target);
    workspaces_ = Storage::discoverWorkspaces(*rootPath_);
    spawn(switchWorkspace(target), "switch to the renamed workspace");
    return {};
}

// Deletes the open workspace from disk for good. Each check below must pass before remove_all
// runs, and the root itself is refused first.
Status AppState::deleteWorkspace() {
    const auto open = activeWorkspacePath();
    const Error refused{str()->pick("Only a workspace inside the root can be deleted.",
                                    "Solo se puede eliminar un workspace dentro de la raíz.")};
    if (!rootPath_ || !open || samePath(*open, *rootPath_)) return refused;
    // Only a known workspace that is a direct child of the root is ever deleted.
    const bool known = std::any_of(workspaces_.begin(), workspaces_.end(), [&](const std::string& w) { return samePath(w, *open); });
    // The path is normalized before its parent is taken, so ".." segments cannot mislead the
    // check. With the root at /data, /data/x/../a becomes /data/a, whose parent is /data, and
    // passes; /data/a/b has the parent /data/a and is refused.
    const bool directChild = samePath(fs::path(*open).lexically_normal().parent_path().string(), *rootPath_);
    std::error_code ec;
    if (!known || !directChild || fs::is_symlink(*open, ec)) return refused;
    fs::remove_all(*open, ec);
    // On an error the method returns here, with the saved tabs and the workspace list left as they
    // were.
    if (ec) {
        qCWarning(lcStorage, "workspace not deleted: %s", ec.message().c_str());
        return Error{str()->pick("Couldn't delete the workspace: ", "No se pudo eliminar el workspace: ") + ec.message()};
    }
    AppConfig::clearOpenTabs(*open);
    workspaces_ = Storage::discoverWorkspaces(*rootPath_);
    if (!workspaces_.empty()) spawn(switchWorkspace(workspaces_.front()), "switch after deleting a workspace");
    return {};
}

// The stored name wins; an empty one counts as missing. Without it the root shows a fixed label
// and any other folder its last path segment, so /data/./team is shown as "team".
std::string AppState::workspaceName(const std::string& folder) {
    if (auto stored = Storage::rootWorkspaceName(folder); stored && !stored->empty()) return *stored;
    if (rootPath_ && samePath(folder, *rootPath_)) return str()->pick("(root)", "(raíz)");
    return lastPathSegment(fs::path(folder).lexically_normal().string());
}

// First half of an import: runs the given stage function on a pool thread and hands back what it
// prepared, which landImport then puts into the workspace. The caller must have checked that a
// workspace is open, because ws is dereferenced at once.
QCoro::Task<Result<Storage::StagedImport>> AppState::stageImport(
    std::function<Result<Storage::StagedImport>(const Storage::ImportContext&)> stage, ImportProgress progress) {
    const auto& ws = workspaceState().workspace();
    // The worker gets its own copy of the path and of the ids in use. It must not read the live
    // workspace, which the interface thread can change while the import runs.
    Storage::ImportContext context;
    context.workspace = ws->path;
    for (const Collection& c : ws->collections) context.collectionIds.push_back(c.id);
    for (const Environment& e : ws->environments) context.environmentIds.push_back(e.id);
    // Progress reaches the UI thread through an object of this coroutine, which outlives the
    // worker: it waits for the worker's result whatever happens to the state meanwhile.
    QObject relay;
    if (progress) {
        // Called on the worker. The queued call posts the numbers to the thread relay lives in,
        // and Qt drops calls still waiting once relay is destroyed, so none arrives after this
        // coroutine has ended.
        context.progress = [relay = &relay, progress](std::size_t written, std::size_t total) {
            QMetaObject::invokeMethod(relay, [progress, written, total] { progress(written, total); }, Qt::QueuedConnection);
        };
    }
    // Read here and carried by value, so the worker does not touch the interface's strings object
    // to learn the language.
    const std::string locale = str()->localeName();
    QFuture<Result<Storage::StagedImport>> staging =
        QtConcurrent::run(workerPool(), [stage = std::move(stage), context = std::move(context), locale] {
            // The texts of a refusal in the interface's language.
            followLocale(locale);
            try {
                return stage(context);
            } catch (const std::exception& e) {
                // Runs on a pool thread: nothing may escape it.
                return Result<Storage::StagedImport>(Error{e.what()});
            }
        });
    co_return co_await takeWhenDone(std::move(staging), this);
}

// Second half of an import: moves the staged result into the open workspace, and returns the count
// from commitImport. It has no suspension point, so the workspace checked at the top is the one
// written to.
Result<int> AppState::landImport(Storage::StagedImport& staged) {
    auto& ws = workspaceState().mutableWorkspace();
    // Another workspace was opened meanwhile: the import was for the one it started in.
    if (!ws || !samePath(ws->path, staged.workspace)) {
        // Just the two paths are copied for the clean-up. The staged collections stay with the
        // caller, and the deletion runs on a worker.
        Storage::StagedImport unused;
        unused.workspace = staged.workspace;
        unused.staging = staged.staging;
        (void)QtConcurrent::run(workerPool(), [unused] { Storage::discardImport(unused); });
        return Error{str()->pick("The workspace changed during the import: nothing was imported",
                                 "El workspace cambió durante la importación: no se importó nada")};
    }
    // The watcher would walk the moved folders on this thread; it starts again from a worker.
    const bool moves = !staged.collections.empty();
    // Decided before the commit, from what was staged. An import without collections leaves the
    // watcher running. The resume below does not depend on the commit's result, so a failed commit
    // does not leave the watcher paused.
    if (moves) pauseFsWatch();
    Result<int> landed = Storage::commitImport(staged, *ws);
    if (moves) spawn(resumeFsWatch(ws->path), "watch the workspace after an import");
    return landed;
}

// Stages the file on a worker, lands it, then brings the other states in line. With no workspace
// open, or when staging reports no kind, it returns an empty optional, which is a success that
// imported nothing; errors are kept for real failures.
QCoro::Task<Result<std::optional<std::string>>> AppState::importFile(std::string path, ImportProgress progress) {
    if (!workspaceState().workspace()) co_return std::optional<std::string>();
    if (importing_) co_return Error{str()->pick("Another import is still running", "Otra importación sigue en curso")};
    // Shared with importFromBackup, so one import of either sort stages at a time. Nothing
    // suspends between the test and this line, so two calls on the same thread cannot both get
    // through.
    importing_ = true;
    QCoro::Task<Result<Storage::StagedImport>> staging = stageImport(
        [path](const Storage::ImportContext& context) { return Storage::stageImportFile(context, path); },
        std::move(progress));
    Result<Storage::StagedImport> staged = co_await std::move(staging);
    // Cleared before the result is examined, so an early return on error does not block later
    // imports. Landing does not suspend, so no other import can slip in before it is done.
    importing_ = false;
    if (!staged) co_return Error{staged.error()};
    const std::optional<std::string> kind = staged->kind;
    if (!kind) co_return kind;
    const Result<int> landed = landImport(*staged);
    if (!landed) co_return Error{landed.error()};
    auto& ws = workspaceState().mutableWorkspace();
    // The environment state holds its own list, so it has to be refreshed from the workspace or
    // its views would miss the imported ones.
    envState().environments = ws->environments;
    _resortCollections();
    spawn(refreshGitStatus(), "git status after an import");
    workspaceState().notifyListeners();
    envState().notifyListeners();
    co_return kind;
}

// Puts the collections back in the order stored for this workspace's path; does nothing when no
// workspace is open.
void AppState::_resortCollections() {
    auto& ws = workspaceState().mutableWorkspace();
    if (ws) Storage::applyCollectionOrder(ws->path, ws->collections);
}

// Same path as importFile, but there is no kind to report: the result carries the number landed
// and what staging skipped.
QCoro::Task<Result<AppState::BackupImported>> AppState::importFromBackup(std::string folder, ImportProgress progress) {
    if (!workspaceState().workspace()) co_return BackupImported{};
    if (importing_) co_return Error{str()->pick("Another import is still running", "Otra importación sigue en curso")};
    importing_ = true;
    QCoro::Task<Result<Storage::StagedImport>> staging = stageImport(
        [folder](const Storage::ImportContext& context) { return Storage::stageImportBackup(context, folder); },
        std::move(progress));
    Result<Storage::StagedImport> staged = co_await std::move(staging);
    importing_ = false;
    if (!staged) co_return Error{staged.error()};
    const Result<int> n = landImport(*staged);
    if (!n) co_return Error{n.error()};
    auto& ws = workspaceState().mutableWorkspace();
    envState().environments = ws->environments;
    // Sorted by name without regard to case: "api" comes before "Billing", where a plain byte
    // comparison would put the capital first. Being stable, it keeps names that differ just in
    // case in their present order.
    std::stable_sort(ws->collections.begin(), ws->collections.end(), [](const Collection& a, const Collection& b) {
        return QString::fromStdString(a.name).compare(QString::fromStdString(b.name), Qt::CaseInsensitive) < 0;
    });
    runHook(workspaceHooks_.restoreSelectedEnv);
    spawn(refreshGitStatus(), "git status after a backup import");
    // The collection tree and the environment views follow their own sub-states.
    workspaceState().notifyListeners();
    envState().notifyListeners();
    notifyListeners();
    co_return BackupImported{*n, std::move(staged->skipped)};
}

// Merges another folder's data into the open workspace, or into the root when none is open, and
// returns how many items came in. Merging a folder into itself is refused with 0.
QCoro::Task<int> AppState::mergeLocalDataFrom(std::string folder) {
    const auto open = activeWorkspacePath();
    const std::optional<std::string> target = open ? open : rootPath_;
    if (!target || samePath(folder, *target)) co_return 0;
    const int n = Storage::mergeWorkspaceData(folder, *target);
    // The merge wrote to disk behind the loaded state, so the data is loaded again. The root is
    // preferred for this: with root /data and /data/team open, the merge goes to /data/team but
    // /data is what is reopened.
    if (n > 0) {
        const std::string reopen = rootPath_ ? *rootPath_ : *target;
        co_await openWorkspace(reopen);
    }
    co_return n;
}

void AppState::migrateLayoutNow() {
    auto& ws = workspaceState().mutableWorkspace();
    if (!ws) return;
    // The migration rewrites collection files in the folder that git is working on, so it must not
    // overlap with a sync.
    if (gitState().busy) {
        announce(str()->pick("Wait for the sync to finish and try again.",
                             "Espera a que termine la sincronización y vuelve a intentar."));
        return;
    }
    const int n = Storage::migrateToPerRequestLayout(ws->path, *ws);
    legacyCount_ = 0;
    notices().notifyListeners();
    if (n > 0) {
        spawn(refreshGitStatus(), "git status after a layout migration");
        const std::string count = std::to_string(n);
        announce(str()->pick(
            count + " collection(s) migrated to the per-request format (better diffs, fewer conflicts). Push them "
                    "to the team with ⬆️ — and have everyone update the app before pulling changes.",
            count + " colección(es) migradas al formato por-request (mejores diffs, menos conflictos). Súbelas al "
                    "equipo con ⬆️ — y que todos actualicen la app antes de traer cambios."));
    }
    notifyListeners();
}

}  // namespace tolvex
