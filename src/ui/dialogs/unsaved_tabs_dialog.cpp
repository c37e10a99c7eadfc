/*
 * Builds the quit question as a window-modal dialog and turns the way it ended into a CloseAnswer.
 * Each button finishes the dialog with its own code, and the coroutine sleeps until the finished
 * signal delivers that code.
 */
#include "ui/dialogs/unsaved_tabs_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include "ui/theme/locale_scope.h"

namespace tolvex {

namespace {

// Cancel shares QDialog::Rejected, which is 0, so Escape and the title bar's close button give the
// same answer as the button. The values 10 and 11 keep clear of Rejected and Accepted (0 and 1).
enum Code { kCancel = QDialog::Rejected, kDiscard = 10, kSave = 11 };

QPushButton* addButton(QDialog* dialog, QHBoxLayout* row, const QString& text, const char* name, int code) {
    auto* button = new QPushButton(text, dialog);
    button->setObjectName(QString::fromLatin1(name));
    // The dialog is the connection's context as well as its target, so the lambda cannot run once
    // the dialog is destroyed.
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, code] { dialog->done(code); });
    row->addWidget(button);
    return button;
}

}  // namespace

QCoro::Task<CloseAnswer> askUnsavedTabs(QWidget* parent, int dirtyCount) {
    // The parent owns the dialog and may delete it during the wait; the QPointer then turns null
    // and the later deleteLater is skipped.
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("unsavedTabsDialog"));
    dialog->setWindowModality(Qt::WindowModal);
    const QString heading = tr2(parent, "Unsaved changes", "Cambios sin guardar");
    dialog->setWindowTitle(heading);
    dialog->setMaximumWidth(460);

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 14, 20, 14);
    auto* title = new QLabel(heading, dialog);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);
    auto* body = new QLabel(
        tr2(parent, "There are %1 tab(s) with unsaved changes before quitting.",
            "Hay %1 pestaña(s) con cambios sin guardar antes de salir.")
            .arg(dirtyCount),
        dialog);
    body->setObjectName(QStringLiteral("body"));
    body->setWordWrap(true);
    layout->addWidget(body);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    addButton(dialog, row, tr2(parent, "Cancel", "Cancelar"), "cancel", kCancel);
    addButton(dialog, row, tr2(parent, "Quit without saving", "Salir sin guardar"), "discard", kDiscard);
    addButton(dialog, row, tr2(parent, "Save and quit", "Guardar y salir"), "save", kSave)->setDefault(true);
    layout->addLayout(row);

    // Unlike exec, open returns at once, so no nested event loop runs.
    dialog->open();
    // Deleted only after the answer arrives: the awaited signal is delivered queued, and a
    // dialog deleted on close would drop it.
    const int code = co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog) dialog->deleteLater();
    switch (code) {
        case kDiscard: co_return CloseAnswer::Discard;
        case kSave: co_return CloseAnswer::Save;
        default: co_return CloseAnswer::Cancel;
    }
}

}  // namespace tolvex
