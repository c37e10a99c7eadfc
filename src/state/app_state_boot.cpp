// Start-up work that runs after the first frame.
#include "core/platform_probes.h"
#include "services/http/http_service.h"
#include "services/storage/app_config.h"
#include "services/storage/user_stores.h"
#include "services/storage/vault_stores.h"
#include "state/app_state.h"

namespace tolvex {

QCoro::Task<void> AppState::boot() {
    // The git probe runs beside the start, so that the first git question finds its answer.
    VxPlatform::probeInBackground();
    startingUp_ = true;
    // Ends the start-up phase however boot ends.
    struct StartPhase {
        bool& flag;
        ~StartPhase() { flag = false; }
    } phase{startingUp_};
    AppConfig::load();
    ConnectionStore::load();
    co_await ConnectionStore::loadSecret();
    uiScale_ = AppConfig::uiScale();
    const std::string language = AppConfig::languageCode();
    if (language == "es" || language == "en") syncStringsLocale(language);
    HttpService::applySettings();
    runHook(workspaceHooks_.checkAppUpdate);
    runHook(workspaceHooks_.loadHistory);
    envState().localVault = co_await VaultStore::load();
    envState().localVaultInFile = VaultStore::inFallbackFile();

    std::string root;
    if (ConnectionStore::isConfigured()) {
        root = ConnectionStore::localPath();
    } else {
        root = AppConfig::repoPath().value_or("");
    }
    if (!root.empty()) co_await openWorkspace(root, ConnectionStore::autoFetch());
    notifyListeners();
}

}  // namespace tolvex
