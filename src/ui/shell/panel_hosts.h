#pragma once
// The building blocks of the dock zones: the view of each dockable panel, the frame of a docked
// panel (header over content), the git and response hosts, and the bottom dock.
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/panels.h"
#include "state/tabs_state.h"
#include "ui/shell/shell_services.h"

class QLabel;
class QStackedLayout;

namespace tolvex {

class AppState;
class PanelHeader;
class RequestTab;
class ShellAnim;
class ShellResizeHandle;

// The view that stands for a dockable panel.
QWidget* panelWidget(AppState& state, const ShellServices& services, Panel panel);

// A docked panel: its header over its view.
class PanelShell : public QWidget {
    Q_OBJECT
public:
    PanelShell(AppState& state, const ShellServices& services, Panel panel, QWidget* parent = nullptr);
    Panel panel() const { return panel_; }
    PanelHeader* header() const { return header_; }
    QWidget* content() const { return content_; }
    void rebuild();

private:
    Panel panel_;
    PanelHeader* header_;
    QWidget* content_;
};

// The git panel, or a hint when the workspace has no repository. A new workspace path gives a
// fresh panel.
class GitHost : public QWidget {
    Q_OBJECT
public:
    GitHost(AppState& state, const ShellServices& services, QWidget* parent = nullptr);
    void rebuild();
    QWidget* panel() const { return panel_; }

private:
    AppState& state_;
    const ShellServices& services_;
    QLabel* hint_;
    QPointer<QWidget> panel_;
    std::string identity_;
};

// The response views of the ten most recently shown request tabs, alive and hidden behind the
// active one; follows the active tab.
class ResponsePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr size_t kRecent = 10;
    ResponsePanel(AppState& state, const ShellServices& services, QWidget* parent = nullptr);
    void rebuild();
    const std::vector<std::shared_ptr<RequestTab>>& recent() const { return recent_; }
    QWidget* viewFor(const RequestTab* tab) const;
    QWidget* visibleView() const;
    bool showsHint() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppState& state_;
    const ShellServices& services_;
    QStackedLayout* stack_;
    QLabel* hint_;
    std::vector<std::shared_ptr<RequestTab>> recent_;
    std::map<const RequestTab*, QPointer<QWidget>> views_;
};

// The bottom dock: the open bottom panel (or the console) under its header, the panels shown
// before kept alive beside it, sliding in and out over 140 ms. While a terminal session exists it
// stays alive at zero height when hidden, so the terminal survives.
class BottomDock : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnimMs = 140;
    BottomDock(AppState& state, const ShellServices& services, QWidget* parent = nullptr);
    ~BottomDock() override;

    // The height (already clamped by the shell), whether it shows, and the largest height the
    // room allows.
    void setInputs(double height, bool shown, double maximum);
    void rebuild();

    // The height it takes in the frame now: the visible part plus the handle while shown.
    int extent() const;
    double visibleHeight() const;
    bool shown() const { return shown_; }
    bool alive() const { return alive_; }
    std::optional<Panel> current() const { return current_; }
    std::vector<Panel> kept() const;
    QWidget* keptView(Panel panel) const;
    PanelHeader* header() const { return header_; }
    ShellResizeHandle* handle() const { return handle_; }
    QWidget* body() const { return body_; }
    void finishAnimation();

Q_SIGNALS:
    // The extent changed (animation step).
    void extentChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    void teardown();

    AppState& state_;
    const ShellServices& services_;
    double height_ = 0;
    double maximum_ = 0;
    bool shown_ = false;
    bool alive_ = false;
    std::optional<Panel> current_;
    ShellResizeHandle* handle_;
    QWidget* body_ = nullptr;
    QWidget* island_ = nullptr;
    PanelHeader* header_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QWidget* stackHost_ = nullptr;
    std::map<Panel, QPointer<QWidget>> kept_;
    std::unique_ptr<ShellAnim> anim_;
};

}  // namespace tolvex
