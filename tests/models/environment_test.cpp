/*
 * Checks how environments and their variable rows are read from JSON, written back and turned into
 * a lookup map. The tests pass small literals through fromJson or build the structs by hand, then
 * compare fields or compact JSON text, so key order counts as well as content. The globals reader
 * and writer are checked last and work on the same EnvVar rows. The tests share no state and can
 * run in any order.
 */
#include <gtest/gtest.h>

#include "models/environment.h"
#include "support/json_keys.h"

using namespace tolvex;

using test::parse;

TEST(EnvironmentJson, WrappedFormAndRowDefaults) {
    const Environment env =
        Environment::fromJson(parse(R"({"environment": {"name": "Dev", "values": [{"key": "a", "value": "1"}]}})"));
    EXPECT_EQ(env.name, "Dev");
    ASSERT_EQ(env.values.size(), 1u);
    EXPECT_EQ(env.values[0], (EnvVar{.key = "a", .value = "1", .enabled = true, .secret = false}));
    // The input has no id, so the read makes one; 36 characters is the length of a UUID with its
    // hyphens.
    EXPECT_EQ(env.id.size(), 36u);
}

TEST(EnvironmentJson, WriteKeyOrder) {
    Environment env;
    env.id = "e";
    env.name = "N";
    env.values = {EnvVar{.key = "k", .value = "v", .enabled = false, .secret = true}};
    EXPECT_EQ(compactJson(env.toJson()),
              R"({"id":"e","name":"N","values":[{"key":"k","value":"v","enabled":false,"type":"secret"}],)"
              R"("_postman_variable_scope":"environment","schema":")" +
                  std::string(kEnvironmentSchemaUrl) + R"("})");
    // Unset, kind is absent from the text above. Once set it takes index 3, after id, name and
    // values.
    env.kind = "prod";
    const Json json = env.toJson();
    auto it = json.begin();
    std::advance(it, 3);
    EXPECT_EQ(it.key(), "kind");
}

TEST(EnvironmentJson, IdAndKindRules) {
    EXPECT_EQ(Environment::fromJson(parse(R"({"_postman_id": "p"})")).id, "p");
    EXPECT_EQ(Environment::fromJson(parse(R"({"id": "i", "_postman_id": "p"})")).id, "i");
    // Two reads of the same empty object must differ, so a missing id cannot be filled with a
    // constant.
    EXPECT_NE(Environment::fromJson(parse("{}")).id, Environment::fromJson(parse("{}")).id);
    EXPECT_EQ(Environment::fromJson(parse("{}")).name, "Sin nombre");

    const Environment empty = Environment::fromJson(parse(R"({"kind": ""})"));
    EXPECT_FALSE(empty.kind.has_value());
    EXPECT_FALSE(empty.toJson().contains("kind"));
    EXPECT_EQ(Environment::fromJson(parse(R"({"kind": "none"})")).kind, "none");
}

// Only a JSON false turns a row off: the text "false", null and 0 leave it on. Only the exact
// lower-case "secret" marks a secret, and a non-object gives a default row.
TEST(EnvVarJson, ReadRules) {
    struct Case {
        const char* json;
        bool enabled;
        bool secret;
        const char* type;  // as written back
    };
    const Case cases[] = {
        {R"({"enabled": "false"})", true, false, "default"},
        {R"({"enabled": false})", false, false, "default"},
        {R"({"enabled": null, "type": "secret"})", true, true, "secret"},
        {R"({"enabled": 0, "type": "default"})", true, false, "default"},
        {R"({"type": "Secret"})", true, false, "default"},
        {R"("not an object")", true, false, "default"},
    };
    for (const auto& tc : cases) {
        const EnvVar v = EnvVar::fromJson(parse(tc.json));
        EXPECT_EQ(v.enabled, tc.enabled) << tc.json;
        EXPECT_EQ(v.secret, tc.secret) << tc.json;
        EXPECT_EQ(v.toJson()["type"], tc.type) << tc.json;
    }
    EXPECT_TRUE(Environment::fromJson(parse(R"({"values": {"a": 1}})")).values.empty());
    EXPECT_EQ(Environment::fromJson(parse(R"({"values": [3]})")).values.size(), 1u);
}

TEST(EnvironmentVarMap, EnabledNonEmptyLaterWins) {
    Environment env;
    env.values = {EnvVar{.key = "a", .value = "1"}, EnvVar{.key = "a", .value = "2"},
                  EnvVar{.key = "b", .value = "3", .enabled = false}, EnvVar{.key = "", .value = "4"},
                  EnvVar{.key = "s", .value = "hidden", .secret = true}};
    // The second "a" replaces the first, the disabled and keyless rows drop out, and a secret row
    // gives its real value.
    EXPECT_EQ(env.asVarMap(), (VarMap{{"a", "2"}, {"s", "hidden"}}));
}

TEST(GlobalsJson, RoundTrip) {
    const std::vector<EnvVar> rows = {EnvVar{.key = "g", .value = "1"}, EnvVar{.key = "s", .secret = true}};
    const Json json = globalsToJson(rows);
    EXPECT_EQ(json["name"], "globals");
    EXPECT_EQ(globalsFromJson(json), rows);
    EXPECT_TRUE(globalsFromJson(parse(R"({"values": null})")).empty());
}
