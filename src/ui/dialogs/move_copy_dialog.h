#pragma once
// "Move to…" and "Copy to…" of the collection tree: a picker of every collection and folder of
// the workspace with a filter, then the move or copy to the end of the chosen destination.
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "state/tree_edits.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tolvex {

class AppState;
class DsDialog;

// The picker's body: the search field and the destination list, rebuilt on every change of the
// filter. A click on a row closes the dialog with that row's destination index.
class DestinationPicker : public QWidget {
    Q_OBJECT
public:
    DestinationPicker(AppState& state, std::optional<std::string> excludedId, QWidget* parent = nullptr);
    void attach(DsDialog* dialog) { dialog_ = dialog; }

    QLineEdit* searchField() const { return search_; }
    const std::vector<MoveDestination>& rows() const { return rows_; }
    // The row widgets in list order (for tests: their left padding shows the depth).
    std::vector<QWidget*> rowWidgets() const;
    bool showsNoMatches() const;
    // What a click on row `i` does.
    void choose(size_t i);

private:
    void rebuild();

    AppState& state_;
    std::optional<std::string> excluded_;
    QLineEdit* search_;
    QWidget* scroll_;
    QWidget* list_;
    QVBoxLayout* listBox_;
    QLabel* empty_;
    std::vector<MoveDestination> rows_;
    DsDialog* dialog_ = nullptr;
};

// The title, the picker and the result: the chosen destination, or none when closed without one.
QCoro::Task<std::optional<MoveDestination>> pickDestination(QWidget* context, AppState& state, QString title,
                                                            std::optional<std::string> excludedId);

// The whole flow for the item of the given collection; reports through a toast.
QCoro::Task<void> moveOrCopyItemFlow(QWidget* context, std::string collectionId, std::string itemId, bool copy);

}  // namespace tolvex
