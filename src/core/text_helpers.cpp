/*
 * Edits code with plain character scans, line by line. Re-indenting rebuilds each line from a
 * running level that netBrackets feeds. Comment toggling narrows the range to its non-blank ends,
 * then picks one of three edits for all of it. Quotes are tracked within a single line, so no
 * state passes from one line's scan to the next.
 */
#include "core/text_helpers.h"

#include <algorithm>

#include "core/text_util.h"

namespace tolvex {

namespace {

// Counted in bytes, not columns, so it can serve as an index into the line.
size_t indentLength(std::string_view line) { return line.size() - trimmedStart(line).size(); }

void removeOpeningMarker(std::string& line) {
    const size_t at = line.find("/*");
    if (at == std::string::npos) return;
    const size_t n = (at + 2 < line.size() && line[at + 2] == ' ') ? 3 : 2;
    line.erase(at, n);
}

void removeClosingMarker(std::string& line) {
    const size_t at = line.rfind("*/");
    if (at == std::string::npos) return;
    if (at > 0 && line[at - 1] == ' ') line.erase(at - 1, 3);
    else line.erase(at, 2);
}

}  // namespace

int netBrackets(std::string_view line) {
    int net = 0;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            // Steps over the escaped character, so that an escaped quote does not end the string.
            if (c == '\\') ++i;
            else if (c == quote) quote = 0;
            continue;
        }
        switch (c) {
            case '"': case '\'': case '`': quote = c; break;
            case '/':
                if (i + 1 < line.size() && line[i + 1] == '/') return net;
                break;
            case '(': case '[': case '{': ++net; break;
            case ')': case ']': case '}': --net; break;
            default: break;
        }
    }
    return net;
}

std::vector<std::string> reindentLines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    int level = 0;
    for (const auto& raw : lines) {
        const std::string_view line = trimView(raw);
        if (line.empty()) {
            out.emplace_back();
            continue;
        }
        // Leading closers move only this line outward. At level 1, "} else {" is written at level
        // 0, but its net is 0, so the next line is back at level 1.
        int closing = 0;
        while (static_cast<size_t>(closing) < line.size() && (line[closing] == ')' || line[closing] == ']' ||
                                                              line[closing] == '}'))
            ++closing;
        const int indent = std::max(0, level - closing);
        std::string written(static_cast<size_t>(indent) * 2, ' ');
        written += line;
        out.push_back(std::move(written));
        const int net = netBrackets(line);
        // The rise is capped at one: after "foo({" at level 0 the net is 2, yet the body is
        // indented by two spaces, not four.
        level = std::max(0, level + std::min(net, 1));
    }
    return out;
}

void toggleLineComments(std::vector<std::string>& lines, int first, int last) {
    if (lines.empty()) return;
    // Ends outside the lines are clamped. Blank lines at both ends then drop out, so that the
    // block test looks at lines with text.
    first = std::max(first, 0);
    last = std::min(last, static_cast<int>(lines.size()) - 1);
    while (first <= last && isBlank(lines[first])) ++first;
    while (last >= first && isBlank(lines[last])) --last;
    if (first > last) return;

    const bool opens = trimmedStart(lines[first]).starts_with("/*");
    const bool closes = trimmedEnd(lines[last]).ends_with("*/");
    if (opens && closes) {
        removeOpeningMarker(lines[first]);
        removeClosingMarker(lines[last]);
        return;
    }

    // One uncommented line makes the whole range gain "// ". Lines that already had it get a
    // second one, which the next toggle over the same range takes off again.
    bool allCommented = true;
    for (int i = first; i <= last; ++i) {
        if (isBlank(lines[i])) continue;
        if (!std::string_view(lines[i]).substr(indentLength(lines[i])).starts_with("//")) {
            allCommented = false;
            break;
        }
    }
    for (int i = first; i <= last; ++i) {
        std::string& line = lines[i];
        if (isBlank(line)) continue;
        const size_t indent = indentLength(line);
        if (allCommented) {
            // Takes the space too, which undoes the "// " inserted below; "//x" loses just the
            // slashes.
            const size_t n = (indent + 2 < line.size() && line[indent + 2] == ' ') ? 3 : 2;
            line.erase(indent, n);
        } else {
            line.insert(indent, "// ");
        }
    }
}

}  // namespace tolvex
