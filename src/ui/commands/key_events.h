#pragma once
// Qt key events as logical key presses of the key map: letters as lower-case code points, keypad
// keys distinct, Backtab as Shift+Tab, a character key as the character its physical key gives
// unshifted in the active layout (a US shift table where the layout can't be read), Ctrl and Meta
// as Qt reports them (on Linux the key map's cmd is Ctrl).
#include <optional>

#include "state/keymap.h"

class QKeyEvent;
class QObject;
class QWidget;

namespace tolvex {

// The logical key id of a Qt key code; none for codes the key map has no id for. A character key
// takes `layoutCharacter` (its key's unshifted character in the active layout) when known.
std::optional<std::uint64_t> logicalKeyOf(int qtKey, bool keypad, bool shift,
                                          std::optional<char32_t> layoutCharacter = std::nullopt);
// The press of a key event, or none when the key has no logical id.
std::optional<KeyPress> keyPressOf(const QKeyEvent& event);
// Whether the press fires the current chord of any key-map command.
bool matchesAnyKeymapChord(const KeyPress& press);

// Keeps a text widget's own bindings (QLineEdit's Ctrl+K, Ctrl+Z ...) from acting on chords the
// key map owns: the shell has already run the command when the key arrives, so the widget must
// not also act on it. Owned by `widget`.
void installKeymapGuard(QWidget* widget);

}  // namespace tolvex
