#include "ui/shell/shell_chrome.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_style.h"

namespace tolvex {

namespace {

struct PanelLook {
    const char* en;
    const char* es;
    Glyph (*icon)();
};

Glyph layersAlt() {
    // Looked up by name so a template without the slot still draws the built-in one.
    return VxIcons::byName(QStringLiteral("layers_alt")).value_or(VxIcons::builtinFallback(QStringLiteral("layers_alt")));
}

const PanelLook kLooks[kPanelCount] = {
    {"Collections", "Colecciones", &VxIcons::panel_colecciones},
    {"Variables", "Variables", &layersAlt},
    {"Response", "Respuesta", &VxIcons::arrow_down_circle},
    {"Console", "Consola", &VxIcons::square_list},
    {"Terminal", "Terminal", &VxIcons::terminal},
    {"Runner", "Runner", &VxIcons::play_fill},
    {"Problems", "Problemas", &VxIcons::exclamationmark_triangle},
    {"Run", "Corrida", &VxIcons::play_circle},
    {"Git", "Git", &VxIcons::arrow_branch},
    {"Flows", "Flujos", &VxIcons::flujos},
    {"Inspector", "Inspector", &VxIcons::slider_horizontal_3},
    {"MCP", "MCP", &VxIcons::antenna_radiowaves_left_right},
};

}  // namespace

QString panelNombre(Panel panel, const L10n& texts) {
    const PanelLook& l = kLooks[static_cast<int>(panel)];
    return QString::fromUtf8(texts.pick(l.en, l.es));
}

Glyph panelIcono(Panel panel) { return kLooks[static_cast<int>(panel)].icon(); }

// --- Island ---

namespace {
constexpr qreal kIslandRadius = 11;
// A corner tile reaches one pixel past where the rounded corner meets the straight edge.
constexpr int kIslandTile = 13;
}  // namespace

// The four corners of an island's rounded rectangle (its fill, or its 1 px outline), drawn once
// per colour and pixel ratio. A paint then blits them and fills the straight parts, instead of
// rasterising the whole antialiased shape at every paint of the window.
class Island::Corners {
public:
    // False when the shape is too small or the pixel ratio is fractional: draw it whole then.
    bool paint(QPainter& p, const QSize& size, const QColor& colour, bool outline, qreal dpr) {
        if (size.width() < 2 * kIslandTile || size.height() < 2 * kIslandTile || dpr != std::floor(dpr)) return false;
        if (colour != colour_ || dpr != dpr_ || outline != outline_) make(colour, outline, dpr);
        const int w = size.width();
        const int h = size.height();
        const int t = kIslandTile;
        p.drawPixmap(QPointF(0, 0), tiles_[0]);
        p.drawPixmap(QPointF(w - t, 0), tiles_[1]);
        p.drawPixmap(QPointF(0, h - t), tiles_[2]);
        p.drawPixmap(QPointF(w - t, h - t), tiles_[3]);
        if (outline) {
            p.fillRect(QRect(t, 0, w - 2 * t, 1), colour);
            p.fillRect(QRect(t, h - 1, w - 2 * t, 1), colour);
            // A tall one-pixel fill of a translucent colour blends row by row, spread over worker
            // threads: far slower than copying a column drawn once.
            if (column_.isNull() || columnLength_ != h - 2 * t) makeColumn(h - 2 * t);
            p.drawPixmap(QPointF(0, t), column_);
            p.drawPixmap(QPointF(w - 1, t), column_);
        } else {
            p.fillRect(QRect(t, 0, w - 2 * t, t), colour);
            p.fillRect(QRect(0, t, w, h - 2 * t), colour);
            p.fillRect(QRect(t, h - t, w - 2 * t, t), colour);
        }
        return true;
    }

    static void paintWhole(QPainter& p, const QSize& size, const QColor& colour, bool outline) {
        p.setRenderHint(QPainter::Antialiasing);
        if (outline) {
            p.setPen(QPen(colour, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), kIslandRadius,
                              kIslandRadius);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), kIslandRadius, kIslandRadius);
        }
    }

private:
    void makeColumn(int length) {
        columnLength_ = length;
        QImage column(static_cast<int>(dpr_), static_cast<int>(length * dpr_), QImage::Format_ARGB32_Premultiplied);
        column.setDevicePixelRatio(dpr_);
        column.fill(colour_);
        column_ = QPixmap::fromImage(column);
    }

    void make(const QColor& colour, bool outline, qreal dpr) {
        colour_ = colour;
        outline_ = outline;
        dpr_ = dpr;
        column_ = QPixmap();
        // A shape just large enough to hold four separate corners, drawn as a whole island is.
        const int side = 2 * kIslandTile + 2;
        const int px = static_cast<int>(side * dpr);
        QImage shape(px, px, QImage::Format_ARGB32_Premultiplied);
        shape.setDevicePixelRatio(dpr);
        shape.fill(Qt::transparent);
        {
            QPainter sp(&shape);
            paintWhole(sp, QSize(side, side), colour, outline);
        }
        const int tile = static_cast<int>(kIslandTile * dpr);
        const int far = px - tile;
        const QPoint at[4] = {{0, 0}, {far, 0}, {0, far}, {far, far}};
        for (int i = 0; i < 4; ++i) {
            tiles_[i] = QPixmap::fromImage(shape.copy(QRect(at[i], QSize(tile, tile))));
            tiles_[i].setDevicePixelRatio(dpr);
        }
    }

    QColor colour_;
    bool outline_ = false;
    qreal dpr_ = 0;
    QPixmap tiles_[4];
    QPixmap column_;
    int columnLength_ = 0;
};

// One edge of the outline: a strip along a side of the island, above its content. The outline
// is painted over every repaint beneath it; as four thin strips it takes part only in repaints
// that reach the border, and then paints only there.
class Island::Outline : public QWidget {
public:
    explicit Outline(Island* island) : QWidget(island), island_(island) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The whole outline, in the island's coordinates: the strip keeps its own part.
        p.translate(-pos());
        const QColor colour = Vx::of(this).border;
        if (!island_->outlineCorners_) island_->outlineCorners_ = std::make_unique<Corners>();
        if (!island_->outlineCorners_->paint(p, island_->size(), colour, true, devicePixelRatioF()))
            Corners::paintWhole(p, island_->size(), colour, true);
    }

private:
    Island* island_;
};

Island::~Island() = default;

Island::Island(QWidget* child, bool editor, QWidget* parent) : QWidget(parent), editor_(editor) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    if (child) col->addWidget(child);
    for (QWidget*& edge : edges_) edge = new Outline(this);
}

void Island::setChild(QWidget* child) {
    layout()->addWidget(child);
    for (QWidget* edge : edges_) edge->raise();
}

QColor Island::fillColor() const {
    const Vx vx = Vx::of(this);
    return editor_ ? vx.surface : vx.surfaceLow;
}

void Island::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor colour = fillColor();
    if (!fill_) fill_ = std::make_unique<Corners>();
    if (!fill_->paint(p, size(), colour, false, devicePixelRatioF())) Corners::paintWhole(p, size(), colour, false);
}

void Island::resizeEvent(QResizeEvent*) {
    // Children are clipped to the rounded shape; the outline is drawn over them.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kIslandRadius, kIslandRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
    // The top and bottom strips hold the corners; they never overlap, so no pixel is drawn twice.
    const int w = width();
    const int h = height();
    const int top = std::min(kIslandTile, (h + 1) / 2);
    const int bottom = std::max(top, h - kIslandTile);
    edges_[0]->setGeometry(0, 0, w, top);
    edges_[1]->setGeometry(0, bottom, w, h - bottom);
    edges_[2]->setGeometry(0, top, std::min(1, w), bottom - top);
    edges_[3]->setGeometry(std::max(0, w - 1), top, std::min(1, w), bottom - top);
    for (QWidget* edge : edges_) edge->raise();
}

Island* island(QWidget* /*context*/, QWidget* child, bool editor) { return new Island(child, editor); }

// --- ShellResizeHandle ---

ShellResizeHandle::ShellResizeHandle(Qt::Orientation axis, std::function<void(double)> onDrag, QWidget* parent)
    : QWidget(parent), axis_(axis), onDrag_(std::move(onDrag)) {
    if (axis_ == Qt::Vertical) {
        setFixedWidth(grosor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        setCursor(Qt::SizeHorCursor);
    } else {
        setFixedHeight(grosor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::SizeVerCursor);
    }
}

void ShellResizeHandle::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void ShellResizeHandle::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void ShellResizeHandle::mousePressEvent(QMouseEvent* e) {
    pressed_ = e->button() == Qt::LeftButton;
    dragging_ = false;
    pressAt_ = last_ = e->globalPosition();
}

void ShellResizeHandle::mouseMoveEvent(QMouseEvent* e) {
    if (!pressed_) return;
    const QPointF now = e->globalPosition();
    if (!dragging_ && (now - pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
    if (!dragging_) {
        dragging_ = true;
        last_ = pressAt_;
    }
    const double delta = axis_ == Qt::Vertical ? now.x() - last_.x() : now.y() - last_.y();
    last_ = now;
    if (delta != 0 && onDrag_) onDrag_(delta);
}

void ShellResizeHandle::mouseReleaseEvent(QMouseEvent* e) {
    const bool wasClick = pressed_ && !dragging_;
    pressed_ = false;
    dragging_ = false;
    if (wasClick) passClickThrough(e);
}

void ShellResizeHandle::passClickThrough(QMouseEvent* release) {
    QWidget* host = parentWidget();
    if (!host) return;
    // Find what lies behind the strip at the click's point, then replay the click there.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    const QPoint inHost = mapTo(host, release->position().toPoint());
    QWidget* behind = host->childAt(inHost);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    if (!behind || behind == this) behind = host;
    const QPointF local = behind->mapFrom(host, inHost);
    const QPointF global = release->globalPosition();
    QMouseEvent press(QEvent::MouseButtonPress, local, global, release->button(), release->button() | release->buttons(),
                      release->modifiers());
    QMouseEvent up(QEvent::MouseButtonRelease, local, global, release->button(), release->buttons(), release->modifiers());
    QApplication::sendEvent(behind, &press);
    QApplication::sendEvent(behind, &up);
}

void ShellResizeHandle::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(hovered_ ? vx.textFaint : vx.border);
    const QSizeF grip = axis_ == Qt::Vertical ? QSizeF(3, 38) : QSizeF(38, 3);
    const QRectF r(QPointF(width() / 2.0 - grip.width() / 2, height() / 2.0 - grip.height() / 2), grip);
    p.drawRoundedRect(r, 2, 2);
}

// --- Dot ---

Dot::Dot(QColor color, bool glow, QWidget* parent) : QWidget(parent), color_(std::move(color)), glow_(glow) {
    // Room for the halo around the 7 px circle.
    setFixedSize(glow_ ? 19 : 7, glow_ ? 19 : 7);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Dot::setColor(QColor color) {
    color_ = std::move(color);
    update();
}

void Dot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(width() / 2.0, height() / 2.0);
    if (glow_) {
        QRadialGradient g(c, 9.5);
        QColor inner = color_;
        inner.setAlphaF(0.55f);
        QColor outer = color_;
        outer.setAlphaF(0);
        g.setColorAt(0.3, inner);
        g.setColorAt(1.0, outer);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(c, 9.5, 9.5);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(c, 3.5, 3.5);
}

// --- DropTarget ---

DropTarget::DropTarget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dropTarget"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

QString DropTarget::text() const {
    return tr2(this, "Drop to import collections and environments", "Suelta para importar colecciones y ambientes");
}

void DropTarget::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    const QColor accent = accentOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor veil = vx.bg;
    veil.setAlphaF(0.72);
    p.fillRect(rect(), veil);
    const QRectF box = QRectF(rect()).adjusted(12, 12, -12, -12);
    QPen pen(accent, 2, Qt::DashLine);
    p.setPen(pen);
    p.setBrush(vx.accentTint);
    p.drawRoundedRect(box, 14, 14);
    p.setPen(accent);
    p.setFont(uiFont(16, 600));
    p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, text());
}

}  // namespace tolvex
