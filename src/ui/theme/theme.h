#pragma once
// The application theme built from the tokens of one brightness and the accent colour, and the
// fixed colour of each HTTP method label.
#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>

#include "ui/theme/vx_tokens.h"

namespace tolvex {

enum class Brightness { light, dark };

// The colour scheme: generated from the accent as seed, then overridden by the tokens.
struct ColorScheme {
    Brightness brightness = Brightness::light;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, tertiary, onTertiary;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, onSurfaceVariant, outline, outlineVariant;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
};

struct DialogLook {
    QColor background, border, titleColor;
    double radius = 14, borderWidth = 1, titleSize = 15;
    int titleWeight = 700;
};

struct MenuLook {
    QColor background, border, shadow, itemText;
    double radius = 10, borderWidth = 1, verticalPadding = 6, elevation = 8, itemTextSize = 12.5;
    bool surfaceTint = false;
};

struct DividerLook {
    QColor color;
    double thickness = 1, space = 1;
};

struct InputLook {
    QColor fill, border, focusBorder;
    bool dense = true;
    double padding = 10, radius = 8, borderWidth = 1, focusBorderWidth = 1.5;
};

struct TabBarLook {
    QColor indicator, selectedLabel, label;
    bool divider = false;
    double labelSize = 13;
    int selectedWeight = 600, labelWeight = 400;
};

struct TooltipLook {
    QColor fill, text = QColor(0xFF, 0xFF, 0xFF);
    double radius = 6, textSize = 12;
};

struct SnackLook {
    QColor background, text, border;
    bool floating = true;
    double textSize = 12.5, radius = 10, borderWidth = 1;
};

struct AppTheme {
    Brightness brightness = Brightness::light;
    QColor accent;
    Vx vx;
    ColorScheme scheme;
    QString fontFamily;
    bool compactDensity = true;
    bool ripple = false;
    QColor pageBackground, canvas, card;
    DialogLook dialog;
    MenuLook popupMenu;     // context and pop-up menus
    MenuLook anchoredMenu;  // menus anchored to a control
    MenuLook dropdownMenu;  // the toolkit's dropdown lists
    DividerLook divider;
    InputLook input;
    TabBarLook tabBar;
    TooltipLook tooltip;
    SnackLook snack;

    bool isDark() const { return brightness == Brightness::dark; }
    // The Fusion palette of this theme.
    QPalette palette() const;
    // The style sheet of the fixed component looks, with font sizes at the current UiScale.
    QString styleSheet() const;
};

// The widget classes the style sheet above names (a widget inheriting one of them, or inside one,
// takes its rules).
const QStringList& styleSheetClasses();

AppTheme buildTheme(Brightness brightness, const QColor& accent);

// The label colour of an HTTP method, case-insensitive; grey for anything unknown.
QColor methodColor(const QString& method);

// The theme installed by the ThemeController, or none (then views derive tokens from palettes).
const AppTheme* currentTheme();
void setCurrentTheme(const AppTheme* theme);

}  // namespace tolvex
