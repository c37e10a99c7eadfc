/*
 * Shows the system's save dialog and opens targets through the desktop, unless a hook is set for
 * either. Each hook lives in a function-local static shared by its setter and its caller, so it
 * stays in force until it is set again.
 */
#include "ui/dialogs/native_dialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QUrl>

namespace tolvex {

namespace {
NativeDialogs::SaveFileHook& saveHook() {
    static NativeDialogs::SaveFileHook h;
    return h;
}
NativeDialogs::OpenExternalHook& openHook() {
    static NativeDialogs::OpenExternalHook h;
    return h;
}
bool pickerOpen = false;
}  // namespace

std::optional<std::string> NativeDialogs::saveFile(QWidget* parent, const std::string& defaultName) {
    // The system dialog runs its own event loop, through which a second request could arrive here;
    // that one returns none at once.
    if (pickerOpen) return std::nullopt;
    if (saveHook()) return saveHook()(defaultName);
    pickerOpen = true;
    const QString path = QFileDialog::getSaveFileName(parent, QString(),
                                                      QDir::home().filePath(QString::fromStdString(defaultName)));
    pickerOpen = false;
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

void NativeDialogs::openExternal(const std::string& target) {
    if (openHook()) {
        openHook()(target);
        return;
    }
    QDesktopServices::openUrl(QUrl(QString::fromStdString(target)));
}

void NativeDialogs::setSaveFileHook(SaveFileHook hook) { saveHook() = std::move(hook); }
void NativeDialogs::setOpenExternalHook(OpenExternalHook hook) { openHook() = std::move(hook); }

}  // namespace tolvex
