#pragma once
// The documentation of a collection or folder: rendered Markdown with an edit mode. Shown for a
// documentation tab and in the collection settings pane's Docs tab.
#include <QPointer>
#include <QWidget>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace tolvex {

class DocTab;
class DsButton;

class DocPane : public QWidget {
    Q_OBJECT
public:
    explicit DocPane(std::shared_ptr<DocTab> tab, QWidget* parent = nullptr);
    ~DocPane() override;

    bool editing() const { return editing_; }
    // The edit field, made on first use (none before).
    QPlainTextEdit* editor() const { return ctrl_; }

    // The header's actions, as its buttons run them.
    void edit();
    void writeDocumentation();
    void cancel();
    void save();

    // Rebuilds header and body from the tab's current text (after outside changes).
    void rebuild();

private:
    QString storedText() const;
    QPlainTextEdit* ensureEditor();
    void startEditing();

    std::shared_ptr<DocTab> tab_;
    bool editing_ = false;
    QPlainTextEdit* ctrl_ = nullptr;  // kept across rebuilds; owned by this pane
    QWidget* header_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* column_ = nullptr;
};

}  // namespace tolvex
