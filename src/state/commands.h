#pragma once
// A command as menus, the palette and toolbars show it, without any toolkit: id, label, the
// current chord and the enabled and checked states. The ui makes actions from these.
#include <optional>
#include <string>
#include <vector>

#include "state/keymap.h"

namespace tolvex {

struct CommandState {
    std::string id;
    std::string label;
    std::optional<KeyChord> shortcut;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;

    // The chord as the user reads it ("Ctrl+Shift+S"), or empty.
    std::string shortcutLabel() const { return shortcut ? shortcut->label() : std::string(); }
};

// A key-map command in the given language with its current chord (enabled, not checkable).
// None for an id outside the command table.
std::optional<CommandState> keymapCommandState(const std::string& id, const L10n& l10n);
// Every key-map command of a group, in table order.
std::vector<CommandState> keymapCommandStates(CmdGroup group, const L10n& l10n);

}  // namespace tolvex
