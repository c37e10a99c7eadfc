#pragma once
// The runner dialog: runs a collection, or one folder of it, with a chosen number of iterations
// and a delay; shows the progress and every result; stops, repeats and exports (CSV, JSON). It
// keeps its results only while it is open and records nothing in the run history.
#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "services/runner/run_result.h"

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;

namespace tolvex {

class AppState;
class DsButton;
class DsDialog;
class DsProgressBar;
template <typename T>
class DsDropdown;

// The dialog's results, one painted row each.
class RunnerDialogModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    void setMask(std::function<std::string(const std::string&)> mask) { mask_ = std::move(mask); }
    void setResults(const std::vector<RunResult>* results);
    void appended();
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The subtitle of a result: the masked error, or status · ms · tests.
    QString subtitle(const RunResult& r) const;

private:
    const std::vector<RunResult>* results_ = nullptr;
    int rows_ = 0;
    std::function<std::string(const std::string&)> mask_;
};

class RunnerDialogBody : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIterationChoices[] = {1, 2, 3, 5, 10, 25, 50, 100};

    RunnerDialogBody(AppState& state, std::string collectionId, std::optional<std::string> folderId,
                     QWidget* parent = nullptr);
    ~RunnerDialogBody() override;

    // "Runner · " and the folder's or the collection's name.
    QString title() const;
    // The action buttons of the current state (setup, running or finished), in order.
    std::vector<DsButton*> actions() const;
    void setDialog(DsDialog* dialog);

    QCoro::Task<void> run();
    void stop();
    void repeat();
    QCoro::Task<void> exportAs(std::string format);
    std::string exportText(const std::string& format) const;

    bool inSetup() const { return setup_; }
    bool running() const { return running_; }
    int iterations() const { return iterations_; }
    void setIterations(int n);
    QLineEdit* delayField() const { return delay_; }
    QString statusText() const;
    DsProgressBar* progress() const { return progress_; }
    const std::vector<RunResult>& results() const { return results_; }
    RunnerDialogModel* model() const { return model_; }
    DsButton* button(const QString& label) const;

    // Shows the state's view and action buttons.
    void refresh();

private:
    QString t(const char* en, const char* es) const;

    AppState& state_;
    std::string collectionId_;
    std::optional<std::string> folderId_;
    std::string collectionName_;
    std::string folderName_;
    bool setup_ = true;
    bool running_ = false;
    std::shared_ptr<CancelSignal> cancel_;
    int iterations_ = 1;
    std::vector<RunResult> results_;
    int done_ = 0;
    int total_ = 0;

    QPointer<DsDialog> dialog_;
    QStackedWidget* stack_ = nullptr;
    DsDropdown<int>* iterationsPicker_ = nullptr;
    QLineEdit* delay_ = nullptr;
    DsProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QListView* list_ = nullptr;
    RunnerDialogModel* model_ = nullptr;
    DsButton* cancelButton_ = nullptr;
    DsButton* runButton_ = nullptr;
    DsButton* stopButton_ = nullptr;
    DsButton* csvButton_ = nullptr;
    DsButton* jsonButton_ = nullptr;
    DsButton* repeatButton_ = nullptr;
    DsButton* doneButton_ = nullptr;
};

// Opens the dialog modally over `context`'s window; completes when it is closed.
QCoro::Task<void> showRunner(QWidget* context, AppState& state, std::string collectionId,
                             std::optional<std::string> folderId = std::nullopt);

}  // namespace tolvex
