#pragma once
// The Asserts page: the declarative checks of a request, one row each (enabled box, what to
// check, the operation, the expected value), plus buttons to add a rule or the usual
// "status equals 200".
#include <string>
#include <vector>

#include "models/assert_rule.h"
#include "ui/request/request_page.h"
#include "ui/widgets/row_views.h"

class QLineEdit;
class QVBoxLayout;

namespace tolvex {

class AssertRow;
class DsButton;

// The nine operations in menu order.
const std::vector<std::string>& assertOps();
// What the menu shows for a stored op: the op itself when it is one of the nine, else "equals".
std::string shownAssertOp(const std::string& stored);

class AssertsPage : public RequestPage {
    Q_OBJECT
public:
    AssertsPage(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent = nullptr);
    void sync() override;

    int rowCount() const { return rows_.size(); }
    AssertRow* row(int index) const { return rows_.at(index); }
    DsButton* addButton() const { return add_; }
    DsButton* statusButton() const { return status_; }

    void addRule(AssertRule rule);

private:
    friend class AssertRow;
    void rebuild();
    void appendRowView(int index);
    void removeRule(int index);
    void changed();

    RowViews<AssertRow> rows_;
    std::vector<AssertRule> shown_;
    DsButton* add_ = nullptr;
    DsButton* status_ = nullptr;
};

class AssertRow : public QWidget {
    Q_OBJECT
public:
    AssertRow(AssertsPage& page, int index, QWidget* parent);
    // Its page moves it up when rules before it go.
    void setIndex(int index) { index_ = index; }
    AssertRule& rule() const;
    QLineEdit* targetField() const { return target_; }
    QWidget* opMenu() const { return op_; }
    // The expected-value field, or none while the op takes no value.
    QWidget* valueField() const { return value_; }

    void setEnabledRule(bool enabled);
    void chooseOp(const std::string& op);
    void remove();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class AssertsPage;
    void buildValue();

    AssertsPage& page_;
    int index_;
    QWidget* enable_ = nullptr;
    QLineEdit* target_ = nullptr;
    QWidget* op_ = nullptr;
    QWidget* valueSlot_ = nullptr;
    QWidget* value_ = nullptr;
};

}  // namespace tolvex
