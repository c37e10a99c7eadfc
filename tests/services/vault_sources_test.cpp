/*
 * Tests for reading declared secret sources from JSON and for finding the
 * {{vault:source/secret#field}} references that point at them. parseVaultSources() yields the
 * sources plus a list of error texts; parseVaultRef() checks one reference against those sources,
 * while refsEnTexto() and refsExternas() collect references from one text or several.
 * textosDeRequest() supplies the request texts in which such references can stand. References are
 * compared through clave(), their text form.
 */
#include <gtest/gtest.h>

#include "services/secret_managers/vault_sources.h"

using namespace tolvex;

namespace {

std::vector<VaultSource> sources(const std::string& text) {
    std::vector<std::string> errors;
    return parseVaultSources(text, errors);
}

// Built once and shared by the reference tests: the ids api and aws are the ones a reference may
// name, and a reference to another id is not recognised.
const std::vector<VaultSource>& apiAndVault() {
    static const auto s = sources(R"({"sources": [{"id": "api", "type": "hashicorp", "url": "https://v"},
                                                  {"id": "aws", "type": "aws", "region": "eu-west-1"}]})");
    return s;
}

std::vector<std::string> keys(const std::vector<VaultRef>& refs) {
    std::vector<std::string> out;
    for (const auto& r : refs) out.push_back(r.clave());
    return out;
}

}  // namespace

TEST(VaultSources, AcceptsDeclarationsAndKeepsOptionsAsText) {
    std::vector<std::string> errors;
    // The id loses its outer spaces, numbers and booleans become text (5 to "5", true to "true")
    // and the null option is dropped, as the JSON written back below shows.
    const auto list = parseVaultSources(
        R"({"sources": [{"id": " prod ", "type": "hashicorp", "url": "https://vault:8200", "mount": "kv", "n": 5,
                         "flag": true, "nothing": null}]})",
        errors);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "prod");
    EXPECT_EQ(list[0].opt("url"), "https://vault:8200");
    EXPECT_EQ(list[0].opt("mount", "secret"), "kv");
    EXPECT_EQ(list[0].opt("namespace"), "");
    EXPECT_EQ(list[0].opt("n"), "5");
    EXPECT_EQ(list[0].opt("flag"), "true");
    // id and type come first and the options follow in alphabetical order.
    EXPECT_EQ(list[0].toJson().dump(), R"({"id":"prod","type":"hashicorp","flag":"true","mount":"kv","n":"5","url":"https://vault:8200"})");
}

TEST(VaultSources, RejectedEntriesGiveOneMessageEachAndTheRestLoads) {
    struct Case {
        const char* text;
        std::vector<std::string> ids;
        std::vector<std::string> errors;
    };
    // Text that is not JSON gives a message, while valid JSON without a sources array gives no
    // sources and no message. An entry is rejected on its own, so the one called ok still loads
    // after one without an id.
    const std::vector<Case> cases{
        {"not json", {}, {"vault_sources.json ilegible: no es JSON"}},
        {R"([1, 2])", {}, {}},
        {R"({"sources": {"id": "a"}})", {}, {}},
        {R"({"sources": [{"type": "aws"}, {"id": "ok", "type": "aws"}]})",
         {"ok"},
         {R"(source sin id válido (sin "/" ni "#"): {"type":"aws"})"}},
        {R"({"sources": [{"id": "a/b", "type": "aws"}, {"id": "a#b", "type": "aws"}, 7]})",
         {},
         {R"(source sin id válido (sin "/" ni "#"): {"id":"a/b","type":"aws"})",
          R"(source sin id válido (sin "/" ni "#"): {"id":"a#b","type":"aws"})",
          R"(source sin id válido (sin "/" ni "#"): 7)"}},
        {R"({"sources": [{"id": "x", "type": "gcp"}, {"id": "y"}]})",
         {},
         {R"(source "x": type desconocido "gcp" (vale: hashicorp, aws, azure))",
          R"(source "y": type desconocido "" (vale: hashicorp, aws, azure))"}},
        {R"({"sources": [{"id": "d", "type": "aws", "region": "r1"}, {"id": "d", "type": "azure"}]})",
         {"d"},
         {R"(source "d" repetido: se queda el primero)"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> errors;
        const auto list = parseVaultSources(c.text, errors);
        std::vector<std::string> ids;
        for (const auto& s : list) ids.push_back(s.id);
        EXPECT_EQ(ids, c.ids) << c.text;
        EXPECT_EQ(errors, c.errors) << c.text;
    }
    // The first declaration of a repeated id wins.
    EXPECT_EQ(sources(R"({"sources": [{"id": "d", "type": "aws"}, {"id": "d", "type": "azure"}]})")[0].type, "aws");
}

TEST(VaultSources, ParsesReferences) {
    struct Case {
        const char* inside;
        std::optional<std::string> key;
        std::string secretId;
        std::string field;
    };
    // The first slash ends the source id, so api/app/db means secret app/db in source api. Source
    // ids are matched with their case, and a secret id made of spaces alone is refused.
    const std::vector<Case> cases{
        {"api/db#password", "api/db#password", "db", "password"},
        {"api/app/db", "api/app/db", "app/db", ""},
        {"api/#x", "api/#x", "#x", ""},            // a "#" first belongs to the secret id
        {"api/a#b#c", "api/a#b#c", "a#b", "c"},    // the last "#" splits
        {"api/ db ", "api/ db ", " db ", ""},      // kept as written
        {"api/   ", std::nullopt, "", ""},
        {"api/", std::nullopt, "", ""},
        {"token", std::nullopt, "", ""},
        {"/x", std::nullopt, "", ""},
        {"other/x", std::nullopt, "", ""},
        {"API/x", std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        const auto ref = parseVaultRef(c.inside, apiAndVault());
        // Stops the test on a mismatch, so that *c.key below is read only when it has a value.
        ASSERT_EQ(ref.has_value(), c.key.has_value()) << c.inside;
        if (!ref) continue;
        EXPECT_EQ(ref->clave(), *c.key);
        EXPECT_EQ(ref->secretId, c.secretId);
        EXPECT_EQ(ref->field, c.field);
        EXPECT_EQ(ref->source.id, "api");
    }
}

TEST(VaultSources, FindsDistinctReferencesInOrder) {
    // token has no slash and other is no declared source, so neither counts. api/db#password and
    // aws/token repeat, but api/db without a field is a different key: three results in order of
    // first appearance.
    const std::vector<std::string> texts{
        "https://x/{{vault:api/db#password}}?t={{ vault:aws/token }}",
        "{{vault:token}} {{vault:other/x}} {{vault:api/db#password}}",
        "{{vault:aws/token}}{{vault:api/db}}",
    };
    EXPECT_EQ(keys(refsExternas(texts, apiAndVault())),
              (std::vector<std::string>{"api/db#password", "aws/token", "api/db"}));
    // refsEnTexto() keeps repeats, while refsExternas() above removes them.
    EXPECT_EQ(refsEnTexto("{{vault:api/a}} {{vault:api/a}}", apiAndVault()).size(), 2u);
    EXPECT_TRUE(refsEnTexto("{{vault:api/a}}", {}).empty());
    EXPECT_EQ(VaultRefHash{}(refsEnTexto("{{vault:api/a}}", apiAndVault())[0]), std::hash<std::string>{}("api/a"));
}

TEST(VaultSources, RequestTextsCoverEveryPlaceAReferenceCanStand) {
    RequestData r;
    r.url = "u";
    r.headers = {{.key = "h", .value = "h-on"}, {.key = "h2", .value = "h-off", .disabled = true}};
    r.body.raw = "raw";
    r.body.graphqlQuery = "q";
    r.body.graphqlVariables = "v";
    r.body.formdata = {{.key = "f", .value = "f-on"}, {.key = "f2", .value = "f-off", .disabled = true}};
    r.body.urlencoded = {{.key = "e", .value = "e-on"}, {.key = "e2", .value = "e-off", .disabled = true}};
    r.pathVars = {{.key = "p", .value = "p-off", .disabled = true}};
    r.auth.type = "bearer";
    r.auth.setParam("token", "tok");
    // Disabled headers and form rows are left out, but a disabled path variable is still included.
    // The auth parameter comes last.
    EXPECT_EQ(textosDeRequest(r),
              (std::vector<std::string>{"u", "h-on", "raw", "q", "v", "f-on", "e-on", "p-off", "tok"}));
}
