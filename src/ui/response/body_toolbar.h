#pragma once
// The pieces of the body view's toolbar: the segmented view pills and the JSON filter field.
#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <vector>

namespace tolvex {

class DsIconButton;

class ViewPills : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QString label;
        std::function<void()> onTap;
        bool selected = false;
    };
    explicit ViewPills(QWidget* parent = nullptr);
    void setItems(std::vector<Item> items);
    const std::vector<Item>& items() const { return items_; }
    // Taps a pill as a click does.
    void tap(int index);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::vector<QRectF> pillRects() const;
    std::vector<Item> items_;
};

// The filter field: typed text is applied only on Enter; the clear mark shows while a filter is
// applied. Sized 230 px, or flexibly between 90 and 230 px in a narrow toolbar.
class FilterBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWide = 230;
    static constexpr int kMin = 90;

    FilterBox(std::function<void(const QString&)> onSubmit, std::function<void()> onClear, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    void setApplied(bool applied);
    bool applied() const { return applied_; }
    void setNarrow(bool narrow);
    bool narrow() const { return narrow_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* field_;
    DsIconButton* clear_;
    bool applied_ = false;
    bool narrow_ = false;
};

}  // namespace tolvex
