#pragma once
// Highlighting of the code pane: the language-to-grammar table, the Atom One palettes, the
// document size limits beyond which text stays plain, and the lexers QScintilla lacks (JSON with
// the application's JSON colouring; Go, Dart and PHP with a small C-like scanner).
#include <QColor>
#include <QFont>
#include <QString>
#include <string>

class QsciLexer;
class QObject;

namespace tolvex {

struct Vx;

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

// A lexer for the grammar in the given brightness, using `font` for every style and `paper` as
// the background; null for Grammar::none.
QsciLexer* makeCodeLexer(Grammar grammar, bool dark, const Vx& vx, const QFont& font, const QColor& paper,
                         QObject* parent);

// Whether a JSON line that begins inside a /* */ comment (`startsIn`) ends inside one; strings
// and // comments are honoured.
bool jsonLineEndsInBlockComment(const QString& line, bool startsIn);

}  // namespace tolvex
