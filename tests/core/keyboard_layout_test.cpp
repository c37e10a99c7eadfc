/*
 * Checks which character a key gives without modifiers in a given keyboard layout. Most tests
 * compile layouts from names or convert single keysyms and need no display. The last one starts a
 * private Xvfb server, changes its layout with setxkbmap, and checks that the live layout keeps
 * its cached keymap until an event announces a new one. Tests skip, with a reason, when the layout
 * data or programs they need are missing.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon-x11.h>

#include "platform/keyboard_layout.h"

using namespace tolvex;

namespace {

// The layouts come from xkeyboard-config (xkb-data); without it there is nothing to compile.
std::unique_ptr<KeyboardLayout> kbLayoutOrSkip(const std::string& names, std::string* skipReason) {
    // Looked up first so that the skip message can tell absent data from a layout that fails to
    // compile.
    if (!QDir(QStringLiteral("/usr/share/X11/xkb/symbols")).exists()) {
        *skipReason = "xkeyboard-config data (xkb-data) is not installed";
        return nullptr;
    }
    auto layout = KeyboardLayout::fromNames(names);
    if (!layout) *skipReason = "xkeyboard-config can't compile layout " + names;
    return layout;
}

// An unknown key name and a key without a character both give nullopt, so a test that expects
// nullopt can't tell them apart.
std::optional<char32_t> kbCharOf(const KeyboardLayout& layout, const char* keyName, std::uint32_t group = 0) {
    const auto code = layout.keycodeNamed(keyName);
    if (!code) return std::nullopt;
    return layout.baseCharacter(*code, group);
}

// A private X server whose keyboard layout the test sets with setxkbmap.
class KbXServer {
public:
    // Failure is reported through skipReason: the test must check that it is empty before using
    // the connection or calling setLayout.
    KbXServer() {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("setxkbmap")).isEmpty()) {
            skipReason = "Xvfb or setxkbmap is not installed";
            return;
        }
        // -displayfd picks a free display and prints its number once the server accepts clients.
        server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        // The number can arrive in pieces, so output is gathered until its newline. The wait fails
        // if nothing comes for 20 seconds or the server exits, and the missing newline then marks
        // the failed start.
        QByteArray number;
        while (!number.contains('\n') && server_.waitForReadyRead(20000)) number += server_.readAllStandardOutput();
        if (!number.contains('\n')) {
            skipReason = "Xvfb did not start";
            return;
        }
        display = ":" + number.trimmed().toStdString();
        connection = xcb_connect(display.c_str(), nullptr);
        // xcb_connect returns an object even when it fails, so the error has to be asked for, and
        // the destructor still has to release that object.
        if (xcb_connection_has_error(connection)) skipReason = "can't connect to Xvfb";
    }
    ~KbXServer() {
        // Disconnects while the server is still running, then stops it. The connection is null
        // when the constructor gave up early.
        if (connection) xcb_disconnect(connection);
        server_.terminate();
        server_.waitForFinished(10000);
    }
    bool setLayout(const QString& layout) {
        QProcess p;
        p.start(QStringLiteral("setxkbmap"), {QStringLiteral("-display"), QString::fromStdString(display),
                                              QStringLiteral("-layout"), layout});
        // Waits for setxkbmap to exit, so the server has the new layout by the time this returns
        // true.
        return p.waitForFinished(20000) && p.exitCode() == 0;
    }

    std::string skipReason;
    std::string display;
    xcb_connection_t* connection = nullptr;

private:
    QProcess server_;
};

}  // namespace

TEST(KeyboardLayout, KeysAreNamedByTheirUnshiftedCharacterInTheLayout) {
    struct Case {
        const char* layout;
        const char* key;
        std::optional<char32_t> expected;
    };
    const Case cases[] = {
        {"us", "AE01", U'1'},  // Shift+1 gives '!', the key is '1'
        {"us", "AC01", U'a'},  // letters lower case
        {"us", "AB10", U'/'},
        {"de", "AE07", U'7'},  // Shift+7 gives '/', the key is still '7'
        {"de", "AB01", U'y'},  // German Y and Z trade places
        {"de", "AD06", U'z'},
        {"de", "AC10", U'\u00F6'},
        {"de", "AE12", std::nullopt},  // a dead accent gives no character
        {"fr", "AE01", U'&'},          // AZERTY: the unshifted digit row is symbols
        {"fr", "AD01", U'a'},
        {"us", "ESC", std::nullopt},
    };
    for (const auto& c : cases) {
        std::string skip;
        const auto layout = kbLayoutOrSkip(c.layout, &skip);
        // Leaves the whole test, not just this row, on the first layout that can't be built.
        if (!layout) GTEST_SKIP() << skip;
        EXPECT_EQ(kbCharOf(*layout, c.key), c.expected) << c.layout << " " << c.key;
    }
}

TEST(KeyboardLayout, TheGroupPicksTheLayoutAndWrapsPastTheLast) {
    std::string skip;
    const auto layout = kbLayoutOrSkip("us,de", &skip);
    if (!layout) GTEST_SKIP() << skip;
    ASSERT_EQ(layout->layoutCount(), 2u);
    // The same physical key is z in the US layout and y in the German one. With two layouts, group
    // 2 wraps to 0 and gives z again.
    EXPECT_EQ(kbCharOf(*layout, "AB01", 0), U'z');
    EXPECT_EQ(kbCharOf(*layout, "AB01", 1), U'y');
    EXPECT_EQ(kbCharOf(*layout, "AB01", 2), U'z');
    EXPECT_FALSE(layout->baseCharacter(0, 0));  // not a key
    EXPECT_FALSE(layout->baseCharacter(0xFFFFFFFF, 0));
    EXPECT_FALSE(layout->keycodeNamed("NOPE"));
}

TEST(KeyboardLayout, UnknownLayoutNamesCompileNothing) {
    EXPECT_FALSE(KeyboardLayout::fromNames("no-such-layout"));
}

TEST(KeyboardLayout, KeysymCharacters) {
    // The keysym for capital A yields the small letter, and so does the capital Cyrillic one
    // below, because keys are named by their unshifted character.
    EXPECT_EQ(keysymCharacter(XKB_KEY_A), U'a');
    EXPECT_EQ(keysymCharacter(XKB_KEY_odiaeresis), U'\u00F6');
    EXPECT_EQ(keysymCharacter(XKB_KEY_Cyrillic_EF), U'\u0444');
    EXPECT_EQ(keysymCharacter(XKB_KEY_slash), U'/');
    EXPECT_FALSE(keysymCharacter(XKB_KEY_Return));  // a control character
    EXPECT_FALSE(keysymCharacter(XKB_KEY_Delete));
    EXPECT_FALSE(keysymCharacter(XKB_KEY_dead_acute));
    EXPECT_FALSE(keysymCharacter(XKB_KEY_F1));
    EXPECT_FALSE(keysymCharacter(XKB_KEY_NoSymbol));
}

TEST(KeyboardLayout, ReadsTheServerKeymapAndRereadsItOnlyAfterAChangeNotice) {
    KbXServer x;
    if (!x.skipReason.empty()) GTEST_SKIP() << x.skipReason;
    ASSERT_TRUE(x.setLayout(QStringLiteral("de")));

    // A one-time reading of the server's keymap; it also supplies the keycode used below.
    const auto read = KeyboardLayout::fromX11(x.connection);
    ASSERT_TRUE(read);
    EXPECT_EQ(kbCharOf(*read, "AE07"), U'7');
    EXPECT_EQ(kbCharOf(*read, "AB01"), U'y');

    X11KeyboardLayout live(x.connection, nullptr);
    // The name stands for a position on the keyboard, so its keycode remains valid after the
    // layout switches to US and only the character changes.
    const std::uint32_t ab01 = *read->keycodeNamed("AB01");
    EXPECT_EQ(live.baseCharacter(ab01, 0), U'y');

    ASSERT_TRUE(x.setLayout(QStringLiteral("us")));
    // Cached until the server says the keymap changed.
    EXPECT_EQ(live.baseCharacter(ab01, 0), U'y');

    // The server assigns the XKB event number at run time, so it is asked for here. All XKB events
    // share that number in response_type, and the second byte, pad0 in the generic struct, tells
    // their kinds apart.
    std::uint8_t base = 0;
    ASSERT_TRUE(xkb_x11_setup_xkb_extension(x.connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &base, nullptr));
    // An ordinary key press isn't an XKB event and must leave the cache alone.
    xcb_generic_event_t other{};
    other.response_type = XCB_KEY_PRESS;
    EXPECT_FALSE(live.nativeEventFilter("xcb_generic_event_t", &other, nullptr));
    EXPECT_EQ(live.baseCharacter(ab01, 0), U'y');

    xcb_generic_event_t stateNotice{};  // a group switch: the keymap stays
    stateNotice.response_type = base;
    stateNotice.pad0 = 2;
    EXPECT_FALSE(live.nativeEventFilter("xcb_generic_event_t", &stateNotice, nullptr));
    EXPECT_EQ(live.baseCharacter(ab01, 0), U'y');

    // Only this event makes the filter drop the cached keymap, so the next lookup reads the US
    // layout and finds z.
    xcb_generic_event_t newKeyboard{};
    newKeyboard.response_type = base;
    newKeyboard.pad0 = 0;
    EXPECT_FALSE(live.nativeEventFilter("xcb_generic_event_t", &newKeyboard, nullptr));  // Qt still sees it
    EXPECT_EQ(live.baseCharacter(ab01, 0), U'z');
}
