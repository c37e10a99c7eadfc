#include "ui/widgets/code_pane_decorators.h"

#include "ui/widgets/qsci_includes.h"

#include <algorithm>

namespace tolvex {

const QRegularExpression& varTokenRe() {
    static const QRegularExpression re(QStringLiteral(R"(\{\{\s*([^{}]+?)\s*\}\})"));
    return re;
}

std::vector<ReferenceSpan> referenceMarks(const QString& line) {
    std::vector<ReferenceSpan> out;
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
        if (m.capturedStart() <= offset && offset <= m.capturedEnd())
            return ReferenceSpan{m.capturedStart(), m.capturedEnd(), m.captured(1).trimmed()};
    }
    return std::nullopt;
}

int lineNumberDigits(int lineCount) {
    int digits = 1;
    for (int n = std::max(lineCount, 1); n >= 10; n /= 10) ++digits;
    return std::max(3, digits);
}

void markVisibleReferences(QsciScintilla* ed, int indicator) {
    const long firstVisible = ed->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    const long onScreen = ed->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN) + 1;
    const int first = static_cast<int>(ed->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE, firstVisible));
    const int last = std::min(
        ed->lines() - 1,
        static_cast<int>(ed->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE, firstVisible + onScreen)));
    ed->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, indicator);
    for (int line = first; line <= last; ++line) {
        const long start = ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
        const long bytes = ed->SendScintilla(QsciScintillaBase::SCI_LINELENGTH, line);
        ed->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, start, bytes);
        // Long lines are never marked; skip reading them at all.
        if (bytes > kReferenceMarkMaxLine * 4) continue;
        QString text = ed->text(line);
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
        for (const ReferenceSpan& r : referenceMarks(text)) {
            const long from = start + text.left(r.start).toUtf8().size();
            const long len = text.mid(r.start, r.end - r.start).toUtf8().size();
            ed->SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, from, len);
        }
    }
}

}  // namespace tolvex
