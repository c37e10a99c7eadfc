#pragma once
// The code pane's line commands over a document held as a list of line texts: pure functions, so
// the editor only reads the lines, calls one of these and writes the result back in one edit.
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

// Inclusive line range of a command, and the lines to select afterwards.
struct LineRange {
    int first = 0;
    int last = 0;
    bool operator==(const LineRange&) const = default;
};

// From the lower to the higher of the selection's anchor and caret lines, whatever the columns.
LineRange lineRangeOf(int anchorLine, int caretLine);

std::vector<std::string> splitDocumentLines(std::string_view text);
std::string joinDocumentLines(const std::vector<std::string>& lines);

// Two spaces in front of every line of the range that is not blank.
LineRange indentLines(std::vector<std::string>& lines, LineRange range);
// Removes one leading tab, or one or two leading spaces, from every non-blank line of the range.
LineRange outdentLines(std::vector<std::string>& lines, LineRange range);
// Copies of the range inserted after its last line; returns the copies' range.
LineRange duplicateLines(std::vector<std::string>& lines, LineRange range);
// The comment toggle of every language ("//" and "/* */"); the range stays selected.
LineRange toggleCommentLines(std::vector<std::string>& lines, LineRange range);

}  // namespace tolvex
