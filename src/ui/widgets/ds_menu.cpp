/*
 * Builds pop-up menus and waits for the answer in a coroutine. `showDsMenu` puts a `DsMenuPanel`
 * in a scroll area on a rounded surface, pushes that onto the overlay host and suspends until the
 * route has a result. The panel paints its own entries; `rowRect` and `swatchRect` serve both
 * painting and hit testing, so what is drawn and what reacts stay aligned. Mouse and arrow keys
 * move the same `highlighted_` index, and a choice leaves as a signal whose value closes the
 * route.
 */
#include "ui/widgets/ds_menu.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/menu_placement.h"
#include "ui/widgets/overlay_host.h"

namespace tolvex {

DsMenuItem dsMenuItem(const QString& label, const QVariant& value, DsMenuItemOptions o) {
    // The initialisation is positional, so this order must follow the fields of `DsMenuItem`;
    // `heading` and `swatches` keep their defaults.
    return DsMenuItem{label, value, o.checked, o.danger, o.enabled, o.icon, o.muted};
}

DsMenuItem dsMenuDivider() { return DsMenuItem{QString(), QVariant(), false, false, false, std::nullopt}; }

DsMenuItem dsMenuHeading(const QString& text) {
    // Being disabled keeps a heading from being chosen by click or key. Empty text would match the
    // test in `isDsMenuDivider`, and the entry would then be laid out and drawn as a divider.
    DsMenuItem item{text.toUpper(), QVariant(), false, false, false, std::nullopt};
    item.heading = true;
    return item;
}

// Dividers have no flag of their own; the four conditions together identify one. A disabled entry
// with an empty label but a valid value is still a full row.
bool isDsMenuDivider(const DsMenuItem& item) {
    return item.label.isEmpty() && !item.value.isValid() && !item.enabled && item.swatches.empty();
}

DsMenuPanel::DsMenuPanel(std::vector<DsMenuItem> items, double horizontalPadding, QWidget* parent)
    : QWidget(parent), items_(std::move(items)), padding_(horizontalPadding) {
    // Without tracking, Qt sends move events only while a button is held, and the highlight would
    // not follow a plain hover.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

namespace {
// Entries are 34 px tall; a divider is a thin row of its own.
constexpr double kDsMenuRowH = 34;
constexpr double kDsMenuDividerH = 9;
double dsMenuRowHeight(const DsMenuItem& item) { return isDsMenuDivider(item) ? kDsMenuDividerH : kDsMenuRowH; }
}  // namespace

// Adds up the heights of the rows above, starting from 6 px of top padding. For an entry, a
// divider and an entry, row 2 starts at 6 + 34 + 9 = 49. An index past the end gives a
// normal-height row just below the last one.
QRectF DsMenuPanel::rowRect(int i) const {
    double top = 6;
    for (int k = 0; k < i && k < static_cast<int>(items_.size()); ++k) top += dsMenuRowHeight(items_[k]);
    const double h = i < static_cast<int>(items_.size()) ? dsMenuRowHeight(items_[i]) : kDsMenuRowH;
    return {0, top, static_cast<double>(width()), h};
}

// Circles are 16 px wide, start every 22 px and are centred in the row. With a padding of 12,
// swatch 2 starts at x = 12 + 44 = 56.
QRectF DsMenuPanel::swatchRect(int i, int swatch) const {
    const QRectF r = rowRect(i);
    return {r.left() + padding_ + swatch * 22.0, r.center().y() - 8, 16, 16};
}

// The widest entry sets the width, measured in the font that normal labels are painted with, plus
// 24 px each for an icon and a tick. The height is the sum of the rows plus 6 px above and below:
// an entry, a divider and an entry give 12 + 34 + 9 + 34 = 89.
QSize DsMenuPanel::sizeHint() const {
    const QFontMetricsF fm(uiFont(12.5));
    double w = 0;
    for (const auto& it : items_)
        w = std::max(w, padding_ * 2 + fm.horizontalAdvance(it.label) + (it.icon ? 24 : 0) + (it.checked ? 24 : 0) +
                            22.0 * static_cast<double>(it.swatches.size()));
    double h = 12;
    for (const auto& it : items_) h += dsMenuRowHeight(it);
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

void DsMenuPanel::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    const QColor red = QColor::fromRgba(0xFFEF4444u);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
        const auto& it = items_[i];
        const QRectF r = rowRect(i);
        if (!it.swatches.empty()) {
            // Painter opacity carries over from row to row, so the kinds of row that ignore
            // `enabled` reset it; otherwise a disabled entry above would leave them at 0.45.
            p.setOpacity(1.0);
            for (int k = 0; k < static_cast<int>(it.swatches.size()); ++k) {
                const DsMenuSwatch& sw = it.swatches[static_cast<size_t>(k)];
                const QRectF c = swatchRect(i, k);
                if (sw.clear) {
                    p.setPen(QPen(vx.textFaint, 1));
                    p.setBrush(Qt::NoBrush);
                    p.drawEllipse(c.adjusted(0.5, 0.5, -0.5, -0.5));
                    paintGlyph(p, QRectF(c.center().x() - 4.5, c.center().y() - 4.5, 9, 9), VxIcons::xmark(), vx.textFaint);
                    continue;
                }
                p.setPen(Qt::NoPen);
                p.setBrush(sw.color);
                p.drawEllipse(c);
                if (sw.current) {
                    p.setPen(QPen(vx.text, 2));
                    p.setBrush(Qt::NoBrush);
                    // The 2 px pen is centred on its path, so moving the path in by 1 px keeps the
                    // ring inside the circle.
                    p.drawEllipse(c.adjusted(1, 1, -1, -1));
                }
            }
            continue;
        }
        if (isDsMenuDivider(it)) {
            p.setOpacity(1.0);
            p.fillRect(QRectF(r.left() + 8, r.center().y(), r.width() - 16, 1), vx.border);
            continue;
        }
        if (it.heading) {
            p.setOpacity(1.0);
            p.setFont(uiFont(10, 600));
            p.setPen(vx.textFaint);
            drawElided(p, QRectF(r.left() + padding_, r.top(), r.width() - 2 * padding_, r.height()), it.label);
            continue;
        }
        p.setOpacity(it.enabled ? 1.0 : 0.45);
        // The mouse can put `highlighted_` on a disabled row or a divider, so the fill has to
        // check `enabled` as well.
        if (i == highlighted_ && it.enabled) {
            p.setPen(Qt::NoPen);
            p.setBrush(vx.hover);
            p.drawRoundedRect(r.adjusted(4, 0, -4, 0), 6, 6);
        }
        // `x` and `right` close in on the space left for the label. In a 200 px row with padding
        // 12, an icon moves `x` from 12 to 36 and a tick moves `right` from 188 to 165, leaving
        // 129 px before the text is elided.
        double x = r.left() + padding_;
        double right = r.right() - padding_;
        if (it.icon) {
            paintGlyph(p, QRectF(x, r.center().y() - 7.5, 15, 15), *it.icon, it.danger ? red : vx.textMuted);
            x += 15 + 9;
        }
        if (it.checked) {
            paintGlyph(p, QRectF(right - 15, r.center().y() - 7.5, 15, 15), VxIcons::checkmark(), accentOf(this));
            right -= 15 + 8;
        }
        p.setFont(uiFont(12.5));
        p.setPen(it.danger ? red : it.muted ? vx.textMuted : vx.text);
        drawElided(p, QRectF(x, r.top(), right - x, r.height()), it.label);
    }
}

void DsMenuPanel::mouseMoveEvent(QMouseEvent* e) {
    int h = -1;
    // `QRectF::contains` includes the edges, so on the line shared by two rows the later one wins.
    // Over the padding no row matches and the highlight is cleared.
    for (int i = 0; i < static_cast<int>(items_.size()); ++i)
        if (rowRect(i).contains(e->position())) h = i;
    if (h != highlighted_) {
        highlighted_ = h;
        update();
    }
}

void DsMenuPanel::leaveEvent(QEvent*) {
    highlighted_ = -1;
    update();
}

void DsMenuPanel::mouseReleaseEvent(QMouseEvent* e) {
    for (int i = 0; i < static_cast<int>(items_.size()); ++i)
        for (int k = 0; k < static_cast<int>(items_[i].swatches.size()); ++k)
            if (swatchRect(i, k).contains(e->position())) {
                Q_EMIT swatchChosen(items_[i].swatches[static_cast<size_t>(k)].value);
                // Returning here keeps a click on a swatch from also choosing the row that
                // contains it.
                return;
            }
    for (int i = 0; i < static_cast<int>(items_.size()); ++i)
        if (rowRect(i).contains(e->position()) && items_[i].enabled) Q_EMIT chosen(i);
}

// Steps the highlight by 1 or -1 with wrap-around, passing over disabled rows. Adding `n` keeps
// the remainder from going negative: with 4 rows, up from 0 gives (0 - 1 + 4) % 4 = 3. With no
// highlight, down starts at the first row and up at the last. The loop makes at most `n` tries, so
// it ends even when all rows are disabled, and an empty list never reaches the division. The name
// hides `QWidget::move`.
void DsMenuPanel::move(int step) {
    const int n = static_cast<int>(items_.size());
    for (int k = 0; k < n; ++k) {
        highlighted_ = highlighted_ < 0 ? (step > 0 ? 0 : n - 1) : (highlighted_ + step + n) % n;
        if (items_[highlighted_].enabled) break;
    }
    update();
}

void DsMenuPanel::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Down: move(1); return;
    case Qt::Key_Up: move(-1); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The highlight may rest on a disabled row, so it is checked again before it counts as a
        // choice.
        if (highlighted_ >= 0 && items_[highlighted_].enabled) Q_EMIT chosen(highlighted_);
        return;
    // The base class ignores keys it has no use for, which lets them travel on to the parent
    // widget.
    default: QWidget::keyPressEvent(e);
    }
}

namespace {

// The rounded panel every pop-up surface is drawn on.
class SurfacePanel : public QWidget {
public:
    SurfacePanel(double radius, QWidget* parent = nullptr) : QWidget(parent), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintSurfacePanel(p, this, radius_);
    }

private:
    double radius_;
};

}  // namespace

// A null or hidden anchor answers none at once, without opening anything. `items` is taken by
// value and moved into the list, so the caller's vector need not outlive the call.
QCoro::Task<std::optional<QVariant>> showDsMenu(QWidget* anchor, std::vector<DsMenuItem> items, DsMenuOptions options) {
    if (!anchor || !anchor->isVisible()) co_return std::nullopt;
    OverlayHost& host = OverlayHost::of(anchor);
    auto* panel = new SurfacePanel(10);
    auto* layout = new QVBoxLayout(panel);
    // Leaves the 1 px border of the surface uncovered; the 2 px added to `contentH` below account
    // for this margin at top and bottom.
    layout->setContentsMargins(1, 1, 1, 1);
    auto* scroll = new QScrollArea(panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new DsMenuPanel(std::move(items), options.horizontalPadding);
    list->setAutoFillBackground(false);
    scroll->setWidget(list);
    // Has to follow `setWidget`, which turns the list's background filling back on; this call
    // turns it off again so the rounded surface shows through.
    transparentScroll(scroll);
    layout->addWidget(scroll);

    // A menu normally opens 6 px below its anchor, so a point is turned into an empty rectangle
    // moved up by 6 to cancel that gap: a point at y = 100 becomes an edge at 94.
    const QRectF anchorRect = options.at ? QRectF(anchor->mapTo(host.root(), *options.at), QSizeF(0, 0)).adjusted(0, -6, 0, -6)
                                         : QRectF(anchor->mapTo(host.root(), QPoint(0, 0)), anchor->size());
    // The menu is at least as wide as its anchor, within the limits: a 150 px list under a 180 px
    // anchor gets 200 by default, and a 400 px anchor gets 320. `minWidth` must not exceed
    // `maxWidth`, as `std::clamp` requires.
    const double width = std::clamp(std::max<double>(list->sizeHint().width(), anchorRect.width()), options.minWidth,
                                    options.maxWidth);
    const double contentH = list->sizeHint().height() + 2;
    OverlayRoute::Options ro;
    ro.barrier = OverlayRoute::Barrier::clear;
    ro.label = QStringLiteral("menu");
    ro.radius = 10;
    ro.elevation = 8;
    // Captures plain values, so placing the menu uses the anchor position from the moment of
    // opening and needs neither the anchor nor the list.
    ro.place = [anchorRect, width, contentH](QSize root, QWidget*) {
        return dropdownMenuPlacement(anchorRect, QSizeF(root), width, contentH).rect(width, contentH).toRect();
    };
    auto* route = host.push(panel, std::move(ro));
    route->setFocusTarget(list);
    list->setFocus(Qt::PopupFocusReason);
    // With `route` as the context object, Qt drops the connection when the route is destroyed. The
    // list is the sender, so it exists whenever the lambda runs.
    QObject::connect(list, &DsMenuPanel::chosen, route, [route, list](int i) { route->close(list->items()[i].value); });
    QObject::connect(list, &DsMenuPanel::swatchChosen, route, [route](const QVariant& v) { route->close(v); });
    const QVariant v = co_await OverlayHost::result(route);
    // An invalid value stands for dismissal, so an entry needs a valid `value` for its choice to
    // be told apart from closing the menu.
    if (!v.isValid()) co_return std::nullopt;
    co_return v;
}

}  // namespace tolvex
