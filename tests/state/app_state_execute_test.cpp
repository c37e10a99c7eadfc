// The execution routine: the 401 re-authentication rule, OAuth 2.0 renewal, script variables
// with their effects on disk, and the body limit of test scripts.
#include <gtest/gtest.h>

#include <QDirIterator>

#include <atomic>

#include "core/json.h"
#include "services/console.h"
#include "services/storage/user_stores.h"
#include "support/app_state_access.h"
#include "support/exec_workspace.h"

using namespace tolvex;
using test::readTextFile;

namespace {

RequestData get(const std::string& url) {
    RequestData r;
    r.url = url;
    return r;
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Every file under a folder, concatenated: what git would share.
std::string allFilesUnder(const std::string& folder) {
    std::string out;
    QDirIterator it(QString::fromStdString(folder), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out += readTextFile(it.next().toStdString());
    return out;
}

class ExecuteTest : public ::testing::Test, public test::ExecWorkspace {
protected:
    void startServer() {
        ASSERT_TRUE(server.start());
        environment.values.push_back(EnvVar{"base", server.url(""), true, false});
    }
    ExecResult execute(const std::string& itemId, std::string source = "runner") {
        envMap = test::AppStateAccess::environmentMap(state);
        colMap = state._collectionVars(liveCollection());
        globMap = state._globalsMap();
        const Item& item = liveItem(itemId);
        ExecOptions options;
        options.source = std::move(source);
        return test::runTask(
            state._execute(liveCollection(), item, *item.request, envMap, colMap, globMap, std::move(options)));
    }
    VarMap envMap, colMap, globMap;
};

// ---- the 401 rule ----

class AuthProviderTest : public ExecuteTest {
protected:
    void SetUp() override {
        server.server().Get("/secure", [](const httplib::Request& req, httplib::Response& res) {
            const bool fresh = req.get_header_value("Authorization") == "Bearer fresh";
            res.status = fresh ? 200 : 401;
            res.set_content(fresh ? "welcome" : "who?", "text/plain");
        });
        server.server().Post("/login", [this](const httplib::Request&, httplib::Response& res) {
            ++logins;
            res.status = loginStatus.load();
            res.set_content(R"({"token":"fresh"})", "application/json");
        });
        startServer();
        RequestData secure = get("{{base}}/secure");
        secure.headers.push_back(KeyValue{"Authorization", "Bearer {{tok}}"});
        secure.test = "pm.test('code seen', () => pm.expect(pm.response.code).to.be.a('number'))";
        secureId = addRequest("Secure", secure);
        RequestData login = get("{{base}}/login");
        login.method = "POST";
        login.body.mode = "raw";
        login.body.raw = R"({"user":"ada"})";
        login.test = "if (pm.response.code < 300) pm.environment.set('tok', pm.response.json().token)";
        loginId = addRequest("Login", login);
        collection.authProvider = loginId;
        open();
    }
    std::string secureId, loginId;
    std::atomic<int> loginStatus{200};
    std::atomic<int> logins{0};
};

TEST_F(AuthProviderTest, AProviderThatSucceedsRepeatsTheRequest) {
    const size_t before = AppConsole::instance().entries().size();
    const ExecResult r = execute(secureId);

    EXPECT_EQ(r.result.statusCode, 200);
    EXPECT_EQ(r.result.bodyText, "welcome");
    // This attempt's lines, ending with the re-authentication line, then the repeated ones.
    ASSERT_EQ(r.logs.size(), 5u);
    EXPECT_EQ(r.logs[0], "→ GET " + server.url("/secure"));
    EXPECT_TRUE(startsWith(r.logs[1], "← 401 "));
    EXPECT_EQ(r.logs[2], "↻ 401 → re-authenticating with \"Login\"…");
    EXPECT_EQ(r.logs[3], "→ GET " + server.url("/secure"));
    EXPECT_TRUE(startsWith(r.logs[4], "← 200 OK"));
    // The repeated execution's tests only.
    ASSERT_EQ(r.tests.size(), 1u);

    // Console: provider, repeated request, then the first attempt; all with the caller's source.
    const auto& entries = AppConsole::instance().entries();
    ASSERT_EQ(entries.size(), before + 3);
    EXPECT_EQ(entries[before].url, server.url("/login"));
    EXPECT_EQ(entries[before + 1].status, 200);
    EXPECT_EQ(entries[before + 2].status, 401);
    for (size_t i = before; i < entries.size(); ++i) EXPECT_EQ(entries[i].source, "runner");
    EXPECT_EQ(envMap.at("tok"), "fresh");
}

TEST_F(AuthProviderTest, AProviderThatFailsKeepsThe401) {
    loginStatus = 500;
    const ExecResult r = execute(secureId);
    EXPECT_EQ(r.result.statusCode, 401);
    EXPECT_EQ(logins.load(), 1);
    EXPECT_EQ(r.logs.back(), "✗ the auth provider responded 500: keeping the 401");
    // Test scripts ran on the 401 response.
    ASSERT_EQ(r.tests.size(), 1u);
    EXPECT_TRUE(r.tests[0].passed);
}

TEST_F(AuthProviderTest, TheProviderItselfNeverStartsTheRule) {
    liveCollection().authProvider = loginId;
    // A provider that answers 401 to its own execution runs once.
    loginStatus = 401;
    const ExecResult r = execute(loginId);
    EXPECT_EQ(r.result.statusCode, 401);
    EXPECT_EQ(logins.load(), 1);
    EXPECT_FALSE(std::any_of(r.logs.begin(), r.logs.end(), [](const auto& l) { return startsWith(l, "↻"); }));
}

// ---- OAuth 2.0 renewal ----

class OAuthTest : public ExecuteTest {
protected:
    void SetUp() override {
        server.server().Post("/token", [this](const httplib::Request&, httplib::Response& res) {
            ++tokenCalls;
            res.status = tokenStatus.load();
            res.set_content(R"({"access_token":"new-token","token_type":"Bearer","expires_in":3600})",
                            "application/json");
        });
        server.server().Get("/api", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(seenMutex);
            seenAuthorization = req.get_header_value("Authorization");
            res.set_content("ok", "text/plain");
        });
        startServer();
    }
    Auth oauth(const std::optional<std::string>& fetchedAt, const std::optional<std::string>& lifetime,
               const std::string& token) {
        Auth a;
        a.type = "oauth2";
        a.setParam("accessTokenUrl", "{{base}}/token");
        a.setParam("clientId", "cid");
        a.setParam("clientSecret", "secret");
        if (!token.empty()) a.setParam("accessToken", token);
        if (fetchedAt) a.setParam("tokenFetchedAt", *fetchedAt);
        if (lifetime) a.setParam("expiresIn", *lifetime);
        return a;
    }
    std::int64_t now() const { return clock.nowMs() / 1000; }

    std::atomic<int> tokenCalls{0};
    std::atomic<int> tokenStatus{200};
    std::mutex seenMutex;
    std::string seenAuthorization;
};

TEST_F(OAuthTest, RenewsWhenTheTokenExpiresWithinSixtySeconds) {
    open();
    struct Case {
        const char* what;
        std::optional<std::string> fetchedAt;
        std::optional<std::string> lifetime;
        std::string token;
        bool renewed;
    };
    const auto t = [&](std::int64_t secondsAgo) { return std::to_string(now() - secondsAgo); };
    const std::vector<Case> cases = {
        {"61 s of life left", t(3600 - 61), "3600", "old", false},
        {"exactly 60 s left", t(3600 - 60), "3600", "old", true},
        {"expired long ago", t(7200), "3600", "old", true},
        {"no lifetime, a token", t(7200), std::nullopt, "old", false},
        {"no lifetime, no token", std::nullopt, std::nullopt, "", true},
        {"unreadable time, a token", "soon", "3600", "old", false},
        {"unreadable time, no token", "soon", "3600", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Auth a = oauth(c.fetchedAt, c.lifetime, c.token);
        std::vector<std::string> logs;
        const int before = tokenCalls.load();
        const VarMap env{{"base", server.url("")}}, none;
        const VariableScope scope(none, none, env, none);
        test::runTask(test::AppStateAccess::maybeRefreshOAuth2(state, a, scope, logs));
        EXPECT_EQ(tokenCalls.load() - before, c.renewed ? 1 : 0);
        if (c.renewed) {
            EXPECT_EQ(a.param("accessToken"), "new-token");
            EXPECT_EQ(a.param("tokenFetchedAt"), std::to_string(now()));
            EXPECT_EQ(a.param("expiresIn"), "3600");
            EXPECT_EQ(a.param("headerPrefix"), "Bearer");
            EXPECT_EQ(logs, (std::vector<std::string>{"OAuth2 token refreshed automatically (valid for 3600s)"}));
        } else {
            EXPECT_EQ(a.param("accessToken"), c.token);
            EXPECT_TRUE(logs.empty());
        }
    }
}

TEST_F(OAuthTest, AFailedRenewalIsLoggedAndKeepsTheOldToken) {
    open();
    tokenStatus = 400;
    Auth a = oauth(std::nullopt, std::nullopt, "");
    a.setParam("clientId", "");  // without a client id nothing is asked
    std::vector<std::string> logs;
    const VarMap env{{"base", server.url("")}}, none;
    const VariableScope scope(none, none, env, none);
    test::runTask(test::AppStateAccess::maybeRefreshOAuth2(state, a, scope, logs));
    EXPECT_EQ(tokenCalls.load(), 0);

    a.setParam("clientId", "cid");
    test::runTask(test::AppStateAccess::maybeRefreshOAuth2(state, a, scope, logs));
    EXPECT_EQ(tokenCalls.load(), 1);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(startsWith(logs[0], "Couldn't refresh the OAuth2 token: "));
    EXPECT_EQ(a.param("accessToken"), "");
}

TEST_F(OAuthTest, ARenewedTokenLandsOnTheStoredRecordAndNeverInTheSharedFiles) {
    RequestData api = get("{{base}}/api");
    api.auth = oauth(std::to_string(1), "3600", "stale-token");
    const std::string id = addRequest("Api", api);
    open();
    auto tab = this->tab(id);

    test::runTask(state.send(tab));

    EXPECT_EQ(tab->result->statusCode, 200);
    {
        std::lock_guard lock(seenMutex);
        EXPECT_EQ(seenAuthorization, "Bearer new-token");
    }
    EXPECT_EQ(liveItem(id).request->auth.param("accessToken"), "new-token");
    EXPECT_EQ(tab->request.auth.param("accessToken"), "new-token");
    EXPECT_FALSE(tab->dirty());

    // Saved through the storage layer, the token goes to the owner-only secret store only.
    ASSERT_TRUE(state.saveCollection(liveCollection()));
    const std::string shared = allFilesUnder(root.path());
    EXPECT_EQ(shared.find("new-token"), std::string::npos);
    EXPECT_EQ(shared.find("stale-token"), std::string::npos);
    EXPECT_NE(shared.find(std::to_string(now())), std::string::npos);  // the fetch time is not secret
    const std::string secrets = data.dataDir() + "/secrets.json";
    EXPECT_NE(readTextFile(secrets).find("new-token"), std::string::npos);
    EXPECT_EQ(test::fileMode(secrets), 0600);
}

TEST_F(OAuthTest, AFolderTokenIsRenewedOnTheFolder) {
    Item folder = Item::newFolder("Secured");
    folder.auth = oauth(std::nullopt, std::nullopt, "");
    folder.items.push_back(Item::newRequest("Api", get("{{base}}/api")));
    const std::string id = folder.items.back().id;
    collection.items.push_back(std::move(folder));
    open();
    const Item& item = liveItem(id);
    envMap = test::AppStateAccess::environmentMap(state);
    test::runTask(state._execute(liveCollection(), item, *item.request, envMap, colMap, globMap));
    EXPECT_EQ(liveCollection().items[0].auth.param("accessToken"), "new-token");
    EXPECT_EQ(liveItem(id).request->auth.type, "inherit");
}

// ---- script variables ----

class ScriptVarsTest : public ExecuteTest {
protected:
    void SetUp() override {
        server.server().Get("/users", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{}", "application/json");
        });
        startServer();
    }
};

TEST_F(ScriptVarsTest, ScriptsSetVariablesWithTheirEffectsOnDisk) {
    RequestData r = get("{{base}}/users?cv={{cv}}");
    r.preRequest =
        "pm.collectionVariables.set('cv', 'col-value'); pm.globals.set('gv', 'glob-value');"
        "pm.environment.set('ev', 'env-value');";
    const std::string id = addRequest("Users", r);
    open();
    auto tab = this->tab(id);
    test::runTask(state.send(tab));

    // The request already saw the collection value.
    EXPECT_EQ(tab->prepared->url, server.url("/users?cv=col-value"));
    // The collection and the globals gain the names with empty values...
    const auto& rows = liveCollection().variables;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].key, "cv");
    EXPECT_EQ(rows[0].value, "");
    const std::string collectionFile = readTextFile(*liveCollection().path + "/collection.json");
    EXPECT_NE(collectionFile.find("\"cv\""), std::string::npos);
    EXPECT_EQ(collectionFile.find("col-value"), std::string::npos);
    const std::string globalsFile = readTextFile(Storage::globalsFile(root.path()));
    EXPECT_NE(globalsFile.find("\"gv\""), std::string::npos);
    EXPECT_EQ(globalsFile.find("glob-value"), std::string::npos);
    // ... while the values stay in the user's script variables.
    const auto [cols, globals] = ScriptVarsStore::load(root.path());
    EXPECT_EQ(cols.at(collection.id).at("cv"), "col-value");
    EXPECT_EQ(globals.at("gv"), "glob-value");
    // The environment file holds the value itself.
    EXPECT_NE(readTextFile(*state.envState().selected()->path).find("env-value"), std::string::npos);
    // And the maps of later sends put the script values over the rows.
    EXPECT_EQ(state._collectionVars(liveCollection()).at("cv"), "col-value");
    EXPECT_EQ(state._globalsMap().at("gv"), "glob-value");
}

TEST_F(ScriptVarsTest, ScriptVariablesComeBackWithTheirRootOnly) {
    RequestData r = get("{{base}}/users");
    r.preRequest = "pm.globals.set('gv', 'from-a'); pm.collectionVariables.set('cv', 'a')";
    const std::string id = addRequest("Users", r);
    open();
    test::runTask(state.send(tab(id)));

    test::TempWorkspace other;
    test::runTask(state.openWorkspace(other.path()));
    EXPECT_TRUE(state.scriptGlobals().empty());
    EXPECT_TRUE(test::AppStateAccess::scriptColVars(state).empty());

    // Another run of the application, opening the first root again.
    AppState again;
    test::runTask(again.openWorkspace(root.path()));
    EXPECT_EQ(again.scriptGlobals(), (TextMap{{"gv", "from-a"}}));
    EXPECT_EQ(again.colVarsSesionDe(again.workspaceState().workspace()->collections.at(0)), (TextMap{{"cv", "a"}}));
}

// ---- the body limit of test scripts ----

TEST_F(ScriptVarsTest, TestScriptsGetNoBodyAboveTenMegabytes) {
    server.server().Get(R"(/big/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(std::string(std::stoul(req.matches[1]), 'a'), "text/plain");
    });
    struct Case {
        size_t length;
        bool withheld;
    };
    const std::vector<Case> cases = {{AppState::kScriptBodyLimit, false}, {AppState::kScriptBodyLimit + 1, true}};
    std::vector<std::string> ids;
    for (const Case& c : cases) {
        RequestData r = get("{{base}}/big/" + std::to_string(c.length));
        r.test = "pm.test('length', () => pm.expect(pm.response.text().length).to.eql(" +
                 std::to_string(c.withheld ? 0 : c.length) + "))";
        ids.push_back(addRequest("Big", r));
    }
    open();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].length);
        const ExecResult r = execute(ids[i]);
        ASSERT_EQ(r.tests.size(), 1u);
        EXPECT_TRUE(r.tests[0].passed) << r.tests[0].error.value_or("");
        const std::string line = "vx.response.body skipped: the response (" + std::to_string(cases[i].length) +
                                 " bytes) exceeds the 10 MB limit for scripts";
        EXPECT_EQ(std::count(r.logs.begin(), r.logs.end(), line), cases[i].withheld ? 1 : 0);
    }
}


// ---- sends for agents ----

class McpSendTest : public ExecuteTest {
protected:
    static constexpr const char* kSecret = "s3cr3t-value-0123456789";
    void SetUp() override {
        // /body/<n>: n letters "a", then the secret, then "b"s; the secret also in a header.
        server.server().Get(R"(/body/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const auto n = static_cast<std::size_t>(std::stoul(req.matches[1]));
            res.set_header("X-Echo-Key", kSecret);
            res.set_content(std::string(n, 'a') + kSecret + std::string(100, 'b'), "text/plain");
        });
        server.server().Get(R"(/plain/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "text/plain");
        });
        startServer();
        environment.values.push_back(EnvVar{"apiKey", kSecret, true, true});
    }
    Json runForMcp(const std::string& itemId) {
        return test::runTask(state.executeForMcp(liveCollection(), liveItem(itemId)));
    }
};

TEST_F(McpSendTest, MasksSecretsBeforeTheBodyCutAndWritesScriptChangesBack) {
    RequestData r = get("{{base}}/body/20475?key={{apiKey}}");
    r.test = "pm.environment.set('seen', 'yes'); console.log('key ' + pm.environment.get('apiKey'));"
             "pm.test('ok', () => pm.expect(1).to.equal(2));";
    const std::string id = addRequest("Secret", r);
    open();
    const Json out = runForMcp(id);

    std::vector<std::string> keys;
    for (const auto& [key, value] : out.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"status", "statusText", "ok", "elapsedMs", "sizeBytes", "url", "headers",
                                              "body", "tests", "logs"}));
    const std::string mask = AppState::kSecretMask;
    EXPECT_EQ(out["status"], 200);
    EXPECT_EQ(out["ok"], true);
    EXPECT_EQ(out["sizeBytes"], 20475 + std::string(kSecret).size() + 100);
    EXPECT_EQ(out["url"], server.url("/body/20475?key=" + mask));
    const std::string body = out["body"].get<std::string>();
    // 20,475 letters and five of the six bullets make the 20,480 units kept.
    EXPECT_EQ(body, std::string(20475, 'a') + "\u2022\u2022\u2022\u2022\u2022" + "\n…(recortado)");
    EXPECT_EQ(compactJson(out).find("s3cr"), std::string::npos);
    bool headerMasked = false;
    for (const Json& h : out["headers"])
        if (h["key"] == "X-Echo-Key" || h["key"] == "x-echo-key") headerMasked = h["value"] == mask;
    EXPECT_TRUE(headerMasked);
    ASSERT_EQ(out["tests"].size(), 1u);
    EXPECT_EQ(out["tests"][0]["passed"], false);
    bool logMasked = false;
    for (const Json& line : out["logs"]) logMasked = logMasked || line == "key " + mask;
    EXPECT_TRUE(logMasked) << out["logs"].dump();

    // The script's variable reached the selected environment and its file.
    EXPECT_EQ(state.envState().selected()->asVarMap().at("seen"), "yes");
    EXPECT_NE(readTextFile(*state.envState().selected()->path).find("\"seen\""), std::string::npos);
}

TEST_F(McpSendTest, BoundsTheBodyAndReportsStatusAsOk) {
    struct Case {
        std::string path;
        int status;
        bool ok;
        std::size_t bodyUnits;
        bool cut;
    };
    const std::vector<Case> cases = {
        {"/plain/20480", 200, true, 20480, false},
        {"/plain/20481", 200, true, 20480, true},
        {"/status/204", 204, true, 0, false},
        {"/status/300", 300, false, 0, false},
    };
    server.server().Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
    });
    std::vector<std::string> ids;
    for (const Case& k : cases) ids.push_back(addRequest(k.path, get(server.url(k.path))));
    open(false);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Json out = runForMcp(ids[i]);
        EXPECT_EQ(out["status"], cases[i].status) << cases[i].path;
        EXPECT_EQ(out["ok"], cases[i].ok) << cases[i].path;
        const std::string body = out["body"].get<std::string>();
        const std::string marker = "\n…(recortado)";
        const bool cut = body.size() >= marker.size() && body.compare(body.size() - marker.size(), marker.size(), marker) == 0;
        EXPECT_EQ(cut, cases[i].cut) << cases[i].path;
        EXPECT_EQ(body.size() - (cut ? marker.size() : 0), cases[i].bodyUnits) << cases[i].path;
    }
    // Without a selected environment nothing is saved, and a failed exchange reports itself.
    EXPECT_FALSE(state.envState().selected());
    const std::string badId = addRequest("bad", get("http://127.0.0.1:1/none"));
    liveCollection().items.push_back(collection.items.back());
    const Json failed = runForMcp(badId);
    EXPECT_EQ(failed["status"], 0);
    EXPECT_EQ(failed["ok"], false);
    EXPECT_TRUE(failed.contains("error"));
}

}  // namespace
