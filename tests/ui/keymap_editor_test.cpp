// The key map editor, reached from the gear menu and the palette: rows by group, chord recording
// from real key events (a lone modifier waits, a chord needs Ctrl or Alt, conflicts only within
// the group, Escape cancels, keys the file cannot hold are refused) with "keymap.json" read back
// from disk after every step, and per-row reset and reset all.
#include <gtest/gtest.h>

#include <QLabel>

#include "core/paths.h"
#include "support/shell_commands_fixture.h"
#include "ui/shell/command_palette.h"
#include "ui/shell/keymap_editor.h"
#include "ui/shell/palette_entries.h"
#include "ui/shell/top_bar.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_style.h"

using namespace tolvex;
using test::pumpEvents;

namespace {

class KeymapEditorTest : public test::ShellCommandsFixture {
protected:
    void SetUp() override {
        Keymap::load();
        services.showKeymapEditor = defaultShellServices(state).showKeymapEditor;
        mount();
    }
    void TearDown() override {
        closeOverlays();
        Keymap::resetAll();
    }

    DsDialog* dialog() {
        OverlayRoute* route = OverlayHost::of(&root).top();
        return route ? route->findChild<DsDialog*>(QStringLiteral("keymapEditorDialog")) : nullptr;
    }
    DsDialog* openFromGear() {
        spawn(shell->topBar()->onMenu(QStringLiteral("keymap")), "key map editor");
        pumpEvents();
        return dialog();
    }
    QWidget* node() { return dialog()->findChild<QWidget*>(QStringLiteral("keymap-record")); }
    QWidget* row(const char* id) {
        for (QWidget* r : dialog()->findChildren<QWidget*>(QStringLiteral("keymapRow")))
            if (r->accessibleName() == QLatin1String(id)) return r;
        ADD_FAILURE() << "no row " << id;
        return nullptr;
    }
    DsPressable* chordBox(const char* id) { return row(id)->findChild<DsPressable*>(QStringLiteral("keymapChord")); }
    QString chordText(const char* id) { return chordBox(id)->accessibleName(); }
    QString message(const char* id) {
        auto* label = row(id)->findChild<DsLabel*>(QStringLiteral("keymapMessage"));
        return label->isVisible() ? label->text() : QString();
    }
    bool resetShown(const char* id) {
        return row(id)->findChild<QWidget*>(QStringLiteral("keymapReset"))->isVisible();
    }
    void click(QWidget* w) {
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        pumpEvents();
    }
    void record(const char* id) { click(chordBox(id)); }
    // What is on disk now; "none" when there is no file.
    static std::string onDisk() { return readFileText(Keymap::filePath()).value_or("none"); }
};

struct KeymapKey {
    int key;
    Qt::KeyboardModifiers modifiers;
};

TEST_F(KeymapEditorTest, TheGearMenuOpensTheEditorWithEveryCommandByGroup) {
    ASSERT_NE(openFromGear(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Keyboard shortcuts"));
    std::vector<QString> headings;
    for (QLabel* h : dialog()->findChildren<QLabel*>(QStringLiteral("keymapGroup"))) headings.push_back(h->text());
    EXPECT_EQ(headings, (std::vector<QString>{QStringLiteral("Global"), QStringLiteral("Editor")}));
    const auto rows = dialog()->findChildren<QWidget*>(QStringLiteral("keymapRow"));
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(kCommands().size()));
    for (std::size_t i = 0; i < kCommands().size(); ++i)
        EXPECT_EQ(rows[static_cast<qsizetype>(i)]->accessibleName().toStdString(), kCommands()[i].id) << "table order";
    EXPECT_EQ(chordText("save"), QStringLiteral("Ctrl+S"));
    EXPECT_EQ(chordText("format"), QStringLiteral("Alt+Shift+F"));
    EXPECT_FALSE(resetShown("save")) << "defaults have no reset";

    // OK closes it; the palette's entry opens it again.
    click(dialog()->findChild<DsButton*>(QStringLiteral("keymapOk")));
    EXPECT_EQ(dialog(), nullptr);
    bool ran = false;
    for (const PaletteSection& s : paletteSections(state, shell->services(), shell))
        for (const PaletteCmd& e : s.entries)
            if (e.label == QStringLiteral("Edit keyboard shortcuts…")) {
                e.run();
                ran = true;
            }
    ASSERT_TRUE(ran);
    pumpEvents();
    EXPECT_NE(dialog(), nullptr);
}

TEST_F(KeymapEditorTest, RecordingTableWithTheFileReadBack) {
    ASSERT_NE(openFromGear(), nullptr);
    struct Step {
        const char* id;
        std::vector<KeymapKey> keys;
        const char* chord;     // the row's chord afterwards
        const char* message;   // the row's message afterwards (empty: none)
        bool stillRecording;
        const char* file;      // "keymap.json" afterwards
    };
    const auto ctrl = Qt::ControlModifier;
    const Step steps[] = {
        // A lone Ctrl waits for the key; Ctrl+K is free among the editor commands.
        {"format", {{Qt::Key_Control, ctrl}}, "Alt+Shift+F", "", true, "none"},
        {"format", {{Qt::Key_K, ctrl}}, "Ctrl+K", "", false, R"({"format":"cmd+107"})"},
        {"save", {{Qt::Key_S, Qt::NoModifier}}, "Ctrl+S", "Use Ctrl or Alt with a key", true,
         R"({"format":"cmd+107"})"},
        {"save", {{Qt::Key_S, Qt::ShiftModifier}}, "Ctrl+S", "Use Ctrl or Alt with a key", true,
         R"({"format":"cmd+107"})"},
        {"saveAs", {{Qt::Key_S, ctrl}}, "Ctrl+Shift+S", "Already used by \"Save request\": pick another", true,
         R"({"format":"cmd+107"})"},
        // Toggle comment has Ctrl+/, but it is an editor command.
        {"newRequest", {{Qt::Key_Slash, ctrl}}, "Ctrl+/", "", false, R"({"format":"cmd+107","newRequest":"cmd+47"})"},
        {"deleteLines", {{Qt::Key_Shift, ctrl | Qt::ShiftModifier}, {Qt::Key_L, ctrl | Qt::ShiftModifier}},
         "Ctrl+Shift+L", "", false, R"({"format":"cmd+107","newRequest":"cmd+47","deleteLines":"cmd+shift+108"})"},
        // Alt alone qualifies a chord.
        {"newCollection", {{Qt::Key_G, Qt::AltModifier}}, "Alt+G", "", false,
         R"({"format":"cmd+107","newRequest":"cmd+47","deleteLines":"cmd+shift+108","newCollection":"alt+103"})"},
        // Escape cancels; the dialog stays.
        {"closeTab", {{Qt::Key_Escape, Qt::NoModifier}}, "Ctrl+W", "", false,
         R"({"format":"cmd+107","newRequest":"cmd+47","deleteLines":"cmd+shift+108","newCollection":"alt+103"})"},
        // A character outside the known keys (ñ), and a key with no id at all, would be lost at the
        // next start: refused.
        {"closeTab", {{Qt::Key_Ntilde, ctrl}}, "Ctrl+W", "This key can't be saved: pick another", true,
         R"({"format":"cmd+107","newRequest":"cmd+47","deleteLines":"cmd+shift+108","newCollection":"alt+103"})"},
        {"closeTab", {{Qt::Key_LaunchMail, ctrl}}, "Ctrl+W", "This key can't be saved: pick another", true,
         R"({"format":"cmd+107","newRequest":"cmd+47","deleteLines":"cmd+shift+108","newCollection":"alt+103"})"},
    };
    std::string recorded;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.id) + " → " + s.chord);
        if (recorded != s.id) record(s.id);
        recorded = s.id;
        ASSERT_EQ(node(), QApplication::focusWidget()) << "the recording node takes the keys";
        ASSERT_TRUE(chordBox(s.id)->accessibleName() == QStringLiteral("Press the combination…"));
        for (const KeymapKey& k : s.keys) QTest::keyPress(node(), static_cast<Qt::Key>(k.key), k.modifiers);
        pumpEvents();
        ASSERT_NE(dialog(), nullptr) << "no key closes the dialog while recording";
        const bool recording = chordBox(s.id)->accessibleName() == QStringLiteral("Press the combination…");
        EXPECT_EQ(recording, s.stillRecording);
        if (!recording) EXPECT_EQ(chordText(s.id), QString::fromUtf8(s.chord));
        EXPECT_EQ(QString::fromStdString(Keymap::chordFor(s.id).label()), QString::fromUtf8(s.chord));
        EXPECT_EQ(message(s.id), QString::fromUtf8(s.message));
        EXPECT_EQ(onDisk(), s.file);
        if (!recording) recorded.clear();
    }
    EXPECT_TRUE(Keymap::chordFor("deleteLines").matches({'l', false, true, true, false})) << "Ctrl+Shift+L";
    EXPECT_TRUE(Keymap::chordFor("deleteLines").matches({'l', true, false, true, false})) << "Meta+Shift+L";
    EXPECT_EQ(chordText("saveAs"), QStringLiteral("Ctrl+Shift+S")) << "the conflict changed nothing";
    EXPECT_TRUE(resetShown("format"));
    EXPECT_FALSE(resetShown("closeTab"));

    // The first Escape ends the refused recording; once idle, Escape is the dialog's again.
    QTest::keyClick(node(), Qt::Key_Escape);
    pumpEvents();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(chordText("closeTab"), QStringLiteral("Ctrl+W"));
    EXPECT_EQ(message("closeTab"), QString());
    QTest::keyClick(node(), Qt::Key_Escape);
    pumpEvents();
    EXPECT_EQ(dialog(), nullptr);

    // What was written is what the next start reads.
    Keymap::load();
    EXPECT_EQ(Keymap::chordFor("deleteLines"), KeyChord('l', true, true));
    EXPECT_EQ(Keymap::chordFor("newCollection"), KeyChord('g', false, false, true));
}

TEST_F(KeymapEditorTest, ClicksSwitchOrCancelAndResetsRestoreTheDefaults) {
    ASSERT_NE(openFromGear(), nullptr);
    record("save");
    QTest::keyClick(node(), Qt::Key_S);
    EXPECT_EQ(message("save"), QStringLiteral("Use Ctrl or Alt with a key"));
    record("copyCurl");  // another box: recording moves there and the message goes
    EXPECT_EQ(message("save"), QString());
    EXPECT_EQ(chordText("save"), QStringLiteral("Ctrl+S"));
    EXPECT_EQ(chordBox("copyCurl")->accessibleName(), QStringLiteral("Press the combination…"));
    record("copyCurl");  // the same box again cancels
    EXPECT_EQ(chordText("copyCurl"), QStringLiteral("Ctrl+Shift+C"));
    QTest::keyClick(node(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(onDisk(), "none") << "keys after a cancel record nothing";

    // A command's own chord is no conflict, and makes it custom.
    record("save");
    QTest::keyClick(node(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(onDisk(), R"({"save":"cmd+115"})");
    EXPECT_TRUE(resetShown("save"));
    record("runner");
    QTest::keyClick(node(), Qt::Key_F5, Qt::ControlModifier);
    EXPECT_EQ(chordText("runner"), QStringLiteral("Ctrl+F5"));
    EXPECT_EQ(onDisk(), R"({"save":"cmd+115","runner":"cmd+4294969349"})");

    // A row's reset ends any recording and drops only its override.
    record("closeTab");
    click(row("save")->findChild<QWidget*>(QStringLiteral("keymapReset")));
    EXPECT_EQ(chordText("closeTab"), QStringLiteral("Ctrl+W")) << "recording ended";
    EXPECT_FALSE(resetShown("save"));
    EXPECT_EQ(onDisk(), R"({"runner":"cmd+4294969349"})");

    record("closeTab");
    click(dialog()->findChild<DsButton*>(QStringLiteral("keymapResetAll")));
    EXPECT_EQ(chordText("closeTab"), QStringLiteral("Ctrl+W"));
    EXPECT_EQ(chordText("runner"), QStringLiteral("Ctrl+Shift+R"));
    EXPECT_FALSE(resetShown("runner"));
    EXPECT_EQ(onDisk(), "{}");
    QTest::keyClick(node(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(onDisk(), "{}") << "reset all ended the recording";
}

TEST_F(KeymapEditorTest, MessagesFollowTheLanguage) {
    L10nScope::install(lookupL10n("es"));
    ASSERT_NE(openFromGear(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Atajos de teclado"));
    record("saveAs");
    EXPECT_EQ(chordBox("saveAs")->accessibleName(), QStringLiteral("Pulsa la combinación…"));
    QTest::keyClick(node(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(message("saveAs"), QStringLiteral("Ya lo usa \"Guardar request\": elige otra"));
    QTest::keyClick(node(), Qt::Key_X);
    EXPECT_EQ(message("saveAs"), QStringLiteral("Usa Ctrl o Alt con una tecla"));
    QTest::keyClick(node(), Qt::Key_Ntilde, Qt::AltModifier);
    EXPECT_EQ(message("saveAs"), QStringLiteral("Esta tecla no se puede guardar: elige otra"));
    L10nScope::install(lookupL10n("en"));
}

}  // namespace
