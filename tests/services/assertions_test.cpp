/*
 * Checks the response rules against results built in memory, without any network. A rule names a
 * target, an operator and an expected text; evaluateAsserts turns a list of rules into named
 * results with a Spanish detail on failure, while ruleHolds gives the bare verdict for one rule.
 * The rule table sends each case through both and expects them to agree. Further tests cover which
 * rules are skipped, how results are reworded in English from the rules that produced them, and
 * the text and number forms on which loose comparison rests.
 */
#include <gtest/gtest.h>

#include "services/assertions.h"

using namespace tolvex;

namespace {

HttpResult jsonResponse(std::string body, int status = 200) {
    HttpResult r{.statusCode = status, .reasonPhrase = "OK"};
    // The same header appears twice in different case. Lookup ignores case and takes the first, so
    // header:x-trace gives "abc".
    r.headers = {{"Content-Type", "application/json"}, {"X-Trace", "abc"}, {"x-trace", "second"}};
    // Copied here first, because the next line moves the string away.
    r.bodyText = body;
    r.setBodyBytes(std::move(body));
    // The value behind the "time" target: 42 is below the 1000 that the table compares it with.
    r.elapsedMs = 42;
    return r;
}

// Has fields called status, time and body, which are also plain targets. The bare word reads the
// response itself and the json: prefix reads the field, so "status" gives 200 and "json:status"
// gives "active". The decimals 1.50 and 1.0 show whether number text survives parsing.
const char* kBody = R"({"status":"active","time":"noon","body":"inner","id":7,"price":1.50,"ratio":1.0,)"
                    R"("token":null,"ok":true,"items":["a","b"],"user":{"id":7,"tags":["x"]},"hex":"0x1F",)"
                    R"("long":"0123456789012345678901234567890123456789012345678901234567890123456789)"
                    R"(0123456789012345678901234567890123456789012345678901234567890123456789"})";

// Three events, at positions 0 to 2, each ended by a blank line. The second has neither name nor
// id, so its name becomes "message" and its id is missing; its data is not JSON, so a json path
// into it finds nothing.
const char* kStream =
    "event: greet\nid: 1\ndata: {\"n\":1}\n\n"
    "data: plain\n\n"
    "event: bye\ndata: {\"n\":3,\"last\":true}\n\n";

struct RuleCase {
    const char* what;
    std::string body;
    AssertRule rule;
    bool passed;
    // The Spanish detail expected on failure; empty when the rule passes.
    std::optional<std::string> error;
};

}  // namespace

TEST(Assertions, RuleTable) {
    // Ten characters over the limit: the detail keeps the first 120 and adds an ellipsis.
    const std::string longValue(130, 'z');
    // Equality is loose: both sides are tried as numbers, so 200 equals "200.0" and the text
    // "0x1F" equals "31". The detail for a missing value depends on the operator: "exists" reports
    // the current value as null, while "equals" or an unknown operator says the field does not
    // exist. A regex target gives its first group, or the whole match when the pattern has no
    // group; a group that took no part in the match reads as null.
    const RuleCase cases[] = {
        // plain words and prefixes
        {"status equals", kBody, {"status", "equals", "200"}, true, {}},
        {"status equals decimal text", kBody, {"status", "equals", "200.0"}, true, {}},
        {"status with padding", kBody, {"  status ", "equals", "200"}, true, {}},
        {"capital Status is a json path", kBody, {"Status", "equals", "200"}, false, "el campo no existe en la respuesta"},
        {"time", kBody, {"time", "lt", "1000"}, true, {}},
        {"body contains", kBody, {"body", "contains", "\"ok\":true"}, true, {}},
        {"json: reaches a field called status", kBody, {"JSON: status", "equals", "active"}, true, {}},
        {"json: empty path", kBody, {"json:   ", "exists", ""}, false, "valor actual: null"},
        {"json: on non-JSON body", "not json", {"json:id", "exists", ""}, false, "valor actual: null"},
        {"plain path", kBody, {"$.user.tags[0]", "equals", "x"}, true, {}},
        {"plain path on non-JSON body", "<html/>", {"id", "notExists", ""}, true, {}},
        {"header any case", kBody, {"Header: content-TYPE", "contains", "json"}, true, {}},
        {"header first of two", kBody, {"header:x-trace", "equals", "abc"}, true, {}},
        {"header absent", kBody, {"header:x-none", "equals", "1"}, false, "el campo no existe en la respuesta"},
        // loose comparison and text forms
        {"number equals 1.50 text", kBody, {"price", "equals", "1.50"}, true, {}},
        {"decimal keeps point", kBody, {"ratio", "equals", "1.0"}, true, {}},
        {"decimal 1.0 equals 1", kBody, {"ratio", "equals", "1"}, true, {}},
        {"hex text is numeric", kBody, {"hex", "equals", "31"}, true, {}},
        {"notEquals", kBody, {"id", "notEquals", "8"}, true, {}},
        {"contains on object text form", kBody, {"user", "contains", "{\"id\":7,\"tags\":[x]}"}, true, {}},
        {"list text form", kBody, {"items", "equals", "[a,b]"}, true, {}},
        {"notContains", kBody, {"items", "notContains", "c"}, true, {}},
        {"bool text", kBody, {"ok", "equals", "true"}, true, {}},
        {"null field exists fails", kBody, {"token", "exists", ""}, false, "valor actual: null"},
        {"null field notExists holds", kBody, {"token", "notExists", ""}, true, {}},
        {"absent field under equals", kBody, {"missing", "equals", "1"}, false, "el campo no existe en la respuesta"},
        {"exists on present field fails notExists", kBody, {"id", "notExists", ""}, false, "valor actual: 7"},
        {"gt numeric", kBody, {"id", "gt", " 6.5 "}, true, {}},
        {"gt with non-numeric expected", kBody, {"id", "gt", "abc"}, false, "valor actual: 7"},
        {"lt on text value", kBody, {"json:status", "lt", "5"}, false, "valor actual: active"},
        {"gt infinity", kBody, {"id", "lt", "Infinity"}, true, {}},
        {"matches", kBody, {"json:status", "matches", "^act"}, true, {}},
        {"matches case-sensitive", kBody, {"json:status", "matches", "^ACT"}, false, "valor actual: active"},
        {"unknown op never holds", kBody, {"id", "between", "7"}, false, "valor actual: 7"},
        {"unknown op on missing field", kBody, {"nope", "between", "7"}, false, "el campo no existe en la respuesta"},
        // regex targets
        {"regex group 1", kBody, {"regex:\"id\":(\\d+)", "equals", "7"}, true, {}},
        {"regex whole match", kBody, {"regex:\"ok\":\\w+", "equals", "\"ok\":true"}, true, {}},
        {"regex no match", kBody, {"regex:zzz(\\d)", "exists", ""}, false, "valor actual: null"},
        {"regex unmatched group is none", kBody, {"regex:(zzz)?\"id\"", "equals", "null"}, true, {}},
        {"regex dot stops at line breaks", "a\nb", {"regex:a.b", "exists", ""}, false, "valor actual: null"},
        {"regex $ only at the very end", "abc\n", {"regex:c$", "exists", ""}, false, "valor actual: null"},
        {"regex $ inside a class is literal", "cost: 5$", {"regex:[$]$", "equals", "$"}, true, {}},
        {"matches $ at the end", kBody, {"json:status", "matches", "ive$"}, true, {}},
        // server-sent events
        {"sse count", kStream, {"sse:count", "equals", "3"}, true, {}},
        {"sse names", kStream, {"SSE: names", "equals", "greet,message,bye"}, true, {}},
        {"sse data", kStream, {"sse:data", "equals", "{\"n\":1}\nplain\n{\"n\":3,\"last\":true}"}, true, {}},
        {"sse position data", kStream, {"sse:1", "equals", "plain"}, true, {}},
        {"sse last event name", kStream, {"sse:last.event", "equals", "bye"}, true, {}},
        {"sse id", kStream, {"sse:0.id", "equals", "1"}, true, {}},
        {"sse missing id", kStream, {"sse:1.id", "exists", ""}, false, "valor actual: null"},
        {"sse json path", kStream, {"sse:last.json: last", "equals", "true"}, true, {}},
        {"sse json on plain data", kStream, {"sse:1.json:n", "exists", ""}, false, "valor actual: null"},
        {"sse position outside", kStream, {"sse:3", "exists", ""}, false, "valor actual: null"},
        {"sse unknown selector", kStream, {"sse:first", "exists", ""}, false, "valor actual: null"},
        {"sse last without events", kBody, {"sse:last", "exists", ""}, false, "valor actual: null"},
        {"sse 0 without events", kBody, {"sse:0", "exists", ""}, false, "valor actual: null"},
        {"sse count without events", kBody, {"sse:count", "equals", "0"}, true, {}},
        {"sse names without events", kBody, {"sse:names", "exists", ""}, false, "valor actual: null"},
        // detail cut
        {"long value cut at 120", "{\"v\":\"" + longValue + "\"}", {"v", "equals", "x"}, false,
         "valor actual: " + std::string(120, 'z') + "…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto results = evaluateAsserts({c.rule}, jsonResponse(c.body));
        // Stops the test here if the rule was skipped, since results[0] is read next.
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].passed, c.passed);
        EXPECT_EQ(results[0].error, c.error);
        // The bare verdict must match the full evaluation for every row, because the two are
        // separate entry points.
        EXPECT_EQ(ruleHolds(c.rule, jsonResponse(c.body)), c.passed);
    }
}

TEST(Assertions, NamesSkipsAndBadPatterns) {
    // Eight rules give six results: the disabled one and the one with a blank target are left out
    // entirely. Results therefore shift against the rules from there on, so results[2] belongs to
    // rules[4] and results[5] to rules[7].
    const std::vector<AssertRule> rules = {
        {"status", "equals", "200"},
        {"data.token", "exists", "ignored"},
        {"id", "equals", "7", true},  // disabled
        {"   ", "equals", "x"},       // blank target
        {" regex:([a-", "exists", ""},
        {"status", "matches", "(("},
        {"status", "between", "1"},
        {"id", "equals", "7"},
    };
    const auto results = evaluateAsserts(rules, jsonResponse(kBody));
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results[0], (TestResult{"status es igual a 200", true, std::nullopt}));
    // "exists" takes no value, so the expected text "ignored" does not appear in the name.
    EXPECT_EQ(results[1].name, "data.token existe");
    // The name keeps the target as typed, leading blank included, although the rule itself is read
    // with the blank trimmed.
    EXPECT_EQ(results[2].name, " regex:([a- existe");
    EXPECT_FALSE(results[2].passed);
    ASSERT_TRUE(results[2].error);
    // Only the fixed opening words are checked, because the rest of the message describes the
    // particular pattern error.
    EXPECT_NE(results[2].error->find("Expresión regular no válida"), std::string::npos);
    EXPECT_EQ(results[3].name, "status coincide con (regex) ((");
    EXPECT_FALSE(results[3].passed);
    EXPECT_NE(results[3].error->find("Expresión regular no válida"), std::string::npos);
    // An operator without a label appears under its raw name.
    EXPECT_EQ(results[4].name, "status between 1");
    EXPECT_EQ(results[5], (TestResult{"id es igual a 7", true, std::nullopt}));

    // An English view shows the results its rules wrote in English words; a result no rule wrote
    // (a script's test) stays as it is.
    const std::vector<AssertRule> failing = {{"status", "equals", "201"}, {"data.nope", "notEquals", "1"}};
    const auto failed = evaluateAsserts(failing, jsonResponse(kBody));
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(assertResultInEnglish(failed[0], failing), (TestResult{"status equals 201", false, "actual value: 200"}));
    EXPECT_EQ(assertResultInEnglish(failed[1], failing),
              (TestResult{"data.nope does not equal 1", false, "the field is not in the response"}));
    // The full rule list is passed, skipped rules included; the translation must find the right
    // rule by itself and not by position.
    EXPECT_EQ(assertResultInEnglish(results[1], rules).name, "data.token exists");
    const TestResult badPattern = assertResultInEnglish(results[3], rules);
    EXPECT_EQ(badPattern.name, "status matches (regex) ((");
    ASSERT_TRUE(badPattern.error);
    // rfind with position 0 looks only at the start, so this checks a prefix. The error's position
    // must be in English as well.
    EXPECT_EQ(badPattern.error->rfind("Invalid regular expression: ", 0), 0u) << *badPattern.error;
    EXPECT_NE(badPattern.error->find(" (position "), std::string::npos);
    // Ends in "existe" just as a rule's name would, but no rule here has this target, so it must
    // come back unchanged.
    const TestResult scripted{"el usuario existe", true, std::nullopt};
    EXPECT_EQ(assertResultInEnglish(scripted, rules), scripted);
    // With true the words are the Spanish labels used in result names; with false each operator
    // needs an English wording of its own. A new operator belongs in this list too.
    for (const std::string op : {"equals", "notEquals", "contains", "notContains", "exists", "notExists", "gt", "lt", "matches"}) {
        EXPECT_EQ(assertOpWords(op, true), assertOpLabel(op));
        EXPECT_NE(assertOpWords(op, false), assertOpLabel(op)) << op;
    }

    // ruleHolds answers false on a bad pattern and ignores the disabled flag.
    EXPECT_FALSE(ruleHolds(rules[4], jsonResponse(kBody)));
    // The disabled flag only matters when a list is evaluated; asked directly, the rule "id equals
    // 7" holds.
    EXPECT_TRUE(ruleHolds(rules[2], jsonResponse(kBody)));
}

// A request that never got an answer still has a status to test, namely 0, so a rule can expect
// the failure. Its body offers no fields.
TEST(Assertions, FailedExchangeHasStatusZero) {
    const auto failed = HttpResult::failure("sin red", 5);
    EXPECT_TRUE(ruleHolds({"status", "equals", "0"}, failed));
    EXPECT_FALSE(ruleHolds({"id", "exists", ""}, failed));
}

TEST(Assertions, TextFormsAndNumbers) {
    struct Case {
        const char* json;
        const char* text;
    };
    // Strings lose their quotes at every depth while object keys keep theirs, so {"tags":["x"]}
    // becomes {"tags":[x]} and the result need not be valid JSON. Keys stay in document order,
    // with "b" before "a", and 1.0 keeps its point.
    const Case forms[] = {
        {"null", "null"},
        {"\"plain\"", "plain"},
        {"200", "200"},
        {"1.5", "1.5"},
        {"1.0", "1.0"},
        {"-3", "-3"},
        {"false", "false"},
        {"[\"a\",\"b\"]", "[a,b]"},
        {"{\"id\":7,\"tags\":[\"x\"]}", "{\"id\":7,\"tags\":[x]}"},
        {"{\"b\":1,\"a\":{\"s\":\"q\\\"t\"}}", "{\"b\":1,\"a\":{\"s\":q\"t}}"},
        {"[]", "[]"},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.json);
        EXPECT_EQ(json2Text(Json::parse(f.json)), f.text);
    }

    struct Num {
        const char* text;
        std::optional<double> value;
    };
    // The whole text must be a number once outer blanks are gone. Signs, exponents, a bare leading
    // or trailing point and signed hex are accepted, so "-0x10" is -16; "1e", "0x" and "1 2" are
    // unfinished or have something left over and give no value.
    const Num nums[] = {
        {"42", 42}, {" -7 ", -7}, {"0x1F", 31}, {"-0x10", -16}, {"1.5e3", 1500}, {".5", 0.5},
        {"5.", 5},  {"+2", 2},    {"abc", {}},  {"", {}},        {"1e", {}},      {"0x", {}},
        {"1 2", {}}, {"0xZZ", {}},
    };
    for (const auto& n : nums) {
        SCOPED_TRACE(n.text);
        // A null JSON value makes num fall back to the text.
        EXPECT_EQ(assertions::num(Json(), n.text), n.value);
    }
    // A JSON number wins over the text beside it, and a boolean is not a number in either form.
    EXPECT_EQ(assertions::num(Json(3), "ignored"), 3.0);
    EXPECT_FALSE(assertions::num(Json(true), "true"));

    EXPECT_TRUE(assertOpNeedsValue("equals"));
    // An unknown operator counts as needing a value; of the operators tried here, only the two
    // existence checks do without.
    EXPECT_TRUE(assertOpNeedsValue("whatever"));
    EXPECT_FALSE(assertOpNeedsValue("exists"));
    EXPECT_FALSE(assertOpNeedsValue("notExists"));
}
