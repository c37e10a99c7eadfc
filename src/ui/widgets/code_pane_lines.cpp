/*
 * Edits a document held as a vector of line texts. Splitting and joining convert between that
 * vector and one string, and the commands change the vector in place and return the range to
 * select afterwards. Each command deals with an empty vector first, then pulls the caller's range
 * into the existing lines before indexing.
 */
#include "ui/widgets/code_pane_lines.h"

#include <algorithm>

#include "core/text_helpers.h"

namespace tolvex {

namespace {

bool isBlank(const std::string& line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// Needs at least one line: an empty vector would give 0..0, which indexes nothing. With three
// lines, {-1, 9} becomes {0, 2} and {5, 1} becomes {2, 2}.
LineRange clamp(const std::vector<std::string>& lines, LineRange r) {
    const int maxLine = std::max(0, static_cast<int>(lines.size()) - 1);
    r.first = std::clamp(r.first, 0, maxLine);
    r.last = std::clamp(r.last, r.first, maxLine);
    return r;
}

}  // namespace

LineRange lineRangeOf(int anchorLine, int caretLine) {
    return {std::min(anchorLine, caretLine), std::max(anchorLine, caretLine)};
}

// A final line break yields a last empty line, so "a\n" gives "a" and "" and joins back unchanged.
// A '\r' stays on its line, which is why isBlank accepts it.
std::vector<std::string> splitDocumentLines(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t nl = text.find('\n', start);
        out.emplace_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return out;
}

std::string joinDocumentLines(const std::vector<std::string>& lines) {
    std::string out;
    size_t total = lines.size();
    for (const auto& l : lines) total += l.size();
    out.reserve(total);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

LineRange indentLines(std::vector<std::string>& lines, LineRange range) {
    if (lines.empty()) return range;
    range = clamp(lines, range);
    for (int i = range.first; i <= range.last; ++i)
        if (!isBlank(lines[i])) lines[i].insert(0, "  ");
    return range;
}

LineRange outdentLines(std::vector<std::string>& lines, LineRange range) {
    if (lines.empty()) return range;
    range = clamp(lines, range);
    for (int i = range.first; i <= range.last; ++i) {
        std::string& l = lines[i];
        if (isBlank(l)) continue;
        if (l.starts_with('\t'))
            l.erase(0, 1);
        else if (l.starts_with("  "))
            l.erase(0, 2);
        else if (l.starts_with(' '))
            l.erase(0, 1);
    }
    return range;
}

LineRange duplicateLines(std::vector<std::string>& lines, LineRange range) {
    if (lines.empty()) lines.emplace_back();
    range = clamp(lines, range);
    // Copied out first because inserting a vector's own elements through its iterators is
    // undefined. Duplicating {1, 2} inserts at 3 and returns {3, 4}.
    const std::vector<std::string> copies(lines.begin() + range.first, lines.begin() + range.last + 1);
    lines.insert(lines.begin() + range.last + 1, copies.begin(), copies.end());
    const int n = static_cast<int>(copies.size());
    return {range.last + 1, range.last + n};
}

LineRange toggleCommentLines(std::vector<std::string>& lines, LineRange range) {
    if (lines.empty()) return range;
    range = clamp(lines, range);
    toggleLineComments(lines, range.first, range.last);
    return range;
}

}  // namespace tolvex
