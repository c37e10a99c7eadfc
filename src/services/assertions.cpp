/*
 * Evaluates assertion rules against one HTTP response and words each outcome in Spanish, with a
 * separate step that rewrites a result in English. A rule's target text selects a part of the
 * response, which comes back as a found flag and a JSON value; the operator check then works on
 * that pair, and a failed rule gets a detail built from the same pair. An invalid regular
 * expression travels through these steps as a std::runtime_error until evaluateAsserts turns it
 * into a failed result or ruleHolds into false. The English step works backwards from the finished
 * name and error text, so it depends on the exact wording produced here.
 */
#include "services/assertions.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include <QRegularExpression>
#include <QString>

#include "core/sse.h"
#include "core/text_util.h"

namespace tolvex {

namespace {

// These texts also serve as markers: assertResultInEnglish looks for them in an error to know
// which English words to put in. Results stored with an earlier wording would no longer be
// recognised after a change here.
constexpr std::string_view kMissingDetail = "el campo no existe en la respuesta";
constexpr std::string_view kActualPrefix = "valor actual: ";
constexpr std::string_view kBadPatternPrefix = "Expresión regular no válida: ";
constexpr std::string_view kPositionWord = " (posición ";
// Counted in QString units (UTF-16), not in bytes.
constexpr int kDetailCut = 120;

// PCRE's "$" also matches before a final line break; patterns here mean the very end of the
// text, so every "$" outside a character class becomes "\z".
std::string dollarAtEndOnly(std::string_view pattern) {
    std::string out;
    // Each replaced "$" adds one byte, so the spare four cover four replacements before the string
    // has to grow.
    out.reserve(pattern.size() + 4);
    bool inClass = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // An escaped character is copied together with its backslash, so "\$" stays a literal
        // dollar and "\[" or "\]" does not open or close a class. For example "a\$b$" becomes
        // "a\$b\z". A lone backslash at the end is copied as it is, and compiling reports it.
        if (c == '\\' && i + 1 < pattern.size()) {
            out += c;
            out += pattern[++i];
            continue;
        }
        if (inClass) {
            if (c == ']') inClass = false;
        } else if (c == '[') {
            inClass = true;
            // A "]" right after "[" or "[^" is a literal member.
            out += c;
            // The order matters: "^" has to be passed before looking for a literal "]". In
            // "[^]$]$" the first "]" is a member, the "$" after it is kept, the next "]" closes
            // the class and the last "$" becomes "\z".
            if (i + 1 < pattern.size() && pattern[i + 1] == '^') out += pattern[++i];
            if (i + 1 < pattern.size() && pattern[i + 1] == ']') out += pattern[++i];
            continue;
        } else if (c == '$') {
            out += "\\z";
            continue;
        }
        out += c;
    }
    return out;
}

QRegularExpression compilePattern(std::string_view pattern) {
    // Case-sensitive, "^" at the start of the text only and "." not crossing line breaks: the
    // default options.
    const std::string adjusted = dollarAtEndOnly(pattern);
    QRegularExpression re(QString::fromStdString(adjusted));
    if (!re.isValid()) {
        throw std::runtime_error(std::string(kBadPatternPrefix) + re.errorString().toStdString() +
                                 std::string(kPositionWord) + std::to_string(re.patternErrorOffset()) + ")");
    }
    return re;
}

// Reads targets from one response; the body is decoded as JSON at most once.
class Extractor {
public:
    explicit Extractor(const HttpResult& result) : result_(result) {}

    // Prefixes are matched without regard to case, but "status", "time" and "body" must be written
    // exactly so. Whatever matches none of the forms is taken as a path into the JSON body, so a
    // path that is itself "status" needs the "json:" prefix to get past the HTTP code.
    assertions::Extracted extract(const std::string& target) {
        if (startsWithIgnoreCaseAscii(target, "json:")) {
            return fromPath(decodedBody(), trimmed(std::string_view(target).substr(5)));
        }
        if (target == "status") return {true, Json(result_.statusCode)};
        if (target == "time") return {true, Json(result_.elapsedMs)};
        if (target == "body") return {true, Json(result_.bodyText)};
        if (startsWithIgnoreCaseAscii(target, "sse:")) return sse(trimmed(std::string_view(target).substr(4)));
        // The pattern is not trimmed after the prefix, unlike the other forms: a space after
        // "regex:" is part of what must match.
        if (startsWithIgnoreCaseAscii(target, "regex:")) return regex(std::string_view(target).substr(6));
        if (startsWithIgnoreCaseAscii(target, "header:")) {
            const std::string name = toLowerAscii(trimView(std::string_view(target).substr(7)));
            // Header names are compared without case, and the first match in the container's order
            // wins. A header with an empty value still counts as found.
            for (const auto& [key, value] : result_.headers) {
                if (toLowerAscii(key) == name) return {true, Json(value)};
            }
            return {};
        }
        const auto* body = decodedBody();
        if (!body) return {};
        auto value = jsonPathExtract(*body, target);
        // A JSON null counts as missing, so "exists" fails for a field that is present but null.
        if (!value || value->is_null()) return {};
        return {true, std::move(*value)};
    }

private:
    // A null `document` means the text was not JSON; that and an empty path both give "not found"
    // rather than an error.
    static assertions::Extracted fromPath(const Json* document, const std::string& path) {
        if (path.empty() || !document) return {};
        auto value = jsonPathExtract(*document, path);
        if (!value || value->is_null()) return {};
        return {true, std::move(*value)};
    }

    // `decoded_` is kept apart from `body_` so that a failed decode is remembered too: a body that
    // is not JSON is tried once, not again for each rule. The returned pointer refers to `body_`
    // and lives as long as this object.
    const Json* decodedBody() {
        if (!decoded_) {
            decoded_ = true;
            body_ = tryDecode(result_.bodyText);
        }
        return body_ ? &*body_ : nullptr;
    }

    assertions::Extracted sse(const std::string& selector) {
        const auto events = parseSseEvents(result_.bodyText);
        // The count is found even for a stream without events, so a rule can require 0; "names"
        // and "data" are not found in that case.
        if (selector == "count") return {true, Json(static_cast<std::int64_t>(events.size()))};
        if (selector == "names" || selector == "data") {
            if (events.empty()) return {};
            std::string joined;
            for (size_t i = 0; i < events.size(); ++i) {
                if (i) joined += selector == "names" ? "," : "\n";
                joined += selector == "names" ? events[i].event : events[i].data;
            }
            return {true, Json(joined)};
        }
        // (last|\d+) optionally followed by .event, .id or .json:<path>, all on one line.
        if (selector.find_first_of("\n\r") != std::string::npos) return {};
        // The split is at the first dot, so a path may hold dots of its own: "last.json:a.b" gives
        // the head "last" and the suffix "json:a.b".
        const auto dot = selector.find('.');
        const std::string head = selector.substr(0, dot);
        const std::string suffix = dot == std::string::npos ? std::string() : selector.substr(dot + 1);
        const bool hasSuffix = dot != std::string::npos;
        // An empty suffix is refused here as well, so "0." is not read as "0"; this is why
        // `hasSuffix` is tracked apart from the suffix text.
        if (hasSuffix && suffix != "event" && suffix != "id" && suffix.rfind("json:", 0) != 0) return {};
        size_t index = 0;
        if (head == "last") {
            if (events.empty()) return {};
            index = events.size() - 1;
        } else {
            // With digits alone let through and at most nine of them, std::stoul below can neither
            // throw nor overflow. Indexes start at 0.
            if (head.empty() || head.find_first_not_of("0123456789") != std::string::npos) return {};
            if (head.size() > 9) return {};  // far beyond any stream
            index = static_cast<size_t>(std::stoul(head));
            if (index >= events.size()) return {};
        }
        const SseEvent& event = events[index];
        if (!hasSuffix) return {true, Json(event.data)};
        if (suffix == "event") return {true, Json(event.event)};
        if (suffix == "id") {
            if (!event.id) return {};
            return {true, Json(*event.id)};
        }
        const auto data = tryDecode(event.data);
        return fromPath(data ? &*data : nullptr, trimmed(std::string_view(suffix).substr(5)));
    }

    // Gives the first capture group when the pattern has one, otherwise the whole match: on
    // "id=42", "id=(\d+)" reads 42 and "id=\d+" reads id=42.
    assertions::Extracted regex(std::string_view pattern) {
        if (isBlank(pattern)) return {};
        const QRegularExpression re = compilePattern(pattern);
        const auto match = re.match(QString::fromStdString(result_.bodyText));
        if (!match.hasMatch()) return {};
        if (re.captureCount() >= 1) {
            // The pattern matched but its first group took no part, as with "a(b)?" on "a". This
            // is found with a null value, so "exists" holds and the text form is "null".
            if (!match.hasCaptured(1)) return {true, Json()};
            return {true, Json(match.captured(1).toStdString())};
        }
        return {true, Json(match.captured(0).toStdString())};
    }

    // A reference, not a copy: the response must outlive the extractor.
    const HttpResult& result_;
    bool decoded_ = false;
    std::optional<Json> body_;
};

std::string actualText(const Json& value) {
    return value.is_string() ? value.get<std::string>() : json2Text(value);
}

// Dart-style number syntax: [+-]? then NaN, Infinity, or digits with an optional fraction and
// exponent (either side of the point may be empty, not both).
std::optional<double> parseDecimal(std::string_view s) {
    // The syntax is checked by hand before std::strtod, which by itself would also take leading
    // spaces, hexadecimal and "inf", and would stop quietly at trailing characters.
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::string_view rest = s.substr(i);
    const bool negative = !s.empty() && s[0] == '-';
    if (rest == "NaN") return std::nan("");
    if (rest == "Infinity") return negative ? -HUGE_VAL : HUGE_VAL;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." does
    // not.
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < s.size() && isDigit(s[i])) ++i, ++expDigits;
        if (expDigits == 0) return std::nullopt;
    }
    // Leftover characters make the whole text no number: "12px" is refused, not read as 12.
    if (i != s.size()) return std::nullopt;
    // The copy supplies the terminating zero that a string_view does not promise.
    return std::strtod(std::string(s).c_str(), nullptr);
}

std::optional<double> parseNumber(std::string_view text) {
    const std::string_view s = trimView(text);
    if (s.empty()) return std::nullopt;
    // Integers first, including 0x hexadecimal.
    size_t i = 0;
    const bool negative = s[0] == '-';
    if (s[0] == '+' || s[0] == '-') ++i;
    // At least one character must follow the "x". A bare "0x" goes on to parseDecimal, which
    // refuses it because of the leftover "x".
    if (s.size() > i + 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        const std::string_view hex = s.substr(i + 2);
        if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) return std::nullopt;
        double v = 0;
        // Setting bit 0x20 turns an upper-case letter into lower case, so one subtraction serves
        // both. "0x1F" goes 1, then 1 * 16 + 15 = 31. Adding up in a double means a long value
        // loses precision instead of wrapping round.
        for (char c : hex) v = v * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        return negative ? -v : v;
    }
    return parseDecimal(s);
}

bool checkOp(const AssertRule& rule, bool found, const Json& value) {
    const std::string& op = rule.op;
    if (op == "exists") return found;
    if (op == "notExists") return !found;
    // A missing field fails every remaining operator, the negative ones included: "notEquals" and
    // "notContains" need a value to look at. A `matches` pattern is not even compiled then, so an
    // invalid one goes unreported.
    if (!found) return false;
    const std::string actual = actualText(value);
    if (op == "equals") return assertions::looseEquals(value, actual, rule.value);
    if (op == "notEquals") return !assertions::looseEquals(value, actual, rule.value);
    // Lists and maps are searched in their text form, so "a,b" is contained in ["a","b"]. An empty
    // rule value is contained in any text.
    if (op == "contains") return actual.find(rule.value) != std::string::npos;
    if (op == "notContains") return actual.find(rule.value) == std::string::npos;
    if (op == "gt" || op == "lt") {
        const auto a = assertions::num(value, actual);
        // The null value makes num() read the rule's text.
        const auto e = assertions::num(Json(), rule.value);
        // If either side is not a number, both "gt" and "lt" fail; there is no fallback to
        // comparing texts.
        if (!a || !e) return false;
        return op == "gt" ? *a > *e : *a < *e;
    }
    // The pattern may match anywhere in the text unless it carries its own anchors.
    if (op == "matches") return compilePattern(rule.value).match(QString::fromStdString(actual)).hasMatch();
    return false;
}

// The name doubles as a key: assertResultInEnglish builds it again from each rule to find the one
// behind a result.
std::string testName(const AssertRule& rule) {
    std::string name = rule.target + " " + assertOpLabel(rule.op);
    if (assertOpNeedsValue(rule.op)) name += " " + rule.value;
    return name;
}

}  // namespace

// Meant for comparing and showing, not for parsing back: map keys are quoted but text values are
// not, and nothing is escaped. {"a":["x",1]} reads {"a":[x,1]}.
std::string json2Text(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string: return value.get<std::string>();
        case Json::value_t::boolean: return value.get<bool>() ? "true" : "false";
        case Json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
        case Json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
        case Json::value_t::number_float: return formatJsonDouble(value.get<double>());
        case Json::value_t::array: {
            std::string out = "[";
            bool first = true;
            for (const auto& item : value) {
                if (!first) out += ',';
                first = false;
                out += json2Text(item);
            }
            return out + "]";
        }
        case Json::value_t::object: {
            std::string out = "{";
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) out += ',';
                first = false;
                out += '"';
                out += it.key();
                out += "\":";
                out += json2Text(it.value());
            }
            return out + "}";
        }
        default: return "null";
    }
}

bool assertOpNeedsValue(std::string_view op) { return op != "exists" && op != "notExists"; }

// These words become part of test names. After a change here, results named with the earlier words
// no longer match their rule and stay in Spanish.
std::string assertOpLabel(std::string_view op) {
    if (op == "equals") return "es igual a";
    if (op == "notEquals") return "es distinto de";
    if (op == "contains") return "contiene";
    if (op == "notContains") return "no contiene";
    if (op == "exists") return "existe";
    if (op == "notExists") return "no existe";
    if (op == "gt") return "es mayor que";
    if (op == "lt") return "es menor que";
    if (op == "matches") return "coincide con (regex)";
    return std::string(op);
}

std::string assertOpWords(std::string_view op, bool spanish) {
    if (spanish) return assertOpLabel(op);
    if (op == "equals") return "equals";
    if (op == "notEquals") return "does not equal";
    if (op == "contains") return "contains";
    if (op == "notContains") return "does not contain";
    if (op == "exists") return "exists";
    if (op == "notExists") return "does not exist";
    if (op == "gt") return "is greater than";
    if (op == "lt") return "is less than";
    if (op == "matches") return "matches (regex)";
    return std::string(op);
}

TestResult assertResultInEnglish(const TestResult& result, const std::vector<AssertRule>& rules) {
    for (const AssertRule& rule : rules) {
        // The first enabled rule with the same name is used; rules sharing a name also share
        // target, operator words and value text, so the English is the same. If the rule was
        // edited since the run, nothing matches and the result is returned unchanged.
        if (rule.disabled || testName(rule) != result.name) continue;
        TestResult shown = result;
        shown.name = rule.target + " " + assertOpWords(rule.op, false);
        if (assertOpNeedsValue(rule.op)) shown.name += " " + rule.value;
        if (!shown.error) return shown;
        // A reference into the copy, so the edits below land in what is returned. An error that
        // fits none of the three forms stays as it is.
        std::string& error = *shown.error;
        if (error == kMissingDetail) {
            error = "the field is not in the response";
        } else if (error.rfind(kActualPrefix, 0) == 0) {
            error = "actual value: " + error.substr(kActualPrefix.size());
        } else if (error.rfind(kBadPatternPrefix, 0) == 0) {
            std::string rest = error.substr(kBadPatternPrefix.size());
            // Searched from the end, because the regex engine's own message stands before the
            // position and could hold the same words.
            if (const auto at = rest.rfind(kPositionWord); at != std::string::npos)
                rest.replace(at, kPositionWord.size(), " (position ");
            error = "Invalid regular expression: " + rest;
        }
        return shown;
    }
    return result;
}

namespace assertions {

Extracted extract(const std::string& target, const HttpResult& result) { return Extractor(result).extract(target); }

bool check(const AssertRule& rule, bool found, const Json& value) { return checkOp(rule, found, value); }

// The texts are compared exactly, but the numeric reading ignores surrounding spaces and spelling:
// "007" equals "7", and "0x10" equals "16". NaN differs from itself as a number, so it is equal
// here through identical text alone.
bool looseEquals(const Json& value, const std::string& text, const std::string& expected) {
    if (text == expected) return true;
    const auto a = num(value, text);
    const auto e = num(Json(), expected);
    return a && e && *a == *e;
}

std::optional<double> num(const Json& value, const std::string& text) {
    if (value.is_number()) return value.get<double>();
    return parseNumber(text);
}

// Runs the check again rather than trusting the caller, so it can throw for an invalid pattern
// just as check() does.
std::optional<std::string> detail(const AssertRule& rule, bool found, const Json& value) {
    if (check(rule, found, value)) return std::nullopt;
    // A failed "exists" does not stop here, since it needs no value; it goes on to report the null
    // value as "valor actual: null". A failed "notExists" shows the value that was found.
    if (!found && assertOpNeedsValue(rule.op)) return std::string(kMissingDetail);
    const QString actual = QString::fromStdString(actualText(value));
    // Cutting the QString instead of the UTF-8 bytes keeps an accented letter whole. A text of 120
    // units is shown in full; one of 121 loses its last and gets the ellipsis.
    if (actual.size() <= kDetailCut) return std::string(kActualPrefix) + actual.toStdString();
    return std::string(kActualPrefix) + actual.left(kDetailCut).toStdString() + "…";
}

}  // namespace assertions

std::vector<TestResult> evaluateAsserts(const std::vector<AssertRule>& rules, const HttpResult& result) {
    std::vector<TestResult> out;
    // Shared by all rules of this run, so they use the same decoded body.
    Extractor extractor(result);
    for (const auto& rule : rules) {
        // Skipped rules leave no entry, so positions in the returned list need not match positions
        // in `rules`.
        if (rule.disabled || isBlank(rule.target)) continue;
        TestResult test{.name = testName(rule)};
        // The try block sits inside the loop so that an invalid pattern fails its own test and the
        // later rules still run.
        try {
            const auto got = extractor.extract(trimmed(rule.target));
            test.passed = checkOp(rule, got.found, got.value);
            if (!test.passed) test.error = assertions::detail(rule, got.found, got.value);
        } catch (const std::exception& e) {
            test.passed = false;
            test.error = e.what();
        }
        out.push_back(std::move(test));
    }
    return out;
}

bool ruleHolds(const AssertRule& rule, const HttpResult& result) {
    try {
        const auto got = assertions::extract(trimmed(rule.target), result);
        return checkOp(rule, got.found, got.value);
    } catch (const std::exception&) {
        // An error is not the opposite of a match: with an invalid "regex:" target, "exists" and
        // "notExists" both answer false.
        return false;
    }
}

}  // namespace tolvex
