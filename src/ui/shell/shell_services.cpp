/*
 * Fills the table of callbacks through which the window shell reaches the state, the other views
 * and the dialog flows. Some entries call the state directly, some build a widget for the shell to
 * place, and others return a coroutine that ends with its flow. The coroutines that use the state
 * or a view after a wait hold it in a QPointer and test it again, because either may be destroyed
 * in the meantime. Outcomes come back as a value (Status, Result, GitOutcome) for the caller to
 * show, or as a toast raised here.
 */
#include "ui/shell/shell_services.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "core/log.h"
#include "core/paths.h"
#include "core/spawn.h"
#include "platform/cli_installer.h"
#include "services/codegen/code_gen.h"
#include "services/console.h"
#include "services/mcp_server/mcp_service.h"
#include "l10n/strings.h"
#include "state/app_state.h"
#include "state/flow_run_state.h"
#include "state/ws_tab.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/env_picker.h"
#include "ui/dialogs/mock_server_dialog.h"
#include "ui/dialogs/network_settings.h"
#include "ui/dialogs/export_flows.h"
#include "ui/dialogs/icon_studio.h"
#include "ui/dialogs/repo_connect_dialog.h"
#include "ui/dialogs/send_guard.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/dialogs/tab_flows.h"
#include "ui/dialogs/workspace_flows.h"
#include "ui/mcp/mcp_panel.h"
#include "ui/panes/cheat_sheet_pane.h"
#include "ui/panes/collection_settings_pane.h"
#include "ui/panes/doc_pane.h"
#include "ui/flows/flow_inspector_panel.h"
#include "ui/flows/flow_pane.h"
#include "ui/git/diff_view.h"
#include "ui/git/git_panel.h"
#include "services/git/git_service.h"
#include "core/platform_probes.h"
#include "ui/flows/flows_list_pane.h"
#include "ui/flows/flow_run_pane.h"
#include "ui/panes/problems_pane.h"
#include "ui/panes/runner_panel.h"
#include "ui/panes/console_pane.h"
#include "ui/panes/terminal_pane.h"
#include "ui/dialogs/runner_dialog.h"
#include "ui/panes/env_editor_pane.h"
#include "ui/panes/variables_hub.h"
#include "ui/panes/vault_pane.h"
#include "ui/request/request_editor.h"
#include "ui/request/ws_pane.h"
#include "ui/response/response_panel.h"
#include "ui/shell/appearance_popover.h"
#include "ui/shell/shell.h"
#include "ui/shell/shell_actions.h"
#include "ui/shell/shell_chrome.h"
#include "ui/shell/keymap_editor.h"
#include "ui/shell/tab_switcher.h"
#include "ui/theme/locale_scope.h"
#include "ui/tree/collections_panel.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/toast.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"

namespace tolvex {

namespace {

// A centred, word-wrapped line of muted text that fills in for a view. The muted colour comes from
// the theme tokens and not from the inherited palette, so it has to be set again whenever the
// palette changes.
class Placeholder : public QWidget {
public:
    Placeholder(const QString& text, bool editorSurface) : editorSurface_(editorSurface) {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(16, 16, 16, 16);
        label_ = new QLabel(text, this);
        label_->setAlignment(Qt::AlignCenter);
        label_->setWordWrap(true);
        label_->setFont(uiFont(12.5));
        col->addWidget(label_);
        // Comes last because restyle() dereferences label_, which has no value until the lines
        // above have run.
        restyle();
    }

protected:
    void changeEvent(QEvent* e) override {
        // restyle() sets the palette of the label, not of this widget, so it does not bring this
        // handler a further PaletteChange and cannot loop.
        if (e->type() == QEvent::PaletteChange) restyle();
        QWidget::changeEvent(e);
    }

private:
    void restyle() {
        // Starting from the label's own palette keeps its other colour roles; only the text colour
        // is replaced.
        QPalette p = label_->palette();
        p.setColor(QPalette::WindowText, Vx::of(this).textMuted);
        label_->setPalette(p);
    }
    bool editorSurface_;
    QLabel* label_;
};

// Runs the flow with the shell as its context instead of the calling view. The flow's bool result
// is dropped, since the table entry behind this only reports that the flow has ended.
QCoro::Task<void> startLocalInShell(QPointer<QWidget> context) {
    if (!context) co_return;
    QCoro::Task<bool> starting = empezarLocalFlow(shellOf(context));
    co_await std::move(starting);
}

// The panel header's quick operations: a pull goes through the git state (one sync at a time,
// the workspace reloaded when it moved HEAD); fetch and push run on the workspace's backend.
QCoro::Task<GitOutcome> runGitOperation(QPointer<AppState> s, std::string operation) {
    GitResult result;
    // With the state gone the outcome is the default one: not ok, with an empty message.
    if (!s) co_return GitOutcome{};
    if (operation == "pull") {
        result = co_await s->fetchChanges();
    } else {
        // This shared pointer lives in the coroutine frame, so the backend stays alive through the
        // fetch or push even if the state lets go of it while the operation runs.
        std::shared_ptr<GitApi> git = s->gitService();
        if (!git) {
            result = GitResult::failure(str()->pick("No repository open", "No hay repositorio abierto"), 0);
        } else if (operation == "fetch") {
            result = co_await git->fetch();
        } else if (operation == "push") {
            result = co_await git->push();
        } else {
            // The operation arrives as free text, so a misspelt one ends as a failed result with
            // its name in the message, not as a silent success.
            result = GitResult::failure("unknown git operation: " + operation, -1);
        }
    }
    GitOutcome out;
    out.ok = result.ok;
    // A failure prefers the hint and falls back to the raw message when there is none. A success
    // also clears the sync error kept in the git state, for fetch and push as well as pull; the
    // state is tested again there because it may have gone during the wait.
    if (!result.ok) out.message = result.hint().value_or(result.message());
    else if (s) s->gitState().clearSyncError();
    co_return out;
}

// The one way the shell opens the git panel: a repository is needed, and with the host's git
// program the configured one must answer; a folder that is not a repository is offered the
// connection to a team repository.
QCoro::Task<void> showGitPanelFlow(QPointer<AppState> s, QPointer<QWidget> context) {
    if (!s) co_return;
    // Held for the whole flow, so the later isRepo() call does not depend on the state still being
    // there.
    std::shared_ptr<GitApi> git = s->gitService();
    if (!git) {
        if (context) toast(context, tr2(context, "Connect or open a repository first", "Primero conecta o abre un repositorio"));
        co_return;
    }
    // The program check is skipped on a platform without a host git; there the interface alone
    // answers whether this is a repository.
    if (VxPlatform::hasGit()) {
        const bool installed = co_await GitService::isGitInstalled();
        if (!installed) {
            if (context)
                toast(context, tr2(context, "Git isn't installed on this system. Install it first",
                                   "No se encontró git en el sistema: instálalo primero"));
            co_return;
        }
    }
    const bool repo = co_await git->isRepo();
    // Only the state is required from here on: opening the panel works even if the view that asked
    // for it has gone, while the connection dialog needs that view and is skipped without it.
    if (!s) co_return;
    if (repo) s->abrirPanel(Panel::git);
    else if (context) co_await showConnectionDialog(shellOf(context));
}

// The name of a tab's kind on a page that is not built yet.
QString pageKindName(const WorkTab& tab) {
    const auto pick = [](const char* en, const char* es) { return QString::fromUtf8(str()->pick(en, es)); };
    switch (tab.kind()) {
    case TabKind::Flow: return pick("Flow", "Flujo");
    case TabKind::Request: return pick("Request", "Request");
    case TabKind::Ws: return QStringLiteral("WebSocket");
    default: return tabKindLabel(tab);
    }
}

}  // namespace

// Each path ends in one of four tallies: imported, already known, unrecognised or refused. For a
// new collection in a.json, a note b.txt and a refused c.yaml, the toast reads "Imported 1 file(s)
// · 1 unrecognized · not imported: " followed by the text for c.yaml. The parameters are taken by
// value so that they live in the coroutine frame across the awaits.
QCoro::Task<void> importDroppedFiles(QPointer<QWidget> context, QPointer<AppState> state,
                                     ShellServices::ImportFile importFile, std::vector<std::string> paths) {
    // Captures the context parameter by reference, which stays valid because that parameter lives
    // as long as the coroutine does.
    auto t = [&context](const char* en, const char* es) { return tr2(context, en, es); };
    if (!context || !state) co_return;
    if (!state->workspaceState().workspace()) {
        toast(context, t("Open or connect a workspace first", "Primero abre o conecta un workspace"));
        co_return;
    }
    int imported = 0;
    int unrecognised = 0;
    int known = 0;
    std::vector<std::string> refused;  // "name: why"
    for (const std::string& path : paths) {
        // Only the comparison uses the lower-case copy, so "DATA.JSON" is accepted while
        // importFile still gets the path as it was dropped.
        const QString lower = QString::fromStdString(path).toLower();
        const bool importable = lower.endsWith(QLatin1String(".json")) || lower.endsWith(QLatin1String(".yaml")) ||
                                lower.endsWith(QLatin1String(".yml"));
        // An empty importFile counts every file as unrecognised instead of calling an empty
        // function, which would throw.
        if (!importable || !importFile) {
            ++unrecognised;
            continue;
        }
        // Must be read before the import starts, because the comparison afterwards is what tells a
        // new environment from a known one. With 3 environments before, 4 afterwards counts as
        // imported and 3 as already known.
        const size_t environmentsBefore = state->environments().size();
        QCoro::Task<Result<std::optional<std::string>>> importing = importFile(path);
        const Result<std::optional<std::string>> result = co_await std::move(importing);
        // The user may close the window during an import. The rest of the loop reads the state and
        // the final toast needs the view, so losing either one ends the run without a message.
        if (!state || !context) co_return;
        if (!result) {
            // A refusal is only noted, so one bad file does not keep the files after it from being
            // imported.
            refused.push_back(lastPathSegment(path) + ": " + result.error());
            continue;
        }
        // An empty optional compares unequal to "environment" and is false in the second test, so
        // a file read without a recognised kind falls through to the unrecognised count.
        const std::optional<std::string>& kind = *result;
        // An environment whose id is already there adds nothing: it is not reported as imported.
        if (kind == "environment" && state->environments().size() == environmentsBefore) ++known;
        else if (kind) ++imported;
        else ++unrecognised;
    }
    const QString notImported = leftOutText(context, refused);
    // Handled before the plain "not recognized" case so that the reason for a refusal is not lost.
    // One refused file and two .txt files give "Nothing imported: ", the reason, then " · 2
    // unrecognized".
    if (imported == 0 && known == 0 && !notImported.isEmpty()) {
        QString text = t("Nothing imported: ", "No se importó nada: ") + notImported;
        if (unrecognised > 0)
            text += QStringLiteral(" · ") + QString::number(unrecognised) + t(" unrecognized", " no reconocido(s)");
        toast(context, text);
        co_return;
    }
    // Reached with no refusal text, so either every file was unrecognised or the list of paths was
    // empty.
    if (imported == 0 && known == 0) {
        toast(context, t("No files recognized (expected Postman .json files)",
                         "Ningún archivo reconocido (se esperan .json de Postman)"));
        co_return;
    }
    // This can start with a zero: two environments that were both already there give "Imported 0
    // file(s) · 2 already in the workspace".
    QString text = t("Imported ", "Se importaron ") + QString::number(imported) + t(" file(s)", " archivo(s)");
    if (unrecognised > 0)
        text += QStringLiteral(" · ") + QString::number(unrecognised) + t(" unrecognized", " no reconocido(s)");
    if (known > 0)
        text += QStringLiteral(" · ") + QString::number(known) +
                t(" already in the workspace", " ya en el workspace");
    if (!notImported.isEmpty()) text += t(" · not imported: ", " · no importado: ") + notImported;
    toast(context, text);
}

// The callable is taken by value and so stays alive until its coroutine has ended, which matters
// when it is a lambda whose body reads its captures after a wait. The context is tested only once,
// before the start; the flow receives a plain pointer and has to guard it itself across its own
// waits.
QCoro::Task<void> runShellFlow(std::function<QCoro::Task<void>(QWidget*)> flow, QPointer<QWidget> context) {
    if (!flow || !context) co_return;
    QCoro::Task<void> running = flow(context);
    co_await std::move(running);
}

void notAvailableYet(QWidget* context) {
    if (context) toast(context, tr2(context, "Not available yet", "Aún no disponible"));
}

QWidget* shellPlaceholder(const QString& name, const QString& text, bool editorSurface) {
    auto* w = new Placeholder(text, editorSurface);
    w->setObjectName(name);
    return w;
}

namespace {

QCoro::Task<void> draftHasNoCollection(QPointer<QWidget> context) {
    if (context)
        toast(context, tr2(context, "A draft is in no collection yet: save it to one to run it",
                           "Un borrador aún no está en ninguna colección: guárdalo en una para ejecutarlo"));
    // This statement makes the function a coroutine, so the caller gets a task like that of a real
    // runner flow although nothing is awaited.
    co_return;
}

}  // namespace

// Besides filling the table, this hands the state a callback for "Run as curl", so calling it
// changes the state object too. The lambdas keep a plain pointer to the state, which therefore has
// to outlive the returned table and its copies.
ShellServices defaultShellServices(AppState& state) {
    AppState* s = &state;
    ShellServices out;
    out.setActiveTab = [s](const TabPtr& tab, bool revealInTree) { s->setActiveTab(tab, revealInTree); };
    out.promoteTab = [s](const TabPtr& tab) { s->tabsState().promover(tab); };
    out.renameItem = [s](RequestTab& tab, const std::string& name) -> Status {
        // Both records are looked up by id at the time of the call, not kept, so a tab whose
        // collection or item has gone reaches no stale pointer. In that case nothing is renamed
        // and a default Status is returned.
        Collection* c = s->collectionById(tab.collectionId);
        const Item* item = c ? c->findItem(tab.itemId) : nullptr;
        if (!item) return {};
        return s->renameItem(*c, *item, name);
    };
    out.togglePinTab = [s](const TabPtr& tab) { s->tabsState().togglePin(tab); };
    out.closeOtherTabs = [s](const TabPtr& tab) { s->tabsState().cerrarOtras(tab); };
    out.closeTabsToRight = [s](const TabPtr& tab) { s->tabsState().cerrarDerecha(tab); };
    out.closeAllTabs = [](QWidget* context) { return tolvex::closeAllTabsFlow(context); };
    out.reorderTab = [s](int from, int to) { s->tabsState().reordenar(from, to); };
    out.confirmCloseTab = [](QWidget* context, TabPtr tab) { return tolvex::confirmCloseTab(context, std::move(tab)); };
    // Passes the result on unchanged and only adds a log line for a refusal. The path is a
    // by-value parameter because that line reads it after the wait, and nothing after the wait
    // reads the closure.
    out.importFile = [s](std::string path) -> QCoro::Task<Result<std::optional<std::string>>> {
        QPointer<AppState> state(s);
        QCoro::Task<Result<std::optional<std::string>>> importing = state->importFile(path);
        Result<std::optional<std::string>> kind = co_await std::move(importing);
        if (!kind) qCWarning(lcStorage, "import of %s failed: %s", path.c_str(), kind.error().c_str());
        co_return kind;
    };
    // "Run as curl" types the active request's resolved command into the terminal.
    s->setActiveRequestAsCurl([s]() -> std::optional<std::string> {
        const auto& tab = s->tabsState().activa();
        // Without an active request tab there is no command to type. The kind test is also what
        // permits the static_cast below, which does no check of its own.
        if (!tab || tab->kind() != TabKind::Request) return std::nullopt;
        try {
            return terminalCurlCommand(s->prepareForTab(static_cast<RequestTab&>(*tab)));
        } catch (const HttpClientError& e) {
            // Only this exception type turns into "no command"; any other one passes on to whoever
            // invoked the callback.
            qCWarning(lcUi, "the request cannot run as curl: %s", e.what());
            return std::nullopt;
        }
    });
    out.terminalSessionExists = [s] { return s->terminalSession() != nullptr; };
    // The panel is built whenever the state hands out a git interface for the workspace.
    out.hasGit = [s] { return s->gitState().hasRepository(); };
    // Not a coroutine itself: it passes the task of runGitOperation on. That function takes the
    // name by value, so the caller's string need not outlive this call.
    out.gitOperation = [s](const std::string& operation) -> QCoro::Task<GitOutcome> {
        return runGitOperation(s, operation);
    };
    // The returned task does not wait for the refresh; its end says only that the refresh was
    // requested.
    out.refreshGitStatus = [s]() -> QCoro::Task<void> {
        s->refreshGitStatusSoon();
        co_return;
    };
    out.reloadWorkspace = [s]() -> QCoro::Task<void> { co_await s->reloadWorkspace(); };
    // The entry returns void, so the flow is spawned and reports to the user by itself. The view
    // is wrapped in a QPointer first, because it may be closed while the git checks are pending.
    out.showGitPanel = [s](QWidget* context) { spawn(showGitPanelFlow(s, QPointer<QWidget>(context)), "show git panel"); };
    out.migrateLayoutNow = [s] { s->migrateLayoutNow(); };
    out.mcpRunning = [] { return McpService::instance().running(); };
    out.consoleCount = [] { return static_cast<int>(AppConsole::instance().entries().size()); };
    out.updaterReady = [] { return AppUpdater::ready(); };
    out.updaterCheck = [] { return AppUpdater::checkNow(); };
    // The command-line tool's link, for the tool this build carries (looked up on every call).
    out.cliAvailable = [] { return CliInstaller::available(CliLinkSetup::forToolDir(AppState::tolvexCliDir())); };
    out.cliInstalled = [] { return CliInstaller::installed(CliLinkSetup::forToolDir(AppState::tolvexCliDir())); };
    out.cliInstall = [] { return CliInstaller::install(CliLinkSetup::forToolDir(AppState::tolvexCliDir())); };
    out.openExternal = [](const std::string& address) {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
    };
    out.panelView = [s](Panel panel) -> QWidget* {
        if (panel == Panel::colecciones) return new CollectionsPanel(*s);
        if (panel == Panel::variables) return new VariablesHub(*s);
        if (panel == Panel::runner) return new RunnerPanel(*s);
        if (panel == Panel::consola) return new ConsolePane(*s);
        if (panel == Panel::flujos) return new FlowsPanel(*s);
        if (panel == Panel::terminal) return new TerminalPanel(*s);
        if (panel == Panel::corridaFlujo) return new FlowRunPane(*s);
        if (panel == Panel::git) return new GitPanel(*s);
        if (panel == Panel::inspectorFlujo) return new FlowInspectorPanel(*s);
        if (panel == Panel::mcp) return new McpPanel(*s);
        if (panel == Panel::problemas) return new ProblemsPane(*s);
        return shellPlaceholder(QStringLiteral("panel-") + QString::fromUtf8(panelInfo(panel).id.data()),
                                panelNombre(panel, L10nScope::installed() ? *L10nScope::of(nullptr) : *str()));
    };
    out.tabPane = [s](const TabPtr& tab) -> QWidget* {
        if (tab->kind() == TabKind::Request) return new RequestEditor(*s, std::static_pointer_cast<RequestTab>(tab));
        if (tab->kind() == TabKind::Doc) return new DocPane(std::static_pointer_cast<DocTab>(tab));
        if (tab->kind() == TabKind::Collection)
            return new CollectionSettingsPane(*s, std::static_pointer_cast<CollectionTab>(tab));
        if (tab->kind() == TabKind::Env) return new EnvEditorPane(*s, std::static_pointer_cast<EnvTab>(tab));
        if (tab->kind() == TabKind::Vault) return new VaultPane(*s);
        if (tab->kind() == TabKind::Ws) return new WsPane(*s, std::static_pointer_cast<WsTab>(tab));
        if (tab->kind() == TabKind::Flow) return new FlowPane(*s, std::static_pointer_cast<FlowTab>(tab));
        if (tab->kind() == TabKind::Diff) return new DiffView(std::static_pointer_cast<DiffTab>(tab));
        if (tab->kind() == TabKind::CheatSheet) return new CheatSheetPane;
        const QString text = pageKindName(*tab) + QStringLiteral(" — ") +
                             QString::fromUtf8(str()->pick("not available yet", "aún no disponible"));
        const bool surface = tab->kind() == TabKind::Request || tab->kind() == TabKind::Env;
        return shellPlaceholder(QStringLiteral("pane-placeholder"), text, surface);
    };
    out.paneIdentity = [](const TabPtr& tab) -> std::string {
        switch (tab->kind()) {
        // Built from the environment id alone, so a tab that is switched to another environment
        // gets a new pane, while other changes to the tab leave its pane in place.
        case TabKind::Env: return "env-" + static_cast<const EnvTab&>(*tab).environmentId;
        // The slash is there even without a folder: collection "c1" gives "coll-c1/" and its
        // folder "f2" gives "coll-c1/f2", so the two do not share a pane.
        case TabKind::Collection: {
            const auto& c = static_cast<const CollectionTab&>(*tab);
            return "coll-" + c.collectionId + "/" + c.folderId.value_or("");
        }
        case TabKind::Doc: {
            const auto& c = static_cast<const CollectionTab&>(*tab);
            return "doc-" + c.collectionId + "/" + c.folderId.value_or("");
        }
        default: return {};
        }
    };
    out.responseView = [s](const std::shared_ptr<RequestTab>& tab) -> QWidget* { return new ResponseView(*s, tab); };
    // The first-run actions run in the shell: the button that started them may leave the screen
    // (the welcome view gives way to the workspace) while they still have news to show.
    out.startLocal = [](QWidget* context) -> QCoro::Task<void> { return startLocalInShell(QPointer<QWidget>(context)); };
    out.importBackup = [](QWidget* context) -> QCoro::Task<void> {
        return runShellFlow(&importBackupFlow, QPointer<QWidget>(shellOf(context)));
    };
    out.connectRepository = [](QWidget* context) -> QCoro::Task<void> {
        return runShellFlow(&showConnectionDialog, QPointer<QWidget>(shellOf(context)));
    };
    // The guarded send reports a bool, which is dropped here: the caller learns when the send has
    // ended, not whether it went out.
    out.sendRequest = [](QWidget* context, std::shared_ptr<RequestTab> tab) -> QCoro::Task<void> {
        QCoro::Task<bool> sending = sendGuarded(context, std::move(tab));
        co_await std::move(sending);
    };
    // Entries set to a plain function address receive the caller's own widget as their context,
    // unlike the first-run actions above, which swap it for the shell.
    out.sendAndDownload = &sendAndDownload;
    out.saveRequest = &saveRequestFlow;
    out.saveRequestAs = &saveRequestAsFlow;
    out.copyAsCurl = &copyAsCurlFlow;
    out.showRunner = [s](QWidget* context, std::string collectionId) -> QCoro::Task<void> {
        // A draft's holder is no collection of the workspace: there is nothing to run.
        if (collectionId == AppState::kDraftsCollectionId) return draftHasNoCollection(context);
        return showRunner(context, *s, std::move(collectionId));
    };
    out.newRequest = &newRequestFlow;
    out.newCollection = &newCollectionFlow;
    out.importCollection = &importCollectionFlow;
    out.renameWorkspace = &renameWorkspaceFlow;
    out.deleteWorkspace = &deleteWorkspaceFlow;
    // Uses the shell as context, so the flow does not depend on the button or menu that started it
    // staying on screen.
    out.newFlow = [s](QWidget* context) -> QCoro::Task<void> { return FlowsPanel::nuevoFlujo(shellOf(context), *s); };
    out.exportCollection = &exportCollection;
    out.exportEnvironment = &exportEnvironment;
    out.showTabSwitcher = &showTabSwitcher;
    out.showEnvironmentPicker = &showEnvironmentPicker;
    out.showAppearance = &showAppearance;
    out.showKeymapEditor = &showKeymapEditor;
    out.showNetworkSettings = &showNetworkSettings;
    out.showCookies = &showCookies;
    out.showMockServer = [s](QWidget* context) { return showMockServer(context, *s); };
    out.showHistory = &showHistory;
    out.showAbout = &showAbout;
    out.showIconStudio = &showIconStudio;
    // Nothing is awaited, so the task ends as soon as the call returns. The widget argument is
    // ignored because the call needs only the state.
    out.showMcpServer = [s](QWidget*) -> QCoro::Task<void> {
        showMcpServer(*s);
        co_return;
    };
    // The panel is opened by the caller; the request waits for the hub when it is not made yet.
    out.showVariablesScope = [](QWidget*, const std::string& scope) {
        // A name that matches no scope yields no value, and the request is then dropped without a
        // message.
        if (const auto s = varScopeFromName(scope)) VariablesHub::pedirScope(*s);
    };
    // Maps the action key of a header button to its work. Flows are spawned because the entry
    // returns void, so the header does not learn when they end, and they run against the shell,
    // resolved once up front. A key without a branch ends in the "not available yet" toast.
    out.panelAction = [s](QWidget* context, const std::string& action) {
        QPointer<QWidget> shell = shellOf(context);
        if (action == "collections.new") spawn(runShellFlow(&newCollectionFlow, shell), "new collection");
        else if (action == "flows.new") spawn(FlowsPanel::nuevoFlujo(shell, *s), "new flow");
        else if (action == "flows.paste") spawn(FlowsPanel::importarFlujo(shell, *s), "paste a flow");
        else if (action == "flowRun.clear") s->flowRunState().limpiar();
        else if (action == "collections.openFolder") spawn(runShellFlow(&openLocalFolderFlow, shell), "open folder");
        else if (action == "terminal.restart") {
            // There may be no session, in which case restarting does nothing; it does not start
            // one.
            if (auto session = s->terminalSession()) session->restart();
        } else if (action == "terminal.kill") s->killTerminal();
        else if (action == "terminal.curl") s->runActiveRequestAsCurl();
        else if (action == "terminal.cwd") {
            // Without a session the clipboard keeps what it held.
            if (auto session = s->terminalSession())
                QApplication::clipboard()->setText(QString::fromStdString(session->workingFolder()));
        }
        else notAvailableYet(context);
    };
    return out;
}

}  // namespace tolvex
