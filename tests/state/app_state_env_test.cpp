// Environments, globals and secret masking of the application state: environment kinds, the
// per-collection memory of the selection, saving and deleting environments on disk, where
// setVariableValue writes, and what masking hides.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include <functional>

#include "l10n/strings.h"
#include "services/storage/app_config.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "support/app_state_access.h"
#include "support/expect_ok.h"
#include "support/fake_clock.h"
#include "support/memory_keychain.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"

using namespace tolvex;
using tolvex::test::ok;

namespace {

const std::string kMask = AppState::kSecretMask;

EnvVar var(std::string key, std::string value, bool enabled = true, bool secret = false) {
    return EnvVar{std::move(key), std::move(value), enabled, secret};
}

KeyValue row(std::string key, std::string value, bool disabled = false, std::string type = "text") {
    KeyValue r;
    r.key = std::move(key);
    r.value = std::move(value);
    r.disabled = disabled;
    r.type = std::move(type);
    return r;
}

const Environment* envById(const std::vector<Environment>& list, const std::string& id) {
    for (const Environment& e : list)
        if (e.id == id) return &e;
    return nullptr;
}

}  // namespace

TEST(EnvKind, NamesAndStoredKinds) {
    const std::pair<std::optional<std::string>, std::optional<std::string>> names[] = {
        {"Production", "prod"}, {"QA-1", "qa"},     {"staging", "qa"},   {"UAT", "qa"},
        {"test", "qa"},         {"Dev", "dev"},     {"localhost", "dev"}, {"Demo", std::nullopt},
        {"preprod", "prod"},    {"localtest", "qa"}, {std::nullopt, std::nullopt},
    };
    for (const auto& [name, kind] : names) {
        SCOPED_TRACE(name.value_or("(none)"));
        EXPECT_EQ(AppState::envKind(name), kind);
    }

    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::optional<std::string> effective;
    };
    const Case stored[] = {
        {"prod-copy", "none", std::nullopt},
        {"sandbox", "prod", "prod"},
        {"staging", std::nullopt, "qa"},
        {"Demo", "dev", "dev"},
    };
    for (const Case& c : stored) {
        SCOPED_TRACE(c.name);
        Environment env;
        env.name = c.name;
        env.kind = c.stored;
        EXPECT_EQ(AppState::effectiveEnvKind(env), c.effective);
    }
}

class EnvOps : public ::testing::Test {
protected:
    void SetUp() override {
        setStringsLocale("en");
        clock.advance(10'000);
        collection.id = "c-shop";
        collection.name = "Shop";
        Item ping = Item::newRequest("Ping", RequestData{});
        ping.id = "r-ping";
        collection.items.push_back(ping);
        dev.id = "e-dev";
        dev.name = "dev";
        prod.id = "e-prod";
        prod.name = "Production";
    }
    void TearDown() override { setStringsLocale("es"); }

    // The collection and both environments on disk, opened through the state.
    void open() {
        Storage::resetDiskCache();  // every test saves with the same ids
        ASSERT_TRUE(Storage::ensureLayout(root.path()));
        ASSERT_TRUE(Storage::saveCollection(root.path(), collection));
        ASSERT_TRUE(Storage::saveEnvironment(root.path(), dev));
        ASSERT_TRUE(Storage::saveEnvironment(root.path(), prod));
        Storage::resetDiskCache();
        test::runTask(state.openWorkspace(root.path()));
    }
    // The same without files: the model as a loaded workspace would hold it.
    void inMemory() {
        Workspace ws;
        ws.path = root.path();
        ws.collections.push_back(collection);
        state.workspaceState().setWorkspace(std::move(ws));
        state.setEnvironments({dev, prod});
    }
    Collection& live() { return state.collections().at(0); }
    Environment& liveEnv(const std::string& id) {
        for (Environment& e : state.environments())
            if (e.id == id) return e;
        throw std::runtime_error("no environment " + id);
    }
    std::shared_ptr<RequestTab> activeRequestTab() {
        auto tab = std::make_shared<RequestTab>(state, collection.id, "r-ping", RequestData{});
        state.tabsState().append(tab);
        state.tabsState().setActiva(tab);
        return tab;
    }

    test::TempDataDir data;
    test::FakeClock clock;
    test::MemoryKeychain keychain;
    test::TempWorkspace root;
    Collection collection;
    Environment dev;
    Environment prod;
    AppState state;
};

TEST_F(EnvOps, MaskingHidesKnownSecretsAndTheirEncodedForms) {
    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl";
    // Secrets of an environment that is not selected count too.
    dev.values = {var("apiToken", "tok-abcdef"), var("pin", "abc", true, true), var("code", "wxyz", true, true),
                  var("phrase", "a b&c/d", true, true), var("off", "disabled-secret", false, true),
                  var("host", "api.example.test"), var("password", "{{ref}}")};
    collection.variables = {row("inner", "sekret", false, "secret"), row("outer", "sekret-plus-more", false, "secret"),
                            row("gone", "disabled-row", true, "secret")};
    inMemory();
    state.setGlobals({var("blob", jwt)});
    state.setVault({{"k", "vaultvalue1"}});
    state.notifyListeners();

    struct Case {
        std::string text;
        std::string masked;
    };
    const Case cases[] = {
        {"token=tok-abcdef;", "token=" + kMask + ";"},
        {"pin abc", "pin abc"},  // three characters: never masked
        {"code wxyz", "code " + kMask},
        {"basic d3h5eg==", "basic " + kMask},  // Base64 of wxyz
        {"q=a%20b%26c%2Fd", "q=" + kMask},     // URI-encoded form
        {"raw a b&c/d!", "raw " + kMask + "!"},
        {"x sekret-plus-more y", "x " + kMask + " y"},  // the longer secret wins whole
        {"sekret,sekret", kMask + "," + kMask},
        {"SEKRET", "SEKRET"},
        {"disabled-secret disabled-row", "disabled-secret disabled-row"},
        {"https://api.example.test/{{ref}}", "https://api.example.test/{{ref}}"},
        {"Bearer " + jwt, "Bearer " + kMask},
        {"v=vaultvalue1", "v=" + kMask},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(state.maskSecretText(c.text), c.masked);
    }

    // A secret announced later is masked from the next version on.
    state.setGlobals({var("blob", jwt), var("newpass", "brand-new-secret")});
    state.envState().notifyListeners();
    EXPECT_EQ(state.maskSecretText("p=brand-new-secret"), "p=" + kMask);
}

TEST_F(EnvOps, ManySecretsAreAllMasked) {
    // Enough values to strain a single pattern; every one must still be hidden.
    for (int i = 0; i < 4000; ++i)
        dev.values.push_back(var("k" + std::to_string(i), "s3cr3t-value-number-" + std::to_string(100000 + i), true, true));
    inMemory();
    state.notifyListeners();
    EXPECT_EQ(state.maskSecretText("a s3cr3t-value-number-100000 b s3cr3t-value-number-103999 c"),
              "a " + kMask + " b " + kMask + " c");
    const std::string b64 = QByteArray("s3cr3t-value-number-102000").toBase64().toStdString();
    EXPECT_EQ(state.maskSecretText("[" + b64 + "]"), "[" + kMask + "]");
    EXPECT_EQ(state.maskSecretText("s3cr3t-value-number-99"), "s3cr3t-value-number-99");
}

// Too many secrets for one pattern is a known case, not a fault to repeat in the log at every
// change of state: at most one line for any number of rebuilds.
namespace {
std::vector<std::string> envOpsPatternLog;
void envOpsKeepPatternLog(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (message.contains(QStringLiteral("pattern")) || message.contains(QStringLiteral("too large")))
        envOpsPatternLog.push_back(message.toStdString());
}
}  // namespace

TEST_F(EnvOps, ManySecretsLogTheirFallbackAtMostOnce) {
    for (int i = 0; i < 4000; ++i)
        dev.values.push_back(var("k" + std::to_string(i), "s3cr3t-value-number-" + std::to_string(100000 + i), true, true));
    inMemory();
    envOpsPatternLog.clear();
    const QtMessageHandler previous = qInstallMessageHandler(envOpsKeepPatternLog);
    for (int round = 0; round < 5; ++round) {
        state.notifyListeners();
        EXPECT_EQ(state.maskSecretText("x s3cr3t-value-number-103000 y"), "x " + kMask + " y");
    }
    qInstallMessageHandler(previous);
    EXPECT_LE(envOpsPatternLog.size(), 1u);
}

TEST_F(EnvOps, MaskedScopeAndMaskedPreparation) {
    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl";
    dev.values = {var("token", "t-123456", true, true), var("apiKey", "plainkey99"), var("host", "api.test"),
                  var("off", "x", false)};
    collection.variables = {row("csec", "c-secret", true, "secret"), row("csec", "c-secret-2"), row("page", "1"),
                            row("blob", jwt)};
    inMemory();
    state.setSelectedEnv(&dev);
    state.setGlobals({var("gsec", "g-secret", true, true), var("gplain", "g")});
    test::AppStateAccess::scriptGlobals(state) = {{"sg", "script"}};
    state.setVault({{"k", "vaultvalue1"}});
    state.notifyListeners();

    const auto scope = test::AppStateAccess::maskedScope(state, live());
    struct Case {
        const char* name;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"token", kMask},  {"apiKey", kMask}, {"host", "api.test"}, {"off", std::nullopt},
        {"csec", kMask},   {"page", "1"},     {"blob", kMask},      {"gsec", kMask},
        {"gplain", "g"},   {"sg", std::nullopt}, {"vault:k", kMask},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scope->lookup(c.name), c.value);
    }

    RequestData request;
    request.url = "https://{{host}}/items";
    request.headers = {row("Authorization", "Bearer {{token}}"), row("X-Vault", "{{vault:k}}")};
    RequestTab tab(state, collection.id, "r-ping", request);
    const PreparedRequest masked = state.prepareForTab(tab, true);
    const PreparedRequest plain = state.prepareForTab(tab);
    const auto header = [](const PreparedRequest& p, const std::string& name) {
        for (const auto& [k, v] : p.headers)
            if (k == name) return v;
        return std::string();
    };
    EXPECT_EQ(masked.url, "https://api.test/items");
    EXPECT_EQ(header(masked, "Authorization"), "Bearer " + kMask);
    EXPECT_EQ(header(masked, "X-Vault"), kMask);
    EXPECT_EQ(header(plain, "Authorization"), "Bearer t-123456");
    EXPECT_EQ(header(plain, "X-Vault"), "vaultvalue1");
}

TEST_F(EnvOps, SecretKeys) {
    dev.values = {var("devsecret", "x", false, true), var("plain", "x")};
    prod.values = {var("prodsecret", "x", true, true)};
    collection.variables = {row("colsecret", "", true, "secret")};
    inMemory();
    state.setSelectedEnv(&dev);
    state.setGlobals({var("globalsecret", "x", true, true)});
    const std::pair<const char*, bool> cases[] = {
        {"vault:anything", true}, {"devsecret", true},   {"globalsecret", true}, {"colsecret", true},
        {"plain", false},         {"prodsecret", false}, {"unknown", false},
    };
    for (const auto& [name, secret] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(state.isSecretKey(name), secret);
    }
}

TEST_F(EnvOps, SelectionIsRememberedPerCollection) {
    inMemory();
    auto tab = activeRequestTab();
    state.selectEnvironment(&liveEnv("e-prod"));
    EXPECT_EQ(AppConfig::selectedEnvironmentId(), "e-prod");
    EXPECT_EQ(AppConfig::envForCollection("c-shop"), "e-prod");

    // Chosen with no request tab active: the collection's memory stays.
    state.tabsState().setActiva(nullptr);
    state.selectEnvironment(&liveEnv("e-dev"));
    EXPECT_EQ(state.selectedEnv()->id, "e-dev");
    EXPECT_EQ(AppConfig::envForCollection("c-shop"), "e-prod");

    const auto before = state.envState().changeCount();
    test::AppStateAccess::applyCollectionEnv(state, live());
    EXPECT_EQ(state.selectedEnv()->id, "e-prod");
    EXPECT_EQ(AppConfig::selectedEnvironmentId(), "e-prod");
    EXPECT_GT(state.envState().changeCount(), before);

    // None while a request tab is active forgets the collection's choice.
    state.tabsState().setActiva(tab);
    state.selectEnvironment(nullptr);
    EXPECT_EQ(state.selectedEnv(), nullptr);
    EXPECT_EQ(AppConfig::envForCollection("c-shop"), std::nullopt);
    test::AppStateAccess::applyCollectionEnv(state, live());
    EXPECT_EQ(state.selectedEnv(), nullptr);
}

TEST_F(EnvOps, TheSelectedEnvironmentComesBackWithTheWorkspace) {
    AppConfig::setSelectedEnvironmentId(std::string("e-prod"));
    open();
    ASSERT_NE(state.selectedEnv(), nullptr);
    EXPECT_EQ(state.selectedEnv()->id, "e-prod");

    // A remembered id that no environment has any more is forgotten.
    AppConfig::setSelectedEnvironmentId(std::string("e-gone"));
    test::runTask(state.reloadWorkspace());
    EXPECT_EQ(state.selectedEnv(), nullptr);
    EXPECT_EQ(AppConfig::selectedEnvironmentId(), std::nullopt);
}

TEST_F(EnvOps, SavingAnEnvironmentWritesItsFileAndKeepsOneEntryPerId) {
    open();
    Environment qa;
    qa.id = "e-qa";
    qa.name = "qa";
    qa.values = {var("password", "hunter22", true, true), var("host", "qa.test")};
    ok(state.saveEnvironment(qa));
    ASSERT_EQ(state.environments().size(), 3u);
    const Environment& saved = liveEnv("e-qa");
    ASSERT_TRUE(saved.path);
    const std::string text = test::readTextFile(*saved.path);
    EXPECT_EQ(text.find("hunter22"), std::string::npos) << "a secret value reached the workspace";
    EXPECT_NE(text.find("qa.test"), std::string::npos);
    EXPECT_TRUE(state.gitState().refreshPending());
    EXPECT_NE(envById(state.workspaceState().workspace()->environments, "e-qa"), nullptr);

    // An editor's copy, renamed and changed, replaces the environment and keeps its file.
    const std::string devPath = *liveEnv("e-dev").path;
    Environment edited = liveEnv("e-dev");
    edited.path.reset();
    edited.name = "renamed";
    edited.values = {var("host", "dev2.test")};
    ok(state.saveEnvironment(edited));
    EXPECT_EQ(state.environments().size(), 3u);
    EXPECT_EQ(liveEnv("e-dev").path, devPath);
    EXPECT_NE(test::readTextFile(devPath).find("dev2.test"), std::string::npos);
    const Workspace reread = Storage::load(root.path());
    ASSERT_EQ(reread.environments.size(), 3u);
    EXPECT_EQ(envById(reread.environments, "e-qa")->values.at(0).value, "hunter22");  // from the secret store

    AppState closed;
    ok(closed.saveEnvironment(qa));
    EXPECT_TRUE(closed.environments().empty());
}

TEST_F(EnvOps, DeletingTheSelectedEnvironmentAndUndoingIt) {
    dev.values = {var("host", "dev.test"), var("token", "abcd1234", true, true)};
    open();
    state.selectEnvironment(&liveEnv("e-dev"));
    const std::string file = *liveEnv("e-dev").path;
    const std::string bytes = test::readTextFile(file);
    state.tabsState().append(std::make_shared<EnvTab>(state, "e-dev"));
    state.tabsState().append(std::make_shared<EnvTab>(state, "e-prod"));

    UndoAction undo = ok(state.deleteEnvironment(liveEnv("e-dev")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
    EXPECT_EQ(state.selectedEnv(), nullptr);
    EXPECT_EQ(envById(state.environments(), "e-dev"), nullptr);
    ASSERT_EQ(state.tabs().size(), 1u);
    EXPECT_EQ(static_cast<const EnvTab&>(*state.tabs()[0]).environmentId, "e-prod");

    ASSERT_TRUE(undo);
    ok(undo());
    EXPECT_EQ(test::readTextFile(file), bytes);
    ASSERT_NE(envById(state.environments(), "e-dev"), nullptr);
    EXPECT_EQ(envById(state.environments(), "e-dev")->values.at(1).value, "abcd1234");
    EXPECT_EQ(state.selectedEnv(), nullptr);  // the selection is not restored
    ASSERT_NE(std::dynamic_pointer_cast<EnvTab>(state.activeTab()), nullptr);
    EXPECT_EQ(std::static_pointer_cast<EnvTab>(state.activeTab())->environmentId, "e-dev");
}

TEST_F(EnvOps, AFailedWriteLeavesEnvironmentsAndGlobalsAsTheyWere) {
    dev.values = {var("host", "dev.test")};
    open();
    ok(state.saveGlobals({var("base", "https://x.test")}));
    state.selectEnvironment(&liveEnv("e-dev"));
    const auto snapshot = [&] {
        std::string out;
        for (const Environment& e : state.environments()) out += e.toJson().dump() + "\n";
        for (const EnvVar& g : state.globals()) out += g.key + "=" + g.value + "\n";
        return out + live().toJson().dump();
    };
    struct Case {
        const char* what;
        std::string blocked;  // the file (or, for the collection, the folder) whose write fails
        std::function<std::string()> run;  // the error, or "(succeeded)"
    };
    const std::string devFile = *liveEnv("e-dev").path;
    const std::string globalsFile = Storage::globalsFile(root.path());
    const std::string collectionFolder = *live().path;
    const Case cases[] = {
        {"an editor's copy of an environment", devFile, [&] {
             Environment edited = liveEnv("e-dev");
             edited.values = {var("host", "other.test")};
             return test::errorOf(state.saveEnvironment(edited));
         }},
        {"a variable of the environment", devFile,
         [&] { return test::errorOf(state.setVariableValue(live(), "host", "NEW", "environment")); }},
        {"a new variable in the environment", devFile,
         [&] { return test::errorOf(state.setVariableValue(live(), "fresh", "NEW", "environment")); }},
        {"script changes of the environment", devFile,
         [&] { return test::errorOf(state._persistEnvChanges({{"host", "scripted"}, {"added", "1"}})); }},
        {"the globals", globalsFile, [&] { return test::errorOf(state.saveGlobals({var("other", "1")})); }},
        {"a global", globalsFile, [&] { return test::errorOf(state.setVariableValue(live(), "base", "NEW", "globals")); }},
        {"a new collection variable", collectionFolder,
         [&] { return test::errorOf(state.setVariableValue(live(), "fresh", "NEW", "collection")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = snapshot();
        const auto blocked = c.blocked == collectionFolder ? test::WriteBlock::folder(c.blocked)
                                                           : test::WriteBlock::file(c.blocked);
        EXPECT_NE(c.run(), "(succeeded)");
        EXPECT_EQ(snapshot(), before);
    }
    // Nothing that failed reached the files either.
    EXPECT_EQ(test::readTextFile(devFile).find("NEW"), std::string::npos);
    EXPECT_EQ(test::readTextFile(globalsFile).find("other"), std::string::npos);
}

TEST_F(EnvOps, SavingGlobalsKeepsSecretsOutOfTheWorkspace) {
    open();
    ok(state.saveGlobals({var("base", "https://x.test"), var("token", "tok-secret-1", true, true)}));
    EXPECT_EQ(state.globals().size(), 2u);
    const std::string text = test::readTextFile(Storage::globalsFile(root.path()));
    EXPECT_NE(text.find("https://x.test"), std::string::npos);
    EXPECT_EQ(text.find("tok-secret-1"), std::string::npos);
}

TEST_F(EnvOps, SetVariableValueWritesWhereTheNameLives) {
    struct Case {
        const char* what;
        std::string name;
        std::string createIn;
        bool selected;
        // Checks the state and the files after the write.
        std::function<void(AppState&, const std::string& root)> check;
    };
    const auto onDiskCollection = [](const std::string& w) { return Storage::load(w).collections.at(0); };
    const auto onDiskEnv = [](const std::string& w) { return *envById(Storage::load(w).environments, "e-dev"); };
    const Case cases[] = {
        {"environment: the enabled row of the selected environment", "evar", "globals", true,
         [&](AppState&, const std::string& w) {
             const Environment e = onDiskEnv(w);
             EXPECT_EQ(e.values.at(0).value, "e0");
             EXPECT_EQ(e.values.at(1).value, "NEW");
         }},
        {"collection: the row that is not disabled", "cvar", "environment", true,
         [&](AppState&, const std::string& w) {
             const Collection c = onDiskCollection(w);
             EXPECT_EQ(c.variables.at(0).value, "c0");
             EXPECT_EQ(c.variables.at(1).value, "NEW");
         }},
        {"globals: the enabled global", "gvar", "environment", true,
         [&](AppState&, const std::string& w) {
             const auto g = Storage::loadGlobals(w);
             EXPECT_EQ(g.at(0).value, "g0");
             EXPECT_EQ(g.at(1).value, "NEW");
         }},
        {"created in the collection", "fresh", "collection", true,
         [&](AppState&, const std::string& w) {
             const Collection onDisk = onDiskCollection(w);
             const KeyValue& r = onDisk.variables.back();
             EXPECT_EQ(r.key, "fresh");
             EXPECT_EQ(r.value, "NEW");
             EXPECT_FALSE(r.disabled);
             EXPECT_EQ(r.type, "text");
         }},
        {"created in the globals", "fresh", "globals", true,
         [&](AppState&, const std::string& w) {
             EXPECT_EQ(Storage::loadGlobals(w).back(), var("fresh", "NEW"));
         }},
        {"created in the selected environment", "fresh", "environment", true,
         [&](AppState&, const std::string& w) { EXPECT_EQ(onDiskEnv(w).values.back(), var("fresh", "NEW")); }},
        {"no environment selected: the globals", "fresh", "environment", false,
         [&](AppState&, const std::string& w) {
             EXPECT_EQ(Storage::loadGlobals(w).back(), var("fresh", "NEW"));
             EXPECT_EQ(onDiskEnv(w).values.size(), 2u);
         }},
        {"a script-only name gets a row; the script value still wins", "svar", "collection", true,
         [&](AppState& s, const std::string& w) {
             EXPECT_EQ(onDiskCollection(w).variables.back().key, "svar");
             EXPECT_EQ(test::AppStateAccess::scriptColVars(s)["c-shop"]["svar"], "script");
             EXPECT_EQ(s.scopeForCollection(s.collections().at(0)).lookup("svar"), "script");
         }},
        {"vault names go to the local vault", "vault:vk", "collection", true,
         [&](AppState& s, const std::string& w) {
             EXPECT_EQ(s.vault().at("vk"), "NEW");
             EXPECT_EQ(onDiskCollection(w).variables.size(), 2u);
         }},
    };
    dev.values = {var("evar", "e0", false), var("evar", "e1")};
    collection.variables = {row("cvar", "c0", true), row("cvar", "c1")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempWorkspace w;
        Storage::resetDiskCache();
        ASSERT_TRUE(Storage::ensureLayout(w.path()));
        Collection col = collection;
        Environment env = dev;
        ASSERT_TRUE(Storage::saveCollection(w.path(), col));
        ASSERT_TRUE(Storage::saveEnvironment(w.path(), env));
        ASSERT_TRUE(Storage::saveGlobals(w.path(), {var("gvar", "g0", false), var("gvar", "g1")}));
        Storage::resetDiskCache();
        AppState s;
        test::runTask(s.openWorkspace(w.path()));
        test::AppStateAccess::scriptColVars(s)["c-shop"] = {{"svar", "script"}};
        s.setSelectedEnv(c.selected ? &s.environments().at(0) : nullptr);
        s.notifyListeners();
        ok(s.setVariableValue(s.collections().at(0), c.name, "NEW", c.createIn));
        c.check(s, w.path());
    }
}
