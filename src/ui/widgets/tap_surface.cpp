/*
 * Turns enter, leave and left-release events into a hover flag with repaints and a call to the
 * subclass's tapped(), skipped when the release lands outside.
 */
#include "ui/widgets/tap_surface.h"

#include <QMouseEvent>

namespace tolvex {

TapSurface::TapSurface(QWidget* parent) : QWidget(parent) { setCursor(Qt::PointingHandCursor); }

void TapSurface::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void TapSurface::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void TapSurface::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tapped();
}

}  // namespace tolvex
