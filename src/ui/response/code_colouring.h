#pragma once
// Colouring of one line of the response code view for the languages that have a grammar there:
// JSON (the application's JSON colours), and HTML/XML and JavaScript in the Atom One palettes.
// Each works on a single line, so only the lines on screen are ever coloured.
#include <QStringView>

#include "ui/json/json_spans.h"

namespace tolvex {

enum class CodeColouring { none, json, xml, javascript };

StyledRuns colourXmlLine(QStringView line, bool dark);
StyledRuns colourJavaScriptLine(QStringView line, bool dark);

}  // namespace tolvex
