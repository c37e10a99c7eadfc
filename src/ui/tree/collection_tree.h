#pragma once
// The collection tree of the Collections panel: paints the flat rows of `buildTreeRows` with a
// fixed height, so only the rows in view cost anything; clicks open, a secondary click shows the
// row's menu, and rows are dragged onto each other to move items and reorder collections.
#include <QAbstractScrollArea>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"

#include "ui/tree/tree_drag.h"
#include "ui/tree/tree_menu.h"
#include "ui/tree/tree_rows.h"
#include "ui/widgets/ds_menu.h"

class QPropertyAnimation;
class QVariantAnimation;

namespace tolvex {

class AppState;

// The label that follows the pointer while a row is dragged.
class TreeDragLabel : public QWidget {
    Q_OBJECT
public:
    TreeDragLabel(const TreeRow& row, QWidget* parent);
    QString text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Glyph icon_;
    QString text_;
};

class CollectionTree : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 26;
    static constexpr int kPadLeft = 6;
    static constexpr int kPadTop = 2;
    static constexpr int kPadRight = 6;
    static constexpr int kPadBottom = 24;
    static constexpr int kRevealMs = 220;
    static constexpr int kLongPressMs = 500;
    static constexpr int kChevronMs = 160;

    explicit CollectionTree(AppState& state, QWidget* parent = nullptr);
    ~CollectionTree() override;

    const TreeRows& rows() const { return rows_; }
    // Builds the rows from the state again and runs the pending reveal.
    void rebuild();
    // How many times the rows were built (rebuilds are observable in tests).
    int buildCount() const { return builds_; }

    // The centred text shown instead of rows; empty while rows are shown.
    QString emptyText() const;
    // The row under a point of the viewport, or -1.
    int rowAt(QPoint viewportPos) const;
    // A row's rectangle in viewport coordinates.
    QRect rowRect(int index) const;
    int hoveredRow() const { return hovered_; }

    // What a click on the row does.
    void clickRow(int index);
    // The menu entries of a row, in order, with their labels in the current language.
    std::vector<DsMenuItem> menuItems(int index) const;
    // Opens the row's menu at a point of the viewport and runs the chosen entry.
    void openMenu(int index, QPoint viewportPos);

    // ---- drag and drop ----
    bool dragging() const { return drag_.has_value(); }
    int dragRow() const { return dragRow_; }
    // The row that shows a drop zone now, and the zone; -1 and none while no zone is shown.
    int zoneRow() const { return zoneRow_; }
    std::optional<DropAt> zone() const { return zone_; }
    TreeDragLabel* dragLabel() const { return label_; }

    // ---- reveal ----
    int lastRevealTick() const { return lastReveal_; }
    // The scroll position the last reveal moved to (-1 when none moved).
    int revealTarget() const { return revealTarget_; }
    // Ends running animations at their end values.
    void finishAnimations();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateScrollRange();
    void maybeReveal();
    void paintRow(QPainter& p, int index, const QRect& rect);
    void paintEmpty(QPainter& p);
    void startDrag(int row, QPoint viewportPos);
    void dragMove(QPoint viewportPos);
    void finishDrag(QPoint viewportPos, bool drop);
    void setHovered(int row);

    AppState& state_;
    TreeRows rows_;
    int builds_ = 0;
    int hovered_ = -1;
    int lastReveal_ = -1;
    int revealTarget_ = -1;
    QPropertyAnimation* scrollAnim_ = nullptr;
    // The chevron of the node the user toggled turns over 160 ms.
    QVariantAnimation* chevronAnim_ = nullptr;
    std::string chevronKey_;

    // Press and drag.
    int pressRow_ = -1;
    QPoint pressPos_;
    // A press held still this long opens the row's menu, as a secondary click does.
    std::unique_ptr<TimerHandle> longPress_;
    std::optional<TreeDrag> drag_;
    TreeRow dragSource_;
    int dragRow_ = -1;
    int zoneRow_ = -1;
    std::optional<DropAt> zone_;
    QPointer<TreeDragLabel> label_;
};

}  // namespace tolvex
