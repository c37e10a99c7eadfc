// Send on a request tab through the application state, against a real loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "core/json.h"
#include "services/console.h"
#include "services/storage/user_stores.h"
#include "support/exec_workspace.h"

using namespace tolvex;
using test::readTextFile;

namespace {

// Leaves the method at its default, GET. A test that needs another method sets it on the returned
// value.
RequestData sendGet(const std::string& url) {
    RequestData r;
    r.url = url;
    return r;
}

// The workspace files (the git folder left out) whose text holds `text`, by file name.
std::vector<std::string> sendFilesHolding(const std::string& root, const std::string& text) {
    std::vector<std::string> out;
    namespace fs = std::filesystem;
    // Uses the iterator itself instead of a range loop, because skipping a folder takes a call on
    // the iterator: disable_recursion_pending() keeps the walk from entering .git.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory() && it->path().filename() == ".git") it.disable_recursion_pending();
        else if (it->is_regular_file() && readTextFile(it->path().string()).find(text) != std::string::npos)
            out.push_back(it->path().filename().string());
    }
    // Directory order is unspecified and only bare names are returned, so callers compare with an
    // empty list or pick a file by name.
    return out;
}

// rfind with position 0 can match only at the start of the line, so this is a "starts with" test.
// It suits log lines whose tail, such as a duration, changes from run to run.
bool hasLine(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// Tests first build requests with addRequest(), then call open(), which saves the workspace and
// loads it again from disk. Requests therefore have to be complete before open(). After it,
// tab(id) gives the tab to send, and liveCollection() the collection the state really uses.
class SendTest : public ::testing::Test, public test::ExecWorkspace {
protected:
    void SetUp() override {
        server.server().Get("/users", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"id":7,"name":"Ada"})", "application/json");
        });
        server.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.body, "text/plain");
        });
        // Echoes both headers with a bar between them, so the body shows which one arrived and
        // that the other was empty: "Bearer x|" for a bearer token, "|x" for a key.
        server.server().Get("/credentials", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Authorization") + "|" + req.get_header_value("X-Key"), "text/plain");
        });
        // Must come before the "base" variable is made, since that value holds the address of the
        // running server. The requests reach it through {{base}}.
        ASSERT_TRUE(server.start());
        environment.values.push_back(EnvVar{"base", server.url(""), true, false});
        environment.values.push_back(EnvVar{"keep", "k", true, false});
    }
    // The reference points into the console's list, so read it before anything else is sent. The
    // list must not be empty.
    const ConsoleEntry& lastConsole() { return AppConsole::instance().entries().back(); }
};

TEST_F(SendTest, SendFromATabFillsTheTabHistoryConsoleAndPanel) {
    RequestData r = sendGet("{{base}}/users");
    // One script sets a new variable and unsets a saved one, so that the environment file can be
    // checked for both effects below.
    r.preRequest = "pm.environment.set('seen', 'yes'); pm.environment.unset('keep');";
    r.test = "pm.test('has name', () => pm.expect(pm.response.json().name).to.eql('Ada'));";
    r.asserts.push_back(AssertRule{"status", "equals", "200"});
    const std::string id = addRequest("Get user", r);
    open();
    auto tab = this->tab(id);
    // The console is one instance for the whole program and may hold entries of earlier tests, so
    // only the growth is checked.
    const size_t consoleBefore = AppConsole::instance().entries().size();

    test::runTask(state.send(tab));

    ASSERT_TRUE(tab->result);
    EXPECT_EQ(tab->result->statusCode, 200);
    ASSERT_TRUE(tab->prepared);
    EXPECT_EQ(tab->prepared->url, server.url("/users"));
    EXPECT_EQ(tab->logs.at(0), "→ GET " + server.url("/users"));
    EXPECT_TRUE(hasLine(tab->logs, "← 200 OK · "));
    ASSERT_EQ(tab->tests.size(), 2u);  // the assertion, then the test script
    EXPECT_TRUE(tab->tests[0].passed);
    EXPECT_EQ(tab->tests[1].name, "has name");
    EXPECT_TRUE(tab->tests[1].passed);
    EXPECT_FALSE(tab->scriptError);
    EXPECT_FALSE(tab->sending);
    // The signal lives only as long as the exchange; a finished tab holds none.
    EXPECT_FALSE(tab->sendSignal);
    EXPECT_TRUE(state.layout().panelAbierto(Panel::response));

    ASSERT_EQ(state.historyState().entries.size(), 1u);
    const HistoryEntry& h = state.historyState().entries[0];
    EXPECT_EQ(h.method, "GET");
    EXPECT_EQ(h.url, server.url("/users"));  // as resolved
    EXPECT_EQ(h.statusCode, 200);
    EXPECT_EQ(h.environmentName, "dev");
    EXPECT_EQ(h.collectionId, collection.id);
    EXPECT_EQ(h.itemId, id);
    EXPECT_EQ(h.itemName, "Get user");
    ASSERT_TRUE(h.snapshot);
    // The snapshot keeps the pre-request script as it was written, unlike the entry's URL, which
    // is stored resolved.
    EXPECT_EQ((*h.snapshot)["pre"], r.preRequest);
    // Loads the history afresh, which shows that the entry was also saved and is not just held in
    // the state.
    EXPECT_EQ(HistoryStore::load().size(), 1u);

    ASSERT_EQ(AppConsole::instance().entries().size(), consoleBefore + 1);
    EXPECT_EQ(lastConsole().source, "ui");
    EXPECT_EQ(lastConsole().itemId, id);
    EXPECT_EQ(lastConsole().status, 200);

    // The set variable reaches the environment file; the unset one stays there.
    const std::string envFile = readTextFile(*state.envState().selected()->path);
    EXPECT_NE(envFile.find("\"seen\""), std::string::npos);
    EXPECT_NE(envFile.find("\"keep\""), std::string::npos);
}

TEST_F(SendTest, AFailingPreRequestScriptStillSends) {
    RequestData r = sendGet("{{base}}/users");
    r.preRequest = "throw new Error('boom')";
    const std::string id = addRequest("Get user", r);
    open();
    auto tab = this->tab(id);
    test::runTask(state.send(tab));
    // The script error and the result stand side by side: the throw is kept in scriptError and
    // logged, and the exchange still completes with 200.
    EXPECT_EQ(tab->result->statusCode, 200);
    ASSERT_TRUE(tab->scriptError);
    EXPECT_NE(tab->scriptError->find("boom"), std::string::npos);
    EXPECT_TRUE(hasLine(tab->logs, "✗ Script: "));
}

TEST_F(SendTest, AFailedExchangeRunsNoAssertionsOrTestScriptsButIsLogged) {
    // Port 1 on the loopback address is expected to have no listener, so the exchange fails
    // without leaving the machine.
    RequestData r = sendGet("http://127.0.0.1:1/nothing");
    r.asserts.push_back(AssertRule{"status", "equals", "200"});
    r.test = "pm.test('never', () => {})";
    const std::string id = addRequest("Down", r);
    open();
    auto tab = this->tab(id);
    const size_t consoleBefore = AppConsole::instance().entries().size();
    test::runTask(state.send(tab));
    // Status 0 together with an error marks an exchange that got no response.
    EXPECT_EQ(tab->result->statusCode, 0);
    EXPECT_TRUE(tab->result->error);
    // The assertion and the script would each add an entry here, so an empty list shows that
    // neither ran.
    EXPECT_TRUE(tab->tests.empty());
    EXPECT_TRUE(hasLine(tab->logs, "✗ "));
    EXPECT_EQ(AppConsole::instance().entries().size(), consoleBefore + 1);
    EXPECT_EQ(state.historyState().entries.size(), 1u);
}

TEST_F(SendTest, HistorySnapshotIsLeftOutAboveTheRawBodyLimit) {
    struct Case {
        size_t length;
        bool snapshot;
    };
    // The limit is inclusive: a body of exactly kSnapshotBodyLimit bytes keeps its snapshot, and
    // one byte more loses it.
    for (const Case c : {Case{AppState::kSnapshotBodyLimit, true}, Case{AppState::kSnapshotBodyLimit + 1, false}}) {
        RequestData r = sendGet("{{base}}/echo");
        r.method = "POST";
        r.body.mode = "raw";
        r.body.raw = std::string(c.length, 'x');
        addRequest("Post " + std::to_string(c.length), r);
    }
    open();
    const std::vector<std::string> ids{collection.items[0].id, collection.items[1].id};
    // The sends run one after the other in this order, so the larger body, sent last, becomes
    // entry 0 in the history.
    for (const auto& id : ids) test::runTask(state.send(tab(id)));
    ASSERT_EQ(state.historyState().entries.size(), 2u);
    // Newest first.
    EXPECT_FALSE(state.historyState().entries[0].snapshot);
    EXPECT_TRUE(state.historyState().entries[1].snapshot);
    // /echo returns the body it was sent, so the response size confirms that entry 1 belongs to
    // the request at the limit.
    EXPECT_EQ(state.historyState().entries[1].sizeBytes, static_cast<std::int64_t>(AppState::kSnapshotBodyLimit));
}

TEST_F(SendTest, WithoutASelectedEnvironmentScriptValuesAreLost) {
    // The full address is written out because {{base}} is an environment variable and no
    // environment will be selected.
    RequestData r = sendGet(server.url("/users"));
    r.preRequest = "pm.environment.set('seen', 'yes')";
    const std::string id = addRequest("Get user", r);
    // Opens the workspace without selecting the environment. It is still loaded, so its path can
    // be read from the list.
    open(false);
    const std::string envPath = *state.envState().environments.at(0).path;
    const std::string before = readTextFile(envPath);
    test::runTask(state.send(tab(id)));
    // The whole text is compared, so any write that changed the file would show, not just one that
    // added "seen".
    EXPECT_EQ(readTextFile(envPath), before);
}

TEST_F(SendTest, ATabWhoseItemIsGoneGetsAnUnexpectedError) {
    const std::string id = addRequest("Get user", sendGet("{{base}}/users"));
    open();
    auto tab = this->tab(id);
    // The tab was made while the item still existed and keeps its id; only now does that id lead
    // nowhere.
    liveCollection().items.clear();
    test::runTask(state.send(tab));
    ASSERT_TRUE(tab->result);
    EXPECT_EQ(tab->result->statusCode, 0);
    EXPECT_EQ(tab->result->error->rfind("Unexpected error: ", 0), 0u);
    // The sending flag is cleared on this path too, so the tab is not left busy. Nothing was
    // exchanged, so the history stays empty.
    EXPECT_FALSE(tab->sending);
    EXPECT_TRUE(state.historyState().entries.empty());
}

TEST(SendNotice, NotifiesFromThreeSecondsAndOnlyWhileAway) {
    PreparedRequest p;
    p.method = "GET";
    p.url = "https://x.test/a";
    HttpResult ok;
    ok.statusCode = 200;
    ok.reasonPhrase = "OK";

    // Three seconds is inclusive: 2999 ms gives no notice, 3000 ms gives one.
    ok.elapsedMs = 2999;
    EXPECT_FALSE(AppState::sendNotice("Slow", p, ok));
    ok.elapsedMs = 3000;
    auto n = AppState::sendNotice("Slow", p, ok);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->first, "Slow · 3.0s");
    EXPECT_EQ(n->second, "GET https://x.test/a\n200 OK");
    // The title rounds to one decimal: 3456 ms is 3.456 s, shown as 3.5s.
    ok.elapsedMs = 3456;
    EXPECT_EQ(AppState::sendNotice("Slow", p, ok)->first, "Slow · 3.5s");
    // A failure shows only the first line of its error in place of the status, so "more detail" is
    // dropped.
    const HttpResult failed = HttpResult::failure("refused\nmore detail", 4000);
    EXPECT_EQ(AppState::sendNotice("Slow", p, failed)->second, "GET https://x.test/a\n✗ refused");

    AppState state;
    std::vector<std::string> posted;
    state.setNotifyHook([&](const std::string& title, const std::string&) { posted.push_back(title); });
    // A new state counts as focused, so this notice is dropped. It is not kept for later either:
    // after the focus is lost, only "away" arrives.
    state.notifyIfAway("focused", "");
    state.setWindowFocused(false);
    state.notifyIfAway("away", "");
    EXPECT_EQ(posted, (std::vector<std::string>{"away"}));
}

// A bearer token and an API key typed into the Authorization page stay out of the workspace
// files, which teammates share through git, and the requests still send with them once the
// workspace is loaded again from disk.
TEST_F(SendTest, TypedTokensStayOutOfTheWorkspaceAndStillSend) {
    RequestData bearer = sendGet("{{base}}/credentials");
    bearer.auth.type = "bearer";
    bearer.auth.setParam("token", "st-typed-bearer");
    const std::string bearerId = addRequest("Typed bearer", bearer);
    RequestData key = sendGet("{{base}}/credentials");
    key.auth.type = "apikey";
    // This parameter is the header's name, not the secret. Only "value" has to stay out of the
    // files.
    key.auth.setParam("key", "X-Key");
    key.auth.setParam("value", "st-typed-key");
    const std::string keyId = addRequest("Typed key", key);
    open();  // saved, then loaded from disk

    EXPECT_EQ(sendFilesHolding(root.path(), "st-typed-bearer"), std::vector<std::string>{});
    EXPECT_EQ(sendFilesHolding(root.path(), "st-typed-key"), std::vector<std::string>{});
    // Finding the header name shows that the search does read the request files, so the two empty
    // results above mean something.
    EXPECT_NE(sendFilesHolding(root.path(), "X-Key"), std::vector<std::string>{});

    auto bearerTab = tab(bearerId);
    test::runTask(state.send(bearerTab));
    ASSERT_TRUE(bearerTab->result);
    // Nothing follows the bar, because the bearer request sends no X-Key header. The key request
    // below gives the mirror image.
    EXPECT_EQ(bearerTab->result->bodyBytes(), "Bearer st-typed-bearer|");
    auto keyTab = tab(keyId);
    test::runTask(state.send(keyTab));
    ASSERT_TRUE(keyTab->result);
    EXPECT_EQ(keyTab->result->bodyBytes(), "|st-typed-key");
}

// A request file written before tokens were kept apart holds the token itself: it loads and
// sends as it did, and the next save moves the token out of the file.
TEST_F(SendTest, AnOlderFileWithATypedTokenStillLoadsAndSends) {
    RequestData r = sendGet("{{base}}/credentials");
    // Only the type is set, so open() saves a bearer request without a token, and the test can
    // then write one into the file by hand.
    r.auth.type = "bearer";
    const std::string id = addRequest("Older bearer", r);
    open();
    // Put the token into the saved file, where an older version wrote it.
    std::string file;
    for (const std::string& name : sendFilesHolding(root.path(), "\"Older bearer\"")) {
        // The collection file may mention the request's name as well, so it is passed over to
        // leave the request's own file.
        if (name != "collection.json") file = name;
    }
    ASSERT_FALSE(file.empty());
    std::string path;
    // The search returned a bare file name; this second walk finds its full path.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path()))
        if (entry.path().filename() == file) path = entry.path().string();
    const std::optional<Json> saved = tryDecode(readTextFile(path));
    ASSERT_TRUE(saved);
    Json node = *saved;
    // A reference into the decoded tree, so the assignment below changes the node that is written
    // back.
    Json& params = node["request"]["auth"]["bearer"];
    params = Json::array({Json{{"key", "token"}, {"value", "st-older-token"}, {"type", "string"}}});
    test::writeTextFile(path, prettyJson(node));
    // The file was changed behind the storage's back. Without dropping the cache, the reload could
    // miss the edit.
    Storage::resetDiskCache();
    test::runTask(state.openWorkspace(root.path()));
    // Selected again after the reload, because {{base}} gets its value from this environment.
    state.envState().selectedId = environment.id;

    auto t = tab(id);
    test::runTask(state.send(t));
    ASSERT_TRUE(t->result);
    EXPECT_EQ(t->result->bodyBytes(), "Bearer st-older-token|");

    ASSERT_TRUE(state.saveCollection(liveCollection()));
    EXPECT_EQ(sendFilesHolding(root.path(), "st-older-token"), std::vector<std::string>{});
    // Cleared once more so that the last check reads what the save left behind. The token is no
    // longer in the workspace files, yet loading still fills it in.
    Storage::resetDiskCache();
    test::runTask(state.openWorkspace(root.path()));
    EXPECT_EQ(liveItem(id).request->auth.param("token"), "st-older-token");
}

}  // namespace
