#pragma once
// Small widgets the response panel's pages share: a text whose colour follows the theme, a glyph,
// a centred hint, a scrolling column, and the masking seam every page that shows request data
// goes through.
#include <QLabel>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <string>

#include "ui/icons/vx_icons.h"

class QVBoxLayout;

namespace tolvex {

class AppState;

// Puts the mask in place of every known secret value of a text.
using Masker = std::function<std::string(const std::string&)>;
// The state's masking (its maskSecretText); the text unchanged without a state.
Masker stateMasker(AppState* state);

// Whether the view's texts are Spanish.
bool spanishIn(const QWidget* w);

using ColorFn = std::function<QColor(const QWidget*)>;
ColorFn mutedColor();
ColorFn textColor();
ColorFn fixedColor(QColor color);

// A label whose colour is read again whenever the palette changes; optionally selectable.
class PanelText : public QLabel {
public:
    PanelText(const QString& text, QFont font, ColorFn color, QWidget* parent = nullptr);
    PanelText& selectable();
    PanelText& wrapping();
    QColor shownColor() const { return color_(this); }

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();
    ColorFn color_;
    bool styling_ = false;
};

// One glyph of the icon set, in a colour that follows the theme.
class GlyphLabel : public QWidget {
public:
    GlyphLabel(Glyph glyph, int size, ColorFn color, QWidget* parent = nullptr);
    QColor shownColor() const { return color_(this); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Glyph glyph_;
    ColorFn color_;
};

// A centred muted hint that scrolls when the page is too short.
QWidget* centredHint(const QString& text, const QString& objectName);

// A vertical scroller over a column with the given margins; the column is returned in `column`.
QScrollArea* scrollingColumn(QVBoxLayout** column, QMargins margins = {12, 10, 12, 10}, int spacing = 6);

// The glyph of a slot by name (the built-in one for an unknown name).
Glyph slotGlyph(const QString& slot);

}  // namespace tolvex
