// The tab switcher: what a filter matches (one piece, over name, URL, method, collection and
// folders), the toast without tabs, the dialog's title, rows and "No matches", and a click that
// activates a tab; reached by its key through the window's services.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "support/shell_commands_fixture.h"
#include "ui/shell/tab_switcher.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/shared_views.h"

using namespace tolvex;
using test::pumpEvents;

namespace {

class TabSwitcherTest : public test::ShellCommandsFixture {
protected:
    void SetUp() override {
        // The real switcher, as the window's services hand it out.
        services.showTabSwitcher = defaultShellServices(state).showTabSwitcher;
        mount();
    }
    DsDialog* dialog() {
        OverlayRoute* route = OverlayHost::of(&root).top();
        return route ? route->findChild<DsDialog*>(QStringLiteral("tabSwitcherDialog")) : nullptr;
    }
    std::vector<std::string> rowTitles() {
        std::vector<std::string> out;
        for (DsListRow* row : dialog()->findChildren<DsListRow*>(QStringLiteral("tabSwitcherRow")))
            if (!row->isHidden()) out.push_back(row->accessibleName().toStdString());
        return out;
    }
    void filterBy(const QString& text) {
        auto* field = dialog()->findChild<QLineEdit*>(QStringLiteral("tabSwitcherFilter"));
        ASSERT_NE(field, nullptr);
        field->setText(text);
        pumpEvents();
    }
    void openSwitcher() {
        QTest::keyClick(shell, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        pumpEvents();
    }
};

TEST_F(TabSwitcherTest, TheFilterIsOnePieceOverNameUrlMethodCollectionAndFolders) {
    threeTabs();
    state.findRequest("c1", "r2")->item->request->method = "POST";
    std::static_pointer_cast<RequestTab>(state.tabs()[1])->request.method = "POST";
    auto ws = state.openWsTab("ws://127.0.0.1:1/live");
    state.promoteTab(ws);
    struct Case {
        const char* filter;
        std::vector<std::string> kept;  // titles in tab-strip order
    };
    const std::string wsTitle = ws->title();
    const Case cases[] = {
        {"", {"one", "two", "three", wsTitle}},
        {"   ", {"one", "two", "three", wsTitle}},
        {"one https://one", {"one"}},                  // name, then URL, as one piece
        {"https://one one", {}},                       // the filter is not split into words
        {"get", {"one", "three"}},                     // the method is searched
        {"POST shop folder", {"two"}},                 // method, then collection and folder
        {"  FOLDER ", {"two"}},                        // trimmed, any case
        {"other", {"three"}},
        {"websocket", {wsTitle}},                      // another kind: its title and kind label
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> kept;
        for (const TabPtr& tab : state.tabs())
            if (tabSwitcherMatches(tabSwitcherSearchText(state, *tab), QString::fromUtf8(c.filter)))
                kept.push_back(tab->title());
        EXPECT_EQ(kept, c.kept) << "filter '" << c.filter << "'";
    }
}

TEST_F(TabSwitcherTest, WithoutTabsOnlyAToastShows) {
    for (const TabPtr& t : std::vector<TabPtr>(state.tabs())) state.closeTab(t);
    pumpEvents();
    openSwitcher();
    EXPECT_EQ(toastText(), QStringLiteral("No open tabs"));
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(TabSwitcherTest, TheDialogCountsEveryTabListsTheMatchesAndAClickActivates) {
    threeTabs();
    auto two = std::static_pointer_cast<RequestTab>(state.tabs()[1]);
    two->request.url = "https://two.test/changed";
    two->markDirty();
    openSwitcher();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Open tabs (3)"));
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"one", "two", "three"}));
    auto* filter = dialog()->findChild<QLineEdit*>(QStringLiteral("tabSwitcherFilter"));
    EXPECT_TRUE(filter->hasFocus()) << "the filter takes the keys";

    // The active tab's row is selected; only the unsaved tab carries the dot.
    const auto rows = dialog()->findChildren<DsListRow*>(QStringLiteral("tabSwitcherRow"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0]->selected());
    EXPECT_FALSE(rows[1]->selected());
    EXPECT_EQ(dialog()->findChildren<QWidget*>(QStringLiteral("tabSwitcherDirty")).size(), 1);
    EXPECT_NE(rows[1]->findChild<QWidget*>(QStringLiteral("tabSwitcherDirty")), nullptr);
    EXPECT_NE(rows[1]->findChild<MethodBadge*>(), nullptr);

    filterBy(QStringLiteral("changed"));
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"two"})) << "the edited URL is searched";
    EXPECT_EQ(dialog()->title(), QStringLiteral("Open tabs (3)"));
    filterBy(QStringLiteral("nothing like it"));
    EXPECT_TRUE(rowTitles().empty());
    EXPECT_NE(dialog()->findChild<QLabel*>(QStringLiteral("tabSwitcherEmpty")), nullptr);

    filterBy(QStringLiteral("three"));
    const auto kept = dialog()->findChildren<DsListRow*>(QStringLiteral("tabSwitcherRow"));
    DsListRow* three = nullptr;
    for (DsListRow* row : kept)
        if (!row->isHidden() && row->accessibleName() == QStringLiteral("three")) three = row;
    ASSERT_NE(three, nullptr);
    QTest::mouseClick(three, Qt::LeftButton, {}, QPoint(20, three->height() / 2));
    pumpEvents();
    EXPECT_EQ(dialog(), nullptr) << "a click closes the dialog";
    EXPECT_EQ(state.activeTab()->title(), "three");
    EXPECT_TRUE(state.tabs()[1]->dirty()) << "nothing but the active tab changes";
}

}  // namespace
