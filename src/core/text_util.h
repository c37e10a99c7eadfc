#pragma once
// Small UTF-8 text utilities shared by every layer: one copy of each trim, case and prefix helper.
// Prefix and suffix tests need none: std::string_view::starts_with / ends_with.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

// Whether the code point is white space for trimming: ASCII white space plus the Unicode space
// separators, line and paragraph separators, NEL and the byte-order mark.
bool isTrimSpace(char32_t c);

// The text without surrounding white space (see isTrimSpace); a view into the argument.
std::string_view trimView(std::string_view text);
std::string trimmed(std::string_view text);
std::string trimmedStart(std::string_view text);
std::string trimmedEnd(std::string_view text);
// Whether the text is empty or only white space.
bool isBlank(std::string_view text);

// ASCII white space: what std::isspace accepts in the C locale.
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";
constexpr bool isAsciiSpace(char c) { return kAsciiSpace.find(c) != std::string_view::npos; }

// An integer as users write one: surrounding ASCII white space, an optional sign, then decimal
// digits or "0x"/"0X" and hexadecimal digits. None for anything else (fractions, letters, an
// empty text) and for values outside 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view text);

// The text between double quotes, as messages name what they speak of.
std::string inQuotes(std::string_view text);
// Each name between double quotes, joined by ", ".
std::string inQuotesJoined(const std::vector<std::string>& names);

// The text without surrounding bytes from `spaces`, for protocol text where only ASCII white
// space counts (header values, command lines); a view into the argument.
std::string_view trimViewAscii(std::string_view text, std::string_view spaces = kAsciiSpace);
std::string trimmedAscii(std::string_view text, std::string_view spaces = kAsciiSpace);
std::string trimmedEndAscii(std::string_view text, std::string_view spaces = kAsciiSpace);

// ASCII lower case; other bytes unchanged.
constexpr char toLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string toLowerAscii(std::string_view text);
std::string toUpperAscii(std::string_view text);
// Comparisons that ignore ASCII case only (protocol names: headers, schemes, methods).
bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b);
bool startsWithIgnoreCaseAscii(std::string_view text, std::string_view prefix);

// Length of the well-formed UTF-8 sequence that starts at text[i] (1-4), or 0 when the bytes
// there are malformed: a stray continuation byte, an overlong form, a surrogate, a code point
// above U+10FFFF or a sequence cut short.
size_t utf8SequenceLength(std::string_view text, size_t i);
// Whether the whole text is well-formed UTF-8.
bool isValidUtf8(std::string_view text);
// A copy of well-formed UTF-8, checked and copied in one pass a block at a time (each block is
// copied while the check has it in the cache); none for malformed text.
std::optional<std::string> copiedIfValidUtf8(std::string_view text);
// The text with every malformed byte replaced by U+FFFD.
std::string repairedUtf8(std::string_view text);

// Checks UTF-8 as it arrives, each part once while it is still in the cache. `text` is all that
// has come so far, what came before unchanged; a character cut by the end of it is checked when
// the rest arrives.
class Utf8Check {
public:
    void advance(std::string_view text);
    // Whether all of `text`, as last passed, is well-formed UTF-8.
    bool wellFormed(std::string_view text) const { return !broken_ && checked_ == text.size(); }

private:
    size_t checked_ = 0;
    bool broken_ = false;
};
// Length in UTF-16 code units (what size limits count in): a four-byte sequence counts two,
// an invalid byte one.
size_t utf16Length(std::string_view text);
// The text up to its first line break (CR or LF).
std::string firstLine(std::string_view text);

// The text as a question shows what will run or be read: line breaks, tabs, other control
// characters and the marks that reorder text on screen written as escapes ("\n", "\t",
// "\u{202E}"), so a text cannot hide a part of itself or pass for another; the rest as it is.
// Invalid UTF-8 bytes come back as U+FFFD.
std::string shownLiterally(std::string_view text);

// Full Unicode case mapping, for what users type and read (names, filters); invalid UTF-8
// bytes come back as U+FFFD.
std::string toLowerUnicode(std::string_view text);
std::string toUpperUnicode(std::string_view text);

}  // namespace tolvex
