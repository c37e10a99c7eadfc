// Variable maps, scopes, suggestions and the effective authorisation of the application state.
#include <gtest/gtest.h>

#include "l10n/strings.h"
#include "state/app_state.h"
#include "support/app_state_access.h"
#include "support/temp_dirs.h"

using namespace tolvex;

namespace {

// Sets the type alone. The tests here compare types and record addresses, so no parameters are
// needed.
Auth auth(const std::string& type) {
    Auth a;
    a.type = type;
    return a;
}

// The collection and environment members are templates: a test fills them in, then load() copies
// them into the state. After that, changes to the members no longer reach the state, so tests edit
// through live() or envState().
class ScopesTest : public ::testing::Test {
protected:
    // Labels such as "environment" are compared as English text. The locale is shared by the whole
    // program, which is why TearDown sets "es" again.
    void SetUp() override {
        setStringsLocale("en");
        environment.name = "dev";
        collection.name = "Shop";
    }
    void TearDown() override { setStringsLocale("es"); }

    // Puts the collection and the environment into the state as an open workspace.
    void load() {
        Workspace ws;
        ws.path = "/nowhere";
        ws.collections.push_back(collection);
        state.workspaceState().setWorkspace(std::move(ws));
        state.envState().environments = {environment};
        state.envState().selectedId = environment.id;
    }
    // Needs load() first. The reference points into the workspace's own vector, so it sees and
    // makes changes in the state itself.
    Collection& live() { return state.workspaceState().mutableWorkspace()->collections.at(0); }

    test::TempDataDir data;
    Collection collection;
    Environment environment;
    AppState state;
};

TEST_F(ScopesTest, ScriptValuesWinOverRowsAndDisabledRowsAreLeftOut) {
    // The two flags of a row are enabled and secret, in that order, so "off" is a disabled row.
    state.envState().globals = {EnvVar{"token", "row", true, false}, EnvVar{"off", "x", false, false}};
    test::AppStateAccess::scriptGlobals(state) = {{"token", "script"}};
    EXPECT_EQ(state._globalsMap(), (VarMap{{"token", "script"}}));

    KeyValue id{"id", "row"};
    id.disabled = true;
    collection.variables = {id, KeyValue{"page", "1"}};
    EXPECT_EQ(state._collectionVars(collection), (VarMap{{"page", "1"}}));
    // Script values are kept by collection id. The disabled "id" row does not hold back a script
    // value of the same name, so "id" now appears with "script".
    test::AppStateAccess::scriptColVars(state)[collection.id] = {{"id", "script"}};
    EXPECT_EQ(state._collectionVars(collection), (VarMap{{"id", "script"}, {"page", "1"}}));
}

TEST_F(ScopesTest, TheCachedScopeFollowsAnnouncedChanges) {
    environment.values = {EnvVar{"host", "a.test", true, false}};
    load();
    EXPECT_EQ(state.scopeForCollection(live()).lookup("host"), "a.test");
    // Writes the row in place without a notice. The scope built by the first lookup is still in
    // use, so "a.test" comes back until notifyListeners() makes the state drop it.
    state.envState().environments[0].values[0].value = "b.test";
    EXPECT_EQ(state.scopeForCollection(live()).lookup("host"), "a.test");  // not announced yet
    state.envState().notifyListeners();
    EXPECT_EQ(state.scopeForCollection(live()).lookup("host"), "b.test");
}

TEST_F(ScopesTest, TheNearestAuthorisationThatIsNotInheritWins) {
    collection.auth = auth("basic");
    Item folder = Item::newFolder("Users");
    folder.auth = auth("bearer");
    folder.items.push_back(Item::newRequest("Get", RequestData{}));
    Item inner = Item::newFolder("Inner");  // inherits
    // Inner is filled before it is moved into Users, because the local must not be used after the
    // move. The tree becomes Users (Get, Inner (Deep)), Own, Top.
    inner.items.push_back(Item::newRequest("Deep", RequestData{}));
    folder.items.push_back(std::move(inner));
    RequestData own;
    own.auth = auth("apikey");
    collection.items = {std::move(folder), Item::newRequest("Own", own), Item::newRequest("Top", RequestData{})};
    load();
    Collection& c = live();
    Item& users = c.items[0];
    // These checks compare addresses, not contents: the result must be the record inside the live
    // tree, not a copy of it.
    EXPECT_EQ(state.effectiveAuthRecord(c, users.items[0]), &users.auth);
    // Two levels up: neither Deep nor Inner sets a type of its own, so the search goes on to Users
    // and stops there, before the collection's "basic".
    EXPECT_EQ(state.effectiveAuthRecord(c, users.items[1].items[0]), &users.auth);
    EXPECT_EQ(state.effectiveAuthRecord(c, c.items[1]), &c.items[1].request->auth);
    EXPECT_EQ(state.effectiveAuthRecord(c, c.items[2]), &c.auth);

    // With "inherit" at the top as well, the search runs out of parents. The record lookup then
    // gives null, while effectiveAuth() turns that into a usable "noauth" value.
    c.auth = auth("inherit");
    EXPECT_EQ(state.effectiveAuthRecord(c, c.items[2]), nullptr);
    EXPECT_EQ(state.effectiveAuth(c, c.items[2]).type, "noauth");
}

TEST_F(ScopesTest, VarStateReadsReferencesAndTrustsSecrets) {
    // "alias" has text of its own, but that text resolves to an empty value, so it counts as
    // empty. "pw" is empty too, yet reports "ok" because it is marked secret.
    environment.values = {EnvVar{"alias", "{{empty}}", true, false}, EnvVar{"empty", "", true, false},
                          EnvVar{"pw", "", true, true}, EnvVar{"host", "x", true, false}};
    load();
    EXPECT_EQ(state.varState(live(), "alias"), "empty");
    EXPECT_EQ(state.varState(live(), "pw"), "ok");
    EXPECT_EQ(state.varState(live(), "host"), "ok");
    EXPECT_EQ(state.varState(live(), "nope"), "missing");
}

TEST_F(ScopesTest, SuggestionsAreUniqueByNameCappedAtFiftyWithVaultLast) {
    environment.values = {EnvVar{"host", "h", true, false},
                          EnvVar{"secret", "s", true, true},
                          EnvVar{"long", std::string(40, 'x') + "\nmore", true, false}};
    collection.variables = {KeyValue{"Host", "other"}, KeyValue{"hostPort", "80"}};
    state.envState().localVault = {{"hostKey", "v"}};
    load();
    // The query is trimmed and case is ignored. "Host" from the collection repeats "host" and
    // gives way to the environment's row. The vault entry stays out, although "vault:hostKey"
    // contains "ho".
    auto list = state.varSuggestions(&live(), " HO");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "host");
    EXPECT_EQ(list[0].label, "environment");
    EXPECT_EQ(list[1].name, "hostPort");
    EXPECT_EQ(list[1].label, "collection");
    ASSERT_EQ(state.varSuggestions(&live(), "vault:h").size(), 1u);

    list = state.varSuggestions(&live(), "");
    EXPECT_EQ(list.back().name, "vault:hostKey");
    EXPECT_EQ(list.back().preview, "••••••");
    for (const auto& s : list) {
        if (s.name == "secret") {
            EXPECT_EQ(s.preview, "••••••");
        }
        if (s.name == "long") {
            // The value has 40 x's, a line break and more text. The preview keeps 36 characters
            // and adds the ellipsis, so the second line never shows.
            EXPECT_EQ(s.preview, std::string(36, 'x') + "…");
        }
    }

    // Adds v0 to v59, which all match "v", so 60 rows are cut to 50.
    for (int i = 0; i < 60; ++i) state.envState().environments[0].values.push_back(EnvVar{"v" + std::to_string(i), "", true, false});
    EXPECT_EQ(state.varSuggestions(&live(), "v").size(), 50u);
}

}  // namespace
