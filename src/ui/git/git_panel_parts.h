#pragma once
// The small pieces the git panel's tabs share: the dashed footer button and its strip, the
// section header with its select-all box, a small text action, the colour of a change's code.
#include <QWidget>

#include <functional>
#include <optional>

#include "services/git/git_records.h"
#include "ui/icons/vx_icons.h"

class QLabel;
class QPainter;

namespace tolvex {

class DsCheckbox;
class DsTabController;

// Strokes the dashed outline of a rounded rectangle: 1 px, dashes of 4 px every 7 px.
void paintDashedRoundedRect(QPainter& p, const QSizeF& size, const QColor& color, double radius = 8);

// The footer's button: dashed and muted at rest, accent-tinted under the pointer; no action
// disables it.
class DashedFooterButton : public QWidget {
    Q_OBJECT
public:
    DashedFooterButton(Glyph icon, const QString& label, std::function<void()> action, QWidget* parent = nullptr);
    bool enabledAction() const { return static_cast<bool>(action_); }
    QString label() const { return label_; }
    void tap();
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Glyph icon_;
    QString label_;
    std::function<void()> action_;
    bool hovered_ = false;
};

// The strip at the bottom of a tab that holds one footer button.
QWidget* gitFooterAction(Glyph icon, const QString& label, std::function<void()> action, QWidget* parent);

// A section title in capitals, with a select-all box when the section has paths.
class GitSectionHeader : public QWidget {
    Q_OBJECT
public:
    // `toggle` none: the box is disabled.
    GitSectionHeader(const QString& title, std::optional<QColor> color, int paths, int selected,
                     std::function<void(bool)> toggle, QWidget* parent = nullptr);
    DsCheckbox* checkbox() const { return box_; }
    bool allSelected() const { return all_; }
    // Taps the box as a click does.
    void tapBox();

private:
    DsCheckbox* box_ = nullptr;
    bool all_ = false;
    std::function<void(bool)> toggle_;
};

// A small coloured text that acts on a click; without an action it is faded and inert.
class GitTextAction : public QWidget {
    Q_OBJECT
public:
    GitTextAction(const QString& label, QColor color, std::function<void()> action, QWidget* parent = nullptr);
    QString label() const { return label_; }
    bool active() const { return static_cast<bool>(action_); }
    void tap();
    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    QColor color_;
    std::function<void()> action_;
    bool pressed_ = false;
};

// The panel's tab bar: four equal tabs 3 px apart; the selected one filled.
class GitTabBar : public QWidget {
    Q_OBJECT
public:
    GitTabBar(QStringList labels, DsTabController* controller, QWidget* parent = nullptr);
    const QStringList& labels() const { return labels_; }
    DsTabController* controller() const { return controller_; }
    QRectF tabRect(int index) const;
    QSize sizeHint() const override { return {240, 28}; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList labels_;
    DsTabController* controller_;
};

// A wrapping text in `textMuted` at a size.
QLabel* gitMutedText(const QString& text, double px, QWidget* parent);

// The colour of a change's short code: conflicts red, new green, deleted red, modified amber.
QColor gitCodeColor(const GitChange& change, const QWidget* w);

}  // namespace tolvex
