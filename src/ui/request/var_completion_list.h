#pragma once
// `{{` completion for a one-line field: a list under the field while a reference is open before
// the caret, driven from the keyboard (Up, Down, Enter, Tab, Escape) without taking focus. At
// most one such list is open in the whole application, and opening it closes the value card.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "state/var_suggestion.h"

namespace tolvex {

class VarLineEdit;
class VarCompletionView;

class VarCompletionList : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 380;
    static constexpr int kRowHeight = 26;
    static constexpr int kMaxRows = 8;

    using Suggest = std::function<std::vector<VarSuggestion>(const std::string& query)>;

    // Observes `field` only; `onTextChange` gets the whole text after a completion was inserted.
    VarCompletionList(VarLineEdit* field, Suggest suggest, std::function<void(const QString&)> onTextChange = {});
    ~VarCompletionList() override;

    bool isOpen() const;
    const std::vector<VarSuggestion>& suggestions() const { return suggestions_; }
    int highlighted() const { return highlighted_; }
    QWidget* view() const;
    // Inserts the suggestion at the typed name (as a click on its row does).
    void apply(const VarSuggestion& suggestion);
    void hide();

    // Closes the list open in any field.
    static void hideOpen();
    static VarCompletionList* openList();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void recompute();
    void show();
    void place();

    QPointer<VarLineEdit> field_;
    Suggest suggest_;
    std::function<void(const QString&)> onTextChange_;
    std::vector<VarSuggestion> suggestions_;
    int highlighted_ = 0;
    qsizetype start_ = 0;
    QPointer<VarCompletionView> view_;
    bool applying_ = false;
};

}  // namespace tolvex
