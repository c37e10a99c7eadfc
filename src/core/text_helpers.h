#pragma once
// Line-based helpers of the code editor: bracket re-indentation and line-comment toggling.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

// The first element of a sequence, or none when it is empty.
template <typename Seq>
auto firstOrNull(const Seq& seq) -> std::optional<typename Seq::value_type> {
    if (seq.empty()) return std::nullopt;
    return *seq.begin();
}

// Opened minus closed brackets of one line, ignoring brackets inside strings ("", '', ``)
// and after a "//" comment.
int netBrackets(std::string_view line);

// Re-indents code of any bracketed language: two spaces per level, a line starting with
// closing brackets written that many levels out, at most one level opened per line.
std::vector<std::string> reindentLines(const std::vector<std::string>& lines);

// The editor's comment command over lines first..last (inclusive), in place: removes a
// /* */ block around the range, else removes "//" when every non-blank line has it, else
// adds "// " after each non-blank line's indentation.
void toggleLineComments(std::vector<std::string>& lines, int first, int last);

}  // namespace tolvex
