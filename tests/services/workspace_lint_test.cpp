/*
 * Tests for the workspace linter and for the body fingerprint that tells duplicate requests apart.
 * The WorkspaceLint fixture builds a collection and three environments in memory, open() writes
 * them to a temporary folder and loads them into an AppState, and lintWorkspace() then reads that
 * state. Changes to shop, dev, prod and qa have to be made before open(), because later ones do
 * not reach the state. Findings are matched by code, location, message and fix, and the fixes are
 * run on the same state and checked again after a reload. The messages depend on the locale, which
 * SetUp() sets to English.
 */
#include <gtest/gtest.h>

#include "l10n/strings.h"
#include "models/collection.h"
#include "models/environment.h"
#include "services/lint/workspace_lint.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "support/fake_clock.h"
#include "support/memory_keychain.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"

using namespace tolvex;

namespace {

RequestData lintRequest(const std::string& method, const std::string& url) {
    RequestData r;
    r.method = method;
    r.url = url;
    return r;
}

std::vector<std::string> lintCodes(const std::vector<LintIssue>& issues) {
    std::vector<std::string> out;
    for (const auto& i : issues) out.push_back(i.code);
    return out;
}

// Returns the first finding with the code, as a pointer into the caller's list, or null when there
// is none. The pointer is valid only as long as that list lives; with a temporary list, that means
// within the same expression.
const LintIssue* lintFind(const std::vector<LintIssue>& issues, const std::string& code) {
    for (const auto& i : issues)
        if (i.code == code) return &i;
    return nullptr;
}

// A workspace on disk opened through the state, with one finding of each rule.
class WorkspaceLint : public ::testing::Test {
protected:
    void SetUp() override {
        setStringsLocale("en");
        clock.advance(10'000);
        shop.name = "Shop";
        shop.variables.push_back(KeyValue{.key = "base_url", .value = "https://api.example.com"});
        // The one plain credential in the collection that must be reported. Of the look-alikes
        // below, empty_token has no value, token_link holds a web address and secret_ref points to
        // the vault, so none of them counts as a leaked credential.
        shop.variables.push_back(KeyValue{.key = "api_token", .value = "plain-typed-value-123"});
        // Disabled, yet still reported as a secret without a value; the disabled old_secret in dev
        // is not.
        shop.variables.push_back(KeyValue{.key = "password", .value = "", .disabled = true, .type = "secret"});
        shop.variables.push_back(KeyValue{.key = "empty_token", .value = ""});
        shop.variables.push_back(KeyValue{.key = "token_link", .value = "https://auth.example.com/token"});
        shop.variables.push_back(KeyValue{.key = "secret_ref", .value = "{{vault:key}}"});
        shop.items.push_back(Item::newFolder("Empty"));
        RequestData stream = lintRequest("GET", "{{base_url}}/events");
        // Despite the spaces and capitals the header must be recognised as a request for an event
        // stream, and the request sets no limits.
        stream.headers.push_back(KeyValue{.key = " Accept ", .value = "Text/Event-Stream"});
        shop.items.push_back(Item::newRequest("Stream", stream));
        Item users = Item::newFolder("Users");
        // These two count as one target: the leading variable is ignored, {id} and :id are treated
        // alike and the final slash is dropped, so both become GET /users/:id.
        users.items.push_back(Item::newRequest("By id", lintRequest("GET", "{{base_url}}/users/{id}")));
        users.items.push_back(Item::newRequest("By id again", lintRequest("GET", "{{host}}/users/:id/")));
        shop.items.push_back(std::move(users));
        shop.items.push_back(Item::newRequest("No URL", lintRequest("GET", "  ")));
        // nowhere appears twice, once with inner spaces, but gives one finding for the request.
        RequestData undefined = lintRequest("GET", "{{base_url}}/a?x={{ nowhere }}&y={{nowhere}}");
        undefined.body.mode = "raw";
        undefined.body.raw = std::string(16'384, 'x') + "{{late}}";  // past the scanned length
        shop.items.push_back(Item::newRequest("Undefined", undefined));
        for (const char* name : {"T1", "T2", "T3"})
            shop.items.push_back(Item::newRequest(name, lintRequest("POST", "{{base_url}}/t/" + std::string(name) + "?t={{tenant}}")));
        dev.name = "dev";
        dev.values.push_back(EnvVar{.key = "host", .value = "https://h.example.com"});
        dev.values.push_back(EnvVar{.key = "old_secret", .value = "", .enabled = false, .secret = true});
        prod.name = "prod";
        // tenant is defined twice in prod and once in qa but not in dev, which open() makes
        // active. That leads to the finding text "prod, prod, qa" with 3 requests, T1 to T3.
        prod.values.push_back(EnvVar{.key = "tenant", .value = "acme"});
        prod.values.push_back(EnvVar{.key = "tenant", .value = "other"});
        qa.name = "qa";
        qa.values.push_back(EnvVar{.key = "tenant", .value = "qa-co"});
    }
    // The locale is not part of the fixture and outlives it, so it is put back here.
    void TearDown() override { setStringsLocale("es"); }

    // Separate from SetUp() so that a test can adjust the data first. A failed ASSERT in here
    // leaves open() only, not the test that called it.
    void open() {
        Storage::resetDiskCache();
        ASSERT_TRUE(Storage::ensureLayout(root.path()));
        ASSERT_TRUE(Storage::saveCollection(root.path(), shop));
        for (Environment* e : {&dev, &prod, &qa}) ASSERT_TRUE(Storage::saveEnvironment(root.path(), *e));
        // Cleared a second time so that loading starts from the files just written.
        Storage::resetDiskCache();
        test::runTask(state.openWorkspace(root.path()));
        state.envState().selectedId = dev.id;
    }

    // The state is declared last and so destroyed first, while the temporary folders, clock and
    // keychain still exist.
    test::TempDataDir data;
    test::FakeClock clock;
    test::MemoryKeychain keychain;
    test::TempWorkspace root;
    Collection shop;
    Environment dev, prod, qa;
    AppState state;
};

TEST_F(WorkspaceLint, EachRuleOnceInSeverityOrder) {
    open();
    const auto issues = lintWorkspace(state);
    // The order is part of what is checked: one error, three warnings, four infos.
    EXPECT_EQ(lintCodes(issues),
              (std::vector<std::string>{"var-sin-definir", "credencial-en-claro", "url-vacia", "duplicados", "secreto-sin-valor",
                                        "carpeta-vacia", "sse-sin-limites", "var-otro-ambiente"}));
    struct Expect {
        const char* code;
        LintSeverity severity;
        const char* location;
        const char* message;
        const char* fixLabel;
    };
    const std::vector<Expect> expected = {
        {"var-sin-definir", LintSeverity::error, "Shop \u00b7 Undefined",
         "Variable {{nowhere}} is not defined in any scope (with the active environment)", ""},
        {"credencial-en-claro", LintSeverity::warning, "Shop",
         "\"api_token\" looks like a plaintext credential: its value will land in the team repo", "Mark as secret"},
        {"url-vacia", LintSeverity::warning, "Shop \u00b7 No URL", "The request has no URL", ""},
        {"duplicados", LintSeverity::warning, "Shop", "2 requests point to the same target: GET /users/:id ", ""},
        {"secreto-sin-valor", LintSeverity::info, "Shop", "Secret \"password\" has no value on this machine", ""},
        {"carpeta-vacia", LintSeverity::info, "Shop \u00b7 Empty", "Empty folder", ""},
        {"sse-sin-limites", LintSeverity::info, "Shop \u00b7 Stream",
         "SSE request with no listen limits: in CI it will wait until the server closes the connection",
         "Set limits (20 events / 15 s)"},
        {"var-otro-ambiente", LintSeverity::info, "Shop",
         "{{tenant}} is not in the active environment, but it is in: prod, prod, qa (3 request(s)). Not an error: this "
         "collection expects a different environment.",
         ""},
    };
    ASSERT_EQ(issues.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].code);
        EXPECT_EQ(issues[i].severity, expected[i].severity);
        EXPECT_EQ(issues[i].location, expected[i].location);
        EXPECT_EQ(issues[i].message, expected[i].message);
        EXPECT_EQ(issues[i].fixLabel, expected[i].fixLabel);
        EXPECT_EQ(static_cast<bool>(issues[i].fix), !std::string(expected[i].fixLabel).empty());
        // The finding points into the state's own collections, not at a copy, so it must not be
        // used after the tree is replaced.
        EXPECT_EQ(issues[i].collection, &state.collections().at(0));
    }
    const LintIssue& dup = *lintFind(issues, "duplicados");
    ASSERT_EQ(dup.related.size(), 2u);
    EXPECT_EQ(dup.related[0].first, "Users / By id");
    EXPECT_EQ(dup.related[1].first, "Users / By id again");
    // The finding itself is attached to the first of the duplicates.
    EXPECT_EQ(dup.item, dup.related[0].second);
    EXPECT_EQ(lintSeverityText(LintSeverity::warning), "LintSeverity.warning");

    setStringsLocale("es");
    EXPECT_EQ(lintFind(lintWorkspace(state), "url-vacia")->message, "La request no tiene URL");
}

TEST_F(WorkspaceLint, FixesRemoveTheirFindingAndSave) {
    Environment& globalsOwner = dev;  // a credential in an environment and in the globals as well
    globalsOwner.values.push_back(EnvVar{.key = "client_secret", .value = "abc123"});
    open();
    ASSERT_TRUE(state.saveGlobals({EnvVar{.key = "auth_token", .value = "xyz"}}));
    auto issues = lintWorkspace(state);
    std::vector<std::string> fixable;
    for (const auto& i : issues)
        if (i.fix) fixable.push_back(i.code + " @ " + i.location);
    EXPECT_EQ(fixable, (std::vector<std::string>{"credencial-en-claro @ Shop", "credencial-en-claro @ dev",
                                                 "credencial-en-claro @ Globals", "sse-sin-limites @ Shop \u00b7 Stream"}));
    // All fixes come from the list made before the first one ran, so each must still work after
    // the earlier ones have changed the workspace.
    for (const auto& i : issues)
        if (i.fix) {
            EXPECT_TRUE(i.fix(state)) << i.code << " " << i.location;
        }

    // Everything fixed is written: a reload from disk lints without those findings.
    test::runTask(state.reloadWorkspace());
    state.envState().selectedId = dev.id;
    issues = lintWorkspace(state);
    EXPECT_FALSE(lintFind(issues, "credencial-en-claro"));
    EXPECT_FALSE(lintFind(issues, "sse-sin-limites"));
    // Index 1 is Stream, added after the Empty folder in SetUp().
    const Item& stream = state.collections().at(0).items.at(1);
    ASSERT_TRUE(stream.request->sse);
    EXPECT_EQ(stream.request->sse->maxEvents, 20);
    EXPECT_EQ(stream.request->sse->maxMs, 15000);
    // The fix marks the value as secret, which is why the credential finding is gone.
    EXPECT_TRUE(state.globals().at(0).secret);
}

TEST_F(WorkspaceLint, CleanAndEmptyWorkspaces) {
    EXPECT_TRUE(lintWorkspace(state).empty());  // nothing open
    // Keeps base_url and drops the variables that cause findings.
    shop.variables.resize(1);
    shop.items.clear();
    RequestData one = lintRequest("GET", "{{base_url}}/users/{{host}}");
    // One limit is enough: maxMs alone, with no maxEvents, avoids the sse-sin-limites finding.
    one.sse = SseData{.maxEvents = std::nullopt, .maxMs = 5000};
    one.headers.push_back(KeyValue{.key = "Accept", .value = "text/event-stream"});
    shop.items.push_back(Item::newRequest("One", one));
    RequestData other = lintRequest("GET", "{{base_url}}/users/{{host}}");
    // A disabled assertion on SSE data must not turn this request into one that needs limits.
    other.asserts.push_back(AssertRule{.target = " SSE:count", .disabled = true});
    other.body.mode = "raw";
    other.body.raw = "{\"a\":1}";  // another body: not a duplicate
    shop.items.push_back(Item::newRequest("Other", other));
    open();
    EXPECT_EQ(lintCodes(lintWorkspace(state)), std::vector<std::string>{});
}

// A base address that is empty or still holds a server variable sends nothing anywhere; one made
// of {{references}}, one that an environment fills in and one no request uses are fine.
TEST_F(WorkspaceLint, BaseAddressThatNamesNoServer) {
    struct Case {
        const char* collection;
        const char* baseUrl;
        const char* url;
        const char* message;  // empty: no finding
    };
    // Blank shows that spaces count as empty and that {{ base_url }} with inner spaces counts as a
    // use. Single braces, as in {port}, are server variables left unfilled, while {{host}} is a
    // normal reference that dev resolves.
    const std::vector<Case> cases = {
        {"Empty", "", "{{base_url}}/a", "base_url is empty: the collection's requests have no server to go to"},
        {"Blank", "  ", "{{ base_url }}/a", "base_url is empty: the collection's requests have no server to go to"},
        {"Variables", "{scheme}://api.example.com:{port}/v1", "{{base_url}}/a",
         "base_url still holds {scheme}, {port}: give it a real address before sending"},
        {"References", "{{host}}/v1", "{{base_url}}/a", ""},
        {"Unused", "", "https://api.example.com/a", ""},
    };
    shop.variables.clear();
    shop.items.clear();
    std::vector<Collection> others;
    for (const Case& c : cases) {
        Collection col;
        col.name = c.collection;
        col.variables.push_back(KeyValue{.key = "base_url", .value = c.baseUrl});
        col.items.push_back(Item::newRequest("Call", lintRequest("GET", c.url)));
        others.push_back(std::move(col));
    }
    ASSERT_TRUE(Storage::ensureLayout(root.path()));
    // Written before open(), which also saves the emptied shop and then loads the whole folder.
    for (Collection& col : others) ASSERT_TRUE(Storage::saveCollection(root.path(), col));
    open();
    const auto issues = lintWorkspace(state);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.collection);
        const LintIssue* found = nullptr;
        // The location of this finding is the collection name, which ties it to its case.
        for (const auto& i : issues)
            if (i.code == "base-url-incompleta" && i.location == c.collection) found = &i;
        if (!*c.message) {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(found->severity, LintSeverity::warning);
        EXPECT_EQ(found->message, c.message);
        EXPECT_EQ(found->collection->name, c.collection);
        EXPECT_FALSE(found->fix);
    }
    setStringsLocale("es");
    std::vector<std::string> spanish;
    for (const auto& i : lintWorkspace(state))
        if (i.code == "base-url-incompleta") spanish.push_back(i.message);
    EXPECT_EQ(spanish, (std::vector<std::string>{
                           "base_url está vacía: las requests de la colección no tienen a qué servidor ir",
                           "base_url está vacía: las requests de la colección no tienen a qué servidor ir",
                           "base_url aún contiene {scheme}, {port}: dale una dirección real antes de enviar"}));

    // The active environment's base_url is the one the requests use.
    Environment filled;
    filled.name = "filled";
    filled.values.push_back(EnvVar{.key = "base_url", .value = "https://api.example.com"});
    ASSERT_TRUE(state.saveEnvironment(filled));
    // The environment value takes precedence over each collection's own base_url, so the findings
    // of Empty, Blank and Variables disappear together.
    state.selectEnvironment(&filled);
    EXPECT_FALSE(lintFind(lintWorkspace(state), "base-url-incompleta"));
}

TEST(WorkspaceLintFingerprint, DuplicateBodies) {
    struct Case {
        const char* what;
        const char* mode;
        std::string a;
        std::string b;
        bool same;
    };
    // JSON bodies are compared by content, so key order, spacing and comments do not matter, also
    // inside nested objects. In other text a run of spaces or line breaks counts as one space and
    // the ends are trimmed.
    const std::vector<Case> cases = {
        {"JSON key order and spacing", "raw", R"({"b":1,"a":2})", R"({ "a": 2, "b": 1 })", true},
        {"JSON with comments", "raw", "{\"a\": [1, {\"d\":1,\"c\":2}]} // note", R"({"a":[1,{"c":2,"d":1}]})", true},
        {"other JSON values", "raw", R"({"a":1})", R"({"a":2})", false},
        {"text differing in spaces", "raw", "hello   big\n world", " hello big world ", true},
        {"text differing in words", "raw", "hello", "goodbye", false},
        {"blank bodies", "raw", "   ", "", true},
        {"form rows", "urlencoded", "a=1", "a=1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RequestData a, b;
        a.body.mode = b.body.mode = c.mode;
        if (std::string(c.mode) == "urlencoded") {
            a.body.urlencoded = {KeyValue{.key = "a", .value = "1"}, KeyValue{.key = "b", .value = "", .disabled = true}};
            b.body.urlencoded = {KeyValue{.key = "a", .value = "1"}};
            EXPECT_EQ(_huellaCuerpo(a), "a=1&b=");  // disabled rows count
            continue;
        }
        a.body.raw = c.a;
        b.body.raw = c.b;
        EXPECT_EQ(_huellaCuerpo(a) == _huellaCuerpo(b), c.same) << _huellaCuerpo(a) << " | " << _huellaCuerpo(b);
    }
    RequestData json;
    json.body.mode = "raw";
    json.body.raw = R"({"b":1,"a":2})";
    EXPECT_EQ(_huellaCuerpo(json), R"({"a":2,"b":1})");
    // The raw text is still set, but the mode decides: none gives an empty fingerprint.
    json.body.mode = "none";
    EXPECT_EQ(_huellaCuerpo(json), "");
    RequestData longText;
    longText.body.mode = "raw";
    longText.body.raw = std::string(5'000, 'y');
    // A text fingerprint is cut at 512 characters, so two long texts that differ only after that
    // point count as equal.
    EXPECT_EQ(_huellaCuerpo(longText), std::string(512, 'y'));
}

}  // namespace
