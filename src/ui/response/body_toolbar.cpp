/*
 * Paints and drives two small toolbar controls: a row of rounded pills, and a text field with an
 * icon and a clear button. The pills are not child widgets: painting and hit testing both take
 * their rectangles from one helper, so what is drawn is what reacts. Neither control decides its
 * own state: a tap, Enter or the clear button runs a callback, and the owner answers with new
 * items or a new applied flag. The field box also filters events of its children, to paint the
 * icon and to redraw its outline on focus changes.
 */
#include "ui/response/body_toolbar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/icons/vx_icons.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_style.h"

namespace tolvex {

namespace {
constexpr double kInset = 2;
constexpr double kToolbarPillGap = 2;
constexpr double kPillPadX = 10;
constexpr double kPillPadY = 3;

QFont pillFont(bool selected) { return uiFont(11, selected ? 500 : 400); }
}  // namespace

ViewPills::ViewPills(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The selection is part of the items, so moving it means handing in a new list. Labels may change
// the wanted width, hence updateGeometry() as well as a repaint.
void ViewPills::setItems(std::vector<Item> items) {
    items_ = std::move(items);
    updateGeometry();
    update();
}

void ViewPills::tap(int index) {
    if (index < 0 || index >= static_cast<int>(items_.size())) return;
    // Taken as a copy: onTap may lead back to setItems, which replaces items_ while the callback
    // is still running.
    const Item item = items_[static_cast<size_t>(index)];
    if (!item.selected && item.onTap) item.onTap();
}

// Lays the pills out from the left. Two labels 30 px wide give pills 50 px wide with the padding:
// the first runs from 2 to 52, the second starts at 54.
std::vector<QRectF> ViewPills::pillRects() const {
    std::vector<QRectF> out;
    double x = kInset;
    for (const Item& it : items_) {
        const double w = QFontMetricsF(pillFont(it.selected)).horizontalAdvance(it.label) + 2 * kPillPadX;
        out.emplace_back(x, kInset, w, height() - 2 * kInset);
        x += w + kToolbarPillGap;
    }
    return out;
}

QSize ViewPills::sizeHint() const {
    double w = 2 * kInset;
    // Each label is measured in the selected weight, so the hint stays the same when the selection
    // moves. The gap is also added after the last pill: two 30 px labels give 108, though the
    // pills end at 104.
    for (const Item& it : items_) w += QFontMetricsF(pillFont(true)).horizontalAdvance(it.label) + 2 * kPillPadX + kToolbarPillGap;
    const double h = QFontMetricsF(pillFont(true)).height() + 2 * kPillPadY + 2 * kInset;
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

void ViewPills::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(vx.border, 1));
    p.setBrush(vx.surfaceHigh);
    // The half pixel inset centres the 1 px outline on whole pixels, which keeps it sharp and
    // inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    const auto rects = pillRects();
    for (size_t i = 0; i < items_.size(); ++i) {
        const Item& it = items_[i];
        if (it.selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(vx.surfaceHighest);
            p.drawRoundedRect(rects[i], 5, 5);
        }
        p.setFont(pillFont(it.selected));
        p.setPen(it.selected ? vx.text : vx.textMuted);
        p.drawText(rects[i], Qt::AlignCenter, it.label);
    }
}

void ViewPills::mouseReleaseEvent(QMouseEvent* event) {
    const auto rects = pillRects();
    // A release in the gap between two pills or on the border matches no rectangle and does
    // nothing.
    for (size_t i = 0; i < rects.size(); ++i)
        if (rects[i].contains(event->position())) {
            tap(static_cast<int>(i));
            return;
        }
}

FilterBox::FilterBox(std::function<void(const QString&)> onSubmit, std::function<void()> onClear, QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(28);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 4, 0);
    row->setSpacing(6);
    auto* icon = new QWidget(this);
    icon->setFixedSize(13, 13);
    // The icon is a bare widget with no paint code of its own: eventFilter() knows it by its
    // object name and paints the glyph for it.
    icon->installEventFilter(this);
    icon->setObjectName(QStringLiteral("filterIcon"));
    row->addWidget(icon);
    field_ = new QLineEdit(this);
    field_->setFrame(false);
    field_->setFont(monoStyle(this, std::nullopt, 12).font);
    field_->setPlaceholderText(tr2(this, "Filter: data.items[0].id", "Filtrar: data.items[0].id"));
    QPalette pal = field_->palette();
    QColor hint = Vx::of(this).textMuted;
    hint.setAlphaF(0.7f);
    pal.setColor(QPalette::PlaceholderText, hint);
    field_->setPalette(pal);
    field_->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;padding:0;margin:0;min-height:0;}"));
    field_->setFixedHeight(24);
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::returnPressed, this, [this, onSubmit] { onSubmit(field_->text()); });
    row->addWidget(field_, 1);
    DsIconButton::Options o;
    o.boxSize = 20;
    o.iconSize = 12;
    clear_ = new DsIconButton(VxIcons::xmark(), [onClear] { onClear(); }, o, this);
    row->addWidget(clear_);
    clear_->hide();
    setNarrow(false);
}

void FilterBox::setApplied(bool applied) {
    applied_ = applied;
    clear_->setVisible(applied);
    update();
}

// setFixedWidth sets both the minimum and the maximum, so the narrow branch has to set both again
// before the field can shrink.
void FilterBox::setNarrow(bool narrow) {
    narrow_ = narrow;
    if (narrow) {
        setMinimumWidth(kMin);
        setMaximumWidth(kWide);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    } else {
        setFixedWidth(kWide);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
}

QSize FilterBox::sizeHint() const { return {kWide, 28}; }

// Focus events are only watched and go on to the field. The icon's paint event is used up here, so
// true is returned for it.
bool FilterBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    if (watched->objectName() == QLatin1String("filterIcon") && event->type() == QEvent::Paint) {
        auto* w = static_cast<QWidget*>(watched);
        QPainter p(w);
        paintGlyph(p, QRectF(w->rect()), VxIcons::filtrar_respuesta(), Vx::of(this).textMuted);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FilterBox::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Focus wins over an applied filter: full accent with focus, 60% accent when merely applied,
    // the plain border otherwise.
    QColor outline = vx.border;
    if (field_->hasFocus()) {
        outline = accentOf(this);
    } else if (applied_) {
        outline = accentOf(this);
        outline.setAlphaF(0.6f);
    }
    p.setPen(QPen(outline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
}

}  // namespace tolvex
