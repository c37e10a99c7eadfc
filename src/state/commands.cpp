/*
 * Turns key-map entries into toolkit-free command states; the group list passes ids from the table
 * through the single lookup, so both give the same label and chord.
 */
#include "state/commands.h"

namespace tolvex {

std::optional<CommandState> keymapCommandState(const std::string& id, const L10n& l10n) {
    const KeymapCommand* c = Keymap::command(id);
    if (!c) return std::nullopt;
    return CommandState{c->id, c->label(l10n), Keymap::chordFor(id)};
}

std::vector<CommandState> keymapCommandStates(CmdGroup group, const L10n& l10n) {
    std::vector<CommandState> out;
    for (const auto& c : kCommands())
        if (c.group == group) out.push_back(*keymapCommandState(c.id, l10n));
    return out;
}

}  // namespace tolvex
