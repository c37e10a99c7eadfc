#pragma once
// What the pages of the request editor share: each writes straight into its tab's edited request
// and marks the tab dirty; when the tab notifies (a pasted curl command, a restored request, a
// save) the editor asks every page to follow the request again without losing its own state.
#include <QWidget>

#include <memory>
#include <string>

#include "ui/widgets/code_pane.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tolvex {

class AppState;
class RequestTab;

class RequestPage : public QWidget {
    Q_OBJECT
public:
    RequestPage(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent = nullptr);
    const std::shared_ptr<RequestTab>& tab() const { return tab_; }
    // Follows changes of the request made elsewhere.
    virtual void sync() {}

protected:
    AppState& state_;
    std::shared_ptr<RequestTab> tab_;
};

// A vertically scrolling column with the page's padding; widgets go into the returned layout.
QVBoxLayout* scrollingColumn(QWidget* page, QScrollArea** scroll = nullptr);

// A text of a page in the given font and colour, wrapping.
QLabel* pageLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);

// A heading or note of a page: text at `px` in `textMuted`, wrapping.
QWidget* pageNote(const QString& text, double px, QWidget* parent, double opacity = 1.0);

// The variable completion and value cards of a code pane in a request tab.
std::function<std::vector<VarSuggestion>(const std::string&)> varSuggestFor(AppState& state,
                                                                            std::shared_ptr<RequestTab> tab);
CodePaneServices codePaneServicesFor(QWidget* owner, AppState& state, std::shared_ptr<RequestTab> tab);

}  // namespace tolvex
