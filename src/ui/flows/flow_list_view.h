#pragma once
// The flow pane's list body: one row per step in list order, with the flow's jumps drawn as lanes
// in a rail at the left of the rows, how each step last ran, its captures and its exits; the
// rows' texts and action menu lead to the pane's step edits.
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/flow.h"
#include "models/flow_run.h"
#include "services/flow/flow_lanes.h"
#include "ui/widgets/ds_menu.h"

class QVBoxLayout;

namespace tolvex {

class AppState;
class DsIconButton;
class FlowPaneController;

// The lanes a row of that width shows at most.
int flowListMaxLanes(double rowWidth);

// Paints the rail area of one row.
struct FlowRailPainter {
    FlowFila fila;
    QColor background;
    bool highlight = false;
    int visibleLanes = 1;

    static constexpr double kCentre = 17;
    double x(int lane) const;
    void paint(QPainter& p, QSizeF size) const;
    bool shouldRepaint(const FlowRailPainter& previous) const;
};

// A small meta item: faint text, underlined under the pointer when it has an action.
class FlowListMeta : public QWidget {
    Q_OBJECT
public:
    FlowListMeta(const QString& text, std::function<void(QWidget*)> tap, QWidget* parent = nullptr);
    QString text() const { return text_; }
    bool tappable() const { return static_cast<bool>(tap_); }
    void tap() {
        if (tap_) tap_(this);
    }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QString text_;
    std::function<void(QWidget*)> tap_;
    bool hovered_ = false;
};

class FlowListRow : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::shared_ptr<const Flow> flow;  // one copy shared by every row of a rebuild
        FlowStep step;
        int index = 0;
        std::vector<FlowStepRun> corridas;  // this step's executed steps in the current run
        bool corriendoAhora = false;
        bool corriendo = false;
        std::shared_ptr<const FlowRieles> rieles;  // one gutter shared by every row of a rebuild
        int fila = -1;                             // this row in it; none: no lanes
        int carriles = 1;
        bool hayFinales = false;
        bool seleccionado = false;
    };
    FlowListRow(AppState& state, FlowPaneController& controller, Inputs in, QWidget* parent = nullptr);

    const std::vector<FlowListMeta*>& metas() const { return metas_; }
    QStringList chipTexts() const { return chips_; }
    QString resultText() const { return result_; }
    QString retryText() const { return retry_; }
    DsIconButton* kebab() const { return kebab_; }
    int visibleLanes() const { return rail_.visibleLanes; }
    double railWidth() const;
    const FlowRailPainter& railPainter() const { return rail_; }
    // The action menu's entries for this step.
    std::vector<DsMenuItem> menuItems() const;
    // Runs a menu entry's value as choosing it does.
    void elegir(const QString& value);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void syncKebab();
    QColor background() const;
    // Reads this row's pieces from the gutter's spans, once per number of visible lanes.
    void syncRail();

    AppState& state_;
    FlowPaneController& c_;
    Inputs in_;
    FlowRailPainter rail_;
    int railReadFor_ = 0;  // the visible lanes rail_.fila was read for; 0: not yet
    bool hovered_ = false;
    bool menuOpen_ = false;
    QWidget* railArea_ = nullptr;
    DsIconButton* kebab_ = nullptr;
    std::vector<FlowListMeta*> metas_;
    QStringList chips_;
    QString result_, retry_;
};

// The whole list: the rows, rebuilt from the flow, its lanes and the run state.
class FlowListView : public QWidget {
    Q_OBJECT
public:
    FlowListView(AppState& state, FlowPaneController& controller, QWidget* parent = nullptr);
    void rebuild(const Flow& flow, bool running);
    const std::vector<FlowListRow*>& rows() const { return rows_; }
    // A view kept after the last row across rebuilds (the add-step buttons); the list owns it.
    void setFooter(QWidget* footer);
    QWidget* footer() const { return footer_; }

private:
    AppState& state_;
    FlowPaneController& c_;
    QVBoxLayout* column_ = nullptr;
    std::vector<FlowListRow*> rows_;
    QWidget* footer_ = nullptr;
};

}  // namespace tolvex
