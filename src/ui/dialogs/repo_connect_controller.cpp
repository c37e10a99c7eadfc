/*
 * Runs the connection of a workspace to a team repository and keeps the state its dialog shows.
 * Fields start from the stored connection, may be replaced by what the open workspace reports, and
 * are read when a test or a connection starts. Each flow sets its state, emits the change signal,
 * awaits the slow work and then checks that the controller still exists before touching a member
 * again. Connecting picks a usable folder first, asks before changing an existing remote, and only
 * then calls the app state. Afterwards a separate flow can offer to copy the earlier workspace's
 * items.
 */
#include "ui/dialogs/repo_connect_controller.h"

#include <QString>
#include <QWidget>

#include <filesystem>
#include <system_error>

#include "core/log.h"
#include "core/paths.h"
#include "core/platform_probes.h"
#include "core/text_util.h"
#include "l10n/strings.h"
#include "platform/native_dialogs.h"
#include "services/git/git_api.h"
#include "services/git/git_lib2.h"
#include "services/git/git_service.h"
#include "services/storage/app_config.h"
#include "services/storage/storage.h"
#include "services/storage/user_stores.h"
#include "state/app_state.h"
#include "ui/dialogs/flow_dialogs.h"
#include "ui/theme/locale_scope.h"

namespace tolvex {

namespace {

namespace fs = std::filesystem;

// For texts made without a widget at hand; offerLocalMerge has one and uses tr2 with it.
std::string connectText(const char* en, const char* es) { return str()->pick(en, es); }

std::string unexaminableFolderText(const fs::path& folder, const std::error_code& ec) {
    return connectText("Couldn't examine the folder ", "No se pudo examinar la carpeta ") + folder.string() + ": " +
           ec.message();
}

// Whether a clone may go into the folder: absent, already a repository, or empty. Hidden
// entries count: a folder with only ".DS_Store" is not empty.
Result<bool> cloneFolderUsable(const fs::path& folder) {
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    // A missing path may also set the error code, so absence is told apart by the file type. Only
    // another failure, such as a denied permission, stops the search.
    if (ec && status.type() != fs::file_type::not_found) return Error{unexaminableFolderText(folder, ec)};
    if (status.type() == fs::file_type::not_found) return true;
    // A plain file under that name makes the folder unusable but is no error, so the caller goes
    // on to the next name.
    if (!fs::is_directory(status)) return false;
    const fs::file_status dotGit = fs::status(folder / ".git", ec);
    if (ec && dotGit.type() != fs::file_type::not_found) return Error{unexaminableFolderText(folder, ec)};
    // Only a ".git" directory counts. With a ".git" file the check falls through to the next step,
    // where that very entry makes the folder non-empty and so unusable.
    if (fs::is_directory(dotGit)) return true;
    fs::directory_iterator entries(folder, ec);
    if (ec) return Error{unexaminableFolderText(folder, ec)};
    // An iterator equal to the end one right after opening means there are no entries.
    return entries == fs::directory_iterator();
}

int branchListingLines(const std::string& listing) {
    const std::string t = trimmed(listing);
    if (t.empty()) return 0;
    // Counts the breaks between lines plus one: two lines with one break between them give 2. The
    // empty text has returned already, or it would count as 1.
    int lines = 1;
    for (char c : t)
        if (c == '\n') ++lines;
    return lines;
}

}  // namespace

Result<std::string> pickCloneFolder(const std::string& typed) {
    const fs::path first(typed);
    Result<bool> usable = cloneFolderUsable(first);
    if (!usable) return Error{usable.error()};
    if (*usable) return typed;
    // Has no upper limit; it ends at the first usable name or at an error. If "/work/api" and
    // "/work/api-repo" both hold other files, the result is "/work/api-repo2".
    for (int n = 1;; ++n) {
        // The counter starts at 2: "-repo", "-repo2", "-repo3"…
        const std::string candidate = typed + "-repo" + (n == 1 ? std::string() : std::to_string(n));
        Result<bool> ok = cloneFolderUsable(fs::path(candidate));
        if (!ok) return Error{ok.error()};
        if (*ok) return candidate;
    }
}

std::string connectionOkText(const std::string& listing) {
    const int n = branchListingLines(listing);
    if (n == 0) return connectText("Connection OK · empty repo (first use)", "Conexión OK · repo vacío (primer uso)");
    return connectText("Connection OK · ", "Conexión OK · ") + std::to_string(n) +
           connectText(" branch(es) visible", " rama(s) visibles");
}

RepoConnectController::RepoConnectController(AppState& state, RepoConnectPort& port, QObject* parent)
    : QObject(parent), state_(state), port_(port) {
    url = ConnectionStore::remoteUrl();
    user = ConnectionStore::username();
    secret = ConnectionStore::secret();
    path = ConnectionStore::localPath();
    // With no stored folder the field proposes one inside the app's data directory, so it does not
    // open empty.
    if (path.empty()) path = joinPath(appDataDir(), "workspace");
    bearer = ConnectionStore::bearer();
    autoFetch = ConnectionStore::autoFetch();
    gitProgram = AppConfig::gitBinaryPath();
}

bool RepoConnectController::hostGit() { return VxPlatform::hostGit(); }

QCoro::Task<void> RepoConnectController::readWorkspace() {
    QPointer<RepoConnectController> self(this);
    // The shared pointer keeps this service alive across the awaits, even if the app state
    // replaces its own meanwhile.
    std::shared_ptr<GitApi> git = state_.gitService();
    if (!git) co_return;
    bool repo = false;
    std::optional<std::string> upstream;
    try {
        repo = co_await git->isRepo();
        if (repo) upstream = co_await git->upstream();
    } catch (const std::exception& e) {
        qCWarning(lcUi, "the workspace's repository could not be read: %s", e.what());
        // On failure both flags and the path keep their earlier values, and no redraw is asked
        // for.
        co_return;
    }
    if (!self) co_return;
    workspaceIsRepo_ = repo;
    // A repository that already has an upstream gives false, and so does a plain folder. When
    // true, the repository's own path replaces the one in the field, so connecting works on the
    // open workspace.
    connectAsIs_ = repo && !upstream;
    if (connectAsIs_) path = git->path();
    Q_EMIT changed();
}

QCoro::Task<void> RepoConnectController::testConnection() {
    QPointer<RepoConnectController> self(this);
    const std::string address = trimmed(url);
    if (address.empty()) {
        testResult_ = TestResult{false, connectText("Enter the repo URL", "Escribe la URL del repo")};
        Q_EMIT changed();
        co_return;
    }
    testing_ = true;
    // The previous outcome goes away before the new test starts, so it is not shown beside a
    // running one.
    testResult_.reset();
    Q_EMIT changed();
    // The secret goes exactly as typed: a trailing space may be part of it.
    const GitCredentials credentials{trimmed(user), secret, bearer};
    GitResult result;
    try {
        // Uses the git program where the host has one and the library elsewhere; the certificate
        // setting is passed only to the library.
        if (hostGit()) {
            result = co_await GitService::testConnection(address, credentials);
        } else {
            result = co_await Lib2Git::testConnection(address, AppConfig::allowInsecure(), credentials);
        }
    } catch (const std::exception& e) {
        // Turning an exception into a failed result lets both outcomes share the code below, which
        // clears the testing flag.
        result = GitResult::failure(e.what(), -1);
    }
    if (!self) co_return;
    testing_ = false;
    if (result.ok) testResult_ = TestResult{true, connectionOkText(result.stdoutText)};
    else testResult_ = TestResult{false, result.hint().value_or(result.message())};
    Q_EMIT changed();
}

// Ends a failed attempt: clearing the busy flag makes closing and retrying possible again, and an
// empty message gets a general text so that an error is shown.
void RepoConnectController::finishConnect(std::string message) {
    busy_ = false;
    error_ = message.empty() ? connectText("Couldn't connect", "No se pudo conectar") : std::move(message);
    Q_EMIT changed();
}

QCoro::Task<void> RepoConnectController::connect() {
    QPointer<RepoConnectController> self(this);
    // Read before connecting, since a successful connection may change the open root; the port
    // receives this earlier value.
    const std::optional<std::string> previousRoot = state_.rootPath();
    busy_ = true;
    error_.reset();
    Q_EMIT changed();
    // Saved before the attempt and kept whatever it gives.
    AppConfig::setGitBinaryPath(gitProgram);
    const std::string address = trimmed(url);
    // The folder may differ from the typed one, and everything below uses the picked one. The path
    // field itself is not changed.
    Result<std::string> picked = pickCloneFolder(trimmed(path));
    if (!picked) {
        finishConnect(picked.error());
        co_return;
    }
    const std::string folder = *picked;
    GitResult result;
    try {
        // A repository already pointing elsewhere is not re-pointed without asking.
        std::shared_ptr<GitApi> existing = makeGitApi(folder, GitCredentials{});
        if (co_await existing->isRepo()) {
            const std::optional<std::string> origin = co_await existing->originUrl();
            if (!self) co_return;
            // Both sides pass through the same cleaning, so they are compared in one form, and the
            // question shows the cleaned addresses too. A repository with no origin goes on
            // without a question.
            if (origin && GitService::sanitizeUrl(*origin) != GitService::sanitizeUrl(address)) {
                QCoro::Task<bool> asking =
                    port_.confirmRemoteChange(folder, GitService::sanitizeUrl(*origin), GitService::sanitizeUrl(address));
                const bool replace = co_await std::move(asking);
                if (!self) co_return;
                if (!replace) {
                    // Declining is not a failure: the dialog becomes usable again with no error
                    // text, and the repository is left alone.
                    busy_ = false;
                    Q_EMIT changed();
                    co_return;
                }
            }
        }
        QCoro::Task<GitResult> connecting =
            state_.connectRepo(autoFetch, bearer, folder, address, secret, trimmed(user));
        result = co_await std::move(connecting);
    } catch (const std::exception& e) {
        result = GitResult::failure(e.what(), -1);
    }
    if (!self) co_return;
    if (!result.ok) {
        finishConnect(result.message());
        co_return;
    }
    // The busy flag stays set on success, so canConnect remains false while the dialog closes.
    port_.connected(previousRoot);
    port_.closeDialog();
}

QCoro::Task<void> RepoConnectController::startLocal() {
    QPointer<RepoConnectController> self(this);
    busy_ = true;
    error_.reset();
    Q_EMIT changed();
    bool ok = false;
    try {
        QCoro::Task<bool> starting = port_.startLocal();
        ok = co_await std::move(starting);
    } catch (const std::exception& e) {
        // A failure goes only to the log; the flag stays false, so the dialog remains open with no
        // error text from here.
        qCWarning(lcUi, "start local failed: %s", e.what());
    }
    if (!self) co_return;
    busy_ = false;
    Q_EMIT changed();
    if (ok) port_.closeDialog();
}

QCoro::Task<void> RepoConnectController::chooseFolder() {
    QPointer<RepoConnectController> self(this);
    QCoro::Task<std::optional<std::string>> picking =
        NativeDialogs::pickFolder(connectText("Choose folder", "Elegir carpeta"));
    const std::optional<std::string> chosen = co_await std::move(picking);
    // Cancelling the picker leaves the field as it was. The choice is examined only when connect
    // picks the clone folder.
    if (!self || !chosen) co_return;
    path = *chosen;
    Q_EMIT changed();
}

QCoro::Task<void> RepoConnectController::chooseGitProgram() {
    QPointer<RepoConnectController> self(this);
    QCoro::Task<std::optional<std::string>> picking = NativeDialogs::pickFile(connectText("Git binary", "Binario de git"));
    const std::optional<std::string> chosen = co_await std::move(picking);
    if (!self || !chosen) co_return;
    // Changes only the field; the setting is written when connect runs.
    gitProgram = *chosen;
    Q_EMIT changed();
}

void RepoConnectController::useSystemGit() {
    gitProgram.reset();
    Q_EMIT changed();
}

QCoro::Task<void> offerLocalMerge(QPointer<QWidget> context, QPointer<AppState> state,
                                  std::optional<std::string> previousRoot) {
    if (!state || !previousRoot) co_return;
    const std::optional<std::string> root = state->rootPath();
    // Reopening the same folder offers nothing, because its items would be copied onto themselves.
    if (!root || samePath(*previousRoot, *root)) co_return;
    const int count = Storage::countWorkspaceItems(*previousRoot);
    if (count == 0 || !context) co_return;
    // Captures the guarded context by reference and is used only before the next await, while the
    // check just above still holds.
    auto t = [&](const char* en, const char* es) { return tr2(context, en, es); };
    FlowQuestion q;
    q.title = t("Your local data", "Tus datos locales");
    q.message = t("You have ", "Tienes ") + QString::number(count) +
                t(" items (collections and environments) in the local workspace. Copy them into the team repo? "
                  "They'll show up as changes ready to commit.",
                  " elementos (colecciones y ambientes) en el workspace local. ¿Los copio al repo del equipo? "
                  "Quedarán como cambios listos para confirmar.");
    q.buttons = {
        {t("Leave them where they are", "Dejarlos donde están"), QStringLiteral("leave"), DsButtonVariant::secondary},
        {t("Copy to repo", "Copiar al repo"), QStringLiteral("copy"), DsButtonVariant::primary},
    };
    QCoro::Task<FlowAnswer> asked = flowDialogs().ask(context, q);
    const FlowAnswer answer = co_await std::move(asked);
    // Any answer but "copy" leaves the data where it is. The state is tested again because it may
    // have gone while the question was open.
    if (answer.choice != QLatin1String("copy") || !state) co_return;
    QCoro::Task<int> merging = state->mergeLocalDataFrom(*previousRoot);
    const int copied = co_await std::move(merging);
    if (!context) co_return;
    flowToast(context, QString::number(copied) + tr2(context, " items copied into the repo.", " elementos copiados al repo."));
}

}  // namespace tolvex
