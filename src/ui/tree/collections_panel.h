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

    CollectionTree* tree() const { return tree_; }
    TreeSearchField* searchField() const { return search_; }
    QWidget* emptyState() const { return empty_; }
    QWidget* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void sync();

    AppState& state_;
    QWidget* content_;
    QWidget* empty_;
    TreeSearchField* search_;
    CollectionTree* tree_;
};

}  // namespace tolvex
