/*
 * Drives the workspace-level actions: adding a collection, opening a folder, importing a file or a
 * backup, starting a local git repository, and deleting or renaming the open workspace. A flow
 * reads the state from its view's scope, asks through a native picker or the flow dialogs, lets
 * AppState do the work and reports in a toast. View and state are held in QPointers and tested
 * again after waits, because either can go meanwhile. Opening a workspace returns no result: its
 * outcome is read from the state, with a notice that showOpenNotice takes and displays. File
 * imports are split in two, importOneFile producing an outcome and importMessage wording it.
 */
#include "ui/dialogs/workspace_flows.h"

#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/log.h"
#include "core/paths.h"
#include "core/text_util.h"
#include "platform/native_dialogs.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "ui/app_scope.h"
#include "ui/dialogs/flow_dialogs.h"
#include "ui/theme/locale_scope.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

namespace fs = std::filesystem;


// Shows what the last workspace open announced (a failure above all) right away: the window
// would otherwise show it only at the next change of the git state.
bool showOpenNotice(AppState& state, const QPointer<QWidget>& where) {
    // The result tells the caller whether something was shown, so that it can leave out its own,
    // less specific message.
    const auto notice = state.takeStartupNotice();
    if (!notice) return false;
    flowToast(where, QString::fromStdString(*notice));
    return true;
}

// What a folder holds before it becomes a repository, split by the rules of its first commit.
struct FolderEntries {
    std::vector<std::string> shared;   // what the first commit takes
    std::vector<std::string> keptOut;  // hidden or secret entries its .gitignore keeps out
    std::optional<std::string> error;
    size_t total() const { return shared.size() + keptOut.size(); }
};

// Every entry directly inside the folder but ".git", a folder's name ending in "/", each list
// sorted; a folder that does not exist has none, one that cannot be listed reports why.
FolderEntries listFolderEntries(const std::string& folder) {
    // When error is set the lists may be empty or cut short, so callers have to look at it before
    // they use the entries.
    FolderEntries out;
    std::error_code ec;
    // With an error code, exists answers false both for a missing folder and for one whose status
    // can't be read; only the second sets ec. A missing folder is therefore an empty result and
    // not a failure.
    if (!fs::exists(folder, ec)) {
        if (ec) out.error = ec.message();
        return out;
    }
    fs::directory_iterator it(folder, ec);
    if (ec) {
        out.error = ec.message();
        return out;
    }
    // increment with an error code is used because the plain ++ would throw on a read failure.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name == ".git") continue;
        // Kept apart from ec: an entry whose kind can't be read is still listed, only without the
        // slash, and the listing goes on.
        std::error_code kindError;
        const std::string shown = it->is_directory(kindError) ? name + "/" : name;
        (Storage::keptOutOfRepository(name) ? out.keptOut : out.shared).push_back(shown);
    }
    // A failed increment turns the iterator into the end iterator, so the loop can stop as though
    // it had finished. Without this test a partial listing would pass for a complete one.
    if (ec) out.error = ec.message();
    // Names are compared in lower case, so "alpha" comes before "Zeta"; plain byte order would put
    // the capital first.
    for (auto* list : {&out.shared, &out.keptOut})
        std::sort(list->begin(), list->end(),
                  [](const std::string& a, const std::string& b) { return toLowerAscii(a) < toLowerAscii(b); });
    return out;
}

QString joinedNames(const std::vector<std::string>& names) {
    QStringList out;
    for (const std::string& n : names) out << QString::fromStdString(n);
    return out.join(QStringLiteral(", "));
}

// The Start-local question names every entry: what goes into the first commit and what its
// .gitignore keeps out.
QString startLocalMessage(const FolderEntries& entries, const QPointer<QWidget>& view) {
    auto t = [&](const char* en, const char* es) { return tr2(view, en, es); };
    const QString total = QString::number(entries.total());
    // The names are appended after arg has filled in the total, so a file whose name contains "%1"
    // is shown as it is.
    if (entries.keptOut.empty()) {
        return t("The folder already has %1 item(s): ALL of them will be versioned in the repo. Continue?",
                 "La carpeta ya tiene %1 elemento(s): TODOS quedarán versionados en el repo. ¿Continuar?")
                   .arg(total) +
               QStringLiteral("\n\n") + joinedNames(entries.shared);
    }
    // With three shared entries and two kept out this reads 5, 3 and 2. The three values go into
    // one arg call, which fills the places in a single pass.
    QString text = t("The folder already has %1 item(s): %2 will be versioned in the repo and %3 hidden or secret "
                     "one(s) stay out of it (.gitignore). Continue?",
                     "La carpeta ya tiene %1 elemento(s): %2 se versionarán en el repo y %3 oculto(s) o secreto(s) "
                     "quedarán fuera (.gitignore). ¿Continuar?")
                       .arg(total, QString::number(entries.shared.size()), QString::number(entries.keptOut.size()));
    text += QStringLiteral("\n");
    // Shared can be empty here, when every entry is kept out, and its line is then dropped. The
    // other list can't be, because the early return above took that case.
    if (!entries.shared.empty())
        text += QStringLiteral("\n") + t("Versioned: ", "Versionados: ") + joinedNames(entries.shared);
    text += QStringLiteral("\n") + t("Left out: ", "Fuera del repo: ") + joinedNames(entries.keptOut);
    return text;
}

QCoro::Task<void> openDefaultWorkspace(QPointer<AppState> state) {
    // The state is used untested, so the caller must hold a live one. Nothing comes back either:
    // the caller has to check whether a workspace is open afterwards.
    QCoro::Task<void> opening = state->openWorkspace(joinPath(appDataDir(), "workspace"));
    co_await std::move(opening);
}

}  // namespace

namespace {

// Follows an import's progress in a toast of the window that is updated in place (the view that
// started the import may give way to the workspace it fills).
AppState::ImportProgress importProgressToast(const QPointer<QWidget>& view) {
    // The callback outlives this function, so it captures its own QPointer to the window by value.
    QPointer<QWidget> window = view ? view->window() : nullptr;
    return [window](std::size_t written, std::size_t total) {
        // With the window gone the progress is simply not shown; the callback has no say in
        // whether the import continues.
        if (!stillShown(window)) return;
        progressToast(window, tr2(window, "Importing… %1 of %2 files", "Importando… %1 de %2 archivos")
                                  .arg(QString::number(written), QString::number(total)));
    };
}

}  // namespace

QCoro::Task<ImportOutcome> importOneFile(QPointer<AppState> state, std::string path, QPointer<QWidget> view) {
    ImportOutcome out;
    if (!state) co_return out;
    // importFile answers "environment" whether or not one was added, so the count before the
    // import is kept to tell the two apart. Three before and three after means it was already
    // known; four after means it is new.
    const size_t environmentsBefore = state->environments().size();
    QCoro::Task<Result<std::optional<std::string>>> importing = state->importFile(path, importProgressToast(view));
    const Result<std::optional<std::string>> imported = co_await std::move(importing);
    if (!imported) {
        out.kind = ImportOutcome::Kind::failed;
        out.error = imported.error();
        co_return out;
    }
    const std::optional<std::string>& kind = *imported;
    // Two levels of result: a failed Result is an error, handled above, while a successful one
    // holding no kind means the file was read but not recognised.
    if (!kind) out.kind = ImportOutcome::Kind::unrecognised;
    else if (*kind == "collection") out.kind = ImportOutcome::Kind::collection;
    else if (*kind == "environment" && state && state->environments().size() == environmentsBefore)
        out.kind = ImportOutcome::Kind::environmentKnown;
    else if (*kind == "environment") out.kind = ImportOutcome::Kind::environment;
    co_return out;
}

QString importMessage(const QWidget* context, const ImportOutcome& outcome) {
    // The unrecognised case leaves the switch for the text at the end, which also gives the
    // function a return for a value that matches no case.
    switch (outcome.kind) {
    case ImportOutcome::Kind::collection: return tr2(context, "Collection imported", "Colección importada");
    case ImportOutcome::Kind::environment: return tr2(context, "Environment imported", "Ambiente importado");
    case ImportOutcome::Kind::environmentKnown:
        return tr2(context, "That environment is already in the workspace (same id): nothing imported",
                   "Ese ambiente ya está en el workspace (mismo id): no se importó nada");
    case ImportOutcome::Kind::failed:
        return tr2(context, "Couldn't import: ", "No se pudo importar: ") + QString::fromStdString(outcome.error);
    case ImportOutcome::Kind::unrecognised: break;
    }
    return tr2(context, "File not recognized (Postman collection/environment or OpenAPI/Swagger in JSON or YAML)",
               "No se reconoció el archivo (colección/ambiente de Postman u OpenAPI/Swagger en JSON o YAML)");
}

QString leftOutText(const QWidget* context, const std::vector<std::string>& leftOut) {
    // Only the first entry is spelled out, to keep the toast short: three entries give the first
    // one followed by "(and 2 more)", and an empty list gives an empty text, which
    // importBackupFlow tests for.
    if (leftOut.empty()) return {};
    QString text = QString::fromStdString(leftOut.front());
    if (leftOut.size() > 1)
        text += tr2(context, " (and %1 more)", " (y %1 más)").arg(QString::number(leftOut.size() - 1));
    return text;
}

QCoro::Task<void> newCollectionFlow(QWidget* context) {
    QPointer<QWidget> view(context);
    QPointer<AppState> state = context ? AppScope::maybeRead(context) : nullptr;
    if (!state) co_return;
    const QString title = tr2(view, "New collection", "Nueva colección");
    const QString hint = tr2(view, "Name", "Nombre");
    QCoro::Task<std::optional<QString>> naming = flowDialogs().prompt(view, title, hint, QString());
    const std::optional<QString> name = co_await std::move(naming);
    // Blanks alone count as a cancel. The view is not required here, so the collection is added
    // even if the view went away during the prompt.
    if (!name || name->trimmed().isEmpty() || !state) co_return;
    // Only a failure is reported; on success the flow ends without a toast.
    if (Result<Collection*> added = state->addCollection(name->trimmed().toStdString()); !added)
        flowToast(view, QString::fromStdString(added.error()));
}

QCoro::Task<void> openLocalFolderFlow(QWidget* context) {
    QPointer<QWidget> view(context);
    QPointer<AppState> state = context ? AppScope::maybeRead(context) : nullptr;
    if (!state) co_return;
    QCoro::Task<std::optional<std::string>> picking =
        NativeDialogs::pickFolder(tr2(view, "Choose the workspace folder", "Elige la carpeta del workspace").toStdString());
    const std::optional<std::string> folder = co_await std::move(picking);
    if (!folder || !state) co_return;
    QCoro::Task<void> opening = state->openWorkspace(*folder);
    co_await std::move(opening);
    // The open gives no result of its own, so a notice it left behind is the only thing to report.
    // The state is tested again because it may have gone while the folder was opening.
    if (state) showOpenNotice(*state, view);
}

QCoro::Task<void> importCollectionFlow(QWidget* context) {
    QPointer<QWidget> view(context);
    QPointer<AppState> state = context ? AppScope::maybeRead(context) : nullptr;
    if (!state) co_return;
    // A single file needs a workspace to go into, and this flow does not open one, unlike
    // importBackupFlow, which falls back on the default workspace.
    if (!state->workspaceState().workspace()) {
        flowToast(view, tr2(view, "First open or connect a workspace", "Primero abre o conecta un workspace"));
        co_return;
    }
    QCoro::Task<std::optional<std::string>> picking =
        NativeDialogs::pickFile(tr2(view, "Choose file", "Elegir archivo").toStdString());
    const std::optional<std::string> path = co_await std::move(picking);
    if (!path || !stillShown(view) || !state) co_return;
    QCoro::Task<ImportOutcome> importing = importOneFile(state, *path, view);
    const ImportOutcome outcome = co_await std::move(importing);
    // The import has already run at this point; a missing view only costs the message.
    if (!stillShown(view)) co_return;
    flowToast(view, importMessage(view, outcome));
}

QCoro::Task<void> importBackupFlow(QWidget* context) {
    QPointer<QWidget> view(context);
    QPointer<AppState> state = context ? AppScope::maybeRead(context) : nullptr;
    if (!state) co_return;
    QCoro::Task<std::optional<std::string>> picking = NativeDialogs::pickFolder(
        tr2(view, "Choose the backup folder (postman-backup-...)", "Elige la carpeta del respaldo (postman-backup-...)")
            .toStdString());
    const std::optional<std::string> folder = co_await std::move(picking);
    // The folder is asked for before any workspace is opened, so cancelling the picker does not
    // open the default one as a side effect.
    if (!folder || !state) co_return;
    if (!state->workspaceState().workspace()) {
        QCoro::Task<void> opening = openDefaultWorkspace(state);
        co_await std::move(opening);
        if (!state) co_return;
        // openDefaultWorkspace reports nothing, so the presence of a workspace is the test. The
        // notice from the open is preferred, as it can give the reason; the general message is for
        // when there is none.
        if (!state->workspaceState().workspace()) {
            if (!showOpenNotice(*state, view))
                flowToast(view, tr2(view, "Couldn't open the local workspace", "No se pudo abrir el workspace local"));
            co_return;
        }
    }
    QCoro::Task<Result<AppState::BackupImported>> importing = state->importFromBackup(*folder, importProgressToast(view));
    const Result<AppState::BackupImported> imported = co_await std::move(importing);
    if (!stillShown(view)) co_return;
    if (!imported) {
        flowToast(view, tr2(view, "Couldn't import: ", "No se pudo importar: ") + QString::fromStdString(imported.error()));
        co_return;
    }
    // Count and skipped entries give four endings. No items but something skipped shows why
    // nothing came in; four items with two skipped reads "Imported 4 item(s) · left out: ", then
    // the first entry and "(and 1 more)".
    const int count = imported->count;
    const QString leftOut = leftOutText(view, imported->skipped);
    if (count < 1 && !leftOut.isEmpty())
        flowToast(view, tr2(view, "Nothing imported: ", "No se importó nada: ") + leftOut);
    else if (count < 1) flowToast(view, tr2(view, "Nothing found to import", "No se encontró nada para importar"));
    else if (!leftOut.isEmpty())
        flowToast(view, tr2(view, "Imported %1 item(s) · left out: ", "Importados %1 elementos · omitido: ").arg(count) + leftOut);
    else flowToast(view, tr2(view, "Imported %1 item(s)", "Importados %1 elementos").arg(count));
}

QCoro::Task<bool> empezarLocalFlow(QWidget* context) {
    QPointer<QWidget> view(context);
    QPointer<AppState> state = context ? AppScope::maybeRead(context) : nullptr;
    if (!state) co_return false;
    auto t = [&](const char* en, const char* es) { return tr2(view, en, es); };
    std::string folder;
    // With a root already set there is neither a picker nor a question about its contents: the
    // repository is started right there.
    if (state->rootPath()) {
        folder = *state->rootPath();
    } else {
        QCoro::Task<std::optional<std::string>> picking =
            NativeDialogs::pickFolder(t("Choose folder", "Elegir carpeta").toStdString());
        const std::optional<std::string> picked = co_await std::move(picking);
        if (!picked || !stillShown(view) || !state) co_return false;
        folder = *picked;
        const FolderEntries entries = listFolderEntries(folder);
        // Tested before the question, since a listing that broke off would name too few of the
        // files about to be versioned.
        if (entries.error) {
            flowToast(view, t("Couldn't read the folder: ", "No se pudo leer la carpeta: ") +
                                QString::fromStdString(*entries.error));
            co_return false;
        }
        std::error_code ec;
        // The question is skipped for an empty or missing folder, where there is nothing to list,
        // and for one that already has a ".git". If that check itself fails, exists answers false
        // and the user is asked.
        if (entries.total() > 0 && !fs::exists(fs::path(folder) / ".git", ec)) {
            FlowQuestion q;
            q.title = t("Start local", "Empezar local");
            q.width = 440;
            q.message = startLocalMessage(entries, view);
            // The message names every entry, so its length grows with the folder.
            q.scrollable = true;
            q.buttons = {
                {t("Close", "Cerrar"), QStringLiteral("close"), DsButtonVariant::secondary},
                {t("Start local", "Empezar local"), QStringLiteral("start"), DsButtonVariant::primary},
            };
            QCoro::Task<FlowAnswer> asked = flowDialogs().ask(view, q);
            const FlowAnswer answer = co_await std::move(asked);
            // Only "start" goes on; closing the dialog by other means leaves the folder as it was.
            if (answer.choice != QLatin1String("start") || !stillShown(view) || !state) co_return false;
        }
    }
    QCoro::Task<GitResult> starting = state->initLocalRepo(folder);
    const GitResult result = co_await std::move(starting);
    if (!state) co_return false;
    // A failed open inside the start is announced, not returned: it is the news to show.
    const bool opened = result.ok && state->workspaceState().workspace().has_value();
    // The repository has been dealt with by now, so the caller still gets the real result when
    // there is no view to show a message in.
    if (!stillShown(view)) co_return opened;
    if (showOpenNotice(*state, view)) co_return opened;
    // A successful result can also mean there was nothing to do; the marker in stdoutText tells
    // that apart from a fresh repository, so the toast does not announce one that already existed.
    if (opened && result.stdoutText == AppState::kAlreadyRepository) {
        flowToast(view, t("This folder is already a git repository: nothing to initialize",
                          "Esta carpeta ya es un repositorio git: no hay nada que inicializar"));
    } else if (opened) {
        flowToast(view, t("Git repo initialized: your workspace now has history",
                          "Repo git iniciado: el workspace ya tiene historial"));
    } else {
        // The most helpful text wins: the hint if the result has one, else its message, and a
        // general sentence when that text is empty.
        const std::string text = result.hint().value_or(result.message());
        flowToast(view, text.empty() ? t("Couldn't start the local repository", "No se pudo iniciar el repo local")
                                     : QString::fromStdString(text));
    }
    co_return opened;
}

QCoro::Task<void> deleteWorkspaceFlow(QWidget* context) {
    QPointer<QWidget> view(context);
    QPointer<AppState> state = context ? AppScope::maybeRead(context) : nullptr;
    if (!state) co_return;
    // Kept for the whole flow: it is compared with the open workspace again after the
    // confirmation.
    const auto open = state->activeWorkspacePath();
    if (!open) co_return;
    auto t = [&](const char* en, const char* es) { return tr2(view, en, es); };
    // The repository's root is refused before anything is asked. When no root is set there is
    // nothing to compare with and the flow goes on.
    if (state->rootPath() && samePath(*open, *state->rootPath())) {
        flowToast(view, t("The main workspace can't be deleted (it's the repo root)",
                          "El workspace principal no se puede eliminar (es la raíz del repo)"));
        co_return;
    }
    const std::string name = state->workspaceName(*open);
    const int collections = static_cast<int>(state->collections().size());
    const int environments = static_cast<int>(state->environments().size());
    const QString message =
        t("You are about to delete %1 with %2 collection(s) and %3 environment(s). This action can't be undone (the "
          "team will see it after pushing changes).",
          "Vas a eliminar %1 con %2 colección(es) y %3 ambiente(s). Esta acción no se puede deshacer (el equipo lo "
          "verá al subir cambios).")
            .arg(quotedName(name))
            .arg(collections)
            .arg(environments);
    const QString title = t("Delete workspace", "Eliminar workspace");
    DestructiveOptions options;
    options.confirmLabel = title;
    // The workspace's own name is the confirmation phrase, which ties the confirmation to this
    // workspace.
    options.confirmPhrase = QString::fromStdString(name);
    QCoro::Task<bool> confirming = flowDialogs().confirmDestructive(view, message, title, options);
    const bool confirmed = co_await std::move(confirming);
    if (!confirmed || !stillShown(view) || !state) co_return;
    // The workspace to delete is the one that was asked about, not whatever is open now.
    const auto now = state->activeWorkspacePath();
    // deleteWorkspace takes no path, so without this comparison a switch from workspace A to B
    // during the dialog would delete B on an answer given about A. The flow ends without a message
    // in that case.
    if (!now || !samePath(*now, *open)) co_return;
    const Status deleted = state->deleteWorkspace();
    flowToast(view, deleted ? t("Workspace %1 deleted", "Workspace %1 eliminado").arg(quotedName(name))
                            : t("Couldn't delete the workspace", "No se pudo eliminar el workspace"));
}

QCoro::Task<void> renameWorkspaceFlow(QWidget* context) {
    QPointer<QWidget> view(context);
    QPointer<AppState> state = context ? AppScope::maybeRead(context) : nullptr;
    if (!state) co_return;
    auto t = [&](const char* en, const char* es) { return tr2(view, en, es); };
    const auto open = state->activeWorkspacePath();
    if (!open) {
        flowToast(view, t("No workspace open", "No hay workspace abierto"));
        co_return;
    }
    const QString current = QString::fromStdString(state->workspaceName(*open));
    // "(root)" or its Spanish form is a label and not a stored name. The prompt then starts empty
    // with a hint, so that the label isn't saved as a name by accepting it. The Spanish form goes
    // through fromUtf8 because its "í" takes two bytes, which Latin-1 would read as two
    // characters.
    const bool unnamedRoot = current == QLatin1String("(root)") || current == QString::fromUtf8("(raíz)");
    const QString title = t("Rename workspace", "Renombrar workspace");
    const QString hint = unnamedRoot ? t("Name for the main workspace", "Nombre para el workspace principal") : QString();
    const QString initial = unnamedRoot ? QString() : current;
    QCoro::Task<std::optional<QString>> naming = flowDialogs().prompt(view, title, hint, initial);
    const std::optional<QString> name = co_await std::move(naming);
    // Cancelling and blanks both end the flow with the old name in place.
    if (!name || name->trimmed().isEmpty() || !stillShown(view) || !state) co_return;
    const Status renamed = state->renameWorkspace(name->trimmed().toStdString());
    // The failure is tested first because error() has a meaning only when the rename failed.
    flowToast(view, !renamed ? QString::fromStdString(renamed.error())
                          : t("Workspace renamed · remember to push the change to the team (⬆️)",
                              "Workspace renombrado · recuerda subir el cambio al equipo (⬆️)"));
}

}  // namespace tolvex
