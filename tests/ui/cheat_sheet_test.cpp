// The cheat sheet: chords read from the key map and rebuilt when it changes, the five cards, the
// wrapping of the cards, and the pane the main area shows for the cheat-sheet tab.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <set>

#include "state/app_state.h"
#include "state/keymap.h"
#include "state/work_tab.h"
#include "support/memory_keychain.h"
#include "support/temp_dirs.h"
#include "support/ui_task_capture.h"
#include "ui/panes/cheat_sheet_pane.h"
#include "ui/shell/shell_services.h"
#include "l10n/strings.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"

using namespace tolvex;
using tolvex::test::pumpEvents;

namespace {

// Theme, strings and key map belong to the whole process, so each test starts from the light
// theme, English and default chords.
class CheatSheetTest : public ::testing::Test {
protected:
    CheatSheetTest() {
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
        Keymap::resetAll();
    }
    ~CheatSheetTest() override { Keymap::resetAll(); }
    // A member is built before the constructor body and destroyed after the destructor body, so
    // both resets run while the temporary directory exists.
    test::TempDataDir data;
};

TEST_F(CheatSheetTest, ChordsComeFromTheKeyMapAndFollowItsChanges) {
    CheatSheetPane pane;
    pane.resize(1200, 800);
    pane.show();
    pumpEvents();
    // The default is read from the key map rather than written out, and kept to compare with after
    // the reset.
    const QString sendDefault = QString::fromStdString(Keymap::chordFor("send").label());
    EXPECT_EQ(pane.keyTextFor(QStringLiteral("Send")), sendDefault);
    EXPECT_EQ(pane.keyTextFor(QStringLiteral("This cheat sheet")), kmHint("comment"));
    // A row can join a bound chord with a fixed one, or two bound chords, with a dot between them.
    EXPECT_EQ(pane.keyTextFor(QStringLiteral("Command palette")), kmHint("commandPalette") + QStringLiteral(" · Ctrl+P"));
    EXPECT_EQ(pane.keyTextFor(QStringLiteral("Next / previous")), kmHint("nextTab") + QStringLiteral(" · ") + kmHint("prevTab"));

    const int before = pane.rebuilds();
    // Function keys count up from kF1, so kF1 + 4 is F5. The flags are control, then shift. No
    // events are pumped afterwards, so the pane has to rebuild within this call.
    Keymap::setChord("send", KeyChord(keys::kF1 + 4, false, true));
    EXPECT_EQ(pane.keyTextFor(QStringLiteral("Send")), QStringLiteral("Shift+F5"));
    EXPECT_GT(pane.rebuilds(), before);
    bool capShown = false;
    for (auto* cap : pane.findChildren<QLabel*>(QStringLiteral("cheatSheetKey")))
        capShown |= cap->text() == QStringLiteral("Shift+F5");
    EXPECT_TRUE(capShown) << "the key cap on screen shows the new chord";

    Keymap::resetAll();
    EXPECT_EQ(pane.keyTextFor(QStringLiteral("Send")), sendDefault) << "a reset brings the default back";
}

TEST_F(CheatSheetTest, FiveCardsInBothLanguages) {
    QWidget w;
    const std::vector<CheatSheetCard> en = cheatSheetCards(&w);
    // The checks below index all five cards, so a wrong count has to stop the test here.
    ASSERT_EQ(en.size(), 5u);
    EXPECT_EQ(en[0].title, QStringLiteral("General"));
    EXPECT_EQ(en[0].rows.size(), 13u);
    EXPECT_EQ(en[1].rows.size(), 10u);
    EXPECT_EQ(en[2].rows.size(), 14u);
    EXPECT_EQ(en[3].rows.size(), 6u);
    EXPECT_EQ(en[4].rows.size(), 4u);
    L10nScope::install(lookupL10n("es"));
    const std::vector<CheatSheetCard> es = cheatSheetCards(&w);
    EXPECT_EQ(es[2].title, QStringLiteral("Pestañas"));
    EXPECT_EQ(es[1].rows[0].second, QStringLiteral("Enviar"));
    // Only the labels are translated: a row pairs its chord text with its label, and the chord is
    // the same in both languages.
    EXPECT_EQ(es[1].rows[0].first, kmHint("send"));
    // The destructor resets the key map but not the language, so English is put back by hand.
    L10nScope::install(lookupL10n("en"));
}

TEST_F(CheatSheetTest, ANarrowPaneStacksTheCards) {
    // Collects the left edge of each card. Putting them in a set counts the columns: one distinct
    // value means a single column.
    auto cardXs = [](CheatSheetPane& pane) {
        std::vector<int> xs;
        for (QWidget* card : pane.findChildren<QWidget*>(QStringLiteral("cheatSheetCard"))) xs.push_back(card->x());
        return xs;
    };
    CheatSheetPane pane;
    pane.resize(1500, 900);
    pane.show();
    pumpEvents();
    std::vector<int> wide = cardXs(pane);
    ASSERT_EQ(wide.size(), 5u);
    EXPECT_GT(std::set<int>(wide.begin(), wide.end()).size(), 1u) << "side by side when there is room";
    // The same pane is narrowed, so this also checks that an existing layout wraps again.
    pane.resize(400, 900);
    pumpEvents();
    std::vector<int> narrow = cardXs(pane);
    EXPECT_EQ(std::set<int>(narrow.begin(), narrow.end()).size(), 1u) << "one under another";
}

TEST_F(CheatSheetTest, TheMainAreaShowsTheSheetForItsTab) {
    test::MemoryKeychain keychain;
    AppState state;
    ShellServices services = defaultShellServices(state);
    // Declared last, the pane is destroyed before the services and the state it was made from.
    std::unique_ptr<QWidget> pane(services.tabPane(std::make_shared<CheatSheetTab>()));
    EXPECT_NE(dynamic_cast<CheatSheetPane*>(pane.get()), nullptr);
}

}  // namespace
