/*
 * Applies theme, scale and language in one pass from callbacks the owner supplies, then signals
 * that they can be read again. It also filters the application object's events and repeats the
 * pass when the device's language or theme changes while the setting leaves that choice to the
 * system.
 */
#include "ui/theme/root_appearance.h"

#include <QCoreApplication>
#include <QEvent>

#include "services/storage/app_config.h"
#include "ui/theme/locale_scope.h"

namespace tolvex {

AppearanceSettings appearanceFromConfig() {
    AppearanceSettings s;
    s.themeMode = AppConfig::themeMode();
    s.accentArgb = AppConfig::accentColor();
    s.uiScale = AppConfig::uiScale();
    return s;
}

RootAppearance::RootAppearance(AppearanceSource source, QObject* parent)
    : QObject(parent), source_(std::move(source)) {
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

RootAppearance::~RootAppearance() {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

std::string RootAppearance::rebuild() {
    // Theme and language must both be in force before the signal, since its receivers read them.
    // An empty callback means default settings or the "system" language.
    ThemeController::instance().apply(source_.settings ? source_.settings() : AppearanceSettings{});
    const std::string setting = source_.languageCode ? source_.languageCode() : std::string("system");
    language_ = L10nScope::resolveAndInstall(setting, source_.syncStringsLocale);
    Q_EMIT rebuilt();
    return language_;
}

bool RootAppearance::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application object also sees events meant for other objects; without this
    // test one change could rebuild once per widget.
    if (watched != QCoreApplication::instance()) return QObject::eventFilter(watched, event);
    // The device's languages changed: only the "system" language follows them. The platform's
    // theme changed: only the "system" theme mode follows it.
    if (event->type() == QEvent::LocaleChange) {
        const std::string lang = source_.languageCode ? source_.languageCode() : std::string("system");
        if (lang != "es" && lang != "en") rebuild();
    } else if (event->type() == QEvent::ThemeChange) {
        const std::string mode = source_.settings ? source_.settings().themeMode : std::string("system");
        if (mode != "light" && mode != "dark") rebuild();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tolvex
