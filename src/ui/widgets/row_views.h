#pragma once
// The views of an editor of a list: one row view per element, in a column, by position. Rows
// added or removed through it leave the other rows' views (and their focus) alone; a row learns
// its new position when rows before it go.
#include <QVBoxLayout>
#include <QWidget>

#include <initializer_list>
#include <vector>

namespace tolvex {

// Hides a widget and deletes it once control returns to the event loop: what goes away on a
// rebuild may be the very widget whose event started the rebuild.
void discardWidget(QWidget* widget);
// Set on a discarded widget until it is deleted: walks over the live tree pass it by.
inline constexpr const char* kDiscardedProperty = "discarded";
// Styles a hidden widget and its children and asks their layouts for their sizes, which loads
// their fonts: work its first show would do, done ahead of the turn that shows it.
void prepareHidden(QWidget* widget);
// Takes every item out of the layout (nested layouts too); widgets other than `keep` are
// discarded, kept ones stay alive for the caller to place again.
void clearLayout(QLayout* layout, std::initializer_list<QWidget*> keep = {});

// `Row` has `setIndex(int)`.
template <typename Row>
class RowViews {
public:
    RowViews() = default;
    explicit RowViews(QVBoxLayout* column) : column_(column) {}

    int size() const { return static_cast<int>(rows_.size()); }
    bool empty() const { return rows_.empty(); }
    Row* at(int index) const { return rows_.at(static_cast<size_t>(index)); }

    void append(Row* row) {
        rows_.push_back(row);
        column_->addWidget(row);
        row->show();
    }
    void remove(int index) {
        Row* gone = at(index);
        rows_.erase(rows_.begin() + index);
        column_->removeWidget(gone);
        discardWidget(gone);
        for (size_t i = static_cast<size_t>(index); i < rows_.size(); ++i) rows_[i]->setIndex(static_cast<int>(i));
    }
    void clear() {
        for (Row* r : rows_) {
            column_->removeWidget(r);
            discardWidget(r);
        }
        rows_.clear();
    }

private:
    QVBoxLayout* column_ = nullptr;
    std::vector<Row*> rows_;
};

}  // namespace tolvex
