/*
 * Trims, compares, changes case, checks and repairs UTF-8 text, measures it in UTF-16 units and
 * reads integers. Two decoders serve different needs: decodeAt is lenient and only feeds the
 * white-space tests, while utf8SequenceLength is strict and underlies the validity check, the
 * incremental check, the checked copy and the repair. The first three of those jump over plain
 * runs with asciiRunEnd. The trims that return views point into the caller's text and must not
 * outlive it.
 */
#include "core/text_util.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include <QString>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvex {

namespace {

// Decodes the code point that starts at s[i]; invalid bytes decode as themselves (never space).
char32_t decodeAt(std::string_view s, size_t i, size_t& len) {
    // len receives the number of bytes read, which is at least 1, and i must lie inside s.
    const auto b0 = static_cast<unsigned char>(s[i]);
    auto cont = [&](size_t k) {
        return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    auto byte = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
    if (b0 < 0x80) {
        len = 1;
        return b0;
    }
    // The lead carries five bits and the continuation byte six: C2 A0 gives (0x02 << 6) | 0x20 =
    // 0xA0, the no-break space.
    if ((b0 & 0xE0) == 0xC0 && cont(1)) {
        len = 2;
        return (static_cast<char32_t>(b0 & 0x1F) << 6) | byte(1);
    }
    if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
        len = 3;
        return (static_cast<char32_t>(b0 & 0x0F) << 12) | (byte(1) << 6) | byte(2);
    }
    if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
        len = 4;
        return (static_cast<char32_t>(b0 & 0x07) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
    }
    // A broken sequence yields a value beyond Unicode that isTrimSpace refuses, so trimming stops
    // at it and keeps the byte.
    len = 1;
    return 0xFFFFFFFF;
}

// A result equal to the size means that the text is empty or all white space; trimView and isBlank
// rely on this.
size_t leadingSpaceBytes(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        size_t len = 1;
        if (!isTrimSpace(decodeAt(s, i, len))) break;
        i += len;
    }
    return i;
}

size_t trailingSpaceStart(std::string_view s) {
    size_t end = s.size();
    while (end > 0) {
        // Step back to the first byte of the last code point.
        size_t start = end - 1;
        while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        // Decoding forward from the found start must end exactly at end. For E2 80 83 (U+2003) the
        // start is E2, the length 3, and the character is trimmed; stray continuation bytes miss
        // the end and count as text.
        size_t len = 1;
        const char32_t c = decodeAt(s, start, len);
        if (start + len != end || !isTrimSpace(c)) break;
        end = start;
    }
    return end;
}

}  // namespace

// These are the characters with Unicode's White_Space property plus U+FEFF, so a byte-order mark
// is trimmed as well.
bool isTrimSpace(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
        case 0x205F: case 0x3000: case 0xFEFF:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trimView(std::string_view text) {
    const size_t start = leadingSpaceBytes(text);
    if (start == text.size()) return {};
    // Reached only when some character is not a space, so end lies past start.
    const size_t end = trailingSpaceStart(text);
    return text.substr(start, end - start);
}

std::string trimmed(std::string_view text) { return std::string(trimView(text)); }

std::string trimmedStart(std::string_view text) { return std::string(text.substr(leadingSpaceBytes(text))); }

std::string trimmedEnd(std::string_view text) { return std::string(text.substr(0, trailingSpaceStart(text))); }

bool isBlank(std::string_view text) { return leadingSpaceBytes(text) == text.size(); }

// Quotes inside the text are not escaped, so the result is for reading, not for parsing.
std::string inQuotes(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

std::string inQuotesJoined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        // An empty first name still gets its separator, because its two quotes are already in out.
        if (!out.empty()) out += ", ";
        out += inQuotes(name);
    }
    return out;
}

// spaces is a set of single bytes, not a sequence; text made only of them gives an empty view.
std::string_view trimViewAscii(std::string_view text, std::string_view spaces) {
    const size_t start = text.find_first_not_of(spaces);
    if (start == std::string_view::npos) return {};
    // A kept byte exists here, so the last one is at start or later: for " a " both are 1 and the
    // length is 1.
    return text.substr(start, text.find_last_not_of(spaces) - start + 1);
}

std::string trimmedAscii(std::string_view text, std::string_view spaces) {
    return std::string(trimViewAscii(text, spaces));
}

std::string trimmedEndAscii(std::string_view text, std::string_view spaces) {
    const size_t last = text.find_last_not_of(spaces);
    return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string toLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = toLowerAscii(c);
    return out;
}

// Bytes of multi-byte characters lie outside a to z and pass unchanged, so valid UTF-8 stays
// valid.
std::string toUpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Sizes can be compared first because ASCII case folding replaces one byte by one byte.
bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (toLowerAscii(a[i]) != toLowerAscii(b[i])) return false;
    return true;
}

bool startsWithIgnoreCaseAscii(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoreCaseAscii(text.substr(0, prefix.size()), prefix);
}

// Exact for valid UTF-8: a two-byte character counts 2 - 1 = 1, and a four-byte one 4 - 3 + 1 = 2,
// its surrogate pair.
size_t utf16Length(std::string_view utf8) {
    // Every byte counts one, continuation bytes (10xxxxxx) none, and a four-byte lead (11110xxx)
    // one more for the second half of its surrogate pair.
    size_t n = utf8.size();
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: as signed bytes, continuation bytes are below -64 and four-byte
    // leads lie in [-16, -9]. Per-lane counters take at most 255 rounds before they are summed.
    const __m128i contBelow = _mm_set1_epi8(-64);
    const __m128i leadAbove = _mm_set1_epi8(-17);
    const __m128i leadBelow = _mm_set1_epi8(-8);
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= utf8.size()) {
        __m128i cont = zero, lead = zero;
        for (int round = 0; round < 255 && i + 16 <= utf8.size(); ++round, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(utf8.data() + i));
            // A comparison gives -1 in each matching lane, so subtracting it adds one to that
            // lane's counter.
            cont = _mm_sub_epi8(cont, _mm_cmplt_epi8(v, contBelow));
            lead = _mm_sub_epi8(lead, _mm_and_si128(_mm_cmpgt_epi8(v, leadAbove), _mm_cmplt_epi8(v, leadBelow)));
        }
        // Sums each group of eight lanes into one 64-bit half. Reading 16 bits of the upper half
        // is enough, since 8 * 255 = 2040.
        const __m128i c = _mm_sad_epu8(cont, zero), l = _mm_sad_epu8(lead, zero);
        n -= static_cast<size_t>(_mm_cvtsi128_si64(c) + _mm_extract_epi16(c, 4));
        n += static_cast<size_t>(_mm_cvtsi128_si64(l) + _mm_extract_epi16(l, 4));
    }
#endif
    // Counts the bytes left over from the vector loop, or the whole text where SSE2 is absent, by
    // the same rule.
    for (; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        n -= (b & 0xC0) == 0x80;
        n += (b & 0xF8) == 0xF0;
    }
    return n;
}

// Text that begins with a break gives an empty line; without a break, npos keeps it whole.
std::string firstLine(std::string_view text) { return std::string(text.substr(0, text.find_first_of("\r\n"))); }

// Gives the byte length of the well-formed character at s[i], or 0 when it is malformed or cut
// short. The index must lie inside s.
size_t utf8SequenceLength(std::string_view s, size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    auto cont = [&](size_t k) {
        return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    if (b0 < 0x80) return 1;
    // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2.
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        // E0 9F BF would be U+07FF, which fits in two bytes.
        if (b0 == 0xE0 && b1 < 0xA0) return 0;  // overlong
        // ED A0 80 would be U+D800, the first surrogate.
        if (b0 == 0xED && b1 >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        // F0 8F BF BF would be U+FFFF, which fits in three bytes.
        if (b0 == 0xF0 && b1 < 0x90) return 0;  // overlong
        // F4 90 80 80 would be U+110000.
        if (b0 == 0xF4 && b1 >= 0x90) return 0;  // above U+10FFFF
        return 4;
    }
    // Reached by stray continuation bytes, C0, C1 and F5 to FF, none of which can begin a
    // character.
    return 0;
}

namespace {

// Where the plain-ASCII run starting at `i` ends, many bytes a step: response bodies of a
// megabyte or more are checked on every send.
size_t asciiRunEnd(std::string_view text, size_t i) {
    // A byte is ASCII exactly when its top bit is clear, so one mask tests eight bytes whatever
    // the byte order.
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
#if defined(__SSE2__)
    // Sixty-four bytes a step in vector registers (SSE2 is part of every x86-64): the high bits
    // of all of them in one mask.
    while (i + 64 <= text.size()) {
        const char* p = text.data() + i;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
        // Leaves i at the start of the block; the smaller steps below then find the exact byte.
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) break;
        i += 64;
    }
#endif
    // Thirty-two bytes a step while they are all ASCII, then eight, then one.
    while (i + 32 <= text.size()) {
        std::uint64_t w[4];
        // memcpy allows a read from any alignment and breaks no aliasing rule.
        std::memcpy(w, text.data() + i, sizeof w);
        if ((w[0] | w[1] | w[2] | w[3]) & kHighBits) break;
        i += 32;
    }
    while (i + 8 <= text.size()) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        if (word & kHighBits) break;
        i += 8;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

bool isAscii(std::string_view text) { return asciiRunEnd(text, 0) == text.size(); }

}  // namespace

bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            // Moves on by at least one byte, since text[i] is ASCII, so the loop cannot stall.
            // Empty text never enters it and is valid.
            i = asciiRunEnd(text, i);
            continue;
        }
        const size_t n = utf8SequenceLength(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Resumes at checked_, so a call looks only at what is new. Pass the whole text so far, with the
// bytes already checked unchanged. Once broken_ is set, the scan is skipped.
void Utf8Check::advance(std::string_view text) {
    size_t i = checked_;
    while (!broken_ && i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            i = asciiRunEnd(text, i);
            continue;
        }
        const size_t n = utf8SequenceLength(text, i);
        // If E2 82 has come, checked_ stays at E2; when AC follows, E2 82 AC is read whole as the
        // euro sign.
        if (n == 0) {
            // Fewer bytes left than the longest character: perhaps one cut short, so it is
            // looked at again once more has come; at the end it counts as malformed.
            if (text.size() - i < 4) break;
            // At least four bytes were there, enough for any character, so further text cannot
            // mend this one.
            broken_ = true;
            break;
        }
        i += n;
    }
    checked_ = i;
}

// Checks a block and copies it right after, while it is likely still in the processor's cache,
// instead of making two passes over a long text. Malformed input drops the partial copy.
std::optional<std::string> copiedIfValidUtf8(std::string_view text) {
    constexpr size_t kBlock = 16 * 1024;
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    while (copied < text.size()) {
        // Starts at 0, not at copied, so that i is an index into both upTo and text.
        const std::string_view upTo = text.substr(0, std::min(text.size(), copied + kBlock));
        size_t i = copied;
        // A sequence that crosses the block's end is checked whole, and copied with this block.
        while (i < upTo.size()) {
            if (static_cast<unsigned char>(text[i]) < 0x80) {
                i = asciiRunEnd(upTo, i);
                continue;
            }
            // Given text and not upTo: a three-byte character at 16383 ends at 16386, and the
            // first block then copies 16386 bytes.
            const size_t n = utf8SequenceLength(text, i);
            if (n == 0) return std::nullopt;
            i += n;
        }
        out.append(text.data() + copied, i - copied);
        copied = i;
    }
    return out;
}

std::string repairedUtf8(std::string_view text) {
    size_t i = 0;
    // Fast path: plain ASCII up to the first byte that needs a look.
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    if (i == text.size()) return std::string(text);
    std::string out(text.substr(0, i));
    while (i < text.size()) {
        const size_t n = utf8SequenceLength(text, i);
        if (n == 0) {
            // Writes U+FFFD for a single bad byte and resumes at the next, so a valid character
            // right behind it is kept; a cut-off E2 82 gives two marks.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

// Rewrites characters that would be invisible, break the line or reorder the display as visible
// escapes.
std::string shownLiterally(std::string_view text) {
    const QString in = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    std::string out;
    out.reserve(text.size());
    // Goes by code points, so a character beyond U+FFFF is not split into its two surrogates.
    for (const char32_t c : in.toUcs4()) {
        // Direction marks, embeddings, overrides and isolates can make text appear in another
        // order than it is stored.
        const bool reorders = c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) ||
                              (c >= 0x2066 && c <= 0x2069);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029 || reorders) {
            char code[16];
            std::snprintf(code, sizeof code, "\\u{%X}", static_cast<unsigned>(c));
            out += code;
        } else {
            out += QString::fromUcs4(&c, 1).toStdString();
        }
    }
    return out;
}

std::string toLowerUnicode(std::string_view text) {
    // Plain ASCII maps the same either way; skip the trip through UTF-16.
    if (isAscii(text)) return toLowerAscii(text);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

// Unicode mapping can turn one character into several, as ß into SS, so positions in the text do
// not carry over to the result.
std::string toUpperUnicode(std::string_view text) {
    if (isAscii(text)) return toUpperAscii(text);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUpper().toStdString();
}

// Reads decimal or 0x hexadecimal with an optional sign. The whole trimmed text must be digits; a
// stray character or a value beyond 64 bits gives none.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    const std::string_view t = trimViewAscii(text);
    size_t i = 0;
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        i = 1;
    }
    int base = 10;
    // Needs a character after the prefix: "-0x10" reads as -16, while "0x" alone is taken as
    // decimal and refused at the x.
    if (t.size() - i > 2 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Empty text and a lone sign end here, before they could pass as 0.
    if (i >= t.size()) return std::nullopt;
    // Accumulated as a negative number so that the most negative value reads too.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        // Tested before multiplying, because signed overflow is undefined. Division truncates
        // toward zero: after -922337203685477580 a digit 8 has that same bound and passes, giving
        // the minimum, while a digit 9 has the bound -922337203685477579 and is refused.
        if (value < (kMin + digit) / base) return std::nullopt;
        value = value * base - digit;
    }
    if (!negative) {
        // 9223372036854775808 without a minus has no positive 64-bit form, and negating the
        // minimum would overflow.
        if (value == kMin) return std::nullopt;
        return -value;
    }
    return value;
}

}  // namespace tolvex
