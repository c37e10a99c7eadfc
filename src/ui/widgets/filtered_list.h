#pragma once
// The body of a picker dialog: a filter field with a search icon over a scrolling list of rows
// that the owner rebuilds on every change of the filter.
#include <QWidget>

class QLineEdit;
class QVBoxLayout;

namespace tolvex {

class FilteredListBody : public QWidget {
public:
    // `fieldName` names the filter field (tests and accessibility find it by name).
    FilteredListBody(const QString& hint, int iconSize, const QString& fieldName, QWidget* parent = nullptr);
    QLineEdit* filter() const { return filter_; }
    // Rebuilds the rows for the current filter text.
    virtual void fill() = 0;

protected:
    // Removes every row; new ones go into rowHost() and through addRow().
    void clearRows();
    QWidget* rowHost() const;
    void addRow(QWidget* row);
    // The centred muted "No matches" in place of rows; a stretch of 1 fills the list's height.
    void addNoMatches(const QString& objectName, int stretch);
    // Keeps the rows at the top.
    void endRows();

private:
    QLineEdit* filter_ = nullptr;
    QVBoxLayout* list_ = nullptr;
};

}  // namespace tolvex
