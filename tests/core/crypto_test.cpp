/*
 * Checks digests and HMACs against published vectors, both Base64 alphabets in each direction, the
 * length of random bytes, and a string comparison that has to look at full lengths. The hash
 * functions return raw bytes, so the tests pass them through toHex to compare them with readable
 * text.
 */
#include <gtest/gtest.h>

#include "core/crypto.h"

using namespace tolvex;

TEST(Crypto, KnownDigestsAndHmacs) {
    EXPECT_EQ(toHex(sha1Bytes("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(toHex(sha256Bytes("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // RFC 2202 / RFC 4231 case 2, and a key longer than the block (hashed first).
    EXPECT_EQ(toHex(hmacSha1("Jefe", "what do ya want for nothing?")), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    EXPECT_EQ(toHex(hmacSha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(toHex(hmacSha1(std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
              "aa4ae5e15272d00e95705637ce8a3b55ed402112");
    // An empty key and message are valid input and still give the full 20 raw bytes of SHA-1.
    EXPECT_EQ(hmacSha1("", "").size(), 20u);
}

TEST(Crypto, Base64Forms) {
    struct Case {
        std::string in, standard, url;
    };
    // The last row forces the two characters where the alphabets differ: FB FF BF splits into the
    // six-bit groups 62, 63, 62, 63, which is +/+/ in the standard form and -_-_ in the URL form.
    const Case cases[] = {
        {"", "", ""},
        {":", "Og==", "Og"},
        {"ab", "YWI=", "YWI"},
        {"abc", "YWJj", "YWJj"},
        {"\xfb\xff\xbf", "+/+/", "-_-_"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(c.in), c.standard) << c.in;
        EXPECT_EQ(base64UrlEncode(c.in), c.url) << c.in;
        EXPECT_EQ(base64Decode(c.standard), c.in) << c.standard;
        // The same decoder takes the URL alphabet and missing padding.
        EXPECT_EQ(base64Decode(c.url), c.in) << c.url;
    }
    // A lone sixth bit group, padding that does not close a quantum, or a stray character.
    for (const char* bad : {"a", "ab=c", "YWI==", "Y*Jj", "YWJj====="})
        EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
}

TEST(Crypto, RandomBytesHaveTheLengthAndDiffer) {
    EXPECT_EQ(randomBytes(32).size(), 32u);
    EXPECT_NE(randomBytes(16), randomBytes(16));
}

TEST(Crypto, ConstantTimeEqualsComparesWholeStrings) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    // Rows with a zero byte pass their length explicitly, because a plain literal would end at
    // that byte. In a\0b against a\0c the difference lies after it, so a comparison that stopped
    // there would wrongly report equality.
    const Case cases[] = {
        {"", "", true},
        {"secret", "secret", true},
        {"secret", "secreT", false},
        {"Secret", "secret", false},
        {"secret", "secret!", false},
        {"", "x", false},
        {std::string("a\0b", 3), std::string("a\0c", 3), false},
        {std::string("\xff\x00", 2), std::string("\xff\x00", 2), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(constantTimeEquals(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(constantTimeEquals(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}
