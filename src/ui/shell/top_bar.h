#pragma once
// The strip along the top of the window: the workspace selector, the environment chip and three
// icon buttons (search, appearance, settings and tools). It keeps no data: every choice ends in
// an operation of the state or in a flow of another part.
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "ui/shell/shell_services.h"
#include "ui/widgets/ds_menu.h"
#include "ui/widgets/searchable_menu.h"
#include "ui/widgets/tap_surface.h"

namespace tolvex {

class AppState;
class DsIconButton;
struct Environment;

// The object name of the appearance button: the appearance popover anchors under it.
inline constexpr const char* kAppearanceAnchorName = "appearanceAnchor";

// The open workspace's name under a briefcase, as a menu button: switch, new, rename, delete.
class WorkspaceSelector : public TapSurface {
    Q_OBJECT
public:
    static constexpr int kMaxNameWidth = 170;
    static constexpr int kMenuWidth = 250;

    WorkspaceSelector(AppState& state, const ShellServices& services, QWidget* parent = nullptr);
    // The name shown; empty while no workspace is open (the selector then takes no room).
    QString name() const;
    // The menu's rows: a heading, one row per discovered workspace (value: its folder), a divider,
    // then "new", "rename" and "delete" (not for the root).
    std::vector<DsMenuItem> menuItems() const;
    // Runs a chosen row's value.
    void choose(const QString& value);
    QSize sizeHint() const override;

protected:
    void tapped() override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> openMenu();

    AppState& state_;
    const ShellServices& services_;
};

// The selected environment in its kind's colour; a tap opens the searchable environment menu.
class EnvChip : public TapSurface {
    Q_OBJECT
public:
    static constexpr int kMaxNameWidth = 150;
    static constexpr const char* kNoneValue = "__none__";
    static constexpr const char* kNewValue = "__new__";

    explicit EnvChip(AppState& state, QWidget* parent = nullptr);
    QString name() const;
    // The dot's colour: the selected environment's kind, or the muted text colour without one.
    QColor dotColour() const;
    // The menu's entries: "No environment", one per environment (value: its id), and last the
    // action row "New environment…", shown whatever the search text.
    std::vector<MenuOption<std::string>> menuOptions() const;
    // The colour of each environment entry's dot, in the order of `menuOptions`.
    std::vector<QColor> menuColours() const;
    // Applies a menu answer: none changes nothing; the new-environment row asks for one.
    void choose(const std::optional<std::string>& value);
    QSize sizeHint() const override;

protected:
    void tapped() override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> openMenu();
    void refreshTooltip();

    AppState& state_;
};

class TopBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 41;
    static constexpr int kWideFrom = 700;
    static constexpr int kButton = 28;
    static constexpr int kMenuMin = 220;
    static constexpr int kMenuMax = 260;

    TopBar(AppState& state, const ShellServices& services, QWidget* parent = nullptr);

    WorkspaceSelector* selector() const { return selector_; }
    EnvChip* envChip() const { return chip_; }
    DsIconButton* searchButton() const { return search_; }
    DsIconButton* appearanceButton() const { return appearance_; }
    DsIconButton* gearButton() const { return gear_; }

    // The settings-and-tools menu as it is now (the install row follows the tool's presence).
    std::vector<DsMenuItem> gearMenuItems() const;
    // Runs the action of a settings-and-tools row; nothing for an unknown identifier.
    QCoro::Task<void> onMenu(QString identifier);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    QCoro::Task<void> openGearMenu();

    AppState& state_;
    const ShellServices& services_;
    WorkspaceSelector* selector_;
    EnvChip* chip_;
    DsIconButton* search_;
    DsIconButton* appearance_;
    DsIconButton* gear_;
};

}  // namespace tolvex
