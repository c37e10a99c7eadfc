/*
 * Checks how JSON is printed, decoded leniently, stripped of comments and searched by path.
 * Printing is compared byte for byte with a real Python interpreter when one is installed, and
 * with fixed strings otherwise. The last test goes the other way: it prints a document, cuts the
 * result into lines and asks which path each line belongs to, so it depends on the exact layout
 * the printing tests pin down.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/json.h"
#include "support/temp_dirs.h"

using namespace tolvex;

namespace {

// Values whose printed form must match Python's json.dumps(v, indent=2, ensure_ascii=False),
// the form every stored file has had so far.
const std::vector<std::string> kGoldenInputs = {
    R"({})",
    R"([])",
    R"([[]])",
    R"({"a": {}, "b": [], "c": [{}]})",
    R"({"name": "Año nuevo", "emoji": "😀", "quote": "say \"hi\"", "slash": "a/b\\c"})",
    R"({"ctl": "\u0001\u001f\u007f\b\f\n\r\t"})",
    R"({"z": 1, "a": 2, "m": {"y": true, "b": false, "n": null}})",
    R"({"a": 1, "b": 2, "a": 3})",
    R"([1.0, 1e16, 1e15, 123456789.123, 0.0001, 1e-05, -0.0, 5e-324, 1.7976931348623157e308])",
    R"([0.30000000000000004, 2.5e-7, 12345678901234567890.0, 100.5, -3.25e+22, 1.5e300])",
    R"([9223372036854775807, -9223372036854775808, 18446744073709551615, 0, -1])",
    R"({"nested": {"deep": {"deeper": [1, [2, [3, {"x": "y"}]]]}}})",
    R"("just a string")",
    R"(42)",
    R"({"url": "https://example.com/a?b=c&d=e#f", "html": "<a href='x'>&amp;</a>"})",
};

// Gives an empty string when no python3 is on the PATH, which the caller takes as the signal to
// skip.
std::string python() {
    return QStandardPaths::findExecutable(QStringLiteral("python3")).toStdString();
}

}  // namespace

TEST(PrettyJson, MatchesPythonForEveryGoldenValue) {
    if (python().empty()) GTEST_SKIP() << "python3 not available";
    QTemporaryDir dir;
    // Each text travels as a JSON string, not as a parsed value, so Python parses the original
    // spelling itself. Number forms such as 1e16 and the repeated key \"a\" therefore reach its
    // parser untouched.
    Json inputs = Json::array();
    for (const auto& text : kGoldenInputs) inputs.push_back(text);
    test::writeTextFile(dir.filePath("in.json").toStdString(), inputs.dump());
    // The script ends each result with the byte 0x1E. Newlines can't separate results because
    // indented output is full of them, and json.dumps escapes control characters inside strings,
    // so this byte can't occur within a result.
    QProcess py;
    py.start(QString::fromStdString(python()),
             {QStringLiteral("-c"),
              QStringLiteral("import json,sys\n"
                             "for t in json.load(open(sys.argv[1], encoding='utf-8')):\n"
                             "    sys.stdout.write(json.dumps(json.loads(t), indent=2, ensure_ascii=False) + '\\x1e')\n"),
              dir.filePath("in.json")});
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QList<QByteArray> expected = py.readAllStandardOutput().split('\x1e');
    // The separator follows the last result too, so the split leaves one empty piece at the end
    // and the count is larger than the number of inputs.
    ASSERT_GE(expected.size(), static_cast<qsizetype>(kGoldenInputs.size()));
    for (size_t i = 0; i < kGoldenInputs.size(); ++i) {
        auto decoded = tryDecode(kGoldenInputs[i]);
        ASSERT_TRUE(decoded) << kGoldenInputs[i];
        EXPECT_EQ(prettyJson(*decoded), expected[static_cast<qsizetype>(i)].toStdString()) << kGoldenInputs[i];
    }
}

TEST(PrettyJson, ShapesOfEmptyContainers) {
    EXPECT_EQ(prettyJson(Json::object()), "{}");
    EXPECT_EQ(prettyJson(Json::array({Json::array()})), "[\n  []\n]");
    EXPECT_EQ(prettyJson(Json{{"a", 1}}), "{\n  \"a\": 1\n}");
}

TEST(PrettyJson, InvalidUtf8BecomesReplacementCharacter) {
    Json v = std::string("ok\xff\xfe!");
    // Each invalid byte becomes its own U+FFFD (EF BF BD): two bad bytes give two of them, and
    // printing does not throw.
    EXPECT_EQ(prettyJson(v), "\"ok\xEF\xBF\xBD\xEF\xBF\xBD!\"");
    // The bytes ED A0 80 would encode the surrogate U+D800, which UTF-8 forbids, so all three
    // count as invalid.
    Json surrogate = std::string("\xED\xA0\x80");
    EXPECT_EQ(prettyJson(surrogate), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

TEST(TryDecode, NeverThrows) {
    EXPECT_FALSE(tryDecode("{"));
    EXPECT_FALSE(tryDecode(""));
    EXPECT_FALSE(tryDecode("{\"a\": 1} trailing"));
    ASSERT_TRUE(tryDecode(" [1] "));
}

TEST(AsMapAsList, CoerceShapes) {
    EXPECT_TRUE(asMap(Json::array()).is_object());
    EXPECT_TRUE(asMap(Json::array()).empty());
    EXPECT_EQ(asMap(Json{{"k", 1}})["k"], 1);
    EXPECT_TRUE(asList(Json::object()).is_array());
    EXPECT_TRUE(asList(Json("x")).empty());
    const Json list = {1, 2};
    // A value that already is a list comes back as the same object, not a copy, so the result
    // lives only as long as the argument.
    EXPECT_EQ(&asList(list), &list);
}

TEST(StripJsonComments, Cases) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"{\"a\": 1}", "{\"a\": 1}"},
        {"{\"url\": \"http://x.com//y\"} // note\n", "{\"url\": \"http://x.com//y\"} \n"},
        {"{\"a\": /* inline */ 1}", "{\"a\":  1}"},
        {"[1, /* never closed", "[1, "},
        {"{\"s\": \"a \\\" // not a comment\"}", "{\"s\": \"a \\\" // not a comment\"}"},
        {"/*/ still comment */1", "1"},
        {"1 // to the end", "1 "},
    };
    for (const auto& c : cases) EXPECT_EQ(stripJsonComments(c.in), c.out) << c.in;
}

TEST(TryPrettyJsonString, FallsBackToInput) {
    EXPECT_EQ(tryPrettyJsonString("not json"), "not json");
    // Comments are removed before parsing, so text that is only valid without them is still
    // printed neatly, at the price of losing them.
    EXPECT_EQ(tryPrettyJsonString("{\"a\":1 // c\n}"), "{\n  \"a\": 1\n}");
}

TEST(PrettyJsonc, KeepsCommentsAndReindents) {
    EXPECT_EQ(prettyJsonc("{\"a\":1, // one\n\"b\":[\n\n],\n// own line\n\"c\":{\"d\":2}}"),
              "{\n  \"a\": 1, // one\n  \"b\": [],\n  // own line\n  \"c\": {\n    \"d\": 2\n  }\n}");
    EXPECT_EQ(prettyJsonc("{ // top\n\"a\": /* x */ 1}"), "{ // top\n  \"a\":  /* x */ 1\n}");
    // Broken input is laid out as far as it goes: open strings and brackets are not closed for the
    // user, and surplus closers don't push the indentation below zero.
    EXPECT_EQ(prettyJsonc("{\"a\": \"unterminated"), "{\n  \"a\": \"unterminated");
    EXPECT_EQ(prettyJsonc("[1,2"), "[\n  1,\n  2");
    EXPECT_EQ(prettyJsonc("}}"), "}\n}");
}

TEST(JsonPathExtract, Table) {
    const Json doc = tryDecode(R"({"data":{"items":[{"id":7},{"id":8},{"id":9}],"n":null},"a":{"x":1}})").value();
    struct Case {
        std::string path;
        std::optional<Json> expected;
    };
    // A missing value and a null are told apart: data.n holds null and yields Json(), while
    // data.missing yields nullopt. Brackets with a non-number act as a key, an index too large for
    // an integer is a miss, and a key applied to a list finds nothing.
    const std::vector<Case> cases = {
        {"$", doc},
        {"", doc},
        {"  $.data.items[0].id ", Json(7)},
        {"data.items[1].id", Json(8)},
        {"data.items.[2].id", Json(9)},
        {"data.items[5]", std::nullopt},
        {"data.missing", std::nullopt},
        {"data.n", Json()},
        {"a[x]", Json(1)},
        {"data.items[-1]", std::nullopt},
        {"data.items[99999999999999999999999]", std::nullopt},
        {"data.items.id", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = jsonPathExtract(doc, c.path);
        // Must stop the test on a mismatch, since the next line dereferences both optionals.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.path;
        if (got) EXPECT_EQ(*got, *c.expected) << c.path;
    }
}

TEST(JsonExtractSegments, WalksKeysAndIndexes) {
    const Json doc = tryDecode(R"({"a":[{"b":1}]})").value();
    EXPECT_EQ(jsonExtractSegments(doc, {std::string("a"), std::int64_t{0}, std::string("b")}), Json(1));
    EXPECT_FALSE(jsonExtractSegments(doc, {std::string("a"), std::int64_t{1}}));
    // An index does not match an object, even when the object has a first member.
    EXPECT_FALSE(jsonExtractSegments(doc, {std::int64_t{0}}));
}

TEST(JsonPathForPrettyLine, MapsLinesToPaths) {
    const Json doc = tryDecode(R"({"a":[{"b":1}],"c":"d"})").value();
    std::vector<std::string> lines;
    {
        std::string text = prettyJson(doc), line;
        for (char ch : text) {
            if (ch == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += ch;
            }
        }
        // The printed text has no final newline, so the last line has to be added after the loop.
        lines.push_back(line);
    }
    // {  /  "a": [  /  {  /  "b": 1  /  }  /  ],  /  "c": "d"  /  }
    ASSERT_EQ(lines.size(), 8u);
    // value() throws when a line has no path, so a miss fails the test at once.
    auto at = [&](int i) { return jsonPathForPrettyLine(lines, i).value(); };
    EXPECT_EQ(at(0).label, "documento");
    EXPECT_TRUE(at(0).path.empty());
    EXPECT_EQ(at(1).label, "a");
    EXPECT_EQ(at(2).label, "[0]");
    EXPECT_EQ(at(2).path, (std::vector<JsonSegment>{std::string("a"), std::int64_t{0}}));
    EXPECT_EQ(at(3).path, (std::vector<JsonSegment>{std::string("a"), std::int64_t{0}, std::string("b")}));
    EXPECT_EQ(at(3).label, "b");
    EXPECT_EQ(at(5).label, "a");
    EXPECT_EQ(at(6).label, "c");
    EXPECT_EQ(at(7).label, "documento");
    EXPECT_FALSE(jsonPathForPrettyLine(lines, 8));
    EXPECT_FALSE(jsonPathForPrettyLine({"{", "", "}"}, 1));

    EXPECT_EQ(jsonBlockEndLine(lines, 1), 5);
    EXPECT_EQ(jsonBlockEndLine(lines, 0), 7);
    EXPECT_EQ(jsonBlockEndLine({"  \"k\": [1, 2],"}, 0), 0);
    EXPECT_EQ(jsonBlockEndLine({"{", "  \"a\": 1"}, 0), 1);
    // Brackets inside the quoted key don't count, so only the final one is left and the net is 1.
    EXPECT_EQ(lineBracketNet("\"[{\" : ["), 1);
}
