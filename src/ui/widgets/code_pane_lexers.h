#pragma once
// Highlighting of the code pane and of the response views: the language-to-grammar table, the
// Atom One palettes and the document size limits beyond which text stays plain. The code
// editor's lexers are in code_pane_qsci.h.
#include <QColor>
#include <QFont>
#include <QString>
#include <string>

namespace tolvex {

inline constexpr qsizetype kGrammarMaxDocument = 4194304;
inline constexpr qsizetype kGrammarMaxLine = 1048576;

enum class Grammar { none, json, javascript, xml, bash, python, php, csharp, go, dart };

// "html" reads as XML, "shell" and "curl" as Bash; anything unknown (GraphQL's "none") has none.
Grammar grammarFor(const std::string& language);
// Whether a grammar may colour a document of this size and longest line (characters).
bool grammarAllowed(qsizetype documentLength, qsizetype longestLine);

enum class HighlightClass {
    root, comment, keyword, section, literal, string, attr, symbol, builtIn, emphasis, strong
};
struct HighlightStyle {
    QColor color;
    bool italic = false;
    bool bold = false;
};
// The published Atom One Dark (dark) or Atom One Light palette.
HighlightStyle highlightStyle(HighlightClass cls, bool dark);
QColor highlightBackground(bool dark);

// Whether a JSON line that begins inside a /* */ comment (`startsIn`) ends inside one; strings
// and // comments are honoured.
bool jsonLineEndsInBlockComment(const QString& line, bool startsIn);

}  // namespace tolvex
