#pragma once
// The row of open work tabs over the main area: one chip per tab in the order of the tab list
// (pinned first), click to activate, double click to promote or rename, a close button, a context
// menu, dragging to reorder, and scrolling that keeps the active chip in view.
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>

#include "state/tabs_state.h"
#include "ui/shell/shell_services.h"

class QHBoxLayout;
class QScrollArea;

namespace tolvex {

class AppState;
class TabStrip;
class TimerHandle;

class TabChip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDoubleClickMs = 300;
    static constexpr int kLongPressMs = 500;
    static constexpr int kTitleMax = 130;

    TabChip(TabStrip& strip, TabPtr tab, QWidget* parent = nullptr);
    ~TabChip() override;
    const TabPtr& tab() const { return tab_; }
    void refresh();

    // What a click does (activation, then a double click's promotion or rename).
    void onTap();
    // The context menu at a position of the chip.
    void menu(QPoint at);
    // The close button's box in chip coordinates.
    QRect closeRect() const;
    QString shownTitle() const;
    bool active() const;
    bool showsDirtyDot() const { return tab_->dirty(); }
    bool dragging() const { return dragging_; }
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int contentWidth() const;
    TabStrip& strip_;
    TabPtr tab_;
    std::int64_t lastClick_ = 0;
    bool hovered_ = false;
    bool closeHovered_ = false;
    bool pressed_ = false;
    bool dragging_ = false;
    QPoint pressAt_;
    std::unique_ptr<TimerHandle> longPress_;
};

class TabStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 40;

    TabStrip(AppState& state, const ShellServices& services, QWidget* parent = nullptr);
    AppState& state() { return state_; }
    const ShellServices& services() const { return services_; }
    void rebuild();

    TabChip* chipFor(const WorkTab* tab) const;
    std::vector<TabChip*> chips() const;
    QScrollArea* scrollArea() const { return scroll_; }
    // The gap (0 = before the first chip, count = after the last) at an x of the strip's row.
    int gapAt(int rowX) const;
    // A dragged chip dropped at a global position.
    void dropChip(TabChip* chip, QPoint globalPos);
    void dragOver(TabChip* chip, QPoint globalPos);
    // Centres the chip in the strip (animated); nothing when it is not on screen.
    void scrollToChip(TabChip* chip, bool animated = true);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppState& state_;
    const ShellServices& services_;
    QScrollArea* scroll_;
    QWidget* row_;
    QHBoxLayout* rowLayout_;
    std::map<const WorkTab*, QPointer<TabChip>> chips_;
    std::weak_ptr<WorkTab> lastActive_;
    int dropGap_ = -1;
};

}  // namespace tolvex
