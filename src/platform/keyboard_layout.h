#pragma once
// The keyboard layout's own character for a physical key. The key map names a key by the
// character it gives unshifted (shift level 0) in the active layout, so German Shift+7 ('/') is
// the '7' key and the German Z key is 'z'. Linux reads the X server's xkb keymap; where there is
// none (offscreen, Wayland) callers fall back to a US shift table.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QAbstractNativeEventFilter>
#include <QObject>

struct xkb_context;
struct xkb_keymap;

namespace tolvex {

// The character a keysym stands for, lower-cased; none for keysyms without one (dead keys,
// function keys) and for control characters.
std::optional<char32_t> keysymCharacter(std::uint32_t keysym);

// One compiled xkb keymap.
class KeyboardLayout {
public:
    // A keymap compiled from RMLVO names ("de", variant "nodeadkeys" ...); none when the
    // xkeyboard-config data lacks them.
    static std::unique_ptr<KeyboardLayout> fromNames(const std::string& layout, const std::string& variant = {});
    // The keymap of the X server's core keyboard, read over an xcb connection (xcb_connection_t*);
    // none when the server has no XKB.
    static std::unique_ptr<KeyboardLayout> fromX11(void* xcbConnection);
    ~KeyboardLayout();
    KeyboardLayout(const KeyboardLayout&) = delete;
    KeyboardLayout& operator=(const KeyboardLayout&) = delete;

    // The level-0 character of the key with this xkb keycode (X keycode, evdev + 8) in layout
    // `group`; a group past the key's own layouts wraps, as the server does.
    std::optional<char32_t> baseCharacter(std::uint32_t keycode, std::uint32_t group) const;
    // The keycode of a key by its xkb name ("AE07", "AB01").
    std::optional<std::uint32_t> keycodeNamed(const char* name) const;
    std::uint32_t layoutCount() const;

private:
    KeyboardLayout(xkb_context* context, xkb_keymap* keymap);
    xkb_context* context_;
    xkb_keymap* keymap_;
};

// The live layout of an X11 session: read once, and again when the server announces a new
// keyboard or keymap (setxkbmap, a layout switcher loading other layouts). Switching between
// loaded layouts needs no reload: the group comes with each key event.
class X11KeyboardLayout : public QObject, public QAbstractNativeEventFilter {
public:
    // Watches the application's native events; `xcbConnection` is the GUI's own connection.
    X11KeyboardLayout(void* xcbConnection, QObject* parent);
    ~X11KeyboardLayout() override;

    std::optional<char32_t> baseCharacter(std::uint32_t keycode, std::uint32_t group);
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void* connection_;
    std::unique_ptr<KeyboardLayout> layout_;
    bool stale_ = true;
    int xkbEventBase_ = -1;
};

}  // namespace tolvex
