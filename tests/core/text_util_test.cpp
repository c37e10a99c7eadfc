#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/text_util.h"

using namespace tolvex;

TEST(TextTrim, UnicodeSpaces) {
    EXPECT_EQ(trimmed(" \t\n a b \r"), "a b");
    EXPECT_EQ(trimmed("\u00a0\u2003x\u3000\ufeff"), "x");
    EXPECT_EQ(trimmedStart("  x "), "x ");
    EXPECT_EQ(trimmedEnd("  x\u2029"), "  x");
    EXPECT_TRUE(isBlank(" \u00a0\n"));
    EXPECT_FALSE(isBlank(" é "));
    // Invalid bytes are content, never space.
    EXPECT_EQ(trimmed(" \xff "), "\xff");
    EXPECT_EQ(trimmed("\xc2"), "\xc2");
}

TEST(TextTrim, AsciiSpacesOnly) {
    EXPECT_EQ(trimmedAscii("\v\f\t a b \r\n"), "a b");
    EXPECT_EQ(trimmedAscii(" \u00a0x\u00a0 "), "\u00a0x\u00a0");  // protocol text: no-break spaces are content
    EXPECT_EQ(trimmedAscii(" \t\n"), "");
    EXPECT_EQ(trimmedAscii("\fx\f", " \t\r\n"), "\fx\f");  // a narrower set, as a caller asks
    EXPECT_EQ(trimmedEndAscii("  x \n"), "  x");
    EXPECT_EQ(trimmedEndAscii(" \n"), "");
    EXPECT_EQ(trimViewAscii("\r\nk: v"), "k: v");
}

TEST(TextCase, AsciiAndUnicode) {
    EXPECT_EQ(toLowerAscii("Content-Type ÉÑ"), "content-type ÉÑ");
    EXPECT_EQ(toUpperAscii("get ñ"), "GET ñ");
    EXPECT_EQ(toLowerUnicode("ÉÑ Straße"), "éñ straße");
    EXPECT_EQ(toUpperUnicode("ñandú"), "ÑANDÚ");
    EXPECT_TRUE(equalsIgnoreCaseAscii("Set-Cookie", "set-cookie"));
    EXPECT_FALSE(equalsIgnoreCaseAscii("Set-Cookie", "set-cookie2"));
    EXPECT_FALSE(equalsIgnoreCaseAscii("É", "é"));  // ASCII only
    EXPECT_TRUE(startsWithIgnoreCaseAscii("JSON:$.a", "json:"));
    EXPECT_FALSE(startsWithIgnoreCaseAscii("JS", "json:"));
}

TEST(TextUtf8, ValidationAndRepair) {
    struct Case {
        std::string bytes;
        bool valid;
        std::string repaired;
    };
    const std::vector<Case> cases = {
        {"plain", true, "plain"},
        {"café 😀 €", true, "café 😀 €"},
        {"caf\xe9", false, "caf\xEF\xBF\xBD"},
        {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},           // overlong
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"ok\xE2\x82", false, "ok\xEF\xBF\xBD\xEF\xBF\xBD"},       // cut short
        {"a\xFF" "bcdef", false, "a\xEF\xBF\xBD" "bcdef"},             // bad byte, more after it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.bytes;
        EXPECT_EQ(repairedUtf8(c.bytes), c.repaired) << c.bytes;
        EXPECT_EQ(copiedIfValidUtf8(c.bytes), c.valid ? std::optional<std::string>(c.bytes) : std::nullopt) << c.bytes;
        // Checked as it arrives, in parts that cut characters anywhere: the same answer.
        for (size_t part : {1u, 2u, 3u, 5u}) {
            Utf8Check check;
            std::string arrived;
            for (size_t at = 0; at < c.bytes.size(); at += part) {
                arrived += c.bytes.substr(at, part);
                check.advance(arrived);
            }
            EXPECT_EQ(check.wellFormed(arrived), c.valid) << c.bytes << " in parts of " << part;
        }
    }
    // The checked copy goes a block of 16 KiB at a time: a character across a block's edge is
    // copied whole, and a bad byte on either side of an edge, or at the very end, is still seen.
    for (size_t at : {16381u, 16382u, 16383u, 16384u, 32767u, 40000u}) {
        std::string wellFormed(40004, 'a');
        wellFormed.replace(at, 4, "\xF0\x9F\x98\x80");
        EXPECT_EQ(copiedIfValidUtf8(wellFormed), wellFormed) << "character at " << at;
        std::string bad = wellFormed;
        bad[at + 1] = 'x';
        EXPECT_EQ(copiedIfValidUtf8(bad), std::nullopt) << "cut character at " << at;
    }
    EXPECT_EQ(copiedIfValidUtf8(std::string(20000, 'a') + "\xE2\x82"), std::nullopt);
    EXPECT_EQ(copiedIfValidUtf8(""), std::string());
    // Long ASCII runs are skipped many bytes a step: a character or a bad byte anywhere in them,
    // on either side of a step's edge or in the short tail, is still seen.
    for (size_t at : {0u, 7u, 8u, 31u, 32u, 33u, 63u, 64u, 95u, 100u, 126u, 127u}) {
        std::string text(128, 'a');
        text.replace(at, 1, "\xE9");
        EXPECT_FALSE(isValidUtf8(text)) << "bad byte at " << at;
        std::string wellFormed(128, 'a');
        wellFormed.replace(at, 1, "\xC3\xA9");
        EXPECT_TRUE(isValidUtf8(wellFormed)) << "character at " << at;
        EXPECT_EQ(toLowerUnicode("\xC3\x89" + std::string(at, 'A')), "\xC3\xA9" + std::string(at, 'a'));
    }
}

TEST(TextInteger, SignDecimalAndHex) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"0", 0},
        {"600000", 600000},
        {" 42\t", 42},
        {"+7", 7},
        {"-5", -5},
        {"0x10", 16},
        {"0XfF", 255},
        {"-0x10", -16},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"0x8000000000000000", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"-", std::nullopt},
        {"0x", std::nullopt},
        {"1.5", std::nullopt},
        {"1e3", std::nullopt},
        {"12ms", std::nullopt},
        {"0x1g", std::nullopt},
        {"- 1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseInteger(text), expected) << "\"" << text << "\"";
}

// What a question shows of a command or a path: nothing in it can hide a part or pass for other
// text; ordinary text, accents and emoji stay as they are.
TEST(TextShownLiterally, ControlsAndReorderingMarksAreWrittenOut) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"sh -c 'echo ñandú 😀'", "sh -c 'echo ñandú 😀'"},
        {"a\nb\r\tc", "a\\nb\\r\\tc"},
        {std::string("nul\0x", 5), "nul\\u{0}x"},
        {"esc\x1b[2J", "esc\\u{1B}[2J"},
        {"del\x7f", "del\\u{7F}"},
        {"safe\u202Etxt.exe", "safe\\u{202E}txt.exe"},
        {"x\u2066y\u2069\u200Fz\u2028", "x\\u{2066}y\\u{2069}\\u{200F}z\\u{2028}"},
        {"bad\xff", "bad\uFFFD"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(shownLiterally(text), shown) << text;
}
