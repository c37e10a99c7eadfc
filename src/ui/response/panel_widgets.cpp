/*
 * Supplies the building blocks of the response panel's pages, with colours passed as functions of
 * the widget instead of fixed values. PanelText calls its function when its palette or parent
 * changes and GlyphLabel calls it at each paint, so both pick up a new theme without being
 * rebuilt. The factory functions return widgets without a parent, which the caller must place in a
 * layout or give an owner.
 */
#include "ui/response/panel_widgets.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "state/app_state.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/shared_views.h"

namespace tolvex {

Masker stateMasker(AppState* state) {
    if (!state) return [](const std::string& text) { return text; };
    // The lambda keeps the bare pointer, so the state must outlive every copy of the masker.
    return [state](const std::string& text) { return state->maskSecretText(text); };
}

bool spanishIn(const QWidget* w) { return L10nScope::of(w)->isEs(); }

ColorFn mutedColor() {
    return [](const QWidget* w) { return Vx::of(w).textMuted; };
}
ColorFn textColor() {
    return [](const QWidget* w) { return Vx::of(w).text; };
}
ColorFn fixedColor(QColor color) {
    return [color](const QWidget*) { return color; };
}

PanelText::PanelText(const QString& text, QFont font, ColorFn color, QWidget* parent)
    : QLabel(text, parent), color_(std::move(color)) {
    setFont(font);
    // Texts from servers and scripts may contain markup; as plain text, "<b>" is shown as typed
    // and not rendered.
    setTextFormat(Qt::PlainText);
    restyle();
}

PanelText& PanelText::selectable() {
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setCursor(Qt::IBeamCursor);
    return *this;
}

PanelText& PanelText::wrapping() {
    setWordWrap(true);
    return *this;
}

void PanelText::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // A label is often created without a parent and added to a layout later, so the colour is
    // looked up again once its place in the widget tree changes.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) restyle();
}

void PanelText::restyle() {
    // setPalette below sends a PaletteChange, which leads back here through changeEvent; the flag
    // stops that recursion.
    if (styling_) return;
    styling_ = true;
    QPalette p = palette();
    const QColor c = color_(this);
    // The palette is set only when the colour differs, which spares needless change events.
    if (p.color(QPalette::WindowText) != c) {
        p.setColor(QPalette::WindowText, c);
        p.setColor(QPalette::Text, c);
        setPalette(p);
    }
    styling_ = false;
}

GlyphLabel::GlyphLabel(Glyph glyph, int size, ColorFn color, QWidget* parent)
    : QWidget(parent), glyph_(std::move(glyph)), color_(std::move(color)) {
    setFixedSize(size, size);
}

void GlyphLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintGlyph(p, QRectF(rect()), glyph_, color_(this));
}

QWidget* centredHint(const QString& text, const QString& objectName) {
    auto* label = new PanelText(text, uiFont(12.5), mutedColor());
    label->setAlignment(Qt::AlignCenter);
    label->wrapping();
    auto* area = new ScrollableCenter(label);
    transparentScroll(area);
    area->setObjectName(objectName);
    return area;
}

QScrollArea* scrollingColumn(QVBoxLayout** column, QMargins margins, int spacing) {
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    // The inner widget follows the viewport's width, so wrapping labels break their lines there;
    // this is why the horizontal bar can stay off.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(margins);
    col->setSpacing(spacing);
    // The area takes ownership of `inner`, and the layout goes with it. `column` is written
    // without a check and must not be null.
    area->setWidget(inner);
    transparentScroll(area);
    *column = col;
    return area;
}

Glyph slotGlyph(const QString& slot) {
    if (auto g = VxIcons::byName(slot)) return *g;
    return VxIcons::builtinFallback(slot);
}

}  // namespace tolvex
