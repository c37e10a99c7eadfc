#pragma once
// Design-system push buttons: `DsButton`, the square `DsIconButton` and the header `DsCloseX`.
// They react to the pointer only (no keyboard focus). An action may return a pending task; the
// button is busy until the task completes and refuses presses meanwhile.
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>
#include <type_traits>

#include <qcoro/qcorotask.h>

#include "ui/icons/vx_icons.h"

namespace tolvex {

// A button's action: a plain callable, or one that returns a pending `QCoro::Task<void>`.
class DsAction {
public:
    DsAction() = default;
    DsAction(std::nullptr_t) {}
    template <typename F, typename = std::enable_if_t<std::is_invocable_v<F&>>>
    DsAction(F f) {
        if constexpr (std::is_same_v<std::invoke_result_t<F&>, QCoro::Task<void>>) {
            pending_ = std::move(f);
        } else {
            plain_ = [f = std::move(f)]() mutable { f(); };
        }
    }
    explicit operator bool() const { return plain_ || pending_; }
    // Runs the action; a pending result is handed back to the caller.
    std::optional<QCoro::Task<void>> run() const;

private:
    std::function<void()> plain_;
    std::function<QCoro::Task<void>()> pending_;
};

// The shared pointer-only behaviour: hover flag, tap on release inside, the busy flag.
class DsPressable : public QWidget {
    Q_OBJECT
public:
    explicit DsPressable(QWidget* parent = nullptr);

    void setAction(DsAction action);
    bool hasAction() const { return static_cast<bool>(action_); }
    bool hovered() const { return hovered_; }
    bool busy() const { return busy_; }
    // Whether a tap would run the action now.
    virtual bool interactive() const { return hasAction() && !busy_; }
    // Runs the action as a tap does (nothing when not interactive).
    void tap();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void refreshCursor();
    virtual void busyChanged() {}

private:
    DsAction action_;
    bool hovered_ = false;
    bool busy_ = false;
    bool pressed_ = false;
};

enum class DsButtonVariant { primary, danger, secondary, ghost };

class DsButton : public DsPressable {
    Q_OBJECT
public:
    struct Options {
        DsButtonVariant variant = DsButtonVariant::primary;
        std::optional<Glyph> icon;
        bool fullWidth = false;
        double height = 34;
        bool loading = false;
    };
    DsButton(const QString& label, DsAction action, Options options, QWidget* parent = nullptr);
    DsButton(const QString& label, DsAction action, QWidget* parent = nullptr)
        : DsButton(label, std::move(action), Options{}, parent) {}

    void setLabel(const QString& label);
    QString label() const { return label_; }
    void setOptions(const Options& options);
    const Options& options() const { return options_; }
    void setLoading(bool loading);

    bool interactive() const override { return DsPressable::interactive() && !options_.loading; }
    bool showsSpinner() const { return options_.loading || busy(); }
    double drawnOpacity() const { return interactive() ? 1.0 : 0.5; }
    QColor fillColor() const;
    QColor inkColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void busyChanged() override;

private:
    void syncSpinner();
    QString label_;
    Options options_;
    QVariantAnimation spin_;
};

class DsIconButton : public DsPressable {
    Q_OBJECT
public:
    struct Options {
        QString tooltip;
        double iconSize = 16;
        double boxSize = 28;
        bool active = false;
        std::optional<QColor> color;
    };
    DsIconButton(Glyph icon, DsAction action, Options options, QWidget* parent = nullptr);
    DsIconButton(Glyph icon, DsAction action, QWidget* parent = nullptr)
        : DsIconButton(std::move(icon), std::move(action), Options{}, parent) {}

    void setIcon(Glyph icon);
    void setOptions(const Options& options);
    const Options& options() const { return options_; }
    QColor iconColor() const;
    QColor fillColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void busyChanged() override { update(); }

private:
    Glyph icon_;
    Options options_;
};

class DsCloseX : public DsPressable {
    Q_OBJECT
public:
    DsCloseX(DsAction action, const QString& tooltip, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {26, 26}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Paints the design-system spinner arc (300 degrees, rounded ends) turned by `turns` (0..1).
void paintSpinnerArc(QPainter& p, const QRectF& square, double stroke, const QColor& color, double turns);

}  // namespace tolvex
