#pragma once
// The one screen of the main window: top bar, banners, the working row (left stripe, the left
// zone, the editor island, the right zone and the bottom dock) and the status bar. Below a width
// of 900 px the side zones become drawers over the window.
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/panels.h"
#include "state/tabs_state.h"
#include "ui/shell/shell_services.h"

namespace tolvex {

class AppState;
class BottomDock;
class LeftStripe;
class MainArea;
class PanelShell;
class ShellAnim;
class ShellBanners;
class ShellKeys;
class ShellResizeHandle;
class DropTarget;
class StatusBar;
class TopBar;
class Island;

// The island of one side zone: the panel it paints, under its header; made anew when the
// painted panel changes.
class ZoneHost : public QWidget {
    Q_OBJECT
public:
    ZoneHost(AppState& state, const ShellServices& services, QWidget* parent = nullptr);
    void setPanel(std::optional<Panel> panel);
    std::optional<Panel> panel() const { return panel_; }
    PanelShell* panelShell() const { return shell_; }
    void rebuild();

private:
    AppState& state_;
    const ShellServices& services_;
    std::optional<Panel> panel_;
    PanelShell* shell_ = nullptr;
    Island* island_ = nullptr;
};

class Shell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCompactBelow = 900;
    static constexpr int kInset = 7;
    static constexpr int kLeftAnimMs = 140;
    static constexpr int kDrawerAnimMs = 160;

    Shell(AppState& state, ShellServices services, QWidget* parent = nullptr);
    ~Shell() override;

    const ShellServices& services() const { return services_; }
    ShellServices& mutableServices() { return services_; }
    void rebuild();
    bool compact() const { return compact_; }

    // The frame's parts, for the host and for tests.
    MainArea* mainArea() const { return mainArea_; }
    LeftStripe* leftStripe() const { return stripe_; }
    ShellBanners* banners() const { return banners_; }
    TopBar* topBar() const { return topBar_; }
    StatusBar* statusBar() const { return statusBar_; }
    ShellKeys* keys() const { return keys_.get(); }
    BottomDock* bottomDock() const { return dock_; }
    ZoneHost* leftZone() const { return leftHost_; }
    ZoneHost* rightZone() const { return rightHost_; }
    QWidget* editorIsland() const { return editor_; }
    QWidget* leftClip() const { return leftClip_; }
    ShellResizeHandle* leftHandle() const { return leftHandle_; }
    ShellResizeHandle* rightEdge() const { return rightEdge_; }
    QWidget* leftDrawer() const { return leftDrawer_; }
    // Shown over the window while files are dragged over it.
    DropTarget* dropTarget() const { return dropTarget_; }
    QWidget* rightDrawer() const { return rightDrawer_; }
    QWidget* leftScrim() const { return leftScrim_; }
    QWidget* rightScrim() const { return rightScrim_; }
    QWidget* workRow() const { return row_; }

    // Width the left zone takes now (animated between 0 and its size).
    double leftWidth() const;
    // The side zones' widths as drawn in the wide frame: their sizes, narrowed toward their
    // minimums when the editor island would otherwise get less than its minimum width.
    int shownLeftSize() const { return leftShown_; }
    int shownRightSize() const { return rightShown_; }
    // Ends every running animation at its target.
    void finishAnimations();

    // The window gained focus.
    void onWindowFocus();
    // Files dropped onto the window.
    QCoro::Task<void> onDropFiles(std::vector<std::string> paths);

    // The bottom dock's height rules for H px of content plus dock: {height, maximum}.
    struct DockSize {
        double height;
        double maximum;
    };
    static DockSize dockSize(double available, double stored);
    static double leftDrawerWidth(double windowWidth);
    static double rightDrawerWidth(double windowWidth);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void place();
    void placeRow();
    void placeDrawers();
    void syncDrawers();
    void onGitChanged();
    void onFocusChanged(QWidget* old, QWidget* now);
    bool dockShown();
    // Remembers which side zone was opened last: when both cannot fit, the other one gives way.
    void noteOpenedSides();
    void giveWay();

    AppState& state_;
    ShellServices services_;
    TopBar* topBar_;
    ShellBanners* banners_;
    QWidget* row_;
    StatusBar* statusBar_;
    std::unique_ptr<ShellKeys> keys_;
    LeftStripe* stripe_;
    QWidget* leftClip_;
    ZoneHost* leftHost_;
    ShellResizeHandle* leftHandle_;
    QWidget* editor_;
    MainArea* mainArea_;
    ShellResizeHandle* rightEdge_;
    DropTarget* dropTarget_ = nullptr;
    ZoneHost* rightHost_;
    BottomDock* dock_;
    QPointer<QWidget> leftScrim_;
    QPointer<QWidget> leftDrawer_;
    QPointer<QWidget> rightScrim_;
    QPointer<QWidget> rightDrawer_;
    std::unique_ptr<ShellAnim> leftAnim_;
    std::unique_ptr<ShellAnim> leftDrawerAnim_;
    std::unique_ptr<ShellAnim> rightDrawerAnim_;
    bool compact_ = false;
    // A resize event has come: the width is the shell's own.
    bool sized_ = false;
    bool sized() const;
    bool built_ = false;
    bool inRebuild_ = false;
    bool restorePending_ = false;
    std::weak_ptr<WorkTab> lastActive_;
    bool seenTab_ = false;
    std::optional<Panel> seenLeft_;
    std::optional<Panel> seenRight_;
    Zona lastOpenedSide_ = Zona::izquierda;
    bool givingWay_ = false;
    int leftShown_ = 0;
    int rightShown_ = 0;
};

}  // namespace tolvex
