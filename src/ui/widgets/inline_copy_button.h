#pragma once
// A small copy icon at the end of a line that shows a command or a configuration snippet: one
// click puts that exact text on the clipboard and says so with the toast "Comando copiado".
#include <QString>
#include <QWidget>

namespace tolvex {

class InlineCopyButton : public QWidget {
public:
    explicit InlineCopyButton(QString text, QWidget* parent = nullptr);
    QString text() const { return text_; }
    void setText(QString text) { text_ = std::move(text); }
    bool hovered() const { return hovered_; }
    // The icon's colour: the accent under the pointer, else the muted text colour.
    QColor iconColor() const;
    // What a click does.
    void copy();
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    bool hovered_ = false;
};

}  // namespace tolvex
