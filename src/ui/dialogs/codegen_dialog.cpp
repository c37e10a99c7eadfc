/*
 * Shows a tab's request as source code in a choice of target languages. Opening prepares the
 * request once and hands it to the dialog body, which generates each target from it without going
 * back to the tab. A pill tap goes through select, which updates the pills and swaps in a new code
 * pane. Copying reads the text from the pane on show.
 */
#include "ui/dialogs/codegen_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <utility>

#include "core/spawn.h"
#include "state/app_state.h"
#include "state/request_tab.h"
#include "ui/app_scope.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/code_pane.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

constexpr double kCodegenMaxWidth = 680;
// If dialogH grants this in full, the code box gets 360 - 118 = 242.
constexpr int kCodegenWantedHeight = 360;
// The title, subtitle, pills and copy button take this much of the content height.
constexpr int kCodegenChromeHeight = 118;
constexpr int kCodegenPillHeight = 26;
// Half the pill height, which makes the ends full half circles.
constexpr double kCodegenPillRadius = 13;
constexpr int kCodegenPillPadding = 12;
constexpr int kCodegenPillGap = 6;
constexpr double kCodegenCopyHeight = 30;

}  // namespace

// Used as the pane's object name, such as "codegen-python". The initial value serves only for a
// value outside the enumerators.
QString codegenPaneName(CodeLang lang) {
    const char* name = "curl";
    switch (lang) {
    case CodeLang::curl: name = "curl"; break;
    case CodeLang::jsFetch: name = "jsFetch"; break;
    case CodeLang::nodeAxios: name = "nodeAxios"; break;
    case CodeLang::python: name = "python"; break;
    case CodeLang::php: name = "php"; break;
    case CodeLang::csharp: name = "csharp"; break;
    case CodeLang::go: name = "go"; break;
    case CodeLang::dartHttp: name = "dartHttp"; break;
    }
    return QStringLiteral("codegen-") + QLatin1String(name);
}

// Several targets can share a highlighter: jsFetch and nodeAxios both use "javascript". The final
// return covers a value that matches no case.
std::string codegenHighlight(CodeLang lang) {
    switch (lang) {
    case CodeLang::curl: return "bash";
    case CodeLang::jsFetch:
    case CodeLang::nodeAxios: return "javascript";
    case CodeLang::python: return "python";
    case CodeLang::php: return "php";
    case CodeLang::csharp: return "csharp";
    case CodeLang::go: return "go";
    case CodeLang::dartHttp: return "dart";
    }
    return "bash";
}

// ---- pill ----

CodeLangPill::CodeLangPill(CodeLang lang, bool selected, std::function<void()> onTap, QWidget* parent)
    : TapSurface(parent), lang_(lang), label_(QString::fromUtf8(codeLangLabel(lang).data(),
                                                                static_cast<qsizetype>(codeLangLabel(lang).size()))),
      selected_(selected), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("codegenPill"));
    // sizeHint measures label_, so the label has to be set before this; the initializer list does
    // that.
    setFixedSize(sizeHint());
}

QSize CodeLangPill::sizeHint() const {
    // Measured in the heavier weight so that selecting a pill never moves its neighbours.
    const QFontMetrics metrics(uiFont(12, 600));
    // A label 40 wide gives a pill of 40 + 2 * 12 = 64 by 26.
    return {metrics.horizontalAdvance(label_) + 2 * kCodegenPillPadding, kCodegenPillHeight};
}

// A repaint is enough, since the size doesn't depend on the selection.
void CodeLangPill::setSelected(bool selected) {
    selected_ = selected;
    update();
}

void CodeLangPill::tapped() {
    if (onTap_) onTap_();
}

void CodeLangPill::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor line = selected_ ? primaryOf(this) : outlineOf(this);
    p.setPen(QPen(line, 1));
    // The hover fill is for unselected pills; the selected one is marked by its outline, text
    // colour and weight.
    p.setBrush(hovered() && !selected_ ? vx.hover : QColor(Qt::transparent));
    // The half-pixel inset puts the centre of the 1-pixel pen on pixel centres, so the outline is
    // sharp and stays inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCodegenPillRadius, kCodegenPillRadius);
    p.setFont(uiFont(12, selected_ ? 600 : 500));
    p.setPen(selected_ ? primaryOf(this) : vx.text);
    p.drawText(rect(), Qt::AlignCenter, label_);
}

// ---- body ----

CodegenDialogBody::CodegenDialogBody(PreparedRequest request, int codeHeight, QWidget* parent)
    : QWidget(parent), request_(std::move(request)) {
    setObjectName(QStringLiteral("codegenBody"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);

    auto* subtitle = noteLabel(tr2(this, "Active request · resolved variables · masked secrets",
                                   "Request activa · variables resueltas · secretos enmascarados"),
                               12, this);
    subtitle->setObjectName(QStringLiteral("codegenSubtitle"));
    col->addWidget(subtitle);

    auto* row = new WrapRow(kCodegenPillGap, this, Qt::AlignLeft);
    row->setObjectName(QStringLiteral("codegenPills"));
    for (const CodeLang lang : kCodeLangs) {
        // The pill matching the initial selected_ starts selected, in step with the pane made at
        // the end of this constructor. The callback holds its own copy of lang.
        auto* pill = new CodeLangPill(lang, lang == selected_, [this, lang] { select(lang); }, row);
        pills_.push_back(pill);
        row->addWidget(pill);
    }
    col->addWidget(row);

    codeBox_ = new RoundedBox(RoundedBox::Fill::Sunken, this);
    codeBox_->setObjectName(QStringLiteral("codegenCodeBox"));
    // On a small window the height left after the chrome can be tiny or negative, so the box never
    // goes below 3 * 26 = 78.
    codeBox_->setFixedHeight(std::max(codeHeight, kCodegenPillHeight * 3));
    auto* boxLayout = new QVBoxLayout(codeBox_);
    boxLayout->setContentsMargins(6, 6, 6, 6);
    col->addWidget(codeBox_);

    auto* copy = new DsButton(tr2(this, "Copy", "Copiar") + QStringLiteral(" snippet"), [this] { copySnippet(); },
                              DsButton::Options{.variant = DsButtonVariant::ghost,
                                                .icon = VxIcons::doc_on_doc(),
                                                .height = kCodegenCopyHeight},
                              this);
    copy->setObjectName(QStringLiteral("codegenCopy"));
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    actions->addStretch(1);
    actions->addWidget(copy);
    col->addLayout(actions);
    // Comes last because showPane needs codeBox_ and its layout to exist.
    showPane();
}

// Tapping the current target changes nothing, so its pane keeps its scroll position. Otherwise
// selected_ must change before showPane, which reads it to generate the code.
void CodegenDialogBody::select(CodeLang lang) {
    if (lang == selected_) return;
    selected_ = lang;
    for (CodeLangPill* pill : pills_) pill->setSelected(pill->lang() == lang);
    showPane();
}

void CodegenDialogBody::showPane() {
    // A new target gets a new pane: the old one's text, undo history and scroll go with it, and
    // it leaves the box at once (it is deleted once control returns to the event loop).
    if (CodePane* old = std::exchange(pane_, nullptr)) {
        old->hide();
        old->setParent(nullptr);
        // With its parent gone, nothing else would free the old pane. Deferring the deletion lets
        // any event handler still running in it finish first.
        old->deleteLater();
    }
    CodePaneInputs inputs;
    inputs.text = QString::fromStdString(generateCode(selected_, request_));
    inputs.language = codegenHighlight(selected_);
    inputs.readOnly = true;
    pane_ = new CodePane(std::move(inputs), codeBox_);
    pane_->setObjectName(codegenPaneName(selected_));
    // The old pane left the layout when it lost its parent, so the new one is the box's only pane.
    codeBox_->layout()->addWidget(pane_);
}

QString CodegenDialogBody::snippet() const { return pane_ ? pane_->text() : QString(); }

// The clipboard gets the text of the visible pane, not a newly generated one.
void CodegenDialogBody::copySnippet() {
    QApplication::clipboard()->setText(snippet());
    toast(this, tr2(this, "Code copied", "Código copiado"));
}

// ---- opening ----

QCoro::Task<void> showCodegen(QWidget* context, std::shared_ptr<RequestTab> tab) {
    AppState* state = context ? AppScope::maybeRead(context) : nullptr;
    // Without a context, a state in scope or a live tab there is nothing to prepare, so the call
    // completes without opening a dialog.
    if (!state || !tab || tab->disposed()) co_return;
    // Declared outside the try so the result outlives it; past the catch it always holds a value.
    std::optional<PreparedRequest> prepared;
    try {
        prepared = state->prepareForTab(*tab, true);
    } catch (const HttpClientError& e) {
        // The same refusal a send of this request would meet (references expanding too far).
        toast(context, QString::fromUtf8(e.what()));
        co_return;
    }
    auto* body =
        new CodegenDialogBody(std::move(*prepared), dialogH(context, kCodegenWantedHeight) - kCodegenChromeHeight);
    auto* dialog = new DsDialog(tr2(context, "Generate code", "Generar código"), body, {},
                                DsDialog::Options{.icon = VxIcons::codegen(), .maxWidth = kCodegenMaxWidth});
    dialog->setObjectName(QStringLiteral("codegenDialog"));
    QCoro::Task<QVariant> shown = execDialog(context, dialog);
    // The task finishes when the dialog does, and its result is dropped. The context isn't used
    // after this point, so the coroutine doesn't need it to outlive the wait.
    co_await std::move(shown);
}

}  // namespace tolvex
