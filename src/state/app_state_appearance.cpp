// Interface scale, accent, theme mode, language and the application-wide notices.
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "l10n/strings.h"
#include "services/storage/app_config.h"
#include "services/updater/app_updater.h"
#include "state/app_state.h"

namespace tolvex {

// Writes scale, accent, theme mode and language through AppConfig and then notifies the
// appearance_ listeners, while the matching getters read AppConfig again. The scale alone also has
// a copy here, uiScale_, which the zoom steps start from, and a scale change notifies the state's
// own listeners too. The startup, update and migration notices live in memory only and are cleared
// once taken or dismissed.
void AppState::setUiScale(double scale) {
    scale = std::clamp(scale, 0.8, 1.5);
    char buf[32];
    // Going through two-decimal text keeps repeated zoom steps from drifting: 1.1 + 0.1 comes to
    // 1.2000000000000002 and is held as 1.2.
    std::snprintf(buf, sizeof buf, "%.2f", scale);
    uiScale_ = std::strtod(buf, nullptr);
    AppConfig::setUiScale(uiScale_);
    appearance_.notifyListeners();
    notifyListeners();
}

void AppState::zoomIn() { setUiScale(uiScale_ + 0.1); }
void AppState::zoomOut() { setUiScale(uiScale_ - 0.1); }
void AppState::zoomReset() { setUiScale(1.0); }

void AppState::setAccent(std::uint32_t argb) {
    AppConfig::setAccentColor(argb);
    appearance_.notifyListeners();
}

void AppState::setThemeMode(const std::string& mode) {
    AppConfig::setThemeMode(mode);
    appearance_.notifyListeners();
}

void AppState::setLanguage(const std::string& code) {
    AppConfig::setLanguageCode(code);
    if (code != "system") syncStringsLocale(code);
    appearance_.notifyListeners();
}

std::optional<std::string> AppState::locale() const {
    const std::string code = AppConfig::languageCode();
    // A stored "system", or any code but these two, gives no fixed locale.
    if (code == "es" || code == "en") return code;
    return std::nullopt;
}

std::string AppState::themeModeName() const { return AppConfig::themeMode(); }
std::uint32_t AppState::accentValue() const { return AppConfig::accentColor(); }

void AppState::syncStringsLocale(const std::string& locale) {
    if (isSupportedLocale(locale)) setStringsLocale(locale);
}

void AppState::announce(const std::string& text) {
    startupNotice_ = text;
    notifyListeners();
}

std::optional<std::string> AppState::takeStartupNotice() {
    auto notice = std::move(startupNotice_);
    // A moved-from optional still holds a value, so without the reset a second call would return
    // an emptied string instead of nullopt.
    startupNotice_.reset();
    return notice;
}

void AppState::dismissUpdateNotice() {
    updateNotice_.reset();
    notices_.notifyListeners();
}

void AppState::dismissMigration() {
    legacyCount_ = 0;
    notices_.notifyListeners();
    notifyListeners();
}

bool AppState::isNewerVersion(const std::string& a, const std::string& b) { return tolvex::isNewerVersion(a, b); }

}  // namespace tolvex
