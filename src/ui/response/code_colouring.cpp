/*
 * Cuts one line of markup or JavaScript into styled runs that, joined, give back the same line.
 * Each colouring function walks one regular expression whose capture group names the token kind,
 * and hands the ranges to a shared run builder that fills the gaps with plain text. No state
 * passes from one line to the next, so a token is judged by its own line alone.
 */
#include "ui/response/code_colouring.h"

#include <QRegularExpression>
#include <QSet>

#include "ui/widgets/code_pane_lexers.h"

namespace tolvex {

namespace {

using HC = HighlightClass;

// Adds a coloured run, with the plain text before it as an uncoloured run.
struct RunBuilder {
    QStringView line;
    bool dark;
    StyledRuns runs;
    // End of the text already emitted: the runs joined always equal the line up to here.
    qsizetype done = 0;
    void add(qsizetype from, qsizetype to, HC cls) {
        // Ranges must come in ascending order; an empty one, or one that starts inside emitted
        // text, is dropped so no character appears twice.
        if (to <= from || from < done) return;
        // For the JavaScript line "x = 1", add(4, 5) first emits "x = " uncoloured, then "1" in
        // its colour, and done becomes 5.
        if (from > done) runs.push_back({line.mid(done, from - done).toString(), std::nullopt});
        const HighlightStyle s = highlightStyle(cls, dark);
        runs.push_back({line.mid(from, to - from).toString(), s.color, s.italic});
        done = to;
    }
    StyledRuns finish() {
        if (done < line.size()) runs.push_back({line.mid(done).toString(), std::nullopt});
        return std::move(runs);
    }
};

}  // namespace

StyledRuns colourXmlLine(QStringView line, bool dark) {
    // The comment alternative must stay first, since the tag alternative would also match "<!--".
    // A comment with no end on this line runs to the line's end.
    static const QRegularExpression token(QStringLiteral(
        R"((<!--.*?(?:-->|$))|(</?[A-Za-z_:!?][\w:.\-]*)|([\w:.\-]+)(?==)|("[^"]*"|'[^']*')|(/?>|\?>)|(&[#\w]+;))"));
    RunBuilder b{line, dark};
    bool inTag = false;
    auto it = token.globalMatch(line);
    while (it.hasNext()) {
        // With <a href="x"> the runs are "<a", a plain space, "href", a plain "=", the quoted
        // value and ">". Names and quoted text outside a tag match too, but add nothing and stay
        // plain.
        const auto m = it.next();
        if (m.capturedLength(1)) b.add(m.capturedStart(1), m.capturedEnd(1), HC::comment);
        else if (m.capturedLength(2)) { b.add(m.capturedStart(2), m.capturedEnd(2), HC::section); inTag = true; }
        else if (m.capturedLength(3) && inTag) b.add(m.capturedStart(3), m.capturedEnd(3), HC::attr);
        else if (m.capturedLength(4) && inTag) b.add(m.capturedStart(4), m.capturedEnd(4), HC::string);
        else if (m.capturedLength(5)) { b.add(m.capturedStart(5), m.capturedEnd(5), HC::section); inTag = false; }
        else if (m.capturedLength(6)) b.add(m.capturedStart(6), m.capturedEnd(6), HC::literal);
    }
    return b.finish();
}

StyledRuns colourJavaScriptLine(QStringView line, bool dark) {
    static const QSet<QString> keywords = [] {
        QSet<QString> s;
        for (const char* w : {"async", "await", "break", "case", "catch", "class", "const", "continue", "debugger",
                              "default", "delete", "do", "else", "export", "extends", "finally", "for", "function",
                              "if", "import", "in", "instanceof", "let", "new", "of", "return", "static", "super",
                              "switch", "this", "throw", "try", "typeof", "var", "void", "while", "with", "yield"})
            s.insert(QString::fromLatin1(w));
        return s;
    }();
    static const QSet<QString> literals = {QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("null"),
                                           QStringLiteral("undefined"), QStringLiteral("NaN")};
    // The leftmost match wins, so the slashes in "a//b" belong to the string that began before
    // them. The closing quote is optional, which lets an unfinished string keep its colour.
    static const QRegularExpression token(QStringLiteral(
        R"((//.*$|/\*.*?(?:\*/|$))|("(?:[^"\\]|\\.)*"?|'(?:[^'\\]|\\.)*'?|`(?:[^`\\]|\\.)*`?)|(\b\d[\w.]*)|([A-Za-z_$][\w$]*))"));
    RunBuilder b{line, dark};
    auto it = token.globalMatch(line);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.capturedLength(1)) b.add(m.capturedStart(1), m.capturedEnd(1), HC::comment);
        else if (m.capturedLength(2)) b.add(m.capturedStart(2), m.capturedEnd(2), HC::string);
        else if (m.capturedLength(3)) b.add(m.capturedStart(3), m.capturedEnd(3), HC::attr);
        else if (m.capturedLength(4)) {
            // The whole identifier is looked up, so "letter" is not taken for "let"; other names
            // fall into the next plain run.
            const QString w = m.captured(4);
            if (keywords.contains(w)) b.add(m.capturedStart(4), m.capturedEnd(4), HC::keyword);
            else if (literals.contains(w)) b.add(m.capturedStart(4), m.capturedEnd(4), HC::literal);
        }
    }
    return b.finish();
}

}  // namespace tolvex
