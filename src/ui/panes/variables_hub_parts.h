#pragma once
// Small views the columns of the Variables panel share, and the dialogs and panes beside it.
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace tolvex {

class ElidedLine;
struct Glyph;

// A read-only variable row: a dot, the name in its column and the value in the rest, each cut
// with an ellipsis; when the row is too narrow for the value to keep its least room, the value
// moves to a line of its own under the name. The two never overlap. Children: "hubVarName",
// "hubVarValue" and, for a secret, the lock "hubVarLock".
class HubVarLine : public QWidget {
public:
    HubVarLine(const QColor& dot, const QString& name, const QString& value, bool locked, int rowHeight,
               QWidget* parent);
    bool wrapped() const { return wrapped_; }
    // The row's height at a width: one line, or two when the value moves under the name.
    int heightAt(int width) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool wrapsAt(int width) const;
    void place();

    int rowHeight_;
    bool wrapped_ = false;
    QWidget* dot_ = nullptr;
    ElidedLine* name_ = nullptr;
    ElidedLine* value_ = nullptr;
    QWidget* lock_ = nullptr;
};

QLabel* hubText(const QString& text, const QColor& colour, double size, QWidget* parent, int weight = 400);
QWidget* hubDivider(QWidget* parent);
// The scope code in a small accent badge, then the subtitle.
QWidget* hubBadgeHeader(const QString& code, const QString& subtitle, QWidget* parent);
// A frameless scroll area; `inner` receives the column inside it.
QScrollArea* hubScroll(QWidget* parent, QVBoxLayout*& inner);
// The one place a column reports a failed write.
void hubToastError(QPointer<QWidget> context, const std::string& error);

}  // namespace tolvex
