/*
 * Edits a Markdown text in a modal dialog with an edit page and a preview page, then hands the
 * result to the caller. showDocumentation puts a DocDialogBody into a DsDialog, waits for it to
 * finish, and passes the text on only when the dialog finished with a value. Inside the body one
 * tab controller switches the page stack, and each text change rebuilds the preview's contents
 * from scratch. The field holds the working copy of the text: the preview and the Save button both
 * read it from there.
 */
#include "ui/dialogs/doc_dialog.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ui/dialogs/common_dialogs.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/markdown_view.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// A colour for style sheets, keeping its alpha (the border tokens are translucent).
QString cssColor(const QColor& c) {
    // alphaF() is a fraction from 0 to 1, so black with alpha 51 of 255 comes out as
    // rgba(0,0,0,0.2).
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

}  // namespace

DocDialogBody::DocDialogBody(const QString& initial, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    tabs_ = new DsTabController(2, this);
    tabs_->setScope(this);
    auto* pills = new DsTabs({tr2(this, "Edit", "Editar"), tr2(this, "Preview", "Vista previa")}, tabs_, false, this);
    pills->setObjectName(QStringLiteral("docDialogTabs"));
    auto* pillRow = new QWidget(this);
    auto* pillBox = new QVBoxLayout(pillRow);
    pillBox->setContentsMargins(12, 8, 12, 8);
    pillBox->addWidget(pills, 0, Qt::AlignLeft);
    column->addWidget(pillRow);
    auto* line = new QFrame(this);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background-color:%1;border:none").arg(cssColor(Vx::of(this).border)));
    column->addWidget(line);

    auto* pages = new QStackedWidget(this);
    auto* editPage = new QWidget(pages);
    auto* editBox = new QVBoxLayout(editPage);
    editBox->setContentsMargins(12, 8, 12, 12);
    field_ = new QPlainTextEdit(editPage);
    field_->setObjectName(QStringLiteral("docDialogField"));
    field_->setFont(monoStyle(this, std::nullopt, 13).font);
    field_->setPlainText(initial);
    const QString link = QStringLiteral("- [links](https://www.markdownguide.org/basic-syntax/…)");
    field_->setPlaceholderText(tr2(this, "# Title\n\nDocumentation in **Markdown**…\n\n- lists\n- `code`\n",
                                   "# Título\n\nDocumentación en **Markdown**…\n\n- listas\n- `código`\n") +
                               link);
    // name() writes #rrggbb and drops any alpha, unlike cssColor, which the line under the tabs
    // uses.
    field_->setStyleSheet(QStringLiteral("QPlainTextEdit{border:1px solid %1;border-radius:8px;padding:6px}")
                              .arg(outlineOf(this).name()));
    editBox->addWidget(field_);
    pages->addWidget(editPage);

    auto* scroll = new QScrollArea(pages);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    preview_ = new QWidget(scroll);
    preview_->setObjectName(QStringLiteral("docDialogPreview"));
    auto* previewBox = new QVBoxLayout(preview_);
    previewBox->setContentsMargins(12, 12, 12, 12);
    scroll->setWidget(preview_);
    pages->addWidget(scroll);
    column->addWidget(pages, 1);

    // The tab index is used directly as the page index, 0 for editing and 1 for the preview, so
    // the pages must be added in the order of the tab labels.
    connect(tabs_, &DsTabController::changed, pages, &QStackedWidget::setCurrentIndex);
    connect(field_, &QPlainTextEdit::textChanged, this, [this] { refreshPreview(); });
    // The initial text was set before textChanged was connected, so the first preview has to be
    // drawn explicitly.
    refreshPreview();
}

void DocDialogBody::refreshPreview() {
    // The cast relies on the constructor having given preview_ a QVBoxLayout.
    auto* box = static_cast<QVBoxLayout*>(preview_->layout());
    while (QLayoutItem* item = box->takeAt(0)) {
        // A layout item doesn't own its widget, so both are deleted; the closing stretch is an
        // item without a widget.
        if (QWidget* w = item->widget()) delete w;
        delete item;
    }
    const QString text = field_->toPlainText();
    // Trimming serves this test only: a field with just spaces and line breaks shows the label,
    // while other text reaches the view untrimmed.
    if (!text.trimmed().isEmpty()) {
        previewContent_ = new MarkdownView(text, preview_);
        previewContent_->setObjectName(QStringLiteral("docDialogMarkdown"));
    } else {
        auto* empty = new QLabel(tr2(this, "No documentation yet.", "Sin documentación todavía."), preview_);
        empty->setObjectName(QStringLiteral("docDialogEmpty"));
        empty->setFont(uiFont(13));
        empty->setStyleSheet(QStringLiteral("color:%1").arg(Vx::of(this).textMuted.name()));
        previewContent_ = empty;
    }
    box->addWidget(previewContent_);
    box->addStretch(1);
}

QCoro::Task<void> showDocumentation(QWidget* context, QString initial, std::function<void(const QString&)> onSave,
                                    QString name) {
    QPointer<QWidget> view(context);
    auto* body = new DocDialogBody(initial);
    body->setFixedHeight(dialogH(context, 540));
    // The button callbacks are created before the dialog, so they share this holder, which is
    // filled once the dialog exists and reads as null after it is destroyed.
    auto holder = std::make_shared<QPointer<DsDialog>>();
    auto* cancel = new DsButton(tr2(context, "Cancel", "Cancelar"), [holder] { if (*holder) (*holder)->finish(); },
                                {.variant = DsButtonVariant::secondary, .height = 34});
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* save = new DsButton(tr2(context, "Save", "Guardar"),
                              [holder, body] { if (*holder) (*holder)->finish(body->field()->toPlainText()); },
                              {.variant = DsButtonVariant::primary, .height = 34});
    save->setObjectName(QStringLiteral("saveButton"));
    auto* dialog = new DsDialog(tr2(context, "Documentation · ", "Documentación · ") + name, body, {cancel, save},
                                {.maxWidth = 760, .bodyPadding = QMargins(0, 0, 0, 0)});
    *holder = dialog;
    const QVariant result = co_await execDialog(context, dialog);
    // Cancel finishes without a value and ends here. Saving an emptied field still gives a valid
    // QVariant holding an empty string, so onSave runs and can clear the documentation.
    if (!result.isValid()) co_return;
    if (onSave) onSave(result.toString());
    // The context may have been destroyed during the wait, so the toast goes through the guarded
    // pointer; the save above doesn't depend on it.
    if (view) toast(view, tr2(view, "Documentation saved", "Documentación guardada"));
}

}  // namespace tolvex
