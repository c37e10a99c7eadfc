/*
 * Draws five small widgets by hand, with no child widgets or layouts. Each keeps its own display
 * state and repaints in full from it, so a setter stores the new value and asks for update(), plus
 * updateGeometry() where the text decides the width. Colours from the theme are looked up while
 * painting, not stored. Clicks leave through callbacks given at construction, and the widgets
 * change no application state themselves.
 */
#include "ui/mcp/mcp_panel_parts.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

#include "ui/icons/vx_icons.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_style.h"

namespace tolvex {

// The animation is created here or not at all, so a later setOn(true) can't add one and pulsing()
// keeps its first answer. It is a child of the dot and goes with it.
McpStatusDot::McpStatusDot(bool on, int size, bool pulse, QWidget* parent) : QWidget(parent), on_(on), size_(size) {
    if (on && pulse) {
        anim_ = new QVariantAnimation(this);
        // Start and end are equal, so the endless loop wraps without a jump in brightness.
        anim_->setStartValue(0.0);
        anim_->setKeyValueAt(0.5, 1.0);
        anim_->setEndValue(0.0);
        anim_->setDuration(4000);  // two seconds forward, two back
        anim_->setLoopCount(-1);
        connect(anim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
        anim_->start();
    }
    setFixedSize(sizeHint());
}

// An existing animation keeps running while the light is off. paintEvent ignores it then, and the
// light resumes at whatever point the cycle has reached.
void McpStatusDot::setOn(bool on) {
    on_ = on;
    update();
}

// Leaves 8 px on each side for the glow, whose widest ring reaches 5 px past the circle. A light
// of size 8 takes 24 by 24.
QSize McpStatusDot::sizeHint() const { return {size_ + 16, size_ + 16}; }

void McpStatusDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(8, 8, size_, size_);
    QColor color = on_ ? QColor::fromRgba(kFixedGreen) : outlineOf(this);
    if (on_ && anim_) {
        const double v = anim_->currentValue().toDouble();
        const double opacity = 1.0 - 0.65 * v;
        // The glow: the same green, fainter, spreading around the light.
        QColor glow = color;
        // Goes from the widest ring inwards and lets the fills overlap, so the glow builds up
        // towards the light. At full opacity ring 8 has alpha 0.033 and reaches 5 px out; ring 2
        // has 0.233 and reaches 2 px.
        for (int ring = 8; ring >= 1; ring -= 2) {
            glow.setAlphaF(0.6 * opacity * (1.0 - ring / 9.0) * 0.5);
            p.setPen(Qt::NoPen);
            p.setBrush(glow);
            p.drawEllipse(circle.adjusted(-1 - ring / 2.0, -1 - ring / 2.0, 1 + ring / 2.0, 1 + ring / 2.0));
        }
        color.setAlphaF(opacity);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(circle);
}

McpBadge::McpBadge(const QString& text, QRgb color, QWidget* parent)
    : QWidget(parent), text_(text), color_(QColor::fromRgba(color)) {
    setFixedSize(sizeHint());
}

// Must measure with the font paintEvent draws with. The constructor fixes the size once, which
// holds because the text has no setter.
QSize McpBadge::sizeHint() const {
    const QFontMetrics fm(uiFont(9, 700));
    return {fm.horizontalAdvance(text_) + 10, fm.height() + 4};
}

void McpBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = color_;
    fill.setAlphaF(0.14);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 4, 4);
    p.setPen(color_);
    p.setFont(uiFont(9, 700));
    p.drawText(rect(), Qt::AlignCenter, text_);
}

// The colour is a function called at each paint, so it can follow the theme; an empty one falls
// back to the theme's text colour.
McpLine::McpLine(const QString& text, bool mono, double px, std::function<QColor(const QWidget*)> color, QWidget* parent)
    : QWidget(parent), text_(text), mono_(mono), px_(px), color_(std::move(color)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void McpLine::setText(const QString& text) {
    text_ = text;
    updateGeometry();
    update();
}

void McpLine::setColor(std::function<QColor(const QWidget*)> color) {
    color_ = std::move(color);
    update();
}

// Hides QWidget::font(), so measuring and painting share this font and setFont() has no effect on
// the line.
QFont McpLine::font() const { return mono_ ? monoStyle(this, std::nullopt, px_).font : uiFont(px_); }

QSize McpLine::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text_) + 2, fm.height() + 2};
}

QSize McpLine::minimumSizeHint() const { return {20, sizeHint().height()}; }

void McpLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(color_ ? color_(this) : Vx::of(this).text);
    drawElided(p, QRectF(rect()), text_);
}

McpAddressLine::McpAddressLine(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMinimumWidth(60);
    setToolTip(tr2(this, "Change port", "Cambiar puerto"));
    setCursor(Qt::PointingHandCursor);
}

void McpAddressLine::setText(const QString& text) {
    text_ = text;
    updateGeometry();
    update();
}

QString McpAddressLine::text() const { return text_; }

// The 20 extra pixels hold the 5 px gap, the 12 px pencil and 3 px to spare. paintEvent subtracts
// the same 20, so change both together.
QSize McpAddressLine::sizeHint() const {
    const QFontMetrics fm(monoStyle(this, std::nullopt, 11.5).font);
    return {fm.horizontalAdvance(text_) + 20, fm.height() + 2};
}

void McpAddressLine::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void McpAddressLine::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

// Acts on release inside the widget, so dragging off before letting go cancels the tap.
void McpAddressLine::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && tapEnabled_ && onTap_) onTap_();
}

void McpAddressLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Vx vx = Vx::of(this);
    const QColor color = hovered_ ? vx.text : vx.textFaint;
    const QFont font = monoStyle(this, std::nullopt, 11.5).font;
    p.setFont(font);
    p.setPen(color);
    // A narrow dock cuts the address, never the pencil that says it can be changed.
    const QFontMetrics fm(font);
    const QString shown = fm.elidedText(text_, Qt::ElideRight, std::max(0, width() - 20));
    const int textWidth = fm.horizontalAdvance(shown);
    p.drawText(QRect(0, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    // The pencil follows the shown text, not the right edge: text cut to 80 px in a width of 100
    // puts it at 85 to 97.
    paintGlyph(p, QRectF(textWidth + 5, (height() - 12) / 2.0, 12, 12), VxIcons::pencil(), color);
}

McpPolicySeg::McpPolicySeg(std::vector<Option> options, std::string current, std::function<void(const std::string&)> onPick,
                           QWidget* parent)
    : QWidget(parent), options_(std::move(options)), current_(std::move(current)), onPick_(std::move(onPick)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

int McpPolicySeg::currentIndex() const {
    for (std::size_t i = 0; i < options_.size(); ++i)
        if (options_[i].value == current_) return static_cast<int>(i);
    return -1;
}

// Multiplies before dividing, so neighbours share an edge and rounding leaves no gap. Four options
// in a width of 241 give widths 59, 59, 59 and 60. Needs at least one option, as it divides by
// their number.
QRect McpPolicySeg::segmentRect(int index) const {
    const int n = static_cast<int>(options_.size());
    const int inner = width() - 4;
    const int x0 = 2 + inner * index / n;
    const int x1 = 2 + inner * (index + 1) / n;
    return {x0, 2, x1 - x0, height() - 4};
}

QSize McpPolicySeg::sizeHint() const { return {240, 28}; }

// Reports the value but leaves current_ alone, so the highlight stays on the value given at
// construction. The 2 px border belongs to no segment.
void McpPolicySeg::mouseReleaseEvent(QMouseEvent* event) {
    for (int i = 0; i < static_cast<int>(options_.size()); ++i) {
        if (segmentRect(i).contains(event->pos())) {
            if (onPick_) onPick_(options_[i].value);
            return;
        }
    }
}

void McpPolicySeg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Vx vx = Vx::of(this);
    p.setPen(Qt::NoPen);
    p.setBrush(vx.surface);
    p.drawRoundedRect(QRectF(rect()), 7, 7);
    const int current = currentIndex();
    for (int i = 0; i < static_cast<int>(options_.size()); ++i) {
        const QRect r = segmentRect(i);
        const bool on = i == current;
        if (on) {
            p.setPen(Qt::NoPen);
            p.setBrush(vx.surfaceHighest);
            p.drawRoundedRect(QRectF(r), 5, 5);
        }
        p.setFont(uiFont(11.5, on ? 700 : 400));
        p.setPen(on && options_[i].value == "block" ? QColor::fromRgba(kFixedRed) : on ? vx.text : vx.textMuted);
        p.drawText(r, Qt::AlignCenter, options_[i].label);
    }
}

}  // namespace tolvex
