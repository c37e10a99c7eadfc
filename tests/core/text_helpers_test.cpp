#include <gtest/gtest.h>

#include "core/text_helpers.h"

using namespace tolvex;

using Lines = std::vector<std::string>;

TEST(FirstOrNull, EmptyAndNonEmpty) {
    EXPECT_FALSE(firstOrNull(std::vector<int>{}).has_value());
    EXPECT_EQ(firstOrNull(std::vector<int>{4, 5}), 4);
}

TEST(NetBrackets, StringsAndComments) {
    struct Case {
        const char* line;
        int net;
    };
    const Case cases[] = {
        {"function f(a) {", 1},
        {"} else {", 0},
        {"const s = \"{[(\";", 0},
        {"const s = 'a\\'{';", 0},
        {"const t = `${x}`;", 0},
        {"call( // { [", 1},
        {"url = \"http://x\" + (", 1},
        {"]]}", -3},
    };
    for (const auto& tc : cases) EXPECT_EQ(netBrackets(tc.line), tc.net) << tc.line;
}

TEST(ReindentLines, BracketLevels) {
    const Lines in = {"function f() {", "if (x) {", "call(a,", "b);", "", "   } else {", "y();", "}", "}", "}", "z();"};
    const Lines out = {"function f() {", "  if (x) {", "    call(a,", "      b);", "", "  } else {", "    y();",
                       "  }", "}", "}", "z();"};
    EXPECT_EQ(reindentLines(in), out);
}

TEST(ReindentLines, OneLevelPerLineAndLeadingClosers) {
    EXPECT_EQ(reindentLines({"a({[", "b", "}])", "c"}), (Lines{"a({[", "  b", "}])", "c"}));
    EXPECT_EQ(reindentLines({"x = { y: [", "1", "]}", "z"}), (Lines{"x = { y: [", "  1", "]}", "z"}));
    EXPECT_EQ(reindentLines({"{", "{", "x", "}}", "y"}), (Lines{"{", "  {", "    x", "}}", "y"}));
}

TEST(ToggleLineComments, CommentUncommentAndMixed) {
    Lines lines = {"  a();", "", "    b();"};
    toggleLineComments(lines, 0, 2);
    EXPECT_EQ(lines, (Lines{"  // a();", "", "    // b();"}));
    toggleLineComments(lines, 0, 2);
    EXPECT_EQ(lines, (Lines{"  a();", "", "    b();"}));

    Lines mixed = {"//x", "y"};
    toggleLineComments(mixed, 0, 1);
    EXPECT_EQ(mixed, (Lines{"// //x", "// y"}));

    Lines noSpace = {"//x", "  //  y"};
    toggleLineComments(noSpace, 0, 1);
    EXPECT_EQ(noSpace, (Lines{"x", "   y"}));
}

TEST(ToggleLineComments, BlockForms) {
    Lines one = {"/* a */"};
    toggleLineComments(one, 0, 0);
    EXPECT_EQ(one, (Lines{"a"}));

    Lines block = {"", "  /* start", "middle", "end */  ", ""};
    toggleLineComments(block, 0, 4);
    EXPECT_EQ(block, (Lines{"", "  start", "middle", "end  ", ""}));
}

TEST(ToggleLineComments, BlankRangeAndBounds) {
    Lines blank = {" ", ""};
    toggleLineComments(blank, 0, 1);
    EXPECT_EQ(blank, (Lines{" ", ""}));
    Lines lines = {"a", "b"};
    toggleLineComments(lines, 1, 9);
    EXPECT_EQ(lines, (Lines{"a", "// b"}));
}
