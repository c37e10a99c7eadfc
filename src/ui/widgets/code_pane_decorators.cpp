/*
 * Finds closed `{{name}}` references in a single line, for marking or for a lookup by offset, and
 * sizes the line-number column.
 */
#include "ui/widgets/code_pane_decorators.h"

#include <algorithm>

namespace tolvex {

const QRegularExpression& varTokenRe() {
    static const QRegularExpression re(QStringLiteral(R"(\{\{\s*([^{}]+?)\s*\}\})"));
    return re;
}

std::vector<ReferenceSpan> referenceMarks(const QString& line) {
    std::vector<ReferenceSpan> out;
    // Long lines are skipped whole, not cut; referenceAt has no such limit, so a reference there
    // can be found though it is unmarked.
    if (line.size() > kReferenceMarkMaxLine || !line.contains(QLatin1String("{{"))) return out;
    auto it = varTokenRe().globalMatch(line);
    while (it.hasNext()) {
        const auto m = it.next();
        out.push_back({m.capturedStart(), m.capturedEnd(), m.captured(1).trimmed()});
    }
    return out;
}

std::optional<ReferenceSpan> referenceAt(const QString& line, qsizetype offset) {
    if (!line.contains(QLatin1String("{{"))) return std::nullopt;
    auto it = varTokenRe().globalMatch(line);
    while (it.hasNext()) {
        const auto m = it.next();
        // Both ends count, so in `{{a}}{{b}}` offset 5 touches both references and the first, `a`,
        // wins.
        if (m.capturedStart() <= offset && offset <= m.capturedEnd())
            return ReferenceSpan{m.capturedStart(), m.capturedEnd(), m.captured(1).trimmed()};
    }
    return std::nullopt;
}

int lineNumberDigits(int lineCount) {
    int digits = 1;
    // 1234 lines give 4 digits; 42 lines give 2, raised to 3.
    for (int n = std::max(lineCount, 1); n >= 10; n /= 10) ++digits;
    return std::max(3, digits);
}

}  // namespace tolvex
