/*
 * Values reach these widgets through constructors and `setValue`, and user changes leave through
 * the `std::function` given at construction. The dropdown is split in two: a plain base works on
 * labels and indices, and a template on top turns indices into typed values and back, with -1
 * standing for no selection. Toggle, expandable, progress bar and spinner hold their animations as
 * direct members, so an animation can't outlive its widget.
 */
#pragma once
// Design-system inputs and progress: dropdown, checkbox, switch, expandable section, progress
// bar and spinner. Inputs show the caller's value and report changes; they keep none of their own.
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "ui/icons/vx_icons.h"

namespace tolvex {

// Qt's moc does not accept `Q_OBJECT` in a class template, so everything that does not depend on
// the value type sits in this plain class and `DsDropdown` adds the typed part.
class DsDropdownBase : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QString label;
        std::optional<Glyph> icon;
    };
    DsDropdownBase(std::vector<Item> items, int current, std::function<void(int)> onIndex, double height, bool fullWidth,
                   QWidget* parent = nullptr);
    int currentIndex() const { return current_; }
    void setCurrentIndex(int i);
    // Needs `current_` to be -1 or a valid index into `items_`; -1 gives an empty label.
    QString shownLabel() const { return current_ >= 0 ? items_[current_].label : QString(); }
    // Labels keep the order of `items_`, so a position in this list is also an index for `choose`.
    QStringList itemLabels() const {
        QStringList out;
        for (const Item& i : items_) out << i.label;
        return out;
    }
    // Opens the menu of the items (as a click does).
    void openMenu();
    // Picks an item as a choice in the menu does: the change callback runs.
    void choose(int index);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::vector<Item> items_;
    // -1 while nothing is selected, otherwise a position in `items_`.
    int current_;
    std::function<void(int)> onIndex_;
    double height_;
};

template <typename T>
struct DsDropdownItem {
    T value;
    QString label;
    std::optional<Glyph> icon;
};

// `T` must be copyable and have `==`: the callback keeps copies of the values, and `indexOf`
// compares them.
template <typename T>
class DsDropdown : public DsDropdownBase {
public:
    // The base is built before `items_`, so it reads the `items` parameter while that is still
    // whole; the move into the member comes last. The lambda holds its own copy of the list and
    // can turn an index into a value without touching this object. An empty `onSelected` is
    // handled inside the lambda, so the base receives a callable either way.
    DsDropdown(const T& current, std::vector<DsDropdownItem<T>> items, std::function<void(const T&)> onSelected,
               double height = 32, bool fullWidth = true, QWidget* parent = nullptr)
        : DsDropdownBase(toItems(items), indexOf(items, current),
                         [items, onSelected](int i) { if (onSelected) onSelected(items[i].value); }, height, fullWidth,
                         parent),
          items_(std::move(items)) {}
    // A value that is not in the list is passed on as index -1, the same as no selection.
    void setValue(const T& v) { setCurrentIndex(indexOf(items_, v)); }

private:
    static std::vector<Item> toItems(const std::vector<DsDropdownItem<T>>& s) {
        std::vector<Item> out;
        for (const auto& x : s) out.push_back({x.label, x.icon});
        return out;
    }
    // Linear search in which the first match wins: with values a, b, b, looking up b gives 1.
    static int indexOf(const std::vector<DsDropdownItem<T>>& s, const T& v) {
        for (size_t i = 0; i < s.size(); ++i)
            if (s[i].value == v) return static_cast<int>(i);
        return -1;
    }
    std::vector<DsDropdownItem<T>> items_;
};

class DsCheckbox : public QWidget {
    Q_OBJECT
public:
    DsCheckbox(bool value, std::function<void(bool)> onChanged = {}, double size = 16, bool mixed = false,
               QWidget* parent = nullptr);
    void setValue(bool value, bool mixed = false);
    // A mixed box looks checked even while `value_` is false, so this is not a way to read the
    // value.
    bool checkedLook() const { return value_ || mixed_; }
    bool hovered() const { return hovered_; }
    QColor outlineColor() const;
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool value_;
    bool mixed_;
    std::function<void(bool)> onChanged_;
    double size_;
    bool hovered_ = false;
};

class DsToggle : public QWidget {
    Q_OBJECT
public:
    DsToggle(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    void setValue(bool value);
    bool value() const { return value_; }
    // A toggle whose "on" is a risk shows it in the danger red rather than the accent.
    void setDanger(bool danger);
    bool danger() const { return danger_; }
    QSize sizeHint() const override { return {34, 18}; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool value_;
    bool danger_ = false;
    std::function<void(bool)> onChanged_;
    QVariantAnimation anim_;  // 0 = off, 1 = on
};

class DsExpandable : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QWidget* leading = nullptr;
        QWidget* trailing = nullptr;
        bool initiallyOpen = false;
    };
    DsExpandable(const QString& title, std::vector<QWidget*> content, Options options, QWidget* parent = nullptr);
    bool isOpen() const { return open_; }
    void toggle();
    QWidget* header() const { return header_; }

private:
    bool open_;
    QWidget* header_;
    QWidget* body_;
    QWidget* chevron_;
    QVariantAnimation turn_;
    QVariantAnimation grow_;
};

class DsProgressBar : public QWidget {
    Q_OBJECT
public:
    // An empty optional, the default, is not the same as 0: it means there is no value to show.
    explicit DsProgressBar(std::optional<double> value = std::nullopt, double height = 4, QWidget* parent = nullptr);
    void setValue(std::optional<double> value);
    std::optional<double> value() const { return value_; }
    // Asks the animation itself rather than a separate flag, so the answer can't drift from what
    // is running.
    bool sweeping() const { return sweep_.state() == QAbstractAnimation::Running; }
    // The filled part for the current value or sweep position, in widget coordinates (before
    // clipping to the bar).
    QRectF filledRect() const;
    // The sweep's horizontal alignment at time t in 0..1 (-1: left edges meet; +1: right edges).
    static double sweepAlignment(double t) { return 3.2 * t - 1.6; }
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void syncSweep();
    std::optional<double> value_;
    double height_;
    // `sweepAlignment` maps time 0 to -1.6, 0.5 to 0 and 1 to 1.6, so a sweep begins before the
    // left edges meet and ends after the right edges have met.
    QVariantAnimation sweep_;
};

class DsSpinner : public QWidget {
    Q_OBJECT
public:
    explicit DsSpinner(double size = 16, double stroke = 2, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    double size_;
    double stroke_;
    QVariantAnimation spin_;
};

}  // namespace tolvex
