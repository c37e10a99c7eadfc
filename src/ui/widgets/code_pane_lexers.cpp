/*
 * Chooses a grammar for a language, limits which documents may be coloured, supplies the palette,
 * and follows JSON block comments from line to line. The functions keep no state between calls. A
 * scan over a document therefore passes each result of jsonLineEndsInBlockComment as `startsIn`
 * for the next line, beginning with false.
 */
#include "ui/widgets/code_pane_lexers.h"


#include <QSet>
#include <array>
#include <utility>
#include <vector>

#include "ui/json/json_line_span.h"
#include "ui/json/json_spans.h"
#include "ui/theme/vx_tokens.h"

namespace tolvex {

namespace {

using HC = HighlightClass;

}  // namespace

// Names are compared exactly, case included, so `JSON` gets no grammar.
Grammar grammarFor(const std::string& language) {
    if (language == "json") return Grammar::json;
    if (language == "javascript") return Grammar::javascript;
    if (language == "xml" || language == "html") return Grammar::xml;
    if (language == "bash" || language == "shell" || language == "curl") return Grammar::bash;
    if (language == "python") return Grammar::python;
    if (language == "php") return Grammar::php;
    if (language == "csharp") return Grammar::csharp;
    if (language == "go") return Grammar::go;
    if (language == "dart") return Grammar::dart;
    return Grammar::none;
}

bool grammarAllowed(qsizetype documentLength, qsizetype longestLine) {
    // Both limits are inclusive and both must hold: a short document with one overlong line stays
    // plain.
    return documentLength <= kGrammarMaxDocument && longestLine <= kGrammarMaxLine;
}

HighlightStyle highlightStyle(HighlightClass cls, bool dark) {
    auto c = [](quint32 argb) { return QColor::fromRgba(argb); };
    switch (cls) {
        case HC::root: return {c(dark ? 0xFFABB2BF : 0xFF383A42)};
        case HC::comment: return {c(dark ? 0xFF5C6370 : 0xFFA0A1A7), true};
        case HC::keyword: return {c(dark ? 0xFFC678DD : 0xFFA626A4)};
        case HC::section: return {c(dark ? 0xFFE06C75 : 0xFFE45649)};
        case HC::literal: return {c(dark ? 0xFF56B6C2 : 0xFF0184BB)};
        case HC::string: return {c(dark ? 0xFF98C379 : 0xFF50A14F)};
        case HC::attr: return {c(dark ? 0xFFD19A66 : 0xFF986801)};
        case HC::symbol: return {c(dark ? 0xFF61AEEE : 0xFF4078F2)};
        case HC::builtIn: return {c(dark ? 0xFFE6C07B : 0xFFC18401)};
        // Emphasis and strong reuse the root colour and differ from it only in the font, italic or
        // bold.
        case HC::emphasis: return {c(dark ? 0xFFABB2BF : 0xFF383A42), true};
        case HC::strong: return {c(dark ? 0xFFABB2BF : 0xFF383A42), false, true};
    }
    return {};
}

QColor highlightBackground(bool dark) { return QColor::fromRgba(dark ? 0xFF282C34 : 0xFFFAFAFA); }

bool jsonLineEndsInBlockComment(const QString& line, bool startsIn) {
    bool inBlock = startsIn;
    // A string is never carried over from the line before, so an unclosed quote affects only its
    // own line.
    bool inString = false;
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = line[i];
        if (inBlock) {
            if (c == QLatin1Char('*') && i + 1 < n && line[i + 1] == QLatin1Char('/')) {
                inBlock = false;
                ++i;
            }
        } else if (inString) {
            // Skips the escaped character, so the quote in `\"` does not end the string.
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == QLatin1Char('"'))
                inString = false;
        } else if (c == QLatin1Char('"')) {
            inString = true;
        } else if (c == QLatin1Char('/') && i + 1 < n) {
            if (line[i + 1] == QLatin1Char('/')) return false;
            if (line[i + 1] == QLatin1Char('*')) {
                inBlock = true;
                ++i;
            }
        }
    }
    return inBlock;
}

}  // namespace tolvex
