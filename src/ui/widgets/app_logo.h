#pragma once
// The application's logo mark, the dashed "add" button at the end of editable lists, and the
// dash pattern they share.
#include <QPainterPath>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

#include "ui/icons/vx_icons.h"

namespace tolvex {

class AppLogo : public QWidget {
public:
    explicit AppLogo(double size, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The three polygons of the mark in its 395 × 496 design space.
    static const std::vector<std::vector<QPointF>>& markPolygons();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double size_;
};

// The dash ranges [from, to) along a contour of `length`: dashes of 4, gaps of 3, the last dash
// cut at the contour's end.
std::vector<std::pair<double, double>> dashRanges(double length);
// The outline of a box of `size` as dashes: the rounded rectangle from (0.5, 0.5) to
// (w − 0.5, h − 0.5), each closed contour dashed from its start.
QPainterPath dashedRoundedRect(const QSizeF& size, double radius);

class DashedButton : public QWidget {
    Q_OBJECT
public:
    DashedButton(Glyph icon, const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);
    bool hovered() const { return hovered_; }
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Glyph icon_;
    QString label_;
    std::function<void()> onTap_;
    bool hovered_ = false;
};

}  // namespace tolvex
