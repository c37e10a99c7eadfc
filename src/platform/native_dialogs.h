#pragma once
// File dialogs and opening a URL or file in its default application. Only one dialog is open at a
// time: a dialog asked for while another runs is answered with none at once (dropped, not
// queued); the same holds for a second open while one is in progress. The dialogs themselves are
// drawn by the window layer, which installs them at start; without them every dialog answers none.
#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "core/observable.h"

namespace tolvex {

class NativeDialogs {
public:
    enum class Kind { pickFile, pickFolder, saveFile };
    struct Backend {
        // Shows one dialog; `argument` is the prompt, or the default file name for saveFile.
        std::function<QCoro::Task<std::optional<std::string>>(Kind kind, std::string argument)> dialog;
        // Opens a URL or a file path in its default application.
        std::function<QCoro::Task<void>(std::string target)> open;
    };
    static void setBackend(Backend backend);

    // True exactly while a dialog runs; listeners of pickerNotifier() are told of each change.
    static bool pickerOpen();
    static Observable& pickerNotifier();

    // `prompt` is the dialog's title, in the caller's language.
    static QCoro::Task<std::optional<std::string>> pickFile(std::string prompt);
    // The chosen folder without a trailing "/".
    static QCoro::Task<std::optional<std::string>> pickFolder(std::string prompt);
    // The path chosen in the save dialog; the file is not created.
    static QCoro::Task<std::optional<std::string>> saveFile(std::string defaultName);
    static QCoro::Task<void> openExternal(std::string target);

private:
    static QCoro::Task<std::optional<std::string>> _guardPicker(Kind kind, std::string argument);
};

}  // namespace tolvex
