#pragma once
// What the application root does for appearance on each of its builds: builds the light and the
// dark theme from the accent, lets the theme mode choose, applies the interface scale, resolves
// the language and hands it to the application state. The root owns one and calls `rebuild`
// whenever the appearance observable notifies; device language and system theme changes
// trigger a rebuild by themselves.
#include <QObject>
#include <functional>
#include <string>

#include "ui/theme/theme_controller.h"

namespace tolvex {

// The appearance values and the one call back into the application state, supplied by the
// owner of the settings (the application state in the program, plain values in tests).
struct AppearanceSource {
    std::function<AppearanceSettings()> settings;
    std::function<std::string()> languageCode;                     // "system", "es" or "en"
    std::function<void(const std::string&)> syncStringsLocale;  // AppState.syncStringsLocale
};

// The settings as stored (themeMode, accentColor, uiScale).
AppearanceSettings appearanceFromConfig();

class RootAppearance : public QObject {
    Q_OBJECT
public:
    explicit RootAppearance(AppearanceSource source, QObject* parent = nullptr);
    ~RootAppearance() override;

    // Applies theme, scale and language now. Returns the language in force ("en" or "es").
    std::string rebuild();
    const std::string& language() const { return language_; }

Q_SIGNALS:
    // After every rebuild: views that read texts or tokens rebuild themselves.
    void rebuilt();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppearanceSource source_;
    std::string language_;
};

}  // namespace tolvex
