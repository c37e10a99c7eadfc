#pragma once
// The runner dock panel: runs a collection through the state's run loop, shows its results in a
// table, compares the run with the previous run of the same collection, lets the user look at
// the earlier runs kept in the run history, and exports the shown results as CSV.
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "services/runner/run_history.h"
#include "ui/panes/runner_results_model.h"

class QLabel;
class QLineEdit;
class QStackedWidget;
class QTableView;
class QTimer;

namespace tolvex {

class AppState;
class DsButton;
class DsIconButton;
class WrapRow;
struct CancelSignal;

// Reads a delay field: the trimmed text as an integer (optional sign, decimal digits), else 0.
int parseRunDelay(const QString& text);

class RunnerPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxIterations = 100;

    explicit RunnerPanel(AppState& state, QWidget* parent = nullptr);
    ~RunnerPanel() override;

    // Runs the selected collection; completes when the run has ended and been recorded.
    QCoro::Task<void> run();
    void cancel();
    void selectCollection(const std::string& collectionId);
    void setIterations(int n);
    // The CSV export: asks for a path, writes, toasts.
    QCoro::Task<void> exportCsv();
    // The menu of recorded runs, newest first: each entry's label and whether it is marked; the
    // value of an entry is its index into the history.
    struct RunChoice {
        int index;
        QString label;
        bool marked;
    };
    std::vector<RunChoice> runChoices() const;
    void chooseRun(int index);
    void setOnlyFailures(bool on);
    void toggleExpanded(int resultIndex);

    // What the panel shows, for its owner and tests.
    bool running() const { return running_; }
    int iterations() const { return iterations_; }
    const std::vector<RunResult>& shown() const;
    std::optional<RunDiff> comparison() const;
    std::string csvText() const;
    QString statusText() const;
    DsButton* runButton() const { return runButton_; }
    DsButton* collectionButton() const { return collectionButton_; }
    DsIconButton* minusButton() const { return minus_; }
    DsIconButton* plusButton() const { return plus_; }
    QLineEdit* delayField() const { return delay_; }
    QLabel* runsLink() const { return runsLink_; }
    QLabel* failuresLink() const { return failuresLink_; }
    QLabel* exportLink() const { return exportLink_; }
    QWidget* summary() const { return summary_; }
    QString summaryText() const;
    QTableView* table() const { return table_; }
    RunnerResultsModel* model() const { return model_; }

private:
    QCoro::Task<void> pickCollection();
    QCoro::Task<void> pickRun();
    void refresh();
    void refreshTable();
    // The list `shown()` reads, as a share the table's model keeps.
    std::shared_ptr<const std::vector<RunResult>> shownShared() const;
    void rowClicked(const QModelIndex& index);
    QString t(const char* en, const char* es) const;

    // What the panel holds that the application state does not: handed to the panel made in
    // its place when the window's views are made again, the run in progress included.
    struct Carried;
    void park();
    void adopt(Carried& carried);

    AppState& state_;
    // The panel a run in progress reports to; the run keeps it and the panel that takes the run
    // over points it at itself.
    std::shared_ptr<QPointer<RunnerPanel>> view_;
    std::optional<std::string> selectedId_;
    int iterations_ = 1;
    bool running_ = false;
    std::shared_ptr<CancelSignal> cancel_;
    std::optional<RunnerResultsModel::InFlight> inFlight_;
    int done_ = 0;
    int total_ = 0;
    // Shared with the run, which records what arrived even after the panel went away.
    std::shared_ptr<std::vector<RunResult>> latest_;
    bool onlyFailures_ = false;
    std::set<int> expanded_;
    std::optional<int> viewed_;

    DsButton* runButton_ = nullptr;
    DsButton* collectionButton_ = nullptr;
    DsIconButton* minus_ = nullptr;
    DsIconButton* plus_ = nullptr;
    QLabel* count_ = nullptr;
    QLineEdit* delay_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* runsLink_ = nullptr;
    QLabel* failuresLink_ = nullptr;
    QLabel* exportLink_ = nullptr;
    WrapRow* toolbar_ = nullptr;
    QWidget* summary_ = nullptr;
    QLabel* regressions_ = nullptr;
    QLabel* fixes_ = nullptr;
    QLabel* regressionIcon_ = nullptr;
    QLabel* fixIcon_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* empty_ = nullptr;
    QTableView* table_ = nullptr;
    RunnerResultsModel* model_ = nullptr;
    QTimer* ticker_ = nullptr;
};

// The file name proposed for an export of a collection's results ("runner-<slug>.<ext>").
std::string runnerExportName(const std::string& collectionName, const char* extension);
// Writes an export and shows the outcome as a toast: `success` on success, else
// "Error exporting: " and the failure. True when written.
bool writeRunnerExport(QWidget* context, const std::string& path, const std::string& text, const QString& success);

}  // namespace tolvex
