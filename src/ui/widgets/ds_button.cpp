/*
 * Implements the pointer-driven buttons: a shared base that turns a press and release into one run
 * of an action, and three widgets that draw themselves on top of it. A click goes from
 * mousePressEvent through mouseReleaseEvent to tap(), which runs the DsAction; if that hands back
 * a task, the button stays busy until the task has ended. The subclasses read hovered(), busy()
 * and interactive() at paint time, so a change of state needs no more than a repaint, plus
 * refreshCursor() for the pointer shape. In DsButton, loading and busy look alike: both block
 * taps, dim the button and turn the spinner.
 */
#include "ui/widgets/ds_button.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <exception>

#include "core/spawn.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_style.h"

namespace tolvex {

// The DsAction constructors fill at most one of the two callables, so the order of the tests does
// not matter. An empty result means that the action has already finished, or that there was none;
// exceptions from a plain callable pass straight through to the caller.
std::optional<QCoro::Task<void>> DsAction::run() const {
    if (pending_) return pending_();
    if (plain_) plain_();
    return std::nullopt;
}

DsPressable::DsPressable(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    // Inside this constructor the virtual interactive() resolves to the DsPressable version, so
    // overrides count from the subclass's own setAction() call onwards.
    refreshCursor();
}

// Setting an action during a busy run leaves busy_ alone: the old task carries on, and the new
// action cannot be tapped until that task ends.
void DsPressable::setAction(DsAction action) {
    action_ = std::move(action);
    refreshCursor();
    update();
}

void DsPressable::refreshCursor() { setCursor(interactive() ? Qt::PointingHandCursor : Qt::ArrowCursor); }

void DsPressable::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void DsPressable::leaveEvent(QEvent* event) {
    hovered_ = false;
    pressed_ = false;
    update();
    QWidget::leaveEvent(event);
}

void DsPressable::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && interactive()) {
        pressed_ = true;
        event->accept();
        return;
    }
    // An ignored press travels on to the parent widget, so a click on a busy or actionless button
    // can still be handled by what lies around it.
    event->ignore();
}

void DsPressable::mouseReleaseEvent(QMouseEvent* event) {
    // The flag is cleared before anything else, so whichever button was released and wherever, no
    // half-finished press is left behind. Qt sends the release to the widget that took the press
    // even if the pointer has moved off it; the rect() test below lets the user cancel by dragging
    // away.
    const bool wasPressed = std::exchange(pressed_, false);
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        tap();
        return;
    }
    event->ignore();
}

void DsPressable::tap() {
    if (busy_ || !interactive()) return;
    // A copy: the action may give this button a new action (a rebuild) while it runs. It is
    // kept, at one address, until the task ends: a coroutine lambda reads its captures from
    // the lambda object after every suspension.
    const auto action = std::make_shared<const DsAction>(action_);
    // QCoro tasks start eagerly, so the action's code up to its first suspension has run by the
    // time this returns, before busy_ is set. After a plain action tap() leaves without touching
    // the widget again.
    auto pending = action->run();
    if (!pending) return;
    busy_ = true;
    refreshCursor();
    busyChanged();
    update();
    // The error of the action is not ours to handle: busy clears, then the error goes on to the
    // task runner, which logs it.
    spawn([](QPointer<DsPressable> self, std::shared_ptr<const DsAction>, QCoro::Task<void> task) -> QCoro::Task<void> {
        // This lambda is a temporary, so all it needs comes in as parameters, which live in the
        // coroutine's frame; captures would be gone after the first suspension.
        std::exception_ptr error;
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        // The button may have been deleted while the task ran; the QPointer is then null and there
        // is no state left to reset.
        if (self) {
            self->busy_ = false;
            self->refreshCursor();
            self->busyChanged();
            self->update();
        }
        if (error) std::rethrow_exception(error);
    }(QPointer<DsPressable>(this), action, std::move(*pending)), "button action");
}

void paintSpinnerArc(QPainter& p, const QRectF& square, double stroke, const QColor& color, double turns) {
    p.save();
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The pen straddles its path, so the path is inset by half the stroke: a 14 px square with
    // stroke 2 gives a 12 px circle whose outer edge touches the square.
    const QRectF r = square.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    // Qt angles run anticlockwise in 1/16 degree; the arc spans 5.24 rad clockwise from the
    // rotation's start.
    const double startDeg = -turns * 360.0;
    // 5.24 rad is about 300.2 degrees, passed to Qt as -4803 sixteenths; the minus sign makes it
    // clockwise. With turns = 0.25 the start is -90 degrees, or -1440 sixteenths, which is the
    // bottom of the circle.
    const double spanDeg = -5.24 * 180.0 / M_PI;
    p.drawArc(r, static_cast<int>(startDeg * 16), static_cast<int>(spanDeg * 16));
    p.restore();
}

// --- DsButton ---

namespace {

// Colours and side padding of one variant. An invalid outline means that no border is drawn;
// padding counts once for each side.
struct VariantLook {
    QColor fill;
    QColor ink;
    QColor hoverFill;
    QColor outline;
    double padding;
};

VariantLook lookOf(const QWidget* w, DsButtonVariant v) {
    const Vx vx = Vx::of(w);
    const QColor white12(255, 255, 255, 31);
    switch (v) {
    case DsButtonVariant::primary: {
        const QColor a = accentOf(w);
        return {a, onAccentOf(w), blendOver(a, white12), QColor(), 18};
    }
    case DsButtonVariant::danger: {
        const QColor red = QColor::fromRgba(0xFFEF4444u);
        return {red, Qt::white, blendOver(red, white12), QColor(), 18};
    }
    case DsButtonVariant::secondary:
        return {Qt::transparent, vx.text, vx.hover, vx.border, 16};
    case DsButtonVariant::ghost:
        return {Qt::transparent, accentOf(w), vx.hover, QColor(), 10};
    }
    return {};
}

}  // namespace

DsButton::DsButton(const QString& label, DsAction action, Options options, QWidget* parent)
    : DsPressable(parent), label_(label), options_(std::move(options)) {
    setAccessibleName(label_);
    spin_.setStartValue(0.0);
    spin_.setEndValue(1.0);
    spin_.setDuration(900);
    spin_.setLoopCount(-1);
    connect(&spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // options_ is already set here, so refreshCursor() inside setAction() sees the loading flag
    // and picks the right cursor.
    setAction(std::move(action));
    setSizePolicy(options_.fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    syncSpinner();
}

void DsButton::setLabel(const QString& label) {
    label_ = label;
    setAccessibleName(label_);
    updateGeometry();
    update();
}

void DsButton::setOptions(const Options& options) {
    options_ = options;
    setSizePolicy(options_.fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    refreshCursor();
    syncSpinner();
    updateGeometry();
    update();
}

void DsButton::setLoading(bool loading) {
    options_.loading = loading;
    refreshCursor();
    syncSpinner();
    update();
}

void DsButton::busyChanged() { syncSpinner(); }

void DsButton::syncSpinner() {
    // Loading and busy may overlap. A spinner that is already turning is left alone, and it stops
    // only when both are off.
    if (showsSpinner() && spin_.state() != QAbstractAnimation::Running) spin_.start();
    if (!showsSpinner()) spin_.stop();
}

QColor DsButton::fillColor() const {
    const VariantLook look = lookOf(this, options_.variant);
    return (hovered() && interactive()) ? look.hoverFill : look.fill;
}

QColor DsButton::inkColor() const { return lookOf(this, options_.variant).ink; }

// Sums both paddings, the label, and a leading spinner (14) or icon (16) with a gap of 7. A
// secondary button with an icon and a 40 px label asks for 32 + 40 + 23 = 95. The numbers must
// match those in paintEvent, or the label is elided at its preferred size.
QSize DsButton::sizeHint() const {
    const VariantLook look = lookOf(this, options_.variant);
    const QFontMetricsF fm(uiFont(12.5, 600));
    double w = look.padding * 2 + fm.horizontalAdvance(label_);
    if (showsSpinner()) w += 14 + 7;
    else if (options_.icon) w += 16 + 7;
    return {static_cast<int>(std::ceil(w)), static_cast<int>(options_.height)};
}

// Lets a full-width button shrink to a square; paintEvent then elides the label. With the Fixed
// policy the layout goes by sizeHint instead.
QSize DsButton::minimumSizeHint() const { return {static_cast<int>(options_.height), static_cast<int>(options_.height)}; }

void DsButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(drawnOpacity());
    const VariantLook look = lookOf(this, options_.variant);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(look.outline.isValid() ? QPen(look.outline, 1) : Qt::NoPen);
    p.setBrush(fillColor());
    p.drawRoundedRect(box, 9, 9);

    const QFont font = uiFont(12.5, 600);
    const QFontMetricsF fm(font);
    const double avail = width() - look.padding * 2;
    const bool lead = showsSpinner() || options_.icon.has_value();
    const double leadW = showsSpinner() ? 14 : 16;
    // The label gets what the padding and the leading mark leave over, never less than zero, so a
    // very narrow button ends up with an empty or shortened text.
    const double textAvail = std::max(0.0, avail - (lead ? leadW + 7 : 0));
    const QString text = fm.elidedText(label_, Qt::ElideRight, textAvail);
    const double textW = fm.horizontalAdvance(text);
    const double contentW = textW + (lead ? leadW + 7 : 0);
    // Mark and text are centred as one block. At width 120 with an icon and a 40 px text the block
    // is 63 wide, so the icon starts at 28.5 and the text at 51.5.
    double x = (width() - contentW) / 2;
    const double cy = height() / 2.0;
    if (showsSpinner()) {
        paintSpinnerArc(p, QRectF(x, cy - 7, 14, 14), 2, look.ink, spin_.currentValue().toDouble());
        x += 14 + 7;
    } else if (options_.icon) {
        paintGlyph(p, QRectF(x, cy - 8, 16, 16), *options_.icon, look.ink);
        x += 16 + 7;
    }
    p.setFont(font);
    p.setPen(look.ink);
    p.drawText(QRectF(x, 0, textW + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

// --- DsIconButton ---

DsIconButton::DsIconButton(Glyph icon, DsAction action, Options options, QWidget* parent)
    : DsPressable(parent), icon_(std::move(icon)), options_(std::move(options)) {
    setToolTip(options_.tooltip);
    setAccessibleName(options_.tooltip);
    setAction(std::move(action));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DsIconButton::setIcon(Glyph icon) {
    icon_ = std::move(icon);
    update();
}

void DsIconButton::setOptions(const Options& options) {
    options_ = options;
    setToolTip(options_.tooltip);
    updateGeometry();
    update();
}

// Being unavailable wins over the active accent, which in turn wins over a colour from the
// options.
QColor DsIconButton::iconColor() const {
    const Vx vx = Vx::of(this);
    if (!interactive()) {
        QColor c = vx.textMuted;
        c.setAlphaF(0.4f);
        return c;
    }
    if (options_.active) return accentOf(this);
    return options_.color.value_or(vx.textMuted);
}

// The active tint shows even when the button cannot be tapped; the hover fill needs an interactive
// button.
QColor DsIconButton::fillColor() const {
    const Vx vx = Vx::of(this);
    if (options_.active) return vx.accentTint;
    return (hovered() && interactive()) ? vx.hover : QColor(Qt::transparent);
}

QSize DsIconButton::sizeHint() const {
    const int s = static_cast<int>(options_.boxSize);
    return {s, s};
}

void DsIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fillColor());
    const QRectF box(0, 0, width(), height());
    p.drawRoundedRect(box, 7, 7);
    const double s = options_.iconSize;
    paintGlyph(p, QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s), icon_, iconColor());
}

// --- DsCloseX ---

DsCloseX::DsCloseX(DsAction action, const QString& tooltip, QWidget* parent) : DsPressable(parent) {
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setAction(std::move(action));
    setFixedSize(26, 26);
}

void DsCloseX::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(hovered() ? vx.hover : QColor(Qt::transparent));
    p.drawRoundedRect(QRectF(0, 0, 26, 26), 6, 6);
    // (26 - 15) / 2 = 5.5 centres the cross in the fixed 26 px square.
    paintGlyph(p, QRectF(5.5, 5.5, 15, 15), VxIcons::xmark(), hovered() ? vx.text : vx.textMuted);
}

}  // namespace tolvex
