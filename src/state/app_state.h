#pragma once
// The one central state of the application. It owns every sub-state and is the facade through
// which views, the collection runner, the flow engine and the MCP server act. Operations are
// grouped by topic in app_state_*.cpp files.
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/observable.h"
#include "core/result.h"
#include "core/team_vault.h"
#include "models/collection.h"
#include "models/environment.h"
#include "models/flow.h"
#include "models/flow_run.h"
#include "models/request.h"
#include "services/flow/flow_engine.h"
#include "services/git/git_api.h"
#include "services/runner/run_result.h"
#include "services/secret_managers/vault_sources.h"
#include "services/storage/data_files.h"
#include "services/storage/storage.h"
#include "services/storage/user_stores.h"
#include "services/terminal/terminal_session.h"
#include "services/variables.h"
#include "state/appearance_state.h"
#include "state/env_state.h"
#include "state/exec_result.h"
#include "state/flow_history.h"
#include "state/flow_run_state.h"
#include "state/git_state.h"
#include "state/history_state.h"
#include "state/panels.h"
#include "state/request_tab.h"
#include "state/shell_layout.h"
#include "state/tabs_state.h"
#include "state/var_suggestion.h"
#include "state/workspace_hooks.h"
#include "state/workspace_state.h"

namespace tolvex {

class Debouncer;
class ExecEngine;
class FolderWatcher;
namespace test {
struct AppStateAccess;
}
class SecretResolver;

// Puts back what an operation removed; the error when that write fails.
using UndoAction = std::function<Status()>;

// Where a draft is meant to be saved: a collection id and, optionally, a folder id.
struct DraftDestino {
    std::string col;
    std::optional<std::string> folder;
};
// What a new request starts as: plain HTTP, a gRPC or MCP call, or an event stream.
enum class RequestKind { http, grpc, mcp, sse };
// Presets of a new draft.
struct DraftOptions {
    const Collection* destino = nullptr;
    const Item* folder = nullptr;
    RequestKind kind = RequestKind::http;
};


// How a flow run starts: a caller's cancellation, a rerun's captures and first step, the
// environment an agent named (none: the selected one) and the on-step callback.
struct RunFlowOptions {
    std::shared_ptr<CancelSignal> cancel;
    FlowPorPaso capturadoPorInicial;
    std::optional<std::string> desde;
    std::optional<Environment> environment;
    std::function<void(const FlowStepRun&)> onPaso;
    // A run an agent started: the programs and local files its steps may use.
    std::shared_ptr<const LocalGrant> localGrant;
};

class AppState : public Observable, public TabLookup {
    Q_OBJECT
public:
    explicit AppState(QObject* parent = nullptr);
    ~AppState() override;

    // ---- TabLookup over the open workspace and the drafts (app_state_tree.cpp) ----
    const Collection* findCollection(const std::string& id) const override;
    const Item* findItem(const std::string& collectionId, const std::string& itemId) const override;
    const Environment* findEnvironment(const std::string& id) const override;
    const Flow* findFlow(const std::string& id) const override;

    // Bumps `version` and notifies the listeners.
    void notifyListeners() override;
    std::uint64_t version() const { return changeCount(); }

    // Sub-states. The first five notify this state too; the layout, flow runs, appearance and
    // notices notify only their own listeners. Those marked lazy come into being on first use.
    ShellLayout& layout();           // lazy
    TabsState& tabsState();          // lazy
    WorkspaceState& workspaceState();  // lazy
    EnvState& envState();            // lazy
    HistoryState& historyState();    // lazy
    GitState& gitState();            // lazy
    FlowRunState& flowRunState();    // lazy
    AppearanceState& appearance() { return appearance_; }
    NoticesState& notices() { return notices_; }
    // Undo and redo of the open flows: seeded when a flow's tab opens, an undo point at every
    // save that changes the flow, dropped when its tab closes.
    FlowHistory& flowHistory() { return flowHistory_; }

    // ---- start-up ----
    // The slower start-up work, run after the first frame; notifies when done.
    QCoro::Task<void> boot();
    // The workspace root folder, or none before one is opened.
    const std::optional<std::string>& rootPath() const { return rootPath_; }
    // The workspace folders discovered under the root.
    const std::vector<std::string>& workspaces() const { return workspaces_; }
    // True while a root is being opened.
    bool busy() const { return busy_; }
    // Number of the latest workspace load.
    int loadSeq() const { return loadSeq_; }
    // Collections still in the single-file layout.
    int legacyCount() const { return legacyCount_; }

    // ---- workspace lifecycle (app_state_workspace.cpp) ----
    // The update feed is first read this long after the start: a start does no network work
    // that the window does not need.
    static constexpr int kStartFeedDelayMs = 60000;
    static constexpr int kFsQuietMs = 900;         // quiet time before a reload
    static constexpr int kOwnWriteIgnoreMs = 2000;  // changes this soon after our own write are ours
    // Opens a workspace root: discovers its workspaces and loads the remembered or first one.
    // An error is announced; `busy` is cleared in every case.
    QCoro::Task<void> openWorkspace(std::string root, bool autoFetch = false);
    QCoro::Task<void> switchWorkspace(std::string folder);
    // Loads one workspace folder on a worker; false when a newer load started meanwhile, the
    // error when the folder cannot be made a workspace.
    QCoro::Task<Result<bool>> loadWorkspaceDir(std::string folder);
    QCoro::Task<void> reloadWorkspace();
    void startFsWatch(const std::string& folder);
    // Files of the open workspace that its last load left out (none once the user dismissed
    // that same list), and per-user files found broken and moved aside; shown by the window.
    std::vector<SkippedFile> skippedFiles() const;
    const std::vector<DataFileAlert>& dataFileAlerts() const { return dataFileAlerts_; }
    void dismissFileProblems();
    QCoro::Task<void> onExternalFsChange();
    void detectLegacyLayout();
    std::optional<std::string> activeWorkspacePath() const;
    // How many reloads outside changes have started (diagnostics and tests).
    int externalReloadCount() const { return externalReloads_; }
    bool fsWatchActive() const;
    FolderWatcher* folderWatcher() { return fsWatch_.get(); }
    // The seams of the workspace lifecycle (git, vaults, tabs, the reader of a workspace).
    WorkspaceHooks& workspaceHooks() { return workspaceHooks_; }

    // ---- window ----
    using NotifyHook = std::function<void(const std::string& title, const std::string& body)>;
    bool windowFocused() const { return windowFocused_; }
    void setWindowFocused(bool focused) { windowFocused_ = focused; }
    // "Don't ask again this session" of the production send confirmation: set only by the send
    // guard, never saved, so every start asks again.
    bool skipProdConfirm() const { return skipProdConfirm_; }
    void setSkipProdConfirm(bool skip) { skipProdConfirm_ = skip; }
    // Posts a desktop notification (installed by the root view).
    const NotifyHook& notifyHook() const { return notifyHook_; }
    void setNotifyHook(NotifyHook hook) { notifyHook_ = std::move(hook); }

    // ---- appearance and notices ----
    double uiScale() const { return uiScale_; }
    void setUiScale(double scale);
    void zoomIn();
    void zoomOut();
    void zoomReset();
    void setAccent(std::uint32_t argb);
    void setThemeMode(const std::string& mode);
    void setLanguage(const std::string& code);
    // "es" or "en" when the language setting names one, else none (follow the system).
    std::optional<std::string> locale() const;
    std::string themeModeName() const;
    std::uint32_t accentValue() const;
    // Switches the texts of code without a view to the resolved locale ("es" or "en").
    void syncStringsLocale(const std::string& locale);

    void announce(const std::string& text);
    std::optional<std::string> takeStartupNotice();
    // The notice of a newer team version and the page it links to.
    const std::optional<std::string>& updateNotice() const { return updateNotice_; }
    const std::optional<std::string>& updateUrl() const { return updateUrl_; }
    void dismissUpdateNotice();
    void dismissMigration();
    // True when version a is newer than b, comparing the first three numeric parts.
    static bool isNewerVersion(const std::string& a, const std::string& b);

    // ---- workspace folders (app_state_folders.cpp) ----
    // Creates a sub-workspace under the root and switches to it; the error when the name
    // cannot be a folder of its own there.
    Status createWorkspace(const std::string& name);
    Status renameWorkspace(const std::string& name);
    // Deletes the open sub-workspace (never the root).
    Status deleteWorkspace();
    std::string workspaceName(const std::string& folder);
    // Imports read, check and write on a worker (each file at most Storage::kMaxFileBytes) and
    // land in the workspace at the end; `progress` is called on the UI thread as collection files
    // are written (written so far, total). One import at a time.
    using ImportProgress = std::function<void(std::size_t written, std::size_t total)>;
    // "collection", "environment", or none when the file is not one of those; the error says why
    // a file was refused or could not be written.
    QCoro::Task<Result<std::optional<std::string>>> importFile(std::string path, ImportProgress progress = {});
    // How many collections and environments of a backup folder were imported, and the files
    // left out with the reason of each ("name: why").
    struct BackupImported {
        int count = 0;
        std::vector<std::string> skipped;
    };
    QCoro::Task<Result<BackupImported>> importFromBackup(std::string folder, ImportProgress progress = {});
    QCoro::Task<int> mergeLocalDataFrom(std::string folder);
    void migrateLayoutNow();

    // ---- layout facade (app_state_layout.cpp): forwards to layout() ----
    void abrirPanel(Panel panel);
    void togglePanel(Panel panel);
    void cerrarZona(Zona zona);
    void moverPanel(Zona zona);
    void toggleZonaRespuesta();
    void toggleSidebar();
    void toggleDockAncho();
    void setTamano(Zona zona, double size);
    double tamano(Zona zona);
    std::optional<Panel> abiertoEn(Zona zona);
    Zona zonaDe(Panel panel);
    std::optional<Panel> pintarEn(Zona zona);
    std::vector<Panel> panelesEn();
    bool dockAncho();
    bool panelAbierto(Panel panel);

    // ---- git, MCP server, mock server and terminals (app_state_git.cpp, app_state_services.cpp) ----
    // The workspace's git backend, or none without a repository path.
    std::shared_ptr<GitApi> gitService();
    // Whether a git operation runs; setting it notifies through the git state.
    bool gitBusy();
    void setGitBusy(bool value);
    void setGitMsg(GitMsg value);
    std::string gitBranch();
    std::optional<GitSnapshot> lastGitSnapshot();
    // Reads the git status now (a read during a read queues exactly one more).
    QCoro::Task<void> refreshGitStatus();
    // Asks for a git status refresh after a write to the workspace folder; calls close together
    // become one refresh, 600 ms after the last.
    void refreshGitStatusSoon();
    QCoro::Task<GitResult> fetchChanges();
    QCoro::Task<GitResult> pushChanges(std::string message);
    QCoro::Task<GitResult> pushChangesOnly(std::string message, std::vector<std::string> paths);
    // Makes the folder a repository with a first commit (when it is not one yet) and opens it.
    // The first commit leaves hidden and secret files out (Storage::keepPrivateEntriesOut). A
    // folder that already was a repository succeeds with kAlreadyRepository as its output.
    QCoro::Task<GitResult> initLocalRepo(std::string folder);
    static constexpr const char* kAlreadyRepository = "already a git repository";
    // Connects a folder to a team repository (clone, or adopt/pull for an existing repository),
    // stores the connection and opens the folder.
    QCoro::Task<GitResult> connectRepo(bool autoFetch, bool bearer, std::string localPath, std::string remoteUrl,
                                       std::string secret, std::string username);

    // None on success (the port is stored for the next start) or the error text.
    QCoro::Task<std::optional<std::string>> startMcp(int port);
    QCoro::Task<void> stopMcp();
    bool mcpRunning() const;
    std::string mcpConnectCommand() const;

    // None on success or the error text; a chosen port (not 0) is stored for the next start.
    QCoro::Task<std::optional<std::string>> startMockServer(int port);
    QCoro::Task<void> stopMockServer();
    bool mockRunning() const;
    // The port of the mock server's last successful start.
    int mockPort() const;

    const std::vector<std::shared_ptr<TerminalSession>>& terminals() const { return terminals_; }
    int activeTerminal() const { return activeTerminal_; }
    // The active session (index clamped), or none when there is none.
    std::shared_ptr<TerminalSession> terminalSession() const;
    // Where a new session starts: the root, the open workspace, HOME, or "/".
    std::string terminalWorkdir() const;
    std::shared_ptr<TerminalSession> newTerminalSession();
    void setTerminalActiva(const std::shared_ptr<TerminalSession>& session);
    // Ends the session (the active one when none is given).
    void killTerminal(std::shared_ptr<TerminalSession> session = nullptr);
    // Types the active request as a curl command into the terminal.
    void runActiveRequestAsCurl();
    // How the active request tab becomes a curl command line with its secrets resolved (set by
    // the request execution side); none when there is nothing to run.
    void setActiveRequestAsCurl(std::function<std::optional<std::string>()> build) {
        activeRequestAsCurl_ = std::move(build);
    }
    // The folder of the bundled command-line tool, when the tool is there.
    static std::optional<std::string> tolvexCliDir();


    // ---- vaults (app_state_vaults.cpp) ----
    // The local vault (name to value), read once at start and replaced by `saveVault`.
    const std::map<std::string, std::string>& vault();
    // Sets the local vault without notifying (the start-up sequence).
    void setVault(std::map<std::string, std::string> map);
    // Replaces the local vault and stores it in the keychain (or its fallback file); an error
    // text when it could not be stored anywhere.
    QCoro::Task<Status> saveVault(std::map<std::string, std::string> map);

    // The team vault of the open workspace: empty unless unlocked.
    const VarMap& teamVault();
    bool teamVaultExiste();
    bool teamVaultAbierto();
    // Grows by one at every change of the team vault's state (no file, locked, unlocked).
    int teamVaultTick();

    // None on success, else "sinArchivo", "formato", "version" or "password".
    QCoro::Task<std::optional<std::string>> unlockTeamVault(std::string password, bool remember);
    // Creates an empty team vault when the open workspace has none (nothing without a workspace);
    // the error "existe" when a vault file is already there (which is then shown, locked), else
    // the error when the file could not be written.
    QCoro::Task<Status> createTeamVault(std::string password);
    // Re-encrypts the vault under a new password and a new salt; none on success, else an error
    // code as for `unlockTeamVault`, or the storage error when the file cannot be written (the
    // vault then keeps its old password).
    QCoro::Task<std::optional<std::string>> changeTeamVaultPassword(std::string oldPassword, std::string newPassword);
    void lockTeamVault();
    // Deletes the password remembered for the open workspace; the vault's state stays.
    QCoro::Task<void> forgetTeamVaultPassword();
    // Replaces and writes the team vault while it is unlocked (otherwise nothing happens); the
    // error when the file could not be written, the vault in memory then staying as it was.
    QCoro::Task<Status> saveTeamVault(VarMap map);

    // Reads the external sources of the open workspace again; the next sends fetch anew.
    void recargarSecretosExternos();
    // Writes a sample "vault_sources.json" when the open workspace has none; its path, or none
    // without an open workspace or when it could not be written.
    std::optional<std::string> crearVaultSourcesEjemplo();
    // The sample file's text (without a final line break).
    static std::string vaultSourcesSample();
    const std::vector<VaultSource>& vaultSources() const { return vaultSources_; }
    // What the parser reported about the entries it rejected.
    const std::vector<std::string>& vaultSourceErrors() const { return vaultSourceErrors_; }
    SecretResolver& secretResolver() { return *secretResolver_; }

    // The map that `{{vault:name}}` references read: the external-secret cache, then the team
    // vault, then the local vault (a later source wins for the same key).
    VarMap vaultEfectivo();

    // ---- environments, globals and secret masking (app_state_env.cpp) ----
    static constexpr const char* kSecretMask = "\u2022\u2022\u2022\u2022\u2022\u2022";
    std::vector<Environment>& environments();
    // The selected environment, or none.
    Environment* selectedEnv();
    const std::vector<EnvVar>& globals();
    // Setters for the workspace load: no notification.
    void setEnvironments(std::vector<Environment> list);
    void setGlobals(std::vector<EnvVar> list);
    void setSelectedEnv(const Environment* environment);
    void selectEnvironment(const Environment* environment);
    // Writes the environment (an editor's copy takes the place of the one of its id); memory
    // takes a copy only after the write succeeded.
    Status saveEnvironment(const Environment& environment);
    // Deletes the environment's file; the action that brings it back.
    Result<UndoAction> deleteEnvironment(const Environment& environment);
    // "prod", "qa", "dev" or none.
    static std::optional<std::string> envKind(const std::optional<std::string>& name);
    static std::optional<std::string> effectiveEnvKind(const Environment& environment);
    // `createIn`: "environment", "collection" or "globals". A refused write leaves every value as
    // it was.
    Status setVariableValue(Collection& collection, const std::string& name, const std::string& value,
                            const std::string& createIn);
    bool isSecretKey(const std::string& name);
    // The text with every known secret value (and its Base64 and URI-encoded forms) masked.
    std::string maskSecretText(const std::string& text);

    // ---- sends for agents (app_state_mcp.cpp) ----
    static constexpr int kMcpBodyMax = 20480;  // UTF-16 units of body an agent receives
    // Runs a request item for the MCP server as Send does (source "mcp"), writes the scripts'
    // environment changes back, and gives the outcome as JSON with every known secret masked
    // and the body bounded. No history entry, tab or panel. With a grant, only its programs and
    // local files are used.
    QCoro::Task<Json> executeForMcp(const Collection& collection, const Item& item,
                                    std::shared_ptr<const LocalGrant> grant = {});

    // ---- tab operations (app_state_tab_ops.cpp) ----
    const std::vector<TabPtr>& tabs();
    TabPtr activeTab();
    void setActiveTabOnly(TabPtr tab);  // the plain setter: no recent mark, no session write
    std::shared_ptr<RequestTab> activeRequest();
    // The collection of the active request, collection or documentation tab.
    Collection* activeCollection();
    std::vector<TabPtr> recentTabs();
    std::shared_ptr<RequestTab> openRequest(Collection& collection, const Item& item);
    TabPtr openCollectionTab(Collection& collection, const Item* folder = nullptr);
    TabPtr openDocTab(Collection& collection, const Item* folder = nullptr);
    TabPtr openFlowTab(const Flow& flow);
    TabPtr openEnvTab(const Environment& environment);
    void openEnvTabAddVar(const Environment& environment);
    TabPtr openVaultTab();
    TabPtr openCheatSheetTab();
    void toggleCheatSheet();
    TabPtr openWsTab(const std::string& url = {});
    std::shared_ptr<DiffTab> openDiffTab(const std::string& path);
    bool openRequestById(const std::string& collectionId, const std::string& itemId);
    bool openRequestAndShowResponse(const std::string& collectionId, const std::string& itemId);
    void setActiveTab(const TabPtr& tab, bool revealInTree = false);
    void activateTabByIndex(int index);
    void activateAdjacentTab(int offset);
    void reorderTab(int from, int to);
    void togglePinTab(const TabPtr& tab);
    void promoteActiveTab();
    void closeTab(const TabPtr& tab);
    void closeTabsToRight(const TabPtr& tab);
    void closeOtherTabs(const TabPtr& tab);
    bool reopenLastClosedTab();
    void closeAllTabs();

    // ---- drafts (app_state_drafts.cpp) ----
    static constexpr const char* kDraftsCollectionId = "__drafts__";
    // The unsaved requests; exists from creation, before any workspace is open.
    const Collection& draftsCollection() const { return draftsCollection_; }
    bool isDraftTab(const WorkTab& tab) const;
    Item newDraft(DraftOptions options = {});
    std::optional<std::pair<Collection*, Item*>> draftDestino(const RequestTab& tab);
    Status saveDraftTo(RequestTab& tab, Collection& collection, const std::string& name, Item* folder = nullptr);

    // ---- tabs ----
    // Saves one request tab synchronously; a failed write leaves the item as it was and the
    // tab dirty.
    Status saveTab(RequestTab& tab);
    // Saves every dirty request tab (before git operations and workspace switches).
    void flushDirtyTabs();
    // Makes a preview tab permanent.
    void promoteTab(const TabPtr& tab);

    // ---- collection tree operations (app_state_tree.cpp) ----
    // Each writes its change before it returns. When a write fails the tree in memory is left as
    // it was and the storage error comes back.
    // The open workspace's lists; empty without an open workspace.
    std::vector<Collection>& collections();
    std::vector<Flow>& flows();
    // Without an open workspace: a collection that is stored nowhere.
    Result<Collection*> addCollection(const std::string& name);
    // Adds a complete collection (an import): written in one go, or not at all; refused without
    // an open workspace.
    Result<Collection*> addWholeCollection(Collection collection);
    Result<Item> addFolder(Collection& collection, const std::string& name, const Item* parent = nullptr);
    Status renameItem(Collection& collection, const Item& item, const std::string& name);
    Status renameCollection(Collection& collection, const std::string& name);
    // The copy (with new ids); the item itself when it is not in the collection.
    Result<Item> duplicateItem(Collection& collection, const Item& item);
    // Moves (or copies) the item into the folder (none: the top level of `toCollection`) at
    // `index` (none: the end); the moved item or the copy. A move into the item itself or its
    // own subtree is refused: the item comes back unchanged.
    Result<Item> moveItemInto(const Item& item, Collection& fromCollection, const Item* folder,
                              Collection& toCollection, bool copy = false,
                              std::optional<size_t> index = std::nullopt);
    // The same by ids, for dialogs and drops: the id of the inserted item, or none when an id is
    // unknown, the folder is not a folder or the move was refused.
    Result<std::optional<std::string>> moveItemById(const std::string& itemId, const std::string& fromCollectionId,
                                                    const std::optional<std::string>& intoFolderId,
                                                    const std::string& intoCollectionId, bool copy,
                                                    std::optional<size_t> index = std::nullopt);
    Status reorderCollection(const Collection& collection, int newIndex);
    // An empty action when the item is not in the collection.
    Result<UndoAction> deleteItem(Collection& collection, const Item& item);
    Result<UndoAction> deleteCollection(const Collection& collection);
    Status saveFlow(const Flow& flow);
    Status deleteFlow(const Flow& flow);
    void mcpResyncTab(const Item& item);
    // Closes the request tabs and folder documentation tabs of these items of the collection:
    // items that left the tree, whose edits would have nowhere to go.
    void closeTabsOfItems(const std::string& collectionId, const std::vector<std::string>& itemIds);
    // The documentation of a collection (no item) or of an item of it; none when it is gone.
    std::optional<std::string> documentation(const std::string& collectionId, const std::optional<std::string>& itemId);
    // Stores and writes that documentation text.
    Status setDocumentation(const std::string& collectionId, const std::optional<std::string>& itemId,
                            const std::string& text);
    // The collection's name, then the folders from the top down to the item's parent.
    std::vector<std::string> itemPath(const Collection& collection, const Item& item);

    // ---- collection tree (app_state_tree.cpp) ----
    struct FoundItem {
        Collection* collection;
        Item* item;
    };
    // A collection of the open workspace, or the drafts collection, by id.
    Collection* collectionById(const std::string& id);
    // The request item of that id in that collection's tree (depth first; folders are searched
    // through, never returned), with its collection.
    std::optional<FoundItem> findRequest(const std::string& collectionId, const std::string& itemId);
    // Writes the collection (without an open workspace: nothing) and asks for a git refresh.
    Status saveCollection(Collection& collection);
    // Writes the globals, then holds them; without an open workspace only memory changes.
    Status saveGlobals(std::vector<EnvVar> list);

    // ---- variable scopes and effective authorisation (the execution engine's) ----
    // Enabled globals with a key, then the script globals over them.
    VarMap _globalsMap();
    // Collection rows that are not disabled and have a key, then the collection's script
    // variables over them.
    VarMap _collectionVars(const Collection& collection);
    // The scope of a request of the collection; cached until the state's version changes.
    const VariableScope& scopeForCollection(const Collection& collection);
    // The authorisation in effect for a request item: the nearest one that is not "inherit",
    // from the request up through its folders to the collection; "noauth" when all inherit.
    Auth effectiveAuth(const Collection& collection, const Item& item) const;
    // The same as the very record in the tree (so a renewal lands on it); none when all inherit.
    Auth* effectiveAuthRecord(Collection& collection, const Item& item);
    // A request tab's request as it would be sent, without reading form-data files; with
    // `maskSecrets` secret values read as the mask.
    PreparedRequest prepareForTab(const RequestTab& tab, bool maskSecrets = false);
    // The text with references resolved in the context of the active tab.
    std::string resolveText(const std::string& text);
    std::optional<std::string> varRawValue(const Collection& collection, const std::string& name);
    // "missing", "empty" or "ok".
    std::string varState(const Collection& collection, const std::string& name);
    std::vector<VarSuggestion> varSuggestions(const Collection* collection, const std::string& query);
    // A copy of the collection's script variables.
    TextMap colVarsSesionDe(const Collection& collection) const;

    // ---- curl paste (app_state_curl.cpp) ----
    struct CurlApplied {
        bool wasCurl = false;                // the text was a curl command with a URL
        std::optional<std::string> error;    // why it could not be imported; the tab is unchanged
        std::vector<std::string> notes;      // what curl would do that the request does not carry
    };
    // Replaces the tab request's method, URL, headers and body (and its authorisation unless the
    // command names none) with the request curl would send, in one update. Nothing changes when
    // the text is not a curl command with a URL, or when the command cannot be imported.
    [[nodiscard]] CurlApplied applyCurl(RequestTab& tab, const std::string& text);

    // ---- script variables and flow scenarios (app_state_script_vars.cpp) ----
    // The global values scripts set, kept per user under the workspace root.
    const TextMap& scriptGlobals() const { return scriptGlobals_; }
    std::map<std::string, TextMap> escenariosDe(const std::string& flowId) const;
    void guardarEscenario(const std::string& flowId, const std::string& name, const TextMap& variables);
    void borrarEscenario(const std::string& flowId, const std::string& name);

    // ---- collection runs (app_state_run.cpp) ----
    // Runs the requests of the collection, or of `options.folder`, depth first in tree order,
    // once per iteration, through the execution routine (source "runner") with one environment,
    // collection and globals map shared by the whole run; one result per executed request, in
    // order. A cancel ends the run before the next request and drops the result of the request
    // in flight. At the end the names the scripts changed are written into the environment
    // that was selected when the run started; a failed write is announced.
    QCoro::Task<std::vector<RunResult>> runCollection(const Collection& collection, RunOptions options = {});

    // ---- flow runs (app_state_flow_run.cpp) ----
    // Runs the flow with its subflows flattened one level, from the globals, the environment
    // (`options.environment`, else the one selected now) and the parameters, a later source
    // winning. Request steps go through the execution routine with source "flow". When the run
    // is over its captures are written into the globals or into that same environment, however
    // the selection changed meanwhile. Fails, before anything runs, on a subflow that cannot be
    // flattened, and on a `desde` that names no step.
    QCoro::Task<Result<FlowRun>> runFlow(Flow flow, FlowVars params, RunFlowOptions options = {});
    // The same, driven through the flow run state: started only when no run is going, its steps,
    // result or error and its end recorded there, cancelled through it.
    QCoro::Task<void> runFlowTracked(Flow flow, FlowVars params, RunFlowOptions options = {});
    // The {{name}} references of the request (URL, enabled headers, authorisation values, raw
    // body) that the scope does not resolve, in order of first appearance. A flow step asks it
    // with the execution's own scope once the pre-request scripts have run.
    static std::vector<std::string> _varsSinResolverEn(const RequestData& request, const VariableScope& scope);
    // The hint shown with an undefined reference: a name that differs only in case, if any.
    static std::string _pistaDeVariable(const std::string& name, const VarMap& variables, const VarMap& globals);

    // ---- history ----
    // The sent requests, newest first.
    const std::vector<HistoryEntry>& history() { return historyState().entries; }
    void clearHistory() { historyState().limpiar(); }
    // Puts the request of an entry back as it was sent: into its tab as an edit, or into a new
    // request of the first collection when its item is gone. The message for the user.
    std::string restoreHistory(const HistoryEntry& entry);

    // ---- deep links (app_state_deeplink.cpp) ----
    // Switches to the link's workspace, then opens its request or reveals its collection; none
    // on success, else the message for the user.
    QCoro::Task<std::optional<std::string>> handleDeepLink(std::string uri);
    // The share link of a collection, or of a request item of it.
    std::string deepLinkFor(const Collection& collection, const Item* item = nullptr);

    // ---- request execution (app_state_send.cpp; the routine is the engine's, exec_engine.h) ----
    static constexpr int kSendTickMs = 100;
    static constexpr std::int64_t kNotifyAfterMs = 3000;
    static constexpr size_t kScriptBodyLimit = 10485760;
    static constexpr size_t kSnapshotBodyLimit = 524288;
    static constexpr std::int64_t kRenewAheadSeconds = 60;

    // What Send does to a request tab: runs the execution with the tab's run state and progress,
    // writes script changes of the environment back, stores the result on the tab, shows the
    // response panel, records the history entry and notifies when the window is away.
    QCoro::Task<void> send(std::shared_ptr<RequestTab> tab);

    // The one execution routine of every sender (Send, the runner, flows, the MCP server); the
    // contract is written at the top of exec_engine.h. Expected failures come back in the
    // result. The three maps belong to the caller, must outlive the task, and are changed in
    // place by scripts.
    QCoro::Task<ExecResult> _execute(const Collection& collection, const Item& item, RequestData request,
                                     VarMap& environment, VarMap& collectionVars, VarMap& globals,
                                     ExecOptions options = {});
    // Writes script changes back into the selected environment. With a baseline (the map as it
    // was before the execution) only names whose value the scripts changed are written, so an
    // overlapping send's write of another name is not undone. The environment in memory takes
    // the changes only once they are written.
    Status _persistEnvChanges(const VarMap& environment, const VarMap* baseline = nullptr);
    // The same into the environment of that id, whatever is selected now; nothing when that
    // environment is gone.
    Status _persistEnvChangesTo(const std::string& environmentId, const VarMap& environment, const VarMap& baseline);
    // The variable maps of a run, fixed at its start. Script changes go back into the
    // environment selected then (`environmentId`), and only the names whose value differs from
    // `baseline`: switching environments meanwhile must not copy one environment's values
    // (secrets included) into another, and an overlapping run keeps its own writes.
    struct RunVarMaps {
        std::optional<std::string> environmentId;
        VarMap environment;
        VarMap baseline;
        VarMap collectionVars;
        VarMap globals;
    };
    RunVarMaps _runVarMaps(const Collection& collection);
    // A desktop notification, only while the window is not focused.
    void notifyIfAway(const std::string& title, const std::string& body);
    // Title and body of the notification a send of 3 seconds or more posts; none when faster.
    static std::optional<std::pair<std::string, std::string>> sendNotice(const std::string& itemName,
                                                                         const PreparedRequest& prepared,
                                                                         const HttpResult& result);

private:
    friend struct test::AppStateAccess;
    // The engine reads and writes the script variables and stores them.
    friend class ExecEngine;

    // ---- workspace lifecycle and folders ----
    // The two halves of an import: `stage` on a worker, then landing what it staged.
    QCoro::Task<Result<Storage::StagedImport>> stageImport(
        std::function<Result<Storage::StagedImport>(const Storage::ImportContext&)> stage, ImportProgress progress);
    Result<int> landImport(Storage::StagedImport& staged);
    // The folder watcher stops while the application moves a large tree into the workspace
    // itself, then watches again with watches set up on a worker.
    void pauseFsWatch();
    QCoro::Task<void> resumeFsWatch(std::string folder);
    void _resortCollections();
    // Reads the workspace's "version.json", points the updater at its feed (or the default one)
    // and announces a newer team version.
    QCoro::Task<void> _checkAppUpdate();
    // The layout's panel-open hook: the terminal panel gets a session; any other panel takes
    // the keys back from the terminal.
    void _alAbrirPanel(Panel panel);

    // ---- vaults ----
    // Reads the external sources and the team vault of a workspace folder, opening the vault with
    // the password held in memory or else the one remembered for the folder; called by every
    // workspace load and reload.
    // The answer of a creation over an existing file (the error "existe"), which is then shown.
    Status teamVaultAlreadyThere();
    QCoro::Task<void> _cargarTeamVault(std::string folder);
    // Reads "vault_sources.json" of a workspace folder and empties the resolved-secret cache.
    void _cargarVaultSources(const std::string& folder);

    // ---- environments ----
    void _applyCollectionEnv(const Collection& collection);
    void _restoreSelectedEnv();

    // ---- tabs, session and drafts ----
    void _touchRecent(const TabPtr& tab);
    void _disposeTabs(std::vector<TabPtr> list);
    // The tab list's close report: a closed draft's tab discards the draft.
    void _onTabClosed(const TabPtr& tab);
    // Workspace steps: every tab disposed and the list emptied (open, switch); after a reload,
    // the tabs rebuilt from the session keeping WebSocket, vault and cheat-sheet tabs as they
    // are and the last response of each request tab.
    void _disposeAllTabs();
    void _rebuildTabsAfterReload();

    std::string _tabRef(const WorkTab& tab) const;
    void _persistSession();
    void _restoreSession();
    TabPtr _tabFromRef(const std::string& reference);
    void _persistDrafts();
    void _cargarDrafts(const std::string& root);
    void _reabrirDrafts();
    Item* _findFolder(Collection& collection, const std::string& folderId);
    void _volcarDraft(RequestTab& tab);
    std::optional<FoundItem> _findItem(const std::string& collectionId, const std::string& itemId);

    // ---- variables, script variables and scenarios ----
    // The selected environment's enabled variables; empty without a selected environment.
    VarMap _environmentMap();
    void _cargarScriptVars(const std::string& root);
    void _persistScriptVars();
    void _persistEscenarios();

    // ---- flow runs ----
    QCoro::Task<FlowSendResult> _enviarPasoDeFlujo(FlowStep step, FlowVars view, const VarMap& envValues,
                                                   const VarMap& globals, std::shared_ptr<CancelSignal> cancel,
                                                   std::shared_ptr<const LocalGrant> grant);
    // Writes the run's captures back; a token-like value is marked secret in the record first.
    void _persistirCapturas(const std::string& flowName, FlowRun& run,
                            const std::optional<std::string>& environmentId);

    // ---- execution ----
    // The parts of a send after the execution: environment write-back, the tab's result, the
    // history entry and the notification. The error when the environment was not written.
    // The result moves into the tab: a large body is not copied on the UI thread.
    Status storeSendResult(RequestTab& tab, ExecResult&& exec, const VarMap& environment, const VarMap& baseline,
                           const Auth& ownAuthBefore);

private:
    void wire(Observable& sub);
    // Hooks the git state, the update check and the mock server into the workspace lifecycle.
    void installServiceGlue();
    void syncMockCollections();
    void onFsEvent(const std::string& watchedRoot, const std::string& path);
    void ensureFsWatch();
    QFuture<Workspace> readWorkspace(const std::string& folder);
    template <typename F>
    static void runHook(const F& hook) {
        if (hook) hook();
    }

    void installVaultHooks();
    // Takes the data-file alerts raised on any thread into this state (UI thread).
    void takeDataFileAlerts();
    // Hooks the tabs, the session and the drafts into the workspace lifecycle.
    void installTabHooks();
    // Holds an opened team vault and announces the new state.
    void applyTeamVault(VarMap map, TeamVaultKey key, std::string password);
    void setTeamVaultLocked();

    double uiScale_;
    // Vaults: the key and password of the unlocked team vault (memory only), the external
    // sources of the open workspace and the one resolver of their secrets.
    std::optional<TeamVaultKey> teamVaultKey_;
    std::optional<std::string> teamVaultPassword_;
    int teamVaultLoads_ = 0;
    std::vector<VaultSource> vaultSources_;
    std::vector<std::string> vaultSourceErrors_;
    std::unique_ptr<SecretResolver> secretResolver_;
    // The execution pipeline, scopes and masking behind this facade.
    std::unique_ptr<ExecEngine> exec_;
    AppearanceState appearance_;
    NoticesState notices_;
    std::unique_ptr<ShellLayout> layout_;
    std::unique_ptr<TabsState> tabsState_;
    std::unique_ptr<WorkspaceState> workspaceState_;
    std::unique_ptr<EnvState> envState_;
    std::unique_ptr<HistoryState> historyState_;
    std::unique_ptr<GitState> gitState_;
    std::unique_ptr<FlowRunState> flowRunState_;
    FlowHistory flowHistory_;
    std::unique_ptr<FolderWatcher> fsWatch_;
    std::unique_ptr<Debouncer> fsDebounce_;
    int externalReloads_ = 0;
    WorkspaceHooks workspaceHooks_;

    std::optional<std::string> rootPath_;
    std::vector<std::string> workspaces_;
    bool busy_ = false;
    int loadSeq_ = 0;
    bool importing_ = false;
    int legacyCount_ = 0;
    std::vector<SkippedFile> dismissedSkipped_;
    std::vector<DataFileAlert> dataFileAlerts_;
    bool windowFocused_ = true;
    bool skipProdConfirm_ = false;
    NotifyHook notifyHook_;
    // One-shot notice text for the shell.
    std::optional<std::string> startupNotice_;
    std::optional<std::string> updateNotice_;
    std::optional<std::string> updateUrl_;
    // During start-up the feed goes to the updater only after `kStartFeedDelayMs`; the last
    // one asked for wins.
    bool startingUp_ = false;
    std::optional<std::string> startFeed_;
    std::unique_ptr<TimerHandle> startFeedTimer_;
    std::vector<std::shared_ptr<TerminalSession>> terminals_;
    int activeTerminal_ = 0;
    std::function<std::optional<std::string>()> activeRequestAsCurl_;
    Collection draftsCollection_;
    // The remembered save destinations of drafts, by draft item id.
    std::map<std::string, DraftDestino> draftDestinos_;
    // Values that scripts set, kept per user under the workspace root, never in shared files.
    std::map<std::string, TextMap> scriptColVars_;  // collection id to (name to value)
    TextMap scriptGlobals_;
    FlowScenarios flowScenarios_;
};

}  // namespace tolvex
