#pragma once
// The key map editor: every command of the key map by group with its current chord; a click on a
// chord records a new one from the next key-down. Changes go through `Keymap` at once (and so to
// "keymap.json"); the dialog has nothing to cancel.
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "state/keymap.h"

namespace tolvex {

// Which command is being recorded and the message its row shows. The key handler is fed the
// press of each key-down while recording (none: a key the key map has no id for).
class KeymapEditorState {
public:
    // `changed` repaints the rows; `context` gives the language of the messages.
    KeymapEditorState(const QWidget* context, std::function<void()> changed);

    const std::optional<std::string>& recording() const { return recording_; }
    const QString& message() const { return message_; }

    void startRecording(const std::string& id);
    void cancel();
    // Whether the key-down was handled. Nothing recorded or a repeat: not handled. Escape
    // cancels; a lone modifier waits for the key; a chord needs Ctrl or Alt, a key the key map
    // knows, and no other command of the group on it; otherwise it is stored and recording ends.
    bool onKey(const std::optional<KeyPress>& press, bool repeat);

private:
    void setMessage(const QString& message);

    const QWidget* context_;
    std::function<void()> changed_;
    std::optional<std::string> recording_;
    QString message_;
};

// Shows the editor as a modal dialog; completes when it closes.
QCoro::Task<void> showKeymapEditor(QWidget* context);

}  // namespace tolvex
