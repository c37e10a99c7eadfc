/*
 * Builds a filter field over a scrolling column of rows that a subclass fills. Each edit calls
 * fill(), for which the helpers are made to run in order: clearRows, then addRow or addNoMatches,
 * then endRows. The constructor does not call fill(), so the first rows need a call once the
 * subclass exists.
 */
#include "ui/widgets/filtered_list.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/shared_views.h"

namespace tolvex {

FilteredListBody::FilteredListBody(const QString& hint, int iconSize, const QString& fieldName, QWidget* parent)
    : QWidget(parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto* filterRow = new QHBoxLayout;
    filterRow->setSpacing(6);
    filterRow->addWidget(glyphLabel(VxIcons::search(), iconSize, Vx::of(this).textMuted, this));
    filter_ = new QLineEdit(this);
    filter_->setObjectName(fieldName);
    filter_->setPlaceholderText(hint);
    filter_->setFont(uiFont(13));
    filterRow->addWidget(filter_, 1);
    col->addLayout(filterRow);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget;
    list_ = new QVBoxLayout(inner);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(2);
    scroll->setWidget(inner);
    transparentScroll(scroll);
    col->addWidget(scroll, 1);
    connect(filter_, &QLineEdit::textChanged, this, [this] { fill(); });
}

// A row may be handling the event that led here, so deletion waits for the event loop; hiding
// keeps old rows from showing meanwhile. Stretches have no widget, and takeAt hands over each item
// to delete.
void FilteredListBody::clearRows() {
    while (QLayoutItem* item = list_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

QWidget* FilteredListBody::rowHost() const { return list_->parentWidget(); }

void FilteredListBody::addRow(QWidget* row) { list_->addWidget(row); }

void FilteredListBody::addNoMatches(const QString& objectName, int stretch) {
    auto* empty = new QLabel(tr2(this, "No matches", "Sin coincidencias"), rowHost());
    empty->setObjectName(objectName);
    empty->setAlignment(Qt::AlignCenter);
    QPalette pal = empty->palette();
    pal.setColor(QPalette::WindowText, Vx::of(this).textMuted);
    empty->setPalette(pal);
    list_->addWidget(empty, stretch);
}

// Call it last: later rows would land below the stretch. clearRows removes it, so each refill adds
// it again.
void FilteredListBody::endRows() { list_->addStretch(1); }

}  // namespace tolvex
