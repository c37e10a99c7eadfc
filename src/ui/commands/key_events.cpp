#include "ui/commands/key_events.h"

#include <QChar>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <unordered_map>

#include "platform/keyboard_layout.h"

namespace tolvex {

namespace {

// The unshifted key of a shifted symbol on a US keyboard, used when the symbol has no key of
// its own in the key map's numbering (only the unshifted characters are key ids) and the
// session's own layout can't be read.
char32_t unshiftedUs(char32_t c) {
    static const std::unordered_map<char32_t, char32_t> map = {
        {'~', '`'}, {'!', '1'}, {'@', '2'}, {'#', '3'}, {'$', '4'},  {'%', '5'}, {'^', '6'},
        {'&', '7'}, {'*', '8'}, {'(', '9'}, {')', '0'}, {'_', '-'},  {'+', '='}, {'{', '['},
        {'}', ']'}, {'|', '\\'}, {':', ';'}, {'"', '\''}, {'<', ','}, {'>', '.'}, {'?', '/'}};
    const auto it = map.find(c);
    return it == map.end() ? c : it->second;
}

const std::unordered_map<int, std::uint64_t>& namedKeys() {
    using namespace keys;
    static const std::unordered_map<int, std::uint64_t> map = {
        {Qt::Key_Backspace, kBackspace},
        {Qt::Key_Tab, kTab},
        {Qt::Key_Backtab, kTab},
        {Qt::Key_Return, kEnter},
        {Qt::Key_Enter, kEnter},
        {Qt::Key_Escape, kEscape},
        {Qt::Key_Delete, kDelete},
        {Qt::Key_AltGr, kNamedPlane + 0x103},
        {Qt::Key_CapsLock, kNamedPlane + 0x104},
        {Qt::Key_Hyper_L, kNamedPlane + 0x108},
        {Qt::Key_Hyper_R, kNamedPlane + 0x108},
        {Qt::Key_NumLock, kNamedPlane + 0x10A},
        {Qt::Key_ScrollLock, kNamedPlane + 0x10C},
        {Qt::Key_Super_L, kNamedPlane + 0x10E},
        {Qt::Key_Super_R, kNamedPlane + 0x10E},
        {Qt::Key_Down, kArrowDown},
        {Qt::Key_Left, kArrowLeft},
        {Qt::Key_Right, kArrowRight},
        {Qt::Key_Up, kArrowUp},
        {Qt::Key_End, kEnd},
        {Qt::Key_Home, kHome},
        {Qt::Key_PageDown, kPageDown},
        {Qt::Key_PageUp, kPageUp},
        {Qt::Key_Clear, kNamedPlane + 0x401},
        {Qt::Key_Copy, kNamedPlane + 0x402},
        {Qt::Key_Cut, kNamedPlane + 0x404},
        {Qt::Key_Insert, kNamedPlane + 0x407},
        {Qt::Key_Paste, kNamedPlane + 0x408},
        {Qt::Key_Redo, kNamedPlane + 0x409},
        {Qt::Key_Undo, kNamedPlane + 0x40A},
        {Qt::Key_Cancel, kNamedPlane + 0x504},
        {Qt::Key_Menu, kNamedPlane + 0x505},
        {Qt::Key_Execute, kNamedPlane + 0x506},
        {Qt::Key_Find, kNamedPlane + 0x507},
        {Qt::Key_Help, kNamedPlane + 0x508},
        {Qt::Key_Pause, kNamedPlane + 0x509},
        {Qt::Key_Play, kNamedPlane + 0x50A},
        {Qt::Key_Select, kNamedPlane + 0x50C},
        {Qt::Key_ZoomIn, kNamedPlane + 0x50D},
        {Qt::Key_ZoomOut, kNamedPlane + 0x50E},
        {Qt::Key_MonBrightnessDown, kNamedPlane + 0x601},
        {Qt::Key_MonBrightnessUp, kNamedPlane + 0x602},
        {Qt::Key_Camera, kNamedPlane + 0x603},
        {Qt::Key_Eject, kNamedPlane + 0x604},
        {Qt::Key_LogOff, kNamedPlane + 0x605},
        {Qt::Key_PowerDown, kNamedPlane + 0x606},
        {Qt::Key_PowerOff, kNamedPlane + 0x607},
        {Qt::Key_Print, kNamedPlane + 0x608},
        {Qt::Key_Hibernate, kNamedPlane + 0x609},
        {Qt::Key_Standby, kNamedPlane + 0x60A},
        {Qt::Key_WakeUp, kNamedPlane + 0x60B},
        {Qt::Key_VolumeDown, kNamedPlane + 0xA0F},
        {Qt::Key_VolumeUp, kNamedPlane + 0xA10},
        {Qt::Key_VolumeMute, kNamedPlane + 0xA11},
        {Qt::Key_Suspend, kPlane2 + 0x000},
        {Qt::Key_Sleep, kPlane2 + 0x002},
        {Qt::Key_Control, kControl},
        {Qt::Key_Shift, kShift},
        {Qt::Key_Alt, kAlt},
        {Qt::Key_Meta, kMeta},
    };
    return map;
}

// The level-0 character of the event's physical key in the X session's active layout; none
// offscreen, on Wayland and for synthesized events (no scan code).
std::optional<char32_t> sessionLayoutCharacter(const QKeyEvent& event) {
    if (event.nativeScanCode() == 0 || !qGuiApp) return std::nullopt;
    // One watcher per application object, owned by it.
    static QPointer<X11KeyboardLayout> layout;
    static QPointer<QGuiApplication> owner;
    if (owner != qGuiApp) {
        owner = qGuiApp;
        // The offscreen platform answers to the X11 interface too (for GL), with no server.
        auto* x11 = QGuiApplication::platformName() == QLatin1String("xcb")
                        ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                        : nullptr;
        layout = x11 && x11->connection() ? new X11KeyboardLayout(x11->connection(), qGuiApp) : nullptr;
    }
    if (!layout) return std::nullopt;
    // The core event state carries the XKB group (the active layout) in bits 13 and 14.
    const auto group = (event.nativeModifiers() >> 13) & 0x3;
    return layout->baseCharacter(event.nativeScanCode(), group);
}

class KeymapGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
        const auto press = keyPressOf(*static_cast<QKeyEvent*>(event));
        if (!press || !matchesAnyKeymapChord(*press)) return false;
        // ShortcutOverride accepted: no window shortcut steals the key from the shell's handler;
        // KeyPress eaten: the widget's own binding does not act on it.
        event->accept();
        return event->type() == QEvent::KeyPress;
    }
};

}  // namespace

std::optional<std::uint64_t> logicalKeyOf(int qtKey, bool keypad, bool shift, std::optional<char32_t> layoutCharacter) {
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return keys::kF1 + static_cast<std::uint64_t>(qtKey - Qt::Key_F1);
    if (keypad) {
        if (qtKey == Qt::Key_Enter || qtKey == Qt::Key_Return) return keys::kNumpadEnter;
        if ((qtKey >= '0' && qtKey <= '9') || qtKey == '(' || qtKey == ')' || qtKey == '*' || qtKey == '+' ||
            qtKey == ',' || qtKey == '-' || qtKey == '.' || qtKey == '/' || qtKey == '=')
            return keys::kNumpadBase + static_cast<std::uint64_t>(qtKey);
    }
    const auto& named = namedKeys();
    if (const auto it = named.find(qtKey); it != named.end()) return it->second;
    if (layoutCharacter) return *layoutCharacter;
    if (qtKey <= 0 || qtKey >= 0x01000000) return std::nullopt;  // Qt's own function-key range
    char32_t c = static_cast<char32_t>(qtKey);
    if (shift) c = unshiftedUs(c);
    if (c <= 0xFFFF) c = QChar(static_cast<char16_t>(c)).toLower().unicode();
    if (c < 0x20) return std::nullopt;
    return c;
}

std::optional<KeyPress> keyPressOf(const QKeyEvent& event) {
    const Qt::KeyboardModifiers mods = event.modifiers();
    const bool backtab = event.key() == Qt::Key_Backtab;
    const bool shift = mods.testFlag(Qt::ShiftModifier) || backtab;
    const auto key =
        logicalKeyOf(event.key(), mods.testFlag(Qt::KeypadModifier), shift, sessionLayoutCharacter(event));
    if (!key) return std::nullopt;
    return KeyPress{*key, mods.testFlag(Qt::MetaModifier), mods.testFlag(Qt::ControlModifier), shift,
                    mods.testFlag(Qt::AltModifier)};
}

bool matchesAnyKeymapChord(const KeyPress& press) {
    for (const auto& c : kCommands())
        if (Keymap::chordFor(c.id).matches(press)) return true;
    return false;
}

void installKeymapGuard(QWidget* widget) { widget->installEventFilter(new KeymapGuard(widget)); }

}  // namespace tolvex
