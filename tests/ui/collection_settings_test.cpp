// The collection settings pane: its tabs for a collection and a folder, the auth provider row,
// promotion of a preview tab on the first edit and the delayed write.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "core/paths.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "state/work_tab.h"
#include "support/pane_fixture.h"
#include "platform/native_dialogs.h"
#include "ui/dialogs/spec_drift_dialog.h"
#include "ui/panes/collection_settings_pane.h"
#include "ui/request/auth_editor.h"
#include "ui/widgets/code_pane.h"
#include "ui/widgets/code_pane_editor.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/toast.h"
#include "ui/widgets/kv_editor.h"

using namespace tolvex;
using tolvex::test::pumpEvents;

namespace {


// Exercises the settings pane over two collections saved to disk before the workspace opens: one
// with nested folders, two requests and a provider id that matches neither, the other with a
// single empty folder. Tests edit through the pane's child editors, then compare the pane, the
// record in memory and the files. An edit reaches the record at once, but the files only after a
// wait on a clock that the tests advance by hand, or when the pane is deleted. One pane is tracked
// at a time, so a test deletes it before opening another.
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
        // The inner folder is moved only after its request is in it, which gives the path A / B /
        // req used by the provider test.
        outer.items.push_back(std::move(inner));
        api.items.push_back(std::move(outer));
        api.items.push_back(Item::newRequest("ping", RequestData{}));
        // An id that no request has, standing for a provider that was deleted after it was chosen.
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
    // Looks the collection up again on each call. A workspace reload replaces the records, so a
    // reference kept across one would dangle.
    Collection& coll(const std::string& name) { return collectionNamed(name); }
    // A null folder opens the settings of the collection itself, otherwise those of that folder.
    // The pane becomes a child of the window and is shown at a fixed size, with events pumped so
    // that it is laid out before the test reads it.
    CollectionSettingsPane* open(const std::string& name, const Item* folder = nullptr) {
        auto tab = std::static_pointer_cast<CollectionTab>(state.openCollectionTab(coll(name), folder));
        pane = new CollectionSettingsPane(state, tab, &window);
        pane->setGeometry(0, 0, 1080, 740);
        pane->show();
        pumpEvents();
        return pane;
    }
    // A QPointer becomes null when the pane is deleted, so TearDown gets null and not a dangling
    // pointer after a test that has deleted its pane.
    QPointer<CollectionSettingsPane> pane;
};

TEST_F(CollectionSettingsTest, CollectionAndFolderPanesShowTheirTabsAndPlaceholders) {
    open("Shop");
    // The number in the label is the count of stored variables, here the single "base".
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

    // The reference points into the live record, which stays in place while this pane is opened.
    // Folder A was added first, so it is the front item.
    const Item& folder = coll("Shop").items.front();
    open("Shop", &folder);
    // A folder has no variables of its own, no auth provider and no spec to compare with, so that
    // tab, the row and the button must be absent, not just empty.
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
    // Folders give no entries of their own, only prefixes: req inside B inside A becomes "A / B /
    // req", while ping at the top level keeps its bare name. Two requests therefore give two
    // entries.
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
    // Showing the pane must not erase an id it cannot resolve; only an explicit choice or clear
    // changes it.
    EXPECT_EQ(coll("Shop").authProvider, std::optional<std::string>("gone-request")) << "and stays stored";
    EXPECT_TRUE(row->chooseButton()->isEnabled());

    row->setProvider(entries[0].itemId);
    EXPECT_EQ(row->shownText(), QStringLiteral("A / B / req"));
    // The clear button exists only while a provider is shown: it was null for the unresolved id
    // above and has to be fetched again after the choice.
    ASSERT_NE(row->clearButton(), nullptr);
    EXPECT_TRUE(pane->dirty());
    row->clearButton()->tap();
    pumpEvents();
    // Clearing removes the value altogether instead of storing an empty string. The clock has not
    // moved, so this is the record in memory and not the result of a delayed write.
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
    // Change notifications of the workspace state stand for writes here; the file text is read
    // beside the count to confirm what reached the disk.
    QObject::connect(&state.workspaceState(), &Observable::changed, &window, [&writes] { ++writes; });
    pane->preRequestPane()->editor()->setText(QStringLiteral("vx.environment.set('a', 1)"));
    pumpEvents();
    EXPECT_FALSE(tab->preview) << "the first edit makes the tab permanent";
    EXPECT_TRUE(pane->dirty());
    EXPECT_EQ(coll("Shop").preRequest, "vx.environment.set('a', 1)") << "edited in place";
    clock.advance(500);
    pane->preRequestPane()->editor()->setText(QStringLiteral("vx.environment.set('a', 2)"));
    pumpEvents();
    // The second edit restarts the wait. It came at 500 ms, so this step reaches 1299 ms after the
    // first edit but only 799 ms after the second, and nothing may be written yet. One more
    // millisecond completes the 800.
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
    // Deleting the pane 100 ms into the wait must flush the pending edit, or closing a tab quickly
    // would lose it.
    delete pane;
    EXPECT_EQ(writes, 2);
    EXPECT_NE(test::collectionFilesText(coll("Shop")).find("vx.test('t'"), std::string::npos);
    // Moving well past the 800 ms shows that the flush also ended the wait: a leftover timer would
    // raise the count to 3.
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
    // Saving announces the change and the pane recounts. One stored row, one added in the pane and
    // one pushed here make 3, so the refresh must not drop the row that was just added.
    ASSERT_TRUE(state.saveCollection(coll("Shop")));
    pumpEvents();
    EXPECT_EQ(pane->tabLabels().front(), QStringLiteral("Variables (3)"));
}

TEST_F(CollectionSettingsTest, AWorkspaceReloadRebuildsThePaneOverTheNewRecords) {
    open("Shop");
    pane->tabs()->setIndex(2);
    // Both old pointers are kept for comparing addresses only. After the reload they may refer to
    // destroyed objects and must not be dereferenced.
    const Collection* before = &coll("Shop");
    const CodePane* oldScript = pane->preRequestPane();
    test::runTask(state.reloadWorkspace());
    pumpEvents();
    // The pane widget itself survives the reload; only its contents are rebuilt. Index 2 is the
    // Pre-request tab, chosen because it differs from the default 0.
    ASSERT_FALSE(pane.isNull());
    ASSERT_NE(&coll("Shop"), before) << "a reload replaces the records";
    EXPECT_NE(pane->preRequestPane(), oldScript) << "built anew over the new records";
    EXPECT_EQ(pane->tabs()->index(), 2) << "the chosen tab stays";
    pane->preRequestPane()->editor()->setText(QStringLiteral("// after reload"));
    pumpEvents();
    // An editor still bound to the old record would leave this text unchanged, and the delayed
    // write below would then save the wrong content.
    EXPECT_EQ(coll("Shop").preRequest, "// after reload") << "edits reach the reloaded collection";
    clock.advance(800);
    EXPECT_NE(test::collectionFilesText(coll("Shop")).find("// after reload"), std::string::npos);
}

// Three operations over two tags: two for pets, one for the store.
constexpr const char* kSettingsDriftSpec = R"(openapi: 3.0.0
info: {title: Pets, version: "1"}
servers: [{url: "https://pets.test"}]
paths:
  /pets:
    get: {tags: [pets], summary: List pets, responses: {"200": {description: ok}}}
    post: {tags: [pets], summary: Add pet, responses: {"200": {description: ok}}}
  /store/inventory:
    get: {tags: [store], summary: Inventory, responses: {"200": {description: ok}}}
)";

TEST_F(CollectionSettingsTest, CompareWithSpecCreatesTheSelectedEndpointsInTheirTagFolder) {
    QTemporaryDir dir;
    const std::string specPath = dir.filePath(QStringLiteral("pets.yaml")).toStdString();
    const std::string notSpec = dir.filePath(QStringLiteral("notes.txt")).toStdString();
    ASSERT_TRUE(writeFileAtomic(specPath, kSettingsDriftSpec));
    ASSERT_TRUE(writeFileAtomic(notSpec, "just some notes"));
    std::optional<std::string> answer;
    std::string prompt;
    NativeDialogs::Backend picker;
    // Replaces the native file picker. It captures by reference, so each tap returns whatever
    // answer holds at that moment: empty for a cancel, then the text file, then the spec. The
    // title is recorded for checking.
    picker.dialog = [&](NativeDialogs::Kind, std::string title) -> QCoro::Task<std::optional<std::string>> {
        prompt = title;
        co_return answer;
    };
    NativeDialogs::setBackend(picker);
    // Searches the window on each call, because the dialog comes and goes during the test; null
    // means that none is open.
    auto body = [this] { return window.findChild<SpecDriftBody*>(); };
    auto toastText = [] { return currentToast() ? currentToast()->message() : QString(); };
    open("Shop");

    // Cancelled picker: nothing opens and nothing is said.
    toast(&window, QStringLiteral("quiet"));
    pane->compareButton()->tap();
    pumpEvents();
    EXPECT_EQ(prompt, "Drift vs OpenAPI");
    EXPECT_EQ(body(), nullptr);
    // The "quiet" toast was raised beforehand, so finding it still current shows that cancelling
    // raised no message of its own.
    EXPECT_EQ(toastText(), QStringLiteral("quiet"));

    answer = notSpec;
    pane->compareButton()->tap();
    // The outcome arrives after the tap returns, so the check is retried while events run instead
    // of being made once.
    QTRY_COMPARE(toastText(), QStringLiteral("The file doesn't look like a valid OpenAPI/Swagger spec (JSON or YAML)."));
    EXPECT_EQ(body(), nullptr);

    answer = specPath;
    pane->compareButton()->tap();
    QTRY_VERIFY(body() != nullptr);
    SpecDriftBody* b = body();
    // Neither request of the collection matches a spec endpoint, so 0 of 3 are covered. All 3
    // endpoints are listed as missing, and req and ping are the 2 that the spec does not have.
    EXPECT_EQ(b->summaryText(), QStringLiteral("The spec declares 3 endpoints; the collection covers 0."));
    EXPECT_FALSE(b->showsUpToDate());
    EXPECT_EQ(b->sectionLabels(), (QStringList{QStringLiteral("MISSING FROM THE COLLECTION (3)"),
                                               QStringLiteral("IN THE COLLECTION BUT NOT IN THE SPEC (2)")}));
    EXPECT_EQ(b->missingRows(), 3);
    EXPECT_EQ(b->extraRows(), 2);
    EXPECT_EQ(b->createLabel(), QStringLiteral("Create selected (3)"));
    auto* create = window.findChild<DsButton*>(QStringLiteral("driftCreate"));
    ASSERT_NE(create, nullptr);
    // Untick everything: the button stays, disabled; then tick the pets endpoints back.
    for (int i = 0; i < 3; ++i) b->toggle(i);
    // Every endpoint starts ticked, so toggling each of the three once brings the count from 3 to
    // 0.
    EXPECT_EQ(create->label(), QStringLiteral("Create selected (0)"));
    EXPECT_FALSE(create->interactive());
    auto rows = b->findChildren<QWidget*>(QStringLiteral("driftMissingRow"));
    ASSERT_EQ(rows.size(), 3);
    // The click lands 4 pixels from the row's right edge, so the row has to react across its whole
    // width. It ticks row 0; setSelected then ticks row 1 by value instead of flipping it, which
    // makes 2.
    QTest::mouseClick(rows[0], Qt::LeftButton, {}, QPoint(rows[0]->width() - 4, 4));
    b->setSelected(1, true);
    EXPECT_EQ(create->label(), QStringLiteral("Create selected (2)"));
    ASSERT_TRUE(create->interactive());
    create->tap();
    QTRY_COMPARE(toastText(), QStringLiteral("2 request(s) created from the spec"));
    pumpEvents();
    EXPECT_EQ(body(), nullptr) << "the dialog closed";

    Collection& shop = coll("Shop");
    // The new folder is appended after the existing items and takes the tag's name. The store
    // endpoint stayed unticked, so no folder for it follows and pets is the last item.
    const Item& pets = shop.items.back();
    ASSERT_TRUE(pets.isFolder());
    EXPECT_EQ(pets.name, "pets");
    ASSERT_EQ(pets.items.size(), 2u);
    // The requests keep the order of the spec, get before post.
    EXPECT_EQ(pets.items[0].request->method, "GET");
    EXPECT_EQ(pets.items[1].request->method, "POST");
    // The clock is not advanced here, so finding the new ids in the files shows that creating
    // endpoints saves without the 800 ms wait.
    const std::string written = test::collectionFilesText(shop);
    for (const Item& created : pets.items)
        EXPECT_NE(written.find(created.id), std::string::npos) << "the collection was written: " << created.name;
    // The backend is global and its lambda refers to locals of this test, so it must be removed
    // before they go out of scope.
    NativeDialogs::setBackend({});
}

}  // namespace
