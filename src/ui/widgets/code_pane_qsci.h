#pragma once
// The code editor's QScintilla parts (in the code editor module): the lexers for each grammar
// (JSON with the application's JSON colouring; Go, Dart and PHP with a small C-like scanner, which
// QScintilla lacks) and the marking of `{{name}}` references on the lines on screen.
#include <QColor>
#include <QFont>

#include "ui/widgets/code_pane_lexers.h"

class QsciLexer;
class QsciScintilla;
class QObject;

namespace tolvex {

struct Vx;

// A lexer for the grammar in the given brightness, using `font` for every style and `paper` as
// the background; null for Grammar::none.
QsciLexer* makeCodeLexer(Grammar grammar, bool dark, const Vx& vx, const QFont& font, const QColor& paper,
                         QObject* parent);

// Marks references on the lines now on screen with the given indicator; cheap enough to run on
// every scroll and edit.
void markVisibleReferences(QsciScintilla* editor, int indicator);

}  // namespace tolvex
