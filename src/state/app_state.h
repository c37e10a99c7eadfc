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

#include "core/team_vault.h"
#include "models/collection.h"
#include "models/environment.h"
#include "models/request.h"
#include "services/secret_managers/vault_sources.h"
#include "state/appearance_state.h"
#include "state/env_state.h"
#include "state/flow_run_state.h"
#include "state/git_state.h"
#include "state/history_state.h"
#include "state/observable.h"
#include "state/request_tab.h"
#include "state/shell_layout.h"
#include "state/tabs_state.h"
#include "state/workspace_hooks.h"
#include "state/workspace_state.h"

namespace tolvex {

class Debouncer;
class FolderWatcher;
class SecretResolver;
struct CancelSignal;

class AppState : public Observable {
    Q_OBJECT
public:
    explicit AppState(QObject* parent = nullptr);
    ~AppState() override;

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

    // ---- start-up ----
    // The slower start-up work, run after the first frame; notifies when done.
    QCoro::Task<void> boot();
    std::optional<std::string> rootPath;
    std::vector<std::string> workspaces;
    bool busy = false;
    int loadSeq = 0;
    int legacyCount = 0;

    // ---- workspace lifecycle (app_state_workspace.cpp) ----
    static constexpr int kFsQuietMs = 900;         // quiet time before a reload
    static constexpr int kOwnWriteIgnoreMs = 2000;  // changes this soon after our own write are ours
    // Opens a workspace root: discovers its workspaces and loads the remembered or first one.
    // An error is announced; `busy` is cleared in every case.
    QCoro::Task<void> openWorkspace(std::string root, bool autoFetch = false);
    QCoro::Task<void> switchWorkspace(std::string folder);
    // Loads one workspace folder on a worker; false when a newer load started meanwhile.
    QCoro::Task<bool> loadWorkspaceDir(std::string folder);
    QCoro::Task<void> reloadWorkspace();
    void startFsWatch(const std::string& folder);
    QCoro::Task<void> onExternalFsChange();
    void detectLegacyLayout();
    std::optional<std::string> activeWorkspacePath() const;
    // How many reloads outside changes have started (diagnostics and tests).
    int externalReloadCount() const { return externalReloads_; }
    bool fsWatchActive() const;
    FolderWatcher* folderWatcher() { return fsWatch_.get(); }
    WorkspaceHooks workspaceHooks;

    // ---- window ----
    bool windowFocused = true;
    // Posts a desktop notification (installed by the root view).
    std::function<void(const std::string& title, const std::string& body)> notifyHook;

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
    std::optional<std::string> startupNotice;
    std::optional<std::string> updateNotice;
    std::optional<std::string> updateUrl;
    void dismissUpdateNotice();
    void dismissMigration();
    // True when version a is newer than b, comparing the first three numeric parts.
    static bool isNewerVersion(const std::string& a, const std::string& b);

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

    // ---- git, MCP server, mock server and terminals (app_state_git.cpp) ----
    // Asks for a git status refresh after a write to the workspace folder; calls close together
    // become one refresh.
    void refreshGitStatusSoon();

    // ---- vaults (app_state_vaults.cpp) ----
    // The local vault (name to value), read once at start and replaced by `saveVault`.
    const std::map<std::string, std::string>& vault();
    // Sets the local vault without notifying (the start-up sequence).
    void setVault(std::map<std::string, std::string> map);
    // Replaces the local vault and stores it in the keychain (or its fallback file); an error
    // text when it could not be stored anywhere.
    QCoro::Task<std::optional<std::string>> saveVault(std::map<std::string, std::string> map);

    // The team vault of the open workspace: empty unless unlocked.
    const VarMap& teamVault();
    bool teamVaultExiste();
    bool teamVaultAbierto();
    // Grows by one at every change of the team vault's state (no file, locked, unlocked).
    int teamVaultTick();

    // Reads the external sources and the team vault of a workspace folder, opening the vault with
    // the password held in memory or else the one remembered for the folder; called by every
    // workspace load and reload.
    QCoro::Task<void> _cargarTeamVault(std::string folder);
    // None on success, else "sinArchivo", "formato", "version" or "password".
    QCoro::Task<std::optional<std::string>> unlockTeamVault(std::string password, bool remember);
    // Creates an empty team vault when the open workspace has none (otherwise nothing happens);
    // an error text when the file could not be written.
    QCoro::Task<std::optional<std::string>> createTeamVault(std::string password);
    // Re-encrypts the vault under a new password and a new salt; none on success, else an error
    // code as for `unlockTeamVault`. Raises when the file cannot be written.
    QCoro::Task<std::optional<std::string>> changeTeamVaultPassword(std::string oldPassword, std::string newPassword);
    void lockTeamVault();
    // Deletes the password remembered for the open workspace; the vault's state stays.
    QCoro::Task<void> forgetTeamVaultPassword();
    // Replaces and writes the team vault while it is unlocked (otherwise nothing happens); an
    // error text when the file could not be written.
    QCoro::Task<std::optional<std::string>> saveTeamVault(VarMap map);

    // Reads "vault_sources.json" of a workspace folder and empties the resolved-secret cache.
    void _cargarVaultSources(const std::string& folder);
    // Reads the external sources of the open workspace again; the next sends fetch anew.
    void recargarSecretosExternos();
    // Writes a sample "vault_sources.json" when the open workspace has none; its path, or none
    // without an open workspace or when it could not be written.
    std::optional<std::string> crearVaultSourcesEjemplo();
    const std::vector<VaultSource>& vaultSources() const { return vaultSources_; }
    // What the parser reported about the entries it rejected.
    const std::vector<std::string>& vaultSourceErrors() const { return vaultSourceErrors_; }
    SecretResolver& secretResolver() { return *secretResolver_; }

    // The map that `{{vault:name}}` references read: the external-secret cache, then the team
    // vault, then the local vault (a later source wins for the same key).
    VarMap vaultEfectivo();
    // Resolves the external secrets that a request and the three variable maps refer to before a
    // send; the text that blocks the send when one cannot be resolved, or none.
    QCoro::Task<std::optional<std::string>> _prefetchSecretosExternos(const RequestData& request,
                                                                      const VarMap& environment,
                                                                      const VarMap& collectionVars,
                                                                      const VarMap& globals);
    // The same, with the send's cancel signal: a cancel aborts the fetch in flight.
    QCoro::Task<std::optional<std::string>> _prefetchSecretosExternos(const RequestData& request,
                                                                      const VarMap& environment,
                                                                      const VarMap& collectionVars,
                                                                      const VarMap& globals,
                                                                      std::shared_ptr<CancelSignal> cancel);

    // ---- drafts ----
    static constexpr const char* kDraftsCollectionId = "__drafts__";
    // The unsaved requests; exists from creation, before any workspace is open.
    Collection draftsCollection;

    // ---- tabs ----
    // Saves one request tab synchronously; an error text, or none on success.
    std::optional<std::string> saveTab(RequestTab& tab);
    // Saves every dirty request tab (before git operations and workspace switches).
    void flushDirtyTabs();

private:
    void wire(Observable& sub);
    void onFsEvent(const std::string& watchedRoot, const std::string& path);
    void ensureFsWatch();
    QFuture<Workspace> readWorkspace(const std::string& folder);
    template <typename F>
    static void runHook(const F& hook) {
        if (hook) hook();
    }

    void installVaultHooks();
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
    AppearanceState appearance_;
    NoticesState notices_;
    std::unique_ptr<ShellLayout> layout_;
    std::unique_ptr<TabsState> tabsState_;
    std::unique_ptr<WorkspaceState> workspaceState_;
    std::unique_ptr<EnvState> envState_;
    std::unique_ptr<HistoryState> historyState_;
    std::unique_ptr<GitState> gitState_;
    std::unique_ptr<FlowRunState> flowRunState_;
    std::unique_ptr<FolderWatcher> fsWatch_;
    std::unique_ptr<Debouncer> fsDebounce_;
    int externalReloads_ = 0;
};

}  // namespace tolvex
