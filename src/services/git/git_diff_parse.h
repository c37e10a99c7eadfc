#pragma once
// Unified diff text (git's, libgit2's, or a backend's own new-file preview) turned into display
// rows, and one JSON line split into coloured spans. Pure functions, no state.
#include <optional>
#include <string>
#include <vector>

namespace tolvex {

// Views test the order: the two heading kinds come first, the three line kinds follow.
enum class DiffRowKind { file, hunk, ctx, add, del };

struct DiffRow {
    DiffRowKind kind = DiffRowKind::ctx;
    std::optional<int> oldLine;  // ctx and del rows
    std::optional<int> newLine;  // ctx and add rows
    // file: the path; hunk: the section heading, or the whole "Binary files" line; a line row:
    // the line without its first column.
    std::string text;
};

struct ParsedDiff {
    std::vector<DiffRow> rows;
    int added = 0;
    int removed = 0;

    // Nothing that can be shown line by line.
    bool vacio() const;
};

enum class JTok { key, str, num, boolNull, punct, plain };

struct JSpan {
    JTok kind = JTok::plain;
    std::string text;
};

ParsedDiff parseUnifiedDiff(const std::string& text);
// The span texts joined give the line back; an empty line gives no span.
std::vector<JSpan> tokenizeJsonLine(const std::string& line);

}  // namespace tolvex
