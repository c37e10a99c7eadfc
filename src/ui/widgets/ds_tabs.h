#pragma once
// Tab-like selectors and the list row: `DsTabs` (pills bound to a tab controller),
// `DsSegmented` (a segmented selector over fixed values) and `DsListRow`.
#include <QFont>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "ui/icons/vx_icons.h"

namespace tolvex {

// The selected index of a set of tabs; views that show the tabs listen to `changed`.
class DsTabController : public QObject {
    Q_OBJECT
public:
    explicit DsTabController(int length, QObject* parent = nullptr) : QObject(parent), length_(length) {}
    int index() const { return index_; }
    int length() const { return length_; }
    void setIndex(int index);
    // The controller of the nearest enclosing tab scope: a widget above `w` that carries one
    // (see `setScope`), or none.
    static DsTabController* scopeOf(const QWidget* w);
    // Makes `host` a tab scope for the views below it.
    void setScope(QWidget* host);

Q_SIGNALS:
    void changed(int index);

private:
    int length_;
    int index_ = 0;
};

class DsTabs : public QWidget {
    Q_OBJECT
public:
    // Without a controller, the one of the enclosing tab scope is used (looked up again whenever
    // the widget is re-parented).
    DsTabs(QStringList labels, DsTabController* controller = nullptr, bool scrollable = false, QWidget* parent = nullptr);

    DsTabController* controller() const { return listened_; }
    // Renames one pill (a label that carries a count).
    void setLabel(int index, const QString& label);
    const QStringList& labels() const { return labels_; }
    // The pill rectangles in widget coordinates (for hit tests and tests).
    std::vector<QRectF> pillRects() const;
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void relisten();
    QStringList labels_;
    QPointer<DsTabController> given_;
    QPointer<DsTabController> listened_;
    QMetaObject::Connection conn_;
    bool scrollable_;
    int hovered_ = -1;
};

// The untyped core of `DsSegmented`: segments by index, the current index (-1: none matches).
class DsSegmentedBase : public QWidget {
    Q_OBJECT
public:
    struct Seg {
        QString label;
        std::optional<Glyph> icon;
    };
    DsSegmentedBase(std::vector<Seg> segs, int current, std::function<void(int)> onIndex, double height,
                    QWidget* parent = nullptr);
    int currentIndex() const { return current_; }
    void setCurrentIndex(int i);
    QRectF segmentRect(int i) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::vector<Seg> segs_;
    int current_;
    std::function<void(int)> onIndex_;
    double height_;
};

template <typename T>
struct DsSegment {
    T value;
    QString label;
    std::optional<Glyph> icon;
};

// Shows the caller's current value and reports taps; keeps no selection of its own.
template <typename T>
class DsSegmented : public DsSegmentedBase {
public:
    DsSegmented(std::vector<DsSegment<T>> segments, const T& current, std::function<void(const T&)> onChanged,
                double height = 30, QWidget* parent = nullptr)
        : DsSegmentedBase(toSegs(segments), indexOf(segments, current),
                          [segments, onChanged](int i) { if (onChanged) onChanged(segments[i].value); }, height, parent),
          segments_(std::move(segments)) {}
    void setValue(const T& current) { setCurrentIndex(indexOf(segments_, current)); }

private:
    static std::vector<Seg> toSegs(const std::vector<DsSegment<T>>& s) {
        std::vector<Seg> out;
        for (const auto& x : s) out.push_back({x.label, x.icon});
        return out;
    }
    static int indexOf(const std::vector<DsSegment<T>>& s, const T& v) {
        for (size_t i = 0; i < s.size(); ++i)
            if (s[i].value == v) return static_cast<int>(i);
        return -1;
    }
    std::vector<DsSegment<T>> segments_;
};

class DsListRow : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QWidget* leading = nullptr;
        QString subtitle;  // empty: none
        QWidget* trailing = nullptr;
        bool selected = false;
        std::function<void()> onTap;
        QMargins padding{10, 6, 10, 6};
        // The title's size, and its family when not the interface font's (e.g. monospaced for
        // paths; only the font's families are used).
        double titlePx = 13;
        std::optional<QFont> titleFamily;
    };
    DsListRow(const QString& title, Options options, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return options_.selected; }
    bool hovered() const { return hovered_; }
    QColor fillColor() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Options options_;
    QWidget* title_;
    bool hovered_ = false;
};

}  // namespace tolvex
