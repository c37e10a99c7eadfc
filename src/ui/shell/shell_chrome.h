#pragma once
// What every part of the window frame shares: panel names and icons, the rounded zone
// container, the drag strip between areas and the status dot.
#include <QWidget>
#include <functional>
#include <memory>

#include "l10n/l10n.h"
#include "state/panels.h"
#include "ui/icons/vx_icons.h"

namespace tolvex {

QString panelNombre(Panel panel, const L10n& texts);
Glyph panelIcono(Panel panel);

// The container of a zone: 11 px corners, `surface` for the editor island and `surfaceLow`
// otherwise, a 1 px `border` outline over the content, content clipped to the rounded shape.
class Island : public QWidget {
public:
    Island(QWidget* child, bool editor, QWidget* parent = nullptr);
    ~Island() override;
    // Puts the content in an island made without one. Content made with the island as its
    // parent from the start is not moved between parents (each move re-styles its whole tree).
    void setChild(QWidget* child);
    bool editor() const { return editor_; }
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Corners;
    class Outline;
    bool editor_;
    // The outline's four edges: top, bottom, left, right.
    QWidget* edges_[4];
    std::unique_ptr<Corners> fill_;
    std::unique_ptr<Corners> outlineCorners_;
};

Island* island(QWidget* context, QWidget* child, bool editor = false);

// The 7 px strip between two areas: reports drags along its axis and passes plain clicks on to
// whatever lies behind it. Qt::Vertical is the strip between side-by-side areas (it reports dx).
class ShellResizeHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr int grosor = 7;
    ShellResizeHandle(Qt::Orientation axis, std::function<void(double delta)> onDrag, QWidget* parent = nullptr);
    bool hovered() const { return hovered_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void passClickThrough(QMouseEvent* release);
    Qt::Orientation axis_;
    std::function<void(double)> onDrag_;
    bool hovered_ = false;
    bool pressed_ = false;
    bool dragging_ = false;
    QPointF pressAt_;
    QPointF last_;
    double hoverT_ = 0;
};

// Laid over the whole window while files are dragged over it: the window takes them, and says
// what it does with them. Clicks and drags pass through it.
class DropTarget : public QWidget {
public:
    explicit DropTarget(QWidget* parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A 7 px status dot; with glow, a soft halo of its own colour.
class Dot : public QWidget {
public:
    Dot(QColor color, bool glow = false, QWidget* parent = nullptr);
    void setColor(QColor color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    bool glow_;
};

}  // namespace tolvex
