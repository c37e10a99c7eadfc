#include "ui/dialogs/native_dialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QUrl>

#include "core/condition_wait.h"
#include "core/log.h"

namespace tolvex {

namespace {

NativeDialogs::OpenHandler& openHandler() {
    static NativeDialogs::OpenHandler h;
    return h;
}
NativeDialogs::SaveHandler& saveHandler() {
    static NativeDialogs::SaveHandler h;
    return h;
}
bool& pickerBusy() {
    static bool busy = false;
    return busy;
}

}  // namespace

void NativeDialogs::setOpenHandler(OpenHandler handler) { openHandler() = std::move(handler); }
void NativeDialogs::setSaveHandler(SaveHandler handler) { saveHandler() = std::move(handler); }
bool NativeDialogs::pickerOpen() { return pickerBusy(); }

void NativeDialogs::openExternal(const std::string& target) {
    if (openHandler()) {
        openHandler()(target);
        return;
    }
    const QUrl url = QUrl::fromUserInput(QString::fromStdString(target));
    if (!QDesktopServices::openUrl(url)) qCWarning(lcCore) << "could not open" << url.scheme() << "address";
}

QCoro::Task<std::optional<std::string>> NativeDialogs::saveFile(QWidget* context, const std::string& defaultName) {
    if (pickerBusy()) co_return std::nullopt;
    if (saveHandler()) co_return saveHandler()(defaultName);
    pickerBusy() = true;
    QPointer<QFileDialog> dialog = new QFileDialog(context ? context->window() : nullptr, QString(),
                                                   QDir::home().filePath(QString::fromStdString(defaultName)));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    bool finished = false;
    QObject::connect(dialog, &QDialog::finished, dialog, [&finished] { finished = true; });
    dialog->open();
    std::function<bool()> closed = [&finished] { return finished; };
    co_await waitForCondition(dialog.data(), &QDialog::finished, closed);
    std::optional<std::string> path;
    if (dialog && dialog->result() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        path = dialog->selectedFiles().front().toStdString();
    if (dialog) dialog->deleteLater();
    pickerBusy() = false;
    co_return path;
}

}  // namespace tolvex
