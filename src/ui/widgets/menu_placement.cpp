/*
 * Works out on which side of its anchor a pop-up opens, how tall it may grow and which edge stays
 * fixed. The three functions differ in alignment, thresholds and gaps. Each returns a Placement,
 * which rect() turns into a rectangle once the content height is known.
 */
#include "ui/widgets/menu_placement.h"

#include <algorithm>

namespace tolvex {

namespace {

// The lower bound wins if the two ever cross.
double clampEdge(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace

QRectF Placement::rect(double width, double contentHeight) const {
    const double h = std::min(contentHeight, maxHeight);
    // Short content stays next to the anchor: above, with edge 300 and height 100, it spans 200 to
    // 300.
    return above ? QRectF(left, edge - h, width, h) : QRectF(left, edge, width, h);
}

Placement searchableMenuPlacement(const QRectF& anchor, const QSizeF& window, double width) {
    Placement p;
    double left = anchor.left();
    if (left + width > window.width() - 8) left = anchor.right() - width;
    // A window narrower than the menu keeps the menu's left edge at the margin.
    p.left = clampEdge(left, 8, std::max(8.0, window.width() - width - 8));
    const double below = window.height() - anchor.bottom() - 8;
    const double aboveSpace = anchor.top() - 8;
    // In a window 600 px high, an anchor from 420 to 450 leaves 142 below and 412 above, so the
    // menu flips, with maxHeight 360 and edge 416.
    p.above = below < 220 && aboveSpace > below;
    p.maxHeight = std::clamp(p.above ? aboveSpace : below, 120.0, 360.0);
    p.edge = p.above ? anchor.top() - 4 : anchor.bottom() + 4;
    return p;
}

Placement popoverPlacement(const QRectF& anchor, const QSizeF& window, double width) {
    Placement p;
    p.left = clampEdge(anchor.right() - width, 8, std::max(8.0, window.width() - width - 8));
    const double below = window.height() - anchor.bottom() - 8;
    const double aboveSpace = anchor.top() - 8;
    p.above = below < 260 && aboveSpace > below;
    p.maxHeight = std::clamp(p.above ? aboveSpace : below, 160.0, 640.0);
    p.edge = p.above ? anchor.top() - 6 : anchor.bottom() + 6;
    return p;
}

Placement dropdownMenuPlacement(const QRectF& anchor, const QSizeF& window, double width, double contentHeight) {
    Placement p;
    p.left = clampEdge(anchor.left(), 8, std::max(8.0, window.width() - width - 8));
    const double below = window.height() - anchor.bottom() - 6 - 8;
    const double aboveSpace = anchor.top() - 6 - 8;
    // Compares the real content height, not a fixed threshold.
    p.above = contentHeight > below && aboveSpace > below;
    p.maxHeight = std::max(60.0, p.above ? aboveSpace : below);
    p.edge = p.above ? anchor.top() - 6 : anchor.bottom() + 6;
    return p;
}

}  // namespace tolvex
