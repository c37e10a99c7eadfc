/*
 * Funnels the three file dialogs through one guarded coroutine and hands external targets to a
 * second function, both taken from a replaceable backend. Each path has its own busy flag, so a
 * running dialog does not block an open. The flags are plain globals without a lock, so calls
 * belong on one thread.
 */
#include "platform/native_dialogs.h"

#include "core/log.h"

namespace tolvex {

namespace {

NativeDialogs::Backend& backend() {
    static NativeDialogs::Backend b;
    return b;
}

bool g_pickerOpen = false;
bool g_openInProgress = false;

void setPickerOpen(bool open) {
    // Set before notifying, so a listener that reads pickerOpen() sees the new state.
    g_pickerOpen = open;
    NativeDialogs::pickerNotifier().notifyListeners();
}

}  // namespace

void NativeDialogs::setBackend(Backend b) { backend() = std::move(b); }

bool NativeDialogs::pickerOpen() { return g_pickerOpen; }

Observable& NativeDialogs::pickerNotifier() {
    static Observable notifier;
    return notifier;
}

QCoro::Task<std::optional<std::string>> NativeDialogs::_guardPicker(Kind kind, std::string argument) {
    if (g_pickerOpen) co_return std::nullopt;
    // A copy keeps the callable alive across the await even if setBackend replaces the backend
    // meanwhile.
    const auto dialog = backend().dialog;
    if (!dialog) co_return std::nullopt;
    setPickerOpen(true);
    std::optional<std::string> answer;
    try {
        answer = co_await dialog(kind, std::move(argument));
    } catch (...) {
        // Without this reset a throwing dialog would leave the flag set and every later one
        // refused.
        setPickerOpen(false);
        throw;
    }
    setPickerOpen(false);
    // An empty path counts as no choice.
    if (answer && answer->empty()) answer.reset();
    co_return answer;
}

QCoro::Task<std::optional<std::string>> NativeDialogs::pickFile(std::string prompt) {
    return _guardPicker(Kind::pickFile, std::move(prompt));
}

QCoro::Task<std::optional<std::string>> NativeDialogs::pickFolder(std::string prompt) {
    auto folder = co_await _guardPicker(Kind::pickFolder, std::move(prompt));
    // "/home/a/" becomes "/home/a", while the root "/" stays whole.
    if (folder && folder->size() > 1 && folder->back() == '/') folder->pop_back();
    co_return folder;
}

QCoro::Task<std::optional<std::string>> NativeDialogs::saveFile(std::string defaultName) {
    return _guardPicker(Kind::saveFile, std::move(defaultName));
}

QCoro::Task<void> NativeDialogs::openExternal(std::string target) {
    if (g_openInProgress) co_return;
    const auto open = backend().open;
    if (!open) co_return;
    g_openInProgress = true;
    try {
        co_await open(std::move(target));
    } catch (const std::exception& e) {
        // Failures end here, so the flag is always cleared and the caller sees a normal return.
        qCWarning(lcCore, "opening in the default application failed: %s", e.what());
    } catch (...) {
        qCWarning(lcCore, "opening in the default application failed");
    }
    g_openInProgress = false;
}

}  // namespace tolvex
