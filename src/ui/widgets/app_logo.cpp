/*
 * Paints two small widgets, the logo mark and a dashed button, along with the geometry they need.
 * The logo scales fixed polygons into a rounded tile. The button draws its border by flattening a
 * rounded rectangle, measuring along it and cutting it into the ranges from dashRanges, so the
 * pattern runs evenly round the corners. Colours are looked up at each paint, so a repaint is
 * enough to follow the theme.
 */
#include "ui/widgets/app_logo.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_style.h"

namespace tolvex {

// The widget takes whole pixels, rounded up so nothing is cut: a size of 20.5 gives a 21 by 21
// widget, while painting still uses 20.5.
AppLogo::AppLogo(double size, QWidget* parent) : QWidget(parent), size_(size) {
    setFixedSize(static_cast<int>(std::ceil(size_)), static_cast<int>(std::ceil(size_)));
}

QSize AppLogo::sizeHint() const { return {static_cast<int>(std::ceil(size_)), static_cast<int>(std::ceil(size_))}; }

// Built on the first call and shared afterwards, so the returned reference stays valid.
const std::vector<std::vector<QPointF>>& AppLogo::markPolygons() {
    // A "V" of two leaning blades under a crossbar: the T and V of the name in one mark.
    static const std::vector<std::vector<QPointF>> polys = {
        {{0, 120}, {112, 120}, {210, 392}, {186, 496}, {150, 496}, {0, 150}},
        {{395, 120}, {283, 120}, {214, 310}, {236, 404}, {268, 404}, {395, 150}},
        {{0, 0}, {395, 0}, {395, 78}, {197.5, 96}, {0, 78}},
    };
    return polys;
}

void AppLogo::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size_;
    p.setPen(QPen(vx.border, 0.5));
    p.setBrush(isDarkOf(this) ? Qt::black : Qt::white);
    // The 0.5 pen is centred on the path, so an inset of 0.25 keeps the whole stroke inside the
    // tile.
    p.drawRoundedRect(QRectF(0.25, 0.25, s - 0.5, s - 0.5), 0.22 * s, 0.22 * s);
    // The mark gets a centred box of nearly its own proportions. At s = 100 that is 62 by 78 from
    // (19, 11), and the design point (395, 496) lands on (81, 89).
    const double w = 0.62 * s, h = 0.78 * s;
    const QPointF origin((s - w) / 2, (s - h) / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(accentOf(this));
    for (const auto& poly : markPolygons()) {
        QPolygonF scaled;
        for (const QPointF& pt : poly) scaled << origin + QPointF(pt.x() * w / 395, pt.y() * h / 496);
        p.drawPolygon(scaled);
    }
}

// A length of 16 gives 0 to 4, 7 to 11 and 14 to 16; a length of zero gives nothing.
std::vector<std::pair<double, double>> dashRanges(double length) {
    std::vector<std::pair<double, double>> out;
    for (double d = 0; d < length; d += 7) out.emplace_back(d, d + std::min(4.0, length - d));
    return out;
}

QPainterPath dashedRoundedRect(const QSizeF& size, double radius) {
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), radius, radius);
    QPainterPath dashes;
    for (const QPolygonF& contour : outline.toSubpathPolygons()) {
        // Cumulative lengths along the flattened contour.
        std::vector<double> at(contour.size(), 0);
        // at[i] is the distance from the start to vertex i, which lets a dash position be turned
        // into a segment by comparison.
        for (int i = 1; i < contour.size(); ++i) at[i] = at[i - 1] + QLineF(contour[i - 1], contour[i]).length();
        // A contour with fewer than two points has a total of 0 and so no dashes, which keeps
        // pointAt from reading past its end.
        const double total = at.empty() ? 0 : at.back();
        // Moves `seg` forward only, so distances must be asked in rising order for the same
        // counter. The bound keeps it on the last segment when rounding puts `d` at the very end.
        auto pointAt = [&](double d, int& seg) {
            while (seg + 1 < contour.size() - 1 && at[seg + 1] < d) ++seg;
            const double len = at[seg + 1] - at[seg];
            // Repeated points make a segment of length 0; its start is then used instead of
            // dividing by zero.
            const double t = len > 0 ? (d - at[seg]) / len : 0;
            return contour[seg] + (contour[seg + 1] - contour[seg]) * t;
        };
        int seg = 0;
        for (const auto& [from, to] : dashRanges(total)) {
            dashes.moveTo(pointAt(from, seg));
            // Follow the contour's own vertices inside the dash so corners stay round.
            int k = seg;
            // With vertices at 0, 5, 10 and 15, the dash 7 to 11 starts 2/5 along segment 1,
            // passes the vertex at 10 and ends 1/5 along segment 2.
            while (k + 1 < contour.size() && at[k + 1] < to) {
                dashes.lineTo(contour[k + 1]);
                ++k;
            }
            // The end is found with a copy, so `seg` stays at the start of this dash for the next
            // one to go on from.
            int endSeg = seg;
            dashes.lineTo(pointAt(to, endSeg));
        }
    }
    return dashes;
}

DashedButton::DashedButton(Glyph icon, const QString& label, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), icon_(std::move(icon)), label_(label), onTap_(std::move(onTap)) {
    setFixedHeight(32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(label);
}

QSize DashedButton::sizeHint() const {
    const QFontMetricsF fm(uiFont(12.5, 500));
    // Icon 16, gap 7 and 24 of side space; paintEvent subtracts the same numbers, so they must
    // change together.
    return {static_cast<int>(std::ceil(fm.horizontalAdvance(label_) + 16 + 7 + 24)), 32};
}

void DashedButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void DashedButton::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void DashedButton::mouseReleaseEvent(QMouseEvent* e) {
    // Acts on release, and only inside the button, so dragging off before letting go cancels the
    // tap. An empty callback is allowed.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
}

void DashedButton::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    const QColor accent = accentOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The tint goes down first, so the dashes and the label are drawn over it.
    if (hovered_) {
        p.setPen(Qt::NoPen);
        p.setBrush(vx.accentTint);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    p.setPen(QPen(hovered_ ? accent : vx.borderStrong, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(dashedRoundedRect(size(), 8));
    const QColor ink = hovered_ ? accent : vx.textMuted;
    const QFont font = uiFont(12.5, 500);
    const QFontMetricsF fm(font);
    // A width of 200 leaves 153 for the label; the lower bound of 0 covers a button narrower than
    // its fixed parts.
    const QString text = fm.elidedText(label_, Qt::ElideRight, std::max(0.0, width() - 16.0 - 7 - 24));
    const double cw = 16 + 7 + fm.horizontalAdvance(text);
    // Icon and label are centred as one group. With 60 of text in 200, cw is 83, the icon starts
    // at 58.5 and the text 23 further on.
    const double x = (width() - cw) / 2;
    paintGlyph(p, QRectF(x, height() / 2.0 - 8, 16, 16), icon_, ink);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(x + 23, 0, fm.horizontalAdvance(text) + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text);
}

}  // namespace tolvex
