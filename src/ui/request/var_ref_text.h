#pragma once
// A read-only line of monospaced text in which every `{{reference}}` is drawn as a chip coloured
// by its variable's state; resting the pointer on a chip opens the value card. It follows the
// environment state.
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "ui/request/var_line_edit.h"

namespace tolvex {

class VarRefText : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHoverDelayMs = 300;

    struct Chip {
        QRectF box;
        QString text;  // as written, braces included
        std::string name;
        QColor colour;
    };

    // `stateOf` judges the references (none: every chip in the accent colour); `collectionId`
    // is the scope the value card opens in.
    VarRefText(const QString& text, std::string collectionId, QWidget* parent = nullptr);

    void setStateFn(VarStateFn fn);
    const QString& text() const { return text_; }
    // The chips as laid out at the current width.
    std::vector<Chip> chips() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Piece {
        QString text;
        bool chip = false;
        std::string name;
    };
    std::vector<Piece> pieces() const;
    void hoverFired();

    QString text_;
    std::string collectionId_;
    VarStateFn stateOf_;
    int hovered_ = -1;
    std::unique_ptr<TimerHandle> hoverTimer_;
};

}  // namespace tolvex
