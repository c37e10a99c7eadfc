/*
 * Checks the stores that keep user data in JSON files of the data folder, and the vault that
 * prefers the keychain. The tests save through a store, then look both at the file on disk and at
 * what a fresh load gives back, so the file layout is pinned as well as the round trip. Others
 * write a file by hand first, to see how malformed, broken, empty or missing content is read. The
 * stores are called through static functions, so the fixture's temporary data folder and in-memory
 * keychain are what separates one test from the next. File modes and the copies set aside from
 * broken files are checked too.
 */
#include <gtest/gtest.h>

#include <QDir>

#include <functional>
#include <sys/stat.h>

#include "core/json.h"
#include "core/paths.h"
#include "services/storage/data_files.h"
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

// GoogleTest builds a new fixture for each test, so each starts with its own data folder and
// keychain.
class UserStoresTest : public ::testing::Test {
protected:
    test::TempDataDir data;
    test::MemoryKeychain keychain;
    std::string file(const std::string& name) const { return data.dataDir() + "/" + name; }
    // Text that does not decode comes back as a null Json instead of stopping the test, so the
    // comparison that follows reports the failure.
    Json onDisk(const std::string& name) const { return tryDecode(readTextFile(file(name))).value_or(Json()); }
};

// The id and URL carry the index, so a test can tell which entries survived and in what order.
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
    // The cut comes off the end of the list: of h0 to h249, 200 remain and h0 is still first.
    EXPECT_EQ(onDisk("history.json").size(), 200u);
    EXPECT_EQ(HistoryStore::load().front().id, "h0");

    // The middle entry has a string where the status code belongs. It alone is dropped, and h2
    // moves up to index 1.
    Json list = Json::array({entry(1).toJson(), Json{{"id", "bad"}, {"statusCode", "oops"}}, entry(2).toJson()});
    writeTextFile(file("history.json"), prettyJson(list));
    const auto loaded = HistoryStore::load();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[1].id, "h2");

    writeTextFile(file("history.json"), "{\"not\": \"a list\"}");
    EXPECT_TRUE(HistoryStore::load().empty());
}

TEST_F(UserStoresTest, DraftsKeepOtherRoots) {
    // Saving replaces the whole list of one root and leaves the others in the file. An empty list
    // removes the root's key instead of storing an empty array.
    ASSERT_TRUE(DraftStore::save("/ws/a", {Json{{"name", "one"}}, Json{{"name", "two"}}}));
    ASSERT_TRUE(DraftStore::save("/ws/b", {Json{{"name", "three"}}}));
    EXPECT_EQ(DraftStore::load("/ws/a").size(), 2u);
    ASSERT_TRUE(DraftStore::save("/ws/a", {}));
    EXPECT_TRUE(DraftStore::load("/ws/a").empty());
    EXPECT_FALSE(onDisk("drafts.json").contains("/ws/a"));
    ASSERT_EQ(DraftStore::load("/ws/b").size(), 1u);

    // The 1 is not an object, yet it is read as an empty one and not skipped, so the count stays 2
    // and the second draft keeps its position.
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
    // Cleared by hand, so the value seen after the overlay can only have come from the store.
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
    // The environment's whole entry goes along with its last secret, so no empty object is left
    // under env-1.
    EXPECT_FALSE(onDisk("secrets.json").contains("env-1"));
}

TEST_F(UserStoresTest, GlobalSecretsAreKeyedByWorkspacePath) {
    ASSERT_TRUE(SecretStore::extractAndStoreGlobals("/ws/A", {EnvVar{"k", "v", true, true}}));
    // Both lists ask for the same key with an empty value. Only the path differs, by the case of
    // one letter, and that is enough to find nothing.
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
    // The blanks around the path, URL and user name are trimmed. The path is then stored without
    // the data folder in front, as repos/team, and becomes absolute again when it is read.
    ASSERT_TRUE(ConnectionStore::save(true, false, "  " + repo + " ", " https://git.test/x.git ", "pw", " me "));
    const Json stored = onDisk("connection.json");
    EXPECT_EQ(stored["localPath"], "repos/team");
    EXPECT_EQ(stored["remoteUrl"], "https://git.test/x.git");
    // Loaded again so that the accessors below are checked against what the file holds.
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
    // The root has collection variables but no globals, and the empty half is left out of the
    // file, not written as an empty object. Loading must then cope with the missing key.
    ASSERT_TRUE(ScriptVarsStore::save("/r1", {{"c1", {{"a", "1"}}}}, {}));
    ASSERT_TRUE(ScriptVarsStore::save("/r2", {}, {{"g", "2"}}));
    const Json stored = onDisk("script_vars.json");
    EXPECT_FALSE(stored["/r1"].contains("glob"));
    auto [cols, glob] = ScriptVarsStore::load("/r1");
    EXPECT_EQ(cols["c1"]["a"], "1");
    EXPECT_TRUE(glob.empty());
    // With both halves empty the root's key goes, while /r2 in the same file is untouched.
    ASSERT_TRUE(ScriptVarsStore::save("/r1", {}, {}));
    EXPECT_FALSE(onDisk("script_vars.json").contains("/r1"));
    EXPECT_EQ(ScriptVarsStore::load("/r2").second.at("g"), "2");

    // A flow without scenarios is not kept. When it is the only flow, as in the second save below,
    // the root itself disappears from the file.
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
    // This environment holds no secrets, but the save must still write the file: otherwise the
    // mode would stay 0644 and the loop below would fail.
    ASSERT_TRUE(SecretStore::extractAndStore(Environment{}));
    ASSERT_TRUE(HistoryStore::save({entry(1)}));
    ASSERT_TRUE(DraftStore::save("/r", {Json::object()}));
    ASSERT_TRUE(ConnectionStore::save(false, true, "", "", "pw", ""));
    ASSERT_TRUE(ScriptVarsStore::save("/r", {}, {{"a", "b"}}));
    ASSERT_TRUE(FlowScenariosStore::save("/r", {{"f", {{"s", {{"a", "b"}}}}}}));
    // The vault reaches a file only when the keychain fails; without this there would be no
    // vault.json to check.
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
    // Loading while the keychain still fails must leave the file in place, as it is the only copy
    // of the vault.
    EXPECT_TRUE(fileExists(file("vault.json")));

    // Once the keychain works, the file moves into it and goes.
    keychain.failing = false;
    loaded = runTask(VaultStore::load());
    EXPECT_EQ(loaded["apiKey"], "v1");
    EXPECT_FALSE(fileExists(file("vault.json")));
    // The whole vault is one keychain item holding JSON text, not an item for each key.
    EXPECT_EQ(tryDecode(keychain.items.at("tolvex_vault")).value()["apiKey"], "v1");

    // From here on saves go to the keychain, and the fallback file must not come back.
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
    // The part after the prefix is 16 characters. The path's case counts, so two folders that
    // differ only in case do not share a password.
    EXPECT_EQ(key.size(), std::string("tolvex_team_vault_pw_").size() + 16);
    EXPECT_NE(key, TeamVaultStore::pwKey("/work/team"));

    runTask(TeamVaultStore::rememberPassword(ws.path(), "pw"));
    EXPECT_EQ(runTask(TeamVaultStore::rememberedPassword(ws.path())), "pw");
    keychain.failing = true;
    // A failing keychain reads as no remembered password, the same result as when none was stored.
    EXPECT_FALSE(runTask(TeamVaultStore::rememberedPassword(ws.path())));
    runTask(TeamVaultStore::forgetPassword(ws.path()));  // fails silently
    keychain.failing = false;
    // Asked again now that the keychain works, since nothing relies on the failed call having
    // removed the password.
    runTask(TeamVaultStore::forgetPassword(ws.path()));
    EXPECT_FALSE(runTask(TeamVaultStore::rememberedPassword(ws.path())));
}

// The files of the data folder that are not "name" itself: what was moved aside.
std::vector<std::string> setAsideCopies(const std::string& dir, const std::string& name) {
    // Full paths are returned so they can be compared with the path an alert reports. The prefix
    // includes the file's own name, so copies of other stores are not counted.
    std::vector<std::string> out;
    for (const QString& f : QDir(QString::fromStdString(dir)).entryList(QDir::Files))
        if (f.startsWith(QString::fromStdString(name + ".corrupt-"))) out.push_back(dir + "/" + f.toStdString());
    return out;
}

TEST_F(UserStoresTest, BrokenFilesAreMovedAsideNotReplaced) {
    // What the file held, and a read of the store that finds it broken.
    struct Case {
        const char* name;
        const char* text;
        // True when the store reports nothing. Calling it is also what makes the store find the
        // broken file and move it, so it must run before the copies are looked up.
        std::function<bool()> readsEmpty;
    };
    // The rows differ in how they are broken: JSON cut off in the middle, text that is no JSON, a
    // list where a map is expected, bytes that are not UTF-8, and a map where a list is expected.
    // The last kind shows that valid JSON of the wrong shape is set aside too.
    const std::vector<Case> cases = {
        {"secrets.json", "{\"env-1\": {\"password\": \"hunter2\"", [] { return readDataMap("secrets.json").empty(); }},
        {"drafts.json", "[not json", [] { return DraftStore::load("/r").empty(); }},
        {"script_vars.json", "[1, 2]", [] { return ScriptVarsStore::load("/r").first.empty(); }},
        {"flow_scenarios.json", "\xff\xfe{", [] { return FlowScenariosStore::load("/r").empty(); }},
        {"history.json", "{\"not\": \"a list\"}", [] { return HistoryStore::load().empty(); }},
    };
    for (const Case& c : cases) {
        writeTextFile(file(c.name), c.text);
        EXPECT_TRUE(c.readsEmpty()) << c.name;
        const auto copies = setAsideCopies(data.dataDir(), c.name);
        ASSERT_EQ(copies.size(), 1u) << c.name;
        // The copy must hold the same bytes, since it is all that is left of the user's data once
        // the original name is free.
        EXPECT_EQ(readTextFile(copies[0]), c.text) << c.name;
        EXPECT_FALSE(fileExists(file(c.name))) << c.name;
        // Taking the alerts also empties the list, so each round sees just its own; otherwise the
        // second round would find two.
        const auto alerts = DataFiles::takeAlerts();
        ASSERT_EQ(alerts.size(), 1u) << c.name;
        EXPECT_EQ(alerts[0].file, file(c.name));
        EXPECT_EQ(alerts[0].setAsideAs, copies[0]);
    }
    // The next save starts a fresh file beside the copy, and the copy stays as it was.
    ASSERT_TRUE(DraftStore::save("/r", {Json::object()}));
    EXPECT_EQ(DraftStore::load("/r").size(), 1u);
    EXPECT_EQ(setAsideCopies(data.dataDir(), "drafts.json").size(), 1u);

    // A second broken file in the same second gets a name of its own.
    writeTextFile(file("drafts.json"), "{");
    EXPECT_TRUE(DraftStore::load("/r").empty());
    // If both copies had the same name the second would replace the first, and the count would
    // stay 1.
    EXPECT_EQ(setAsideCopies(data.dataDir(), "drafts.json").size(), 2u);

    // Empty files hold nothing to keep; a missing file is no alert either.
    writeTextFile(file("script_vars.json"), "  \n");
    EXPECT_TRUE(ScriptVarsStore::load("/r").first.empty());
    // A file of blanks stays where it is, unlike the broken ones above.
    EXPECT_TRUE(fileExists(file("script_vars.json")));
    (void)DataFiles::takeAlerts();
    // The table moved flow_scenarios.json aside and nothing has written it since, so this reads a
    // missing file. Earlier alerts were taken just above, so one found here would come from this
    // read.
    EXPECT_TRUE(FlowScenariosStore::load("/other").empty());
    EXPECT_TRUE(DataFiles::takeAlerts().empty());
}

TEST_F(UserStoresTest, BrokenVaultFileIsNotEmptiedIntoTheKeychain) {
    // The keychain works here, so a load would normally move the file into it. Text cut off before
    // its closing brace must be set aside instead.
    writeTextFile(file("vault.json"), "{\"apiKey\": \"v1\",");
    EXPECT_TRUE(runTask(VaultStore::load()).empty());
    const auto copies = setAsideCopies(data.dataDir(), "vault.json");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readTextFile(copies[0]), "{\"apiKey\": \"v1\",");
    // No item at all, not even an empty vault: one stored here could pass for the user's real
    // vault on the next load.
    EXPECT_EQ(keychain.items.count("tolvex_vault"), 0u);
}

TEST_F(UserStoresTest, TheDataFolderIsOwnerOnly) {
    // Made fresh: no one else may list it, not even for a moment.
    EXPECT_EQ(fileMode(ensureAppDataDir()), 0700);
    // One an older version made wider is narrowed.
    ::chmod(data.dataDir().c_str(), 0755);
    // The call must also correct a folder that already exists, from 0755 to 0700, and not only set
    // the mode when it creates one.
    ensureAppDataDir();
    EXPECT_EQ(fileMode(data.dataDir()), 0700);
    // Its parents keep the usual permissions.
    EXPECT_NE(fileMode(data.dataParent()) & 0055, 0);
}

}  // namespace
