/*
 * Supplies the colour tokens: a fixed light set and a fixed dark set, each completed with a tint
 * of the accent. A widget gets the tokens of the installed theme; while there is none, its palette
 * decides, with the window colour choosing the set and the highlight serving as the accent.
 */
#include "ui/theme/vx_tokens.h"

#include <QApplication>
#include <QWidget>

#include "ui/theme/theme.h"

namespace tolvex {

namespace {
QColor c(quint32 argb) { return QColor::fromRgba(argb); }
}  // namespace

QColor accentTintOf(const QColor& accent) {
    QColor t = accent;
    t.setAlphaF(0.16f);
    return t;
}

QColor accentFromArgb(quint32 argb) { return QColor::fromRgba(argb); }

Vx Vx::light(const QColor& accent) {
    // The values are positional and follow the field order of Vx, so a field added or moved there
    // must change here and in `dark` alike.
    return Vx{c(0xFFE6E7EA), c(0xFFF7F8FA), c(0xFFFFFFFF), c(0xFFFFFFFF), c(0xFFEDEEF1), c(0xFF1B1C1F),
              c(0xFF585C66), c(0xFF9497A0), c(0x1A000000), c(0x29000000), c(0x0B000000), accentTintOf(accent),
              c(0xFF2563EB), c(0xFF16A34A), c(0xFFB45309), c(0xFF7C3AED), c(0xFF8A8D96), c(0xFFC4C7CE)};
}

Vx Vx::dark(const QColor& accent) {
    return Vx{c(0xFF101113), c(0xFF17181A), c(0xFF1E1F22), c(0xFF25262A), c(0xFF2E2F33), c(0xFFE6E6E9),
              c(0xFF9DA0A8), c(0xFF6A6D76), c(0x14FFFFFF), c(0x21FFFFFF), c(0x0DFFFFFF), accentTintOf(accent),
              c(0xFF7AA6FF), c(0xFF7EC98A), c(0xFFE8B366), c(0xFFB98BF0), c(0xFF6C6D78), c(0xFF45464E)};
}

Vx Vx::fromPalette(const QPalette& palette) {
    const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
    const bool dark = palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
    return dark ? Vx::dark(accent) : Vx::light(accent);
}

Vx Vx::of(const QWidget* widget) {
    // An installed theme wins over the widget's own palette, even a customised one.
    if (const AppTheme* theme = currentTheme()) return theme->vx;
    return fromPalette(widget ? widget->palette() : QApplication::palette());
}

bool Vx::operator==(const Vx& o) const {
    // Compares the packed 8-bit channels, so a difference finer than that counts as equal. A new
    // token has to be added to this chain, or a change in it goes unnoticed.
    return bg.rgba() == o.bg.rgba() && surface.rgba() == o.surface.rgba() &&
           surfaceLow.rgba() == o.surfaceLow.rgba() && surfaceHigh.rgba() == o.surfaceHigh.rgba() &&
           surfaceHighest.rgba() == o.surfaceHighest.rgba() && text.rgba() == o.text.rgba() &&
           textMuted.rgba() == o.textMuted.rgba() && textFaint.rgba() == o.textFaint.rgba() &&
           border.rgba() == o.border.rgba() && borderStrong.rgba() == o.borderStrong.rgba() &&
           hover.rgba() == o.hover.rgba() && accentTint.rgba() == o.accentTint.rgba() &&
           blue.rgba() == o.blue.rgba() && green.rgba() == o.green.rgba() && amber.rgba() == o.amber.rgba() &&
           violet.rgba() == o.violet.rgba() && grey.rgba() == o.grey.rgba() && greyFaint.rgba() == o.greyFaint.rgba();
}

}  // namespace tolvex
