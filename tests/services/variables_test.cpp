/*
 * Tests for variable lookup and for the replacement of {{name}} references in text. A Maps value
 * holds the four sources, scope() turns them into a VariableScope, and that scope feeds lookup(),
 * sourceOf() and resolveVars(). The expected values fix the precedence between sources, the limit
 * on replacement passes and the text that stays as written. Generated values such as UUIDs and
 * timestamps are checked by shape and range.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <chrono>
#include <cstdlib>
#include <set>

#include "services/variables.h"

using namespace tolvex;

namespace {

struct Maps {
    VarMap globals, collection, environment, vault;
    VariableScope scope() const { return VariableScope(globals, collection, environment, vault); }
};

bool fullMatch(const char* pattern, const std::string& text) {
    return QRegularExpression(QRegularExpression::anchoredPattern(QString::fromLatin1(pattern)))
        .match(QString::fromStdString(text))
        .hasMatch();
}

}  // namespace

TEST(VariableScopeLookup, OrderAndVaultPrefix) {
    // host stands in three maps and the environment wins. The environment also holds the literal
    // key vault:db, yet a vault: name is answered from the vault map, so the value env must not
    // appear.
    Maps m{.globals = {{"host", "g"}, {"only", "glob"}},
           .collection = {{"host", "old"}, {"col", "c"}},
           .environment = {{"host", "api"}, {"empty", ""}, {"vault:db", "env"}},
           .vault = {{"db", "secret"}, {" db", "spaced"}}};
    // An empty value still counts as defined: the environment's "" must hide this text instead of
    // falling through to it.
    m.collection["empty"] = "from collection";
    const VariableScope s = m.scope();
    struct Case {
        const char* name;
        std::optional<std::string> value;
        std::optional<std::string> source;
    };
    const Case cases[] = {
        {"host", "api", "environment"},
        {"empty", "", "environment"},
        {"col", "c", "collection"},
        {"only", "glob", "globals"},
        {"vault:db", "secret", "vault"},
        {"vault: db", "spaced", "vault"},
        {"vault:missing", std::nullopt, std::nullopt},
        {"Host", std::nullopt, std::nullopt},
    };
    for (const auto& tc : cases) {
        EXPECT_EQ(s.lookup(tc.name), tc.value) << tc.name;
        EXPECT_EQ(s.sourceOf(tc.name), tc.source) << tc.name;
    }
}

TEST(ResolveVars, Cases) {
    Maps m{.globals = {{"g", "G"}, {"$guid", "shadowed"}},
           .collection = {{"host", "old"}},
           .environment = {{"host", "api"}, {"b", "x"}, {"a_x", "ok"}, {"self", "{{self}}"}, {"blank", ""},
                           {"c1", "{{c2}}"}, {"c2", "{{c3}}"}, {"c3", "{{c4}}"}, {"c4", "{{c5}}"}, {"c5", "{{c6}}"},
                           {"c6", "end"}, {"vault:db", "no"}},
           .vault = {{"db", "pw"}}};
    const VariableScope s = m.scope();
    struct Case {
        const char* text;
        const char* out;
    };
    // Replacement works from the inside out and repeats: {{a_{{b}}}} becomes {{a_x}} and then ok.
    // {{c2}} needs exactly five passes (c3, c4, c5, c6, end), one fewer than {{c1}}.
    const Case cases[] = {
        {"plain }} text", "plain }} text"},
        {"https://{{host}}/v1", "https://api/v1"},
        {"[{{blank}}]", "[]"},
        {"{{ host }}", "api"},
        {"{{missing}} and {{ missing }}", "{{missing}} and {{ missing }}"},
        {"{{a_{{b}}}}", "ok"},
        {"{{self}}", "{{self}}"},
        {"{{c1}}", "{{c6}}"},  // five passes: the sixth level stays unresolved
        {"{{c2}}", "end"},
        {"{{vault:db}}", "pw"},
        {"{{g}}{{host}}", "Gapi"},
        {"{{}} {{ }}", "{{}} {{ }}"},
        {"{{{host}}}", "{api}"},
    };
    for (const auto& tc : cases) EXPECT_EQ(resolveVars(tc.text, s), tc.out) << tc.text;
}

TEST(ResolveVars, DynamicVariables) {
    // The scope defines $guid too, but the generated value must win over it.
    Maps m{.environment = {{"$guid", "shadowed"}}};
    const VariableScope s = m.scope();
    const std::string two = resolveVars("{{$guid}} {{ $randomUUID }}", s);
    const char* uuid = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";
    EXPECT_TRUE(fullMatch((std::string(uuid) + " " + uuid).c_str(), two)) << two;
    // A UUID has 36 characters, so index 36 is the space and the second one starts at 37.
    EXPECT_NE(two.substr(0, 36), two.substr(37));

    const std::string ts = resolveVars("{{$timestamp}}", s);
    EXPECT_TRUE(fullMatch("\\d{10}", ts)) << ts;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    EXPECT_LE(std::abs(std::stoll(ts) - now.count()), 2);

    const std::string iso = resolveVars("{{$isoTimestamp}}", s);
    EXPECT_TRUE(fullMatch("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.(\\d{3}|\\d{6})Z", iso)) << iso;

    std::set<int> seen;
    for (int i = 0; i < 300; ++i) {
        const int n = std::stoi(resolveVars("{{$randomInt}}", s));
        EXPECT_GE(n, 0);
        EXPECT_LE(n, 999);
        seen.insert(n);
    }
    // 300 evenly spread draws from 1000 values give about 259 distinct ones, so a bound of 100
    // spots a stuck generator without failing by chance.
    EXPECT_GT(seen.size(), 100u);
    EXPECT_EQ(resolveVars("{{$unknown}}", s), "{{$unknown}}");
}

TEST(VarPattern, InnermostMatchOnly) {
    const auto m = varPattern().match(QStringLiteral("{{a_{{b}}}}"));
    ASSERT_TRUE(m.hasMatch());
    EXPECT_EQ(m.captured(1), QStringLiteral("b"));
}
