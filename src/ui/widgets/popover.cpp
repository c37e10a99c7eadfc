/*
 * Opens a floating panel beside an anchor, fills it with a widget the caller builds, and suspends
 * until its overlay route closes. The route is pushed before the content exists, because the close
 * function handed to the builder needs it. Once the content sits in the scroll area, a second
 * layout pass sizes the panel to fit.
 */
#include "ui/widgets/popover.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/menu_placement.h"
#include "ui/widgets/overlay_host.h"

namespace tolvex {

namespace {

class PopoverPanel : public QWidget {
public:
    explicit PopoverPanel(QWidget* parent = nullptr) : QWidget(parent) { setObjectName(QStringLiteral("anchoredPopover")); }
    QWidget* content = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintSurfacePanel(p, this, 12);
    }
};

}  // namespace

QCoro::Task<QVariant> showAnchoredPopover(QWidget* anchor, PopoverBuilder builder, double width) {
    if (!anchor || !anchor->isVisible() || anchor->size().isEmpty()) co_return QVariant();
    OverlayHost& host = OverlayHost::of(anchor);
    const QRectF anchorRect(anchor->mapTo(host.root(), QPoint(0, 0)), anchor->size());
    auto* panel = new PopoverPanel;
    auto* col = new QVBoxLayout(panel);
    // Inset by the radius' worth at the corners so the content stays inside the rounded shape.
    col->setContentsMargins(1, 4, 1, 4);
    auto* scroll = new QScrollArea(panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    col->addWidget(scroll);
    transparentScroll(scroll);
    OverlayRoute::Options ro;
    ro.barrier = OverlayRoute::Barrier::clear;
    ro.label = QStringLiteral("popover");
    ro.radius = 12;
    ro.elevation = 10;
    ro.fadeMs = 150;
    // The 2 and the 8 are the column's side and top/bottom margins. At width 300 the content is
    // asked for its height at 298, and an answer of 200 makes the panel 208 high. Before the
    // scroll area has a widget the height is just 8.
    ro.place = [anchorRect, width, scroll](QSize root, QWidget*) {
        QWidget* c = scroll->widget();
        const int w = static_cast<int>(width) - 2;
        const double h = (c ? (c->hasHeightForWidth() ? c->heightForWidth(w) : c->sizeHint().height()) : 0) + 8;
        return popoverPlacement(anchorRect, QSizeF(root), width).rect(width, h).toRect();
    };
    auto* route = host.push(panel, std::move(ro));
    QPointer<OverlayRoute> guard(route);
    // The content may keep this function longer than the route lives; the guarded pointer then
    // turns a late call into nothing.
    QWidget* content = builder([guard](const QVariant& v) {
        if (guard) guard->close(v);
    });
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    route->relayout();
    co_return co_await OverlayHost::result(route);
}

}  // namespace tolvex
