/*
 * Writes, reads, reformats and navigates JSON. One stack-based writer serves the compact, pretty
 * and size-limited forms, and tryDecode is the guarded way in, checking depth before parsing. Text
 * with comments takes one of two routes: stripped and decoded into a value, or split into tokens
 * and laid out again with its comments kept. The last functions relate paths and lines: two follow
 * a path into a value, the others work out blocks and paths from the lines of pretty text.
 */
#include "core/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/input_limits.h"
#include "core/text_util.h"

namespace tolvex {

namespace {

// U+FFFD in UTF-8, written by appendJsonString where the input is not valid UTF-8.
constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// Signed and unsigned integers are read through their own types, so values above the signed 64-bit
// maximum keep their digits.
void appendNumber(std::string& out, const Json& v) {
    switch (v.type()) {
        case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
        case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
        default: out += formatJsonDouble(v.get<double>()); break;
    }
}

void appendScalar(std::string& out, const Json& v) {
    switch (v.type()) {
        case Json::value_t::string: appendJsonString(out, v.get_ref<const std::string&>()); return;
        case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: appendNumber(out, v); return;
        default: out += "null"; return;
    }
}

// Writes a value with an explicit stack rather than recursion, so no value is too deep to write.
// Stops and returns false once the text passes `maxBytes`.
bool writeValue(std::string& out, const Json& root, bool pretty, size_t maxBytes) {
    // Points into the value being written, which must therefore stay unchanged until the writer
    // returns.
    struct Frame {
        const Json* container;
        Json::const_iterator next;
    };
    std::vector<Frame> stack;
    auto newline = [&](size_t depth) {
        if (!pretty) return;
        out += '\n';
        out.append(depth * 2, ' ');
    };
    // Writes a scalar or an empty container, or opens a container (pushing its frame).
    auto begin = [&](const Json& v) {
        if (!v.is_structured()) {
            appendScalar(out, v);
        } else if (v.empty()) {
            out += v.is_object() ? "{}" : "[]";
        } else {
            out += v.is_object() ? '{' : '[';
            stack.push_back({&v, v.cbegin()});
        }
    };
    // For {"a":[1]} in pretty form this writes "{" and pushes the first frame; the loop then
    // writes the key at depth 1 (two spaces), opens the array, writes 1 at depth 2 (four spaces)
    // and closes both. A scalar root is finished here and the loop never runs.
    begin(root);
    while (!stack.empty()) {
        // Checked between children, so the text can overshoot by one of them, however long its
        // string, before the writer stops. The check after the loop covers the last piece written.
        if (out.size() > maxBytes) return false;
        Frame& top = stack.back();
        const Json& container = *top.container;
        if (top.next == container.cend()) {
            const bool object = container.is_object();
            // Popped before the line break so that the closing bracket is indented like the line
            // that opened it. The kind of bracket was read beforehand.
            stack.pop_back();
            newline(stack.size());
            out += object ? '}' : ']';
            continue;
        }
        // The frame moves on before begin() runs, because begin() may push and reallocate the
        // stack, which leaves `top` dangling. `container` stays usable: it refers to the value,
        // not to the stack.
        const Json::const_iterator it = top.next++;
        if (it != container.cbegin()) out += ',';
        newline(stack.size());
        if (container.is_object()) {
            appendJsonString(out, it.key());
            out += pretty ? ": " : ":";
        }
        begin(*it);
    }
    return out.size() <= maxBytes;
}

bool startsWithOpen(std::string_view s) { return !s.empty() && (s[0] == '{' || s[0] == '['); }

// An index comes out bare, as "2"; the bracketed "[2]" is built separately where an element's own
// line is labelled.
std::string segmentText(const JsonSegment& seg) {
    if (const auto* key = std::get_if<std::string>(&seg)) return *key;
    return std::to_string(std::get<std::int64_t>(seg));
}

}  // namespace

// Escapes only what JSON requires and copies valid non-ASCII sequences as they are, so the output
// is readable UTF-8.
void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20) {
                        out += "\\u00";
                        out += kHex[c >> 4];
                        out += kHex[c & 0xF];
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        const size_t len = utf8SequenceLength(text, i);
        // Skips one byte only, so a valid sequence that starts right after a bad byte is still
        // kept.
        if (len == 0) {
            out += kReplacementChar;
            ++i;
        } else {
            out.append(text.substr(i, len));
            i += len;
        }
    }
    out += '"';
}

// Takes the shortest digits that read back as the same double, then places the decimal point
// itself. JSON has no infinity or NaN, so those become null.
std::string formatJsonDouble(double value) {
    if (!std::isfinite(value)) return "null";
    char buf[64];
    // 150.0 gives "1.5e+02", from which the code below takes the digits "15" and the exponent 2.
    // The buffer is ample, as the shortest form needs at most 17 digits plus sign, point and
    // exponent.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    bool negative = false;
    if (!sci.empty() && sci[0] == '-') {
        negative = true;
        sci.remove_prefix(1);
    }
    const size_t ePos = sci.find('e');
    std::string digits;
    for (char ch : sci.substr(0, ePos)) {
        if (ch != '.') digits += ch;
    }
    int exponent = 0;
    {
        auto expText = sci.substr(ePos + 1);
        // std::from_chars accepts a minus sign but no plus.
        if (!expText.empty() && expText[0] == '+') expText.remove_prefix(1);
        std::from_chars(expText.data(), expText.data() + expText.size(), exponent);
    }
    // The decimal point sits after `decpt` digits; outside -4 < decpt <= 16 use an exponent.
    const int decpt = exponent + 1;
    std::string out = negative ? "-" : "";
    // 0.0001 has decpt -3 and is written out in full, while 0.00001 has decpt -4 and becomes
    // 1e-05. At the upper end 1e15 is written out and 1e16 becomes 1e+16.
    if (decpt <= -4 || decpt > 16) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        const int absExp = exponent < 0 ? -exponent : exponent;
        // Pads the exponent to at least two digits.
        if (absExp < 10) out += '0';
        out += std::to_string(absExp);
    } else if (decpt <= 0) {
        // For 0.0001, decpt -3 puts three zeros between the point and the digit 1.
        out += "0.";
        out.append(static_cast<size_t>(-decpt), '0');
        out += digits;
    } else if (static_cast<size_t>(decpt) >= digits.size()) {
        // Whole numbers keep a ".0" so that they read back as floating point and not as integers:
        // digits "15" with decpt 3 give 150.0, and zero gives 0.0.
        out += digits;
        out.append(static_cast<size_t>(decpt) - digits.size(), '0');
        out += ".0";
    } else {
        // The point falls among the digits: "125" with decpt 2 gives 12.5.
        out += digits.substr(0, static_cast<size_t>(decpt));
        out += '.';
        out += digits.substr(static_cast<size_t>(decpt));
    }
    return out;
}

// With npos as the limit the writer cannot stop early, so its result carries no information here
// or in compactJson.
std::string prettyJson(const Json& value) {
    std::string out;
    (void)writeValue(out, value, true, std::string::npos);
    return out;
}

std::string compactJson(const Json& value) {
    std::string out;
    (void)writeValue(out, value, false, std::string::npos);
    return out;
}

// Reserves the storage up front, so adding up to `members` entries does not make it grow step by
// step.
Json objectWithRoom(std::size_t members) {
    Json out = Json::object();
    out.get_ref<Json::object_t&>().reserve(members);
    return out;
}

std::optional<std::string> prettyJsonWithin(const Json& value, size_t maxBytes) {
    std::string out;
    // Text cut off at the limit is not valid JSON, so it is dropped rather than returned.
    if (!writeValue(out, value, true, maxBytes)) return std::nullopt;
    return out;
}

size_t prettyBudgetFor(size_t textBytes) {
    // Real documents grow two to ten times when indented; the room above that is for nesting
    // deep enough to be unreadable anyway.
    constexpr size_t kGrowth = 32;
    // The floor of 1 MiB decides for texts up to 32 KiB; above that the factor does, so 100,000
    // bytes may grow to 3,200,000.
    constexpr size_t kFloor = size_t{1} << 20;
    return std::max(kFloor, textBytes * kGrowth);
}

// Counts brackets without validating: a "[" closed by "}" passes here and is left to the parser.
// Nesting exactly at `limit` is accepted, so with a limit of 1 "[]" passes and "[[" does not.
bool jsonNestsDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Steps over the escaped character, so \" does not end the string and brackets after
            // it are not counted.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

std::optional<Json> tryDecode(std::string_view text) {
    // The parser itself keeps its own stack, but every later walk of the value (copies,
    // comparisons, the model readers) recurses: deep text is refused before it is a value.
    if (jsonNestsDeeperThan(text)) return std::nullopt;
    // The final false turns exceptions off, so malformed text yields a discarded value instead of
    // a throw.
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

// Returns a copy, whereas asList returns a reference: a value passed to asList must outlive the
// use of the result.
Json asMap(const Json& value) { return value.is_object() ? value : Json::object(); }

const Json& asList(const Json& value) {
    // Static, so the reference handed out for a value that is not an array stays valid after the
    // return.
    static const Json kEmpty = Json::array();
    return value.is_array() ? value : kEmpty;
}

// Drops comments outside strings and keeps all other characters. It does not judge the text, which
// may still be invalid JSON afterwards.
std::string stripJsonComments(const std::string& text) {
    // Spares most plain JSON the scan. A string holding a web address does get scanned, and keeps
    // its slashes because they lie inside quotes.
    if (text.find("//") == std::string::npos && text.find("/*") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (inString) {
            out += c;
            // Copies an escape and the character after it together, so \" cannot be taken for the
            // closing quote.
            if (c == '\\' && i + 1 < n) {
                out += text[i + 1];
                i += 2;
                continue;
            }
            if (c == '"') inString = false;
            ++i;
            continue;
        }
        if (c == '"') {
            inString = true;
            out += c;
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            const size_t nl = text.find('\n', i + 2);
            // Stops at the line break, not after it, so the break is copied and lines ended by
            // such a comment stay separate.
            i = nl == std::string::npos ? n : nl;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const size_t end = text.find("*/", i + 2);
            // An unclosed block comment swallows the rest of the text.
            i = end == std::string::npos ? n : end + 2;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// Falls back to the untouched input, comments included, when the text does not decode or its
// pretty form would pass the budget. On success the comments are gone; prettyJsonc is the form
// that keeps them.
std::string tryPrettyJsonString(const std::string& text) {
    auto decoded = tryDecode(stripJsonComments(text));
    if (!decoded) return text;
    return prettyJsonWithin(*decoded, prettyBudgetFor(text.size())).value_or(text);
}

namespace {

enum class TokKind { String, Literal, LineComment, BlockComment, Punct };

// newlineBefore tells a comment that trails a value from one on a line of its own; the rest of the
// original spacing is discarded.
struct Token {
    TokKind kind;
    std::string text;
    bool newlineBefore;
};

// Accepts any text: unfinished strings and comments run to the end and unknown words become
// literals, so half-typed input can still be laid out.
std::vector<Token> tokenizeJsonc(const std::string& s) {
    std::vector<Token> tokens;
    bool newline = false;
    size_t i = 0;
    const size_t n = s.size();
    auto push = [&](TokKind kind, size_t from, size_t to) {
        tokens.push_back({kind, s.substr(from, to - from), newline});
        // Only the first token after a line break carries the flag.
        newline = false;
    };
    while (i < n) {
        const char c = s[i];
        if (c == '\n') {
            newline = true;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '"') {
            size_t j = i + 1;
            while (j < n && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
            j = std::min(j + 1, n);
            push(TokKind::String, i, j);
            i = j;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            // The line break is left unread, so the next turn of the loop marks the following
            // token with newlineBefore.
            size_t j = s.find('\n', i);
            if (j == std::string::npos) j = n;
            push(TokKind::LineComment, i, j);
            i = j;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            size_t j = s.find("*/", i + 2);
            j = j == std::string::npos ? n : j + 2;
            push(TokKind::BlockComment, i, j);
            i = j;
        } else if (std::strchr("{}[],:", c) != nullptr) {
            push(TokKind::Punct, i, i + 1);
            ++i;
        } else {
            // Starts one past i so that a "/" that opens no comment is still consumed; otherwise
            // the loop would stay on it forever.
            size_t j = i + 1;
            while (j < n && !std::isspace(static_cast<unsigned char>(s[j])) &&
                   std::strchr("{}[],:\"/", s[j]) == nullptr) {
                ++j;
            }
            push(TokKind::Literal, i, j);
            i = j;
        }
    }
    return tokens;
}

}  // namespace

// Lays out tokens without building a value, so key order, duplicates and the spelling of numbers
// survive. For {"a":1,// n followed on the next line by "b":[]} it writes "{", then "a": 1, // n
// and "b": [] indented by two spaces, then "}".
std::string prettyJsonc(const std::string& text) {
    const auto tokens = tokenizeJsonc(text);
    std::string out;
    int indent = 0;
    size_t column = 0;
    auto write = [&](std::string_view t) {
        // Indentation is written only when the first text of a line arrives, so a changed indent
        // still applies to it and empty lines get no trailing spaces.
        if (column == 0) {
            const std::string pad(static_cast<size_t>(indent) * 2, ' ');
            out += pad;
            column += pad.size();
        }
        out += t;
        column += t.size();
    };
    auto endLine = [&] {
        if (column > 0) out += '\n';
        column = 0;
    };
    // Keeps a comment that stood behind a bracket or comma on that line. It advances the caller's
    // index, so the main loop does not write the comment again.
    auto trailingComment = [&](size_t& k) {
        if (k + 1 < tokens.size() && tokens[k + 1].kind == TokKind::LineComment &&
            !tokens[k + 1].newlineBefore) {
            write(" ");
            write(tokens[k + 1].text);
            ++k;
        }
    };
    for (size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        switch (t.kind) {
            case TokKind::String:
            case TokKind::Literal: write(t.text); break;
            case TokKind::LineComment:
                if (!t.newlineBefore && column > 0) {
                    write(" ");
                    write(t.text);
                } else {
                    endLine();
                    write(t.text);
                }
                // A line comment must end its line, or the next token would become part of it.
                endLine();
                break;
            case TokKind::BlockComment:
                if (column == 0) {
                    write(t.text);
                    write(" ");
                } else {
                    write(" ");
                    write(t.text);
                    write(" ");
                }
                break;
            case TokKind::Punct: {
                const char c = t.text[0];
                if (c == '{' || c == '[') {
                    const char closer = c == '{' ? '}' : ']';
                    // Keeps an empty container on one line and skips its closer. A comment between
                    // the brackets prevents this, and the container is opened normally.
                    if (k + 1 < tokens.size() && tokens[k + 1].kind == TokKind::Punct &&
                        tokens[k + 1].text[0] == closer) {
                        write(std::string{c, closer});
                        ++k;
                        break;
                    }
                    write(t.text);
                    ++indent;
                    trailingComment(k);
                    endLine();
                } else if (c == '}' || c == ']') {
                    // Lowered before the closer is written so that it aligns with its opening
                    // line. The floor of zero matters for surplus closers: a negative indent would
                    // become a huge size in write().
                    indent = std::max(0, indent - 1);
                    endLine();
                    write(t.text);
                } else if (c == ',') {
                    write(",");
                    trailingComment(k);
                    endLine();
                } else {
                    write(": ");
                }
                break;
            }
        }
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::optional<Json> jsonExtractSegments(const Json& value, const std::vector<JsonSegment>& segments) {
    // Walks by pointer and copies only the value found. An empty path returns the whole value, and
    // a segment of the wrong kind for its container returns none.
    const Json* cur = &value;
    for (const auto& seg : segments) {
        if (const auto* key = std::get_if<std::string>(&seg)) {
            if (!cur->is_object()) return std::nullopt;
            auto it = cur->find(*key);
            if (it == cur->end()) return std::nullopt;
            cur = &*it;
        } else {
            const auto idx = std::get<std::int64_t>(seg);
            if (!cur->is_array() || idx < 0 || static_cast<size_t>(idx) >= cur->size()) return std::nullopt;
            cur = &(*cur)[static_cast<size_t>(idx)];
        }
    }
    return *cur;
}

// Reads paths such as $.items[1].id: the leading "$" and "." are dropped, then come the key items,
// index 1 and the key id. A missing step gives none, while a JSON null that exists is returned as
// a value. Keys containing dots or brackets cannot be written here; jsonExtractSegments reaches
// them.
std::optional<Json> jsonPathExtract(const Json& value, const std::string& path) {
    std::string_view p = trimViewAscii(path);
    if (!p.empty() && p[0] == '$') p.remove_prefix(1);
    if (!p.empty() && p[0] == '.') p.remove_prefix(1);
    if (p.empty()) return value;
    const Json* cur = &value;
    size_t i = 0;
    while (i < p.size()) {
        const char c = p[i];
        if (c == '[') {
            size_t j = i + 1;
            while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j]))) ++j;
            // Only digits closed by "]" count as an index. Other bracketed text is read as a key,
            // so [name] works like .name.
            if (j > i + 1 && j < p.size() && p[j] == ']') {
                const auto digits = p.substr(i + 1, j - i - 1);
                size_t idx = 0;
                const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), idx);
                // An index too large for size_t fails here like one past the end.
                if (r.ec != std::errc() || !cur->is_array() || idx >= cur->size()) return std::nullopt;
                cur = &(*cur)[idx];
                i = j + 1;
                continue;
            }
            ++i;  // a stray bracket only separates segments
            continue;
        }
        if (c == '.' || c == ']') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < p.size() && p[j] != '.' && p[j] != '[' && p[j] != ']') ++j;
        const std::string key(p.substr(i, j - i));
        if (!cur->is_object()) return std::nullopt;
        auto it = cur->find(key);
        if (it == cur->end()) return std::nullopt;
        cur = &*it;
        i = j;
    }
    return *cur;
}

// Starts outside a string on each call. That suits JSON lines, since a line break within a string
// is written as \n. A line such as "}, {" nets to zero.
int lineBracketNet(std::string_view line) {
    int net = 0;
    bool inString = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '{' || c == '[') ++net;
        else if (c == '}' || c == ']') --net;
    }
    return net;
}

int jsonBlockEndLine(const std::vector<std::string>& lines, int index) {
    if (index < 0 || static_cast<size_t>(index) >= lines.size()) return index;
    int total = lineBracketNet(lines[static_cast<size_t>(index)]);
    if (total <= 0) return index;
    for (size_t i = static_cast<size_t>(index) + 1; i < lines.size(); ++i) {
        total += lineBracketNet(lines[i]);
        if (total < 1) return static_cast<int>(i);
    }
    return static_cast<int>(lines.size()) - 1;
}

// Replays the lines from the top, keeping a stack of open containers, and relies on the layout
// prettyJson writes, with one member or element to a line. With the lines {, "a": [, 1, ], and },
// index 2 gives the path a, 0 labelled "[0]", index 3 gives a, and index 4 the whole document.
std::optional<PrettyLinePath> jsonPathForPrettyLine(const std::vector<std::string>& lines, int index) {
    if (index < 0 || static_cast<size_t>(index) >= lines.size()) return std::nullopt;
    // `segment` is how the parent reaches this container, and is empty for the root. `next` is the
    // index of the next element and is used for arrays only.
    struct Container {
        bool isArray;
        std::optional<JsonSegment> segment;
        std::int64_t next = 0;
    };
    std::vector<Container> stack;
    auto stackPath = [&] {
        std::vector<JsonSegment> path;
        for (const auto& c : stack) {
            if (c.segment) path.push_back(*c.segment);
        }
        return path;
    };
    auto closingResult = [&] {
        auto path = stackPath();
        std::string label = path.empty() ? "documento" : segmentText(path.back());
        return PrettyLinePath{std::move(path), std::move(label)};
    };
    for (int i = 0; i <= index; ++i) {
        const std::string_view line = trimViewAscii(lines[static_cast<size_t>(i)]);
        const bool atIndex = i == index;
        if (line.empty()) {
            if (atIndex) return std::nullopt;
            continue;
        }
        // A key line: "key": ...
        if (line[0] == '"') {
            size_t j = 1;
            while (j < line.size() && line[j] != '"') j += line[j] == '\\' ? 2 : 1;
            // A string with no colon after it is an array element or a bare value, and falls
            // through to the cases below.
            if (j < line.size()) {
                size_t k = j + 1;
                while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) ++k;
                if (k < line.size() && line[k] == ':') {
                    std::string key(line.substr(1, j - 1));
                    // Decoding turns escapes back into characters, so the segment equals the real
                    // key and can be looked up. The raw text stands in if that fails.
                    if (auto decoded = tryDecode(line.substr(0, j + 1)); decoded && decoded->is_string()) {
                        key = decoded->get<std::string>();
                    }
                    if (atIndex) {
                        auto path = stackPath();
                        path.emplace_back(key);
                        return PrettyLinePath{std::move(path), key};
                    }
                    const std::string_view rest = trimViewAscii(line.substr(k + 1));
                    // A container closed on its own line, such as "a": {}, is not pushed, because
                    // no later line would pop it.
                    if (startsWithOpen(rest) && lineBracketNet(rest) >= 1) {
                        stack.push_back({rest[0] == '[', JsonSegment{key}});
                    }
                    continue;
                }
            }
        }
        if (line[0] == '}' || line[0] == ']') {
            // Answered before the pop, so a closing line gets the path of the container it closes.
            if (atIndex) return closingResult();
            if (!stack.empty()) stack.pop_back();
            continue;
        }
        if (!stack.empty() && stack.back().isArray) {
            // Counts every element once, nested containers included, since their inner lines and
            // closers are handled while they are on the stack or by the branch above.
            const std::int64_t n = stack.back().next++;
            if (atIndex) {
                auto path = stackPath();
                path.emplace_back(n);
                return PrettyLinePath{std::move(path), "[" + std::to_string(n) + "]"};
            }
            if (startsWithOpen(line) && lineBracketNet(line) > 0) {
                stack.push_back({line[0] == '[', JsonSegment{n}});
            }
            continue;
        }
        if (atIndex) {
            if (startsWithOpen(line)) return PrettyLinePath{{}, "documento"};
            return closingResult();
        }
        // The root goes on the stack without a segment: its closing line can pop it, yet it adds
        // nothing to a path.
        if (startsWithOpen(line) && lineBracketNet(line) > 0) stack.push_back({line[0] == '[', std::nullopt});
    }
    return std::nullopt;
}

}  // namespace tolvex
