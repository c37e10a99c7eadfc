#pragma once
// Where a pop-up surface goes next to its anchor inside the window (all in window coordinates).
#include <QRectF>
#include <QSizeF>

namespace tolvex {

struct Placement {
    double left = 0;
    bool above = false;
    double maxHeight = 0;
    // Below: the surface's top edge; above: its bottom edge.
    double edge = 0;
    // The rectangle of a surface of the given content height (capped at maxHeight).
    QRectF rect(double width, double contentHeight) const;
};

// The searchable menu: aligned to the anchor's left (its right when it would overflow), below
// unless under 220 px are free there and more above; 120..360 high; 4 px from the anchor.
Placement searchableMenuPlacement(const QRectF& anchor, const QSizeF& window, double width);
// The anchored popover: aligned to the anchor's right, below unless under 260 px are free there
// and more above; 160..640 high; 6 px from the anchor.
Placement popoverPlacement(const QRectF& anchor, const QSizeF& window, double width);
// The plain pop-up menu of a dropdown field: under the field (6 px below), flipped above when
// it does not fit, kept 8 px inside the window.
Placement dropdownMenuPlacement(const QRectF& anchor, const QSizeF& window, double width, double contentHeight);

}  // namespace tolvex
