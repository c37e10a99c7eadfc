#pragma once
// Declarative assertions: reading a target from a response, the nine operators with their loose
// comparisons, and the wording of each result. Pure and synchronous; nothing here throws to the
// caller.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "models/assert_rule.h"
#include "models/runtime.h"

namespace tolvex {

// Turns the enabled rules with a non-blank target into test results, in rule order.
std::vector<TestResult> evaluateAsserts(const std::vector<AssertRule>& rules, const HttpResult& result);

// One rule as a plain yes or no (the flow engine's decisions); ignores `disabled`, and any error
// answers false.
bool ruleHolds(const AssertRule& rule, const HttpResult& result);

// False for "exists" and "notExists", true for any other op text.
bool assertOpNeedsValue(std::string_view op);

// The Spanish word group a test name uses for an op; the op text itself for an unknown op.
std::string assertOpLabel(std::string_view op);
// The op's words as a view shows them: `assertOpLabel` in Spanish, their English form otherwise.
std::string assertOpWords(std::string_view op, bool spanish);
// A result as an English view shows it: when one of `rules` wrote it, its name and detail in
// English words; any other result as it is. Stored results keep the Spanish words that exports,
// scripts and the run history read.
TestResult assertResultInEnglish(const TestResult& result, const std::vector<AssertRule>& rules);

// Text form of a value: texts as they are, no quotes or spaces inside lists and maps
// (["a","b"] reads [a,b]), null as "null".
std::string json2Text(const Json& value);

namespace assertions {

// What extraction read: a JSON null value stands for "none".
struct Extracted {
    bool found = false;
    Json value;
};

// Reads an already trimmed target from the response. Throws std::runtime_error for an invalid
// regular expression.
Extracted extract(const std::string& target, const HttpResult& result);

// The operator table; throws std::runtime_error for an invalid `matches` pattern.
bool check(const AssertRule& rule, bool found, const Json& value);

// Identical texts, or both sides numeric and equal.
bool looseEquals(const Json& value, const std::string& text, const std::string& expected);

// The number an extracted value stands for: numbers as they are, anything else read from its text
// form (integers, 0x hexadecimal, decimals with exponent, NaN, Infinity).
std::optional<double> num(const Json& value, const std::string& text);

// Why a rule failed, or none when it passed.
std::optional<std::string> detail(const AssertRule& rule, bool found, const Json& value);

}  // namespace assertions

}  // namespace tolvex
