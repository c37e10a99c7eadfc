#pragma once
// The Body page: the body mode chips, the raw language menu and Beautify, and the editor of the
// chosen mode. The data of every mode stays side by side in the request's body, so switching
// modes back and forth loses nothing.
#include <string>
#include <vector>

#include "models/request.h"
#include "core/observable.h"
#include "ui/request/request_page.h"

class QStackedWidget;

namespace tolvex {

class CodePane;
class DsButton;
class DsDropdownBase;
class KvEditor;
class WrapRow;

// The five modes in chip order, with their labels.
struct BodyModeChip {
    const char* mode;
    const char* label;
};
const std::vector<BodyModeChip>& bodyModes();
// The raw languages in menu order.
const std::vector<std::string>& rawLanguages();
// What the language menu shows: the stored language when it is one of the five, else "json".
std::string shownRawLanguage(const std::string& stored);

class BodyPage : public RequestPage {
    Q_OBJECT
public:
    BodyPage(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent = nullptr);
    void sync() override;

    // The chip actions and the menu, as clicks run them.
    void chooseMode(const std::string& mode);
    void chooseLanguage(const std::string& language);
    void beautify();

    // The chip shown selected (-1: none, for a mode outside the five).
    int selectedChip() const;
    QWidget* chip(int index) const { return chips_.at(static_cast<size_t>(index)); }
    DsDropdownBase* languageMenu() const { return language_; }
    DsButton* beautifyButton() const { return beautify_; }
    QWidget* content() const;
    CodePane* rawPane() const { return raw_; }
    CodePane* graphqlQueryPane() const { return gqlQuery_; }
    CodePane* graphqlVariablesPane() const { return gqlVariables_; }
    KvEditor* formEditor() const { return form_; }
    KvEditor* urlencodedEditor() const { return urlencoded_; }

private:
    void showMode();
    void buildRaw();
    void buildGraphql();
    void refreshTools();

    QWidget* toolRow_ = nullptr;
    WrapRow* toolsLeft_ = nullptr;
    std::vector<QWidget*> chips_;
    DsDropdownBase* language_ = nullptr;
    DsButton* beautify_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* rawHost_ = nullptr;
    CodePane* raw_ = nullptr;
    std::string rawLanguage_;
    // The texts as the panes last reported them; anything else in the request came from elsewhere.
    Body seen_;
    QWidget* gqlHost_ = nullptr;
    CodePane* gqlQuery_ = nullptr;
    CodePane* gqlVariables_ = nullptr;
    KvEditor* form_ = nullptr;
    KvEditor* urlencoded_ = nullptr;
    QWidget* none_ = nullptr;
    Observable formatSignal_;
};

}  // namespace tolvex
