#pragma once
// The "Generate code" dialog: the request of a tab, as edited and with secrets masked, as a
// snippet for each code target. (Copy as cURL, with the real values, is a shell action.)
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "services/codegen/code_gen.h"
#include "services/http/prepared_request.h"
#include "ui/widgets/tap_surface.h"

namespace tolvex {

class CodePane;
class RequestTab;

// The identity of a target's code pane: "codegen-" and the target's value name.
QString codegenPaneName(CodeLang lang);
// The highlighting language of a target's snippet.
std::string codegenHighlight(CodeLang lang);

// One selectable target label of the dialog.
class CodeLangPill : public TapSurface {
public:
    CodeLangPill(CodeLang lang, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);
    CodeLang lang() const { return lang_; }
    bool selected() const { return selected_; }
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void tapped() override;
    void paintEvent(QPaintEvent* event) override;

private:
    CodeLang lang_;
    QString label_;
    bool selected_;
    std::function<void()> onTap_;
};

// The dialog's body: the pills and the read-only code of the selected target, generated from the
// request prepared when the dialog opened (it is never prepared again).
class CodegenDialogBody : public QWidget {
    Q_OBJECT
public:
    CodegenDialogBody(PreparedRequest request, int codeHeight, QWidget* parent = nullptr);

    CodeLang selected() const { return selected_; }
    void select(CodeLang lang);
    // The snippet shown now.
    QString snippet() const;
    CodePane* codePane() const { return pane_; }
    const std::vector<CodeLangPill*>& pills() const { return pills_; }
    // Puts the snippet shown on the clipboard; the dialog stays open.
    void copySnippet();

private:
    void showPane();
    PreparedRequest request_;
    CodeLang selected_ = CodeLang::curl;
    std::vector<CodeLangPill*> pills_;
    QWidget* codeBox_ = nullptr;
    CodePane* pane_ = nullptr;
};

// Opens the dialog for the tab's request; completes when it closes.
QCoro::Task<void> showCodegen(QWidget* context, std::shared_ptr<RequestTab> tab);

}  // namespace tolvex
