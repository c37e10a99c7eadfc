/*
 * Paints a copy glyph that takes the accent colour under the pointer and, on a left click, copies
 * its text and confirms with a toast.
 */
#include "ui/widgets/inline_copy_button.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QPainter>

#include "ui/icons/vx_icons.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {
// sizeHint adds 4, so the widget is 18 px square and paintEvent centres the glyph with (18 - 14) /
// 2 = 2 px around it.
constexpr int kInlineCopyIcon = 14;
}

InlineCopyButton::InlineCopyButton(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    setObjectName(QStringLiteral("inlineCopy"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

// Read at each paint, so the enter and leave handlers only flip hovered_ and ask for a repaint.
QColor InlineCopyButton::iconColor() const { return hovered_ ? accentOf(this) : Vx::of(this).textMuted; }

void InlineCopyButton::copy() {
    QApplication::clipboard()->setText(text_);
    // The same words in both languages, on purpose.
    toast(this, QStringLiteral("Comando copiado"));
}

QSize InlineCopyButton::sizeHint() const { return {kInlineCopyIcon + 4, kInlineCopyIcon + 4}; }

void InlineCopyButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void InlineCopyButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

void InlineCopyButton::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the widget cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) copy();
    QWidget::mouseReleaseEvent(event);
}

void InlineCopyButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF box((width() - kInlineCopyIcon) / 2.0, (height() - kInlineCopyIcon) / 2.0, kInlineCopyIcon,
                     kInlineCopyIcon);
    paintGlyph(p, box, VxIcons::doc_on_doc(), iconColor());
}

}  // namespace tolvex
