#pragma once
// The system's file dialogs and opener, one picker at a time. Tests replace both through hooks
// so that nothing modal or external runs.
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace tolvex {

class NativeDialogs {
public:
    // The save dialog with a proposed file name; the chosen path, or none when cancelled or while
    // another picker is open.
    static std::optional<std::string> saveFile(QWidget* parent, const std::string& defaultName);
    // Opens a URL or a "file://" address with the user's default application.
    static void openExternal(const std::string& target);

    using SaveFileHook = std::function<std::optional<std::string>(const std::string& defaultName)>;
    using OpenExternalHook = std::function<void(const std::string& target)>;
    // Empty hooks restore the real dialogs.
    static void setSaveFileHook(SaveFileHook hook);
    static void setOpenExternalHook(OpenExternalHook hook);
};

}  // namespace tolvex
