// Every reader and writer of outside input meets ten thousand levels of nesting (and the
// expansion bombs of the formats that have them) and answers with a clear refusal instead of
// exhausting the stack, the memory or the user's patience.
#include <gtest/gtest.h>

#include <functional>

#include "proto_test_support.h"

#include "core/input_limits.h"
#include "core/json.h"
#include "core/markdown_tree.h"
#include "core/paths.h"
#include "l10n/strings.h"
#include "models/collection.h"
#include "models/environment.h"
#include "models/model_json.h"
#include "services/assertions.h"
#include "services/grpc/proto_codec.h"
#include "services/grpc/proto_parser.h"
#include "services/import/openapi_import.h"
#include "services/storage/storage.h"
#include "services/var_expansion.h"
#include "services/variables.h"
#include "support/temp_dirs.h"
#include "ui/response/body_logic.h"

using namespace tolvex;

namespace {

// Has to stay above the limits tested here, or the readers would accept the input and no refusal
// would be seen.
constexpr int kHostileLevels = 10'000;

std::string repeatText(std::string_view piece, int times) {
    std::string out;
    out.reserve(piece.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// "[[[...]]]" or {"a":{"a":...}} as text.
std::string nestedArraysText(int levels) { return repeatText("[", levels) + repeatText("]", levels); }
// Two levels give {"a":{"a":1}}. Each level adds five characters in front and one behind, so the
// compact text has 6 * levels + 1 characters: 60,001 for 10,000 levels, the size the compact
// writer case expects.
std::string nestedObjectsText(int levels) { return repeatText("{\"a\":", levels) + "1" + repeatText("}", levels); }

// A Postman collection whose folders nest `levels` deep.
std::string nestedFoldersText(int levels) {
    // One request sits at the bottom, so the innermost folder is not empty. Each folder adds two
    // levels of JSON nesting, its object and its "item" array, so the text can reach the JSON
    // limit with half as many folders.
    return R"({"info":{"name":"Deep","schema":")" + std::string(kCollectionSchemaUrl) + R"("},"item":[)" +
           repeatText(R"({"name":"f","item":[)", levels) + R"({"name":"r","request":{"method":"GET","url":"http://x"}})" +
           repeatText("]}", levels) + "]}";
}

// The same structure built in memory, where no text scan stands in the way.
Json nestedValue(int levels, bool folders) {
    // Builds from the inside out in a loop, so making the value does not itself use deep
    // recursion. Moving inner at each step matters: copying it would repeat the whole nested value
    // for every level.
    Json inner = folders ? Json{{"name", "r"}, {"request", Json{{"url", "http://x"}}}} : Json(1);
    for (int i = 0; i < levels; ++i) {
        Json outer = Json::object();
        if (folders) {
            outer["name"] = "f";
            outer["item"] = Json::array();
            outer["item"].push_back(std::move(inner));
        } else {
            outer["a"] = std::move(inner);
        }
        inner = std::move(outer);
    }
    return inner;
}

// Wire bytes of a message whose field 2 holds the same message, `levels` deep.
std::string nestedWire(int levels) {
    std::string bytes;
    // 0x12 is the tag of field 2 with wire type 2, since 2 * 8 + 2 = 18. Each pass wraps the bytes
    // so far as the payload of one more child, starting from an empty message.
    for (int i = 0; i < levels; ++i) bytes = prototest::lengthDelimited("\x12", bytes);
    return bytes;
}

const ProtoSet& recursiveSchema() {
    // Parsed on first use and then shared. Field 2 refers back to Node, which is what lets
    // nestedWire and the "child" objects go as deep as they like. The schema has no imports, so no
    // resolver is passed.
    static const ProtoSet set =
        parseProtoSet("syntax = \"proto3\"; message Node { string name = 1; Node child = 2; }", nullptr, "node.proto");
    return set;
}

// Writes the text to a file outside the target workspace and imports it from there. An import that
// succeeds returns "imported as ..." instead of an error, so an accepted file shows up in the
// failed comparison.
std::string importError(const std::string& name, const std::string& text) {
    test::TempWorkspace w;
    test::TempWorkspace outside;
    const std::string path = joinPath(outside.path(), name);
    test::writeTextFile(path, text);
    Workspace ws;
    const auto imported = Storage::importFile(w.path(), path, ws);
    if (imported) return "imported as " + imported.value().value_or("nothing");
    return imported.error();
}

// One input and the answer wanted for it. run turns whatever the reader does, whether it throws,
// returns an error or falls back, into text, so a single substring check serves them all.
struct HostileCase {
    const char* what;
    std::function<std::string()> run;  // the answer the reader gave
    std::string expected;              // a part of that answer
};

// Takes the number from the limit constant, so the expected text follows a change of the limit.
// The wording is English, which is why the fixture switches the locale.
std::string tooDeep(int limit) { return "nested more than " + std::to_string(limit) + " levels deep"; }

std::vector<HostileCase> hostileCases() {
    return {
        {"Postman collection import", [] { return importError("deep.postman_collection.json", nestedFoldersText(kHostileLevels)); },
         tooDeep(kMaxJsonDepth)},
        {"environment import",
         [] { return importError("deep.json", R"({"name":"e","values":[{"key":"k","value":)" + nestedArraysText(kHostileLevels) + "}]}"); },
         tooDeep(kMaxJsonDepth)},
        {"collection read from a value built in memory",
         [] {
             // No JSON text is parsed here, so the depth check on text cannot answer first and the
             // model's own folder limit has to.
             try {
                 (void)Collection::fromJson(Json{{"info", Json{{"name", "x"}}}, {"item", Json::array({nestedValue(kHostileLevels, true)})}});
             } catch (const ModelFormatError& e) {
                 return std::string(e.what());
             }
             return std::string("read");
         },
         "The folder tree is " + tooDeep(kMaxFolderDepth)},
        {"compact writer of a value built in memory",
         [] { return std::to_string(compactJson(nestedValue(kHostileLevels, false)).size()) + " bytes"; },
         std::to_string(6 * kHostileLevels + 1) + " bytes"},
        {"pretty writer with a budget",
         [] { return prettyJsonWithin(nestedValue(kHostileLevels, false), 1 << 20) ? "written" : "over budget"; }, "over budget"},
        {"response body pretty-printer",
         [] { return isoPrettyJson(nestedArraysText(2 * kHostileLevels)) ? "pretty" : "shown as it came"; }, "shown as it came"},
        {"event and preview pretty-printer",
         [] {
             const std::string body = nestedObjectsText(kHostileLevels);
             // This function hands back its input when it does not format it, so an equal string
             // means that the body was left alone.
             return tryPrettyJsonString(body) == body ? "shown as it came" : "pretty";
         },
         "shown as it came"},
        {".proto messages",
         [] {
             // The messages can all be called M because each one lives in the scope of the one
             // around it. The nesting is therefore the only thing to refuse.
             const std::string proto = repeatText("message M {", kHostileLevels) + repeatText("}", kHostileLevels);
             try {
                 (void)parseProtoSet(proto, nullptr, "deep.proto");
             } catch (const ProtoParseException& e) {
                 return e.toString();
             }
             return std::string("parsed");
         },
         tooDeep(kMaxProtoNesting)},
        {"protobuf wire bytes to JSON",
         [] {
             // The bytes are well formed and match the schema, so depth is the only reason to
             // stop. The expected text stays Spanish although the fixture selects English.
             try {
                 (void)decodeMessage(recursiveSchema(), ".Node", nestedWire(kHostileLevels));
             } catch (const ProtoCodecException& e) {
                 return e.message;
             }
             return std::string("decoded");
         },
         "demasiados niveles de anidamiento"},
        {"JSON to protobuf wire bytes",
         [] {
             Json message = Json::object();
             // "child" is the recursive field of the schema. With an unknown name the encoder
             // would stop at the first level for another reason.
             for (int i = 0; i < kHostileLevels; ++i) message = Json{{"child", std::move(message)}};
             try {
                 (void)encodeMessage(recursiveSchema(), ".Node", message);
             } catch (const ProtoCodecException& e) {
                 return e.message;
             }
             return std::string("encoded");
         },
         "demasiados niveles de anidamiento"},
        {"OpenAPI JSON document",
         [] {
             auto r = importOpenApi(R"({"openapi":"3.0.0","x":)" + nestedArraysText(kHostileLevels) + "}");
             // The outer value says whether an import was attempted at all and the inner one how
             // it ended. Only an attempted import that failed yields its error; the other outcomes
             // become "read", which does not match.
             return r && !*r ? r->error() : std::string("read");
         },
         "The document is " + tooDeep(kMaxJsonDepth)},
        {"OpenAPI YAML flow collections",
         [] {
             auto r = importOpenApi("openapi: 3.0.0\nx: " + repeatText("{a: ", kHostileLevels) + "1" + repeatText("}", kHostileLevels));
             return r && !*r ? r->error() : std::string("read");
         },
         "The document is nested more than"},
        {"OpenAPI YAML block sequences",
         [] {
             // In YAML each "- " on the same line opens a sequence inside the previous one, so the
             // depth grows without any indentation.
             auto r = importOpenApi("openapi: 3.0.0\nx:\n  " + repeatText("- ", kHostileLevels) + "1\n");
             return r && !*r ? r->error() : std::string("read");
         },
         "The document is nested more than"},
        {"OpenAPI YAML aliases",
         [] {
             // Nine levels of ten aliases each: a billion values from a few hundred bytes.
             std::string yaml = "openapi: 3.0.0\na0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
             // Each list names the one before it ten times: a0 holds 10 values, a1 stands for 100,
             // a2 for 1,000, and a5 already for a million. The last alias is added without a comma
             // to close the list properly.
             for (int i = 1; i <= 9; ++i) {
                 const std::string prev = "*a" + std::to_string(i - 1);
                 yaml += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + repeatText(prev + ", ", 9) + prev + "]\n";
             }
             auto r = importOpenApi(yaml);
             return r && !*r ? r->error() : std::string("read");
         },
         "aliases expand to more than a million values"},
        {"Markdown nested lists",
         [] {
             std::string md;
             for (int i = 0; i < kHostileLevels; ++i) md += "- ";
             md += "deep";
             const auto nodes = parseMarkdown(md);
             // The nesting is checked before the text is gathered. The expected "- - deep" shows
             // what happens beyond the limit: the remaining markers stay as literal text, and the
             // content is kept.
             return mdBlockNesting(nodes) <= kMdMaxBlockNesting ? mdTextContent(nodes) : std::string("nested lists");
         },
         "- - deep"},
        {"Markdown nested quotes",
         [] {
             const auto nodes = parseMarkdown(repeatText("> ", kHostileLevels) + "quoted");
             // As with lists, the quoted words must survive even though the quote levels are
             // capped.
             return mdBlockNesting(nodes) <= kMdMaxBlockNesting ? mdTextContent(nodes) : std::string("nested quotes");
         },
         "quoted"},
        {"assertion on a deep body",
         [] {
             AssertRule rule;
             // The path has 10,001 steps, one more than the body has levels, so "exists" has to
             // fail. The point is that the evaluator returns one failed result for such a pair.
             rule.target = "json:" + repeatText("a.", kHostileLevels) + "a";
             rule.op = "exists";
             HttpResult result;
             result.statusCode = 200;
             result.bodyText = nestedObjectsText(kHostileLevels);
             const auto tests = evaluateAsserts({rule}, result);
             return tests.size() == 1 && !tests[0].passed ? std::string("failed") : std::string("passed");
         },
         "failed"},
        {"variables that multiply",
         [] {
             VarMap env;
             env["a"] = repeatText("x", 8);
             // Each variable holds the previous one 40 times: 8 characters in a become 320 in b,
             // 12,800 in c, 512,000 in d and 20,480,000 in e. That passes 16 MB before f is
             // complete, so the limit has to act during expansion.
             for (char c = 'b'; c <= 'f'; ++c) env[std::string(1, c)] = repeatText("{{" + std::string(1, static_cast<char>(c - 1)) + "}}", 40);
             const VarMap none;
             const auto r = tryResolveVars("{{f}}", VariableScope(none, none, env, none));
             return r ? std::to_string(r.value().size()) + " characters" : r.error();
         },
         "The variables expand to more than 16 MB"},
        {"variables inside variables",
         [] {
             VarMap env;
             // A chain without growth, so the size limit never applies. Expansion stops after a
             // fixed number of rounds and leaves the next reference, {{v5}}, in the text, without
             // reporting an error.
             for (int i = 0; i < kHostileLevels; ++i) env["v" + std::to_string(i)] = "{{v" + std::to_string(i + 1) + "}}";
             const VarMap none;
             const auto r = tryResolveVars("{{v0}}", VariableScope(none, none, env, none));
             return r ? r.value() : r.error();
         },
         "{{v5}}"},
    };
}

// The expected refusals are in English. "es" is put back afterwards because the locale outlives
// the test.
struct HostileNesting : ::testing::Test {
    void SetUp() override { setStringsLocale("en"); }
    void TearDown() override { setStringsLocale("es"); }
};

TEST_F(HostileNesting, EveryReaderAnswersWithAClearRefusal) {
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.what);
        const std::string answer = c.run();
        // The answer can be a whole document when a reader fails to refuse, so only its first 300
        // characters are printed.
        EXPECT_NE(answer.find(c.expected), std::string::npos) << answer.substr(0, 300);
    }
}

TEST_F(HostileNesting, TheWorkspaceLoaderSkipsDeepFilesAndKeepsTheRest) {
    test::TempDataDir data;
    test::TempWorkspace w;
    ASSERT_TRUE(Storage::ensureLayout(w.path()));
    // A legacy single-file collection nested too deep, and a collection folder with one deep
    // request file beside a normal one.
    test::writeTextFile(w.file("collections/deep.json"), nestedFoldersText(kHostileLevels));
    // This file carries the collection's own data, and the other files in the folder become its
    // requests.
    test::writeTextFile(w.file("collections/shop/collection.json"), R"({"info":{"_postman_id":"c-shop","name":"Shop"}})");
    test::writeTextFile(w.file("collections/shop/ok.json"), R"({"name":"ok","request":{"method":"GET","url":"http://x"}})");
    test::writeTextFile(w.file("collections/shop/deep.json"),
                        R"({"name":"deep","request":{"method":"GET","url":"http://x"},"x":)" +
                            nestedArraysText(kHostileLevels) + "}");
    test::writeTextFile(w.file("environments/deep.json"),
                        R"({"name":"deep","values":[{"key":"k","value":)" + nestedObjectsText(kHostileLevels) + "}]}");

    // Loading returns what could be read instead of failing as a whole: the deep collection,
    // request and environment are left out, while Shop keeps its normal request.
    const Workspace ws = Storage::load(w.path());
    ASSERT_EQ(ws.collections.size(), 1u);
    EXPECT_EQ(ws.collections[0].name, "Shop");
    ASSERT_EQ(ws.collections[0].items.size(), 1u);
    EXPECT_EQ(ws.collections[0].items[0].name, "ok");
    EXPECT_TRUE(ws.environments.empty());
}

TEST_F(HostileNesting, LimitsLeaveRealDocumentsAlone) {
    // Just inside each limit everything still reads, and what is written reads back.
    const Collection c = Collection::fromJson(Json::parse(nestedFoldersText(kMaxFolderDepth - 1)));
    const auto again = tryDecode(prettyJson(c.toJson(JsonStyle::PostmanFile)));
    ASSERT_TRUE(again);
    EXPECT_EQ(compactJson(Collection::fromJson(*again).toJson()), compactJson(c.toJson()));

    // The limit is inclusive: exactly this many levels are read, and one more is refused.
    EXPECT_TRUE(tryDecode(nestedArraysText(kMaxJsonDepth)));
    EXPECT_FALSE(tryDecode(nestedArraysText(kMaxJsonDepth + 1)));
    // Brackets inside a string do not count, so this text is one level deep. The next one has
    // object, array, object, array: four levels, more than three.
    EXPECT_FALSE(jsonNestsDeeperThan(R"({"text":"[[[[[[ not structure"})", 2));
    EXPECT_TRUE(jsonNestsDeeperThan(R"({"a":[{"b":[1]}]})", 3));
    EXPECT_EQ(isoPrettyJson(R"({"a":[1,2]})"), std::optional<std::string>("{\n  \"a\": [\n    1,\n    2\n  ]\n}"));

    // Exactly the permitted number of nested messages still parses.
    const std::string proto = repeatText("message M {", kMaxProtoNesting) + repeatText("}", kMaxProtoNesting);
    EXPECT_NO_THROW(parseProtoSet(proto, nullptr, "deep.proto"));

    // Using a variable repeatedly is neither a cycle nor excessive growth: a becomes {{b}}{{b}},
    // then xx, on both sides of the dash.
    VarMap env{{"a", "{{b}}{{b}}"}, {"b", "x"}};
    const VarMap none;
    EXPECT_EQ(resolveVars("{{a}}-{{a}}", VariableScope(none, none, env, none)), "xx-xx");
}

}  // namespace
