#pragma once
// The narrow column at the window's left edge: one button per dockable panel, the main four
// always in view, the others as further buttons or folded into a "More panels" menu depending on
// the height available. A button opens or closes its panel.
#include <QWidget>

#include <functional>
#include <vector>

#include "state/panels.h"
#include "ui/icons/vx_icons.h"
#include "ui/shell/shell_services.h"

class QScrollArea;

namespace tolvex {

class AppState;

class StripeButton : public QWidget {
    Q_OBJECT
public:
    struct Look {
        Glyph icon;
        QString name;
        bool open = false;
        bool live = false;
        int badge = 0;  // 0: no badge
        bool operator==(const Look&) const = default;
    };
    StripeButton(Look look, std::function<void()> onTap, QWidget* parent = nullptr);
    const Look& look() const { return look_; }
    // Shows another look; the same look again changes nothing.
    void setLook(Look look);
    QColor iconColor() const;
    QColor fillColor() const;
    void tap() {
        if (onTap_) onTap_();
    }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
    std::function<void()> onTap_;
    bool hovered_ = false;
};

class LeftStripe : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 47;
    static constexpr int kRow = 44;
    enum class Mode { all, menu, scroll };

    LeftStripe(AppState& state, const ShellServices& services, QWidget* parent = nullptr);
    void rebuild();

    static std::vector<Panel> mainPanels();
    static std::vector<Panel> morePanels();
    // The panels each list keeps now (those available).
    std::vector<Panel> shownMain() const;
    std::vector<Panel> shownMore() const;
    Mode mode() const { return mode_; }
    // The button of a panel, when it is on the stripe itself.
    StripeButton* buttonFor(Panel panel) const;
    StripeButton* menuButton() const { return menu_; }
    // What a button or menu row does.
    void abrir(Panel panel);
    static Mode modeFor(int height, int mainCount, int moreCount);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    void openMenu();
    StripeButton::Look lookFor(Panel panel) const;
    StripeButton* makeButton(Panel panel);

    AppState& state_;
    const ShellServices& services_;
    QScrollArea* scroll_;
    QWidget* content_;
    std::vector<std::pair<Panel, StripeButton*>> main_;
    std::vector<std::pair<Panel, StripeButton*>> more_;
    StripeButton* menu_ = nullptr;
    Mode mode_ = Mode::all;
    bool badgePending_ = false;
};

}  // namespace tolvex
