/*
 * Implements the small value controls (dropdown, check box, toggle), a collapsible section and two
 * progress indicators, all custom-painted. The value controls do not change themselves on a click:
 * they pass the proposed value to a callback, and the owner confirms it with setValue or
 * setCurrentIndex. DsExpandable differs in that it flips its open state itself. Movement comes
 * from QVariantAnimation members whose valueChanged signal triggers a repaint or a height change,
 * and the painting code reads the current value from them. The endless animations run while their
 * widget is shown and stop when it is hidden.
 */
#include "ui/widgets/ds_inputs.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/spawn.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_menu.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/ds_tabs.h"

namespace tolvex {

// --- DsDropdown ---

DsDropdownBase::DsDropdownBase(std::vector<Item> items, int current, std::function<void(int)> onIndex, double height,
                               bool fullWidth, QWidget* parent)
    : QWidget(parent), items_(std::move(items)), current_(current), onIndex_(std::move(onIndex)), height_(height) {
    setFixedHeight(static_cast<int>(height_));
    setSizePolicy(fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

// A negative index means that nothing is selected. Any other index must lie inside items_, because
// sizeHint and paintEvent use it without a check. The callback is not called.
void DsDropdownBase::setCurrentIndex(int i) {
    current_ = i;
    update();
}

QSize DsDropdownBase::sizeHint() const {
    const QFontMetricsF fm(uiFont(12.5, 500));
    const bool icon = current_ >= 0 && items_[current_].icon;
    // 20 for the two side margins, 23 for a 15 px icon and its gap of 8, then the label, a gap of
    // 6 and the 14 px chevron. A 60 px label with an icon needs 123.
    const double w = 20 + (icon ? 23 : 0) + fm.horizontalAdvance(shownLabel()) + 6 + 14;
    return {static_cast<int>(std::ceil(w)), static_cast<int>(height_)};
}

void DsDropdownBase::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(vx.border, 1));
    p.setBrush(vx.surfaceHigh);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    double x = 10;
    const double cy = height() / 2.0;
    if (current_ >= 0 && items_[current_].icon) {
        paintGlyph(p, QRectF(x, cy - 7.5, 15, 15), *items_[current_].icon, vx.textMuted);
        x += 15 + 8;
    }
    // The chevron is placed from the right edge and the label gets the space between. At width 123
    // with an icon the chevron is at 99 and the label starts at 33, which leaves exactly 99 - 6 -
    // 33 = 60.
    const double chevronX = width() - 10 - 14;
    p.setFont(uiFont(12.5, 500));
    p.setPen(vx.text);
    drawElided(p, QRectF(x, 0, std::max(0.0, chevronX - 6 - x), height()), shownLabel());
    paintGlyph(p, QRectF(chevronX, cy - 7, 14, 14), VxIcons::chevron_down(), vx.textFaint);
}

void DsDropdownBase::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) openMenu();
}

// Reports an index just as a pick from the menu does, and like it leaves current_ as it is. An
// index out of range is dropped.
void DsDropdownBase::choose(int index) {
    if (index >= 0 && index < static_cast<int>(items_.size()) && onIndex_) onIndex_(index);
}

void DsDropdownBase::openMenu() {
    std::vector<DsMenuItem> entries;
    // Each entry carries its index in items_ as its value; that number comes back from the menu
    // and goes to onIndex_.
    for (int i = 0; i < static_cast<int>(items_.size()); ++i)
        entries.push_back(dsMenuItem(items_[i].label, i, {.checked = i == current_, .icon = items_[i].icon}));
    // The arguments are parameters and not captures, so they live in the coroutine's frame while
    // the menu is open. The dropdown may be deleted in that time, which is why self is tested
    // again after the wait.
    spawn([](QPointer<DsDropdownBase> self, std::vector<DsMenuItem> entries) -> QCoro::Task<void> {
        const auto chosen = co_await showDsMenu(self, std::move(entries), {.horizontalPadding = 10});
        if (self && chosen && self->onIndex_) self->onIndex_(chosen->toInt());
    }(QPointer<DsDropdownBase>(this), std::move(entries)), "dropdown menu");
}

// --- DsCheckbox ---

DsCheckbox::DsCheckbox(bool value, std::function<void(bool)> onChanged, double size, bool mixed, QWidget* parent)
    : QWidget(parent), value_(value), mixed_(mixed), onChanged_(std::move(onChanged)), size_(size) {
    setFixedSize(static_cast<int>(size_), static_cast<int>(size_));
    // Without a callback the box is for display: it keeps the arrow cursor and ignores clicks.
    setCursor(onChanged_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
}

void DsCheckbox::setValue(bool value, bool mixed) {
    value_ = value;
    mixed_ = mixed;
    update();
}

QSize DsCheckbox::sizeHint() const { return {static_cast<int>(size_), static_cast<int>(size_)}; }

QColor DsCheckbox::outlineColor() const {
    if (checkedLook()) return accentOf(this);
    const Vx vx = Vx::of(this);
    return hovered_ ? vx.textFaint : vx.borderStrong;
}

void DsCheckbox::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void DsCheckbox::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void DsCheckbox::mouseReleaseEvent(QMouseEvent* e) {
    // The proposal depends on value_ alone: a mixed box whose value is false proposes true.
    if (onChanged_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) onChanged_(!value_);
}

void DsCheckbox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of 0.7 is half the 1.4 pen, so the outline stays inside the widget.
    const QRectF box = QRectF(0, 0, size_, size_).adjusted(0.7, 0.7, -0.7, -0.7);
    p.setPen(QPen(outlineColor(), 1.4));
    p.setBrush(checkedLook() ? accentOf(this) : QColor(Qt::transparent));
    p.drawRoundedRect(box, 4, 4);
    if (checkedLook()) {
        const double m = size_ - 4;
        paintGlyph(p, QRectF(2, 2, m, m), mixed_ ? VxIcons::minus() : VxIcons::checkmark(), onAccentOf(this));
    }
}

// --- DsToggle ---

DsToggle::DsToggle(bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent), value_(value), onChanged_(std::move(onChanged)) {
    setFixedSize(34, 18);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    anim_.setDuration(140);
    // Both ends start out equal to the initial value, so a new toggle shows its state without
    // sliding into it.
    anim_.setStartValue(value_ ? 1.0 : 0.0);
    anim_.setEndValue(value_ ? 1.0 : 0.0);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

// The new value counts at once; only the drawing lags behind. Setting the same value again returns
// early and does not disturb a slide in progress.
void DsToggle::setValue(bool value) {
    if (value == value_) return;
    value_ = value;
    // Read before the animation is changed. A toggle reversed midway, say at 0.4 on its way to on,
    // slides back from 0.4 to 0; one at rest starts from the opposite end.
    const double from = anim_.state() == QAbstractAnimation::Running ? anim_.currentValue().toDouble() : (value ? 0.0 : 1.0);
    anim_.stop();
    anim_.setStartValue(from);
    anim_.setEndValue(value ? 1.0 : 0.0);
    anim_.start();
}

void DsToggle::mouseReleaseEvent(QMouseEvent* e) {
    if (onChanged_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) onChanged_(!value_);
}

void DsToggle::setDanger(bool danger) {
    if (danger_ == danger) return;
    danger_ = danger;
    update();
}

void DsToggle::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    // t is the knob's position from 0 (off) to 1 (on). It also blends the colours, so knob, track
    // and border change in step.
    const double t = anim_.state() == QAbstractAnimation::Running ? anim_.currentValue().toDouble() : (value_ ? 1.0 : 0.0);
    auto mix = [t](const QColor& a, const QColor& b) {
        QColor c;
        c.setRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                  static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                  static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                  static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
        return c;
    };
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor outline = vx.borderStrong;
    QColor noOutline = outline;
    // The border fades to a transparent version of its own colour, so that only its alpha changes
    // during the blend.
    noOutline.setAlpha(0);
    p.setPen(QPen(mix(outline, noOutline), 1));
    p.setBrush(mix(vx.surfaceHighest, danger_ ? QColor::fromRgba(kFixedRed) : accentOf(this)));
    p.drawRoundedRect(QRectF(0.5, 0.5, 33, 17), 8.5, 8.5);
    // The knob travels 34 - 4 - 14 = 16 px: x is 2 when off, 10 halfway and 18 when on, which
    // leaves 2 px at either end.
    const double x = 2 + t * (34 - 4 - 14);
    p.setPen(Qt::NoPen);
    p.setBrush(mix(vx.textMuted, onAccentOf(this)));
    p.drawEllipse(QRectF(x, 2, 14, 14));
}

// --- DsExpandable ---

namespace {

// The arrow in the section header. It borrows the section's animation and takes its angle from it
// at each paint: 0 points right, 1 points down. It lets mouse events through, so a click on it
// reaches the widgets below.
class Chevron : public QWidget {
public:
    Chevron(QVariantAnimation* turn, QWidget* parent) : QWidget(parent), turn_(turn) {
        setFixedSize(13, 13);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Moves the origin to the centre of the 13 px square and back, so the arrow turns on the
        // spot and not around its corner.
        p.translate(6.5, 6.5);
        p.rotate(90 * turn_->currentValue().toDouble());
        p.translate(-6.5, -6.5);
        paintGlyph(p, QRectF(0, 0, 13, 13), VxIcons::chevron_right(), Vx::of(this).textFaint);
    }

private:
    QVariantAnimation* turn_;
};

}  // namespace

DsExpandable::DsExpandable(const QString& title, std::vector<QWidget*> content, Options options, QWidget* parent)
    : QWidget(parent), open_(options.initiallyOpen) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    turn_.setDuration(150);
    turn_.setStartValue(open_ ? 1.0 : 0.0);
    // Equal ends give the arrow its resting angle before the first toggle.
    turn_.setEndValue(open_ ? 1.0 : 0.0);
    auto* trailing = new QWidget;
    auto* tl = new QHBoxLayout(trailing);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(6);
    if (options.trailing) tl->addWidget(options.trailing);
    chevron_ = new Chevron(&turn_, trailing);
    tl->addWidget(chevron_);
    header_ = new DsListRow(title, {.leading = options.leading, .trailing = trailing, .onTap = [this] { toggle(); },
                                    .padding = QMargins(10, 6, 10, 6)});
    col->addWidget(header_);
    body_ = new QWidget(this);
    auto* bl = new QVBoxLayout(body_);
    bl->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : content) bl->addWidget(w);
    col->addWidget(body_);
    body_->setVisible(open_);
    grow_.setDuration(150);
    connect(&turn_, &QVariantAnimation::valueChanged, chevron_, [this] { chevron_->update(); });
    // The height is animated through the body's maximum, which makes the surrounding layout move
    // the widgets below along with it.
    connect(&grow_, &QVariantAnimation::valueChanged, body_, [this](const QVariant& v) { body_->setMaximumHeight(v.toInt()); });
    // Lifts the cap again, so an open body can grow if its content changes later. A closing body
    // is hidden here and not in toggle(), so its content stays in view while it shrinks.
    connect(&grow_, &QVariantAnimation::finished, body_, [this] {
        body_->setMaximumHeight(QWIDGETSIZE_MAX);
        body_->setVisible(open_);
    });
}

// Flips the state first, then starts both animations towards it. stop() does not emit finished(),
// so an interrupted run does not trigger the handler that hides the body or lifts its height cap.
void DsExpandable::toggle() {
    open_ = !open_;
    turn_.stop();
    turn_.setStartValue(open_ ? 0.0 : 1.0);
    turn_.setEndValue(open_ ? 1.0 : 0.0);
    turn_.start();
    // The content's natural height is the far end of the slide: at 120 the body grows from 0 to
    // 120 when opening and shrinks from 120 to 0 when closing.
    const int full = body_->sizeHint().height();
    // Needed in both directions: an opening body was hidden, and a closing one has to remain
    // visible until the run ends.
    body_->setVisible(true);
    grow_.stop();
    grow_.setStartValue(open_ ? 0 : full);
    grow_.setEndValue(open_ ? full : 0);
    grow_.start();
}

// --- DsProgressBar ---

DsProgressBar::DsProgressBar(std::optional<double> value, double height, QWidget* parent)
    : QWidget(parent), value_(value), height_(height) {
    setFixedHeight(static_cast<int>(height_));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    sweep_.setStartValue(0.0);
    sweep_.setEndValue(1.0);
    sweep_.setDuration(1100);
    sweep_.setLoopCount(-1);
    connect(&sweep_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

QSize DsProgressBar::sizeHint() const { return {120, static_cast<int>(height_)}; }

void DsProgressBar::setValue(std::optional<double> value) {
    value_ = value;
    syncSweep();
    update();
}

// The sweep runs only for a bar without a value that is on screen, so a hidden or determinate bar
// causes no repaints. It is called again whenever the value changes or the bar is shown.
void DsProgressBar::syncSweep() {
    const bool want = !value_ && isVisible();
    if (want && sweep_.state() != QAbstractAnimation::Running) sweep_.start();
    if (!want) sweep_.stop();
}

void DsProgressBar::showEvent(QShowEvent*) { syncSweep(); }
void DsProgressBar::hideEvent(QHideEvent*) { sweep_.stop(); }

// A known value is clamped to 0..1: at width 200, 0.25 fills 50 px and 1.5 fills the whole bar.
// Without a value a segment of 30% moves across: it is 60 wide, and alignments of -1, 0 and 1 put
// it at 0, 70 and 140.
QRectF DsProgressBar::filledRect() const {
    const double w = width(), h = height();
    if (value_) return {0, 0, w * std::clamp(*value_, 0.0, 1.0), h};
    const double seg = w * 0.3;
    const double a = sweepAlignment(sweep_.currentValue().toDouble());
    return {(a + 1) / 2 * (w - seg), 0, seg, h};
}

void DsProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Vx::of(this).surfaceHigh);
    // The sweep is clipped at the bar's ends.
    p.setClipRect(rect());
    p.fillRect(filledRect(), accentOf(this));
}

// --- DsSpinner ---

DsSpinner::DsSpinner(double size, double stroke, QWidget* parent) : QWidget(parent), size_(size), stroke_(stroke) {
    // Rounded up so that a fractional size is not cut off: 13.5 gives a 14 px widget, while the
    // arc is still drawn at 13.5.
    setFixedSize(static_cast<int>(std::ceil(size_)), static_cast<int>(std::ceil(size_)));
    spin_.setStartValue(0.0);
    spin_.setEndValue(1.0);
    spin_.setDuration(900);
    // Loops without end, one turn in 900 ms; the show and hide events start and stop it, so an
    // unseen spinner costs no repaints.
    spin_.setLoopCount(-1);
    connect(&spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

QSize DsSpinner::sizeHint() const { return {static_cast<int>(std::ceil(size_)), static_cast<int>(std::ceil(size_))}; }
void DsSpinner::showEvent(QShowEvent*) { spin_.start(); }
void DsSpinner::hideEvent(QHideEvent*) { spin_.stop(); }

void DsSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintSpinnerArc(p, QRectF(0, 0, size_, size_), stroke_, accentOf(this), spin_.currentValue().toDouble());
}

}  // namespace tolvex
