#pragma once
// Comparing a collection with an OpenAPI or Swagger file: the user picks the file, the dialog
// lists the endpoints the collection lacks (selectable) and the requests the document lacks, and
// creates requests for the selected endpoints in the collection.
#include <QWidget>

class QVBoxLayout;

#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "services/import/spec_drift.h"

namespace tolvex {

class AppState;
class DsButton;
class DsCheckbox;

// The dialog's body over one computed drift; the selection starts with every missing endpoint.
class SpecDriftBody : public QWidget {
    Q_OBJECT
public:
    explicit SpecDriftBody(const SpecDrift& drift, QWidget* parent = nullptr);

    QString summaryText() const { return summary_; }
    bool showsUpToDate() const { return upToDate_ != nullptr; }
    // The section labels shown, in order.
    QStringList sectionLabels() const { return sections_; }
    int missingRows() const { return static_cast<int>(checks_.size()); }
    int extraRows() const { return extraRows_; }
    bool selected(int i) const { return selected_[static_cast<size_t>(i)]; }
    void setSelected(int i, bool on);
    void toggle(int i) { setSelected(i, !selected(i)); }
    int selectedCount() const;
    // Indices into the drift's missing list that are selected, in order.
    std::vector<int> selection() const;
    // The "Create selected (n)" text for the current selection.
    QString createLabel() const;

Q_SIGNALS:
    void selectionChanged();

private:
    // Adds a section's label ("title" + count + ")") and answers the layout of its rows.
    QVBoxLayout* startSection(const QString& title, int count, QWidget*& content);

    QString summary_;
    QWidget* upToDate_ = nullptr;
    QStringList sections_;
    std::vector<bool> selected_;
    std::vector<DsCheckbox*> checks_;
    int extraRows_ = 0;
};

// Asks for the file, then shows the drift of the collection of that id; completes when the
// dialog closed, or at once when it does not open.
QCoro::Task<void> showSpecDriftDialog(QWidget* context, AppState& state, std::string collectionId);

}  // namespace tolvex
