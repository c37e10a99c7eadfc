/*
 * Covers how saved example responses become field paths, types and samples per status code, and
 * how one JSON text becomes a type description. The first three tests wrap examples in an item and
 * read what camposPorCodigo returns; the last passes the value decoded by _decodificar to
 * _escribirTipo. The expected values also fix the limits: one entry per code, 200 fields and
 * samples of 40 characters.
 */
#include <gtest/gtest.h>

#include "services/response_schema.h"

using namespace tolvex;

namespace {

Item withExamples(std::vector<Json> examples) {
    Item item = Item::newRequest("r", RequestData{});
    item.responsesRaw = std::move(examples);
    return item;
}

Json example(Json code, std::string body) { return Json{{"code", std::move(code)}, {"body", std::move(body)}}; }

std::vector<std::string> paths(const std::vector<SchemaField>& fields) {
    std::vector<std::string> out;
    for (const auto& f : fields) out.push_back(f.toString());
    return out;
}

TEST(ResponseSchema, CodesAndTheRicherExampleWin) {
    // Four entries remain. The text "404" and the number 404 share one, and its two-field body
    // replaces the one-field body; 200 goes from three fields to five.
    const Item item = withExamples({
        example(200, R"({"a":1,"b":2,"c":3})"),
        example("404", R"({"error":"gone"})"),
        example(200, R"({"a":1,"b":2,"c":3,"d":4,"e":5})"),
        Json{{"body", R"({"x":true})"}},          // no code: 0
        example(201, "   "),                       // blank: skipped
        example(202, "[]"),                        // no field: skipped
        example(203, "{}"),
        example(204, "\"just text\""),             // not an object or array
        example(404, R"({"error":"x","detail":"y"})"),
        example(500, R"({"a":1,"b":2})"),
        example(500, R"({"z":1})"),                // fewer fields: the earlier stay
    });
    const auto byCode = camposPorCodigo(item);
    ASSERT_EQ(byCode.size(), 4u);
    EXPECT_EQ(byCode[0].first, 200);
    EXPECT_EQ(byCode[0].second.size(), 5u);
    EXPECT_EQ(byCode[1].first, 404);  // a replaced entry keeps its place
    EXPECT_EQ(paths(byCode[1].second), (std::vector<std::string>{"error: string", "detail: string"}));
    EXPECT_EQ(byCode[2].first, 0);
    EXPECT_EQ(byCode[3].first, 500);
    EXPECT_EQ(paths(byCode[3].second), (std::vector<std::string>{"a: number", "b: number"}));
}

TEST(ResponseSchema, PathsTypesAndSamples) {
    // Only element 0 of an array is described, so y and other are absent. A key with a dot would
    // read as two path steps, and a.b is left out with its children. long has 41 characters and is
    // cut to 40 plus the ellipsis.
    const Item item = withExamples({example(200, R"([{"id":7,"tags":["x","y"],"a.b":{"hidden":1},
        "owner":{"name":null},"long":"0123456789012345678901234567890123456789X","ok":false,"n":1.5}, {"other":1}])")});
    const auto fields = camposPorCodigo(item).at(0).second;
    const std::vector<SchemaField> expected = {
        {"[0]", "object", "{…}"},
        {"[0].id", "number", "7"},
        {"[0].tags", "array", "[2]"},
        {"[0].tags[0]", "string", "x"},
        {"[0].owner", "object", "{…}"},
        {"[0].owner.name", "null", "null"},
        {"[0].long", "string", "0123456789012345678901234567890123456789…"},
        {"[0].ok", "boolean", "false"},
        {"[0].n", "number", "1.5"},
    };
    EXPECT_EQ(fields, expected);
}

TEST(ResponseSchema, StopsAtTwoHundredFieldsAndCutsByCharacter) {
    Json big = Json::object();
    for (int i = 0; i < 300; ++i) big["k" + std::to_string(i)] = i;
    const auto fields = camposPorCodigo(withExamples({example(200, big.dump())})).at(0).second;
    EXPECT_EQ(fields.size(), 200u);
    // Also depends on keys keeping their insertion order; sorted as text, k199 would not be the
    // 200th.
    EXPECT_EQ(fields.back().path, "k199");

    const std::string accented = std::string(39, 'a') + "ñé";  // 41 characters, 43 bytes
    const auto one = camposPorCodigo(withExamples({example(200, Json{{"s", accented}}.dump())})).at(0).second;
    // ñ fills bytes 40 and 41, so a cut at 40 bytes would split it.
    EXPECT_EQ(one.at(0).sample, std::string(39, 'a') + "ñ…");
}

TEST(ResponseSchema, TypeDescription) {
    struct Case {
        const char* body;
        const char* description;
    };
    for (const Case c : {
             // Null and the element of an empty array become unknown. An array takes its type from
             // its first element, so [[],[1]] is unknown[][] despite the 1. A key that isn't an
             // identifier is quoted.
             Case{R"({"id":1,"tags":["a"],"owner":{"name":"x"},"my-key":null})",
                  "{\n  id: number;\n  tags: string[];\n  owner: {\n    name: string;\n  };\n  'my-key': unknown;\n}"},
             Case{"[[1,2],[3]]", "number[][]"},
             Case{"[[],[1]]", "unknown[][]"},
             Case{"[]", "unknown[]"},
             Case{R"([{"$ok":true,"_x":"s"}])", "{\n  $ok: boolean;\n  _x: string;\n}[]"},
         }) {
        const auto decoded = _decodificar(c.body);
        ASSERT_TRUE(decoded) << c.body;
        std::string out;
        _escribirTipo(*decoded, out, 0);
        EXPECT_EQ(out, c.description) << c.body;
    }
    // 42 is valid JSON, but a bare number is refused like broken text.
    EXPECT_FALSE(_decodificar("42"));
    EXPECT_FALSE(_decodificar("not json"));
    EXPECT_TRUE(_decodificar("  {\"a\":1}\n"));
}

}  // namespace
