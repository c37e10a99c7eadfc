#pragma once
// The anchored popover: arbitrary content in a floating panel next to its anchor, on the
// overlay layer. The content may close it with a value through the function it is built with.
#include <QVariant>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

namespace tolvex {

using PopoverClose = std::function<void(const QVariant&)>;
using PopoverBuilder = std::function<QWidget*(PopoverClose close)>;

// Answers the value the content closed with, or an invalid QVariant (dismissed, or no laid-out
// anchor).
QCoro::Task<QVariant> showAnchoredPopover(QWidget* anchor, PopoverBuilder builder, double width);

}  // namespace tolvex
