/*
 * Turns unified diff text into typed display rows and cuts one line of JSON into coloured spans.
 * The diff parser goes line by line, holding a file name back until a hunk or a binary notice
 * gives something to show under it, and numbers the lines from the last hunk header it read. The
 * JSON splitter tries its matchers in a fixed order at each position; a matcher returns a length,
 * with 0 for no match, and what none of them takes is gathered into plain spans. Both make one
 * forward pass and return owned strings, so the results do not depend on the input staying alive.
 */
#include "services/git/git_diff_parse.h"

#include <climits>
#include <string_view>

namespace tolvex {

namespace {

// A line terminator in the sense of a regular expression's "." (CR, U+2028, U+2029); "\n" never
// occurs inside a line.
bool hasLineTerminator(std::string_view s) {
    if (s.find('\r') != std::string_view::npos) return true;
    // Both separators take three bytes in UTF-8, E2 80 A8 and E2 80 A9. The bound is written as i
    // + 2 < size because size - 2 would wrap around for a text shorter than two bytes.
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9))
            return true;
    return false;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one or more digits at `pos`; saturates instead of overflowing.
bool readNumber(std::string_view s, size_t& pos, int& out) {
    const size_t start = pos;
    long long value = 0;
    while (pos < s.size() && isDigit(s[pos])) {
        value = value * 10 + (s[pos] - '0');
        // Clamping after each digit keeps the next multiplication far inside long long, however
        // many digits follow: 99999999999 reads as 2147483647, and pos still ends up behind the
        // last digit.
        if (value > INT_MAX) value = INT_MAX;
        ++pos;
    }
    // Without a digit, out becomes 0, pos stays where it was and the result is false.
    out = static_cast<int>(value);
    return pos > start;
}

// "diff --git a/<anything> b/<path>": the path after the last " b/".
std::optional<std::string> diffGitPath(std::string_view line) {
    constexpr std::string_view prefix = "diff --git a/";
    if (line.substr(0, prefix.size()) != prefix) return std::nullopt;
    const std::string_view rest = line.substr(prefix.size());
    if (hasLineTerminator(rest)) return std::nullopt;
    const size_t b = rest.rfind(" b/");
    if (b == std::string_view::npos) return std::nullopt;
    // The 3 steps over the space, the "b" and the slash, so "diff --git a/src/x.c b/src/x.c" gives
    // "src/x.c".
    return std::string(rest.substr(b + 3));
}

struct HunkHeader {
    int oldStart = 0;
    int newStart = 0;
    std::string heading;
};

// "@@ -<old>[,<n>] +<new>[,<n>] @@[ ]<heading>".
std::optional<HunkHeader> hunkHeader(std::string_view line) {
    // As an example, "@@ -10,7 +12,8 @@ int main()" gives oldStart 10, newStart 12 and the heading
    // "int main()". The counts are checked for form but not kept.
    if (line.substr(0, 4) != "@@ -") return std::nullopt;
    HunkHeader h;
    size_t pos = 4;
    // The count is optional, as in "@@ -3 +3 @@". A comma with no digits behind it leaves pos on
    // the comma, so the fixed text expected next does not match and the header is refused.
    auto skipCount = [&] {
        if (pos < line.size() && line[pos] == ',') {
            size_t after = pos + 1;
            int ignored = 0;
            if (readNumber(line, after, ignored)) pos = after;
        }
    };
    if (!readNumber(line, pos, h.oldStart)) return std::nullopt;
    skipCount();
    // pos never passes the end of the line, so substr gives a short or empty view here and does
    // not throw.
    if (line.substr(pos, 2) != " +") return std::nullopt;
    pos += 2;
    if (!readNumber(line, pos, h.newStart)) return std::nullopt;
    skipCount();
    if (line.substr(pos, 3) != " @@") return std::nullopt;
    pos += 3;
    if (pos < line.size() && line[pos] == ' ') ++pos;
    const std::string_view heading = line.substr(pos);
    if (hasLineTerminator(heading)) return std::nullopt;
    h.heading = std::string(heading);
    return h;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

// A binary notice is stored as a hunk row, so a diff of nothing but binary files counts as empty,
// just like one without rows.
bool ParsedDiff::vacio() const {
    for (const DiffRow& r : rows)
        if (r.kind != DiffRowKind::file && r.kind != DiffRowKind::hunk) return false;
    return true;
}

ParsedDiff parseUnifiedDiff(const std::string& text) {
    static constexpr std::string_view skipped[] = {"--- ",     "index ",        "new file",       "deleted file",
                                                   "old mode", "new mode",      "similarity ",    "dissimilarity ",
                                                   "rename ",  "copy ",         "\\ No newline"};
    ParsedDiff out;
    // The path of a file whose row has not been written yet. A later "+++ " line may replace it,
    // and a file that brings neither a hunk nor a binary notice leaves no row.
    std::optional<std::string> pending;
    // The numbers the next old and new line will get. Both are empty outside a hunk, which is how
    // stray text between files is told from content.
    std::optional<int> oldLine;
    std::optional<int> newLine;
    auto flushFile = [&] {
        // The reset makes this a no-op for the second and later hunks of a file, so its path is
        // listed once.
        if (pending) out.rows.push_back({DiffRowKind::file, std::nullopt, std::nullopt, std::move(*pending)});
        pending.reset();
    };
    const std::string_view all(text);
    size_t start = 0;
    // The bound includes size itself: a text ending in a newline gets one last empty line, which
    // is skipped, and start then moves to size + 1 and ends the loop.
    while (start <= all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view line = all.substr(start, end - start);
        start = end + 1;

        if (line.empty()) continue;  // never a row, inside a hunk or not
        const char first = line.front();
        if (first == 'd') {
            if (auto path = diffGitPath(line)) {
                pending = std::move(*path);
                // Ends the previous file's hunk, so that header lines of the new file are not
                // numbered as its content.
                oldLine.reset();
                newLine.reset();
                continue;
            }
        }
        if (startsWith(line, "+++ ")) {
            std::string rest(line.substr(4));
            const size_t a = rest.find_first_not_of(" \t\r\f\v");
            const size_t b = rest.find_last_not_of(" \t\r\f\v");
            rest = a == std::string::npos ? std::string() : rest.substr(a, b - a + 1);
            if (startsWith(rest, "b/")) rest.erase(0, 2);
            // A deleted file has "/dev/null" as its new side; the path taken from the "diff --git"
            // line then stays pending.
            if (rest != "/dev/null") pending = std::move(rest);
            continue;
        }
        if (startsWith(line, "Binary files")) {
            flushFile();
            out.rows.push_back({DiffRowKind::hunk, std::nullopt, std::nullopt, std::string(line)});
            continue;
        }
        bool skip = false;
        for (std::string_view p : skipped) skip = skip || startsWith(line, p);
        if (skip) continue;
        // An "@" line that does not parse as a hunk header falls through and is dropped, as it
        // matches none of the line kinds below.
        if (first == '@') {
            if (auto h = hunkHeader(line)) {
                flushFile();
                out.rows.push_back({DiffRowKind::hunk, std::nullopt, std::nullopt, std::move(h->heading)});
                oldLine = h->oldStart;
                newLine = h->newStart;
                continue;
            }
        }
        if (!oldLine || !newLine) continue;
        const std::string body(line.substr(1));
        if (first == '+') {
            // Each kind advances only the sides it exists on. After "@@ -10,2 +12,3 @@", the lines
            // " a", "+b", " c" get old/new 10/12, none/13 and 11/14.
            out.rows.push_back({DiffRowKind::add, std::nullopt, *newLine, body});
            ++*newLine;
            ++out.added;
        } else if (first == '-') {
            out.rows.push_back({DiffRowKind::del, *oldLine, std::nullopt, body});
            ++*oldLine;
            ++out.removed;
        } else if (first == ' ') {
            out.rows.push_back({DiffRowKind::ctx, *oldLine, *newLine, body});
            ++*oldLine;
            ++*newLine;
        }
    }
    return out;
}

// ---- JSON lines ----

namespace {

bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_';
}

bool isJsonPunct(char c) { return c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':'; }

bool isRegexSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Length of a double-quoted string with backslash escapes at `pos`, 0 when it is not closed.
size_t stringAt(std::string_view s, size_t pos) {
    // Reads s[pos] unchecked, so pos must lie inside the text; the loop in tokenizeJsonLine sees
    // to that.
    if (s[pos] != '"') return 0;
    size_t i = pos + 1;
    while (i < s.size()) {
        if (s[i] == '"') return i + 1 - pos;
        // An escape is stepped over as a pair, so an escaped quote does not close the string. A
        // backslash as the last character means the string is not closed.
        if (s[i] == '\\') {
            if (i + 1 >= s.size()) return 0;
            i += 2;
        } else {
            ++i;
        }
    }
    return 0;
}

// Length of -?\d+(\.\d+)?([eE][+-]?\d+)? at `pos`, 0 when none.
size_t numberAt(std::string_view s, size_t pos) {
    size_t i = pos;
    if (i < s.size() && s[i] == '-') ++i;
    const size_t digits = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    // Measured from behind the sign, so a lone "-" is not a number.
    if (i == digits) return 0;
    // The point belongs to the number only with a digit behind it: "1.5" has length 3, while "1."
    // has length 1.
    if (i + 1 < s.size() && s[i] == '.' && isDigit(s[i + 1])) {
        i += 2;
        while (i < s.size() && isDigit(s[i])) ++i;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        // j looks ahead and i follows only once an exponent digit is found, so "2e+" has length 1
        // and "1.5e-3" has length 6.
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j])) ++j;
            i = j;
        }
    }
    return i - pos;
}

// Length of the literal at `pos` when it stands as a whole word.
size_t literalAt(std::string_view s, size_t pos) {
    // Together with the check behind the word, this keeps "nullable" or "xtrue" from being
    // coloured in part.
    if (pos > 0 && isWordChar(s[pos - 1])) return 0;
    for (std::string_view word : {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
        if (s.substr(pos, word.size()) != word) continue;
        const size_t after = pos + word.size();
        if (after < s.size() && isWordChar(s[after])) continue;
        return word.size();
    }
    return 0;
}

// Takes a whole run, so "},{" becomes one span and not three.
size_t punctAt(std::string_view s, size_t pos) {
    size_t i = pos;
    while (i < s.size() && isJsonPunct(s[i])) ++i;
    return i - pos;
}

// Only looks ahead: the blanks and the colon stay unread and become spans of their own, so a key
// span holds just the quoted text.
bool colonFollows(std::string_view s, size_t pos) {
    while (pos < s.size() && isRegexSpace(s[pos])) ++pos;
    return pos < s.size() && s[pos] == ':';
}

}  // namespace

std::vector<JSpan> tokenizeJsonLine(const std::string& line) {
    std::vector<JSpan> out;
    const std::string_view s(line);
    size_t plainStart = 0;
    size_t pos = 0;
    // First writes the unmatched text since the last span, then the match itself. Because
    // plainStart always moves to the end of the match, the spans cover the line without gaps or
    // overlap.
    auto emit = [&](JTok kind, size_t at, size_t len) {
        if (at > plainStart) out.push_back({JTok::plain, std::string(s.substr(plainStart, at - plainStart))});
        out.push_back({kind, std::string(s.substr(at, len))});
        plainStart = at + len;
    };
    while (pos < s.size()) {
        // The alternatives in their order: string, number, the three literals, punctuation.
        if (size_t n = stringAt(s, pos)) {
            emit(colonFollows(s, pos + n) ? JTok::key : JTok::str, pos, n);
            pos += n;
        } else if (size_t n = numberAt(s, pos)) {
            emit(JTok::num, pos, n);
            pos += n;
        } else if (size_t n = literalAt(s, pos)) {
            emit(JTok::boolNull, pos, n);
            pos += n;
        } else if (size_t n = punctAt(s, pos)) {
            emit(JTok::punct, pos, n);
            pos += n;
        } else {
            // Left for a later plain span. An unclosed quote ends up here too, and the text behind
            // it is then matched afresh, so a number in it is still coloured.
            ++pos;
        }
    }
    if (plainStart < s.size()) out.push_back({JTok::plain, std::string(s.substr(plainStart))});
    return out;
}

}  // namespace tolvex
