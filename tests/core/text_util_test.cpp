#include <gtest/gtest.h>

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
