#pragma once
// The content of the Collections panel: with a workspace open, the tree search field, the tree
// and a "New request" button; without one, the three ways to get a workspace.
#include <QWidget>

namespace tolvex {

class AppState;
class CollectionTree;
class TreeSearchField;

class CollectionsPanel : public QWidget {
    Q_OBJECT
public:
    explicit CollectionsPanel(AppState& state, QWidget* parent = nullptr);

    CollectionTree* tree();
    TreeSearchField* searchField();
    QWidget* emptyState() const { return empty_; }
    QWidget* content();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void sync();
    void ensureContent();

    AppState& state_;
    QWidget* content_ = nullptr;
    QWidget* empty_ = nullptr;
    TreeSearchField* search_ = nullptr;
    CollectionTree* tree_ = nullptr;
};

}  // namespace tolvex
