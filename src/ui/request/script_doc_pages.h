#pragma once
// The Scripts page (the pre-request and the post-response script, one at a time, in the code
// pane with the script API completion) and the Docs page (the request's Markdown documentation
// with an explicit Save, and its tags).
#include <string>

#include "ui/request/request_page.h"

class QPlainTextEdit;
class QVBoxLayout;

namespace tolvex {

class CodePane;
class DsSegmentedBase;
class TagChipsRow;

class ScriptsPage : public RequestPage {
    Q_OBJECT
public:
    ScriptsPage(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent = nullptr);
    void sync() override;

    // Shows the pre-request script (0) or the post-response one (1), as the segments do.
    void chooseScript(int which);
    DsSegmentedBase* segments() const { return segments_; }
    CodePane* pane() const { return pane_; }
    // Whether the pane shows the pre-request script.
    bool showsPreRequest() const { return shownPre_; }

private:
    void buildPane();

    DsSegmentedBase* segments_ = nullptr;
    QWidget* paneHost_ = nullptr;
    CodePane* pane_ = nullptr;
    bool shownPre_ = true;
    std::string seen_;  // the shown script as the pane last reported it
};

class DocsPage : public RequestPage {
    Q_OBJECT
public:
    enum class Look { empty, viewing, editing };

    DocsPage(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent = nullptr);
    void sync() override;

    Look look() const { return look_; }
    QPlainTextEdit* editor() const { return edit_; }
    TagChipsRow* tags() const { return tags_; }

    // The actions of the page's buttons.
    void startEdit();
    void save();
    void cancel();

private:
    void rebuild();
    std::vector<std::string>* itemTags() const;

    Look look_ = Look::empty;
    QVBoxLayout* column_ = nullptr;
    QPlainTextEdit* edit_ = nullptr;
    TagChipsRow* tags_ = nullptr;
    std::string shownDescription_;
};

}  // namespace tolvex
