#pragma once
// Small views the columns of the Variables panel share, and the dialogs and panes beside it.
#include <QColor>
#include <QPointer>
#include <QString>

#include <string>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace tolvex {

struct Glyph;

// Monospaced 12 px, one line with an ellipsis.
QLabel* hubMonoLabel(const QString& text, const QColor& colour, int weight, QWidget* parent);
QLabel* hubText(const QString& text, const QColor& colour, double size, QWidget* parent, int weight = 400);
QWidget* hubDivider(QWidget* parent);
// The scope code in a small accent badge, then the subtitle.
QWidget* hubBadgeHeader(const QString& code, const QString& subtitle, QWidget* parent);
// A frameless scroll area; `inner` receives the column inside it.
QScrollArea* hubScroll(QWidget* parent, QVBoxLayout*& inner);
// The one place a column reports a failed write.
void hubToastError(QPointer<QWidget> context, const std::string& error);

}  // namespace tolvex
