#pragma once
// A check box with its label as one click target, for option rows of dialogs. The row keeps no
// value of its own: a click reports the opposite of the shown value and the owner sets the new
// one with `setValue`.
#include <QWidget>
#include <functional>

class QLabel;

namespace tolvex {

class DsCheckbox;

class DsCheckRow : public QWidget {
    Q_OBJECT
public:
    DsCheckRow(const QString& label, bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    void setValue(bool value);
    bool value() const { return value_; }
    DsCheckbox* box() const { return box_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void recolor();
    bool value_;
    std::function<void(bool)> onChanged_;
    DsCheckbox* box_;
    QLabel* label_;
};

}  // namespace tolvex
