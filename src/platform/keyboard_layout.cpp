#include "platform/keyboard_layout.h"

#include <QCoreApplication>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>

#include "core/late_library.h"
#include "core/log.h"

namespace tolvex {

namespace {
// XKB's event kinds that replace the keymap (xcb/xkb.h names them but does not compile as C++).
constexpr std::uint8_t kXkbNewKeyboardNotify = 0;
constexpr std::uint8_t kXkbMapNotify = 1;

// libxkbcommon-x11's functions, found when the first key is read on X11: the library (and
// libxcb-xkb with it) would otherwise be mapped and relocated at every start, offscreen and on
// Wayland too. libxkbcommon itself stays linked: the GUI loads it anyway.
struct XkbX11Api {
    decltype(&::xkb_x11_setup_xkb_extension) xkb_x11_setup_xkb_extension;
    decltype(&::xkb_x11_get_core_keyboard_device_id) xkb_x11_get_core_keyboard_device_id;
    decltype(&::xkb_x11_keymap_new_from_device) xkb_x11_keymap_new_from_device;
};

// The table, made once; throws LateLibraryError with the loader's words when the library is
// missing or lacks a function.
const XkbX11Api& xkbX11Api() {
    static LateLibrary library({"libxkbcommon-x11.so.0"}, "the X11 keyboard library (libxkbcommon-x11)");
#define TOLVEX_XKB_X11_FUNCTION(field) a.field = reinterpret_cast<decltype(a.field)>(library.symbol(#field))
    static const XkbX11Api api = [] {
        XkbX11Api a{};
        TOLVEX_XKB_X11_FUNCTION(xkb_x11_setup_xkb_extension);
        TOLVEX_XKB_X11_FUNCTION(xkb_x11_get_core_keyboard_device_id);
        TOLVEX_XKB_X11_FUNCTION(xkb_x11_keymap_new_from_device);
        return a;
    }();
#undef TOLVEX_XKB_X11_FUNCTION
    return api;
}
}  // namespace

std::optional<char32_t> keysymCharacter(std::uint32_t keysym) {
    const std::uint32_t c = xkb_keysym_to_utf32(xkb_keysym_to_lower(keysym));
    if (c < 0x20 || c == 0x7F) return std::nullopt;
    return static_cast<char32_t>(c);
}

KeyboardLayout::KeyboardLayout(xkb_context* context, xkb_keymap* keymap) : context_(context), keymap_(keymap) {}

KeyboardLayout::~KeyboardLayout() {
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

std::unique_ptr<KeyboardLayout> KeyboardLayout::fromNames(const std::string& layout, const std::string& variant) {
    // The names given are the whole keymap: no XKB_DEFAULT_* from the environment.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context) return nullptr;
    xkb_context_set_log_level(context, XKB_LOG_LEVEL_CRITICAL);  // a missing layout is an answer, not noise
    // Only the layout is ours to name; rules and model are the system's defaults.
    xkb_rule_names names{};
    names.layout = layout.c_str();
    names.variant = variant.empty() ? nullptr : variant.c_str();
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        xkb_context_unref(context);
        return nullptr;
    }
    return std::unique_ptr<KeyboardLayout>(new KeyboardLayout(context, keymap));
}

std::unique_ptr<KeyboardLayout> KeyboardLayout::fromX11(void* xcbConnection) {
    auto* conn = static_cast<xcb_connection_t*>(xcbConnection);
    const XkbX11Api* x11 = nullptr;
    try {
        x11 = &xkbX11Api();
    } catch (const LateLibraryError&) {
        return nullptr;
    }
    if (!conn || !x11->xkb_x11_setup_xkb_extension(conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                              XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return nullptr;
    const std::int32_t device = x11->xkb_x11_get_core_keyboard_device_id(conn);
    if (device < 0) return nullptr;
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context) return nullptr;
    xkb_keymap* keymap = x11->xkb_x11_keymap_new_from_device(context, conn, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        xkb_context_unref(context);
        return nullptr;
    }
    return std::unique_ptr<KeyboardLayout>(new KeyboardLayout(context, keymap));
}

std::optional<char32_t> KeyboardLayout::baseCharacter(std::uint32_t keycode, std::uint32_t group) const {
    if (!xkb_keycode_is_legal_ext(keycode) || xkb_keymap_num_layouts_for_key(keymap_, keycode) == 0)
        return std::nullopt;
    const xkb_keysym_t* syms = nullptr;
    // One keysym at level 0 is the rule; a key giving several has no single character.
    if (xkb_keymap_key_get_syms_by_level(keymap_, keycode, group, 0, &syms) != 1) return std::nullopt;
    return keysymCharacter(syms[0]);
}

std::optional<std::uint32_t> KeyboardLayout::keycodeNamed(const char* name) const {
    const xkb_keycode_t code = xkb_keymap_key_by_name(keymap_, name);
    if (code == XKB_KEYCODE_INVALID) return std::nullopt;
    return code;
}

std::uint32_t KeyboardLayout::layoutCount() const { return xkb_keymap_num_layouts(keymap_); }

X11KeyboardLayout::X11KeyboardLayout(void* xcbConnection, QObject* parent)
    : QObject(parent), connection_(xcbConnection) {
    std::uint8_t eventBase = 0;
    if (!connection_) return;
    const XkbX11Api* x11 = nullptr;
    try {
        x11 = &xkbX11Api();
    } catch (const LateLibraryError& e) {
        // Keys are then read as without an X11 keyboard: by the US shift table.
        static std::atomic<bool> said{false};
        if (!said.exchange(true)) qCWarning(lcCore, "keyboard layout unavailable: %s", e.what());
        connection_ = nullptr;
        return;
    }
    // The GUI has already enabled XKB on this connection; asking again only tells us its event
    // number, which the change notices below carry.
    if (x11->xkb_x11_setup_xkb_extension(static_cast<xcb_connection_t*>(connection_), XKB_X11_MIN_MAJOR_XKB_VERSION,
                                    XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr,
                                    nullptr, &eventBase, nullptr)) {
        xkbEventBase_ = eventBase;
        QCoreApplication::instance()->installNativeEventFilter(this);
    } else {
        connection_ = nullptr;
    }
}

X11KeyboardLayout::~X11KeyboardLayout() {
    if (xkbEventBase_ >= 0 && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

std::optional<char32_t> X11KeyboardLayout::baseCharacter(std::uint32_t keycode, std::uint32_t group) {
    if (!connection_) return std::nullopt;
    if (stale_) {
        // Read lazily: a burst of notices (setxkbmap sends several) costs one read.
        layout_ = KeyboardLayout::fromX11(connection_);
        stale_ = false;
    }
    return layout_ ? layout_->baseCharacter(keycode, group) : std::nullopt;
}

bool X11KeyboardLayout::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != xkbEventBase_) return false;
    // Every XKB event shares the one event number; the second byte says which it is.
    const std::uint8_t xkbType = event->pad0;
    if (xkbType == kXkbNewKeyboardNotify || xkbType == kXkbMapNotify) stale_ = true;
    return false;
}

}  // namespace tolvex
