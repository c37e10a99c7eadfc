/*
 * Supplies the colours, painting helpers and small widgets that other design-system code builds
 * on. The colour functions ask the current theme first and fall back to the widget's palette, the
 * `Vx` tokens or fixed values when there is none. Nothing is cached, so a colour asked for during
 * painting follows a theme change at the next repaint. The widgets paint with these tokens and
 * helpers, and the scroll helpers keep scroll areas from covering the surface behind them.
 */
#include "ui/widgets/ds_style.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QWidget>

#include "ui/theme/theme.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"

namespace tolvex {

// Differs from `primaryOf` only while a theme is set: the theme has a separate accent, but without
// one both fall back to the palette's highlight colour. A null `w` uses a default palette.
QColor accentOf(const QWidget* w) {
    if (const AppTheme* t = currentTheme()) return t->accent;
    return (w ? w->palette() : QPalette()).color(QPalette::Highlight);
}

QColor onAccentOf(const QWidget* w) {
    if (const AppTheme* t = currentTheme()) return t->scheme.onPrimary;
    return (w ? w->palette() : QPalette()).color(QPalette::HighlightedText);
}

QColor primaryOf(const QWidget* w) {
    if (const AppTheme* t = currentTheme()) return t->scheme.primary;
    return (w ? w->palette() : QPalette()).color(QPalette::Highlight);
}

QColor outlineOf(const QWidget* w) {
    if (const AppTheme* t = currentTheme()) return t->scheme.outline;
    return Vx::of(w).textFaint;
}

QColor outlineVariantOf(const QWidget* w) {
    if (const AppTheme* t = currentTheme()) return t->scheme.outlineVariant;
    return Vx::of(w).border;
}

QColor onSurfaceVariantOf(const QWidget* w) {
    if (const AppTheme* t = currentTheme()) return t->scheme.onSurfaceVariant;
    return Vx::of(w).textMuted;
}

QColor errorOf(const QWidget* w) {
    if (const AppTheme* t = currentTheme()) return t->scheme.error;
    // The literals are 0xAARRGGBB, both fully opaque: a pale red for dark surroundings and a deep
    // one for light. The two container colours below choose their fallbacks in the same way.
    return QColor::fromRgba(isDarkOf(w) ? 0xFFFFB4ABu : 0xFFBA1A1Au);
}

QColor errorContainerOf(const QWidget* w) {
    if (const AppTheme* t = currentTheme()) return t->scheme.errorContainer;
    return QColor::fromRgba(isDarkOf(w) ? 0xFF93000Au : 0xFFFFDAD6u);
}

QColor onErrorContainerOf(const QWidget* w) {
    if (const AppTheme* t = currentTheme()) return t->scheme.onErrorContainer;
    return QColor::fromRgba(isDarkOf(w) ? 0xFFFFDAD6u : 0xFF410002u);
}

bool isDarkOf(const QWidget* w) {
    if (const AppTheme* t = currentTheme()) return t->isDark();
    // Without a theme the text colour decides: light text implies a dark background.
    return Vx::of(w).text.lightnessF() > 0.5;
}

// Puts `over` on top of `base` with straight, not premultiplied, alpha. Black at 0.25 over opaque
// white gives an alpha of 0.25 + 1 * 0.75 = 1 and channels of 0.75. Swapping the arguments changes
// the result.
QColor blendOver(const QColor& base, const QColor& over) {
    const double a = over.alphaF();
    const double ba = base.alphaF();
    const double outA = a + ba * (1 - a);
    // Two fully transparent colours would otherwise lead to a division by zero in `mix`.
    if (outA <= 0) return QColor(0, 0, 0, 0);
    auto mix = [&](double o, double b) { return (o * a + b * ba * (1 - a)) / outA; };
    QColor c;
    c.setRgbF(static_cast<float>(mix(over.redF(), base.redF())), static_cast<float>(mix(over.greenF(), base.greenF())),
              static_cast<float>(mix(over.blueF(), base.blueF())), static_cast<float>(outA));
    return c;
}

TextStyle dsEyebrow(const QWidget* w, std::optional<QColor> color) {
    QFont f = uiFont(10, 600);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return {f, color.value_or(Vx::of(w).textMuted)};
}

// Leaves its pen, brush and antialiasing set on the painter, unlike `paintTintedBox`, so set your
// own before drawing more. `w` must not be null, since its rectangle is the panel.
void paintSurfacePanel(QPainter& p, const QWidget* w, double radius) {
    const Vx vx = Vx::of(w);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(vx.borderStrong, 1));
    p.setBrush(vx.surfaceHigh);
    p.drawRoundedRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// Both alphas range from 0 to 1 and replace the alpha of `color` rather than multiplying it. The
// painter's state is restored afterwards, so this can be called in the middle of other drawing.
void paintTintedBox(QPainter& p, const QRectF& rect, const QColor& color, double fillAlpha, double lineAlpha,
                    double radius) {
    QColor fill = color;
    fill.setAlphaF(fillAlpha);
    QColor line = color;
    line.setAlphaF(lineAlpha);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(line, 1));
    p.setBrush(fill);
    // The half-pixel inset puts the 1 px line on pixel centres; on whole coordinates it would
    // spread over two pixels and stick out of `rect`.
    p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.restore();
}

void drawElided(QPainter& p, const QRectF& rect, const QString& text, int flags) {
    // Measures with the font already on the painter, so callers must set the font before this call
    // or the text is cut at the wrong place.
    const QFontMetricsF fm(p.font());
    p.drawText(rect, flags | Qt::TextSingleLine, fm.elidedText(text, Qt::ElideRight, rect.width()));
}

}  // namespace tolvex

namespace tolvex {

DsLabel::DsLabel(const QString& text, double px, int weight, std::function<QColor(const QWidget*)> color,
                 QWidget* parent)
    : QWidget(parent), text_(text), px_(px), weight_(weight), color_(std::move(color)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Mouse events go to the widget underneath, so a label inside a clickable row doesn't swallow
    // its clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DsLabel::setText(const QString& text) {
    text_ = text;
    // The size hint depends on the text, so the layout has to ask for it again. `setColor` skips
    // this step because a colour doesn't change the size.
    updateGeometry();
    update();
}

void DsLabel::setStyle(double px, int weight) {
    px_ = px;
    weight_ = weight;
    updateGeometry();
    update();
}

void DsLabel::setColor(std::function<QColor(const QWidget*)> color) {
    color_ = std::move(color);
    update();
}

void DsLabel::setFamilyFont(std::optional<QFont> font) {
    family_ = std::move(font);
    updateGeometry();
    update();
}

// Takes size and weight from the UI font even when another family is set; the remaining traits of
// that font are kept. Both `sizeHint` and `paintEvent` use this font, so measured and drawn widths
// agree.
QFont DsLabel::drawnFont() const {
    QFont f = uiFont(px_, weight_);
    if (family_) {
        QFont other = *family_;
        other.setPointSizeF(f.pointSizeF());
        other.setWeight(f.weight());
        return other;
    }
    return f;
}

QSize DsLabel::sizeHint() const {
    const QFontMetricsF fm(drawnFont());
    // Rounds up and adds a spare pixel so that a label at its preferred width isn't elided through
    // rounding: an advance of 41.2 gives 43.
    return {static_cast<int>(std::ceil(fm.horizontalAdvance(text_))) + 1, static_cast<int>(std::ceil(fm.height()))};
}

// A minimum width of 0 lets a layout squeeze the label below its text width, and painting then
// elides it.
QSize DsLabel::minimumSizeHint() const { return {0, sizeHint().height()}; }

void DsLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(drawnFont());
    p.setPen(color_ ? color_(this) : Vx::of(this).text);
    drawElided(p, QRectF(rect()), text_, static_cast<int>(align_));
}

DsFramedBox::DsFramedBox(double radius, QWidget* parent) : QWidget(parent), radius_(radius) {}

void DsFramedBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Vx::of(this).border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
}

// Equal stretches on both sides centre the child, and the new box becomes its parent and owner. A
// null child gives an empty column that still holds its width.
QWidget* dsFixedColumn(QWidget* child, int width, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setFixedWidth(width);
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->addStretch(1);
    if (child) {
        child->setParent(box);
        l->addWidget(child, 0, Qt::AlignVCenter);
    }
    l->addStretch(1);
    return box;
}

// Empties the layout but keeps the layout object itself. Widgets are deleted once control returns
// to the event loop, so this can run from a handler of one of them.
void clearLayoutLater(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Until the deferred deletion runs, the widget would otherwise stay visible at its old
            // place.
            w->hide();
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            // Deleting a layout does not delete the widgets it arranges, so the inner one is
            // emptied first.
            clearLayoutLater(inner);
        }
        // For a nested layout the item is the layout itself; for a widget it is just the wrapper,
        // and the widget is left to `deleteLater`.
        delete item;
    }
}

DsDivider::DsDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DsDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Vx::of(this).border);
}

}  // namespace tolvex

#include <QScrollArea>

namespace tolvex {

// The style sheet covers the area, its viewport and the content widget, and replaces any sheet set
// on the area before.
void transparentScroll(QScrollArea* scroll) {
    scroll->setAttribute(Qt::WA_TranslucentBackground);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget "
                                         "{ background: transparent; border: none; }"));
    // Null when called from `verticalScroll`, where the content has not been set yet.
    if (QWidget* w = scroll->widget()) w->setAutoFillBackground(false);
}

// The caller still has to set the content. A resizable content widget follows the viewport's
// width, and one with a larger minimum width is cut off, as there is no horizontal bar.
QScrollArea* verticalScroll(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    transparentScroll(scroll);
    return scroll;
}

}  // namespace tolvex
