#pragma once
// The editor of one flow tab: a header that adapts to its width (title, undo and redo, the view
// switch, run, run with parameters and cancel), the problems bar, and the steps on the node
// canvas with the add-step toolbar, or the empty state. It edits the very flow the workspace
// holds through its controller; the selection and the run live in the flow run state.
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <string>

#include "ui/flows/flow_pane_controller.h"

class QLabel;
class QVBoxLayout;

namespace tolvex {

class AppState;
class DsButton;
class DsIconButton;
class DsSegmentedBase;
class FlowCanvas;
class FlowTab;
class FlowListView;

// The questions and services of a flow view through the design system's dialogs and menus, shown
// over `owner`; a question asked after the owner went answers nothing.
class FlowDialogPort : public FlowUiPort {
public:
    FlowDialogPort(QWidget* owner, AppState& state);
    QCoro::Task<std::optional<QString>> prompt(QString title, QString hint, QString initial) override;
    QCoro::Task<std::optional<std::string>> menu(QWidget* anchor, QString header, std::vector<FlowMenuOption> options,
                                                 double width) override;
    QCoro::Task<bool> confirm(QString title, QString message) override;
    QCoro::Task<std::optional<RequestElegida>> pickRequest(QWidget* anchor) override;
    QCoro::Task<std::optional<FlowVars>> runParameters(Flow flow, FlowVars remembered) override;
    void toast(const QString& text) override;
    void setClipboard(const QString& text) override;
    QString clipboard() override;

private:
    QPointer<QWidget> owner_;
    AppState& state_;
};

class FlowPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kUndoWidth = 470;
    static constexpr int kParamsWidth = 420;
    enum class Modo { canvas, lista };

    FlowPane(AppState& state, std::shared_ptr<FlowTab> tab, QWidget* parent = nullptr);
    ~FlowPane() override;

    FlowPaneController& controller() { return *controller_; }
    FlowCanvas* canvas() const { return canvas_; }
    FlowListView* list() const { return list_; }
    const std::string& flowId() const;
    Modo modo() const { return modo_; }
    bool mostrarDatos() const { return mostrarDatos_; }
    bool problemasAbiertos() const { return problemasAbiertos_; }

    // The header's parts, for tests and screenshots.
    DsIconButton* undoButton() const { return undo_; }
    DsIconButton* redoButton() const { return redo_; }
    DsIconButton* paramsButton() const { return params_; }
    DsButton* runButton() const { return run_; }
    DsButton* cancelButton() const { return cancel_; }
    DsSegmentedBase* viewSwitch() const { return switch_; }
    QLabel* subtitle() const { return subtitle_; }
    QWidget* problemsBar() const { return problems_; }
    QLabel* problemsCount() const { return problemsCount_; }
    QWidget* emptyState() const { return empty_; }
    DsButton* emptyAddButton() const { return emptyAdd_; }
    // The eight add-step buttons in their order, the data toggle and "Auto-arrange".
    const std::vector<DsButton*>& addButtons() const { return addButtons_; }
    // The same eight after the last row of the list.
    const std::vector<DsButton*>& listAddButtons() const { return listAddButtons_; }
    DsIconButton* dataToggle() const { return dataToggle_; }
    DsButton* arrangeButton() const { return arrange_; }

    void rebuild();
    // Flips the problems bar open or closed; taps a finding's line.
    void toggleProblems();
    void elegirAviso(const std::string& stepId);
    void setModo(Modo modo);
    void tomarFoco();

protected:
    // Keys reach the pane before the window's own shortcuts while focus is inside it.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader(QVBoxLayout* col);
    void buildProblems(QVBoxLayout* col);
    void buildBody(QVBoxLayout* col);
    void refreshHeader();
    void refreshProblems();
    void refreshBody();
    std::vector<DsButton*> makeAddButtons(QWidget* parent);

    AppState& state_;
    std::shared_ptr<FlowTab> tab_;
    std::unique_ptr<FlowDialogPort> port_;
    FlowPaneController* controller_;
    Modo modo_ = Modo::canvas;
    bool mostrarDatos_ = true;
    bool problemasAbiertos_ = false;

    QWidget* header_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    DsIconButton* undo_ = nullptr;
    DsIconButton* redo_ = nullptr;
    DsSegmentedBase* switch_ = nullptr;
    DsIconButton* params_ = nullptr;
    DsButton* run_ = nullptr;
    DsButton* cancel_ = nullptr;

    QWidget* problems_ = nullptr;
    QWidget* problemsHead_ = nullptr;
    QLabel* problemsChevron_ = nullptr;
    QLabel* problemsIcon_ = nullptr;
    QLabel* problemsCount_ = nullptr;
    QWidget* problemsList_ = nullptr;

    QWidget* toolbar_ = nullptr;
    std::vector<DsButton*> addButtons_;
    std::vector<DsButton*> listAddButtons_;
    DsIconButton* dataToggle_ = nullptr;
    DsButton* arrange_ = nullptr;
    FlowCanvas* canvas_ = nullptr;
    FlowListView* list_ = nullptr;
    QWidget* empty_ = nullptr;
    DsButton* emptyAdd_ = nullptr;
};

// The labels of the canvas node menu, each a label, three spaces and the chord.
std::map<std::string, std::string> etiquetasMenuFlujo(const L10n& l10n);

}  // namespace tolvex
