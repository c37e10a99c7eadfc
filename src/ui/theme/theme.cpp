/*
 * Derives a complete theme from a brightness and one accent colour: first the tokens, then the
 * colour scheme, then the parts for dialogs, menus, inputs, tabs and messages. A finished theme
 * can be written out as a QPalette and as a style sheet, both read from the same fields.
 * Separately, a plain pointer records which theme is in force.
 */
#include "ui/theme/theme.h"

#include <algorithm>

#include "ui/theme/fonts.h"
#include "ui/theme/ui_scale.h"

namespace tolvex {

namespace {

// Not owned: whoever sets it must keep that theme alive until another one or null replaces it. It
// is null until the first set.
const AppTheme* gCurrent = nullptr;

// A colour of the seed's hue at a given saturation and lightness (the tonal palettes of the scheme).
QColor tone(const QColor& seed, double saturation, double lightness) {
    // A grey seed has no hue and reports a negative one. Hue 0 stands in and does not show,
    // because the saturation is capped at the seed's own, which is 0.
    const float h = seed.hslHueF() < 0 ? 0.0f : seed.hslHueF();
    // The saturation asked for is only an upper limit: 0.9 asked of a seed with 0.4 gives 0.4, so
    // a dull accent yields dull tones.
    const double s = std::min(saturation, static_cast<double>(seed.hslSaturationF()));
    return QColor::fromHslF(h, static_cast<float>(s), static_cast<float>(lightness));
}

// Turns the hue, then takes a tone of the result: a seed at 330 turned by 60 gives 390 % 360 = 30.
// The seed's lightness is replaced by the one asked for. The turn must not be negative, since %
// keeps the sign.
QColor rotated(const QColor& seed, int degrees, double saturation, double lightness) {
    QColor base = seed;
    const int h = seed.hslHue() < 0 ? 0 : seed.hslHue();
    base.setHsl((h + degrees) % 360, seed.hslSaturation(), seed.lightness());
    return tone(base, saturation, lightness);
}

// Chooses black or white for text by a weighted sum of the channels, green counting most. Pure
// green gives 0.7152, above 0.55, so black; pure blue gives 0.0722, so white. Alpha is ignored.
QColor onColour(const QColor& background) {
    const double lum = 0.2126 * background.redF() + 0.7152 * background.greenF() + 0.0722 * background.blueF();
    return lum > 0.55 ? QColor(0xFF000000u) : QColor(0xFFFFFFFFu);
}

// Dark and light use opposite ends of the lightness scale: the primary container is 0.30 with text
// at 0.90 in dark, and 0.90 with text at 0.10 in light. Surface and text roles come from the
// tokens, so widgets using either source match.
ColorScheme schemeFor(Brightness b, const QColor& accent, const Vx& vx) {
    const bool dark = b == Brightness::dark;
    ColorScheme s;
    s.brightness = b;
    // Generated from the seed.
    s.primaryContainer = tone(accent, 0.9, dark ? 0.30 : 0.90);
    s.onPrimaryContainer = tone(accent, 0.9, dark ? 0.90 : 0.10);
    s.secondary = tone(accent, 0.25, dark ? 0.80 : 0.40);
    // Lightness 1.00 is white whatever the hue, so the light theme gets plain white here.
    s.onSecondary = tone(accent, 0.25, dark ? 0.20 : 1.00);
    s.tertiary = rotated(accent, 60, 0.35, dark ? 0.80 : 0.40);
    s.onTertiary = rotated(accent, 60, 0.35, dark ? 0.20 : 1.00);
    // The error colours are fixed per brightness and do not follow the accent.
    s.error = QColor::fromRgba(dark ? 0xFFFFB4ABu : 0xFFBA1A1Au);
    s.onError = QColor::fromRgba(dark ? 0xFF690005u : 0xFFFFFFFFu);
    s.errorContainer = QColor::fromRgba(dark ? 0xFF93000Au : 0xFFFFDAD6u);
    s.onErrorContainer = QColor::fromRgba(dark ? 0xFFFFDAD6u : 0xFF410002u);
    // Overridden by the accent and the tokens.
    s.primary = accent;
    s.onPrimary = onColour(accent);
    s.surface = vx.surface;
    s.onSurface = vx.text;
    s.onSurfaceVariant = vx.textMuted;
    s.outline = vx.textFaint;
    s.outlineVariant = vx.border;
    s.surfaceContainerLowest = vx.surface;
    s.surfaceContainerLow = vx.surfaceLow;
    // This level and the next share one token, so colour alone cannot tell them apart.
    s.surfaceContainer = vx.surfaceHigh;
    s.surfaceContainerHigh = vx.surfaceHigh;
    s.surfaceContainerHighest = vx.surfaceHighest;
    return s;
}

// Writes alpha as a fraction with three decimals: 128 of 255 becomes 0.502. QString::number
// ignores the default locale, so the decimal separator stays a point in every interface language.
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(QString::number(c.alphaF(), 'f', 3));
}

// Only text sizes pass through scaledPointSize; px() writes its lengths as given.
QString pt(double logicalPx) { return QString::number(scaledPointSize(logicalPx), 'f', 2) + QStringLiteral("pt"); }

QString px(double v) { return QString::number(v, 'f', 1) + QStringLiteral("px"); }

// Colours over a background: QPalette cannot blend, so translucent tokens are composed here.
QColor over(const QColor& top, const QColor& bottom) {
    // The result is opaque and the bottom colour's own alpha is ignored. White at alpha 0.1 over
    // black gives 1 * 0.1 + 0 * 0.9 = 0.1 in each channel, a dark grey.
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + bottom.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + bottom.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + bottom.blueF() * (1 - a)));
}

}  // namespace

// Sets the colours and a few other values; measures such as radii, border widths and font weights
// keep the defaults of their types. The tokens must be filled first, because the scheme and the
// parts copy from them and do not follow a later change.
AppTheme buildTheme(Brightness brightness, const QColor& accent) {
    const bool dark = brightness == Brightness::dark;
    AppTheme t;
    t.brightness = brightness;
    t.accent = accent;
    t.vx = dark ? Vx::dark(accent) : Vx::light(accent);
    const Vx& vx = t.vx;
    t.scheme = schemeFor(brightness, accent, vx);
    t.fontFamily = QString::fromLatin1(kUiFontFamily);
    t.pageBackground = vx.bg;
    t.canvas = vx.surfaceLow;
    t.card = vx.surfaceHigh;

    t.dialog.background = vx.surfaceHigh;
    t.dialog.border = vx.borderStrong;
    t.dialog.titleColor = vx.text;

    t.popupMenu.background = vx.surfaceHigh;
    t.popupMenu.border = vx.borderStrong;
    // Black at 0x8C / 255, about 55 percent, in dark and 0x33 / 255 = 20 percent in light.
    t.popupMenu.shadow = QColor::fromRgba(dark ? 0x8C000000u : 0x33000000u);
    t.popupMenu.itemText = vx.text;
    // The copies are taken once the popup menu is complete; a value set on it below this point
    // would not reach them.
    t.anchoredMenu = t.popupMenu;
    t.dropdownMenu = t.popupMenu;
    t.dropdownMenu.verticalPadding = 0;

    t.divider.color = vx.border;

    t.input.fill = vx.surfaceHigh;
    t.input.border = vx.border;
    t.input.focusBorder = accent;

    t.tabBar.indicator = accent;
    t.tabBar.selectedLabel = vx.text;
    t.tabBar.label = vx.textMuted;

    // Dark in both modes, unlike the surfaces above. The text colour is not set here and keeps its
    // default, so a new fill must stay readable with it.
    t.tooltip.fill = QColor::fromRgba(dark ? 0xFF2A2B2Eu : 0xFF33363Bu);

    t.snack.background = vx.surfaceHighest;
    t.snack.text = vx.text;
    t.snack.border = vx.borderStrong;
    return t;
}

// Letter case does not matter, so "get" and "GET" give the same colour. Any other method, such as
// HEAD, or an empty string gets the grey at the end. The colours are the same in both themes.
QColor methodColor(const QString& method) {
    const QString m = method.toUpper();
    if (m == QLatin1String("GET")) return QColor::fromRgba(0xFF3B82F6u);
    if (m == QLatin1String("POST")) return QColor::fromRgba(0xFF22C55Eu);
    if (m == QLatin1String("PUT")) return QColor::fromRgba(0xFFF59E0Bu);
    if (m == QLatin1String("PATCH")) return QColor::fromRgba(0xFF14B8A6u);
    if (m == QLatin1String("DELETE")) return QColor::fromRgba(0xFFEF4444u);
    return QColor::fromRgba(0xFF8B90A0u);
}

// Disabled differs from the other groups only in WindowText, Text and ButtonText, which turn
// faint; its highlight and links keep the accent.
QPalette AppTheme::palette() const {
    QPalette p;
    const QColor disabledText = vx.textFaint;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, vx.bg);
        p.setColor(group, QPalette::WindowText, off ? disabledText : vx.text);
        p.setColor(group, QPalette::Base, vx.surfaceHigh);
        p.setColor(group, QPalette::AlternateBase, vx.surfaceLow);
        p.setColor(group, QPalette::Text, off ? disabledText : vx.text);
        p.setColor(group, QPalette::PlaceholderText, vx.textFaint);
        p.setColor(group, QPalette::Button, vx.surfaceHigh);
        p.setColor(group, QPalette::ButtonText, off ? disabledText : vx.text);
        p.setColor(group, QPalette::BrightText, QColor(0xFFFFFFFFu));
        p.setColor(group, QPalette::Highlight, accent);
        p.setColor(group, QPalette::HighlightedText, scheme.onPrimary);
        p.setColor(group, QPalette::ToolTipBase, tooltip.fill);
        p.setColor(group, QPalette::ToolTipText, tooltip.text);
        p.setColor(group, QPalette::Link, accent);
        p.setColor(group, QPalette::LinkVisited, accent);
        p.setColor(group, QPalette::Light, over(vx.hover, vx.surfaceHighest));
        p.setColor(group, QPalette::Midlight, vx.surfaceHighest);
        p.setColor(group, QPalette::Mid, over(vx.borderStrong, vx.surface));
        p.setColor(group, QPalette::Dark, over(vx.borderStrong, vx.bg));
        p.setColor(group, QPalette::Shadow, popupMenu.shadow);
    }
    return p;
}

// Builds the text anew on each call, with text sizes computed at that moment, so a sheet already
// set on a widget does not follow later changes to the theme or the scale. Each rule fills its
// placeholders in a single arg() call, so the numbers must match the order of the arguments.
QString AppTheme::styleSheet() const {
    QString s;
    s += QStringLiteral("QToolTip { background-color: %1; color: %2; border: none; border-radius: %3; "
                        "padding: 4px 8px; font-size: %4; }\n")
             .arg(rgba(tooltip.fill), rgba(tooltip.text), px(tooltip.radius), pt(tooltip.textSize));
    s += QStringLiteral("QMenu { background-color: %1; border: %2 solid %3; border-radius: %4; padding: %5 0px; "
                        "color: %6; font-size: %7; }\n")
             .arg(rgba(popupMenu.background), px(popupMenu.borderWidth), rgba(popupMenu.border),
                  px(popupMenu.radius), px(popupMenu.verticalPadding), rgba(popupMenu.itemText),
                  pt(popupMenu.itemTextSize));
    s += QStringLiteral("QMenu::item { padding: 5px 14px; background: transparent; }\n"
                        "QMenu::item:selected { background-color: %1; }\n"
                        "QMenu::separator { height: %2; background: %3; margin: 4px 0px; }\n")
             .arg(rgba(vx.hover), px(divider.thickness), rgba(divider.color));
    s += QStringLiteral("QComboBox QAbstractItemView { background-color: %1; border: %2 solid %3; "
                        "selection-background-color: %4; color: %5; outline: none; }\n")
             .arg(rgba(dropdownMenu.background), px(dropdownMenu.borderWidth), rgba(dropdownMenu.border),
                  rgba(vx.accentTint), rgba(vx.text));
    // The placeholder %6 serves twice: selected text keeps its normal colour and only the
    // background behind it changes.
    s += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit { background-color: %1; "
                        "border: %2 solid %3; border-radius: %4; padding: %5; color: %6; "
                        "selection-background-color: %7; selection-color: %6; }\n")
             .arg(rgba(input.fill), px(input.borderWidth), rgba(input.border), px(input.radius),
                  px(input.padding), rgba(vx.text), rgba(vx.accentTint));
    // Obscured fields (secrets, passwords) show a bullet for every character.
    s += QStringLiteral("QLineEdit { lineedit-password-character: 8226; }\n");
    // Qt style sheets take whole pixels for borders; the 1.5 px focus outline rounds to 2.
    // The thicker outline takes its extra pixel from the padding, so the text does not move.
    s += QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 2px solid %1; "
                        "padding: %2; }\n")
             .arg(rgba(input.focusBorder), px(input.padding - 1));
    // Unselected tabs carry a transparent bottom border as thick as the selected tab's indicator,
    // so the label does not jump when the selection moves.
    s += QStringLiteral("QTabBar { qproperty-drawBase: 0; }\n"
                        "QTabBar::tab { background: transparent; color: %1; font-size: %2; font-weight: %3; "
                        "padding: 6px 12px; border: none; border-bottom: 2px solid transparent; }\n"
                        "QTabBar::tab:selected { color: %4; font-weight: %5; border-bottom: 2px solid %6; }\n"
                        "QTabWidget::pane { border: none; }\n")
             .arg(rgba(tabBar.label), pt(tabBar.labelSize), QString::number(tabBar.labelWeight),
                  rgba(tabBar.selectedLabel), QString::number(tabBar.selectedWeight), rgba(tabBar.indicator));
    s += QStringLiteral("QDialog { background-color: %1; }\n").arg(rgba(dialog.background));
    // The 10px bar less a 2px margin on either side leaves a handle 6px thick. The 24px minimum
    // keeps it large enough to grab in long content. Arrow buttons shrink to nothing and the page
    // areas are clear, so only the handle shows.
    s += QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 0px; }\n"
                        "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0px; }\n"
                        "QScrollBar::handle { background: %1; border-radius: 4px; min-height: 24px; "
                        "min-width: 24px; margin: 2px; }\n"
                        "QScrollBar::handle:hover { background: %2; }\n"
                        "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }\n"
                        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n")
             .arg(rgba(vx.borderStrong), rgba(vx.textFaint));
    return s;
}

// The classes with which the selectors of styleSheet() begin. Nothing derives the list from the
// sheet, so a rule for a new class must be added in both places. QAbstractItemView occurs there
// only beneath QComboBox and is not listed.
const QStringList& styleSheetClasses() {
    static const QStringList classes{
        QStringLiteral("QToolTip"), QStringLiteral("QMenu"),     QStringLiteral("QComboBox"),
        QStringLiteral("QLineEdit"), QStringLiteral("QPlainTextEdit"), QStringLiteral("QTextEdit"),
        QStringLiteral("QTabBar"),  QStringLiteral("QTabWidget"), QStringLiteral("QDialog"),
        QStringLiteral("QScrollBar")};
    return classes;
}

const AppTheme* currentTheme() { return gCurrent; }
// Only stores the address: applying the palette and the style sheet is left to the caller.
void setCurrentTheme(const AppTheme* theme) { gCurrent = theme; }

}  // namespace tolvex
