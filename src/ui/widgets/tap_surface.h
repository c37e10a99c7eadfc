#pragma once
// A painted control that lights up under the pointer and acts on a left click released inside it.
#include <QWidget>

class QEnterEvent;
class QMouseEvent;

namespace tolvex {

class TapSurface : public QWidget {
public:
    explicit TapSurface(QWidget* parent = nullptr);
    bool hovered() const { return hovered_; }

protected:
    // A left click released inside the control.
    virtual void tapped() = 0;

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool hovered_ = false;
};

}  // namespace tolvex
