// The window-wide key handling, driven by real key events: the whole table of keys, the modal
// check, Ctrl+F between a focused view's find and the tree search, Ctrl+/ between a code pane and
// a text field, tab cycling, closing with and without asking, zoom limits, and what reaches a
// focused text field afterwards.
#include <gtest/gtest.h>

#include <QLineEdit>

#include <functional>

#include "services/storage/app_config.h"
#include "state/keymap.h"
#include "support/shell_commands_fixture.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/request/request_editor.h"
#include "ui/request/url_bar.h"
#include "ui/request/var_line_edit.h"
#include "ui/shell/shell_keys.h"
#include "ui/widgets/code_pane.h"
#include "ui/widgets/code_pane_editor.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/shared_views.h"

using namespace tolvex;
using test::pumpEvents;

namespace {

// Drives the shell's key handling with real key events sent to whichever widget has focus, against
// a shell mounted with three tabs titled one, two and three. Commands that go out to the
// application leave a line such as "save:one" in calls, while the others are checked through
// state. A test therefore sets the focus first, presses, lets the events run and then reads calls
// and state. The chords of the key map are shared by the whole process, so a change made in one
// test is undone when it ends.
class ShellKeysTest : public test::ShellCommandsFixture {
protected:
    void SetUp() override {
        mount();
        threeTabs();
    }
    // Keymap::setChord changes static data that outlives the fixture. Without the reset, a test
    // that moves "save" to Ctrl+G would leave Ctrl+S dead for the tests that run after it in the
    // same process.
    void TearDown() override { Keymap::resetAll(); }

    // A key pressed and released on the focused widget (the shell when nothing has focus).
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // QTest delivers a key to the widget it is given and does not look for the focus itself,
        // so the target is picked by hand. After a press that opens an overlay or switches tabs,
        // focus may have moved; call focusShell again when the next key must start from the shell.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : shell;
        QTest::keyClick(target, static_cast<Qt::Key>(key), mods);
        pumpEvents();
    }
    void focusShell() {
        shell->setFocus(Qt::OtherFocusReason);
        pumpEvents();
    }
    // Gives an empty string when no tab is active, so an expectation on the title fails with a
    // message instead of dereferencing null.
    std::string activeTitle() { return state.activeTab() ? state.activeTab()->title() : std::string(); }
    // A line edit in the editor island standing for any plain text field.
    QLineEdit* textField() {
        // The editor island is the Qt parent and deletes the field, so callers do not.
        auto* field = new QLineEdit(shell->editorIsland());
        field->setText(QStringLiteral("abc"));
        field->show();
        field->setFocus();
        // The cursor sits between a and b. Typing x then gives "axbc", and a cut to the end of the
        // line would leave only "a", so either effect can be told from an untouched "abc".
        field->setCursorPosition(1);
        pumpEvents();
        return field;
    }
};

// State read just before the key goes down, for rows whose result is a change and not a fixed
// value. Ctrl+B must flip leftOpen whichever way it stood, and Ctrl+D must raise tabs by one.
struct Snap {
    int active = -1;
    size_t tabs = 0;
    bool leftOpen = false;
    Zona responseZone = Zona::abajo;
    std::optional<Panel> bottom;
    double scale = 1;
    size_t expanded = 0;
};

TEST_F(ShellKeysTest, EveryRowOfTheTableRunsItsAction) {
    const auto ctrl = Qt::ControlModifier;
    const auto shift = Qt::ShiftModifier;
    const auto alt = Qt::AltModifier;
    const auto keypad = Qt::KeypadModifier;
    // The values are matched to the members of Snap by position, so a new member needs its value
    // at the same place here.
    auto snap = [this] {
        return Snap{activeIndex(), state.tabs().size(), state.abiertoEn(Zona::izquierda).has_value(),
                    state.zonaDe(Panel::response), state.abiertoEn(Zona::abajo), state.uiScale(),
                    state.workspaceState().expanded().size()};
    };
    // Compares the whole list, so a row passes only if its command ran once and no other recorded
    // command ran with it. The call text is captured by copy because the returned function is kept
    // in the table after the argument is gone.
    auto recorded = [this](const std::string& call) {
        return [this, call](const Snap&) { EXPECT_EQ(calls, std::vector<std::string>{call}); };
    };
    // One line of the key table. The number only names the row in failure output; setup may stay
    // empty, which the loop tests before calling it.
    struct Row {
        int number;
        int key;
        Qt::KeyboardModifiers mods;
        std::function<void(const Snap& before)> expect;
        std::function<void()> setup = {};
    };
    const std::vector<Row> rows = {
        {1, Qt::Key_Return, ctrl, recorded("send:one")},
        {2, Qt::Key_Enter, ctrl | keypad, recorded("send:one")},
        {3, Qt::Key_Return, ctrl | alt, recorded("sendDownload:one")},
        {4, Qt::Key_S, ctrl, recorded("save:one")},
        {5, Qt::Key_S, ctrl | shift, recorded("saveAs:one")},
        {6, Qt::Key_L, ctrl, [this](const Snap&) { EXPECT_EQ(state.activeRequest()->focusUrlTick(), 1u); }},
        {7, Qt::Key_W, ctrl, recorded("closeTab:one")},
        {8, Qt::Key_W, ctrl | shift, [this](const Snap&) { EXPECT_TRUE(state.tabs().empty()); }},
        {9, Qt::Key_W, ctrl | alt,
         [this](const Snap& b) {
             // The same key without Alt records "closeTab:one" in row 7. Here the tab must go at
             // once, with nothing recorded.
             EXPECT_EQ(state.tabs().size(), b.tabs - 1);
             EXPECT_TRUE(calls.empty()) << "closes without asking";
         }},
        {10, Qt::Key_D, ctrl,
         [this](const Snap& b) {
             EXPECT_EQ(state.tabs().size(), b.tabs + 1);
             EXPECT_EQ(activeTitle(), "one copy");
         }},
        {11, Qt::Key_K, ctrl, [](const Snap&) { EXPECT_TRUE(commandPaletteOpen()); }},
        {12, Qt::Key_P, ctrl, [](const Snap&) { EXPECT_TRUE(commandPaletteOpen()); }},
        {13, Qt::Key_N, ctrl, recorded("newRequest")},
        {14, Qt::Key_N, ctrl | shift, recorded("newCollection")},
        {15, Qt::Key_E, ctrl, recorded("envPicker")},
        {16, Qt::Key_B, ctrl, [this](const Snap& b) { EXPECT_NE(state.abiertoEn(Zona::izquierda).has_value(), b.leftOpen); }},
        {17, Qt::Key_J, ctrl,
         [this](const Snap& b) {
             // The loop puts the response panel back in Zona::abajo before each row, so a
             // different zone here can only come from this key. The panel was closed and has to
             // stay closed.
             EXPECT_NE(state.zonaDe(Panel::response), b.responseZone);
             EXPECT_FALSE(state.panelAbierto(Panel::response)) << "moves the panel, does not show it";
         }},
        {18, Qt::Key_Comma, ctrl, recorded("appearance")},
        {19, Qt::Key_C, ctrl | shift, recorded("copyCurl:one")},
        {20, Qt::Key_O, ctrl | shift, recorded("tabSwitcher")},
        {21, Qt::Key_A, ctrl | shift, recorded("tabSwitcher")},
        {22, Qt::Key_BraceRight, ctrl | shift, [this](const Snap&) { EXPECT_EQ(activeIndex(), 1); }},
        {23, Qt::Key_BraceLeft, ctrl | shift, [this](const Snap&) { EXPECT_EQ(activeIndex(), 2) << "wraps"; }},
        {24, Qt::Key_T, ctrl | shift,
         [this](const Snap& b) {
             // The setup closes "three" before the snapshot is taken, so before.tabs is 2 and the
             // reopened tab brings the count back to 3.
             EXPECT_EQ(state.tabs().size(), b.tabs + 1);
             EXPECT_EQ(activeTitle(), "three");
         },
         [this] { state.closeTab(state.tabs().back()); }},
        {25, Qt::Key_R, ctrl | shift, recorded("runner:c1")},
        {26, Qt::Key_O, ctrl, recorded("importCollection")},
        {27, Qt::Key_Slash, ctrl,
         [this](const Snap&) { EXPECT_EQ(state.activeTab()->kind(), TabKind::CheatSheet) << "no code pane: the sheet"; }},
        {28, Qt::Key_Backslash, ctrl,
         [this](const Snap& b) { EXPECT_NE(state.abiertoEn(Zona::izquierda).has_value(), b.leftOpen); }},
        {29, Qt::Key_QuoteLeft, ctrl, [this](const Snap&) { EXPECT_EQ(state.abiertoEn(Zona::abajo), Panel::consola); }},
        {30, Qt::Key_AsciiTilde, ctrl | shift,
         [this](const Snap&) { EXPECT_EQ(state.abiertoEn(Zona::abajo), Panel::terminal); }},
        {31, Qt::Key_Equal, ctrl, [this](const Snap&) { EXPECT_DOUBLE_EQ(state.uiScale(), 1.1); }},
        {32, Qt::Key_Plus, ctrl, [this](const Snap&) { EXPECT_DOUBLE_EQ(state.uiScale(), 1.1); }},
        {33, Qt::Key_Minus, ctrl, [this](const Snap&) { EXPECT_DOUBLE_EQ(state.uiScale(), 0.9); }},
        {34, Qt::Key_Plus, ctrl | keypad, [this](const Snap&) { EXPECT_DOUBLE_EQ(state.uiScale(), 1.1); }},
        {35, Qt::Key_Minus, ctrl | keypad, [this](const Snap&) { EXPECT_DOUBLE_EQ(state.uiScale(), 0.9); }},
        {36, Qt::Key_0, ctrl, [this](const Snap&) { EXPECT_DOUBLE_EQ(state.uiScale(), 1.0); },
         [this] { state.setUiScale(1.3); }},
        {37, Qt::Key_Right, alt, [this](const Snap&) { EXPECT_FALSE(state.workspaceState().expanded().empty()); },
         [this] { state.workspaceState().collapseAll(); }},
        {38, Qt::Key_Left, alt, [this](const Snap&) { EXPECT_TRUE(state.workspaceState().expanded().empty()); },
         [this] { state.workspaceState().expandAll(); }},
        {39, Qt::Key_Tab, ctrl, [this](const Snap&) { EXPECT_EQ(activeIndex(), 1); }},
        {40, Qt::Key_Backtab, ctrl | shift, [this](const Snap&) { EXPECT_EQ(activeIndex(), 2) << "wraps"; }},
        {41, Qt::Key_2, ctrl, [this](const Snap&) { EXPECT_EQ(activeTitle(), "two"); }},
        {42, Qt::Key_9, ctrl, [this](const Snap&) { EXPECT_EQ(activeTitle(), "three"); }},
    };
    // Catches a row lost in an edit, which would otherwise just go untested. The number has to
    // change together with the table.
    ASSERT_EQ(rows.size(), 42u);
    for (const Row& row : rows) {
        SCOPED_TRACE("row " + std::to_string(row.number));
        // Rows 11 and 12 leave the command palette open, and it could take the focus or the keys
        // of the row after them.
        closeOverlays();
        threeTabs();
        // Rows change the layout, so each starts by putting it back: the left zone open, the
        // response panel in Zona::abajo, that zone closed. The first two calls are toggles and
        // need their condition, or they would undo a layout that is already right.
        if (!state.abiertoEn(Zona::izquierda)) state.toggleSidebar();
        if (state.zonaDe(Panel::response) != Zona::abajo) state.toggleZonaRespuesta();
        state.cerrarZona(Zona::abajo);
        // The zoom rows expect exactly 1.1 or 0.9, which holds only when the scale starts at 1.
        state.zoomReset();
        // Runs after the resets, which would otherwise wipe it out, and before calls is cleared
        // and the snapshot taken, so its own effects are not counted as the key's. Row 36 needs
        // this: it sets 1.3 so that reaching 1.0 proves the key acted.
        if (row.setup) row.setup();
        calls.clear();
        focusShell();
        const Snap before = snap();
        press(row.key, row.mods);
        row.expect(before);
    }
}

// Zoom and tab picking act on the state and leave nothing in calls, so of the first three chords
// only the save shows up there.
TEST_F(ShellKeysTest, CommandChordsFireWithMetaToo) {
    focusShell();
    press(Qt::Key_S, Qt::MetaModifier);
    press(Qt::Key_Equal, Qt::MetaModifier);
    press(Qt::Key_3, Qt::MetaModifier);
    EXPECT_EQ(calls, std::vector<std::string>{"save:one"});
    EXPECT_DOUBLE_EQ(state.uiScale(), 1.1);
    EXPECT_EQ(activeTitle(), "three");
    // Puts the starting point back on the shell, wherever the switch to the third tab left the
    // focus.
    focusShell();
    press(Qt::Key_K, Qt::MetaModifier);
    EXPECT_TRUE(commandPaletteOpen());
}

TEST_F(ShellKeysTest, AChangedChordAppliesToTheNextKey) {
    // The shell is already mounted by now. A handler that held on to the chords it saw at mount
    // time would still save on Ctrl+S and ignore Ctrl+G.
    Keymap::setChord("save", KeyChord('g', true));
    focusShell();
    press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(calls.empty());
    press(Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(calls, std::vector<std::string>{"save:one"});
}

TEST_F(ShellKeysTest, NothingRunsUnderAModal) {
    auto* body = new QLineEdit;
    body->setObjectName(QStringLiteral("dialogField"));
    showDialog(shell, new DsDialog(QStringLiteral("Modal"), body, {}, {}));
    pumpEvents();
    // Without an open modal the rest would test nothing, so the test stops here if the dialog did
    // not register as one.
    ASSERT_TRUE(OverlayHost::of(shell).hasModal());
    body->setFocus();
    pumpEvents();
    QTest::keyClick(body, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(body, Qt::Key_S, Qt::ControlModifier);
    pumpEvents();
    EXPECT_FALSE(commandPaletteOpen());
    EXPECT_TRUE(calls.empty());
    // With nothing focused inside the dialog the key counts as handled; otherwise it is the
    // dialog's own.
    EXPECT_FALSE(shell->keys()->handleKey(KeyPress{'k', false, true}).handled);
    body->clearFocus();
    // The second case depends on nothing having focus; if some widget had picked it up, the call
    // below would go down the same path as the one above.
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    // Handled means swallowed here and not run: the key goes no further, and the palette still
    // must not open once the events have been processed.
    EXPECT_TRUE(shell->keys()->handleKey(KeyPress{'k', false, true}).handled);
    pumpEvents();
    EXPECT_FALSE(commandPaletteOpen());
}

TEST_F(ShellKeysTest, FindGoesToTheFocusedViewOrElseToTheTreeSearch) {
    int found = 0;
    // Only the address is used, as the key under which the find action is offered and later
    // withdrawn; the value plays no part.
    const int owner = 0;
    // If the key map were asked first, Ctrl+F would record a runner call, and the check that calls
    // is empty would fail.
    Keymap::setChord("runner", KeyChord('f', true));  // a chord of the key map on Ctrl+F too
    focusShell();
    focusedFindAction().offer(&owner, [&found] { ++found; });
    const int searchBefore = state.workspaceState().focusTreeSearch();
    press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(state.workspaceState().focusTreeSearch(), searchBefore);
    // Must name the same address as the offer. It also takes back a lambda that refers to the
    // local counter, which would otherwise stay behind in the shared action after the test
    // returns.
    focusedFindAction().withdraw(&owner);
    press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(state.workspaceState().focusTreeSearch(), searchBefore + 1);
    EXPECT_TRUE(calls.empty()) << "find wins over the key map";
    // Ctrl+Shift+F is no find: it goes through the table (nothing there).
    press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(state.workspaceState().focusTreeSearch(), searchBefore + 1);
}

TEST_F(ShellKeysTest, CommentKeyTogglesACodePaneOrElseTheShortcutsSheet) {
    CodePaneInputs in;
    in.text = QStringLiteral("let a = 1;");
    in.language = "javascript";
    auto* pane = new CodePane(in, shell->editorIsland());
    pane->setGeometry(10, 10, 300, 120);
    pane->show();
    pane->editor()->setFocus();
    pumpEvents();
    // Emitted by hand so the test does not depend on the window system giving the editor real
    // focus. The assert after it makes sure the pane has put its comment action on offer before
    // the key is sent.
    Q_EMIT pane->editor()->focusChanged(true);
    ASSERT_TRUE(focusedCommentAction().has());
    QTest::keyClick(pane->editor(), Qt::Key_Slash, Qt::ControlModifier);
    pumpEvents();
    // The prefix follows the pane's language: javascript turns "let a = 1;" into "// let a = 1;".
    EXPECT_EQ(pane->text(), QStringLiteral("// let a = 1;"));
    EXPECT_NE(state.activeTab()->kind(), TabKind::CheatSheet);
    // Tells the pane it lost focus before it is deleted, so the Ctrl+/ presses further down find
    // no code pane to act on and go to the sheet.
    Q_EMIT pane->editor()->focusChanged(false);
    delete pane;

    // The URL field is a plain text field: the sheet opens, and a second press closes it.
    auto* editor = shell->findChild<RequestEditor*>();
    ASSERT_NE(editor, nullptr);
    // Editing is started before the field is asked for and focused, so the key lands in the line
    // edit that is really in use.
    editor->urlBar()->startEditing();
    pumpEvents();
    QWidget* url = editor->urlBar()->field();
    url->setFocus();
    pumpEvents();
    QTest::keyClick(url, Qt::Key_Slash, Qt::ControlModifier);
    pumpEvents();
    EXPECT_EQ(state.activeTab()->kind(), TabKind::CheatSheet);
    focusShell();
    press(Qt::Key_Slash, Qt::ControlModifier);
    EXPECT_NE(state.activeTab()->kind(), TabKind::CheatSheet);
}

TEST_F(ShellKeysTest, TabKeysCycleAndPickByPlace) {
    focusShell();
    state.setActiveTab(state.tabs().back());
    press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(activeTitle(), "one") << "Ctrl+Tab on the last tab wraps to the first";
    press(Qt::Key_5, Qt::ControlModifier);
    // With three tabs a 5 points past the end and leaves the active tab as it is. A 9 is not a
    // ninth place but the last tab, so the next press goes to "three".
    EXPECT_EQ(activeTitle(), "one") << "no fifth tab";
    press(Qt::Key_9, Qt::ControlModifier);
    EXPECT_EQ(activeTitle(), "three");
}

TEST_F(ShellKeysTest, CloseAsksOnlyForRequestTabsAndForceCloseTakesAnyTab) {
    // The result is dereferenced at once, so the fixture's workspace has to contain an environment
    // with the id e1.
    state.openEnvTab(*state.findEnvironment("e1"));
    pumpEvents();
    ASSERT_EQ(state.activeTab()->kind(), TabKind::Env);
    const size_t tabs = state.tabs().size();
    focusShell();
    press(Qt::Key_W, Qt::ControlModifier);
    // On an environment tab Ctrl+W neither asks nor closes: no call is recorded and the count
    // stays the same. Only the chord with Alt takes the tab away.
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(state.tabs().size(), tabs);
    press(Qt::Key_W, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(state.tabs().size(), tabs - 1);
    EXPECT_NE(state.activeTab()->kind(), TabKind::Env);
}

TEST_F(ShellKeysTest, ZoomStopsAtItsLimits) {
    focusShell();
    // Each press is a step of 0.1, so four presses lead from 1.0 to 1.4. The fifth reaches 1.5 and
    // the sixth changes nothing. On the way down seven presses get from 1.5 to 0.8, and the last
    // two of the nine stay there.
    for (int i = 0; i < 4; ++i) press(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(state.uiScale(), 1.4);
    press(Qt::Key_Equal, Qt::ControlModifier);
    press(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(state.uiScale(), 1.5);
    for (int i = 0; i < 9; ++i) press(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(state.uiScale(), 0.8);
}

TEST_F(ShellKeysTest, ReopenWithNothingClosedSaysSo) {
    // Reopens until the call reports nothing left, because any tab still in the history would be
    // reopened by the key and no toast would appear.
    while (state.reopenLastClosedTab()) {
    }
    focusShell();
    press(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(toastText(), QStringLiteral("No closed tabs to reopen"));
}

TEST_F(ShellKeysTest, RequestRowsDoNothingWithoutARequestTab) {
    state.openCheatSheetTab();
    pumpEvents();
    focusShell();
    // These are the commands that need a request: send, save, the collection runner and duplicate.
    // Duplicate leaves nothing in calls, so the last check covers it: a copy would have become the
    // active tab in place of the sheet.
    for (const auto& [key, mods] : std::vector<std::pair<int, Qt::KeyboardModifiers>>{
             {Qt::Key_Return, Qt::ControlModifier},
             {Qt::Key_S, Qt::ControlModifier},
             {Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier},
             {Qt::Key_D, Qt::ControlModifier}})
        press(key, mods);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(state.activeTab()->kind(), TabKind::CheatSheet);
}

TEST_F(ShellKeysTest, AFocusedTextFieldKeepsItsKeysButNotTheOnesTheHandlerRan) {
    QLineEdit* field = textField();
    // Ctrl+K opens the palette; the line edit's own Ctrl+K (cut to the end) must not also act.
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
    pumpEvents();
    EXPECT_TRUE(commandPaletteOpen());
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    // The palette has to be gone before the field can take the focus back.
    closeOverlays();
    // Keys of no entry reach the field; Alt+Right moves its cursor and leaves the tree alone.
    field->setFocus();
    pumpEvents();
    // Starts from a collapsed tree, so that Alt+Right acting as in row 37 of the table would show
    // up as expanded entries.
    state.workspaceState().collapseAll();
    QTest::keyClick(field, Qt::Key_X);
    EXPECT_EQ(field->text(), QStringLiteral("axbc"));
    // Not handled tells the caller to let the key go on to the focused widget. The same key gives
    // the opposite answer in the next test, where nothing has focus.
    EXPECT_FALSE(shell->keys()->handleKey(KeyPress{'y'}).handled);
    QTest::keyClick(field, Qt::Key_Right, Qt::AltModifier);
    pumpEvents();
    EXPECT_TRUE(state.workspaceState().expanded().empty());
}

TEST_F(ShellKeysTest, AnUnboundKeyWithNothingFocusedReturnsFocusToTheShell) {
    QLineEdit* field = textField();
    // Checked before the shell's own focus return (after the frame) can step in.
    field->clearFocus();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    // Counts as handled because the handler used the key to bring the focus back. No events are
    // pumped in between, so the focus checked on the next line was moved by this call itself.
    EXPECT_TRUE(shell->keys()->handleKey(KeyPress{'y'}).handled);
    EXPECT_EQ(QApplication::focusWidget(), shell);
}

}  // namespace


namespace {

// A focused terminal as the window sees it: it takes plain Ctrl keys itself.
class KeysFakeTerminal : public QWidget {
public:
    explicit KeysFakeTerminal(QWidget* parent) : QWidget(parent) {
        // Apart from this property the widget looks like any other to the shell, so it is what
        // marks it as a terminal.
        setProperty("tolvexTerminal", true);
        setFocusPolicy(Qt::StrongFocus);
    }
    std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;

protected:
    // QTest sends a modifier as a key press of its own before the main key, so Ctrl+W arrives as
    // Control and then W. Dropping the bare modifiers leaves one entry for each chord. The base
    // class is not called, so the event stays accepted and does not travel on to the parent.
    void keyPressEvent(QKeyEvent* event) override {
        const int k = event->key();
        if (k != Qt::Key_Control && k != Qt::Key_Shift && k != Qt::Key_Meta && k != Qt::Key_Alt)
            keys.emplace_back(k, event->modifiers());
    }
};

}  // namespace

TEST_F(ShellKeysTest, ATerminalWithFocusKeepsItsCtrlKeysButNotTheCommandChords) {
    auto* terminal = new KeysFakeTerminal(shell->editorIsland());
    terminal->show();
    terminal->setFocus();
    pumpEvents();
    // In the key table these two chords close the tab and copy the request as curl. With the
    // terminal focused they must reach the widget and leave calls empty.
    press(Qt::Key_W, Qt::ControlModifier);
    press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(terminal->keys.size(), 2u);
    EXPECT_EQ(terminal->keys[0].first, Qt::Key_W);
    EXPECT_EQ(terminal->keys[1].first, Qt::Key_C);
    // The same chord with the command key still reaches the window.
    press(Qt::Key_W, Qt::MetaModifier);
    EXPECT_EQ(calls, std::vector<std::string>{"closeTab:one"});
    delete terminal;
}
