#pragma once
// JSON helpers shared by every layer: the one pretty-printer of all stored files, tolerant
// decoding, comment handling, a small path language and the pretty-line mapping of the viewer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolvex {

using Json = nlohmann::ordered_json;

// Two-space indentation, one member per line, non-ASCII written as is; the exact text every
// stored file holds, so two writes of the same data give identical bytes. No final line feed.
std::string prettyJson(const Json& value);

// Compact form (no white space), with the same string and number rules as prettyJson.
std::string compactJson(const Json& value);

// An empty object with room for `members` members. An object that grows copies every member it
// holds, subtrees and all (a member's key is const, so the member cannot be moved): objects that
// take a large value before their last members are made with room for all of them.
Json objectWithRoom(std::size_t members);

// The decoded value, or none when the text is not JSON or nests past kMaxJsonDepth. Never throws.
std::optional<Json> tryDecode(std::string_view text);

// A copy of the value when it is an object, otherwise an empty object.
Json asMap(const Json& value);
// The value itself when it is an array, otherwise a shared empty array. The result refers to the
// argument: never pass a temporary.
const Json& asList(const Json& value);

// Removes // and /* */ comments outside strings; nothing else changes.
std::string stripJsonComments(const std::string& text);
// Pretty form of a JSON text (comments dropped), or the input when it is not JSON or too deep to indent.
std::string tryPrettyJsonString(const std::string& text);
// Re-indents JSON with comments, keeping the comments; never parses, so invalid input is fine.
std::string prettyJsonc(const std::string& text);

// One step of a path: an object key or an array index.
using JsonSegment = std::variant<std::string, std::int64_t>;

// Value at a dotted path such as $.data.items[0].id, or none.
std::optional<Json> jsonPathExtract(const Json& value, const std::string& path);
std::optional<Json> jsonExtractSegments(const Json& value, const std::vector<JsonSegment>& segments);

struct PrettyLinePath {
    std::vector<JsonSegment> path;
    std::string label;
};
// Path and label of the value on a line of one-value-per-line JSON text, or none.
std::optional<PrettyLinePath> jsonPathForPrettyLine(const std::vector<std::string>& lines, int index);
// Index of the line that closes the container opened on the given line.
int jsonBlockEndLine(const std::vector<std::string>& lines, int index);
// Opened minus closed brackets on a line, outside strings.
int lineBracketNet(std::string_view line);

// Writes a JSON string literal (quotes included) with the prettyJson escaping rules;
// invalid UTF-8 becomes U+FFFD.
void appendJsonString(std::string& out, std::string_view text);

// Formats a double as Python's repr does (shortest round trip, exponent outside 1e-4..1e16).
std::string formatJsonDouble(double value);

}  // namespace tolvex
