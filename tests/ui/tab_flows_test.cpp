// The tab flows over a real workspace on disk: closing drafts, dirty and clean tabs, saving
// drafts into collections and folders, "Save as…" and the save command, with scripted answers.
#include <gtest/gtest.h>

#include <QDir>

#include "services/storage/storage.h"
#include "services/storage/user_stores.h"
#include "support/app_state_access.h"
#include "support/exec_workspace.h"
#include "support/flow_fixture.h"
#include "ui/dialogs/tab_flows.h"

using namespace tolvex;
using test::choose;
using test::getRequest;

namespace {

// Depth-first search by name: an item is compared before its children, and the first match in list
// order wins. The pointer leads into the vector passed in, so it is good only while that vector
// lives and is not changed. Returns null when nothing matches.
const Item* findNamed(const std::vector<Item>& items, const std::string& name) {
    for (const Item& item : items) {
        if (item.name == name) return &item;
        if (const Item* inner = findNamed(item.items, name)) return inner;
    }
    return nullptr;
}

class TabFlows : public test::FlowFixture {
protected:
    // Leaves "Col" holding the folder "Auth" (with "Login" inside) at index 0 and "Ping" at index
    // 1, and "Other" empty. Tests below rely on those positions and on "Col" starting with two
    // top-level items.
    void SetUp() override {
        Collection col;
        col.name = "Col";
        Item folder = Item::newFolder("Auth");
        folder.items.push_back(Item::newRequest("Login", getRequest("http://h/login")));
        col.items.push_back(std::move(folder));
        col.items.push_back(Item::newRequest("Ping", getRequest("http://h/ping")));
        ASSERT_TRUE(Storage::ensureLayout(ws.path()).ok());
        ASSERT_TRUE(Storage::saveCollection(ws.path(), col).ok());
        Collection other;
        other.name = "Other";
        ASSERT_TRUE(Storage::saveCollection(ws.path(), other).ok());
        // Dropped so that opening the folder reads the files just written rather than anything
        // cached while saving them.
        Storage::resetDiskCache();
        openFolder(ws.path());
        ASSERT_NE(collectionNamed("Col"), nullptr);
    }

    // Opens a stored request of "Col", at any depth, in a promoted tab. The name must exist there,
    // since the search result is dereferenced unchecked.
    std::shared_ptr<RequestTab> open(const std::string& name) {
        Collection* col = collectionNamed("Col");
        const Item* item = findNamed(col->items, name);
        auto tab = state.openRequest(*col, *item);
        state.promoteTab(tab);
        return tab;
    }
    // What the workspace folder holds now, read afresh.
    Workspace onDisk() {
        Storage::resetDiskCache();
        return Storage::load(ws.path());
    }
    // Reads the URL from a fresh load, so edits held only in a tab do not show. A missing
    // collection, a missing item or an item without a request gives "<missing>". The loop keeps
    // the loaded workspace alive through its member, and the URL is returned as a copy.
    std::string diskUrl(const std::string& collection, const std::string& name) {
        for (const Collection& c : onDisk().collections)
            if (c.name == collection)
                if (const Item* item = findNamed(c.items, name); item && item->request) return item->request->url;
        return "<missing>";
    }
    bool isOpen(const std::shared_ptr<RequestTab>& tab) { return state.tabsState().indexOf(tab.get()) >= 0; }
    // Asks the draft store for the opened root rather than the state, so it shows which drafts
    // were persisted. A draft without a name is listed with an empty one.
    std::vector<std::string> draftNames() {
        std::vector<std::string> out;
        for (const Json& d : DraftStore::load(*state.rootPath())) out.push_back(d.value("name", std::string()));
        return out;
    }
    // Relies on a new draft becoming the active tab, which is how the caller gets hold of it.
    std::shared_ptr<RequestTab> newDraft(DraftOptions options = {}) {
        state.newDraft(options);
        return state.activeRequest();
    }

    test::TempWorkspace ws;
};

}  // namespace

TEST_F(TabFlows, ClosingADirtyTabAsksAndEachAnswerKeepsOrDropsTheEditsAsSaid) {
    struct Case {
        const char* answer;  // none: the dialog was dismissed
        bool stillOpen;
        // The URL expected on disk as soon as the flow ends, before the autosave delay has had a
        // chance to pass again.
        std::string onDisk;
    };
    const std::vector<Case> cases = {
        {"cancel", true, "http://h/ping"},
        {nullptr, true, "http://h/ping"},
        {"discard", false, "http://h/ping"},
        {"save", false, "http://h/edited"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "dismissed");
        auto tab = open("Ping");
        tab->update([](RequestData& r) { r.url = "http://h/edited"; });
        ASSERT_TRUE(tab->dirty());
        // The question stays open past the autosave delay: no write may happen meanwhile.
        dialogs.onAsk = [this](const FlowQuestion&) { clock.advance(RequestTab::kAutosaveDelayMs * 3); };
        // A default answer stands for the dismissed dialog, which must behave like "cancel": both
        // leave the tab open and the file as it was.
        dialogs.answers.push_back(c.answer ? choose(c.answer) : FlowAnswer{});
        run(confirmCloseTab(&root, tab));

        // Checked with ASSERT because the lines below index the first question.
        ASSERT_EQ(dialogs.questions.size(), 1u);
        EXPECT_EQ(dialogs.questions[0].title, QStringLiteral("Unsaved changes"));
        EXPECT_EQ(dialogs.questions[0].message, QStringLiteral("\"Ping\" has unsaved changes. What do you want to do?"));
        EXPECT_EQ(dialogs.questions[0].buttons.back().label, QStringLiteral("Save and close"));
        EXPECT_EQ(isOpen(tab), c.stillOpen);
        EXPECT_EQ(diskUrl("Col", "Ping"), c.onDisk);
        if (c.stillOpen) {
            // Kept: nothing lost, and the autosave picks the edits up again.
            EXPECT_TRUE(tab->dirty());
            EXPECT_EQ(tab->request.url, "http://h/edited");
            // Just past one delay: enough for the resumed autosave to fire once the question is
            // gone.
            clock.advance(RequestTab::kAutosaveDelayMs + 10);
            EXPECT_FALSE(tab->dirty());
            EXPECT_EQ(diskUrl("Col", "Ping"), "http://h/edited");
            state.closeTab(tab);
        }
        // Back to the stored form for the next case.
        tab = open("Ping");
        tab->update([](RequestData& r) { r.url = "http://h/ping"; });
        ASSERT_TRUE(state.saveTab(*tab).ok());
        state.closeTab(tab);
        // The scripted dialogs accumulate what they were asked, and the next case expects exactly
        // one question.
        dialogs.questions.clear();
        dialogs.onAsk = nullptr;
    }
}

TEST_F(TabFlows, SaveAndCloseThatCannotWriteKeepsTheTabAndSaysWhy) {
    auto tab = open("Ping");
    tab->update([](RequestData& r) { r.url = "http://h/edited"; });
    // The collection's folder turns into a file: the request cannot be written.
    const QString folder = QString::fromStdString(Storage::collectionsDir(ws.path()));
    // Leaving out "." and ".." matters: removing those recursively would take the collections
    // folder itself and its parent along.
    for (const QString& entry : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QDir(folder + "/" + entry).removeRecursively();
        test::writeTextFile(QString(folder + "/" + entry).toStdString(), "x");
    }
    dialogs.answers.push_back(choose("save"));
    run(confirmCloseTab(&root, tab));
    EXPECT_TRUE(isOpen(tab));
    // A failed write must not count as a save: the tab stays dirty with its edited URL, so the
    // user can try again.
    EXPECT_TRUE(tab->dirty());
    EXPECT_EQ(tab->request.url, "http://h/edited");
    EXPECT_FALSE(toastText().isEmpty());
}

TEST_F(TabFlows, CleanTabsOfAnyKindCloseWithoutAQuestion) {
    auto request = open("Ping");
    run(confirmCloseTab(&root, request));
    EXPECT_FALSE(isOpen(request));
    // A collection tab is no request tab, so the check below looks it up by index instead of going
    // through isOpen.
    TabPtr settings = state.openCollectionTab(*collectionNamed("Col"));
    run(confirmCloseTab(&root, settings));
    EXPECT_EQ(state.tabsState().indexOf(settings.get()), -1);
    EXPECT_TRUE(dialogs.questions.empty());
}

TEST_F(TabFlows, AnUneditedDraftStillAsksAndDiscardDropsItForGood) {
    auto tab = newDraft();
    ASSERT_TRUE(tab && state.isDraftTab(*tab));
    // The draft is in the store from the moment it is created, before any edit. That makes the
    // empty list after discarding meaningful.
    ASSERT_EQ(draftNames(), std::vector<std::string>{"New request"});
    dialogs.answers.push_back(choose("discard"));
    run(confirmCloseTab(&root, tab));

    ASSERT_EQ(dialogs.questions.size(), 1u);
    const FlowQuestion& q = dialogs.questions[0];
    EXPECT_EQ(q.title, QStringLiteral("Close draft"));
    EXPECT_EQ(q.message,
              QStringLiteral("\"New request\" doesn't live in any collection yet. Save it or discard it?"));
    ASSERT_EQ(q.buttons.size(), 3u);
    EXPECT_EQ(q.buttons[0].label, QStringLiteral("Cancel"));
    EXPECT_EQ(q.buttons[1].label, QStringLiteral("Discard"));
    EXPECT_EQ(q.buttons[2].label, QStringLiteral("Save to collection…"));
    EXPECT_FALSE(isOpen(tab));
    EXPECT_TRUE(draftNames().empty());
    // A restart does not bring it back.
    test::AppStateAccess::draftsCollection(state).items.clear();
    // The drafts in memory were emptied just above, so anything present after this load could only
    // have come from the store.
    test::AppStateAccess::cargarDrafts(state, *state.rootPath());
    EXPECT_TRUE(state.draftsCollection().items.empty());
}

// Covers three kinds of tab at once: a saved one that closes silently, a pinned one that is
// skipped, and drafts that are asked about one by one.
TEST_F(TabFlows, CloseAllClosesSavedTabsThenAsksAboutEachDraftUntilCancelled) {
    auto ping = open("Ping");
    auto login = open("Login");
    state.togglePinTab(login);
    auto first = newDraft();
    auto second = newDraft({.kind = RequestKind::grpc});
    auto third = newDraft();
    ASSERT_EQ(draftNames().size(), 3u);

    // The first draft is discarded, the second question is cancelled: it and the third stay.
    dialogs.answers.push_back(choose("discard"));
    // Two answers for three drafts: cancelling has to end the whole run, not just skip the second
    // draft.
    dialogs.answers.push_back(choose("cancel"));
    run(closeAllTabsFlow(&root));
    ASSERT_EQ(dialogs.questions.size(), 2u) << "no question after Cancel";
    EXPECT_EQ(dialogs.questions[0].title, QStringLiteral("Close draft"));
    EXPECT_FALSE(isOpen(ping)) << "saved tabs close without a question";
    EXPECT_TRUE(isOpen(login)) << "pinned tabs stay";
    EXPECT_FALSE(isOpen(first));
    EXPECT_TRUE(isOpen(second));
    EXPECT_TRUE(isOpen(third));
    EXPECT_EQ(state.activeTab(), second) << "the draft asked about is the one shown";
    // Three drafts less the discarded one. The cancelled draft and the one not reached are still
    // stored.
    EXPECT_EQ(draftNames().size(), 2u);

    // Asked again, both are discarded: only the pinned tab is left.
    dialogs.answers.push_back(choose("discard"));
    dialogs.answers.push_back(choose("discard"));
    run(closeAllTabsFlow(&root));
    // Questions are not cleared between the two runs: two from the first plus one for each of the
    // two remaining drafts make four.
    EXPECT_EQ(dialogs.questions.size(), 4u);
    EXPECT_EQ(state.tabs(), std::vector<TabPtr>{login});
    EXPECT_TRUE(draftNames().empty());
}

// A draft created with a collection and folder remembers both, so saving on close needs just a
// name.
TEST_F(TabFlows, ADraftFromAFolderSavesIntoThatFolderWithoutAskingForACollection) {
    Collection* col = collectionNamed("Col");
    const Item* folder = findNamed(col->items, "Auth");
    auto tab = newDraft({.destino = col, .folder = folder});
    tab->update([](RequestData& r) { r.url = "http://h/refresh"; });
    dialogs.answers.push_back(choose("save"));
    // Padded on purpose: the surrounding spaces must be gone from the stored name.
    dialogs.prompts.push_back(QStringLiteral("  Refresh  "));
    run(confirmCloseTab(&root, tab));

    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].message,
              QStringLiteral("\"New request\" will be saved in \"Auth\". Save it or discard it?"));
    EXPECT_EQ(dialogs.questions[0].buttons[2].label, QStringLiteral("Save"));
    // The remembered destination replaces the collection picker altogether.
    EXPECT_TRUE(dialogs.pickCalls.empty());
    ASSERT_EQ(dialogs.promptCalls.size(), 1u);
    EXPECT_EQ(dialogs.promptCalls[0].title, QStringLiteral("Save draft"));
    EXPECT_EQ(dialogs.promptCalls[0].hint, QStringLiteral("Name"));
    EXPECT_EQ(dialogs.promptCalls[0].initial, QStringLiteral("New request"));
    EXPECT_FALSE(isOpen(tab));
    EXPECT_EQ(toastText(), QStringLiteral("Saved to \"Auth\""));
    // On disk in the folder, under the trimmed name, with the edits.
    const Workspace disk = onDisk();
    // Points into the workspace loaded above, which is kept in a local so that this and the item
    // pointers stay valid to the end of the test.
    const Collection* saved = nullptr;
    for (const Collection& c : disk.collections)
        if (c.name == "Col") saved = &c;
    ASSERT_TRUE(saved);
    const Item* auth = findNamed(saved->items, "Auth");
    // Searching from the folder's own items proves the request landed inside "Auth" and not at the
    // top level of "Col".
    ASSERT_TRUE(auth && findNamed(auth->items, "Refresh"));
    EXPECT_EQ(findNamed(auth->items, "Refresh")->request->url, "http://h/refresh");
    EXPECT_TRUE(draftNames().empty());
    // The collection's node is expanded after saving, under the key "c:" followed by its id.
    EXPECT_TRUE(state.workspaceState().isNodeExpanded("c:" + col->id));
}

TEST_F(TabFlows, WhichCollectionListsEveryCollectionAndMarksTheCurrentOne) {
    auto ping = open("Ping");
    auto tab = newDraft();
    // The active tab is the draft: no collection is current.
    dialogs.picks.push_back(std::nullopt);
    // Dismissing the picker ends the flow with false, and no name is asked for.
    EXPECT_FALSE(run(saveDraftFlow(&root, tab)));
    ASSERT_EQ(dialogs.pickCalls.size(), 1u);
    ASSERT_EQ(dialogs.pickCalls[0].size(), 2u);
    EXPECT_EQ(dialogs.pickCalls[0][0].name, QStringLiteral("Col"));
    EXPECT_EQ(dialogs.pickCalls[0][1].name, QStringLiteral("Other"));
    EXPECT_FALSE(dialogs.pickCalls[0][0].current || dialogs.pickCalls[0][1].current);
    EXPECT_TRUE(dialogs.promptCalls.empty());

    // From the request of "Col", "Col" is the current one.
    state.setActiveTab(ping);
    dialogs.picks.push_back(std::nullopt);
    // The same draft is passed as before, but "Ping" is now the active tab: the current mark
    // follows the active tab, not the one being saved.
    EXPECT_FALSE(run(saveDraftFlow(&root, tab)));
    // Index 1 because the picker calls of both runs are kept.
    EXPECT_TRUE(dialogs.pickCalls[1][0].current);
    EXPECT_FALSE(dialogs.pickCalls[1][1].current);
}

TEST_F(TabFlows, ChoosingACollectionThenCancellingTheNameLeavesTheDraftWhereItWas) {
    auto tab = newDraft();
    // A dismissed prompt and a name of nothing but spaces are treated alike: either one abandons
    // the save.
    for (const std::optional<QString>& name : {std::optional<QString>(), std::optional<QString>(QStringLiteral("   "))}) {
        dialogs.picks.push_back(collectionNamed("Other")->id);
        dialogs.prompts.push_back(name);
        EXPECT_FALSE(run(saveDraftFlow(&root, tab)));
        EXPECT_TRUE(state.isDraftTab(*tab));
        EXPECT_TRUE(isOpen(tab));
        EXPECT_TRUE(collectionNamed("Other")->items.empty());
        EXPECT_EQ(draftNames(), std::vector<std::string>{"New request"});
    }
}

TEST_F(TabFlows, SavingADraftIntoAPickedCollectionKeepsTheTabOnTheSavedRequest) {
    auto tab = newDraft();
    tab->update([](RequestData& r) { r.url = "http://h/new"; });
    dialogs.picks.push_back(collectionNamed("Other")->id);
    dialogs.prompts.push_back(QStringLiteral("Created"));
    // The same tab object turns from draft into saved request: it stays open and takes on the id
    // of the picked collection.
    EXPECT_TRUE(run(saveDraftFlow(&root, tab, true)));
    EXPECT_FALSE(state.isDraftTab(*tab));
    EXPECT_TRUE(isOpen(tab));
    EXPECT_EQ(tab->collectionId, collectionNamed("Other")->id);
    EXPECT_EQ(toastText(), QStringLiteral("Saved to \"Other\""));
    EXPECT_EQ(diskUrl("Other", "Created"), "http://h/new");
}

TEST_F(TabFlows, ChoosingTheDestinationIgnoresTheRememberedOne) {
    Collection* col = collectionNamed("Col");
    auto tab = newDraft({.destino = col});
    dialogs.picks.push_back(collectionNamed("Other")->id);
    dialogs.prompts.push_back(QStringLiteral("Elsewhere"));
    // The last argument forces the picker even though the draft remembers "Col". Without it, a
    // remembered destination is used directly.
    EXPECT_TRUE(run(saveDraftFlow(&root, tab, true)));
    EXPECT_EQ(dialogs.pickCalls.size(), 1u);
    EXPECT_EQ(diskUrl("Other", "Elsewhere"), "");
}

TEST_F(TabFlows, WithoutCollectionsSavingADraftSaysToCreateOneFirst) {
    // Loops over a copy, because deleting changes the state's own list during the walk.
    for (const Collection& c : std::vector<Collection>(state.collections())) ASSERT_TRUE(state.deleteCollection(c).ok());
    auto tab = newDraft();
    EXPECT_FALSE(run(saveDraftFlow(&root, tab)));
    EXPECT_EQ(toastText(), QStringLiteral("First create a collection (📁 button in the sidebar)"));
    EXPECT_TRUE(dialogs.pickCalls.empty());
    EXPECT_TRUE(state.isDraftTab(*tab));
}

TEST_F(TabFlows, SaveAsAddsTheCopyRightBelowUnderTheNewNameInBothLanguages) {
    struct Case {
        const char* language;
        // The proposed name is the original plus a localized suffix: "Ping" becomes "Ping copy" in
        // English and "Ping copia" in Spanish.
        const char* proposed;
        const char* toast;
    };
    for (const Case& c : {Case{"en", "Ping copy", "Saved as \"Ping two\""},
                          Case{"es", "Ping copia", "Guardada como \"Ping two\""}}) {
        SCOPED_TRACE(c.language);
        // The language is set in two places, the installed localization and the strings locale,
        // and both are switched together before the flow builds its texts.
        L10nScope::install(lookupL10n(c.language));
        setStringsLocale(c.language);
        auto tab = open("Ping");
        tab->update([](RequestData& r) { r.url = "http://h/ping2"; });
        dialogs.prompts.push_back(QStringLiteral(" Ping two "));
        run(saveRequestAsFlow(&root, tab));

        ASSERT_EQ(dialogs.promptCalls.size(), 1u);
        EXPECT_EQ(dialogs.promptCalls[0].initial, QString::fromUtf8(c.proposed));
        EXPECT_TRUE(dialogs.promptCalls[0].hint.isEmpty());
        EXPECT_EQ(toastText(), QString::fromUtf8(c.toast));
        const Collection* col = collectionNamed("Col");
        // The two items from SetUp plus the copy, giving "Auth", "Ping", "Ping two".
        ASSERT_EQ(col->items.size(), 3u);
        EXPECT_EQ(col->items[1].name, "Ping");
        EXPECT_EQ(col->items[2].name, "Ping two");
        // The original kept its pending edits too; the copy is open in its own tab.
        EXPECT_EQ(diskUrl("Col", "Ping"), "http://h/ping2");
        EXPECT_EQ(diskUrl("Col", "Ping two"), "http://h/ping2");
        ASSERT_TRUE(state.activeRequest());
        // Compared by item id, which tells the copy from the original although both now have the
        // same URL.
        EXPECT_EQ(state.activeRequest()->itemId, col->items[2].id);
        // Put things back for the next language.
        ASSERT_TRUE(state.deleteItem(*collectionNamed("Col"), collectionNamed("Col")->items[2]).ok());
        dialogs.promptCalls.clear();
    }
}

TEST_F(TabFlows, SaveAsThatCannotWriteAddsNoCopyAndSaysWhy) {
    auto tab = open("Ping");
    const QString folder = QString::fromStdString(Storage::collectionsDir(ws.path()));
    // Each collection folder is replaced by a plain file of the same name, so nothing can be
    // created beneath that path.
    for (const QString& entry : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QDir(folder + "/" + entry).removeRecursively();
        test::writeTextFile(QString(folder + "/" + entry).toStdString(), "x");
    }
    dialogs.prompts.push_back(QStringLiteral("Ping two"));
    run(saveRequestAsFlow(&root, tab));
    // The count is taken from memory: a copy that could not be written must not linger in the open
    // collection either.
    EXPECT_EQ(collectionNamed("Col")->items.size(), 2u);
    EXPECT_FALSE(toastText().isEmpty());
    EXPECT_FALSE(toastText().startsWith(QStringLiteral("Saved as")));
}

TEST_F(TabFlows, BlankNamesInSaveAsChangeNothing) {
    auto tab = open("Ping");
    for (const std::optional<QString>& name : {std::optional<QString>(), std::optional<QString>(QStringLiteral("  "))}) {
        dialogs.prompts.push_back(name);
        run(saveRequestAsFlow(&root, tab));
    }
    // Checked once after both the dismissed and the blank name: still just "Auth" and "Ping".
    EXPECT_EQ(collectionNamed("Col")->items.size(), 2u);
}

TEST_F(TabFlows, SaveCommandWritesARequestAndSendsADraftToItsCollection) {
    auto tab = open("Ping");
    tab->update([](RequestData& r) { r.url = "http://h/saved"; });
    // A stored request is written at once, without waiting for the autosave and with no dialog
    // answers scripted.
    run(saveRequestFlow(&root, tab));
    EXPECT_FALSE(tab->dirty());
    EXPECT_EQ(diskUrl("Col", "Ping"), "http://h/saved");

    // A draft takes the other path of the same command: its remembered collection skips the
    // picker, and the name prompt is the one step left.
    auto draft = newDraft({.destino = collectionNamed("Other")});
    dialogs.prompts.push_back(QStringLiteral("From keys"));
    run(saveRequestFlow(&root, draft));
    EXPECT_TRUE(dialogs.pickCalls.empty());
    EXPECT_FALSE(state.isDraftTab(*draft));
    EXPECT_EQ(diskUrl("Other", "From keys"), "");
}

TEST_F(TabFlows, NewRequestOpensAnHttpDraftWithoutDestination) {
    run(newRequestFlow(&root));
    auto tab = state.activeRequest();
    ASSERT_TRUE(tab && state.isDraftTab(*tab));
    EXPECT_FALSE(tab->preview);
    EXPECT_EQ(tab->request.method, "GET");
    // With no destination remembered, saving this draft later has to go through the collection
    // picker.
    EXPECT_FALSE(state.draftDestino(*tab));
}
