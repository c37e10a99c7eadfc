/*
 * Drives the vault features of AppState against real files in a temporary workspace: the encrypted
 * team vault, the local vault and external secret sources fetched over HTTP. A fixture opens the
 * workspace before the test body, then asynchronous calls are run to their end and their outcome
 * compared with the file on disk, the keychain items and the state's own view. A derived fixture
 * adds a loopback server and has to write its source declarations before the workspace opens,
 * because opening is what loads them. The last test stores many kinds of secret, commits the
 * workspace to git and searches the tracked files for their values.
 */
#include <gtest/gtest.h>

#include <QProcess>

#include <atomic>
#include <cstdio>

#include "core/json.h"
#include "core/team_vault.h"
#include "services/secret_managers/secret_resolver.h"
#include "services/storage/vault_stores.h"
#include "state/app_state.h"
#include "support/app_state_access.h"
#include "support/fake_clock.h"
#include "support/git_fixture.h"
#include "support/loopback_server.h"
#include "support/memory_keychain.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"

using namespace tolvex;
using test::readTextFile;
using test::runTask;
using test::writeTextFile;

namespace {

// Decrypts the file text without going through AppState, so a check on disk does not rest on what
// the state holds in memory. A TeamVaultError, such as the one for a wrong password, becomes
// nullopt; an empty vault gives an empty map, which compares unequal to nullopt.
std::optional<VarMap> openWith(const std::string& text, const std::string& password) {
    try {
        return teamVaultAbrir(text, password).result().mapa;
    } catch (const TeamVaultError&) {
        return std::nullopt;
    }
}

// Members are built in declaration order and destroyed in reverse, so the state must stay last:
// the data directory, clock and keychain exist before it and outlive it.
class AppStateVaultsTest : public ::testing::Test {
protected:
    void SetUp() override { runTask(state.openWorkspace(ws.path())); }

    std::string vaultFile() const { return ws.file("team_vault.json"); }
    // The item name comes from the workspace path, so a password is remembered per workspace.
    std::string rememberedItem() const { return TeamVaultStore::pwKey(ws.path()); }

    test::TempDataDir data;
    test::FakeClock clock;
    test::MemoryKeychain keychain;
    test::TempWorkspace ws;
    AppState state;
};

TEST_F(AppStateVaultsTest, TeamVaultCreateSaveLockUnlockAndRekey) {
    EXPECT_FALSE(state.teamVaultExiste());
    EXPECT_FALSE(state.teamVaultAbierto());
    // With no file there is nothing to check a password against, so both calls report the missing
    // file.
    EXPECT_EQ(runTask(state.unlockTeamVault("pw", false)), "sinArchivo");
    EXPECT_EQ(runTask(state.changeTeamVaultPassword("pw", "x")), "sinArchivo");

    // A local mirror of the state's counter: "++tick" expects exactly one step since the last
    // check, plain "tick" expects none. From a start of t, create gives t+1, lock t+2, unlock t+3
    // and rekey t+4; saves and refused calls add nothing.
    int tick = state.teamVaultTick();
    EXPECT_TRUE(runTask(state.createTeamVault("pw")));
    EXPECT_TRUE(state.teamVaultExiste());
    EXPECT_TRUE(state.teamVaultAbierto());
    EXPECT_EQ(state.teamVaultTick(), ++tick);
    EXPECT_EQ(openWith(readTextFile(vaultFile()), "pw"), VarMap{});

    // A second create leaves the existing vault alone, and says so.
    const std::string created = readTextFile(vaultFile());
    const Status again = runTask(state.createTeamVault("other"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "existe");
    EXPECT_EQ(readTextFile(vaultFile()), created);
    EXPECT_EQ(state.teamVaultTick(), tick);

    EXPECT_TRUE(runTask(state.saveTeamVault({{"db", "s3cret"}})));
    EXPECT_EQ(state.teamVaultTick(), tick);
    EXPECT_EQ(openWith(readTextFile(vaultFile()), "pw"), (VarMap{{"db", "s3cret"}}));
    // The value must not be readable in the file, even though decrypting it gives the value back.
    EXPECT_EQ(readTextFile(vaultFile()).find("s3cret"), std::string::npos);

    state.lockTeamVault();
    EXPECT_FALSE(state.teamVaultAbierto());
    EXPECT_TRUE(state.teamVault().empty());
    EXPECT_EQ(state.teamVaultTick(), ++tick);
    // Saving to a locked vault reports success but touches neither file nor memory. If it wrote,
    // {"lost": "x"} would replace the stored "db" entry.
    const std::string locked = readTextFile(vaultFile());
    EXPECT_TRUE(runTask(state.saveTeamVault({{"lost", "x"}})));
    EXPECT_EQ(readTextFile(vaultFile()), locked);
    EXPECT_TRUE(state.teamVault().empty());

    EXPECT_EQ(runTask(state.unlockTeamVault("wrong", false)), "password");
    EXPECT_FALSE(state.teamVaultAbierto());
    EXPECT_EQ(runTask(state.unlockTeamVault("pw", false)), std::nullopt);
    EXPECT_EQ(state.teamVault(), (VarMap{{"db", "s3cret"}}));
    EXPECT_EQ(state.teamVaultTick(), ++tick);
    // Unlocking with the second argument false leaves no password behind in the keychain.
    EXPECT_TRUE(keychain.items.empty());

    // The old password is checked again although the vault is already open, and a refusal leaves
    // the file byte for byte as it was.
    EXPECT_EQ(runTask(state.changeTeamVaultPassword("wrong", "new")), "password");
    EXPECT_EQ(readTextFile(vaultFile()), locked);
    EXPECT_EQ(runTask(state.changeTeamVaultPassword("pw", "new")), std::nullopt);
    EXPECT_EQ(state.teamVaultTick(), ++tick);
    // A rekey keeps the entries and shuts out the old password at once.
    EXPECT_EQ(openWith(readTextFile(vaultFile()), "new"), (VarMap{{"db", "s3cret"}}));
    EXPECT_EQ(openWith(readTextFile(vaultFile()), "pw"), std::nullopt);
    // Nothing was remembered, so nothing is stored now.
    EXPECT_TRUE(keychain.items.empty());
}

TEST_F(AppStateVaultsTest, UnreadableAndForeignEnvelopesGiveTheirCodes) {
    // The file is written behind the state's back, so a reload is needed to notice it. Existence
    // says nothing about content: text that is no envelope still counts as a vault, and the fault
    // shows on unlocking.
    writeTextFile(vaultFile(), "not a vault");
    runTask(state.reloadWorkspace());
    EXPECT_TRUE(state.teamVaultExiste());
    EXPECT_FALSE(state.teamVaultAbierto());
    EXPECT_EQ(runTask(state.unlockTeamVault("pw", true)), "formato");
    // The unlock asked to remember the password, but a failed one stores nothing.
    EXPECT_TRUE(keychain.items.empty());

    // A valid envelope made with the very password used below, altered in its "v" field alone, so
    // the refusal can come from neither the password nor the JSON. No reload follows the write,
    // which shows that unlocking reads the file itself.
    Json envelope = Json::parse(teamVaultCifrar(teamVaultDerivar("pw", 1000).result(), {}).result());
    envelope["v"] = 2;
    writeTextFile(vaultFile(), prettyJson(envelope));
    EXPECT_EQ(runTask(state.unlockTeamVault("pw", false)), "version");
    EXPECT_EQ(runTask(state.changeTeamVaultPassword("pw", "x")), "version");
}

TEST_F(AppStateVaultsTest, ARememberedPasswordOpensTheVaultOnEveryLoad) {
    ASSERT_TRUE(runTask(state.createTeamVault("pw")));
    ASSERT_TRUE(runTask(state.saveTeamVault({{"k", "v"}})));
    // Creating the vault does not remember its password. It has to be locked and unlocked with the
    // flag set for the keychain item to appear.
    state.lockTeamVault();
    EXPECT_EQ(runTask(state.unlockTeamVault("pw", true)), std::nullopt);
    EXPECT_EQ(keychain.items.at(rememberedItem()), "pw");

    // Locked by hand, the vault opens again at the next load.
    state.lockTeamVault();
    // Locking drops the open map but not the keychain item, so the reload finds the password
    // again.
    runTask(state.reloadWorkspace());
    EXPECT_TRUE(state.teamVaultAbierto());
    EXPECT_EQ(state.teamVault(), (VarMap{{"k", "v"}}));

    {
        // A second AppState shares the disk and the keychain but none of the first one's memory,
        // so the stored item alone must open the vault.
        AppState fresh;
        runTask(fresh.openWorkspace(ws.path()));
        EXPECT_TRUE(fresh.teamVaultAbierto());
    }

    // A new password replaces the remembered one.
    EXPECT_EQ(runTask(state.changeTeamVaultPassword("pw", "new")), std::nullopt);
    // Rekeying updates an item that exists; without one, as in the first test, it creates none.
    EXPECT_EQ(keychain.items.at(rememberedItem()), "new");

    runTask(state.forgetTeamVaultPassword());
    // Forgetting removes the stored item and leaves the open vault open. The effect appears at the
    // next fresh open, which finds the file but stays locked until a password is given.
    EXPECT_FALSE(keychain.items.count(rememberedItem()));
    EXPECT_TRUE(state.teamVaultAbierto());

    AppState fresh;
    runTask(fresh.openWorkspace(ws.path()));
    EXPECT_TRUE(fresh.teamVaultExiste());
    EXPECT_FALSE(fresh.teamVaultAbierto());
    EXPECT_EQ(runTask(fresh.unlockTeamVault("new", false)), std::nullopt);
}

TEST_F(AppStateVaultsTest, AWrongRememberedPasswordLeavesTheVaultLockedQuietly) {
    ASSERT_TRUE(runTask(state.createTeamVault("pw")));
    // Planted directly so that item and file disagree. The check needs a fresh AppState, since the
    // first one already has its vault open.
    keychain.items[rememberedItem()] = "stale";
    AppState fresh;
    runTask(fresh.openWorkspace(ws.path()));
    EXPECT_TRUE(fresh.teamVaultExiste());
    EXPECT_FALSE(fresh.teamVaultAbierto());
    // A stale password is no reason to disturb the user at startup: no notice is queued.
    EXPECT_FALSE(fresh.takeStartupNotice());
}

TEST_F(AppStateVaultsTest, ThePasswordHeldInMemoryOpensTheNextWorkspaceOfTheSameRoot) {
    ASSERT_TRUE(runTask(state.createTeamVault("pw")));
    // A second workspace under the root whose vault shares the password.
    writeTextFile(ws.file("team/environments/dev.json"), prettyJson(Json{{"id", "e-1"}, {"name", "dev"}}));
    // Encrypted here rather than through the state, so the password text is what links the two
    // vaults. The different entry, "t", tells which of them is open.
    writeTextFile(ws.file("team/team_vault.json"),
                  teamVaultCifrar(teamVaultDerivar("pw", 1000).result(), {{"t", "1"}}).result());
    runTask(state.openWorkspace(ws.path()));  // discovers "team"; a new open forgets the password
    EXPECT_FALSE(state.teamVaultAbierto());
    // Unlocked without remembering, so the keychain cannot be what opens the vault after the
    // switch.
    ASSERT_EQ(runTask(state.unlockTeamVault("pw", false)), std::nullopt);

    // Switching within the root keeps the password in memory, whereas openWorkspace above dropped
    // it.
    runTask(state.switchWorkspace(ws.file("team")));
    EXPECT_TRUE(state.teamVaultAbierto());
    EXPECT_EQ(state.teamVault(), (VarMap{{"t", "1"}}));
}

TEST_F(AppStateVaultsTest, LocalVaultIsStoredAndWinsInTheEffectiveMap) {
    EXPECT_TRUE(runTask(state.saveVault({{"shared", "local"}, {"mine", "1"}})));
    // Read back through the store itself, so the check does not depend on the state's copy.
    EXPECT_EQ(runTask(VaultStore::load()),
              (std::map<std::string, std::string>{{"mine", "1"}, {"shared", "local"}}));
    ASSERT_TRUE(runTask(state.createTeamVault("pw")));
    ASSERT_TRUE(runTask(state.saveTeamVault({{"shared", "team"}, {"t", "2"}})));
    // The local map gives "mine" and "shared", the team map "shared" and "t". The union has three
    // keys, and the one in both takes the local value.
    EXPECT_EQ(state.vaultEfectivo(), (VarMap{{"mine", "1"}, {"shared", "local"}, {"t", "2"}}));

    // With the keychain gone the vault falls back to its owner-only file.
    keychain.failing = true;
    // Saving still succeeds when the keychain fails, and the given map replaces the previous one
    // whole: "shared" and "mine" are gone afterwards.
    EXPECT_TRUE(runTask(state.saveVault({{"a", "b"}})));
    EXPECT_EQ(test::fileMode(data.dataDir() + "/vault.json"), 0600);
    EXPECT_EQ(state.vault(), (std::map<std::string, std::string>{{"a", "b"}}));
}

// A HashiCorp stand-in counting its calls.
class ExternalSourcesTest : public AppStateVaultsTest {
protected:
    // The order matters: the port is known once the server has started, the sources file needs
    // that port, and the base SetUp opens the workspace that reads the file.
    void SetUp() override {
        qputenv("VAULT_TOKEN", "vt");
        server.server().Get(R"(/v1/secret/data/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
            // Counted before the checks, so refused requests count too. The handler runs on a
            // server thread while the test reads the counter, hence the atomic.
            ++calls;
            // Anything but the secret "db" with the expected token gets a 404. Its body has two
            // lines so that a test can see that the error text keeps just the first.
            if (req.matches[1] != "db" || req.get_header_value("X-Vault-Token") != "vt") {
                res.status = 404;
                res.set_content("not found\nat all", "text/plain");
                return;
            }
            res.set_content(R"({"data":{"data":{"password":"p","user":"u"}}})", "application/json");
        });
        ASSERT_TRUE(server.start());
        writeSources("http://127.0.0.1:" + std::to_string(server.port()));
        AppStateVaultsTest::SetUp();
    }
    // The variable belongs to the whole process and would otherwise stay set for later tests.
    void TearDown() override { qunsetenv("VAULT_TOKEN"); }

    // One usable declaration and one without an id, so a load yields a source and an error side by
    // side.
    void writeSources(const std::string& url) {
        writeTextFile(ws.file("vault_sources.json"),
                      prettyJson(Json{{"sources", {{{"id", "hv"}, {"type", "hashicorp"}, {"url", url}}, {{"type", "aws"}}}}}));
    }
    // Resolves the external references of a request holding just this URL, plus the given
    // environment. The result is nullopt when the send may go on, otherwise the text that blocks
    // it.
    std::optional<std::string> prefetch(const std::string& url, const VarMap& environment = {}) {
        RequestData request;
        request.url = url;
        return runTask(test::AppStateAccess::prefetchSecretosExternos(state, request, environment, {}, {}));
    }

    test::LoopbackServer server;
    std::atomic<int> calls{0};
};

TEST_F(ExternalSourcesTest, SourcesLoadWithTheWorkspaceAndFeedTheEffectiveMap) {
    // A bad entry is reported with its JSON and skipped; it does not take the valid one down with
    // it.
    ASSERT_EQ(state.vaultSources().size(), 1u);
    EXPECT_EQ(state.vaultSourceErrors(), (std::vector<std::string>{R"(source sin id válido (sin "/" ni "#"): {"type":"aws"})"}));

    EXPECT_EQ(prefetch("https://api/{{vault:hv/db#password}}"), std::nullopt);
    // The repeated reference is answered from the cache, so the count stays at 1.
    EXPECT_EQ(prefetch("https://api/{{vault:hv/db#password}}"), std::nullopt);
    EXPECT_EQ(calls, 1);
    // The URL holds no reference, yet the environment's values are searched as well. "#user" sits
    // in the same secret as "#password" but costs a second call, because the cache is keyed by the
    // whole reference.
    EXPECT_EQ(prefetch("https://api/", {{"token", "{{vault:hv/db#user}}"}}), std::nullopt);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(state.vaultEfectivo(), (VarMap{{"hv/db#password", "p"}, {"hv/db#user", "u"}}));

    // The local vault wins over an external value of the same key.
    ASSERT_TRUE(runTask(state.saveVault({{"hv/db#user", "mine"}})));
    EXPECT_EQ(state.vaultEfectivo().at("hv/db#user"), "mine");

    // References to undeclared sources are left to the other vaults.
    EXPECT_EQ(prefetch("{{vault:other/x}} {{vault:plain}}"), std::nullopt);
    EXPECT_EQ(calls, 2);
}

TEST_F(ExternalSourcesTest, AnUnresolvableSecretBlocksTheSendWithItsText) {
    // One of two references fails, so the text counts 1 and names that one alone.
    EXPECT_EQ(prefetch("{{vault:hv/db#password}} {{vault:hv/nope}}"),
              "No se pudieron resolver 1 secreto(s) externos:\n  · vault:hv/nope — HTTP 404: not found");
    // The value that did resolve stays cached.
    EXPECT_EQ(state.secretResolver().cache(), (VarMap{{"hv/db#password", "p"}}));
}

TEST_F(ExternalSourcesTest, ReloadingTheSourcesFetchesAgain) {
    EXPECT_EQ(prefetch("{{vault:hv/db#password}}"), std::nullopt);
    // Empties the cache, so the same reference must go to the server again and the count reaches
    // 2.
    state.recargarSecretosExternos();
    EXPECT_TRUE(state.secretResolver().cache().empty());
    EXPECT_EQ(prefetch("{{vault:hv/db#password}}"), std::nullopt);
    EXPECT_EQ(calls, 2);

    // A workspace reload reads the declarations again as well.
    writeTextFile(ws.file("vault_sources.json"), "{}");
    // With no source declared, "hv" is an unknown prefix: the reference is neither fetched nor a
    // reason to block, and the count stays at 2.
    runTask(state.reloadWorkspace());
    EXPECT_TRUE(state.vaultSources().empty());
    EXPECT_TRUE(state.secretResolver().cache().empty());
    EXPECT_EQ(prefetch("{{vault:hv/db#password}}"), std::nullopt);
    EXPECT_EQ(calls, 2);
}

TEST_F(ExternalSourcesTest, TheSampleFileIsWrittenOnlyWhenMissing) {
    const std::string before = readTextFile(ws.file("vault_sources.json"));
    EXPECT_EQ(state.crearVaultSourcesEjemplo(), ws.file("vault_sources.json"));
    EXPECT_EQ(readTextFile(ws.file("vault_sources.json")), before);

    std::remove(ws.file("vault_sources.json").c_str());
    EXPECT_EQ(state.crearVaultSourcesEjemplo(), ws.file("vault_sources.json"));
    const Json sample = Json::parse(readTextFile(ws.file("vault_sources.json")));
    EXPECT_EQ(sample["sources"].size(), 3u);
    EXPECT_EQ(sample["sources"][0]["url"].get<std::string>().rfind("https://", 0), 0u);
    // No reload was asked for: creating the sample also loads it. The size is asserted because the
    // index below relies on it.
    ASSERT_EQ(state.vaultSources().size(), 3u);
    EXPECT_TRUE(state.vaultSourceErrors().empty());
    EXPECT_EQ(state.vaultSources()[2].opt("vault"), "mi-keyvault");

    // Without an open workspace there is no folder to write to, so no path comes back.
    AppState closed;
    EXPECT_EQ(closed.crearVaultSourcesEjemplo(), std::nullopt);
}

// The tracked files of the repository that hold the text (`git grep`); fails the test when git
// itself fails.
std::string vaultsTrackedFilesHolding(const std::string& repo, const std::string& text) {
    QProcess grep;
    grep.setWorkingDirectory(QString::fromStdString(repo));
    // "-F" matches the text literally, so dots and braces need no escaping, and "-l" prints file
    // names instead of lines.
    grep.start(QStringLiteral("git"), {QStringLiteral("grep"), QStringLiteral("-l"), QStringLiteral("-F"),
                                       QStringLiteral("-e"), QString::fromStdString(text)});
    grep.waitForFinished(30000);
    // git grep exits with 0 on a match and 1 on none; both are answers here, and other codes are
    // errors.
    EXPECT_TRUE(grep.exitCode() == 0 || grep.exitCode() == 1) << grep.readAllStandardError().toStdString();
    return grep.readAllStandardOutput().trimmed().toStdString();
}

TEST_F(AppStateVaultsTest, NoKindOfSecretReachesTheTrackedFiles) {
    test::setGitIdentity();
    test::git(ws.path(), {"init", "-q"});

    // Every kind of secret the application keeps, each stored the way the application stores it.
    Environment env;
    // The secret values in this test start with "sv-" and differ from one another, so a hit points
    // to the kind that leaked. Plain values such as "prod.test" must stay in the files and serve
    // as controls.
    env.id = "env-secrets";
    env.name = "prod";
    env.values = {EnvVar{"password", "sv-env-variable", true, true}, EnvVar{"host", "prod.test", true, false}};
    ASSERT_TRUE(state.saveEnvironment(env));
    ASSERT_TRUE(state.saveGlobals({EnvVar{"token", "sv-global", true, true}}));

    auto added = state.addCollection("API");
    ASSERT_TRUE(added);
    Collection& api = **added;
    KeyValue var{"apiKey", "sv-collection-variable"};
    var.setSecret(true);
    api.variables = {var};
    // One record mixes both kinds: "clientId" is expected in the tracked files, the client secret,
    // password and tokens are not.
    Auth oauth;
    oauth.type = "oauth2";
    oauth.setParam("accessTokenUrl", "https://idp.test/token");
    oauth.setParam("clientId", "tolvex-client");
    oauth.setParam("clientSecret", "sv-client-secret");
    oauth.setParam("grant_type", "password");
    oauth.setParam("password", "sv-grant-password");
    oauth.setParam("accessToken", "sv-access-token");
    oauth.setParam("refreshToken", "sv-refresh-token");
    api.auth = oauth;
    RequestData call;
    call.url = "https://api.test/:tenant";
    KeyValue header{"X-Api-Key", "sv-secret-header"};
    header.setSecret(true);
    KeyValue tenant{"tenant", "sv-path-variable"};
    tenant.setSecret(true);
    KeyValue field{"client_secret", "sv-form-field"};
    field.setSecret(true);
    call.headers = {header, KeyValue{"Accept", "application/json"}};
    call.pathVars = {tenant};
    call.body.mode = "formdata";
    call.body.formdata = {field};
    api.items.push_back(Item::newRequest("Call", call));
    // Authorisation values typed into the Authorization page; a reference stays in the file.
    const auto typedAuth = [](const char* type, std::vector<std::pair<const char*, const char*>> params) {
        // Unlike the variables and headers above, these values are never marked as secret by the
        // test; they have to be kept out of the files all the same.
        RequestData r;
        r.url = "https://api.test/typed";
        r.auth.type = type;
        for (const auto& [k, v] : params) r.auth.setParam(k, v);
        return r;
    };
    // The order counts, as the checks at the end go by position: 0 is "Call", 1 "Bearer", 2 "Key",
    // 3 "Basic", 4 "OAuth1" and 5 "Shared".
    api.items.push_back(Item::newRequest("Bearer", typedAuth("bearer", {{"token", "sv-bearer-token"}})));
    api.items.push_back(Item::newRequest("Key", typedAuth("apikey", {{"key", "X-Key"}, {"value", "sv-api-key"}})));
    api.items.push_back(Item::newRequest("Basic", typedAuth("basic", {{"username", "me"}, {"password", "sv-basic"}})));
    api.items.push_back(Item::newRequest(
        "OAuth1", typedAuth("oauth1", {{"consumerSecret", "sv-consumer-secret"}, {"tokenSecret", "sv-token-secret"}})));
    api.items.push_back(Item::newRequest("Shared", typedAuth("bearer", {{"token", "{{sharedToken}}"}})));
    ASSERT_TRUE(state.saveCollection(api));
    // A token typed later and saved on its own, from its tab, goes the same way.
    auto tab = state.openRequest(api, api.items.at(1));
    ASSERT_NE(tab, nullptr);
    // Replaces the token already saved with the collection. Both are searched for later, so
    // neither the old nor the new one may remain in a file.
    tab->update([](RequestData& r) { r.auth.setParam("token", "sv-bearer-edited"); });
    ASSERT_TRUE(state.saveTab(*tab));

    ASSERT_TRUE(runTask(state.saveVault({{"db", "sv-local-vault"}})));
    keychain.failing = true;  // the local vault's fallback file
    ASSERT_TRUE(runTask(state.saveVault({{"db", "sv-local-vault-fallback"}})));
    // The keychain works again before the remaining stores are written.
    keychain.failing = false;
    ASSERT_TRUE(runTask(state.createTeamVault("sv-team-password")));
    ASSERT_TRUE(runTask(state.saveTeamVault({{"db", "sv-team-vault"}})));
    ASSERT_TRUE(ConnectionStore::save(false, true, ws.path(), "https://git.test/team.git", "sv-git-token", "me"));
    ASSERT_TRUE(ScriptVarsStore::save(ws.path(), {{api.id, {{"session", "sv-script-variable"}}}}, {}));

    // Stages whatever the saves left in the workspace and git does not ignore, so a secret in an
    // unexpected file is found too.
    test::git(ws.path(), {"add", "-A"});
    test::git(ws.path(), {"commit", "-q", "-m", "everything"});
    // The scan reaches the files that hold the rest of each record.
    EXPECT_NE(vaultsTrackedFilesHolding(ws.path(), "prod.test"), "");
    EXPECT_NE(vaultsTrackedFilesHolding(ws.path(), "tolvex-client"), "");
    EXPECT_NE(vaultsTrackedFilesHolding(ws.path(), "X-Api-Key"), "");
    // The encrypted vault is meant to be tracked; the loop below shows that its entry and password
    // cannot be read there.
    EXPECT_EQ(test::git(ws.path(), {"ls-files", "team_vault.json"}), "team_vault.json");
    for (const char* secret : {"sv-env-variable", "sv-global", "sv-collection-variable", "sv-client-secret",
                               "sv-grant-password", "sv-access-token", "sv-refresh-token", "sv-secret-header",
                               "sv-path-variable", "sv-form-field", "sv-local-vault", "sv-team-vault",
                               "sv-team-password", "sv-git-token", "sv-script-variable", "sv-bearer-token",
                               "sv-bearer-edited", "sv-api-key", "sv-basic", "sv-consumer-secret",
                               "sv-token-secret"}) {
        // The search matches substrings, so "sv-local-vault" also finds "sv-local-vault-fallback".
        EXPECT_EQ(vaultsTrackedFilesHolding(ws.path(), secret), "") << secret;
    }
    EXPECT_NE(vaultsTrackedFilesHolding(ws.path(), "{{sharedToken}}"), "");

    // Opened again, the request has its secret values back.
    AppState again;
    // A new AppState has no memory of the values, so they must be joined back from where they were
    // kept outside the tracked files.
    runTask(again.openWorkspace(ws.path()));
    const Collection* back = again.findCollection(api.id);
    ASSERT_NE(back, nullptr);
    const RequestData& request = *back->items.at(0).request;
    EXPECT_EQ(request.headers.at(0).value, "sv-secret-header");
    EXPECT_EQ(request.pathVars.at(0).value, "sv-path-variable");
    EXPECT_EQ(request.body.formdata.at(0).value, "sv-form-field");
    EXPECT_EQ(back->auth.param("clientSecret"), "sv-client-secret");
    const auto authAt = [&](size_t i) { return back->items.at(i).request->auth; };
    EXPECT_EQ(authAt(1).param("token"), "sv-bearer-edited");
    EXPECT_EQ(authAt(2).param("value"), "sv-api-key");
    EXPECT_EQ(authAt(2).param("key"), "X-Key");
    EXPECT_EQ(authAt(3).param("password"), "sv-basic");
    EXPECT_EQ(authAt(4).param("consumerSecret"), "sv-consumer-secret");
    EXPECT_EQ(authAt(4).param("tokenSecret"), "sv-token-secret");
    EXPECT_EQ(authAt(5).param("token"), "{{sharedToken}}");
}

}  // namespace
