#pragma once
// "Move to…" and "Copy to…" of the collection tree: a picker of every collection and folder of
// the workspace with a filter, then the move or copy to the end of the chosen destination.
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/collection.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tolvex {

class AppState;
class DsDialog;

// One destination of the dialog: a collection (no folder, depth 0) or a folder.
struct MoveDestination {
    std::string collectionId;
    std::string collectionName;
    std::optional<std::string> folderId;
    std::string folderName;
    int depth = 0;
    bool operator==(const MoveDestination&) const = default;
};

// Every collection, each followed by its folders depth first in stored order; requests are
// never listed. `excludedId` (the item being moved) leaves out that folder and everything below
// it. A non-empty filter (trimmed, lower case) keeps rows whose collection name or own folder
// name contains it.
std::vector<MoveDestination> moveDestinations(const std::vector<Collection>& collections,
                                              const std::optional<std::string>& excludedId, const std::string& filter);

// The text a toast names a destination by: the collection's name, or the collection's name,
// " / " and the folder's own name.
std::string destinationLabel(const MoveDestination& destination);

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

// The whole flow for the item of the given collection; reports the outcome or the error through
// a toast.
QCoro::Task<void> moveOrCopyItemFlow(QWidget* context, std::string collectionId, std::string itemId, bool copy);

}  // namespace tolvex
