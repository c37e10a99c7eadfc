// The collection settings pane: its tabs for a collection and a folder, the auth provider row,
// promotion of a preview tab on the first edit and the delayed write.
#include <gtest/gtest.h>

#include <QLabel>

#include "services/storage/storage.h"
#include "state/app_state.h"
#include "state/work_tab.h"
#include "support/pane_fixture.h"
#include "ui/panes/collection_settings_pane.h"
#include "ui/request/auth_editor.h"
#include "ui/widgets/code_pane.h"
#include "ui/widgets/code_pane_editor.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/kv_editor.h"

using namespace tolvex;
using tolvex::test::pumpEvents;

namespace {


class CollectionSettingsTest : public test::PaneFixture {
protected:
    void SetUp() override {
        Collection api;
        api.name = "Shop";
        api.variables = {KeyValue{"base", "https://shop.test"}};
        api.preRequest = "// collection pre";
        Item outer = Item::newFolder("A");
        Item inner = Item::newFolder("B");
        RequestData post;
        post.method = "POST";
        inner.items.push_back(Item::newRequest("req", post));
        outer.items.push_back(std::move(inner));
        api.items.push_back(std::move(outer));
        api.items.push_back(Item::newRequest("ping", RequestData{}));
        api.authProvider = "gone-request";
        ASSERT_TRUE(Storage::saveCollection(ws.path(), api));
        Collection empty;
        empty.name = "Folders only";
        empty.items.push_back(Item::newFolder("Empty"));
        ASSERT_TRUE(Storage::saveCollection(ws.path(), empty));
        openAndShow(1100, 760);
    }
    void TearDown() override {
        closeViewAndTabs(pane);
    }
    Collection& coll(const std::string& name) { return collectionNamed(name); }
    CollectionSettingsPane* open(const std::string& name, const Item* folder = nullptr) {
        auto tab = std::static_pointer_cast<CollectionTab>(state.openCollectionTab(coll(name), folder));
        pane = new CollectionSettingsPane(state, tab, &window);
        pane->setGeometry(0, 0, 1080, 740);
        pane->show();
        pumpEvents();
        return pane;
    }
    QPointer<CollectionSettingsPane> pane;
};

TEST_F(CollectionSettingsTest, CollectionAndFolderPanesShowTheirTabsAndPlaceholders) {
    open("Shop");
    EXPECT_EQ(pane->tabLabels(),
              (QStringList{"Variables (1)", "Auth", "Pre-request", "Tests", "Docs"}));
    EXPECT_EQ(pane->tabs()->index(), 0);
    EXPECT_NE(pane->compareButton(), nullptr);
    EXPECT_EQ(pane->title(), QStringLiteral("Collection · Shop"));
    EXPECT_EQ(pane->variablesEditor()->rowCount(), 1);
    EXPECT_EQ(pane->preRequestPane()->text(), QStringLiteral("// collection pre"));
    EXPECT_TRUE(pane->testsPane()->editor()->placeholder().startsWith(
        QStringLiteral("// Runs AFTER every request in the collection\n// vx.test(")));
    EXPECT_NE(pane->providerRow(), nullptr);
    EXPECT_TRUE(pane->authEditor()->inheritNote().contains(QStringLiteral("last level")));
    EXPECT_FALSE(pane->dirty()) << "drawing edits nothing";
    delete pane;

    const Item& folder = coll("Shop").items.front();
    open("Shop", &folder);
    EXPECT_EQ(pane->tabLabels(), (QStringList{"Auth", "Pre-request", "Tests", "Docs"}));
    EXPECT_EQ(pane->compareButton(), nullptr);
    EXPECT_EQ(pane->providerRow(), nullptr);
    EXPECT_EQ(pane->variablesEditor(), nullptr);
    EXPECT_EQ(pane->title(), QStringLiteral("Folder · A"));
    EXPECT_TRUE(pane->preRequestPane()->text().isEmpty()) << "a folder never shows the collection's script";
    EXPECT_EQ(pane->preRequestPane()->editor()->placeholder(),
              QStringLiteral("// Runs before every request in this folder"));
    EXPECT_EQ(pane->testsPane()->editor()->placeholder(), QStringLiteral("// Runs after every request in this folder"));
    EXPECT_EQ(pane->authEditor()->inheritNote(), QStringLiteral("Uses the collection's authentication."));
}

TEST_F(CollectionSettingsTest, AuthProviderLabelsFolderPathsAndForgetsNothingItCannotShow) {
    const auto entries = authProviderRequests(coll("Shop"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].label, "A / B / req");
    EXPECT_EQ(entries[0].method, "POST");
    EXPECT_EQ(entries[1].label, "ping");
    EXPECT_EQ(entries[1].method, "GET");

    open("Shop");
    AuthProviderRow* row = pane->providerRow();
    EXPECT_EQ(row->shownText(), QStringLiteral("None")) << "a provider naming a deleted request shows None";
    EXPECT_EQ(row->clearButton(), nullptr);
    EXPECT_EQ(coll("Shop").authProvider, std::optional<std::string>("gone-request")) << "and stays stored";
    EXPECT_TRUE(row->chooseButton()->isEnabled());

    row->setProvider(entries[0].itemId);
    EXPECT_EQ(row->shownText(), QStringLiteral("A / B / req"));
    ASSERT_NE(row->clearButton(), nullptr);
    EXPECT_TRUE(pane->dirty());
    row->clearButton()->tap();
    pumpEvents();
    EXPECT_FALSE(coll("Shop").authProvider.has_value());
    delete pane;

    open("Folders only");
    EXPECT_FALSE(pane->providerRow()->chooseButton()->isEnabled()) << "no request to choose";
}

TEST_F(CollectionSettingsTest, TheFirstEditPromotesThePreviewAndOneWriteFollows800msLater) {
    open("Shop");
    const TabPtr tab = state.activeTab();
    ASSERT_TRUE(tab->preview) << "opened from the tree as a preview";
    int writes = 0;
    QObject::connect(&state.workspaceState(), &Observable::changed, &window, [&writes] { ++writes; });
    pane->preRequestPane()->editor()->setText(QStringLiteral("vx.environment.set('a', 1)"));
    pumpEvents();
    EXPECT_FALSE(tab->preview) << "the first edit makes the tab permanent";
    EXPECT_TRUE(pane->dirty());
    EXPECT_EQ(coll("Shop").preRequest, "vx.environment.set('a', 1)") << "edited in place";
    clock.advance(500);
    pane->preRequestPane()->editor()->setText(QStringLiteral("vx.environment.set('a', 2)"));
    pumpEvents();
    clock.advance(799);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(test::collectionFilesText(coll("Shop")).find("set('a', 2)"), std::string::npos);
    clock.advance(1);
    EXPECT_EQ(writes, 1);
    EXPECT_NE(test::collectionFilesText(coll("Shop")).find("set('a', 2)"), std::string::npos);
    EXPECT_FALSE(pane->dirty());

    // Closing inside the wait writes at once, once.
    pane->testsPane()->editor()->setText(QStringLiteral("vx.test('t', () => {})"));
    pumpEvents();
    clock.advance(100);
    delete pane;
    EXPECT_EQ(writes, 2);
    EXPECT_NE(test::collectionFilesText(coll("Shop")).find("vx.test('t'"), std::string::npos);
    clock.advance(2000);
    EXPECT_EQ(writes, 2);
}

TEST_F(CollectionSettingsTest, TheVariablesPillCountsTheRowsAsTheyAreNow) {
    open("Shop");
    ASSERT_EQ(pane->tabLabels().front(), QStringLiteral("Variables (1)"));
    pane->variablesEditor()->addRow();
    pumpEvents();
    EXPECT_EQ(pane->tabLabels().front(), QStringLiteral("Variables (2)")) << "an added row counts at once";

    // A variable added elsewhere (the Variables panel) and saved counts too.
    coll("Shop").variables.push_back(KeyValue{"third", "3"});
    ASSERT_TRUE(state.saveCollection(coll("Shop")));
    pumpEvents();
    EXPECT_EQ(pane->tabLabels().front(), QStringLiteral("Variables (3)"));
}

TEST_F(CollectionSettingsTest, AWorkspaceReloadRebuildsThePaneOverTheNewRecords) {
    open("Shop");
    pane->tabs()->setIndex(2);
    const Collection* before = &coll("Shop");
    const CodePane* oldScript = pane->preRequestPane();
    test::runTask(state.reloadWorkspace());
    pumpEvents();
    ASSERT_FALSE(pane.isNull());
    ASSERT_NE(&coll("Shop"), before) << "a reload replaces the records";
    EXPECT_NE(pane->preRequestPane(), oldScript) << "built anew over the new records";
    EXPECT_EQ(pane->tabs()->index(), 2) << "the chosen tab stays";
    pane->preRequestPane()->editor()->setText(QStringLiteral("// after reload"));
    pumpEvents();
    EXPECT_EQ(coll("Shop").preRequest, "// after reload") << "edits reach the reloaded collection";
    clock.advance(800);
    EXPECT_NE(test::collectionFilesText(coll("Shop")).find("// after reload"), std::string::npos);
}

}  // namespace
