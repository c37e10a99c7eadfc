/*
 * Sets up the central state and builds its sub-states the first time each is asked for. The
 * sub-states know nothing of each other: they receive callbacks that capture this state and go
 * through its accessors, so a callback may itself bring another sub-state into being. Changes of
 * the wired ones are passed on as changes of this state. The constructor only installs hooks and
 * listeners; the workspace lifecycle calls those hooks later.
 */
#include "state/app_state.h"
#include "state/flow_run_state.h"

#include "core/clock.h"
#include "platform/folder_watcher.h"
#include "services/secret_managers/secret_resolver.h"
#include "services/storage/app_config.h"
#include "state/exec_engine.h"

namespace tolvex {

AppState::AppState(QObject* parent) : Observable(parent), uiScale_(AppConfig::uiScale()) {
    draftsCollection_.id = kDraftsCollectionId;
    exec_ = std::make_unique<ExecEngine>(*this);
    installVaultHooks();
    installServiceGlue();
    // This state's own parts of opening a root and of start-up.
    workspaceHooks_.loadScriptVars = [this](const std::string& root) { _cargarScriptVars(root); };
    workspaceHooks_.loadHistory = [this] { historyState().cargar(); };
    workspaceHooks_.restoreSelectedEnv = [this] { _restoreSelectedEnv(); };
    installTabHooks();
    // A data file may be found broken on the loading worker too: the alert reaches this state
    // through its event queue.
    DataFiles::setAlertListener(this, [this] {
        // With this state as context the call runs on its thread, and Qt discards it if the state
        // is destroyed before the event is delivered.
        QMetaObject::invokeMethod(this, [this] { takeDataFileAlerts(); }, Qt::QueuedConnection);
    });
    // Picks up alerts raised before the listener was registered, for which it was not called.
    takeDataFileAlerts();
}

// The listener captures this state, so it is removed before any member is destroyed.
AppState::~AppState() { DataFiles::clearAlertListener(this); }

void AppState::notifyListeners() { Observable::notifyListeners(); }

// Call once per sub-state: a second connection would notify twice for each change.
void AppState::wire(Observable& sub) {
    connect(&sub, &Observable::changed, this, &AppState::notifyListeners);
}

ShellLayout& AppState::layout() {
    if (!layout_) {
        ShellLayoutHooks hooks;
        hooks.alAbrir = [this](Panel panel) { _alAbrirPanel(panel); };
        hooks.alCerrar = [this](Panel panel) {
            // Closing any other panel leaves the terminal session's focus alone.
            if (panel != Panel::terminal) return;
            if (auto session = terminalSession()) session->blur();
        };
        hooks.hayRequest = [this] {
            const auto& tab = tabsState().activa();
            return tab && tab->kind() == TabKind::Request;
        };
        hooks.hayResultado = [this] {
            const auto& tab = tabsState().activa();
            // The kind must be checked before the cast below, which is not verified at run time.
            if (!tab || tab->kind() != TabKind::Request) return false;
            return static_cast<const RequestTab&>(*tab).result != nullptr;
        };
        hooks.hayCorrida = [this] {
            // A chosen flow is enough, and so is a non-empty history without one.
            FlowRunState& runs = flowRunState();
            return runs.flujoId().has_value() || !runs.historial().empty();
        };
        hooks.hayPaso = [this] { return flowRunState().selPaso().has_value(); };
        layout_ = std::make_unique<ShellLayout>(std::move(hooks));
    }
    return *layout_;
}

TabsState& AppState::tabsState() {
    if (!tabsState_) {
        TabsCallbacks callbacks;
        // The layout is reached through its accessor when the callback runs, not captured here,
        // because its own hooks lead back to these tabs.
        callbacks.onActiveChanged = [this](const TabPtr&, bool) { layout().sincronizarRespuesta(); };
        // A failed autosave keeps the tab dirty and is logged; the next save tries again.
        callbacks.onSaveTab = [this](RequestTab& tab) { (void)saveTab(tab); };
        callbacks.onFlushDirty = [this] { flushDirtyTabs(); };
        callbacks.onPersist = [this] { _persistSession(); };
        callbacks.onRebuild = [this](const std::string& reference) { return _tabFromRef(reference); };
        tabsState_ = std::make_unique<TabsState>(std::move(callbacks));
        tabsState_->onClosed = [this](const TabPtr& tab) { _onTabClosed(tab); };
        // Draft tabs are protected; a null tab is not.
        tabsState_->isProtected = [this](const TabPtr& tab) { return tab && isDraftTab(*tab); };
        // Inside the creation branch, so the connection is made once however often the accessor is
        // called.
        wire(*tabsState_);
    }
    return *tabsState_;
}

WorkspaceState& AppState::workspaceState() {
    if (!workspaceState_) {
        workspaceState_ = std::make_unique<WorkspaceState>();
        wire(*workspaceState_);
    }
    return *workspaceState_;
}

EnvState& AppState::envState() {
    if (!envState_) {
        envState_ = std::make_unique<EnvState>();
        wire(*envState_);
    }
    return *envState_;
}

HistoryState& AppState::historyState() {
    if (!historyState_) {
        historyState_ = std::make_unique<HistoryState>();
        wire(*historyState_);
    }
    return *historyState_;
}

GitState& AppState::gitState() {
    if (!gitState_) {
        GitStateHooks hooks;
        // Reads the member at each call, so the git state follows a root opened or changed after
        // its creation.
        hooks.repositoryPath = [this] { return rootPath_; };
        hooks.flushDirtyTabs = [this] { flushDirtyTabs(); };
        hooks.reloadWorkspace = [this]() -> QCoro::Task<void> { return reloadWorkspace(); };
        // The notification of the git state that follows reaches this state through the wiring.
        hooks.announce = [this](const std::string& text) { startupNotice_ = text; };
        gitState_ = std::make_unique<GitState>(std::move(hooks));
        wire(*gitState_);
    }
    return *gitState_;
}

FlowRunState& AppState::flowRunState() {
    // Not wired: progress of a run does not raise this state's version, on which the cached
    // variable scopes depend.
    if (!flowRunState_) flowRunState_ = std::make_unique<FlowRunState>();
    return *flowRunState_;
}

}  // namespace tolvex
