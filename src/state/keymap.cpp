/*
 * Resolves each command id to its current chord: the user's override if there is one, otherwise
 * the default from the command table. Both load() and setChord() fill one process-wide list of
 * overrides, and chordFor() and conflict() read it. A change raises the tick, tells the notifier's
 * listeners and then rewrites the JSON file, while load() fills the list silently. A key press
 * travels the other way: fromEvent() turns it into a chord for capture, and matches() tests it
 * against an existing one.
 */
#include "state/keymap.h"

#include <QtGlobal>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <set>
#include <unordered_map>

#include "core/json.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text_util.h"
#include "l10n/l10n.h"

namespace tolvex {

namespace {

using KeyNames = std::unordered_map<std::uint64_t, std::string>;

// Gives consecutive ids to the labels, starting at `first`: the run at 0x106 puts "Fn" at 0x106,
// "Fn Lock" at 0x107 and "Hyper" at 0x108. Leaving out or inserting a label shifts the ones after
// it, so each gap needs a run of its own. An id already present keeps its earlier name.
void addRun(KeyNames& names, std::uint64_t first, std::initializer_list<const char*> labels) {
    for (const char* label : labels) names.emplace(first++, label);
}

// The keys the program knows, with their display names. The rarely used blocks whose names the
// program does not carry (input-method, media, television ... keys) are left out, so chords on
// them are read back as unknown and skipped.
const KeyNames& knownKeys() {
    // Built once, on the first call; later calls share the same map, so references to it stay
    // valid.
    static const KeyNames names = [] {
        KeyNames n;
        // Printable ASCII characters are their own ids. The two loops leave out 0x41 to 0x5A, the
        // capital letters, so a letter key is known only by its lower-case code, such as 115 for
        // 's'.
        for (char32_t c = 0x20; c <= 0x40; ++c) n.emplace(c, std::string(1, static_cast<char>(c)));
        for (char32_t c = 0x5B; c <= 0x7E; ++c) n.emplace(c, std::string(1, static_cast<char>(c)));
        // Assigned rather than emplaced, because the loop has already stored " " under this id and
        // emplace would keep it.
        n[0x20] = "Space";
        const std::uint64_t p1 = keys::kNamedPlane;
        addRun(n, p1 + 0x01, {"Unidentified"});
        addRun(n, p1 + 0x08, {"Backspace", "Tab"});
        addRun(n, p1 + 0x0D, {"Enter"});
        addRun(n, p1 + 0x1B, {"Escape"});
        addRun(n, p1 + 0x7F, {"Delete"});
        addRun(n, p1 + 0x101, {"Accel"});
        addRun(n, p1 + 0x103, {"Alt Graph", "Caps Lock"});
        addRun(n, p1 + 0x106, {"Fn", "Fn Lock", "Hyper"});
        addRun(n, p1 + 0x10A, {"Num Lock"});
        addRun(n, p1 + 0x10C, {"Scroll Lock"});
        addRun(n, p1 + 0x10E, {"Super", "Symbol", "Symbol Lock", "Shift Level 5"});
        addRun(n, p1 + 0x301,
               {"Arrow Down", "Arrow Left", "Arrow Right", "Arrow Up", "End", "Home", "Page Down", "Page Up"});
        addRun(n, p1 + 0x401,
               {"Clear", "Copy", "Cr Sel", "Cut", "Erase Eof", "Ex Sel", "Insert", "Paste", "Redo", "Undo"});
        addRun(n, p1 + 0x501,
               {"Accept", "Again", "Attn", "Cancel", "Context Menu", "Execute", "Find", "Help", "Pause", "Play",
                "Props", "Select", "Zoom In", "Zoom Out"});
        addRun(n, p1 + 0x601,
               {"Brightness Down", "Brightness Up", "Camera", "Eject", "Log Off", "Power", "Power Off",
                "Print Screen", "Hibernate", "Standby", "Wake Up"});
        for (int i = 1; i <= 24; ++i) n.emplace(p1 + 0x800 + i, "F" + std::to_string(i));
        addRun(n, p1 + 0xA0F, {"Audio Volume Down", "Audio Volume Up", "Audio Volume Mute"});
        const std::uint64_t p2 = keys::kPlane2;
        addRun(n, p2 + 0x000, {"Suspend", "Resume", "Sleep", "Abort"});
        for (int i = 1; i <= 5; ++i) n.emplace(p2 + 0x00F + i, "Lang " + std::to_string(i));
        addRun(n, p2 + 0x020, {"Intl Backslash", "Intl Ro", "Intl Yen"});
        addRun(n, p2 + 0x100,
               {"Control Left", "Control Right", "Shift Left", "Shift Right", "Alt Left", "Alt Right", "Meta Left",
                "Meta Right"});
        addRun(n, p2 + 0x1F0, {"Control"});
        addRun(n, p2 + 0x1F2, {"Shift"});
        addRun(n, p2 + 0x1F4, {"Alt"});
        addRun(n, p2 + 0x1F6, {"Meta"});
        addRun(n, p2 + 0x20D, {"Numpad Enter"});
        addRun(n, p2 + 0x228,
               {"Numpad Paren Left", "Numpad Paren Right", "Numpad Multiply", "Numpad Add", "Numpad Comma",
                "Numpad Subtract", "Numpad Decimal", "Numpad Divide"});
        // The offset is 0x200 plus the ASCII code of the digit: '5' is 0x35, so "Numpad 5" sits at
        // 0x235. The operator keys from 0x228 and "Numpad Equal" at 0x23D follow the same rule.
        for (int i = 0; i <= 9; ++i) n.emplace(p2 + 0x230 + i, "Numpad " + std::to_string(i));
        addRun(n, p2 + 0x23D, {"Numpad Equal"});
        for (int i = 1; i <= 0x1F; ++i) n.emplace(p2 + 0x300 + i, "Game Button " + std::to_string(i));
        return n;
    }();
    return names;
}

KeymapCommand cmd(const char* id, CmdGroup group, const char* en, const char* es, KeyChord chord) {
    return KeymapCommand{id, group, en, es, chord};
}

// The overrides are a list rather than a map so that they keep insertion order; the code that adds
// to it looks the id up first, so an id appears at most once.
struct Store {
    std::vector<std::pair<std::string, KeyChord>> overrides;
    std::uint64_t tick = 0;
    Observable* notifier = nullptr;

    std::vector<std::pair<std::string, KeyChord>>::iterator find(std::string_view id) {
        return std::find_if(overrides.begin(), overrides.end(), [&](const auto& e) { return e.first == id; });
    }
    // The tick goes up before the listeners run, so a listener that reads it sees the new value.
    void changed() {
        ++tick;
        if (notifier) notifier->notifyListeners();
    }
};

Store& store() {
    static Store s;
    return s;
}

}  // namespace

namespace keys {
bool isKnown(std::uint64_t id) { return knownKeys().count(id) != 0; }

std::optional<std::string> displayName(std::uint64_t id) {
    const auto& names = knownKeys();
    const auto it = names.find(id);
    if (it == names.end()) return std::nullopt;
    return it->second;
}

// The sided keys fill 0x100 to 0x107 without a gap, so one range covers them; the four sideless
// ids are spaced apart and are compared singly.
bool isModifier(std::uint64_t id) {
    return (id >= kControlLeft && id <= kMetaRight) || id == kControl || id == kShift || id == kAlt || id == kMeta;
}
}  // namespace keys

// The key is written as a decimal id, so the '+' key becomes "43" and can't be confused with the
// separator. Ctrl+Shift+S gives "cmd+shift+115".
std::string KeyChord::serialize() const {
    std::string out;
    if (cmd_) out += "cmd+";
    if (shift_) out += "shift+";
    if (alt_) out += "alt+";
    out += std::to_string(key_);
    return out;
}

// Splits at each '+' and takes the last part as the key, the rest as modifier words.
// "cmd+shift+115" yields 's' with cmd and shift, while "cmd+" fails because its last part is
// empty.
std::optional<KeyChord> KeyChord::parse(std::optional<std::string_view> text) {
    if (!text || text->empty()) return std::nullopt;
    std::vector<std::string_view> parts;
    std::string_view rest = *text;
    for (;;) {
        const auto plus = rest.find('+');
        parts.push_back(rest.substr(0, plus));
        if (plus == std::string_view::npos) break;
        rest.remove_prefix(plus + 1);
    }
    const std::string_view last = parts.back();
    std::uint64_t id = 0;
    const auto [end, ec] = std::from_chars(last.data(), last.data() + last.size(), id);
    // The end check refuses trailing characters, as in "115x"; the error code covers text that is
    // no number and a number too large for 64 bits.
    if (last.empty() || ec != std::errc() || end != last.data() + last.size()) return std::nullopt;
    if (!keys::isKnown(id)) return std::nullopt;
    // Order and repeats don't matter in a set. The words are matched in lower case only, so
    // "Cmd+115" reads as a plain 's'.
    const std::set<std::string_view> words(parts.begin(), parts.end() - 1);
    return KeyChord(id, words.count("cmd") != 0, words.count("shift") != 0, words.count("alt") != 0);
}

// Both Enter keys show the same sign although they are different ids and match separately. A key
// missing from the known keys shows as "?".
std::string KeyChord::keyLabel(std::uint64_t key) {
    switch (key) {
        case keys::kEnter:
        case keys::kNumpadEnter: return "↵";
        case '-': return "−";
        case keys::kArrowUp: return "↑";
        case keys::kArrowDown: return "↓";
        case keys::kArrowLeft: return "←";
        case keys::kArrowRight: return "→";
        case ' ': return "␣";
        case keys::kTab: return "⇥";
        default: break;
    }
    // Punctuation keys are their own label; upper-casing leaves them as they are.
    const auto name = keys::displayName(key);
    return name ? toUpperAscii(*name) : std::string("?");
}

std::string KeyChord::label() const {
    std::string out;
    if (cmd_) out += "Ctrl+";
    if (alt_) out += "Alt+";
    if (shift_) out += "Shift+";
    return out + keyLabel(key_);
}

// Meta and Control fold into the single cmd flag here; activators() unfolds it again, so a chord
// captured with one of them also fires with the other.
std::optional<KeyChord> KeyChord::fromEvent(const KeyPress& press) {
    if (isModifier(press.key)) return std::nullopt;
    return KeyChord(press.key, press.meta || press.control, press.shift, press.alt);
}

std::vector<KeyMatcher> KeyChord::activators() const {
    if (cmd_) return {KeyMatcher{key_, true, false, shift_, alt_}, KeyMatcher{key_, false, true, shift_, alt_}};
    return {KeyMatcher{key_, false, false, shift_, alt_}};
}

// Modifiers must agree exactly: Ctrl+Shift+S doesn't fire a chord of Ctrl+S. A press holding both
// Meta and Control fits neither matcher of a cmd chord.
bool KeyChord::matches(const KeyPress& press) const {
    const auto list = activators();
    return std::any_of(list.begin(), list.end(), [&](const KeyMatcher& m) { return m.accepts(press); });
}

std::string KeymapCommand::label(const L10n& l10n) const { return l10n.pick(labelEn, labelEs); }

// The ids are also the member names in "keymap.json", so renaming one makes load() skip the
// override stored under the old name. The braces give key, cmd, shift, alt: {'w', true, false,
// true} is Ctrl+Alt+W.
const std::vector<KeymapCommand>& kCommands() {
    using G = CmdGroup;
    static const std::vector<KeymapCommand> table = {
        cmd("send", G::global, "Send request", "Enviar request", {keys::kEnter, true}),
        cmd("sendDownload", G::global, "Send and download", "Enviar y descargar", {keys::kEnter, true, false, true}),
        cmd("save", G::global, "Save request", "Guardar request", {'s', true}),
        cmd("saveAs", G::global, "Save as…", "Guardar como…", {'s', true, true}),
        cmd("focusUrl", G::global, "Focus the URL", "Enfocar la URL", {'l', true}),
        cmd("closeTab", G::global, "Close tab", "Cerrar pestaña", {'w', true}),
        cmd("closeAllTabs", G::global, "Close all tabs", "Cerrar todas las pestañas", {'w', true, true}),
        cmd("forceClose", G::global, "Close without saving", "Cerrar sin guardar", {'w', true, false, true}),
        cmd("duplicateItem", G::global, "Duplicate request", "Duplicar request", {'d', true}),
        cmd("commandPalette", G::global, "Command palette", "Paleta de comandos", {'k', true}),
        cmd("newRequest", G::global, "New request", "Nueva request", {'n', true}),
        cmd("newCollection", G::global, "New collection", "Nueva colección", {'n', true, true}),
        cmd("envPicker", G::global, "Environment picker", "Selector de ambiente", {'e', true}),
        cmd("toggleSidebar", G::global, "Show/hide sidebar", "Mostrar/ocultar sidebar", {'b', true}),
        cmd("toggleResponse", G::global, "Move response (bottom/right)", "Mover respuesta (abajo/derecha)", {'j', true}),
        cmd("appearance", G::global, "Appearance", "Apariencia", {',', true}),
        cmd("copyCurl", G::global, "Copy as cURL", "Copiar como cURL", {'c', true, true}),
        cmd("importCollection", G::global, "Import collection (.json)…", "Importar colección (.json)…", {'o', true}),
        cmd("tabSwitcher", G::global, "Open tabs…", "Pestañas abiertas…", {'o', true, true}),
        cmd("nextTab", G::global, "Next tab", "Pestaña siguiente", {']', true, true}),
        cmd("prevTab", G::global, "Previous tab", "Pestaña anterior", {'[', true, true}),
        cmd("reopenTab", G::global, "Reopen closed tab", "Reabrir pestaña cerrada", {'t', true, true}),
        cmd("runner", G::global, "Run active collection", "Ejecutar colección activa", {'r', true, true}),
        cmd("comment", G::editor, "Toggle comment", "Comentar/descomentar", {'/', true}),
        cmd("format", G::editor, "Format document", "Formatear documento", {'f', false, true, true}),
        cmd("duplicateLines", G::editor, "Duplicate lines", "Duplicar líneas", {'d', true, true}),
        cmd("deleteLines", G::editor, "Delete lines", "Borrar líneas", {'k', true, true}),
        cmd("indent", G::editor, "Indent", "Indentar", {']', true}),
        cmd("outdent", G::editor, "Outdent", "Desindentar", {'[', true}),
        cmd("moveLineUp", G::editor, "Move line up", "Subir línea", {keys::kArrowUp, false, false, true}),
        cmd("moveLineDown", G::editor, "Move line down", "Bajar línea", {keys::kArrowDown, false, false, true}),
    };
    return table;
}

// The pointer leads into the static table and stays valid for the whole run; an unknown id gives
// null.
const KeymapCommand* Keymap::command(std::string_view id) {
    for (const auto& c : kCommands())
        if (c.id == id) return &c;
    return nullptr;
}

// An unknown id still gets a chord, plain F24, which no command in the table has as its default.
KeyChord Keymap::chordFor(std::string_view id) {
    auto& s = store();
    const auto it = s.find(id);
    if (it != s.overrides.end()) return it->second;
    if (const auto* c = command(id)) return c->defaultChord;
    return KeyChord(keys::kF24, false);
}

// Tests for a stored override, not for a difference, so one equal to the default counts as custom.
bool Keymap::isCustom(std::string_view id) { return store().find(id) != store().overrides.end(); }

std::string Keymap::filePath() { return joinPath(appDataDir(), "keymap.json"); }

// Clears first, so a repeated load keeps nothing from memory, even when the file is missing.
// Listeners aren't told.
void Keymap::load() {
    auto& s = store();
    s.overrides.clear();
    const auto text = readFileText(filePath());
    if (!text) return;
    const auto decoded = tryDecode(*text);
    if (!decoded || !decoded->is_object()) return;
    for (auto it = decoded->begin(); it != decoded->end(); ++it) {
        if (it->is_null()) continue;
        // A bare number is accepted as well as a string: 115 becomes the text "115" and parses as
        // 's' without modifiers.
        const std::string chordText = it->is_string() ? it->get<std::string>() : compactJson(*it);
        const auto chord = KeyChord::parse(chordText);
        if (!chord || !command(it.key())) continue;
        const auto existing = s.find(it.key());
        if (existing != s.overrides.end())
            existing->second = *chord;
        else
            s.overrides.emplace_back(it.key(), *chord);
    }
}

// Doesn't look for clashes; conflict() is a separate question for the caller to ask. Replacing an
// override keeps its place in the list. Listeners run before the file is written.
void Keymap::setChord(std::string_view id, const KeyChord& chord) {
    if (!command(id)) return;
    auto& s = store();
    const auto it = s.find(id);
    if (it != s.overrides.end())
        it->second = chord;
    else
        s.overrides.emplace_back(std::string(id), chord);
    s.changed();
    save();
}

// Without an override there is nothing to undo, so neither the tick nor the file is touched.
void Keymap::reset(std::string_view id) {
    auto& s = store();
    const auto it = s.find(id);
    if (it == s.overrides.end()) return;
    s.overrides.erase(it);
    s.changed();
    save();
}

// Clears everything under a single tick and a single write, instead of one of each per command.
void Keymap::resetAll() {
    auto& s = store();
    if (s.overrides.empty()) return;
    s.overrides.clear();
    s.changed();
    save();
}

// Compares current chords, overrides included, within one group only. With the defaults,
// Ctrl+Shift+D is free in the global group but belongs to "duplicateLines" in the editor group.
std::optional<std::string> Keymap::conflict(const KeyChord& chord, CmdGroup group, std::string_view id) {
    for (const auto& c : kCommands()) {
        if (c.group != group || c.id == id) continue;
        if (chordFor(c.id) == chord) return c.id;
    }
    return std::nullopt;
}

// Returns a copy, so a caller can go through it while calling setChord() or reset().
std::vector<std::pair<std::string, KeyChord>> Keymap::overrides() { return store().overrides; }

std::uint64_t Keymap::tick() { return store().tick; }

// Created on first request; until then changes raise the tick but notify nobody.
Observable& Keymap::tickNotifier() {
    auto& s = store();
    if (!s.notifier) s.notifier = new Observable();  // lives for the whole run
    return *s.notifier;
}

// Writes the whole list anew, overrides only. Members that load() skipped are therefore gone from
// the file after the next successful save.
void Keymap::save() {
    Json obj = Json::object();
    for (const auto& [id, chord] : store().overrides) obj[id] = chord.serialize();
    const std::string folder = ensureAppDataDir();
    // A failed write keeps the change in memory for this run; nothing is reported.
    const Status st = writeFileAtomic(joinPath(folder, "keymap.json"), compactJson(obj));
    if (!st) qCWarning(lcStorage) << "keymap.json not written";
}

}  // namespace tolvex
