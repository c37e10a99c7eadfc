#pragma once
// The title row of every docked panel: icon, name and a row of small actions (the panel's own,
// the dock-width toggle in the bottom zone, close or hide), folded into one "More" menu when
// they do not fit.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "state/panels.h"
#include "ui/icons/vx_icons.h"
#include "ui/shell/shell_services.h"

class QHBoxLayout;
class QLabel;

namespace tolvex {

class AppState;

struct PanelAction {
    Glyph icon;
    QString text;
    std::function<void()> handler;  // none: disabled
    bool danger = false;
};

// One header action button: a 30 px square with a 14 px icon.
class HeaderBtn : public QWidget {
    Q_OBJECT
public:
    HeaderBtn(PanelAction action, QWidget* parent = nullptr);
    const PanelAction& action() const { return action_; }
    void setAction(PanelAction action);
    bool enabledAction() const { return static_cast<bool>(action_.handler); }
    QColor iconColor() const;
    QSize sizeHint() const override { return {30, 30}; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    PanelAction action_;
    bool hovered_ = false;
};

class PanelHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 34;

    PanelHeader(AppState& state, const ShellServices& services, Panel panel, QWidget* parent = nullptr);
    Panel panel() const { return panel_; }
    // Reads zone, dock width, terminal session, active tab, workspace and git anew.
    void rebuild();

    // The action list: the panel's own, the dock-width toggle in the bottom zone, close last.
    std::vector<PanelAction> actions() const;
    // The panel's own actions.
    std::vector<PanelAction> acciones() const;
    // Whether the actions go into the "More" menu at `width`.
    bool folds(int width) const;
    bool folded() const { return folded_; }
    // Runs a quick git operation; one at a time across every header.
    QCoro::Task<void> gitQuick(std::string operation, QString successText, bool reloadWorkspace = false);
    static bool gitQuickRunning();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeActions();
    QString t(const char* en, const char* es) const;

    AppState& state_;
    const ShellServices& services_;
    Panel panel_;
    QHBoxLayout* row_;
    QLabel* icon_;
    QLabel* name_;
    QWidget* badge_ = nullptr;
    QWidget* actionsBox_;
    bool folded_ = false;
    int placedFor_ = -1;
};

}  // namespace tolvex
