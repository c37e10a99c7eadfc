/*
 * Builds a QScintilla lexer per grammar and marks references in the visible lines. makeCodeLexer
 * picks either a stock lexer, recoloured through a table from style numbers to highlight classes,
 * or one derived from LineLexer that scans the text itself. LineLexer drives the styling line by
 * line, collects one style byte per text byte from its subclass, and keeps the block comment state
 * in Scintilla's line states. Reference marking is separate: it uses an indicator, so it leaves
 * the lexers' styles alone.
 */
#include "ui/widgets/code_pane_qsci.h"
#include "ui/widgets/qsci_includes.h"

#include <QSet>
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "ui/json/json_line_span.h"
#include "ui/json/json_spans.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/code_pane_decorators.h"

namespace tolvex {

namespace {

using HC = HighlightClass;

// Style numbers shared by the custom lexers.
enum CustomStyle { sRoot = 0, sComment, sKeyword, sString, sNumber, sLiteral, sTitle, sVariable, sBuiltIn, sMeta };
// JSON styles: one per token kind of the JSON colouring.
enum JsonStyle { jDefault = 0, jKey, jString, jNumber, jLiteral, jComment, jPunct };

// Only colour and font are set here; the background stays the one baseStyles gave the style.
void applyStyle(QsciLexer* lexer, int style, const HighlightStyle& hs, const QFont& base) {
    lexer->setColor(hs.color, style);
    QFont f = base;
    f.setItalic(hs.italic);
    f.setBold(hs.bold);
    lexer->setFont(f, style);
}

// Style -1 addresses all styles at once. This has to run before the per-style colours and fonts
// are applied, because it would overwrite them.
void baseStyles(QsciLexer* lexer, const QFont& font, const QColor& paper, const QColor& text) {
    lexer->setDefaultFont(font);
    lexer->setDefaultPaper(paper);
    lexer->setDefaultColor(text);
    lexer->setFont(font, -1);
    lexer->setPaper(paper, -1);
    lexer->setColor(text, -1);
}

// Styles absent from the map keep the base text colour. The cast below succeeds for the JavaScript
// and C# lexers, which derive from QsciLexerCPP; the other lexers have no mirrored styles, so the
// offset of 64 must not be applied to them.
void applyMap(QsciLexer* lexer, bool dark, const QFont& font, const std::vector<std::pair<int, HC>>& map) {
    for (const auto& [style, cls] : map) {
        applyStyle(lexer, style, highlightStyle(cls, dark), font);
        // The styles of inactive (preprocessor-excluded) code mirror the active ones.
        if (qobject_cast<QsciLexerCPP*>(lexer)) applyStyle(lexer, style + 64, highlightStyle(cls, dark), font);
    }
}

// CPP-family styles (JavaScript, C#).
const std::vector<std::pair<int, HC>> kCppMap = {
    {QsciLexerCPP::Comment, HC::comment},         {QsciLexerCPP::CommentLine, HC::comment},
    {QsciLexerCPP::CommentDoc, HC::comment},      {QsciLexerCPP::CommentLineDoc, HC::comment},
    {QsciLexerCPP::CommentDocKeyword, HC::keyword}, {QsciLexerCPP::Number, HC::attr},
    {QsciLexerCPP::Keyword, HC::keyword},         {QsciLexerCPP::DoubleQuotedString, HC::string},
    {QsciLexerCPP::SingleQuotedString, HC::string}, {QsciLexerCPP::UnclosedString, HC::string},
    {QsciLexerCPP::VerbatimString, HC::string},   {QsciLexerCPP::RawString, HC::string},
    {QsciLexerCPP::TripleQuotedVerbatimString, HC::string}, {QsciLexerCPP::HashQuotedString, HC::string},
    {QsciLexerCPP::Regex, HC::string},            {QsciLexerCPP::PreProcessor, HC::symbol},
    {QsciLexerCPP::KeywordSet2, HC::builtIn},     {QsciLexerCPP::GlobalClass, HC::builtIn},
    {QsciLexerCPP::EscapeSequence, HC::literal},  {QsciLexerCPP::UserLiteral, HC::literal},
};
const std::vector<std::pair<int, HC>> kPythonMap = {
    {QsciLexerPython::Comment, HC::comment},       {QsciLexerPython::CommentBlock, HC::comment},
    {QsciLexerPython::Number, HC::attr},           {QsciLexerPython::DoubleQuotedString, HC::string},
    {QsciLexerPython::SingleQuotedString, HC::string}, {QsciLexerPython::TripleSingleQuotedString, HC::string},
    {QsciLexerPython::TripleDoubleQuotedString, HC::string}, {QsciLexerPython::UnclosedString, HC::string},
    {QsciLexerPython::DoubleQuotedFString, HC::string}, {QsciLexerPython::SingleQuotedFString, HC::string},
    {QsciLexerPython::TripleSingleQuotedFString, HC::string},
    {QsciLexerPython::TripleDoubleQuotedFString, HC::string}, {QsciLexerPython::Keyword, HC::keyword},
    {QsciLexerPython::ClassName, HC::builtIn},     {QsciLexerPython::FunctionMethodName, HC::symbol},
    {QsciLexerPython::Decorator, HC::symbol},      {QsciLexerPython::HighlightedIdentifier, HC::builtIn},
};
const std::vector<std::pair<int, HC>> kBashMap = {
    {QsciLexerBash::Comment, HC::comment},           {QsciLexerBash::Number, HC::attr},
    {QsciLexerBash::Keyword, HC::keyword},           {QsciLexerBash::DoubleQuotedString, HC::string},
    {QsciLexerBash::SingleQuotedString, HC::string}, {QsciLexerBash::Scalar, HC::attr},
    {QsciLexerBash::ParameterExpansion, HC::attr},   {QsciLexerBash::Backticks, HC::section},
    {QsciLexerBash::HereDocumentDelimiter, HC::symbol}, {QsciLexerBash::SingleQuotedHereDocument, HC::string},
    {QsciLexerBash::Error, HC::section},
};
const std::vector<std::pair<int, HC>> kXmlMap = {
    {QsciLexerHTML::Tag, HC::section},          {QsciLexerHTML::UnknownTag, HC::section},
    {QsciLexerHTML::XMLTagEnd, HC::section},    {QsciLexerHTML::Attribute, HC::attr},
    {QsciLexerHTML::UnknownAttribute, HC::attr}, {QsciLexerHTML::HTMLNumber, HC::attr},
    {QsciLexerHTML::HTMLDoubleQuotedString, HC::string}, {QsciLexerHTML::HTMLSingleQuotedString, HC::string},
    {QsciLexerHTML::HTMLComment, HC::comment},  {QsciLexerHTML::Entity, HC::literal},
    {QsciLexerHTML::XMLStart, HC::symbol},      {QsciLexerHTML::XMLEnd, HC::symbol},
    {QsciLexerHTML::CDATA, HC::string},         {QsciLexerHTML::SGMLDefault, HC::symbol},
};

// Lines are styled one at a time; the line state carries "ends inside /* */" to the next line.
class LineLexer : public QsciLexerCustom {
public:
    explicit LineLexer(QObject* parent) : QsciLexerCustom(parent) {}

    // start and end are byte positions and may fall inside a line, so both are turned into line
    // numbers and whole lines are restyled. Each pass reads the previous line's state, lets
    // styleLine fill the buffer, then hands over the styles and stores the new state.
    void styleText(int start, int end) override {
        QsciScintilla* ed = editor();
        if (!ed) return;
        const int lines = ed->lines();
        int line = static_cast<int>(ed->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, start));
        const int lastLine = static_cast<int>(ed->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, end));
        // Bounded by the document's end and not by lastLine, because a changed comment state has
        // to travel past the requested range.
        for (; line < lines; ++line) {
            const bool startsIn =
                line > 0 && (ed->SendScintilla(QsciScintillaBase::SCI_GETLINESTATE, line - 1) & 1) != 0;
            const long lineStart = ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
            const long bytes = ed->SendScintilla(QsciScintillaBase::SCI_LINELENGTH, line);
            // Read before the state is overwritten below, since the decision to stop compares the
            // old and new values.
            const long old = ed->SendScintilla(QsciScintillaBase::SCI_GETLINESTATE, line);
            QString text = ed->text(line);
            int eol = 0;
            while (!text.isEmpty() && (text.back() == QLatin1Char('\n') || text.back() == QLatin1Char('\r'))) {
                text.chop(1);
                ++eol;
            }
            startStyling(lineStart);
            // In UTF-8 a character outside ASCII takes more bytes than UTF-16 units: "é" is two
            // bytes but one unit. Equal counts, with the line break left out of both, therefore
            // mean that the line is pure ASCII and offsets can serve as byte counts.
            const bool ascii = bytes - eol == text.size();
            // The line's styles are gathered and handed over at once: a call per token made a
            // long line of tokens cost tens of milliseconds.
            // Emptied, not freed: the next line reuses the room, a long line has it at once.
            lineStyles_.resize(0);
            lineStyles_.reserve(bytes);
            const bool endsIn = styleLine(text, startsIn, ascii);
            // The line break's bytes need styles too, or the buffer would be shorter than the
            // line.
            lineStyles_.append(eol, '\0');
            // Styles are laid down from the position set by startStyling, one per byte, so
            // styleLine must have appended exactly as many as the line has bytes; a miscount
            // shifts the colours after it.
            ed->SendScintilla(QsciScintillaBase::SCI_SETSTYLINGEX, static_cast<unsigned long>(lineStyles_.size()),
                              lineStyles_.constData());
            const long state = endsIn ? 1 : 0;
            ed->SendScintilla(QsciScintillaBase::SCI_SETLINESTATE, line, state);
            // Past the asked range, continue only while the comment state of the next line moved.
            if (line >= lastLine && state == old) break;
        }
    }

protected:
    // Styles one line (without its line break) from the current styling position; returns whether
    // it ends inside a block comment.
    virtual bool styleLine(const QString& text, bool startsIn, bool ascii) = 0;

    // Appends a style for text[from, to), converting UTF-16 units to UTF-8 bytes when needed: "é="
    // is two units but three style bytes. Runs must come in text order without gaps, as only
    // lengths are recorded. Empty runs are ignored, so callers can pass the gap between adjacent
    // tokens unchecked.
    void styleRun(const QString& text, qsizetype from, qsizetype to, int style, bool ascii) {
        if (to <= from) return;
        const qsizetype len = ascii ? to - from : QStringView(text).mid(from, to - from).toUtf8().size();
        lineStyles_.append(len, static_cast<char>(style));
    }

private:
    // Scratch buffer for the line being styled, emptied at the start of each line.
    QByteArray lineStyles_;
};

// Colours JSON either from token kinds or from coloured runs. The second route knows only colours,
// so colours_ maps them back to style numbers.
class JsonLexer final : public LineLexer {
public:
    JsonLexer(QObject* parent, bool dark, const Vx& vx) : LineLexer(parent), dark_(dark), vx_(vx) {
        for (auto [kind, style] : {std::pair{JsonToken::key, jKey}, {JsonToken::string, jString},
                                   {JsonToken::number, jNumber}, {JsonToken::literal, jLiteral},
                                   {JsonToken::comment, jComment}})
            colours_.push_back({jsonTokenColor(kind, dark, &vx_), style});
        // Each kind's style, found once: a long line has tens of thousands of tokens.
        for (JsonToken kind : {JsonToken::key, JsonToken::string, JsonToken::number, JsonToken::literal, JsonToken::comment}) {
            // Looked up by colour through styleOf rather than taken from the list above. If two
            // kinds share a colour, both get the style of the first one, and both routes in
            // styleLine then agree.
            StyledRun run;
            run.color = jsonTokenColor(kind, dark, &vx_);
            kindStyles_[static_cast<size_t>(kind)] = styleOf(run);
        }
    }
    const char* language() const override { return "JSON"; }
    QString description(int style) const override { return style <= jPunct ? QStringLiteral("json") : QString(); }

protected:
    bool styleLine(const QString& text, bool startsIn, bool ascii) override {
        // Worked out before the early returns, so that even an empty or overlong line passes the
        // right comment state on to the next.
        const bool endsIn = jsonLineEndsInBlockComment(text, startsIn);
        if (text.isEmpty()) return endsIn;
        if (text.size() > kJsonLineColourLimit) {
            styleRun(text, 0, text.size(), jDefault, ascii);
            return endsIn;
        }
        // A string value containing "//" also fails this test. That only sends the line through
        // the slower route below.
        if (!startsIn && !text.contains(QLatin1String("//")) && !text.contains(QLatin1String("/*"))) {
            // No comment can be in the line: the scanner's tokens are the whole colouring, and a
            // long line costs no text copy per token.
            qsizetype at = 0;
            // The text between matches, such as punctuation and spaces, takes the default style;
            // "at" is the end of the last match.
            for (const JsonMatch& m : plainJsonMatches(text)) {
                styleRun(text, at, m.start, jDefault, ascii);
                styleRun(text, m.start, m.end, styleOfKind(m.kind), ascii);
                at = m.end;
            }
            styleRun(text, at, text.size(), jDefault, ascii);
            return endsIn;
        }
        // Runs carry their text but no offsets, so the position is the sum of the lengths so far.
        // Whatever the runs don't cover gets the default style after the loop.
        const StyledRuns runs = jsonSpans(text, dark_, &vx_, startsIn);
        qsizetype pos = 0;
        for (const StyledRun& r : runs) {
            styleRun(text, pos, pos + r.text.size(), styleOf(r), ascii);
            pos += r.text.size();
        }
        styleRun(text, pos, text.size(), jDefault, ascii);
        return endsIn;
    }

private:
    // The style of a run's colour, as the colours are first matched in the order of the kinds.
    int styleOf(const StyledRun& r) const {
        if (!r.color) return jDefault;
        for (const auto& [c, s] : colours_)
            if (c == *r.color) return s;
        return jDefault;
    }
    // The bound check keeps a kind outside the array from being read; it falls back to the default
    // style.
    int styleOfKind(JsonToken kind) const {
        const auto i = static_cast<size_t>(kind);
        return i < kindStyles_.size() ? kindStyles_[i] : jDefault;
    }

    bool dark_;
    // Held by value, so the pointer passed to the colouring functions stays valid for the lexer's
    // lifetime.
    Vx vx_;
    std::vector<std::pair<QColor, int>> colours_;
    // Indexed by the token kind's numeric value. Entries the constructor doesn't fill are zero,
    // which is jDefault.
    std::array<int, 8> kindStyles_{};
};

// QScintilla's JavaScript keyword list predates ES2015; scripts use let, const, async and friends.
class ModernJavaScriptLexer final : public QsciLexerJavaScript {
public:
    using QsciLexerJavaScript::QsciLexerJavaScript;
    // Only set 1, the primary keywords, is replaced; other sets still come from the base class.
    // The string is one space-separated list, so each literal piece but the last must end in a
    // space.
    const char* keywords(int set) const override {
        if (set != 1) return QsciLexerJavaScript::keywords(set);
        return "abstract async await boolean break byte case catch char class const continue debugger default "
               "delete do double else enum export extends false final finally float for function goto if "
               "implements import in instanceof int interface let long native new null of package private "
               "protected public return short static super switch synchronized this throw throws transient "
               "true try typeof undefined var void volatile while with yield";
    }
};

// What differs between the languages of the C-like scanner. With caseInsensitiveLiterals the word
// is lowercased before the lookup, so the literals must be stored in lower case; keywords and
// built-ins are still matched exactly.
struct CLikeRules {
    QSet<QString> keywords, literals, builtIns;
    bool hashComments = false;  // PHP
    bool dollarVariables = false;
    bool caseInsensitiveLiterals = false;
};

class CLikeLexer final : public LineLexer {
public:
    // Only the name's pointer is kept, so it must outlive the lexer; string literals do.
    CLikeLexer(QObject* parent, const char* name, CLikeRules rules)
        : LineLexer(parent), name_(name), rules_(std::move(rules)) {}
    const char* language() const override { return name_; }
    QString description(int style) const override { return style <= sMeta ? QStringLiteral("code") : QString(); }

protected:
    // Scans left to right, consuming each token whole, so a "//" inside a string or a digit inside
    // a name is never looked at on its own. Unclassified text just lets i advance while plain
    // stays behind, and is written as one default run before the next token. In "x = 5", emit(4,
    // 5, sNumber) first writes four default styles, then one number style.
    bool styleLine(const QString& t, bool startsIn, bool ascii) override {
        const qsizetype n = t.size();
        qsizetype i = 0;
        qsizetype plain = 0;  // start of the pending default run
        auto flush = [&](qsizetype upto) { styleRun(t, plain, upto, sRoot, ascii); };
        auto emit = [&](qsizetype from, qsizetype to, int style) {
            flush(from);
            styleRun(t, from, to, style, ascii);
            plain = to;
        };
        if (startsIn) {
            const qsizetype close = t.indexOf(QLatin1String("*/"));
            // No end mark: the whole line is comment and the state carries on. An empty line
            // inside a comment also takes this path and keeps the state alive.
            if (close < 0) {
                emit(0, n, sComment);
                return true;
            }
            emit(0, close + 2, sComment);
            i = close + 2;
        }
        while (i < n) {
            const QChar c = t[i];
            const QChar next = i + 1 < n ? t[i + 1] : QChar();
            if ((c == QLatin1Char('/') && next == QLatin1Char('/')) || (rules_.hashComments && c == QLatin1Char('#'))) {
                emit(i, n, sComment);
                return false;
            }
            if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
                const qsizetype close = t.indexOf(QLatin1String("*/"), i + 2);
                if (close < 0) {
                    emit(i, n, sComment);
                    return true;
                }
                emit(i, close + 2, sComment);
                i = close + 2;
                continue;
            }
            if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('`')) {
                // A backslash skips the character after it, except between backticks, where it is
                // ordinary text. In "a\"b" with its quotes, six characters, the scan goes from the
                // backslash at 2 to the b at 4 and stops at the quote at 5.
                qsizetype j = i + 1;
                while (j < n && t[j] != c) j += (t[j] == QLatin1Char('\\') && c != QLatin1Char('`')) ? 2 : 1;
                // An unclosed string ends with the line, and a backslash as the last character
                // pushes j to n + 1; the minimum keeps the run inside the text in both cases.
                const qsizetype stop = std::min(n, j + 1);
                emit(i, stop, sString);
                i = stop;
                continue;
            }
            if (c.isDigit()) {
                // Deliberately loose: letters, dots and underscores are accepted, so 0xFF, 3.14
                // and 1_000 are each a single run.
                qsizetype j = i + 1;
                while (j < n && (t[j].isLetterOrNumber() || t[j] == QLatin1Char('.') || t[j] == QLatin1Char('_'))) ++j;
                emit(i, j, sNumber);
                i = j;
                continue;
            }
            if (rules_.dollarVariables && c == QLatin1Char('$')) {
                qsizetype j = i + 1;
                while (j < n && (t[j].isLetterOrNumber() || t[j] == QLatin1Char('_'))) ++j;
                emit(i, j, sVariable);
                i = j;
                continue;
            }
            if (c == QLatin1Char('<') && t.mid(i, 5) == QLatin1String("<?php")) {
                emit(i, i + 5, sMeta);
                i += 5;
                continue;
            }
            if (c.isLetter() || c == QLatin1Char('_')) {
                qsizetype j = i + 1;
                while (j < n && (t[j].isLetterOrNumber() || t[j] == QLatin1Char('_'))) ++j;
                const QString word = t.mid(i, j - i);
                // The order of the tests sets the priority: in Go, "len(" is a built-in and not a
                // call name, while "foo(" gets the title style. The bracket must follow directly,
                // so "foo (" stays plain.
                int style = -1;
                if (rules_.keywords.contains(word))
                    style = sKeyword;
                else if (rules_.literals.contains(rules_.caseInsensitiveLiterals ? word.toLower() : word))
                    style = sLiteral;
                else if (rules_.builtIns.contains(word))
                    style = sBuiltIn;
                else if (j < n && t[j] == QLatin1Char('('))
                    style = sTitle;
                // An unclassified word is not emitted; it stays in the pending default run and
                // merges with the text around it.
                if (style >= 0) emit(i, j, style);
                i = j;
                continue;
            }
            ++i;
        }
        // Writes the default text after the last token, without which the line would lack style
        // bytes.
        flush(n);
        return false;
    }

private:
    const char* name_;
    CLikeRules rules_;
};

// Splits on single spaces and drops empty parts. The lists are built from adjacent literals, so a
// missing space at the end of a piece would fuse two words into one that never matches.
QSet<QString> words(const char* list) {
    QSet<QString> out;
    for (const QString& w : QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts)) out.insert(w);
    return out;
}

// Grammars without a case here get empty rules, with which no word counts as keyword, literal or
// built-in.
CLikeRules rulesFor(Grammar g) {
    CLikeRules r;
    switch (g) {
        case Grammar::go:
            r.keywords = words(
                "break case chan const continue default defer else fallthrough for func go goto if import "
                "interface map package range return select struct switch type var");
            r.literals = words("true false nil iota");
            r.builtIns = words(
                "bool byte complex64 complex128 error float32 float64 int int8 int16 int32 int64 rune string "
                "uint uint8 uint16 uint32 uint64 uintptr any append cap close copy delete len make new panic "
                "print println recover");
            break;
        case Grammar::dart:
            r.keywords = words(
                "abstract as assert async await break case catch class const continue covariant default "
                "deferred do dynamic else enum export extends extension external factory final finally for "
                "get hide if implements import in interface is late library mixin new on operator part "
                "required rethrow return set show static super switch sync this throw try typedef var void "
                "while with yield");
            r.literals = words("true false null");
            r.builtIns = words("int double num String bool List Map Set Future Stream Object Function Iterable");
            break;
        case Grammar::php:
            r.keywords = words(
                "abstract and array as break callable case catch class clone const continue declare default "
                "do echo else elseif empty enddeclare endfor endforeach endif endswitch endwhile extends final "
                "finally fn for foreach function global goto if implements include include_once instanceof "
                "insteadof interface isset list match namespace new or print private protected public readonly "
                "require require_once return static switch throw trait try unset use var while xor yield");
            r.literals = words("true false null");
            r.hashComments = true;
            r.dollarVariables = true;
            // Makes TRUE and Null match the lower-case list above.
            r.caseInsensitiveLiterals = true;
            break;
        default: break;
    }
    return r;
}

}  // namespace

// The lexer is created with the given parent, which owns it in the usual Qt way when it isn't
// null. Base styles go on first and the per-style colours after them, since the base call resets
// them all.
QsciLexer* makeCodeLexer(Grammar grammar, bool dark, const Vx& vx, const QFont& font, const QColor& paper,
                         QObject* parent) {
    const QColor root = highlightStyle(HC::root, dark).color;
    QsciLexer* lexer = nullptr;
    switch (grammar) {
        case Grammar::none: return nullptr;
        // JSON returns early: its colours come from the token kinds and vx.text, not from the
        // highlight classes used below.
        case Grammar::json: {
            lexer = new JsonLexer(parent, dark, vx);
            baseStyles(lexer, font, paper, vx.text);
            const std::pair<JsonToken, int> kinds[] = {{JsonToken::key, jKey},
                                                       {JsonToken::string, jString},
                                                       {JsonToken::number, jNumber},
                                                       {JsonToken::literal, jLiteral}};
            for (const auto& [kind, style] : kinds) lexer->setColor(jsonTokenColor(kind, dark, &vx), style);
            // Comments are the one JSON style with its own font; the others keep the upright font
            // from baseStyles.
            QFont italic = font;
            italic.setItalic(true);
            lexer->setColor(jsonTokenColor(JsonToken::comment, dark, &vx), jComment);
            lexer->setFont(italic, jComment);
            return lexer;
        }
        case Grammar::javascript: lexer = new ModernJavaScriptLexer(parent); break;
        case Grammar::csharp: lexer = new QsciLexerCSharp(parent); break;
        case Grammar::xml: lexer = new QsciLexerXML(parent); break;
        case Grammar::bash: lexer = new QsciLexerBash(parent); break;
        case Grammar::python: lexer = new QsciLexerPython(parent); break;
        case Grammar::php: lexer = new CLikeLexer(parent, "PHP", rulesFor(grammar)); break;
        case Grammar::go: lexer = new CLikeLexer(parent, "Go", rulesFor(grammar)); break;
        case Grammar::dart: lexer = new CLikeLexer(parent, "Dart", rulesFor(grammar)); break;
    }
    // sRoot and other unmapped styles keep this root colour.
    baseStyles(lexer, font, paper, root);
    switch (grammar) {
        case Grammar::javascript:
        case Grammar::csharp: applyMap(lexer, dark, font, kCppMap); break;
        case Grammar::xml: applyMap(lexer, dark, font, kXmlMap); break;
        case Grammar::bash: applyMap(lexer, dark, font, kBashMap); break;
        case Grammar::python: applyMap(lexer, dark, font, kPythonMap); break;
        // Reached by Go, Dart and PHP, which share the custom style numbers. Another grammar using
        // a stock lexer needs its own case, because these numbers mean something else there.
        default:
            applyMap(lexer, dark, font,
                     {{sComment, HC::comment}, {sKeyword, HC::keyword}, {sString, HC::string}, {sNumber, HC::attr},
                      {sLiteral, HC::literal}, {sTitle, HC::symbol}, {sVariable, HC::attr},
                      {sBuiltIn, HC::builtIn}, {sMeta, HC::symbol}});
            break;
    }
    return lexer;
}

// Handles just the lines in view, so it must run again after scrolling or editing. Scintilla
// counts display lines here, which differ from document lines when text is wrapped or folded,
// hence the conversions.
void markVisibleReferences(QsciScintilla* ed, int indicator) {
    const long firstVisible = ed->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    // One extra line covers a partly visible one at the bottom; the minimum below keeps the result
    // inside the document.
    const long onScreen = ed->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN) + 1;
    const int first = static_cast<int>(ed->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE, firstVisible));
    const int last = std::min(
        ed->lines() - 1,
        static_cast<int>(ed->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE, firstVisible + onScreen)));
    // The clear and fill calls act on the current indicator, so it must be chosen before the loop.
    ed->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, indicator);
    for (int line = first; line <= last; ++line) {
        const long start = ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
        // Counted in bytes, while the marking limit is in characters. UTF-8 needs at most four
        // bytes per character, so a line over four times the limit is certainly too long. Old
        // marks are cleared before that test, so a line that has grown too long loses them.
        const long bytes = ed->SendScintilla(QsciScintillaBase::SCI_LINELENGTH, line);
        ed->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, start, bytes);
        // Long lines are never marked; skip reading them at all.
        if (bytes > kReferenceMarkMaxLine * 4) continue;
        QString text = ed->text(line);
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
        for (const ReferenceSpan& r : referenceMarks(text)) {
            // Spans are in UTF-16 units but indicators want byte positions: a span starting at 1
            // after "é" begins two bytes into the line.
            const long from = start + text.left(r.start).toUtf8().size();
            const long len = text.mid(r.start, r.end - r.start).toUtf8().size();
            ed->SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, from, len);
        }
    }
}

}  // namespace tolvex
