/*
 * Retires widgets through the event loop, readies hidden ones ahead of their first show, and
 * empties layouts without deleting the widgets to keep.
 */
#include "ui/widgets/row_views.h"

#include <algorithm>

namespace tolvex {

void discardWidget(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    widget->setProperty(kDiscardedProperty, true);
    widget->deleteLater();
}

void prepareHidden(QWidget* widget) {
    if (!widget || widget->isVisible()) return;
    widget->ensurePolished();
    (void)widget->sizeHint();
    (void)widget->minimumSizeHint();
}

void clearLayout(QLayout* layout, std::initializer_list<QWidget*> keep) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            if (std::find(keep.begin(), keep.end(), w) == keep.end()) discardWidget(w);
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner, keep);
        }
        // takeAt hands the item over. For a nested layout the item is the layout itself, so it
        // must be emptied first.
        delete item;
    }
}

}  // namespace tolvex
