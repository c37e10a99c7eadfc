#pragma once
// The root's side of the theme: builds the light and the dark theme from the accent on every
// change of appearance, lets the theme mode choose between them and installs the choice into the
// application (Fusion style, palette, style sheet, font). The owner of the appearance settings
// calls `apply` at start and whenever theme mode, accent or scale change.
#include <QObject>
#include <QPalette>
#include <memory>
#include <string>

#include "ui/theme/theme.h"

namespace tolvex {

struct AppearanceSettings {
    std::string themeMode = "system";  // "light", "dark", anything else follows the system
    quint32 accentArgb = 0xFFF54900u;
    double uiScale = 1.0;
};

class ThemeController : public QObject {
    Q_OBJECT
public:
    static ThemeController& instance();

    void apply(const AppearanceSettings& settings);
    const AppearanceSettings& settings() const { return settings_; }
    const AppTheme& lightTheme() const { return light_; }
    const AppTheme& darkTheme() const { return dark_; }
    const AppTheme& current() const;
    // The brightness the theme mode chooses, reading the system's preference for "system".
    Brightness brightnessFor(const std::string& themeMode) const;
    Brightness systemBrightness() const;

    // At start the application style sheet may wait for the first frame. It styles only inputs,
    // scroll bars, tabs, menus, dialogs and tooltips, which a first window may not show, while
    // having one at all puts every widget's polish through Qt's style-sheet style: a fair share
    // of the first frame. While held, installs leave the sheet out; `releaseStyleSheet` installs
    // the current one (nothing when none is held).
    void holdStyleSheet();
    void releaseStyleSheet();
    // Whether a widget that shows when `window` is shown takes rules of the style sheet.
    static bool showsStyledWidgets(const QWidget& window);
    // Releases the sheet when `window` shows a widget it styles.
    void releaseStyleSheetIfShown(const QWidget& window) {
        if (showsStyledWidgets(window)) releaseStyleSheet();
    }

Q_SIGNALS:
    // After a new theme or scale is installed. Views that paint with tokens repaint.
    void themeChanged();

private:
    ThemeController();
    void install();

    AppearanceSettings settings_;
    AppTheme light_;
    AppTheme dark_;
    Brightness active_ = Brightness::light;
    QPalette platformPalette_;
    bool styleSet_ = false;
    bool holdSheet_ = false;
    bool sheetHeld_ = false;
};

}  // namespace tolvex
