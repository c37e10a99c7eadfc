// Glue between the state and the services that live beside it: the MCP server, the mock server,
// the terminal sessions of the bottom dock and the update check; and the hooks that tie git, the
// update check and the mock server's routes to the workspace lifecycle.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "core/clock.h"
#include "core/paths.h"
#include "core/text_util.h"
#include "l10n/strings.h"
#include "core/spawn.h"
#include "models/model_json.h"
#include "services/git/git_lib2.h"
#include "services/mcp_server/mcp_service.h"
#include "services/mock/mock_service.h"
#include "services/storage/app_config.h"
#include "services/storage/storage.h"
#include "services/updater/app_updater.h"
#include "state/app_state.h"

namespace tolvex {

namespace {

std::string updateNoticeText(const std::string& version, const std::string& message) {
    const std::string running = AppUpdater::runningVersion();
    return str()->pick("A new version of Tolvex is available: " + version + " (you have " + running + ")",
                       "Hay una versión nueva de Tolvex: " + version + " (tienes " + running + ")") +
        (message.empty() ? std::string() : " · " + message);
}

}  // namespace

void AppState::installServiceGlue() {
    QPointer<AppState> self(this);
    workspaceHooks_.refreshGitStatus = [self] {
        if (self) spawn(self->refreshGitStatus(), "git status refresh");
    };
    workspaceHooks_.gitStatusInBackground = [self](bool autoFetch) {
        if (self) spawn(self->gitState().statusInBackground(autoFetch), "first git status read");
    };
    workspaceHooks_.startRemoteCheck = [self] {
        if (self) self->gitState().startRemoteCheck();
    };
    workspaceHooks_.showGitUpdated = [self] {
        if (self) self->setGitMsg(GitMsg::updated);
    };
    workspaceHooks_.gitBusy = [self] { return self && self->gitState().busy; };
    workspaceHooks_.closeGitRepos = [] { Lib2Git::closeAllRepos(); };
    workspaceHooks_.checkAppUpdate = [self] {
        if (self) spawn(self->_checkAppUpdate(), "update check");
    };
    // The mock server answers from a snapshot of the routes: every change of the open workspace
    // (load, reload, tree save) renews it while the server runs.
    connect(&workspaceState(), &Observable::changed, this, &AppState::syncMockCollections);
    AppUpdater::setOnNewer([self](const UpdateInfo& info) {
        if (!self) return;
        self->updateNotice_ = updateNoticeText(info.version, info.message);
        self->updateUrl_ = info.url;
        self->notices().notifyListeners();
    });
}

// ---- update check ----

QCoro::Task<void> AppState::_checkAppUpdate() {
    QPointer<AppState> self(this);
    const std::optional<Json> info = rootPath_ ? Storage::readVersionInfo(*rootPath_) : std::nullopt;
    const std::string named = info ? trimmed(textAt(*info, "feed")) : std::string();
    const std::string feed = named.empty() ? AppConfig::updateFeedUrl() : named;
    if (startingUp_ || startFeed_) {
        // Start-up: the feed is handed over once the start has settled.
        const bool scheduled = startFeed_.has_value();
        startFeed_ = feed;
        if (!scheduled)
            startFeedTimer_ = Clock::instance().singleShot(kStartFeedDelayMs, [self] {
                if (!self || !self->startFeed_) return;
                const std::string pending = *std::exchange(self->startFeed_, std::nullopt);
                spawn(AppUpdater::init(pending), "update feed");
            });
    } else {
        spawn(AppUpdater::init(feed), "update feed");
    }
    if (!info) co_return;
    const std::string version = trimmed(textAt(*info, "version"));
    if (version.empty()) co_return;
    if (!isNewerVersion(version, AppUpdater::runningVersion())) co_return;
    updateNotice_ = updateNoticeText(version, textAt(*info, "message"));
    updateUrl_ = downloadPage(textAt(*info, "url"));
    notices().notifyListeners();
}

// ---- MCP server ----

QCoro::Task<std::optional<std::string>> AppState::startMcp(int port) {
    QPointer<AppState> self(this);
    // Notices leave the window (system notifications): the workspace's secrets are masked first.
    McpService::instance().maskSecretText = [self](const std::string& text) {
        return self ? self->maskSecretText(text) : text;
    };
    auto error = co_await McpService::instance().start(this, port);
    // The port that worked: the one bound when the system picked it (port 0).
    if (!error) AppConfig::setMcpPort(port != 0 ? port : McpService::instance().effectivePort());
    if (self) notifyListeners();
    co_return error;
}

QCoro::Task<void> AppState::stopMcp() {
    QPointer<AppState> self(this);
    co_await McpService::instance().stop();
    if (self) notifyListeners();
}

bool AppState::mcpRunning() const { return McpService::instance().running(); }
std::string AppState::mcpConnectCommand() const { return McpService::instance().connectCommand(); }

// ---- mock server ----

void AppState::syncMockCollections() {
    MockService& mock = MockService::instance();
    if (!mock.running()) return;
    const auto& ws = workspaceState().workspace();
    mock.setCollections(ws ? ws->collections : std::vector<Collection>{});
}

QCoro::Task<std::optional<std::string>> AppState::startMockServer(int port) {
    QPointer<AppState> self(this);
    // Named, not a temporary of the awaited call: GCC 12 destroys such temporaries twice.
    std::vector<Collection> collections;
    if (const auto& ws = workspaceState().workspace()) collections = ws->collections;
    auto error = co_await MockService::instance().start(collections, port);
    // A port the user chose is kept for the next start; a start on port 0 (any free port) leaves
    // the setting alone, or every later start would take that one-off port.
    if (!error && port != 0) AppConfig::setMockPort(port);
    if (!self) co_return error;
    // The workspace may have changed while the server was starting.
    syncMockCollections();
    notifyListeners();
    co_return error;
}

QCoro::Task<void> AppState::stopMockServer() {
    QPointer<AppState> self(this);
    co_await MockService::instance().stop();
    if (self) notifyListeners();
}

bool AppState::mockRunning() const { return MockService::instance().running(); }
int AppState::mockPort() const { return MockService::instance().port(); }

// ---- terminals ----

std::shared_ptr<TerminalSession> AppState::terminalSession() const {
    if (terminals_.empty()) return nullptr;
    const int index = std::clamp(activeTerminal_, 0, static_cast<int>(terminals_.size()) - 1);
    return terminals_[static_cast<size_t>(index)];
}

std::string AppState::terminalWorkdir() const {
    if (rootPath_) return *rootPath_;
    if (auto open = activeWorkspacePath()) return *open;
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    return "/";
}

std::shared_ptr<TerminalSession> AppState::newTerminalSession() {
    auto session = std::make_shared<TerminalSession>(terminalWorkdir(), &AppState::tolvexCliDir);
    terminals_.push_back(session);
    activeTerminal_ = static_cast<int>(terminals_.size()) - 1;
    notifyListeners();
    return session;
}

void AppState::setTerminalActiva(const std::shared_ptr<TerminalSession>& session) {
    const auto it = std::find(terminals_.begin(), terminals_.end(), session);
    if (it == terminals_.end() || session == terminalSession()) return;
    if (auto current = terminalSession()) current->blur();
    activeTerminal_ = static_cast<int>(it - terminals_.begin());
    session->focus();
    notifyListeners();
}

void AppState::killTerminal(std::shared_ptr<TerminalSession> session) {
    if (!session) session = terminalSession();
    if (!session) return;
    const auto it = std::find(terminals_.begin(), terminals_.end(), session);
    if (it == terminals_.end()) return;
    session->blur();
    session->dispose();
    const int index = static_cast<int>(it - terminals_.begin());
    terminals_.erase(it);
    if (activeTerminal_ >= index && activeTerminal_ > 0) --activeTerminal_;
    if (terminals_.empty() && layout().abiertoEn(Zona::abajo) == Panel::terminal) layout().cerrarZona(Zona::abajo);
    notifyListeners();
}

void AppState::_alAbrirPanel(Panel panel) {
    if (panel == Panel::terminal) {
        if (terminals_.empty()) newTerminalSession();
    } else if (auto session = terminalSession()) {
        session->blur();
    }
}

void AppState::runActiveRequestAsCurl() {
    const auto& tab = tabsState().activa();
    if (!tab || tab->kind() != TabKind::Request || !activeRequestAsCurl_) return;
    const auto command = activeRequestAsCurl_();
    if (!command) return;
    abrirPanel(Panel::terminal);
    // Typed, not run: the user reads the command and presses Enter.
    if (auto session = terminalSession()) session->sendText(*command);
}

std::optional<std::string> AppState::tolvexCliDir() {
    const QString exe = QCoreApplication::applicationFilePath();
    if (exe.isEmpty()) return std::nullopt;
    QDir dir = QFileInfo(exe).absoluteDir();
    if (!dir.cdUp()) return std::nullopt;
    const QString bin = dir.absoluteFilePath(QStringLiteral("Resources/cli/bin"));
    if (!QFileInfo(bin + QStringLiteral("/tolvex")).isFile()) return std::nullopt;
    return bin.toStdString();
}

}  // namespace tolvex
