#pragma once
// What the code pane draws over its text: `{{name}}` references marked in the accent colour, the
// line-number column, and the reference lookup under the pointer that opens the value card. The
// marking inside the code editor is in code_pane_qsci.h.
#include <QRegularExpression>
#include <QString>
#include <optional>
#include <vector>

namespace tolvex {

// "{{", optional blanks, a name without braces (group 1, lazy), optional blanks, "}}".
const QRegularExpression& varTokenRe();

inline constexpr qsizetype kReferenceMarkMaxLine = 4096;

struct ReferenceSpan {
    qsizetype start = 0;  // UTF-16 offsets within the line
    qsizetype end = 0;
    QString name;  // trimmed
    bool operator==(const ReferenceSpan&) const = default;
};

// The references of one line to mark; none for lines over 4,096 characters or without "{{".
std::vector<ReferenceSpan> referenceMarks(const QString& line);
// The reference whose start <= offset <= end, or none.
std::optional<ReferenceSpan> referenceAt(const QString& line, qsizetype offset);

// Digits the line-number column reserves: those of the line count, at least 3.
int lineNumberDigits(int lineCount);

}  // namespace tolvex
