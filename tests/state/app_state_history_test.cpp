// Restoring sent requests from the history, and the history across a restart.
#include <gtest/gtest.h>

#include "core/json.h"
#include "support/exec_workspace.h"
#include "support/tabs_workspace.h"

using namespace tolvex;

namespace {

// Builds an entry by hand, without a send. The id comes from itemId alone, so two entries made for
// the same item share it; the snapshot is what a restore works from, and the tests below replace
// or drop it to reach the other outcomes.
HistoryEntry entryFor(const std::string& collectionId, const std::string& itemId, std::optional<std::string> itemName,
                      const RequestData& sent) {
    HistoryEntry entry;
    entry.id = "h-" + itemId;
    entry.method = sent.method;
    entry.url = sent.url;
    entry.collectionId = collectionId;
    entry.itemId = itemId;
    entry.itemName = std::move(itemName);
    // The scripts sit beside the request JSON under their own keys, so a restore has to put three
    // parts back together.
    entry.snapshot = Json{{"request", sent.toJson()}, {"pre", sent.preRequest}, {"test", sent.test}};
    return entry;
}

// The description is set so that the tests can tell the two kinds of restore apart: an existing
// request keeps its own, while a copy takes this one.
RequestData sentRequest() {
    RequestData sent;
    sent.method = "POST";
    sent.url = "https://sent.test/{{id}}";
    sent.headers.push_back(KeyValue{"X-Sent", "1"});
    sent.body.mode = "raw";
    sent.body.raw = R"({"a":1})";
    sent.preRequest = "pm.environment.set('x', 1);";
    sent.test = "pm.test('ok', () => {});";
    sent.description = "from the history";
    return sent;
}

class HistoryRestoreTest : public ::testing::Test {
protected:
    void SetUp() override { state = ws.open(); }
    Collection onDisk(const std::string& id) {
        // Without the reset the load could be answered from cached data instead of the files, and
        // the check of what autosave has written would mean little.
        Storage::resetDiskCache();
        for (Collection& c : Storage::load(ws.root.path()).collections) {
            if (c.id == id) return c;
        }
        // An unknown id gives a default Collection, so a caller that indexes its items must use an
        // id that exists.
        return {};
    }

    // Declared before `state`: members are destroyed in reverse order, so the state goes first,
    // while its workspace and clock still exist.
    test::TabsWorkspace ws;
    std::unique_ptr<AppState> state;
};

TEST_F(HistoryRestoreTest, IntoTheOpenRequestAsAnEditThatAutosaves) {
    // Description and asserts are put on the live item, not on the sent request, so the checks
    // below show that the restore leaves them alone.
    Item& item = *state->findRequest("c1", "r1")->item;
    item.request->description = "kept";
    item.request->asserts.push_back(AssertRule{"status", "equals", "200"});
    const std::string message = state->restoreHistory(entryFor("c1", "r1", "one", sentRequest()));
    EXPECT_EQ(message, "Restored exactly as it was sent in \"one\"");

    auto tab = state->activeRequest();
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->itemId, "r1");
    EXPECT_TRUE(tab->dirty());
    EXPECT_TRUE(tab->autosavePending());
    EXPECT_EQ(tab->request.method, "POST");
    EXPECT_EQ(tab->request.url, "https://sent.test/{{id}}");
    ASSERT_EQ(tab->request.headers.size(), 1u);
    EXPECT_EQ(tab->request.body.raw, R"({"a":1})");
    EXPECT_EQ(tab->request.preRequest, "pm.environment.set('x', 1);");
    EXPECT_EQ(tab->request.test, "pm.test('ok', () => {});");
    EXPECT_EQ(tab->request.description, "kept");  // not part of what is restored
    EXPECT_EQ(tab->request.asserts.size(), 1u);

    // The file changes only when the tab's autosave runs.
    EXPECT_EQ(onDisk("c1").items[0].request->url, "https://one.test");
    // Moving the fake clock by exactly the autosave delay is enough to fire the save; no real time
    // passes.
    ws.clock.advance(RequestTab::kAutosaveDelayMs);
    EXPECT_FALSE(tab->dirty());
    EXPECT_EQ(onDisk("c1").items[0].request->url, "https://sent.test/{{id}}");
}

TEST_F(HistoryRestoreTest, ADeletedRequestComesBackAsACopyInTheFirstCollection) {
    // The entry came from the last collection; the copy goes to the first all the same.
    const std::string from = state->collections().back().id;
    // No item has the id "deleted", so the restore cannot write into an existing request and makes
    // a copy.
    const std::string message = state->restoreHistory(entryFor(from, "deleted", "three", sentRequest()));
    const Collection& first = state->collections().front();
    EXPECT_EQ(message, "The original request no longer exists: a copy was created in \"" + first.name + "\"");
    const Item& copy = first.items.back();
    EXPECT_EQ(copy.name, "three (from history)");
    EXPECT_NE(copy.id, "deleted");
    EXPECT_EQ(copy.request->description, "from the history");
    EXPECT_EQ(copy.request->preRequest, "pm.environment.set('x', 1);");
    auto tab = state->activeRequest();
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->itemId, copy.id);
    // The clock has not moved since the restore, so the copy is saved at once and does not depend
    // on the tab's autosave.
    EXPECT_EQ(onDisk(first.id).items.back().name, "three (from history)");

    // The locale outlives the state object, so it is set back to "en" at the end for the tests
    // that follow.
    setStringsLocale("es");
    state->restoreHistory(entryFor(from, "deleted", std::nullopt, sentRequest()));
    // Read again through the state: the second restore appended to the same items, which can leave
    // `copy` dangling.
    EXPECT_EQ(state->collections().front().items.back().name, "Request (del historial)");
    setStringsLocale("en");
}

TEST_F(HistoryRestoreTest, EntriesThatCannotBeRestored) {
    HistoryEntry old = entryFor("c1", "r1", "one", sentRequest());
    // Method and URL are still in the entry, but without a snapshot they are not used for a
    // partial restore, and no tab opens.
    old.snapshot.reset();
    EXPECT_EQ(state->restoreHistory(old), "This entry is from an older version and doesn't store the full request");
    EXPECT_TRUE(state->tabs().empty());

    test::runTask(state->switchWorkspace(ws.teamPath()));
    // With no collection left there is neither an original to restore into nor a first collection
    // to take the copy.
    state->collections().clear();
    EXPECT_EQ(state->restoreHistory(entryFor("c1", "gone", "x", sentRequest())), "No collections to restore into");
    EXPECT_TRUE(state->tabs().empty());
}

TEST_F(HistoryRestoreTest, AMalformedSnapshotRestoresADefaultRequest) {
    HistoryEntry entry = entryFor("c1", "r1", "one", sentRequest());
    // Three kinds of damage at once: a request of the wrong type, a numeric script and no "test"
    // key. The entry's own url still holds the sent address, yet the restored URL is empty, so it
    // is not a fallback.
    entry.snapshot = Json{{"request", "not an object"}, {"pre", 5}};
    state->restoreHistory(entry);
    auto tab = state->activeRequest();
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->request.method, "GET");
    EXPECT_EQ(tab->request.url, "");
    EXPECT_EQ(tab->request.preRequest, "");
}

// Real sends from a tab: every one is listed during the run, the newest 200 after a restart.
class HistoryAcrossRestartTest : public ::testing::Test, public test::ExecWorkspace {};

TEST_F(HistoryAcrossRestartTest, TwoHundredFiftySendsLeaveTheNewestTwoHundred) {
    server.server().Get(R"(/n/(\d+))", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok", "text/plain");
    });
    ASSERT_TRUE(server.start());
    RequestData request;
    request.url = url("/n/0");
    const std::string id = addRequest("Ping", request);
    open(false);
    auto tab = this->tab(id);
    for (int i = 0; i < 250; ++i) {
        // Each send gets its own number in the URL, which later identifies the entry by its place
        // in the list.
        tab->request.url = url("/n/" + std::to_string(i));
        test::runTask(state.send(tab));
    }
    ASSERT_EQ(state.history().size(), 250u);

    // A second AppState stands in for the restarted application; it knows the sends only through
    // what was stored.
    AppState restarted;
    restarted.historyState().cargar();
    ASSERT_EQ(restarted.history().size(), 200u);
    // Newest first: sends 0 to 249 cut to 200 entries leave 249 at the front and 50 at the back.
    EXPECT_EQ(restarted.history().front().url, url("/n/249"));
    EXPECT_EQ(restarted.history().back().url, url("/n/50"));

    // The snapshot of a real send puts the request back as it was sent.
    test::runTask(restarted.openWorkspace(root.path()));
    // Index 10 is ten sends before the newest, 249 - 10 = 239.
    const std::string message = restarted.restoreHistory(restarted.history()[10]);
    EXPECT_EQ(message, "Restored exactly as it was sent in \"Ping\"");
    ASSERT_TRUE(restarted.activeRequest());
    EXPECT_EQ(restarted.activeRequest()->request.url, url("/n/239"));
}

}  // namespace
