#pragma once
// The colour tokens every view draws with: one set per brightness; only `accentTint` depends on
// the user's accent colour (the accent itself is the theme's primary colour, not a token).
#include <QColor>
#include <QPalette>

class QWidget;

namespace tolvex {

struct Vx {
    QColor bg;              // window background behind the islands
    QColor surface;         // central editor island, tracks of segmented controls
    QColor surfaceLow;      // side islands, canvases, minimap
    QColor surfaceHigh;     // cards, dialogs, menus, dropdown fields, filled inputs, pills
    QColor surfaceHighest;  // toasts, selected pill or segment, track of a switch that is off
    QColor text;
    QColor textMuted;
    QColor textFaint;     // hints, idle icons
    QColor border;        // hairlines, dividers, input borders
    QColor borderStrong;  // dialogs, menus, popovers, toasts, switches
    QColor hover;
    QColor accentTint;  // the accent with alpha 0.16
    QColor blue;        // JSON keys
    QColor green;       // JSON strings
    QColor amber;       // JSON numbers
    QColor violet;      // JSON true/false/null
    QColor grey;        // JSON punctuation in the diff view
    QColor greyFaint;   // diff line numbers

    static Vx light(const QColor& accent);
    static Vx dark(const QColor& accent);
    // The tokens in force for a widget: those of the installed application theme, else a set
    // derived from the widget's palette (dark when its window colour is dark, its highlight as
    // the accent). Never fails; a null widget reads the application palette.
    static Vx of(const QWidget* widget);
    static Vx fromPalette(const QPalette& palette);

    bool operator==(const Vx& o) const;
};

// The accent with its alpha channel replaced (not multiplied) by 0.16.
QColor accentTintOf(const QColor& accent);
// Decodes the stored 32-bit accent setting (0xAARRGGBB).
QColor accentFromArgb(quint32 argb);

}  // namespace tolvex
