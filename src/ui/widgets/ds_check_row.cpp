/*
 * Joins a check box and a wrapping text label into one row that reports clicks on either through
 * the same callback. A click leaves value_ untouched; setValue stores the new value and hands it
 * to the box, which keeps a copy, so that both propose the same opposite value next time.
 */
#include "ui/widgets/ds_check_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_inputs.h"

namespace tolvex {

DsCheckRow::DsCheckRow(const QString& label, bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent), value_(value), onChanged_(std::move(onChanged)) {
    setObjectName(QStringLiteral("checkRow"));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(10);
    // onChanged_ is looked up at click time, and an empty callback makes the click do nothing.
    box_ = new DsCheckbox(value_, [this](bool v) { if (onChanged_) onChanged_(v); }, 16, false, this);
    row->addWidget(box_, 0, Qt::AlignTop);
    label_ = new QLabel(label, this);
    label_->setObjectName(QStringLiteral("checkRowLabel"));
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(uiFont(13));
    // Clicks on the text belong to the row.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label_, 1);
    recolor();
}

void DsCheckRow::setValue(bool value) {
    value_ = value;
    box_->setValue(value);
}

void DsCheckRow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onChanged_) onChanged_(!value_);
}

void DsCheckRow::changeEvent(QEvent* e) {
    // recolor() changes the label's palette, not the row's, so it does not trigger this branch
    // again.
    if (e->type() == QEvent::PaletteChange) recolor();
    QWidget::changeEvent(e);
}

void DsCheckRow::recolor() {
    QPalette p = label_->palette();
    p.setColor(QPalette::WindowText, Vx::of(this).text);
    label_->setPalette(p);
}

}  // namespace tolvex
