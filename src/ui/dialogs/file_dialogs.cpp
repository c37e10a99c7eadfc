/*
 * Supplies NativeDialogs with a backend made of Qt's file dialog and the desktop's URL opener.
 * installFileDialogs registers two callbacks; each request for a path then runs through runDialog,
 * which suspends until the dialog finishes and answers with a path or nothing, and each request to
 * open something goes through openTarget.
 */
#include "ui/dialogs/file_dialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcorosignal.h>

#include "platform/native_dialogs.h"

namespace tolvex {

namespace {

QCoro::Task<std::optional<std::string>> runDialog(QPointer<QWidget> window, NativeDialogs::Kind kind,
                                                  std::string argument) {
    // The dialog is a child of the window and can be destroyed with it during the wait, hence the
    // guarded pointer and the checks after it.
    QPointer<QFileDialog> dialog = new QFileDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setObjectName(QStringLiteral("fileDialog"));
    // The argument's meaning depends on the kind: it is the window title when picking, but the
    // suggested file name when saving.
    switch (kind) {
        case NativeDialogs::Kind::pickFile:
            dialog->setWindowTitle(QString::fromStdString(argument));
            dialog->setFileMode(QFileDialog::ExistingFile);
            dialog->setAcceptMode(QFileDialog::AcceptOpen);
            break;
        case NativeDialogs::Kind::pickFolder:
            dialog->setWindowTitle(QString::fromStdString(argument));
            dialog->setFileMode(QFileDialog::Directory);
            dialog->setOption(QFileDialog::ShowDirsOnly, true);
            dialog->setAcceptMode(QFileDialog::AcceptOpen);
            break;
        case NativeDialogs::Kind::saveFile:
            dialog->setFileMode(QFileDialog::AnyFile);
            dialog->setAcceptMode(QFileDialog::AcceptSave);
            dialog->setDirectory(QDir::home());
            dialog->selectFile(QString::fromStdString(argument));
            break;
    }
    // open() returns at once, so the event loop keeps running while this coroutine waits.
    dialog->open();
    // Deleted only after the answer arrives: the awaited signal may be delivered queued.
    const int code = co_await qCoro(dialog.data(), &QDialog::finished);
    std::optional<std::string> chosen;
    // Cancelling leaves chosen empty. cleanPath tidies the result, so "/data//a/../b.json" becomes
    // "/data/b.json".
    if (dialog && code == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        chosen = QDir::cleanPath(dialog->selectedFiles().constFirst()).toStdString();
    // Deletion is deferred because this code may be running inside the dialog's own finished
    // signal.
    if (dialog) dialog->deleteLater();
    co_return chosen;
}

QCoro::Task<void> openTarget(std::string target) {
    const QString text = QString::fromStdString(target);
    // An absolute path must not be parsed as a URL: in "/tmp/a#b.txt" the part after # would be
    // taken as a fragment and lost from the file name.
    const QUrl url = text.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(text) : QUrl(text);
    // The desktop's opener runs detached; there is nothing to wait for.
    QDesktopServices::openUrl(url);
    co_return;
}

}  // namespace

void installFileDialogs(QWidget* window) {
    // If the window is gone by the time a dialog is requested, the pointer reads as null and the
    // dialog opens without a parent.
    QPointer<QWidget> guarded(window);
    NativeDialogs::Backend backend;
    backend.dialog = [guarded](NativeDialogs::Kind kind, std::string argument) {
        return runDialog(guarded, kind, std::move(argument));
    };
    backend.open = [](std::string target) { return openTarget(std::move(target)); };
    NativeDialogs::setBackend(std::move(backend));
}

}  // namespace tolvex
