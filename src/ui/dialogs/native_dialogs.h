#pragma once
// The desktop's own facilities: opening a URL or file with its handler, and the save dialog.
// One file dialog at a time; asking while one is open answers none.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

namespace tolvex {

class NativeDialogs {
public:
    // Opens a URL or a "file://" address with the desktop's handler; failures are swallowed.
    static void openExternal(const std::string& target);
    // The save dialog, starting in the home folder with `defaultName`; the chosen path, or none
    // when cancelled, failed or while another file dialog is open.
    static QCoro::Task<std::optional<std::string>> saveFile(QWidget* context, const std::string& defaultName);
    static bool pickerOpen();

    // Seams for tests: replace what the desktop would do (empty functions restore it).
    using OpenHandler = std::function<void(const std::string& target)>;
    using SaveHandler = std::function<std::optional<std::string>(const std::string& defaultName)>;
    static void setOpenHandler(OpenHandler handler);
    static void setSaveHandler(SaveHandler handler);
};

}  // namespace tolvex
