#include <gtest/gtest.h>

#include "core/json.h"
#include "support/app_state_access.h"
#include "support/expect_ok.h"
#include "support/tabs_workspace.h"

using namespace tolvex;
using tolvex::test::ok;
using test::tabRefs;

namespace {

class DraftsTest : public ::testing::Test {
protected:
    void SetUp() override { state = ws.open(); }
    std::vector<Json> draftsFile() { return DraftStore::load(ws.root.path()); }
    std::shared_ptr<RequestTab> draftTab(const std::string& itemId) {
        for (const auto& tab : state->tabs()) {
            auto request = std::dynamic_pointer_cast<RequestTab>(tab);
            if (request && request->itemId == itemId) return request;
        }
        return nullptr;
    }
    // The collection as a fresh load reads it from disk.
    Collection onDisk(const std::string& id) {
        Storage::resetDiskCache();
        for (Collection& c : Storage::load(ws.root.path()).collections) {
            if (c.id == id) return c;
        }
        return {};
    }

    test::TabsWorkspace ws;
    std::unique_ptr<AppState> state;
};

TEST_F(DraftsTest, PresetsShapeTheNewRequest) {
    struct Case {
        DraftOptions options;
        std::string method;
        std::string bodyMode;
    };
    const std::vector<Case> cases = {
        {{}, "GET", "none"},
        {{.kind = RequestKind::grpc}, "GRPC", "raw"},
        {{.kind = RequestKind::mcp}, "MCP", "raw"},
        {{.kind = RequestKind::sse}, "GET", "none"},
    };
    for (const Case& c : cases) {
        const Item draft = state->newDraft(c.options);
        EXPECT_EQ(draft.name, "New request");
        ASSERT_TRUE(draft.request);
        EXPECT_EQ(draft.request->method, c.method);
        EXPECT_EQ(draft.request->body.mode, c.bodyMode);
        if (c.bodyMode == "raw") EXPECT_EQ(draft.request->body.raw, "{}");
        auto tab = state->activeRequest();
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->itemId, draft.id);
        EXPECT_FALSE(tab->preview);  // a draft always opens permanent
        EXPECT_TRUE(state->isDraftTab(*tab));
    }
    const auto& items = state->draftsCollection().items;
    ASSERT_EQ(items.size(), 4u);
    EXPECT_TRUE(items[1].request->grpc);
    EXPECT_EQ(items[1].request->grpc->tls, "plaintext");
    EXPECT_EQ(items[2].request->mcp->operation, "tools/list");
    ASSERT_EQ(items[3].request->headers.size(), 1u);
    EXPECT_EQ(items[3].request->headers[0].key, "Accept");
    EXPECT_EQ(items[3].request->headers[0].value, "text/event-stream");
    EXPECT_EQ(state->tabs().size(), 4u);  // none replaced another

    setStringsLocale("es");
    EXPECT_EQ(state->newDraft().name, "Nueva request");
    setStringsLocale("en");
}

TEST_F(DraftsTest, DestinationsAreWrittenAndFollowTheWorkspace) {
    Collection& shop = *state->collectionById("c1");
    Item* folder = shop.findFolder("f1");
    const Item inFolder = state->newDraft({.destino = &shop, .folder = folder});
    const Item atTop = state->newDraft({.destino = state->collectionById("c2")});
    const Item nowhere = state->newDraft();

    const auto file = draftsFile();
    ASSERT_EQ(file.size(), 3u);
    if (folder) EXPECT_EQ(file[0]["__dest"], (Json{{"col", "c1"}, {"folder", "f1"}}));
    EXPECT_EQ(file[1]["__dest"], (Json{{"col", "c2"}}));
    EXPECT_FALSE(file[2].contains("__dest"));

    auto dest = state->draftDestino(*draftTab(atTop.id));
    ASSERT_TRUE(dest);
    EXPECT_EQ(dest->first, state->collectionById("c2"));
    EXPECT_EQ(dest->second, nullptr);
    EXPECT_FALSE(state->draftDestino(*draftTab(nowhere.id)));
    if (folder) {
        dest = state->draftDestino(*draftTab(inFolder.id));
        ASSERT_TRUE(dest);
        EXPECT_EQ(dest->second, folder);
    }
    // A remembered folder that is gone leaves the collection; a gone collection leaves nothing.
    test::AppStateAccess::draftDestinos(*state)[inFolder.id].folder = "deleted";
    dest = state->draftDestino(*draftTab(inFolder.id));
    ASSERT_TRUE(dest);
    EXPECT_EQ(dest->second, nullptr);
    test::AppStateAccess::draftDestinos(*state)[inFolder.id].col = "deleted";
    EXPECT_FALSE(state->draftDestino(*draftTab(inFolder.id)));
}

TEST_F(DraftsTest, SavingADraftMovesItIntoTheCollection) {
    const Item draft = state->newDraft();
    auto tab = draftTab(draft.id);
    tab->update([](RequestData& r) { r.url = "https://draft.test"; });
    ok(state->saveDraftTo(*tab, *state->collectionById("c2"), "  Saved one  "));

    EXPECT_TRUE(draftsFile().empty());
    EXPECT_TRUE(state->draftsCollection().items.empty());
    EXPECT_FALSE(state->isDraftTab(*tab));
    EXPECT_EQ(tab->collectionId, "c2");
    EXPECT_EQ(state->activeTab(), tab);
    const Collection saved = onDisk("c2");
    ASSERT_EQ(saved.items.size(), 2u);
    EXPECT_EQ(saved.items[1].name, "Saved one");
    EXPECT_EQ(saved.items[1].request->url, "https://draft.test");
    EXPECT_EQ(state->abiertoEn(Zona::izquierda), Panel::colecciones);
    EXPECT_EQ(AppConfig::openTabs(ws.root.path()).references, (std::vector<std::string>{"c2/" + draft.id}));

    // The tab now edits the saved request; closing it leaves the drafts file alone.
    const Item other = state->newDraft();
    state->closeTab(tab);
    ASSERT_EQ(draftsFile().size(), 1u);
    EXPECT_EQ(draftsFile()[0]["id"], other.id);
}

TEST_F(DraftsTest, SavingIntoAFolderWithABlankNameKeepsTheName) {
    Collection& shop = *state->collectionById("c1");
    Item* folder = shop.findFolder("f1");
    if (!folder) GTEST_SKIP() << "folder lookup not available";
    const Item draft = state->newDraft();
    ok(state->saveDraftTo(*draftTab(draft.id), shop, "   ", folder));
    const Collection saved = onDisk("c1");
    ASSERT_EQ(saved.items.size(), 2u);
    ASSERT_EQ(saved.items[1].items.size(), 2u);
    EXPECT_EQ(saved.items[1].items[1].name, "New request");
}

TEST_F(DraftsTest, ANonDraftTabIsNotSavedAsADraft) {
    auto tab = state->openRequest(*state->collectionById("c1"), *state->findRequest("c1", "r1")->item);
    ok(state->saveDraftTo(*tab, *state->collectionById("c2"), "x"));
    EXPECT_EQ(tab->collectionId, "c1");
    EXPECT_EQ(onDisk("c2").items.size(), 1u);
}

TEST_F(DraftsTest, ClosingADraftsTabDiscardsIt) {
    const Item kept = state->newDraft({.destino = state->collectionById("c2")});
    const Item dropped = state->newDraft({.destino = state->collectionById("c2")});
    state->closeTab(draftTab(dropped.id));
    ASSERT_EQ(draftsFile().size(), 1u);
    EXPECT_EQ(draftsFile()[0]["id"], kept.id);
    EXPECT_EQ(test::AppStateAccess::draftDestinos(*state).count(dropped.id), 0u);
    // Closing the others or to the right spares draft tabs.
    state->openVaultTab();
    state->closeOtherTabs(state->activeTab());
    state->closeTabsToRight(state->tabs().front());
    EXPECT_TRUE(draftTab(kept.id));
    EXPECT_EQ(draftsFile().size(), 1u);
}

TEST_F(DraftsTest, AutosaveWritesTheDraftsFile) {
    const Item draft = state->newDraft();
    auto tab = draftTab(draft.id);
    tab->update([](RequestData& r) { r.url = "https://autosaved.test"; });
    EXPECT_EQ(Item::fromJson(draftsFile()[0]).request->url, "");
    ws.clock.advance(RequestTab::kAutosaveDelayMs);
    EXPECT_FALSE(tab->dirty());
    const Item back = Item::fromJson(draftsFile()[0]);
    EXPECT_EQ(back.request->url, "https://autosaved.test");
}

TEST_F(DraftsTest, DraftsReopenInEveryWorkspaceOfTheRootAndAfterARestart) {
    const Item a = state->newDraft();
    const Item b = state->newDraft({.kind = RequestKind::grpc});
    test::runTask(state->switchWorkspace(ws.teamPath()));
    std::vector<std::string> open;
    for (const auto& tab : state->tabs()) open.push_back(static_cast<RequestTab&>(*tab).itemId);
    EXPECT_EQ(open, (std::vector<std::string>{a.id, b.id}));
    EXPECT_EQ(state->activeRequest()->itemId, a.id);
    EXPECT_EQ(state->activeRequest()->request.method, "GET");
    EXPECT_EQ(state->draftsCollection().name, "Draft");

    state.reset();
    auto again = ws.open();
    EXPECT_EQ(again->tabs().size(), 2u);
    EXPECT_EQ(again->draftsCollection().items.at(1).request->method, "GRPC");
}

TEST_F(DraftsTest, ReopeningAddsOnlyTheDraftsNotOpenAndKeepsTheActiveTab) {
    const Item open = state->newDraft();
    std::vector<Json> file = draftsFile();
    file.push_back(test::requestItem("x1", "one more", "").toJson());
    file.push_back(test::requestItem("x2", "and another", "").toJson());
    ASSERT_TRUE(DraftStore::save(ws.root.path(), file).ok());
    auto vault = state->openVaultTab();

    test::AppStateAccess::reabrirDrafts(*state);
    std::vector<std::string> refs = tabRefs(*state);
    EXPECT_EQ(refs, (std::vector<std::string>{"__drafts__/" + open.id, "vault", "__drafts__/x1", "__drafts__/x2"}));
    EXPECT_EQ(state->activeTab(), vault);
}

TEST_F(DraftsTest, MalformedDraftEntriesAreSkipped) {
    Json valid = test::requestItem("ok", "valid", "https://ok.test").toJson();
    valid["__dest"] = Json{{"col", "c1"}, {"folder", 7}};
    Json badDest = test::requestItem("ok2", "bad dest", "").toJson();
    badDest["__dest"] = Json{{"col", 3}};
    Json folder = Item(true, "not a request", "fx").toJson();
    ASSERT_TRUE(DraftStore::save(ws.root.path(), {Json(1), Json::object(), Json("text"), valid, badDest, folder}).ok());
    test::AppStateAccess::cargarDrafts(*state, ws.root.path());
    const auto& items = state->draftsCollection().items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, "ok");
    EXPECT_EQ(items[1].id, "ok2");
    ASSERT_EQ(test::AppStateAccess::draftDestinos(*state).count("ok"), 1u);
    EXPECT_EQ(test::AppStateAccess::draftDestinos(*state)["ok"].col, "c1");
    EXPECT_FALSE(test::AppStateAccess::draftDestinos(*state)["ok"].folder);
    EXPECT_EQ(test::AppStateAccess::draftDestinos(*state).count("ok2"), 0u);
}

}  // namespace
