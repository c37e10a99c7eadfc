#pragma once
// The key map: 31 named commands with default chords, the user's overrides persisted in
// "keymap.json" in the data folder, and the chord value type the shell, the code pane and the key
// map editor share. Keys are logical key ids (plane in the high 32 bits, value in the low 32).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/observable.h"

namespace tolvex {

class L10n;

// Logical key ids used by name in code.
namespace keys {
inline constexpr std::uint64_t kNamedPlane = 0x100000000ULL;
inline constexpr std::uint64_t kPlane2 = 0x200000000ULL;
inline constexpr std::uint64_t kBackspace = kNamedPlane + 0x08;
inline constexpr std::uint64_t kTab = kNamedPlane + 0x09;
inline constexpr std::uint64_t kEnter = kNamedPlane + 0x0D;
inline constexpr std::uint64_t kEscape = kNamedPlane + 0x1B;
inline constexpr std::uint64_t kDelete = kNamedPlane + 0x7F;
inline constexpr std::uint64_t kArrowDown = kNamedPlane + 0x301;
inline constexpr std::uint64_t kArrowLeft = kNamedPlane + 0x302;
inline constexpr std::uint64_t kArrowRight = kNamedPlane + 0x303;
inline constexpr std::uint64_t kArrowUp = kNamedPlane + 0x304;
inline constexpr std::uint64_t kEnd = kNamedPlane + 0x305;
inline constexpr std::uint64_t kHome = kNamedPlane + 0x306;
inline constexpr std::uint64_t kPageDown = kNamedPlane + 0x307;
inline constexpr std::uint64_t kPageUp = kNamedPlane + 0x308;
inline constexpr std::uint64_t kF1 = kNamedPlane + 0x801;
inline constexpr std::uint64_t kF24 = kNamedPlane + 0x818;
inline constexpr std::uint64_t kControlLeft = kPlane2 + 0x100;
inline constexpr std::uint64_t kControlRight = kPlane2 + 0x101;
inline constexpr std::uint64_t kShiftLeft = kPlane2 + 0x102;
inline constexpr std::uint64_t kShiftRight = kPlane2 + 0x103;
inline constexpr std::uint64_t kAltLeft = kPlane2 + 0x104;
inline constexpr std::uint64_t kAltRight = kPlane2 + 0x105;
inline constexpr std::uint64_t kMetaLeft = kPlane2 + 0x106;
inline constexpr std::uint64_t kMetaRight = kPlane2 + 0x107;
inline constexpr std::uint64_t kControl = kPlane2 + 0x1F0;
inline constexpr std::uint64_t kShift = kPlane2 + 0x1F2;
inline constexpr std::uint64_t kAlt = kPlane2 + 0x1F4;
inline constexpr std::uint64_t kMeta = kPlane2 + 0x1F6;
inline constexpr std::uint64_t kNumpadEnter = kPlane2 + 0x20D;
inline constexpr std::uint64_t kNumpadBase = kPlane2 + 0x200;  // plus the ASCII code of the key

// Whether the program knows the key (only known keys are read back from "keymap.json").
bool isKnown(std::uint64_t id);
// The display name ("a", "Page Down", "Numpad 5"), or none for an unknown id.
std::optional<std::string> displayName(std::uint64_t id);
// Meta, Control, Shift or Alt, either side.
bool isModifier(std::uint64_t id);
}  // namespace keys

// A pressed key with the modifiers held, as the shell and the code pane see a key-down.
struct KeyPress {
    std::uint64_t key = 0;
    bool meta = false;
    bool control = false;
    bool shift = false;
    bool alt = false;
};

// One way a chord fires: the key with exactly these modifiers held.
struct KeyMatcher {
    std::uint64_t key = 0;
    bool meta = false;
    bool control = false;
    bool shift = false;
    bool alt = false;

    bool accepts(const KeyPress& press) const {
        return press.key == key && press.meta == meta && press.control == control && press.shift == shift &&
               press.alt == alt;
    }
    bool operator==(const KeyMatcher&) const = default;
};

class KeyChord {
public:
    KeyChord() = default;
    KeyChord(std::uint64_t key, bool cmd, bool shift = false, bool alt = false)
        : key_(key), cmd_(cmd), shift_(shift), alt_(alt) {}

    std::uint64_t key() const { return key_; }
    bool cmd() const { return cmd_; }
    bool shift() const { return shift_; }
    bool alt() const { return alt_; }

    // "cmd+shift+alt+<decimal key id>" with only the set flags.
    std::string serialize() const;
    // Reads a chord text; none for an empty text, a last part that is no decimal integer, or a
    // key the program does not know. Unknown words, empty parts and repeats are ignored.
    static std::optional<KeyChord> parse(std::optional<std::string_view> text);
    // What the user sees: "Ctrl+", then "Alt+", then "Shift+", then the key's label.
    std::string label() const;
    static std::string keyLabel(std::uint64_t key);
    // None when the pressed key is itself a modifier; cmd is Meta or Control held.
    static std::optional<KeyChord> fromEvent(const KeyPress& press);
    static bool isModifier(std::uint64_t key) { return keys::isModifier(key); }
    // With cmd: a Meta matcher, then a Control matcher; without: one with neither.
    std::vector<KeyMatcher> activators() const;
    bool matches(const KeyPress& press) const;

    bool operator==(const KeyChord&) const = default;

private:
    std::uint64_t key_ = 0;
    bool cmd_ = false;
    bool shift_ = false;
    bool alt_ = false;
};

enum class CmdGroup { global, editor };

struct KeymapCommand {
    std::string id;
    CmdGroup group = CmdGroup::global;
    const char* labelEn = "";
    const char* labelEs = "";
    KeyChord defaultChord;

    // The label in the language of the given text set.
    std::string label(const L10n& l10n) const;
};

// The command table in display and conflict-search order: 23 global, then 8 editor commands.
const std::vector<KeymapCommand>& kCommands();

// The process-wide key map store. UI thread only.
class Keymap {
public:
    // Reads "keymap.json" from the data folder; a missing, unreadable or malformed file leaves the
    // defaults, a bad member leaves its command at its default. Does not raise the tick.
    static void load();
    static KeyChord chordFor(std::string_view id);
    static const KeymapCommand* command(std::string_view id);
    static bool isCustom(std::string_view id);
    // Stores an override (also one equal to the default), raises the tick and saves; unknown ids
    // change nothing.
    static void setChord(std::string_view id, const KeyChord& chord);
    static void reset(std::string_view id);
    static void resetAll();
    // The first command of `group` in table order, other than `id`, whose current chord is `chord`.
    static std::optional<std::string> conflict(const KeyChord& chord, CmdGroup group, std::string_view id);
    // Overrides in insertion order.
    static std::vector<std::pair<std::string, KeyChord>> overrides();
    // Raised by one on every change of the overrides; views that show or bind chords watch it.
    static std::uint64_t tick();
    static Observable& tickNotifier();
    // The file the store reads and writes.
    static std::string filePath();

private:
    static void save();
};

}  // namespace tolvex
