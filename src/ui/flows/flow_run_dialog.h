#pragma once
// The run parameters dialog: name/value pairs that enter a flow before its first step, with a row
// pre-filled for every input of the flow that nothing supplies, the values remembered for the
// flow, and the flow's saved scenarios (named sets of values) to load, save and delete.
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/flow.h"
#include "models/flow_run.h"

class QLineEdit;
class QVBoxLayout;

namespace tolvex {

class AppState;
class DsIconButton;

// The variables that request steps of the flow read and that nothing in the flow or the
// collection supplies: each once, sorted by character code.
std::vector<std::string> flowOrphanNames(AppState& state, const Flow& flow);

// The dialog's body: the scenario line, the hint and the rows.
class FlowRunParamsBody : public QWidget {
    Q_OBJECT
public:
    FlowRunParamsBody(AppState& state, Flow flow, std::vector<std::string> orphans, FlowVars remembered,
                      std::function<void()> run, QWidget* parent = nullptr);

    // The rows as a map: names trimmed (blank ones skipped), values as typed, a later row winning.
    FlowVars resultado() const;

    int rowCount() const { return static_cast<int>(rows_.size()); }
    QLineEdit* nameField(int i) const { return rows_[i].name; }
    QLineEdit* valueField(int i) const { return rows_[i].value; }
    DsIconButton* removeButton(int i) const { return rows_[i].remove; }
    void addRow(const QString& name = {}, const QString& value = {});
    void removeRow(int i);
    QString hintText() const { return hint_; }
    // What Enter in a value field does.
    void setRunAction(std::function<void()> run) { run_ = std::move(run); }

    // Scenarios.
    const std::string& selectedScenario() const { return selected_; }
    // Choosing "" ("no scenario") keeps the rows; a name replaces them by its values.
    void chooseScenario(const std::string& name);
    QCoro::Task<void> saveScenario();
    void deleteScenario();
    bool offersScenarioPicker() const { return picker_ != nullptr; }
    bool offersScenarioDelete() const { return delete_ != nullptr; }

private:
    struct Row {
        QWidget* line = nullptr;
        QLineEdit* name = nullptr;
        QLineEdit* value = nullptr;
        DsIconButton* remove = nullptr;
    };
    void cargarFilas(const FlowVars& values);
    void soltarFilas();
    void rebuildScenarioLine();
    void syncRemoveButtons();

    AppState& state_;
    Flow flow_;
    std::function<void()> run_;
    std::vector<Row> rows_;
    std::string selected_;
    QString hint_;
    QVBoxLayout* rowsColumn_ = nullptr;
    QWidget* scenarioLine_ = nullptr;
    QWidget* picker_ = nullptr;
    QWidget* delete_ = nullptr;
    QVBoxLayout* column_ = nullptr;
};

// Asks the run parameters of the flow, starting from the remembered ones: the map when the user
// runs, none when the dialog is dismissed.
QCoro::Task<std::optional<FlowVars>> pedirParametros(QWidget* context, Flow flow, AppState& state, FlowVars remembered);

}  // namespace tolvex
