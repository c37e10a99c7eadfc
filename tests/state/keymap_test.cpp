/*
 * Checks key chords as plain values first (stored text, label, matching against a key press) and
 * then the table of user overrides kept in a JSON file. The table is static and shared by the
 * whole process, so each test on the fixture begins with loadFile, which puts a file in place or
 * none and makes Keymap read again. From there a change goes through setChord, reset or resetAll,
 * which rewrite the file and raise a tick, while chordFor, conflict and the command states answer
 * from the override or, without one, from the default chord.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/json.h"
#include "core/paths.h"
#include "l10n/l10n.h"
#include "state/commands.h"
#include "state/keymap.h"
#include "support/temp_dirs.h"

using namespace tolvex;

namespace {

// Each test gets its own data folder and starts from a fresh load of whatever file it wrote.
class KeymapTest : public ::testing::Test {
protected:
    // With nullopt no file is written and the defaults are expected; an empty string is a
    // different case, a file that exists but holds nothing.
    void loadFile(const std::optional<std::string>& content) {
        if (content) {
            std::filesystem::create_directories(data_.dataDir());
            test::writeTextFile(Keymap::filePath(), *content);
        }
        // Runs even without a file, because overrides set by an earlier test would otherwise still
        // be in the static table.
        Keymap::load();
    }
    // A missing file gives nullopt, so a caller that dereferences the result must first have
    // caused a write.
    std::optional<Json> fileJson() const {
        const auto text = readFileText(Keymap::filePath());
        if (!text) return std::nullopt;
        return tryDecode(*text);
    }

    test::TempDataDir data_;
};

// A KeyPress lists meta, control, shift and alt after the key, while a KeyChord has a single cmd
// flag followed by shift and alt. So {'s', true, true} means meta and control as a KeyPress, but
// cmd and shift as a KeyChord.
const KeyPress ctrl(std::uint64_t key, bool shift = false, bool alt = false) { return {key, false, true, shift, alt}; }
const KeyPress meta(std::uint64_t key, bool shift = false, bool alt = false) { return {key, true, false, shift, alt}; }

}  // namespace

// The stored text puts the modifiers in the order cmd, shift, alt and ends with the key id in
// decimal, so {'s', true, true} becomes cmd+shift+115. The label has its own order, with Alt
// before Shift, and is not reversible: Enter and the numpad Enter share one label but keep
// different ids. That is why only the stored text is parsed back.
TEST(KeyChord, SerializeParseRoundTripsAndLabels) {
    struct Case {
        KeyChord chord;
        const char* stored;
        const char* label;
    };
    const Case cases[] = {
        {{keys::kEnter, true}, "cmd+4294967309", "Ctrl+↵"},
        {{keys::kEnter, true, false, true}, "cmd+alt+4294967309", "Ctrl+Alt+↵"},
        {{'s', true, true}, "cmd+shift+115", "Ctrl+Shift+S"},
        {{'f', false, true, true}, "shift+alt+102", "Alt+Shift+F"},
        {{keys::kArrowUp, false, false, true}, "alt+4294968068", "Alt+↑"},
        {{keys::kArrowDown, false, false, true}, "alt+4294968065", "Alt+↓"},
        {{']', true, true}, "cmd+shift+93", "Ctrl+Shift+]"},
        {{'-', false}, "45", "−"},
        {{' ', false}, "32", "␣"},
        {{keys::kTab, false, true}, "shift+4294967305", "Shift+⇥"},
        {{keys::kNumpadEnter, true}, "cmd+8589935117", "Ctrl+↵"},
        {{keys::kPageDown, false}, "4294968071", "PAGE DOWN"},
        {{'`', false}, "96", "`"},
        {{'\\', true}, "cmd+92", "Ctrl+\\"},
        {{keys::kNumpadBase + '5', false}, "8589935157", "NUMPAD 5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.chord.serialize(), c.stored);
        EXPECT_EQ(c.chord.label(), c.label) << c.stored;
        const auto back = KeyChord::parse(std::string(c.stored));
        ASSERT_TRUE(back) << c.stored;
        EXPECT_EQ(*back, c.chord) << c.stored;
    }
}

// The last part decides whether there is a chord at all: it must be a whole decimal number that is
// a known key id. The words before it are lenient, and one that is not recognised is dropped
// instead of refusing the text, so ctrl+107 comes out as K with no modifier.
TEST(KeyChord, ParseEdgeCases) {
    struct Case {
        std::optional<std::string> text;
        std::optional<KeyChord> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"115", KeyChord('s', false)},
        {"ctrl+107", KeyChord('k', false)},  // ctrl is not a word of the format
        {"cmd+999999999999", std::nullopt},  // no such key
        {"cmd+abc", std::nullopt},
        {"cmd+", std::nullopt},
        {"cmd+65", std::nullopt},  // upper-case letters are not key ids
        {"cmd+241", std::nullopt},  // ñ is outside the known printable keys
        {"alt+cmd+cmd++shift+115", KeyChord('s', true, true, true)},  // order, repeats and empty parts
        {"CMD+115", KeyChord('s', false)},  // words are lower case
        {"cmd+115x", std::nullopt},
        {"cmd+-115", std::nullopt},
        {"cmd+8589934848", KeyChord(keys::kControlLeft, true)},  // a known key, though never recorded
    };
    for (const auto& c : cases) {
        // The view points into the case's own string, which outlives the call.
        const auto got = KeyChord::parse(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt);
        EXPECT_EQ(got, c.expected) << (c.text ? *c.text : "<none>");
    }
    // A key id without a known name still gets a visible label.
    EXPECT_EQ(KeyChord::keyLabel(0x123456789ULL), "?");
}

// A chord with cmd has two activators, one for control and one for meta, and a chord without it
// has one. A match needs the exact set of modifiers, so an extra shift or control makes it fail.
TEST(KeyChord, ActivatorsAndFromEvent) {
    const KeyChord save('s', true);
    ASSERT_EQ(save.activators().size(), 2u);
    EXPECT_TRUE(save.matches(ctrl('s')));
    EXPECT_TRUE(save.matches(meta('s')));
    EXPECT_FALSE(save.matches(ctrl('s', true)));
    EXPECT_FALSE(save.matches({'s', true, true, false, false}));  // both held is not exactly either
    EXPECT_FALSE(save.matches({'s'}));
    const KeyChord up(keys::kArrowUp, false, false, true);
    ASSERT_EQ(up.activators().size(), 1u);
    EXPECT_TRUE(up.matches({keys::kArrowUp, false, false, false, true}));
    EXPECT_FALSE(up.matches({keys::kArrowUp, false, true, false, true}));

    // A modifier pressed alone gives no chord, although parse accepts the id of such a key when it
    // stands in a file.
    EXPECT_FALSE(KeyChord::fromEvent({keys::kShiftLeft, false, false, true, false}));
    EXPECT_FALSE(KeyChord::fromEvent({keys::kControl, false, true, false, false}));
    EXPECT_EQ(KeyChord::fromEvent(meta('k', true)), KeyChord('k', true, true));
    EXPECT_EQ(KeyChord::fromEvent({'k', false, false, false, true}), KeyChord('k', false, false, true));
}

TEST_F(KeymapTest, NoFileMeansDefaults) {
    loadFile(std::nullopt);
    // These totals are fixed on purpose: adding or removing a command means updating this one, and
    // the editor count below if it belongs to that group.
    ASSERT_EQ(kCommands().size(), 31u);
    int editors = 0;
    for (const auto& c : kCommands()) {
        EXPECT_FALSE(Keymap::isCustom(c.id)) << c.id;
        EXPECT_EQ(Keymap::chordFor(c.id), c.defaultChord);
        // The comparison adds 1 for an editor command and 0 for the others.
        editors += c.group == CmdGroup::editor;
    }
    EXPECT_EQ(editors, 8);
    EXPECT_EQ(Keymap::chordFor("save").serialize(), "cmd+115");
    // An unknown id still yields a usable chord, F24 without modifiers, so callers of chordFor
    // need no check; command() is the one that tells an unknown id apart, by returning null.
    EXPECT_EQ(Keymap::chordFor("nope"), KeyChord(keys::kF24, false));
    EXPECT_EQ(Keymap::command("nope"), nullptr);
}

TEST_F(KeymapTest, LoadReadsOverridesAndSkipsBadMembers) {
    // Of the eight members four survive: save, format, newRequest and closeTab. The others drop
    // out one by one without spoiling the rest: foo is not a command, send names a key that does
    // not exist, copyCurl has no number and envPicker is null.
    loadFile(R"({"save":"cmd+shift+115","format":"alt+102","foo":"cmd+115","send":"cmd+999999999999",)"
             R"("copyCurl":"cmd+abc","envPicker":null,"newRequest":115,"closeTab":"ctrl+107"})");
    EXPECT_EQ(Keymap::chordFor("save"), KeyChord('s', true, true));
    EXPECT_TRUE(Keymap::chordFor("save").matches(ctrl('s', true)));
    EXPECT_FALSE(Keymap::chordFor("save").matches(ctrl('s')));
    EXPECT_EQ(Keymap::chordFor("save").label(), "Ctrl+Shift+S");
    EXPECT_EQ(Keymap::chordFor("format"), KeyChord('f', false, false, true));
    EXPECT_EQ(Keymap::chordFor("newRequest"), KeyChord('s', false));  // the number 115: bare S
    EXPECT_EQ(Keymap::chordFor("closeTab"), KeyChord('k', false));
    for (const char* id : {"send", "copyCurl", "envPicker"}) EXPECT_FALSE(Keymap::isCustom(id)) << id;
    EXPECT_EQ(Keymap::overrides().size(), 4u);

    // The next change rewrites the file with only the valid overrides, compactly.
    Keymap::reset("closeTab");
    // Comparing the raw text also fixes the member order and the lack of spaces. The number 115
    // read for newRequest is written back as the string "115", the form all overrides take on
    // disk.
    EXPECT_EQ(*readFileText(Keymap::filePath()),
              R"({"save":"cmd+shift+115","format":"alt+102","newRequest":"115"})");
}

TEST_F(KeymapTest, MalformedOrNonObjectFileLeavesDefaults) {
    // The last case is valid JSON and even a valid chord text, but overrides are read only from an
    // object.
    for (const char* content : {"[1,2]", "{\"save\": ", "", "\"cmd+115\""}) {
        loadFile(std::string(content));
        EXPECT_TRUE(Keymap::overrides().empty()) << content;
        EXPECT_EQ(Keymap::chordFor("save"), KeyChord('s', true));
    }
}

TEST_F(KeymapTest, ChangesRaiseTickAndWriteOnlyOverrides) {
    loadFile(std::nullopt);
    // The counter belongs to the process and earlier tests may have raised it, so everything below
    // is measured from this value.
    const auto t0 = Keymap::tick();
    int notified = 0;
    QObject listener;  // the connection ends with the case: the notifier lives for the process
    QObject::connect(&Keymap::tickNotifier(), &Observable::changed, &listener, [&] { ++notified; });

    // With no overrides there is nothing to undo, so neither call raises the tick or creates the
    // file.
    Keymap::resetAll();
    Keymap::reset("save");
    EXPECT_EQ(Keymap::tick(), t0);
    EXPECT_FALSE(fileExists(Keymap::filePath()));

    // An id that is not in the command table is ignored: no override, no tick.
    Keymap::setChord("unknown", KeyChord('x', true));
    EXPECT_EQ(Keymap::tick(), t0);

    Keymap::setChord("save", KeyChord('s', true));  // its own default still counts as custom
    EXPECT_TRUE(Keymap::isCustom("save"));
    EXPECT_EQ(Keymap::tick(), t0 + 1);
    Keymap::setChord("format", KeyChord('f', false, false, true));
    EXPECT_EQ(*fileJson(), Json::parse(R"({"save":"cmd+115","format":"alt+102"})"));

    Keymap::reset("save");
    EXPECT_FALSE(Keymap::isCustom("save"));
    EXPECT_EQ(*readFileText(Keymap::filePath()), R"({"format":"alt+102"})");
    Keymap::resetAll();
    // Resetting everything leaves an empty object in the file; the file is not deleted.
    EXPECT_EQ(*readFileText(Keymap::filePath()), "{}");
    // Four effective changes: two setChord calls, one reset and one resetAll. The three calls that
    // changed nothing do not count.
    EXPECT_EQ(Keymap::tick(), t0 + 4);
    EXPECT_EQ(notified, 4);

    // What was written loads back the same.
    Keymap::setChord("moveLineUp", KeyChord(keys::kArrowUp, true, true, true));
    Keymap::load();
    EXPECT_EQ(Keymap::chordFor("moveLineUp"), KeyChord(keys::kArrowUp, true, true, true));
}

TEST_F(KeymapTest, UnknownPrintableKeyWorksForTheRunButIsSkippedOnLoad) {
    loadFile(std::nullopt);
    // setChord takes the key as it comes and writes it, without the check for known keys that
    // parse makes. The chord therefore works until the next load, which refuses 241 and falls back
    // to the default.
    Keymap::setChord("save", KeyChord(241, true));  // ñ on a Spanish layout
    EXPECT_EQ(Keymap::chordFor("save").key(), 241u);
    EXPECT_EQ(*readFileText(Keymap::filePath()), R"({"save":"cmd+241"})");
    Keymap::load();
    EXPECT_EQ(Keymap::chordFor("save"), KeyChord('s', true));
}

TEST_F(KeymapTest, ConflictsStayWithinTheGroup) {
    loadFile(std::nullopt);
    // The last argument is the command being edited, which is left out of the search: Ctrl+S
    // clashes with save when asked for saveAs, but not when asked for save itself.
    EXPECT_EQ(Keymap::conflict(KeyChord('s', true), CmdGroup::global, "saveAs"), "save");
    EXPECT_EQ(Keymap::conflict(KeyChord('s', true), CmdGroup::global, "save"), std::nullopt);
    // Ctrl+/ belongs to the editor's comment command, so a global command may take it while
    // another editor command may not.
    EXPECT_EQ(Keymap::conflict(KeyChord('/', true), CmdGroup::global, "send"), std::nullopt);
    EXPECT_EQ(Keymap::conflict(KeyChord('/', true), CmdGroup::editor, "format"), "comment");
    // ⌘⇧D is both a global-free chord and the editor's duplicate-lines chord.
    EXPECT_EQ(Keymap::conflict(KeyChord('d', true, true), CmdGroup::global, ""), std::nullopt);
    // Now save and runner both hold Ctrl+S, and only the first of them is reported.
    Keymap::setChord("runner", KeyChord('s', true));
    EXPECT_EQ(Keymap::conflict(KeyChord('s', true), CmdGroup::global, "saveAs"), "save");  // table order
    Keymap::resetAll();
}

TEST_F(KeymapTest, CommandStatesCarryLabelsAndCurrentChords) {
    loadFile(std::nullopt);
    // The label depends on the language object passed in, whereas the shortcut comes from the
    // current chord, so an override shows up at once.
    const L10nEn en;
    const L10nEs es;
    EXPECT_EQ(keymapCommandState("saveAs", en)->label, "Save as…");
    EXPECT_EQ(keymapCommandState("saveAs", es)->label, "Guardar como…");
    EXPECT_EQ(keymapCommandState("saveAs", en)->shortcutLabel(), "Ctrl+Shift+S");
    EXPECT_FALSE(keymapCommandState("nope", en));
    EXPECT_EQ(keymapCommandStates(CmdGroup::editor, en).size(), 8u);
    // Function keys have consecutive ids, so one past F1 is F2.
    Keymap::setChord("saveAs", KeyChord(keys::kF1 + 1, false));
    EXPECT_EQ(keymapCommandState("saveAs", en)->shortcutLabel(), "F2");
    Keymap::resetAll();
}
