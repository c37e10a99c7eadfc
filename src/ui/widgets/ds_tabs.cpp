/*
 * Draws pill tabs, a segmented selector and a tappable list row, coloured from the theme tokens at
 * paint time. A click on a tab goes to the controller's setIndex, whose changed signal repaints
 * the tab views listening to it, so the selected tab lives in the controller. The segmented
 * selector reports a click through its callback and moves its highlight only when setCurrentIndex
 * is called. In both, painting and hit tests share one geometry function, so the drawn and
 * clickable areas agree. The list row lays out child widgets and paints just the fill behind them.
 */
#include "ui/widgets/ds_tabs.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_style.h"

namespace tolvex {

namespace {
constexpr const char* kScopeProperty = "dsTabScope";
}

// Out-of-range and unchanged indices are dropped silently: with length 3, 0 to 2 pass and 3 is
// refused. The index is stored before the signal, so a listener calling index() reads the new one.
void DsTabController::setIndex(int index) {
    if (index < 0 || index >= length_ || index == index_) return;
    index_ = index;
    Q_EMIT changed(index_);
}

// The walk starts at `w` itself, so a host lies in its own scope and the innermost scope wins. A
// widget without the property yields a null pointer and the climb goes on.
DsTabController* DsTabController::scopeOf(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (auto* c = qobject_cast<DsTabController*>(p->property(kScopeProperty).value<QObject*>())) return c;
    }
    return nullptr;
}

// The host stores a plain pointer and does not own the controller, which has to outlive the
// lookups. Tabs already built are not notified, so set the scope before creating them.
void DsTabController::setScope(QWidget* host) { host->setProperty(kScopeProperty, QVariant::fromValue<QObject*>(this)); }

// --- DsTabs ---

DsTabs::DsTabs(QStringList labels, DsTabController* controller, bool scrollable, QWidget* parent)
    : QWidget(parent), labels_(std::move(labels)), given_(controller), scrollable_(scrollable) {
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(scrollable_ ? QSizePolicy::Preferred : QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Needed here because the event() override cannot see a parent that was passed to the base
    // constructor.
    relisten();
}

// A given controller wins over the scope's. The old connection is cut before the new one is made,
// so one controller at most triggers repaints.
void DsTabs::relisten() {
    DsTabController* want = given_ ? given_.data() : DsTabController::scopeOf(this);
    if (want == listened_) return;
    QObject::disconnect(conn_);
    listened_ = want;
    if (want) conn_ = connect(want, &DsTabController::changed, this, [this] { update(); });
    update();
}

bool DsTabs::event(QEvent* e) {
    if (e->type() == QEvent::ParentChange) relisten();
    return QWidget::event(e);
}

void DsTabs::setLabel(int index, const QString& label) {
    if (index < 0 || index >= labels_.size() || labels_[index] == label) return;
    labels_[index] = label;
    updateGeometry();
    update();
}

// A scrollable pill is its text plus 11 px on each side: a 40 px label gives 62 px, and the next
// pill starts at 8 + 62 + 3 = 73.
std::vector<QRectF> DsTabs::pillRects() const {
    std::vector<QRectF> out;
    const int n = static_cast<int>(labels_.size());
    if (n == 0) return out;
    const double top = 4, h = 28, gap = 3;
    if (scrollable_) {
        // Measured at 600, the selected weight, so pills keep their width when the selection
        // moves.
        const QFontMetricsF fm(uiFont(12, 600));
        double x = 8;
        for (const QString& l : labels_) {
            const double w = fm.horizontalAdvance(l) + 22;
            out.emplace_back(x, top, w, h);
            x += w + gap;
        }
    } else {
        // Equal shares: 300 px and 3 tabs leave 300 - 16 - 6 = 278, so each pill is about 92.7 px
        // and the last ends at 292, 8 px from the edge.
        const double avail = width() - 16 - gap * (n - 1);
        const double w = std::max(0.0, avail / n);
        for (int i = 0; i < n; ++i) out.emplace_back(8 + i * (w + gap), top, w, h);
    }
    return out;
}

// Counts a gap after the last pill too, which more than covers the fraction lost in the cast. The
// height is the 28 px pill with 4 px above and below.
QSize DsTabs::sizeHint() const {
    const QFontMetricsF fm(uiFont(12, 600));
    double w = 16;
    for (const QString& l : labels_) w += fm.horizontalAdvance(l) + 22 + 3;
    return {static_cast<int>(w), 36};
}

void DsTabs::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Without a controller no pill matches -1, so none is drawn as selected.
    const int current = listened_ ? listened_->index() : -1;
    const auto rects = pillRects();
    for (int i = 0; i < static_cast<int>(rects.size()); ++i) {
        const bool sel = i == current;
        const QColor fill = sel ? vx.surfaceHighest : (i == hovered_ ? vx.hover : QColor(Qt::transparent));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(rects[i], 7, 7);
        p.setFont(uiFont(12, sel ? 600 : 500));
        p.setPen(sel ? vx.text : vx.textMuted);
        drawElided(p, rects[i].adjusted(11, 0, -11, 0), labels_[i], Qt::AlignCenter);
    }
}

void DsTabs::mouseMoveEvent(QMouseEvent* e) {
    int h = -1;
    const auto rects = pillRects();
    for (int i = 0; i < static_cast<int>(rects.size()); ++i)
        if (rects[i].contains(e->position())) h = i;
    // Gaps and margins give -1, and moves within one pill cause no repaint.
    if (h != hovered_) {
        hovered_ = h;
        update();
    }
}

void DsTabs::leaveEvent(QEvent*) {
    hovered_ = -1;
    update();
}

// The release point decides: sliding to another pill before letting go selects that one, and a gap
// selects nothing. The repaint comes back through the controller's signal.
void DsTabs::mouseReleaseEvent(QMouseEvent* e) {
    const auto rects = pillRects();
    for (int i = 0; i < static_cast<int>(rects.size()); ++i) {
        if (rects[i].contains(e->position()) && listened_) listened_->setIndex(i);
    }
}

// --- DsSegmented ---

DsSegmentedBase::DsSegmentedBase(std::vector<Seg> segs, int current, std::function<void(int)> onIndex, double height,
                                 QWidget* parent)
    : QWidget(parent), segs_(std::move(segs)), current_(current), onIndex_(std::move(onIndex)), height_(height) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(static_cast<int>(height_));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Does not call onIndex_, so an owner can set the value from its own callback without a loop. -1
// leaves no segment highlighted.
void DsSegmentedBase::setCurrentIndex(int i) {
    current_ = i;
    update();
}

// 2 px stay free on each side for the frame: at 304 px with 3 segments each is 100 px wide and the
// second starts at 102. The max avoids dividing by zero when there are none.
QRectF DsSegmentedBase::segmentRect(int i) const {
    const int n = static_cast<int>(segs_.size());
    const double w = (width() - 4.0) / std::max(1, n);
    return {2 + i * w, 2, w, height() - 4.0};
}

// Segments are equally wide, so the widest sets them all: a 40 px label with an icon needs 40 + 18
// + 20 = 78, and three such segments 78 * 3 + 4 = 238.
QSize DsSegmentedBase::sizeHint() const {
    const QFontMetricsF fm(uiFont(11.5, 600));
    double widest = 0;
    for (const Seg& s : segs_) widest = std::max(widest, fm.horizontalAdvance(s.label) + (s.icon ? 18 : 0) + 20);
    return {static_cast<int>(widest * segs_.size() + 4), static_cast<int>(height_)};
}

void DsSegmentedBase::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(vx.border, 1));
    p.setBrush(vx.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    for (int i = 0; i < static_cast<int>(segs_.size()); ++i) {
        const QRectF r = segmentRect(i);
        const bool sel = i == current_;
        if (sel) {
            p.setPen(Qt::NoPen);
            p.setBrush(vx.surfaceHighest);
            p.drawRoundedRect(r, 6, 6);
        }
        const QFont font = uiFont(11.5, sel ? 600 : 400);
        const QFontMetricsF fm(font);
        const QColor ink = sel ? vx.text : vx.textMuted;
        const double avail = r.width() - 8 - (segs_[i].icon ? 18 : 0);
        const QString text = fm.elidedText(segs_[i].label, Qt::ElideRight, std::max(0.0, avail));
        const double cw = fm.horizontalAdvance(text) + (segs_[i].icon ? 18 : 0);
        // Icon and text are centred as one block. In a segment from 2 to 102, a 40 px text with an
        // icon takes 58 px, so the icon starts at 23 and the text at 41.
        double x = r.center().x() - cw / 2;
        if (segs_[i].icon) {
            paintGlyph(p, QRectF(x, r.center().y() - 6.5, 13, 13), *segs_[i].icon, ink);
            x += 18;
        }
        p.setFont(font);
        p.setPen(ink);
        p.drawText(QRectF(x, r.top(), fm.horizontalAdvance(text) + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}

void DsSegmentedBase::mouseReleaseEvent(QMouseEvent* e) {
    for (int i = 0; i < static_cast<int>(segs_.size()); ++i) {
        // Neighbouring segments share an edge that both contain, so stopping at the first hit
        // reports a click there once. current_ is left for the owner to change.
        if (segmentRect(i).contains(e->position()) && onIndex_) {
            onIndex_(i);
            return;
        }
    }
}

// --- DsListRow ---

DsListRow::DsListRow(const QString& title, Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
    setFocusPolicy(Qt::NoFocus);
    if (options_.onTap) setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(options_.padding);
    row->setSpacing(0);
    // Adding `leading` and `trailing` to the layout makes them children of the row, which then
    // owns them.
    if (options_.leading) {
        row->addWidget(options_.leading);
        row->addSpacing(10);
    }
    auto* col = new QVBoxLayout;
    col->setSpacing(1);
    auto* t = new DsLabel(title, options_.titlePx, options_.selected ? 600 : 500,
                          [](const QWidget* w) { return Vx::of(w).text; }, this);
    t->setFamilyFont(options_.titleFamily);
    title_ = t;
    col->addWidget(t);
    if (!options_.subtitle.isEmpty())
        col->addWidget(new DsLabel(options_.subtitle, 11.5, 400, [](const QWidget* w) { return Vx::of(w).textMuted; }, this));
    row->addLayout(col, 1);
    if (options_.trailing) {
        row->addSpacing(10);
        row->addWidget(options_.trailing);
    }
}

// The cast holds because the constructor stores a DsLabel in title_ and nothing reassigns it. The
// weights must match those chosen there.
void DsListRow::setSelected(bool selected) {
    options_.selected = selected;
    static_cast<DsLabel*>(title_)->setStyle(options_.titlePx, selected ? 600 : 500);
    update();
}

// Selection beats hover, and a row without onTap shows no hover fill.
QColor DsListRow::fillColor() const {
    if (options_.selected) {
        QColor a = accentOf(this);
        a.setAlphaF(0.08f);
        return a;
    }
    if (hovered_ && options_.onTap) return Vx::of(this).hover;
    return Qt::transparent;
}

void DsListRow::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void DsListRow::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void DsListRow::mouseReleaseEvent(QMouseEvent* e) {
    if (options_.onTap && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
        options_.onTap();
        return;
    }
    // Lets the parent handle releases that are not a tap on this row.
    e->ignore();
}

void DsListRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fillColor());
    p.drawRoundedRect(QRectF(rect()), 7, 7);
}

}  // namespace tolvex
