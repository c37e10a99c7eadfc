// Start-up work that runs after the first frame.
#include "services/storage/app_config.h"
#include "state/app_state.h"

namespace tolvex {

QCoro::Task<void> AppState::boot() {
    AppConfig::load();
    uiScale_ = AppConfig::uiScale();
    const std::string language = AppConfig::languageCode();
    if (language == "es" || language == "en") syncStringsLocale(language);
    // Network settings, the update check, history, the local vault and the workspace root join
    // this sequence as their layers arrive.
    notifyListeners();
    co_return;
}

}  // namespace tolvex
