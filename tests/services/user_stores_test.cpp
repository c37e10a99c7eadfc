#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/json.h"
#include "core/paths.h"
#include "services/storage/storage.h"
#include "services/storage/user_stores.h"
#include "services/storage/vault_stores.h"
#include "support/memory_keychain.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"

using namespace tolvex;
using test::fileMode;
using test::readTextFile;
using test::runTask;
using test::writeTextFile;

namespace {

class UserStoresTest : public ::testing::Test {
protected:
    test::TempDataDir data;
    test::MemoryKeychain keychain;
    std::string file(const std::string& name) const { return data.dataDir() + "/" + name; }
    Json onDisk(const std::string& name) const { return tryDecode(readTextFile(file(name))).value_or(Json()); }
};

HistoryEntry entry(int i) {
    HistoryEntry e;
    e.id = "h" + std::to_string(i);
    e.method = "GET";
    e.url = "https://x.test/" + std::to_string(i);
    return e;
}

TEST_F(UserStoresTest, HistoryKeepsTwoHundredAndSkipsMalformedEntries) {
    std::vector<HistoryEntry> entries;
    for (int i = 0; i < 250; ++i) entries.push_back(entry(i));
    ASSERT_TRUE(HistoryStore::save(entries));
    EXPECT_EQ(onDisk("history.json").size(), 200u);
    EXPECT_EQ(HistoryStore::load().front().id, "h0");

    Json list = Json::array({entry(1).toJson(), Json{{"id", "bad"}, {"statusCode", "oops"}}, entry(2).toJson()});
    writeTextFile(file("history.json"), prettyJson(list));
    const auto loaded = HistoryStore::load();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[1].id, "h2");

    writeTextFile(file("history.json"), "{\"not\": \"a list\"}");
    EXPECT_TRUE(HistoryStore::load().empty());
}

TEST_F(UserStoresTest, DraftsKeepOtherRoots) {
    ASSERT_TRUE(DraftStore::save("/ws/a", {Json{{"name", "one"}}, Json{{"name", "two"}}}));
    ASSERT_TRUE(DraftStore::save("/ws/b", {Json{{"name", "three"}}}));
    EXPECT_EQ(DraftStore::load("/ws/a").size(), 2u);
    ASSERT_TRUE(DraftStore::save("/ws/a", {}));
    EXPECT_TRUE(DraftStore::load("/ws/a").empty());
    EXPECT_FALSE(onDisk("drafts.json").contains("/ws/a"));
    ASSERT_EQ(DraftStore::load("/ws/b").size(), 1u);

    writeTextFile(file("drafts.json"), "{\"/ws/c\": [1, {\"name\": \"x\"}]}");
    const auto drafts = DraftStore::load("/ws/c");
    ASSERT_EQ(drafts.size(), 2u);
    EXPECT_TRUE(drafts[0].is_object() && drafts[0].empty());
}

TEST_F(UserStoresTest, EnvironmentSecretsMoveAndComeBack) {
    Environment env;
    env.id = "env-1";
    env.values = {EnvVar{"token", "s3cret", true, true}};
    ASSERT_TRUE(SecretStore::extractAndStore(env));
    EXPECT_EQ(onDisk("secrets.json")["env-1"]["token"], "s3cret");

    Environment back = env;
    back.values[0].value.clear();
    SecretStore::overlay(back);
    EXPECT_EQ(back.values[0].value, "s3cret");

    // A value already present in the workspace file wins.
    Environment present = env;
    present.values[0].value = "from-file";
    SecretStore::overlay(present);
    EXPECT_EQ(present.values[0].value, "from-file");

    // Emptied in the editor: the stored value goes.
    env.values[0].value.clear();
    ASSERT_TRUE(SecretStore::extractAndStore(env));
    EXPECT_FALSE(onDisk("secrets.json").contains("env-1"));
}

TEST_F(UserStoresTest, GlobalSecretsAreKeyedByWorkspacePath) {
    ASSERT_TRUE(SecretStore::extractAndStoreGlobals("/ws/A", {EnvVar{"k", "v", true, true}}));
    std::vector<EnvVar> sameFolder{EnvVar{"k", "", true, true}};
    std::vector<EnvVar> otherPath{EnvVar{"k", "", true, true}};
    SecretStore::overlayGlobals("/ws/A", sameFolder);
    SecretStore::overlayGlobals("/ws/a", otherPath);
    EXPECT_EQ(sameFolder[0].value, "v");
    EXPECT_EQ(otherPath[0].value, "");
}

TEST_F(UserStoresTest, ConnectionStoresDataFolderPathsRelative) {
    const std::string repo = data.dataDir() + "/repos/team";
    ASSERT_TRUE(dirExists(ensureAppDataDir()));
    ASSERT_TRUE(ConnectionStore::save(true, false, "  " + repo + " ", " https://git.test/x.git ", "pw", " me "));
    const Json stored = onDisk("connection.json");
    EXPECT_EQ(stored["localPath"], "repos/team");
    EXPECT_EQ(stored["remoteUrl"], "https://git.test/x.git");
    ConnectionStore::load();
    EXPECT_EQ(ConnectionStore::localPath(), repo);
    EXPECT_TRUE(ConnectionStore::isConfigured());
    const GitCredentials cred = ConnectionStore::credentials();
    EXPECT_EQ(cred.userName, "me");
    EXPECT_EQ(cred.secret, "pw");
    EXPECT_FALSE(cred.isToken);
    EXPECT_TRUE(ConnectionStore::autoFetch());
}

TEST_F(UserStoresTest, ScriptVarsAndScenariosPerRoot) {
    ASSERT_TRUE(ScriptVarsStore::save("/r1", {{"c1", {{"a", "1"}}}}, {}));
    ASSERT_TRUE(ScriptVarsStore::save("/r2", {}, {{"g", "2"}}));
    const Json stored = onDisk("script_vars.json");
    EXPECT_FALSE(stored["/r1"].contains("glob"));
    auto [cols, glob] = ScriptVarsStore::load("/r1");
    EXPECT_EQ(cols["c1"]["a"], "1");
    EXPECT_TRUE(glob.empty());
    ASSERT_TRUE(ScriptVarsStore::save("/r1", {}, {}));
    EXPECT_FALSE(onDisk("script_vars.json").contains("/r1"));
    EXPECT_EQ(ScriptVarsStore::load("/r2").second.at("g"), "2");

    ASSERT_TRUE(FlowScenariosStore::save("/r1", {{"flow1", {{"happy", {{"user", "ana"}}}}}, {"flow2", {}}}));
    const auto scenarios = FlowScenariosStore::load("/r1");
    EXPECT_EQ(scenarios.at("flow1").at("happy").at("user"), "ana");
    EXPECT_FALSE(scenarios.count("flow2"));
    ASSERT_TRUE(FlowScenariosStore::save("/r1", {{"flow2", {}}}));
    EXPECT_FALSE(onDisk("flow_scenarios.json").contains("/r1"));
}

TEST_F(UserStoresTest, EverySecretHoldingFileIsOwnerOnly) {
    // A wider file left by an older version is narrowed by the next write.
    writeTextFile(file("secrets.json"), "{}");
    ::chmod(file("secrets.json").c_str(), 0644);
    ASSERT_TRUE(SecretStore::extractAndStore(Environment{}));
    ASSERT_TRUE(HistoryStore::save({entry(1)}));
    ASSERT_TRUE(DraftStore::save("/r", {Json::object()}));
    ASSERT_TRUE(ConnectionStore::save(false, true, "", "", "pw", ""));
    ASSERT_TRUE(ScriptVarsStore::save("/r", {}, {{"a", "b"}}));
    ASSERT_TRUE(FlowScenariosStore::save("/r", {{"f", {{"s", {{"a", "b"}}}}}}));
    keychain.failing = true;
    ASSERT_TRUE(runTask(VaultStore::save({{"k", "v"}})));
    for (const char* name : {"secrets.json", "history.json", "drafts.json", "connection.json", "script_vars.json",
                             "flow_scenarios.json", "vault.json"}) {
        EXPECT_EQ(fileMode(file(name)), 0600) << name;
    }
}

TEST_F(UserStoresTest, VaultFallsBackToFileWhenTheKeychainFails) {
    keychain.failing = true;
    ASSERT_TRUE(runTask(VaultStore::save({{"apiKey", "v1"}})));
    EXPECT_EQ(fileMode(file("vault.json")), 0600);
    auto loaded = runTask(VaultStore::load());
    EXPECT_EQ(loaded["apiKey"], "v1");
    EXPECT_TRUE(fileExists(file("vault.json")));

    // Once the keychain works, the file moves into it and goes.
    keychain.failing = false;
    loaded = runTask(VaultStore::load());
    EXPECT_EQ(loaded["apiKey"], "v1");
    EXPECT_FALSE(fileExists(file("vault.json")));
    EXPECT_EQ(tryDecode(keychain.items.at("tolvex_vault")).value()["apiKey"], "v1");

    ASSERT_TRUE(runTask(VaultStore::save({{"apiKey", "v2"}})));
    EXPECT_EQ(runTask(VaultStore::load())["apiKey"], "v2");
    EXPECT_FALSE(fileExists(file("vault.json")));
}

TEST_F(UserStoresTest, TeamVaultFileAndRememberedPassword) {
    test::TempWorkspace ws;
    EXPECT_FALSE(TeamVaultStore::exists(ws.path()));
    EXPECT_FALSE(TeamVaultStore::read(ws.path()));
    ASSERT_TRUE(TeamVaultStore::write(ws.path(), "{\"v\": 1}"));
    EXPECT_EQ(TeamVaultStore::read(ws.path()), "{\"v\": 1}");

    const std::string key = TeamVaultStore::pwKey("/Work/Team");
    EXPECT_EQ(key.size(), std::string("tolvex_team_vault_pw_").size() + 16);
    EXPECT_NE(key, TeamVaultStore::pwKey("/work/team"));

    runTask(TeamVaultStore::rememberPassword(ws.path(), "pw"));
    EXPECT_EQ(runTask(TeamVaultStore::rememberedPassword(ws.path())), "pw");
    keychain.failing = true;
    EXPECT_FALSE(runTask(TeamVaultStore::rememberedPassword(ws.path())));
    runTask(TeamVaultStore::forgetPassword(ws.path()));  // fails silently
    keychain.failing = false;
    runTask(TeamVaultStore::forgetPassword(ws.path()));
    EXPECT_FALSE(runTask(TeamVaultStore::rememberedPassword(ws.path())));
}

TEST_F(UserStoresTest, UnreadableOrMalformedFilesReadAsEmpty) {
    for (const char* name : {"secrets.json", "drafts.json", "script_vars.json", "flow_scenarios.json"}) {
        writeTextFile(file(name), "[not json");
    }
    EXPECT_TRUE(readDataMap("secrets.json").empty());
    EXPECT_TRUE(DraftStore::load("/r").empty());
    EXPECT_TRUE(ScriptVarsStore::load("/r").first.empty());
    EXPECT_TRUE(FlowScenariosStore::load("/r").empty());
    // A save after a malformed file starts from an empty map and still works.
    ASSERT_TRUE(DraftStore::save("/r", {Json::object()}));
    EXPECT_EQ(DraftStore::load("/r").size(), 1u);
}

}  // namespace
