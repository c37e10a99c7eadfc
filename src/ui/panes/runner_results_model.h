#pragma once
// The rows of the runner panel's results table: one per shown result (ok results left out while
// only failures is on), the failure detail under each expanded row, and the row of the request in
// flight. Rows are painted from the results, so a run of many thousand results costs no widgets.
#include <QAbstractTableModel>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "services/runner/run_history.h"

namespace tolvex {

class RunnerResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { colPass, colRequest, colStatus, colTime, colTests, columnCount_ };
    enum class RowKind { result, detail, live };
    enum Role { MethodRole = Qt::UserRole + 1, DeltaRole, KindRole, ResultIndexRole };

    struct InFlight {
        std::string name;
        std::string method;
        std::int64_t startedMs = 0;
    };

    explicit RunnerResultsModel(QObject* parent = nullptr);

    // What the table shows; every setter redraws. The model keeps a share of the list it shows,
    // so the list lives at least as long as its rows; results appended to it afterwards are
    // announced with `resultAppended`.
    void setShown(std::shared_ptr<const std::vector<RunResult>> results);
    void setOnlyFailures(bool on);
    void setExpanded(std::set<int> expanded);
    void setDiff(std::optional<RunDiff> diff);
    void setPassShape(int total, int iterations);
    void setInFlight(std::optional<InFlight> inFlight);
    void setMask(std::function<std::string(const std::string&)> mask) { mask_ = std::move(mask); }
    // How a failed test of a result reads in the detail (its words in the window's language).
    void setTestShown(std::function<TestResult(const RunResult&, const TestResult&)> shown) {
        testShown_ = std::move(shown);
    }
    // A result was appended to the shown list.
    void resultAppended();
    // The live row's seconds moved on.
    void tick();

    RowKind kindAt(int row) const { return rows_.at(static_cast<size_t>(row)).kind; }
    int resultIndexAt(int row) const { return rows_.at(static_cast<size_t>(row)).index; }
    // The pass number shown in "#" for the shown result at `index`.
    int passOf(int index) const;
    // The failure detail of a result, one line each (masked).
    QStringList detailLines(const RunResult& result) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row {
        RowKind kind;
        int index;  // into the shown results; -1 for the live row
    };
    void rebuild();
    std::vector<Row> rowsOf(int resultIndex) const;
    QString masked(const std::string& text) const;

    std::shared_ptr<const std::vector<RunResult>> results_;
    bool onlyFailures_ = false;
    std::set<int> expanded_;
    std::optional<RunDiff> diff_;
    int total_ = 0;
    int iterations_ = 1;
    std::optional<InFlight> inFlight_;
    std::function<std::string(const std::string&)> mask_;
    std::function<TestResult(const RunResult&, const TestResult&)> testShown_;
    std::vector<Row> rows_;
};

// Paints the REQUEST cells (method, name, change badge) and the detail rows.
class RunnerRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The change badge's text for a delta ("BROKE" ...); empty for `igual`.
QString runDeltaText(RunDelta delta, bool es);

}  // namespace tolvex
