/*
 * Draws and wires the small widgets that the panel's tabs share, with most of the painting done by
 * hand in paintEvent. Each clickable piece receives a std::function when it is built and runs it
 * from its tap method, which does nothing when the function is empty; that emptiness also decides
 * the disabled look. Selection lives outside these widgets: the section header reports the wanted
 * state through its callback, and the tab bar reads and sets the index of its controller. Colours
 * and fonts come from the theme helpers.
 */
#include "ui/git/git_panel_parts.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/row_views.h"

namespace tolvex {

// The half-pixel inset centres the 1 px stroke inside the widget: at 100 x 32 the path runs from
// 0.5 to 99.5 and from 0.5 to 31.5, so the stroke covers whole pixels and its outer half is not
// clipped. The painter's state is saved and restored, so callers keep their own pen and brush.
void paintDashedRoundedRect(QPainter& p, const QSizeF& size, const QColor& color, double radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), radius, radius);
    QPen pen(color, 1);
    // In units of the pen's width: a 4 px dash, then 3 px of gap, from each contour's start.
    pen.setDashPattern({4, 3});
    // Qt's default square cap would lengthen each dash by half a pen width at both ends, turning 4
    // and 3 into 5 and 2.
    pen.setCapStyle(Qt::FlatCap);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

// --- DashedFooterButton ---

DashedFooterButton::DashedFooterButton(Glyph icon, const QString& label, std::function<void()> action, QWidget* parent)
    : QWidget(parent), icon_(std::move(icon)), label_(label), action_(std::move(action)) {
    setObjectName(QStringLiteral("gitFooterButton"));
    setFixedHeight(32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(action_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void DashedFooterButton::tap() {
    if (action_) action_();
}

QSize DashedFooterButton::sizeHint() const {
    // Glyph 16, gap 7 and 24 of spare width, so a 60 px label asks for 107. The font must match
    // the one in paintEvent or the label may not fit.
    return {QFontMetrics(uiFont(12.5, 500)).horizontalAdvance(label_) + 16 + 7 + 24, 32};
}

void DashedFooterButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void DashedFooterButton::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

// The click counts on release, and only inside the button, so dragging off before letting go
// cancels it.
void DashedFooterButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
}

void DashedFooterButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Vx vx = Vx::of(this);
    const bool lit = hovered_ && action_;
    const QColor ink = lit ? accentOf(this) : vx.textMuted;
    if (lit) {
        p.setPen(Qt::NoPen);
        p.setBrush(vx.accentTint);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    } else {
        paintDashedRoundedRect(p, size(), vx.borderStrong);
    }
    const QFont font = uiFont(12.5, 500);
    const int textW = QFontMetrics(font).horizontalAdvance(label_);
    const double total = 16 + 7 + textW;
    // Centres glyph and label as one block: at width 200 with a 60 px label, total is 83, the
    // glyph starts at 58.5 and the text at 81.5.
    const double x = (width() - total) / 2;
    // Set after the outline is drawn, so a disabled button fades its glyph and label but keeps its
    // border at full strength.
    p.setOpacity(action_ ? 1.0 : 0.5);
    paintGlyph(p, QRectF(x, (height() - 16) / 2.0, 16, 16), icon_, ink);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(x + 23, 0, textW + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, label_);
}

// The strip's top hairline.
class GitFooterStrip : public QWidget {
public:
    explicit GitFooterStrip(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, 0, width(), 1), Vx::of(this).border);
    }
};

// The strip belongs to the parent and the button to the strip. With the margins, the 32 px button
// makes the strip 48 px high.
QWidget* gitFooterAction(Glyph icon, const QString& label, std::function<void()> action, QWidget* parent) {
    auto* strip = new GitFooterStrip(parent);
    strip->setObjectName(QStringLiteral("gitFooter"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(10, 8, 10, 8);
    row->addWidget(new DashedFooterButton(std::move(icon), label, std::move(action), strip));
    return strip;
}

// --- GitSectionHeader ---

GitSectionHeader::GitSectionHeader(const QString& title, std::optional<QColor> color, int paths, int selected,
                                   std::function<void(bool)> toggle, QWidget* parent)
    : QWidget(parent), toggle_(std::move(toggle)) {
    setObjectName(QStringLiteral("gitSectionHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(0);
    // With 3 paths, 3 selected ticks the box, 1 or 2 gives the partial mark and 0 leaves it clear.
    // An empty section gets no box and never counts as fully selected.
    all_ = paths > 0 && selected == paths;
    if (paths > 0) {
        std::function<void(bool)> onChange;
        // The box's own value is ignored: tapBox works out the new state from all_, so a click and
        // a direct call behave alike.
        if (toggle_) onChange = [this](bool) { tapBox(); };
        box_ = new DsCheckbox(all_, onChange, 14, selected > 0 && !all_);
        box_->setToolTip(all_ ? tr2(this, "Deselect all", "Desmarcar todos") : tr2(this, "Select all", "Marcar todos"));
        auto* slot = new QWidget(this);
        slot->setFixedWidth(22);
        auto* inner = new QHBoxLayout(slot);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->addWidget(box_, 0, Qt::AlignLeft | Qt::AlignVCenter);
        row->addWidget(slot);
    }
    const TextStyle eyebrow = dsEyebrow(this, color ? color : std::optional<QColor>(Vx::of(this).textFaint));
    // The colour is resolved once and captured by value, so the label keeps it for the header's
    // lifetime.
    const QColor ink = eyebrow.color;
    auto* label = new DsLabel(title.toUpper(), 10, 600, [ink](const QWidget*) { return ink; }, this);
    label->setObjectName(QStringLiteral("gitSectionTitle"));
    row->addWidget(label, 1);
}

void GitSectionHeader::tapBox() {
    // A partly selected section asks for true, which completes the selection; only a full one asks
    // for false. all_ is not changed here, so a new header must be built to show the new counts.
    if (toggle_) toggle_(!all_);
}

// --- GitTextAction ---

GitTextAction::GitTextAction(const QString& label, QColor color, std::function<void()> action, QWidget* parent)
    : QWidget(parent), label_(label), color_(color), action_(std::move(action)) {
    setCursor(action_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void GitTextAction::tap() {
    if (action_) action_();
}

QSize GitTextAction::sizeHint() const {
    const QFontMetrics fm(uiFont(11));
    return {fm.horizontalAdvance(label_) + 4, fm.height() + 4};
}

void GitTextAction::mousePressEvent(QMouseEvent*) {
    pressed_ = true;
    update();
}

void GitTextAction::mouseReleaseEvent(QMouseEvent* e) {
    pressed_ = false;
    update();
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
}

void GitTextAction::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (pressed_ && action_) {
        p.setPen(Qt::NoPen);
        p.setBrush(Vx::of(this).hover);
        p.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    QColor ink = color_;
    // Fades a local copy, leaving color_ as given.
    if (!action_) ink.setAlphaF(0.4);
    p.setPen(ink);
    p.setFont(uiFont(11));
    p.drawText(rect(), Qt::AlignCenter, label_);
}

// --- GitTabBar ---

GitTabBar::GitTabBar(QStringList labels, DsTabController* controller, QWidget* parent)
    : QWidget(parent), labels_(std::move(labels)), controller_(controller) {
    setObjectName(QStringLiteral("gitTabs"));
    setFixedHeight(28);
    setCursor(Qt::PointingHandCursor);
    // The bar stores no index of its own, so this repaint is what shows a tab change made
    // elsewhere.
    connect(controller_, &DsTabController::changed, this, qOverload<>(&QWidget::update));
}

// Painting and hit testing share this geometry. At width 240 with four labels, w is (240 - 9) / 4
// = 57.75 and tab 2 starts at 121.5. It divides by the label count, so it needs at least one
// label; the loops below never call it without one.
QRectF GitTabBar::tabRect(int index) const {
    const int n = static_cast<int>(labels_.size());
    const double w = (width() - 3.0 * (n - 1)) / n;
    return {index * (w + 3), 0, w, double(height())};
}

void GitTabBar::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // A release in a 3 px gap or outside the bar matches no tab and leaves the index alone.
    for (int i = 0; i < labels_.size(); ++i)
        if (tabRect(i).contains(e->position())) controller_->setIndex(i);
}

void GitTabBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Vx vx = Vx::of(this);
    for (int i = 0; i < labels_.size(); ++i) {
        const QRectF r = tabRect(i);
        const bool on = controller_->index() == i;
        if (on) {
            p.setPen(Qt::NoPen);
            p.setBrush(vx.surfaceHighest);
            p.drawRoundedRect(r, 7, 7);
        }
        p.setFont(uiFont(11.5, on ? 600 : 500));
        p.setPen(on ? vx.text : vx.textMuted);
        drawElided(p, r.adjusted(4, 0, -4, 0), labels_[i], Qt::AlignCenter);
    }
}

QLabel* gitMutedText(const QString& text, double px, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(uiFont(px));
    QPalette pal = label->palette();
    // The colour is read from the parent's theme now and stored in the palette; the label does not
    // look it up again.
    pal.setColor(QPalette::WindowText, Vx::of(parent).textMuted);
    label->setPalette(pal);
    return label;
}

QColor gitCodeColor(const GitChange& change, const QWidget* w) {
    // Tested first, so a conflicted change is red even when its short code is A or M. Codes not
    // listed below get the neutral colour, the only result that depends on the widget.
    if (change.conflicted()) return QColor::fromRgba(kFixedRed);
    const char code = change.shortCode();
    if (code == 'A' || code == '?') return QColor::fromRgba(kFixedGreen);
    if (code == 'D') return QColor::fromRgba(kFixedRed);
    if (code == 'M') return QColor::fromRgba(kFixedAmber);
    return onSurfaceVariantOf(w);
}

}  // namespace tolvex
