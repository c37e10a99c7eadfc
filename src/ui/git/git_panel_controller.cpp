/*
 * Holds what the git panel shows and runs the user's git actions against the repository of the
 * open workspace. Data comes in as a snapshot, which apply copies into the fields before notify
 * tells the views to redraw. Most actions copy their arguments, ask through the port, then hand a
 * lambda to exec, which runs it, reports the outcome and refreshes the data. The busy flag, taken
 * by exec and deleteBranch, keeps two such operations from overlapping. Since the panel can close
 * during any co_await, coroutines test a QPointer to this before touching members again.
 */
#include "ui/git/git_panel_controller.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "core/log.h"
#include "core/spawn.h"
#include "core/text_util.h"
#include "state/app_state.h"
#include "state/work_tab.h"

namespace tolvex {

namespace {

QString gitText(const std::string& text) { return QString::fromStdString(text); }
QString gitQuoted(const std::string& text) { return QStringLiteral("\"") + gitText(text) + QStringLiteral("\""); }

bool containsPath(const std::vector<GitChange>& changes, const std::string& path) {
    return std::any_of(changes.begin(), changes.end(), [&](const GitChange& c) { return c.path == path; });
}

}  // namespace

// Exactly 1 picks the singular and everything else, 0 included, picks the other form. Both strings
// are built by the caller before the choice is made.
QString gitPlural(int n, const QString& one, const QString& other) { return n == 1 ? one : other; }

GitPanelController::GitPanelController(AppState& state, GitPanelPort& port, QObject* parent)
    : QObject(parent), state_(&state), port_(port) {}

GitPanelController::~GitPanelController() = default;

// Null when the application state is gone or has no git service, so each caller has to test the
// result before using it.
std::shared_ptr<GitApi> GitPanelController::api() const { return state_ ? state_->gitService() : nullptr; }

// The watch is set first so that a revision change during the first load is noticed. A snapshot
// already held by the state is painted at once, and the load that follows is then silent, so the
// loading mark does not replace content that is already on screen.
void GitPanelController::start() {
    watchRevision();
    const std::optional<GitSnapshot> held = state_ ? state_->lastGitSnapshot() : std::nullopt;
    if (held) apply(*held);
    spawn(load(held.has_value()), "git panel load");
}

void GitPanelController::watchRevision() {
    if (!state_) return;
    GitState& git = state_->gitState();
    // This is the baseline for the comparison below. The signal can fire with the revision
    // unmoved, and those calls must not read the repository again: going from 4 to 4 does nothing,
    // going from 4 to 5 starts one reload.
    knownRevision_ = git.revision;
    connect(&git, &Observable::changed, this, [this] {
        if (!state_) return;
        const int now = state_->gitState().revision;
        const bool moved = knownRevision_ && *knownRevision_ != now;
        // Stored before the reload is spawned, so a second signal with the same number does not
        // start another one.
        knownRevision_ = now;
        if (moved) spawn(load(false), "git panel reload");
    });
}

// Reads a fresh snapshot and applies it. With silent set, the loading flag is not raised and the
// views keep their present content until the new data arrives. The flag is lowered in apply, not
// here.
QCoro::Task<void> GitPanelController::load(bool silent) {
    QPointer<GitPanelController> self(this);
    if (!silent) {
        loading = true;
        notify();
    }
    std::shared_ptr<GitApi> git = api();
    // Stays empty when there is no git service or the read throws. It is applied all the same,
    // which empties the lists and ends the loading state instead of leaving the panel waiting.
    GitSnapshot snapshot;
    if (git) {
        try {
            snapshot = co_await git->snapshot();
        } catch (const std::exception& e) {
            qCWarning(lcUi, "git panel: the snapshot failed: %s", e.what());
        }
    }
    if (self) apply(snapshot);
}

// Replaces the repository data in one go and notifies once at the end, so views never draw a mix
// of old and new lists. Ticks, the commit message and the error banner are left untouched: a
// reload after a failed operation must not wipe the error it just set.
void GitPanelController::apply(const GitSnapshot& snapshot) {
    branches = snapshot.branches;
    branch = snapshot.branch;
    changes = snapshot.changes;
    log = snapshot.log;
    stashes = snapshot.stashes;
    repoState = snapshot.state;
    hasRemote = !snapshot.remotes.empty();
    // Has to come after the log is assigned, since the graph is built from the field and not from
    // the snapshot.
    graph = buildCommitGraph(log);
    loading = false;
    // A selected change whose path has left the list, for instance after a commit or a discard,
    // would otherwise stay selected with no row to show it.
    if (selectedChange && !containsPath(changes, selectedChange->path)) selectedChange.reset();
    notify();
}

// Runs one operation from start to finish: takes the busy flag, awaits the operation, sets the
// error or shows the toast, refreshes the git status and releases the flag. Returns false at once
// if another operation holds the flag, without running anything or reporting it. An empty
// okMessage means no toast. The operation is taken by value so that it lives in this coroutine's
// frame, which keeps the captures of a lambda coroutine valid while it is awaited.
QCoro::Task<bool> GitPanelController::exec(Operation operation, QString okMessage, bool reloadWorkspace) {
    if (busy) co_return false;
    // The panel and the application state are watched separately because either can go away during
    // the awaits. Steps on the panel's own members depend on self, while the steps that must run
    // after the panel has closed depend on state alone.
    QPointer<GitPanelController> self(this);
    QPointer<AppState> state = state_;
    busy = true;
    // Clears what the previous operation left, so that a banner seen after this point belongs to
    // this run.
    error.reset();
    hint.reset();
    notify();
    GitResult result;
    try {
        std::shared_ptr<GitApi> git = api();
        if (git) result = co_await operation(git);
        else result = GitResult::failure(port_.tr("No repository open", "No hay repositorio abierto").toStdString(), 0);
    } catch (const OwnerGone&) {
        // Passed on as it is instead of becoming a failed result with a message in the banner.
        throw;
    } catch (const std::exception& e) {
        // An exception is turned into an ordinary failure, so the code below has one path for
        // errors and still reaches the refresh and the release of the busy flag.
        result = GitResult::failure(e.what(), -1);
    }
    if (self) {
        if (!result.ok) {
            const std::string text = result.message();
            error = text.empty() ? t("The operation failed", "La operación falló").toStdString() : text;
            hint = result.hint();
            // git's own words for a missing remote tell the user nothing the advice does not.
            if (hint && gitSaysNoRemote(text)) error = *std::exchange(hint, std::nullopt);
            notify();
        } else if (!okMessage.isEmpty()) {
            port_.toast(okMessage);
        }
    }
    // Needs only the state, so a success also clears the sync error when the panel has been closed
    // in the meantime.
    if (result.ok && state) state->gitState().clearSyncError();
    // The reload and the refresh run even when the panel has closed: the workspace in memory
    // must follow the files the operation changed, or the next save writes old content back.
    if (reloadWorkspace && state) spawn(state->reloadWorkspace(), "reload after a git operation");
    if (state) co_await state->refreshGitStatus();
    if (self) {
        // The status refresh may have left a snapshot in the state, and using it saves a second
        // read of the repository. If there is none, a silent load fetches one.
        const std::optional<GitSnapshot> held = state ? state->lastGitSnapshot() : std::nullopt;
        if (held) apply(*held);
        else co_await load(true);
    }
    // Tested again because the load above may have suspended. The flag is released only after the
    // new data is in place, so the next operation cannot start from lists that predate this one.
    if (self) {
        busy = false;
        notify();
    }
    co_return result.ok;
}

void GitPanelController::setTab(int index) {
    // Choosing the tab already shown causes no notification and so no redraw.
    if (index == tab) return;
    tab = index;
    notify();
}

void GitPanelController::dismissError() {
    // The hint goes with the error it explains, so the two are cleared together.
    error.reset();
    hint.reset();
    notify();
}

// ---- changes and commit ----

std::vector<GitChange> GitPanelController::conflicts() const {
    // Splits the list together with otherChanges: each change lands in exactly one of the two, and
    // both keep the order of the snapshot.
    std::vector<GitChange> out;
    for (const GitChange& c : changes)
        if (c.conflicted()) out.push_back(c);
    return out;
}

std::vector<GitChange> GitPanelController::otherChanges() const {
    std::vector<GitChange> out;
    for (const GitChange& c : changes)
        if (!c.conflicted()) out.push_back(c);
    return out;
}

std::vector<GitChange> GitPanelController::target() const {
    // No ticks means every change. With ticks, the list is filtered by path, so a tick whose file
    // is no longer changed is dropped: ticks on a and b with changes b and c give just b.
    if (selectedPaths.empty()) return changes;
    std::vector<GitChange> out;
    for (const GitChange& c : changes)
        if (selectedPaths.count(c.path)) out.push_back(c);
    return out;
}

// Amending takes precedence over pushing in the wording, and the count appears only when something
// is ticked. With a remote, no amend and 3 ticked files the button reads "Commit & push (3)";
// without a remote it reads "Commit (3)".
QString GitPanelController::commitLabel() const {
    if (selectedPaths.empty()) {
        if (amend) return t("Amend commit", "Enmendar commit");
        return hasRemote ? t("Commit and push", "Commit y subir") : QStringLiteral("Commit");
    }
    const QString n = QString::number(selectedPaths.size());
    if (amend) return t("Amend (", "Enmendar (") + n + QStringLiteral(")");
    return (hasRemote ? t("Commit & push (", "Commit y subir (") : QStringLiteral("Commit (")) + n + QStringLiteral(")");
}

void GitPanelController::setPathSelected(const std::string& path, bool selected) {
    if (selected) {
        // The insert reports whether the path was new, so ticking a ticked file does not record it
        // twice. Unticking leaves the entry in tickOrder_, and selectionOrder filters such
        // leftovers out.
        if (selectedPaths.insert(path).second) tickOrder_.push_back(path);
    } else {
        selectedPaths.erase(path);
    }
    notify();
}

// Ticks or unticks a whole section with a single notification at the end, where calling
// setPathSelected for each file would redraw once per file.
void GitPanelController::setSectionSelected(const std::vector<GitChange>& section, bool selected) {
    for (const GitChange& c : section) {
        if (selected) {
            if (selectedPaths.insert(c.path).second) tickOrder_.push_back(c.path);
        } else {
            selectedPaths.erase(c.path);
        }
    }
    notify();
}

void GitPanelController::clearSelection() {
    selectedPaths.clear();
    tickOrder_.clear();
    notify();
}

// Gives each ticked path once, in the order of its first recorded tick. If a and b are ticked,
// then a is unticked and ticked again, tickOrder_ holds a, b, a and the result is a, b.
std::vector<std::string> GitPanelController::selectionOrder() const {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const std::string& p : tickOrder_)
        if (selectedPaths.count(p) && seen.insert(p).second) out.push_back(p);
    // Picks up ticked paths that have no entry in tickOrder_, so the result holds every selected
    // path whatever the record says.
    for (const std::string& p : selectedPaths)
        if (seen.insert(p).second) out.push_back(p);
    return out;
}

void GitPanelController::toggleAmend() {
    amend = !amend;
    // Text the user has already typed is kept; only a blank message is filled, with the subject of
    // the first log entry. The check for an empty log must come before front(), which is undefined
    // on an empty container. Turning amend off again leaves the message as it is.
    if (amend && trimmed(message).empty() && !log.empty()) {
        message = log.front().subject;
        // Emitted after the field has its new value, so a listener that reads it back gets the new
        // text. The signal marks a message changed by the controller and not by typing.
        Q_EMIT messageReset();
    }
    notify();
}

QString GitPanelController::selectionCountText() const {
    const int n = static_cast<int>(selectedPaths.size());
    return gitPlural(n, t("1 file selected", "1 archivo seleccionado"),
                     QString::number(n) + t(" files selected", " archivos seleccionados"));
}

// Builds the texts and data of the confirmation dialog without changing any state. Amend is tested
// before push, so an amend gets the amend wording even when push is set.
GitCommitConfirm GitPanelController::commitConfirm(std::vector<GitChange> files, std::string text, bool push,
                                                   bool partialCommit) const {
    GitCommitConfirm out;
    out.branch = state_ ? state_->gitBranch() : branch;
    out.push = push;
    out.amend = amend;
    out.partial = partialCommit;
    // Counted here because the files are moved out at the end and must not be read after that.
    const int n = static_cast<int>(files.size());
    const QString count = QString::number(n);
    const QString b = gitText(out.branch);
    if (amend) {
        out.title = t("Amend commit", "Enmendar commit");
        // The English plural starts with the number, so its leading part is empty while the
        // Spanish one has words before it. Two files give "2 files will be added to the last
        // commit."
        out.summary = gitPlural(n, t("1 file will be added to the last commit.", "Se va a añadir 1 archivo al último commit."),
                                t("", "Se van a añadir ") + count +
                                    t(" files will be added to the last commit.", " archivos al último commit."));
    } else if (push) {
        out.title = t("Commit and push", "Commit y subir");
        out.summary = gitPlural(n,
                                t("1 file will be committed and pushed to ", "Se va a commitear y subir 1 archivo a ") +
                                    b + QStringLiteral("."),
                                t("", "Se van a commitear y subir ") + count +
                                    t(" files will be committed and pushed to ", " archivos a ") + b + QStringLiteral("."));
    } else {
        out.title = QStringLiteral("Commit");
        out.summary = gitPlural(n, t("1 file will be committed, not pushed.", "Se va a commitear 1 archivo, sin subirlo."),
                                t("", "Se van a commitear ") + count +
                                    t(" files will be committed, not pushed.", " archivos, sin subirlos."));
    }
    if (partialCommit) out.rest = t("The rest of the changes stay pending.", "El resto de los cambios se queda pendiente.");
    out.noFiles = t("No files: only the commit message changes.", "Sin archivos: solo cambia el mensaje del commit.");
    out.files = std::move(files);
    out.message = std::move(text);
    return out;
}

// Checks the input, asks for confirmation, picks one of three ways to commit and runs it through
// exec. The message, the amend flag and the ticks are cleared only after success, so a cancelled
// or failed commit leaves everything ready for another try.
QCoro::Task<void> GitPanelController::commit(bool push) {
    QPointer<GitPanelController> self(this);
    const std::string text = trimmed(message);
    if (text.empty()) {
        port_.toast(t("Write a commit message", "Escribe un mensaje de commit"));
        co_return;
    }
    const QString nothing = t("There are no changes to commit", "No hay cambios que confirmar");
    // Amending is allowed with no changes, since it can alter just the message of the last commit.
    if (changes.empty() && !amend) {
        port_.toast(nothing);
        co_return;
    }
    // The flag, the files and the partial mark are copied before the dialog opens. The fields can
    // change while it is open, and the commit must cover what the user was shown.
    const bool amending = amend;
    const std::vector<GitChange> files = target();
    const bool isPartial = partial();
    // The list can be empty although there are changes, when none of the ticked paths is among
    // them. Without this check such a commit would go on to the dialog with no files.
    if (files.empty() && !amending) {
        port_.toast(nothing);
        co_return;
    }
    GitCommitConfirm details = commitConfirm(files, text, push, isPartial);
    QCoro::Task<bool> asking = port_.confirmCommit(details);
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self) co_return;
    std::vector<std::string> paths;
    for (const GitChange& c : files) paths.push_back(c.path);
    const QString okMessage = push       ? t("Changes pushed", "Cambios subidos")
                              : amending ? t("Commit amended", "Commit enmendado")
                                         : t("Commit created", "Commit creado");
    QPointer<AppState> state = state_;
    Operation op;
    // A push of chosen files goes through the application state with the list of paths. A push of
    // everything uses syncPush, and a commit without push uses commitAll.
    if (push && isPartial) {
        op = [state, text, paths](std::shared_ptr<GitApi>) -> QCoro::Task<GitResult> {
            // The state is held by a QPointer and can be gone by the time the operation runs, so
            // it is tested inside the lambda and not when the lambda is made.
            if (!state) co_return GitResult::failure({}, -1);
            co_return co_await state->pushChangesOnly(text, paths);
        };
    } else if (push) {
        op = [text](std::shared_ptr<GitApi> git) -> QCoro::Task<GitResult> { co_return co_await git->syncPush(text); };
    } else {
        // The paths are passed only for a partial commit; otherwise commitAll gets an empty list,
        // not the list of all files.
        const std::vector<std::string> chosen = isPartial ? paths : std::vector<std::string>{};
        op = [text, amending, chosen](std::shared_ptr<GitApi> git) -> QCoro::Task<GitResult> {
            co_return co_await git->commitAll(text, amending, chosen);
        };
    }
    // Asks exec to reload the workspace as well, which the discard and stash operations here leave
    // at its default.
    QCoro::Task<bool> running = exec(std::move(op), okMessage, true);
    const bool ok = co_await std::move(running);
    if (!ok || !self) co_return;
    message.clear();
    amend = false;
    selectedPaths.clear();
    Q_EMIT messageReset();
    notify();
}

QCoro::Task<void> GitPanelController::discardAll() {
    QPointer<GitPanelController> self(this);
    // Counted before the question is asked, so the number in the dialog is that of the list at
    // this moment. There is no busy check here, and exec refuses the call if another operation is
    // running.
    const QString n = QString::number(changes.size());
    const QString text = t("You'll lose local changes in ", "Se perderán los cambios locales de ") + n +
                         t(" file(s), including new ones. This can't be undone.",
                           " archivo(s), incluidos los archivos nuevos. Esta acción no se puede deshacer.");
    QCoro::Task<bool> asking = port_.confirmDestructive(text, t("Discard ALL changes", "Descartar TODOS los cambios"),
                                                        t("Discard all", "Descartar todo"), 3);
    const bool ok = co_await std::move(asking);
    if (!ok || !self) co_return;
    QCoro::Task<bool> running =
        exec([](std::shared_ptr<GitApi> git) -> QCoro::Task<GitResult> { co_return co_await git->discardAll(); },
             t("Changes discarded", "Cambios descartados"));
    co_await std::move(running);
}

QCoro::Task<void> GitPanelController::discardSelection() {
    QPointer<GitPanelController> self(this);
    if (selectedPaths.empty() || busy) co_return;
    // Copied before the dialog, so that ticks changed while it is open do not alter which files
    // are discarded.
    const std::vector<std::string> paths = selectionOrder();
    const QString text = paths.size() == 1
                             ? t("This discards changes in 1 file. It cannot be undone.",
                                 "Se descartarán los cambios de 1 archivo. No se puede deshacer.")
                             : t("This discards changes in ", "Se descartarán los cambios de ") +
                                   QString::number(paths.size()) +
                                   t(" files. It cannot be undone.", " archivos. No se puede deshacer.");
    QCoro::Task<bool> asking = port_.confirmDestructive(
        text, t("Discard selected files", "Descartar selección"), t("Discard", "Descartar"), 3);
    const bool ok = co_await std::move(asking);
    if (!ok || !self) co_return;
    // Stops at the first failure: the paths after it stay as they are.
    QCoro::Task<bool> running = exec(
        [paths](std::shared_ptr<GitApi> git) -> QCoro::Task<GitResult> {
            for (const std::string& path : paths) {
                GitResult r = co_await git->discard(path);
                if (r.ok) continue;
                // The banner names the file that stopped the run.
                const std::string why = r.message();
                // Puts the path in front when the message does not contain it: for src/a.cpp and
                // "permission denied" the text becomes "src/a.cpp: permission denied". A message
                // that already names the file is not given the name twice.
                if (why.find(path) == std::string::npos) r.stderrText = path + ": " + why;
                co_return r;
            }
            co_return GitResult::success();
        },
        t("Changes discarded", "Cambios descartados"));
    co_await std::move(running);
    if (self) clearSelection();
}

QCoro::Task<void> GitPanelController::discardOne(const GitChange& change) {
    QPointer<GitPanelController> self(this);
    if (busy) co_return;
    // The parameter is a reference, and the coroutine frame stores just that reference. If it
    // points into the changes list, a reload during the dialog replaces the element, so a copy is
    // needed before the first suspension.
    const GitChange target = change;
    const QString text = t("Discard changes to ", "¿Descartar los cambios de ") + gitQuoted(target.path) +
                         t("? This can't be undone.", "? No se puede deshacer.");
    QCoro::Task<bool> asking =
        port_.confirmDestructive(text, t("Discard changes", "Descartar cambios"), t("Discard", "Descartar"), 3);
    const bool ok = co_await std::move(asking);
    if (!ok || !self) co_return;
    QCoro::Task<bool> running = exec(
        [target](std::shared_ptr<GitApi> git) -> QCoro::Task<GitResult> { co_return co_await git->discardChange(target); },
        t("Changes discarded", "Cambios descartados"));
    co_await std::move(running);
}

QCoro::Task<void> GitPanelController::shelveOne(const GitChange& change) {
    QPointer<GitPanelController> self(this);
    if (busy) co_return;
    const std::string path = change.path;
    QCoro::Task<std::optional<QString>> asking = port_.prompt(
        t("Stash this file", "Guardar archivo en stash"), t("Description (optional)", "Descripción (opcional)"), gitText(path));
    const std::optional<QString> answer = co_await std::move(asking);
    // No answer means the prompt was cancelled. An empty answer goes on, because the description
    // is optional.
    if (!answer || !self) co_return;
    const std::string description = trimmed(answer->toStdString());
    QCoro::Task<bool> running = exec(
        [description, path](std::shared_ptr<GitApi> git) -> QCoro::Task<GitResult> {
            // A list of one path limits the stash to this file; stashSave passes an empty list to
            // take everything.
            std::vector<std::string> only(1, path);
            co_return co_await git->stashPush(description, std::move(only));
        },
        t("File saved to stash", "Archivo guardado en stash"));
    co_await std::move(running);
}

// Translates the user's "mine" into git's "ours". During a rebase git replays the user's commits
// on top of the other branch, so "ours" is that branch and the sides are swapped: mine = true
// gives false in a rebase and true in a merge or with no state set.
bool GitPanelController::resolveOurs(const std::optional<std::string>& repoState, bool mine) {
    return repoState == "rebase" ? !mine : mine;
}

QCoro::Task<void> GitPanelController::resolve(const GitChange& change, bool mine) {
    const std::string path = change.path;
    // Worked out before exec starts, because the refresh at the end of exec replaces repoState.
    const bool ours = resolveOurs(repoState, mine);
    QCoro::Task<bool> running = exec(
        [path, ours](std::shared_ptr<GitApi> git) -> QCoro::Task<GitResult> {
            co_return co_await git->resolveConflict(path, ours);
        },
        t("Conflict resolved", "Conflicto resuelto"));
    co_await std::move(running);
}

QCoro::Task<void> GitPanelController::continueRebase() {
    QCoro::Task<bool> running =
        exec([](std::shared_ptr<GitApi> git) -> QCoro::Task<GitResult> { co_return co_await git->continueRebase(); },
             t("Rebase continued", "Rebase continuado"));
    co_await std::move(running);
}

QCoro::Task<void> GitPanelController::abortInProgress() {
    // Read once, so the command that runs and the toast that follows agree even if repoState
    // changes in between. Anything other than "rebase", an unset state included, is aborted as a
    // merge.
    const bool rebase = repoState == "rebase";
    QCoro::Task<bool> running = exec(
        [rebase](std::shared_ptr<GitApi> git) -> QCoro::Task<GitResult> {
            if (rebase) co_return co_await git->abortRebase();
            co_return co_await git->abortMerge();
        },
        rebase ? t("Rebase aborted", "Rebase abortado") : t("Merge aborted", "Merge abortado"));
    co_await std::move(running);
}

// The first test that matches wins, so the order matters: a conflicted change reads "Conflict"
// whatever its letters are, and one that matches both the D and the R tests reads "Deleted".
QString GitPanelController::changeLabel(const GitChange& change) const {
    if (change.conflicted()) return t("Conflict", "Conflicto");
    if (change.x == '?' || change.x == 'A') return t("New", "Nuevo");
    if (change.x == 'D' || change.y == 'D') return t("Deleted", "Eliminado");
    if (change.x == 'R' || change.x == 'C') return t("Renamed", "Renombrado");
    return t("Modified", "Modificado");
}

QString GitPanelController::changeTooltip(const GitChange& change) const {
    if (change.from) return t("Renamed: ", "Renombrado: ") + gitText(*change.from) + QStringLiteral(" → ") + gitText(change.path);
    return changeLabel(change) + QStringLiteral(" · ") + gitText(change.path);
}

// Marks the change as selected and opens its diff in a tab titled with its path. The lambda holds
// its own copy of the change, as the read can outlast the list it came from.
void GitPanelController::selectChange(const GitChange& change) {
    selectedChange = change;
    notify();
    std::optional<std::string> badge;
    if (!branch.empty()) badge = branch;
    const std::optional<GitSnapshot> held = state_ ? state_->lastGitSnapshot() : std::nullopt;
    fillDiffTab(change.path, badge, held ? held->upstream : std::nullopt,
                [change](std::shared_ptr<GitApi> git) -> QCoro::Task<std::string> {
                    co_return co_await git->diffChange(change);
                });
}

// Opens the tab at once with its badge and arrow, then reads the diff in the background and fills
// in the text when it comes. The title also serves as the tab's identity when the result arrives.
// Without a git service the tab stays open with no text from here.
void GitPanelController::fillDiffTab(const std::string& title, std::optional<std::string> badge,
                                     std::optional<std::string> arrow,
                                     std::function<QCoro::Task<std::string>(std::shared_ptr<GitApi>)> read) {
    if (!state_) return;
    std::shared_ptr<DiffTab> tab = state_->openDiffTab(title);
    tab->badge = std::move(badge);
    tab->arrowTarget = std::move(arrow);
    tab->refresh();
    std::shared_ptr<GitApi> git = api();
    if (!git) return;
    QPointer<GitPanelController> self(this);
    QPointer<AppState> state = state_;
    // A weak pointer, so that a slow read does not keep a closed tab alive.
    std::weak_ptr<DiffTab> weak = tab;
    // The lambda captures nothing and takes everything as parameters. The closure is a temporary
    // that dies at the end of this statement, captures with it, while parameters are moved or
    // copied into the coroutine frame and last until the read is over.
    spawn([](QPointer<GitPanelController> self, QPointer<AppState> state, std::weak_ptr<DiffTab> weak,
             std::string title, std::shared_ptr<GitApi> git,
             std::function<QCoro::Task<std::string>(std::shared_ptr<GitApi>)> read) -> QCoro::Task<void> {
        const std::string text = co_await read(git);
        std::shared_ptr<DiffTab> tab = weak.lock();
        // Drops the result if the panel, the state or the tab is gone, or if the tab now carries
        // another path, in which case the text would be shown under the wrong title.
        if (!self || !state || !tab || tab->path != title) co_return;
        const auto& open = state->tabsState().tabs();
        // Being able to lock the pointer does not prove that the tab is open, since something else
        // may still hold it. The list of open tabs decides.
        if (std::find(open.begin(), open.end(), tab) == open.end()) co_return;
        tab->diffText = text;
        tab->refresh();
    }(self, state, weak, title, git, std::move(read)),
          "git diff");
}

// ---- branches ----

std::vector<GitBranch> GitPanelController::localBranches() const {
    std::vector<GitBranch> out;
    for (const GitBranch& b : branches)
        if (!b.isRemote) out.push_back(b);
    return out;
}

std::vector<GitBranch> GitPanelController::remoteOnlyBranches() const {
    // Collects the upstreams of local branches, so a remote branch that one of them follows is not
    // listed a second time. A local main with upstream origin/main hides origin/main; a local
    // branch without an upstream hides nothing, even if the names match.
    std::unordered_set<std::string> tracked;
    for (const GitBranch& b : branches)
        if (!b.isRemote && !b.upstream.empty()) tracked.insert(b.upstream);
    std::vector<GitBranch> out;
    for (const GitBranch& b : branches)
        if (b.isRemote && !tracked.count(b.name)) out.push_back(b);
    return out;
}

// Joins the parts that apply, such as "origin/main · ↑2 · ↓1". A local branch without an upstream
// starts with "local". A remote branch has no first part, so with both counts at zero the result
// is empty.
std::string GitPanelController::branchInfo(const GitBranch& b) {
    std::vector<std::string> parts;
    if (!b.isRemote) parts.push_back(b.upstream.empty() ? "local" : b.upstream);
    if (b.ahead > 0) parts.push_back("↑" + std::to_string(b.ahead));
    if (b.behind > 0) parts.push_back("↓" + std::to_string(b.behind));
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : " · ") + p;
    return out;
}

// Does nothing for the current branch or while an operation runs. With local changes it first asks
// what to do with them: cancel stops here, stash sets autostash, and any other choice switches
// without it. The toast is shown here and not by exec, because the name may need its remote prefix
// removed.
QCoro::Task<void> GitPanelController::switchTo(const GitBranch& b) {
    if (b.isHead || busy) co_return;
    QPointer<GitPanelController> self(this);
    const std::string name = b.name;
    const bool remote = b.isRemote;
    bool autostash = false;
    if (!changes.empty()) {
        const QString text = t("You have ", "Tienes ") + QString::number(changes.size()) +
                             t(" file(s) with local changes. What should we do with them when switching to ",
                               " archivo(s) con cambios locales. ¿Qué hacemos con ellos al cambiar a ") +
                             gitQuoted(name) + t("?", "?");
        QCoro::Task<GitSwitchChoice> asking = port_.askSwitch(t("Uncommitted changes", "Cambios sin confirmar"), text);
        const GitSwitchChoice choice = co_await std::move(asking);
        if (!self || choice == GitSwitchChoice::cancel) co_return;
        autostash = choice == GitSwitchChoice::stash;
    }
    QCoro::Task<bool> running = exec(
        [name, remote, autostash](std::shared_ptr<GitApi> git) -> QCoro::Task<GitResult> {
            if (remote) co_return co_await git->checkoutRemote(name, autostash);
            co_return co_await git->switchBranch(name, autostash);
        },
        {}, true);
    const bool ok = co_await std::move(running);
    if (!ok || !self) co_return;
    std::string shown = name;
    if (remote) {
        // Cuts at the first slash only, so origin/feature/x is shown as feature/x.
        const auto slash = shown.find('/');
        if (slash != std::string::npos) shown = shown.substr(slash + 1);
    }
    port_.toast(t("You're now on ", "Ahora estás en ") + gitQuoted(shown));
}

// Passes no starting point and uses the current branch just for the dialog's title, while
// newBranchFrom passes the branch itself. Both return the task without being coroutines, which
// works because newBranchCore takes its arguments by value.
QCoro::Task<void> GitPanelController::newBranch() { return newBranchCore(std::nullopt, gitText(branch)); }

QCoro::Task<void> GitPanelController::newBranchFrom(const GitBranch& b) { return newBranchCore(b.name, gitText(b.name)); }

// Asks for a name and has git check it. The result is empty in every case where the caller should
// stop: prompt cancelled, blank or unchanged name, no git service, name refused or panel closed.
// Only a refused name shows a toast.
QCoro::Task<std::optional<std::string>> GitPanelController::askBranchName(QString title, std::string initial) {
    QPointer<GitPanelController> self(this);
    QCoro::Task<std::optional<QString>> asking =
        port_.prompt(title, t("feature/my-branch", "feature/mi-rama"), gitText(initial));
    const std::optional<QString> answer = co_await std::move(asking);
    if (!self || !answer) co_return std::nullopt;
    const std::string name = trimmed(answer->toStdString());
    // For a new branch initial is empty, so the second test matters for a rename, where the old
    // name typed again leaves nothing to do.
    if (name.empty() || name == initial) co_return std::nullopt;
    std::shared_ptr<GitApi> git = api();
    if (!git) co_return std::nullopt;
    const std::optional<std::string> refused = co_await git->validateBranchName(name);
    if (!self) co_return std::nullopt;
    if (refused) {
        port_.toast(gitText(*refused));
        co_return std::nullopt;
    }
    co_return name;
}

QCoro::Task<void> GitPanelController::newBranchCore(std::optional<std::string> from, QString fromLabel) {
    QPointer<GitPanelController> self(this);
    QCoro::Task<std::optional<std::string>> asking =
        askBranchName(t("New branch (from ", "Nueva rama (desde ") + fromLabel + QStringLiteral(")"), {});
    const std::optional<std::string> name = co_await std::move(asking);
    if (!self || !name) co_return;
    // Copied out of the optional so that the lambda and the toast both use a plain string.
    const std::string chosen = *name;
    QCoro::Task<bool> running = exec(
        [chosen, from](std::shared_ptr<GitApi> api) -> QCoro::Task<GitResult> {
            co_return co_await api->createBranch(chosen, from);
        },
        t("Branch ", "Rama ") + gitQuoted(chosen) + t(" created", " creada"));
    co_await std::move(running);
}

QCoro::Task<void> GitPanelController::renameBranch(const GitBranch& b) {
    QPointer<GitPanelController> self(this);
    const std::string old = b.name;
    QCoro::Task<std::optional<std::string>> asking = askBranchName(t("Rename", "Renombrar"), old);
    const std::optional<std::string> name = co_await std::move(asking);
    if (!self || !name) co_return;
    const std::string chosen = *name;
    QCoro::Task<bool> running = exec(
        [old, chosen](std::shared_ptr<GitApi> api) -> QCoro::Task<GitResult> {
            co_return co_await api->renameBranch(old, chosen);
        },
        t("Branch renamed to ", "Rama renombrada a ") + gitQuoted(chosen), false);
    co_await std::move(running);
}

// Takes the busy flag itself and does not go through exec for the first attempt, because a refusal
// over unmerged commits should lead to a second question and not to the error banner. The forced
// deletion after that question does go through exec.
QCoro::Task<void> GitPanelController::deleteBranch(const GitBranch& b) {
    // Refused while another operation runs: clearing the busy flag at the end would end that
    // operation's guard too early.
    if (b.isRemote || busy) co_return;
    QPointer<GitPanelController> self(this);
    const std::string name = b.name;
    QCoro::Task<bool> asking = port_.confirmDestructive(
        t("Delete the local branch ", "¿Eliminar la rama local ") + gitQuoted(name) + t("?", "?"),
        t("Delete branch", "Eliminar rama"), QString(), 2);
    const bool confirmed = co_await std::move(asking);
    // The busy flag is tested a second time because another operation may have started while the
    // dialog was open.
    if (!confirmed || !self || busy) co_return;
    std::shared_ptr<GitApi> git = api();
    if (!git) co_return;
    busy = true;
    notify();
    GitResult result;
    try {
        // The second argument is the force flag. It is false here, so git can refuse a branch
        // whose commits are not merged.
        QCoro::Task<GitResult> deleting = git->deleteBranch(name, false);
        result = co_await std::move(deleting);
    } catch (const std::exception& e) {
        result = GitResult::failure(e.what(), -1);
    }
    if (!self) co_return;
    if (!result.ok && result.message().find("not fully merged") != std::string::npos) {
        // Released before the second question, since exec returns false at once while the flag is
        // set and the forced deletion would never run.
        busy = false;
        notify();
        QCoro::Task<bool> again = port_.confirmDestructive(
            gitQuoted(name) + t(" has commits that aren't on any other branch. Deleting it will lose them. Delete anyway?",
                             " tiene commits que no están en ninguna otra rama. Si la eliminas se perderán. "
                             "¿Eliminar de todos modos?"),
            t("Branch has unmerged commits", "La rama tiene commits sin fusionar"),
            t("Delete (force)", "Eliminar (forzar)"), 3);
        const bool force = co_await std::move(again);
        if (!force || !self) co_return;
        QCoro::Task<bool> running = exec(
            [name](std::shared_ptr<GitApi> api) -> QCoro::Task<GitResult> { co_return co_await api->deleteBranch(name, true); },
            t("Branch deleted", "Rama eliminada"), false);
        co_await std::move(running);
        // Returns without the load below, because exec has already refreshed the data and released
        // the flag.
        co_return;
    }
    if (result.ok) {
        port_.toast(t("Branch deleted", "Rama eliminada"));
    } else {
        const std::string text = result.message();
        error = text.empty() ? t("The operation failed", "La operación falló").toStdString() : text;
        hint = result.hint();
        notify();
    }
    // The load does not touch the error or the hint, so a banner set above survives it. The flag
    // is still held, so no other operation starts until the new branch list is in place.
    co_await load(false);
    if (!self) co_return;
    busy = false;
    notify();
}

QCoro::Task<void> GitPanelController::merge(const GitBranch& b) {
    QPointer<GitPanelController> self(this);
    const std::string name = b.name;
    // Taken before the dialog, so the question and the toast name the same target branch even if a
    // reload changes the field in between.
    const QString current = gitQuoted(branch);
    QCoro::Task<bool> asking =
        port_.confirm(t("Merge ", "¿Fusionar ") + gitQuoted(name) + t(" into ", " en ") + current + t("?", "?"),
                      t("Merge branch", "Fusionar rama"), t("Merge", "Fusionar"));
    const bool ok = co_await std::move(asking);
    if (!ok || !self) co_return;
    QCoro::Task<bool> running =
        exec([name](std::shared_ptr<GitApi> git) -> QCoro::Task<GitResult> { co_return co_await git->merge(name); },
             gitQuoted(name) + t(" merged into ", " fusionada en ") + current);
    co_await std::move(running);
}

// Hands the outcome back to the caller, unlike most actions here. False can mean a failed push or
// that another operation was running.
QCoro::Task<bool> GitPanelController::pushBranch(const GitBranch& b) {
    const std::string name = b.name;
    QCoro::Task<bool> running = exec(
        [name](std::shared_ptr<GitApi> git) -> QCoro::Task<GitResult> { co_return co_await git->pushBranch(name); },
        t("Branch ", "Rama ") + gitQuoted(name) + t(" pushed to origin", " empujada a origin"), false);
    co_return co_await std::move(running);
}

void GitPanelController::openBranchDiff(const GitBranch& b) {
    const std::string name = b.name;
    // With main as the current branch and feature as the argument, the tab is titled
    // "main…feature", its badge is feature and its arrow points to main.
    fillDiffTab(branch + "…" + name, name, branch, [name](std::shared_ptr<GitApi> git) -> QCoro::Task<std::string> {
        co_return co_await git->branchDiff(name);
    });
}

// ---- history ----

std::string GitPanelController::shortHash(const std::string& hash) { return hash.size() <= 8 ? hash : hash.substr(0, 8); }

// Either hash may be an abbreviation of the other, so a prefix match in one direction is enough:
// abc1234 matches abc1234f and the reverse. Empty hashes are ruled out first, as an empty string
// is a prefix of everything.
bool GitPanelController::detailBelongsTo(const GitCommit& c) const {
    if (!commitDetail || c.hash.empty() || commitDetail->hash.empty()) return false;
    const std::string& a = commitDetail->hash;
    return a.rfind(c.hash, 0) == 0 || c.hash.rfind(a, 0) == 0;
}

// Selecting the selected commit again closes it. For another commit the old detail is dropped
// before the notification, so the view does not show it under the new commit while the read is
// running.
void GitPanelController::selectCommit(const GitCommit& c) {
    if (selectedCommit && selectedCommit->hash == c.hash) {
        selectedCommit.reset();
        commitDetail.reset();
        notify();
        return;
    }
    selectedCommit = c;
    commitDetail.reset();
    notify();
    std::shared_ptr<GitApi> git = api();
    if (!git) return;
    spawn([](QPointer<GitPanelController> self, std::shared_ptr<GitApi> git, std::string hash) -> QCoro::Task<void> {
        const std::optional<GitCommitDetail> detail = co_await git->commitDetail(hash);
        // Reads can finish out of order. If A and then B is selected and the detail of A arrives
        // late, the selected hash is that of B and the detail of A is thrown away.
        if (!self || !self->selectedCommit || self->selectedCommit->hash != hash) co_return;
        self->commitDetail = detail;
        self->notify();
    }(QPointer<GitPanelController>(this), git, c.hash),
          "commit detail");
}

void GitPanelController::openCommitDiff(const GitCommit& c, std::optional<std::string> path) {
    const std::string shortId = shortHash(c.hash);
    const std::string hash = c.hash;
    // With a path the diff covers that file, and the tab reads like "1a2b3c4d · src/a.cpp";
    // without one the commit's subject takes its place. The command gets the full hash, and the
    // short one is for display.
    fillDiffTab(shortId + " · " + (path ? *path : c.subject), shortId, std::nullopt,
                [hash, path](std::shared_ptr<GitApi> git) -> QCoro::Task<std::string> {
                    co_return co_await git->commitDiff(hash, path);
                });
}

// ---- stash ----

QCoro::Task<void> GitPanelController::stashSave() {
    if (busy) co_return;
    QPointer<GitPanelController> self(this);
    QCoro::Task<std::optional<QString>> asking = port_.prompt(
        t("Save stash", "Guardar stash"), t("Description (optional)", "Descripción (opcional)"), QString());
    const std::optional<QString> answer = co_await std::move(asking);
    // As in shelveOne, a cancelled prompt stops here while an empty description is accepted.
    if (!self || !answer) co_return;
    const std::string description = trimmed(answer->toStdString());
    QCoro::Task<bool> running = exec(
        [description](std::shared_ptr<GitApi> git) -> QCoro::Task<GitResult> {
            // An empty list of paths puts all changes in the stash and not just chosen files.
            const std::vector<std::string> everything;
            co_return co_await git->stashPush(description, everything);
        },
        t("Changes saved to stash", "Cambios guardados en stash"));
    co_await std::move(running);
}

// Runs without a confirmation, unlike stashDrop, which asks first because the saved changes would
// be lost.
QCoro::Task<void> GitPanelController::stashPop(const GitStash& s) {
    if (busy) co_return;
    const std::string id = s.id;
    QCoro::Task<bool> running =
        exec([id](std::shared_ptr<GitApi> git) -> QCoro::Task<GitResult> { co_return co_await git->stashPop(id); },
             t("Stash applied", "Stash aplicado"));
    co_await std::move(running);
}

QCoro::Task<void> GitPanelController::stashDrop(const GitStash& s) {
    if (busy) co_return;
    QPointer<GitPanelController> self(this);
    // The id is copied before the dialog because the stash list can be replaced while it is open.
    // The message is read just to build the question, before the first suspension.
    const std::string id = s.id;
    QCoro::Task<bool> asking = port_.confirm(t("Delete ", "¿Eliminar ") + gitQuoted(s.message) +
                                                 t("? The saved changes will be lost.", "? Los cambios guardados se perderán."),
                                             t("Delete stash", "Eliminar stash"), QString());
    const bool ok = co_await std::move(asking);
    if (!ok || !self) co_return;
    QCoro::Task<bool> running =
        exec([id](std::shared_ptr<GitApi> git) -> QCoro::Task<GitResult> { co_return co_await git->stashDrop(id); },
             t("Stash deleted", "Stash eliminado"));
    co_await std::move(running);
}

}  // namespace tolvex
