/*
 * Tests the code editor at two levels: plain functions for lines, formatting, grammars,
 * references, completion and key translation, then whole panes driven by key presses and direct
 * calls. Pane wraps a CodePane and records every text it reports, so a test can compare the
 * document with what the owner was told. The pane tests share the process-wide key map, which is
 * loaded before each test and reset after it. Large documents load in the background, so those
 * tests wait for the loaded signal before they read the text.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

#include "state/keymap.h"
#include "support/temp_dirs.h"
#include "ui/commands/key_events.h"
#include "ui/widgets/code_pane.h"
#include "ui/widgets/code_pane_completion.h"
#include "ui/widgets/code_pane_decorators.h"
#include "ui/widgets/code_pane_editor.h"
#include "ui/widgets/code_pane_format.h"
#include "ui/widgets/code_pane_lexers.h"
#include "ui/widgets/code_pane_lines.h"
#include "ui/widgets/shared_views.h"

using namespace tolvex;

namespace {

using Lines = std::vector<std::string>;

// A pane with its list of reported changes. The change callback captures this, so a Pane must stay
// at the address where it was built; the tests keep it as a local or behind a unique_ptr and never
// move it.
struct Pane {
    explicit Pane(const QString& text, std::string language = "json", bool readOnly = false) {
        CodePaneInputs in;
        in.text = text;
        in.language = std::move(language);
        in.readOnly = readOnly;
        in.lineNumbers = true;
        in.onTextChange = [this](const QString& t) { changes.push_back(t); };
        pane = std::make_unique<CodePane>(std::move(in));
        // The pane gets a size but is not shown. Tests that need it on screen call show
        // themselves.
        pane->resize(600, 400);
    }
    // Selects from the start of anchorLine to one position past the start of caretLine, so the
    // caret lies inside that line. In "a\nb\nb\nc", select(0, 1) runs from position 0 to 3 and
    // covers "a\nb". Positions are bytes, so the caret line must begin with a one-byte character;
    // on an empty line the extra position would land on the next line.
    void select(int anchorLine, int caretLine) {
        auto* ed = pane->editor();
        const long a = ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, anchorLine);
        const long c = ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, caretLine) + 1;
        ed->SendScintilla(QsciScintillaBase::SCI_SETSEL, a, c);
    }
    QString selected() const { return pane->editor()->selectedText(); }
    void key(int key, Qt::KeyboardModifiers mods) { QTest::keyClick(pane->editor(), static_cast<Qt::Key>(key), mods); }

    // Declared before the pane and so destroyed after it: the callback has a live list for as long
    // as the pane exists.
    std::vector<QString> changes;
    std::unique_ptr<CodePane> pane;
};

}  // namespace

// Each operation edits the lines in place and returns the range to select afterwards. Ranges are
// zero-based and include both ends.
TEST(CodePaneLines, IndentOutdentDuplicateComment) {
    struct Case {
        const char* name;
        LineRange (*op)(Lines&, LineRange);
        Lines in;
        LineRange range;
        Lines out;
        LineRange selected;
    };
    // One outdent removes a single tab or at most two spaces, so three spaces leave one.
    // Duplicating moves the selection to the copy: {0, 1} becomes {2, 3}. A partly commented range
    // gains a marker on every line that is not blank, even those that have one, so toggling again
    // removes one marker from each and gives the first text back. Block markers are looked for on
    // the first and last lines that are not blank.
    const Case cases[] = {
        {"indent skips blank lines", indentLines, {"a", "  ", "b", "c"}, {0, 2}, {"  a", "  ", "  b", "c"}, {0, 2}},
        {"outdent three spaces removes two", outdentLines, {"   x"}, {0, 0}, {" x"}, {0, 0}},
        {"outdent tab then spaces removes the tab", outdentLines, {"\t  x"}, {0, 0}, {"  x"}, {0, 0}},
        {"outdent one space", outdentLines, {" x", "y"}, {0, 1}, {"x", "y"}, {0, 1}},
        {"outdent leaves blank lines", outdentLines, {"  a", "   ", "  b"}, {0, 2}, {"a", "   ", "b"}, {0, 2}},
        {"duplicate a collapsed caret's line", duplicateLines, {"a", "b", "c"}, {1, 1}, {"a", "b", "b", "c"}, {2, 2}},
        {"duplicate a range", duplicateLines, {"a", "b", "c"}, {0, 1}, {"a", "b", "a", "b", "c"}, {2, 3}},
        {"comment adds after indentation", toggleCommentLines, {"  a", "", "b"}, {0, 2}, {"  // a", "", "// b"}, {0, 2}},
        {"comment with only some commented adds to all", toggleCommentLines, {"// a", "b"}, {0, 1},
         {"// // a", "// b"}, {0, 1}},
        {"uncomment when all commented", toggleCommentLines, {"  // a", "//b"}, {0, 1}, {"  a", "b"}, {0, 1}},
        {"block markers removed", toggleCommentLines, {"/* a", "b */"}, {0, 1}, {"a", "b"}, {0, 1}},
        {"blank ends left out", toggleCommentLines, {"", "/* a */", " "}, {0, 2}, {"", "a", " "}, {0, 2}},
    };
    // The operation works on a copy because the table is const. The returned range and the edited
    // lines are checked apart, so a failure shows which of the two is wrong.
    for (const auto& c : cases) {
        Lines lines = c.in;
        EXPECT_EQ(c.op(lines, c.range), c.selected) << c.name;
        EXPECT_EQ(lines, c.out) << c.name;
    }
    // The two ends may come in either order, as when the caret is above the anchor; the smaller
    // line goes first.
    EXPECT_EQ(lineRangeOf(5, 2), (LineRange{2, 5}));
    // Splitting and joining undo each other, and the empty middle line survives both.
    EXPECT_EQ(splitDocumentLines("a\n\nb"), (Lines{"a", "", "b"}));
    EXPECT_EQ(joinDocumentLines({"a", "", "b"}), "a\n\nb");
}

// An empty result means there is nothing to apply. It covers blank input, JSON that cannot be
// parsed and text already laid out, so a caller can skip the edit and leave no undo step.
TEST(CodePaneFormat, Table) {
    struct Case {
        const char* language;
        const char* in;
        std::optional<std::string> out;
    };
    // JSON with a comment is still laid out, and the comment stays on the line of its member.
    // Script and "none" text keeps its line breaks and only has its indentation set from the
    // braces, two spaces a level.
    const Case cases[] = {
        {"json", "   \n  ", std::nullopt},
        {"json", R"({"a":1,"b":[true,null]})", "{\n  \"a\": 1,\n  \"b\": [\n    true,\n    null\n  ]\n}"},
        {"json", R"({"a":1,)", std::nullopt},  // does not parse, no comments
        {"json", "{\"a\":1, // one\n\"b\":2}", "{\n  \"a\": 1, // one\n  \"b\": 2\n}"},
        {"json", "{\n  \"a\": 1\n}", std::nullopt},  // already laid out
        {"javascript", "if (a) {\nfoo();\n}", "if (a) {\n  foo();\n}"},
        {"none", "query {\nme {\nid\n}\n}", "query {\n  me {\n    id\n  }\n}"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDocument(c.in, c.language), c.out) << c.in;
}

TEST(CodePaneLexers, GrammarTableAndLimits) {
    // Several language names share a grammar: "curl" and "shell" both use bash, and "html" uses
    // xml. "graphql" has no colouring, the same as "none".
    EXPECT_EQ(grammarFor("html"), Grammar::xml);
    EXPECT_EQ(grammarFor("curl"), Grammar::bash);
    EXPECT_EQ(grammarFor("shell"), Grammar::bash);
    EXPECT_EQ(grammarFor("none"), Grammar::none);
    EXPECT_EQ(grammarFor("graphql"), Grammar::none);
    EXPECT_EQ(grammarFor("dart"), Grammar::dart);
    // The first number is the document length and the second its longest line. Both limits are
    // inclusive: 4194304 with 1048576 passes, and going one over either limit is enough to refuse.
    EXPECT_TRUE(grammarAllowed(4194304, 1048576));
    EXPECT_FALSE(grammarAllowed(4194305, 10));
    EXPECT_FALSE(grammarAllowed(2000000, 1048577));
    EXPECT_EQ(highlightStyle(HighlightClass::keyword, true).color, QColor::fromRgba(0xFFC678DD));
    EXPECT_EQ(highlightStyle(HighlightClass::keyword, false).color, QColor::fromRgba(0xFFA626A4));
    EXPECT_TRUE(highlightStyle(HighlightClass::comment, false).italic);

    // The flag says whether the line begins inside a block comment, and the result is the flag for
    // the line after it, so a state can be carried down the document. An opening marker inside a
    // string or after // does not count.
    EXPECT_TRUE(jsonLineEndsInBlockComment("\"a\": 1 /* open", false));
    EXPECT_FALSE(jsonLineEndsInBlockComment("\"/*\": 1", false));
    EXPECT_FALSE(jsonLineEndsInBlockComment("still */ \"a\"", true));
    EXPECT_FALSE(jsonLineEndsInBlockComment("// /* not a block", false));
}

TEST(CodePaneDecorators, ReferenceMarksAndLookup) {
    const QString ref = QStringLiteral("{{ host }}");
    // The reference is 10 characters long, so 4086 x's bring the line to exactly 4096, the longest
    // that is still searched. One more character and no marks are returned, even though the
    // reference is still there.
    const QString at4096 = ref + QString(4096 - ref.size(), QLatin1Char('x'));
    ASSERT_EQ(at4096.size(), 4096);
    ASSERT_EQ(referenceMarks(at4096).size(), 1u);
    EXPECT_EQ(referenceMarks(at4096)[0], (ReferenceSpan{0, 10, QStringLiteral("host")}));
    EXPECT_TRUE(referenceMarks(at4096 + QLatin1Char('x')).empty());
    EXPECT_TRUE(referenceMarks(QStringLiteral("no refs {here}")).empty());
    // The first reference takes columns 2 to 6. Column 7, just behind its closing braces, still
    // finds it, as a caret resting there would; column 8 does not. Column 14 is the dot inside
    // y.z, which is part of the name.
    const QString line = QStringLiteral("a {{x}} b {{ y.z }}");
    EXPECT_EQ(referenceAt(line, 2)->name, QStringLiteral("x"));
    EXPECT_EQ(referenceAt(line, 7)->name, QStringLiteral("x"));
    EXPECT_FALSE(referenceAt(line, 8));
    EXPECT_EQ(referenceAt(line, 14)->name, QStringLiteral("y.z"));
    EXPECT_EQ(lineNumberDigits(1), 3);
    EXPECT_EQ(lineNumberDigits(1000), 4);
}

// The argument is the text before the caret. The query starts after the opening braces and any
// blanks that follow them: in "x {{vault:k" it starts at column 4. A closed reference, or a space
// inside the name, means there is nothing to complete.
TEST(CodePaneCompletion, OpenReferenceAndClosingText) {
    EXPECT_EQ(openReferenceBefore(QStringLiteral("url {{ ba"))->query, QStringLiteral("ba"));
    EXPECT_EQ(openReferenceBefore(QStringLiteral("{{"))->query, QString());
    EXPECT_EQ(openReferenceBefore(QStringLiteral("x {{vault:k"))->queryStart, 4);
    EXPECT_FALSE(openReferenceBefore(QStringLiteral("{{done}} x")));
    EXPECT_FALSE(openReferenceBefore(QStringLiteral("{{a b")));
    const std::vector<VarSuggestion> s = {{"base", "environment", "http://x"}};
    // The second argument is the text behind the caret. When closing braces already follow, even
    // after a space, the prompt adds none, so accepting it does not double them.
    EXPECT_EQ(varPrompts(s, QStringLiteral(" }} rest"))[0].closing, "");
    EXPECT_EQ(varPrompts(s, QStringLiteral(" rest"))[0].closing, "}}");
}

// Key ids do not depend on the shift state: a letter is its lower-case character and a shifted
// sign is the key it sits on, so a chord compares equal however Qt names the key.
TEST(KeyEvents, QtKeysBecomeLogicalIds) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        KeyPress expected;
    };
    // The flags after the key are meta, control, shift and alt. Backtab is Tab with shift, even
    // when Qt reports no modifier. Keypad keys have ids of their own, so keypad 5 differs from 5.
    // Key_Ntilde becomes 241, the code of the lower-case letter.
    const Case cases[] = {
        {Qt::Key_S, Qt::ControlModifier, {'s', false, true, false, false}},
        {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, {'s', false, true, true, false}},
        {Qt::Key_BraceRight, Qt::ControlModifier | Qt::ShiftModifier, {']', false, true, true, false}},
        {Qt::Key_Question, Qt::ShiftModifier, {'/', false, false, true, false}},
        {Qt::Key_Backtab, Qt::ShiftModifier, {keys::kTab, false, false, true, false}},
        {Qt::Key_Backtab, Qt::NoModifier, {keys::kTab, false, false, true, false}},
        {Qt::Key_Return, Qt::ControlModifier, {keys::kEnter, false, true, false, false}},
        {Qt::Key_Enter, Qt::KeypadModifier, {keys::kNumpadEnter, false, false, false, false}},
        {Qt::Key_5, Qt::KeypadModifier, {keys::kNumpadBase + '5', false, false, false, false}},
        {Qt::Key_5, Qt::NoModifier, {'5', false, false, false, false}},
        {Qt::Key_Up, Qt::AltModifier, {keys::kArrowUp, false, false, false, true}},
        {Qt::Key_F5, Qt::MetaModifier, {keys::kF1 + 4, true, false, false, false}},
        {Qt::Key_Ntilde, Qt::NoModifier, {241, false, false, false, false}},
        {Qt::Key_Minus, Qt::ControlModifier, {'-', false, true, false, false}},
    };
    for (const auto& c : cases) {
        const QKeyEvent e(QEvent::KeyPress, c.key, c.mods);
        const auto got = keyPressOf(e);
        ASSERT_TRUE(got) << c.key;
        EXPECT_EQ(got->key, c.expected.key) << c.key;
        EXPECT_EQ(got->meta, c.expected.meta) << c.key;
        EXPECT_EQ(got->control, c.expected.control) << c.key;
        EXPECT_EQ(got->shift, c.expected.shift) << c.key;
        EXPECT_EQ(got->alt, c.expected.alt) << c.key;
    }
    // A modifier pressed alone does give a key press, which is why the result can be dereferenced,
    // but it makes no chord.
    EXPECT_FALSE(KeyChord::fromEvent(*keyPressOf(QKeyEvent(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier))));
}

TEST(KeyEvents, TheLayoutCharacterNamesACharacterKeyElseTheUsTableDoes) {
    // German Shift+7: Qt reports '/', the session's layout says the key is '7'.
    EXPECT_EQ(logicalKeyOf(Qt::Key_Slash, false, true, U'7'), std::optional<std::uint64_t>('7'));
    // With no layout character the US table decides: a slash is already an unshifted key there and
    // stays, while an exclamation mark goes back to 1.
    EXPECT_EQ(logicalKeyOf(Qt::Key_Slash, false, true), std::optional<std::uint64_t>('/'));
    EXPECT_EQ(logicalKeyOf(Qt::Key_Exclam, false, true), std::optional<std::uint64_t>('1'));
    // Named, function and keypad keys keep their own ids whatever the layout says.
    EXPECT_EQ(logicalKeyOf(Qt::Key_Tab, false, false, U'x'), std::optional<std::uint64_t>(keys::kTab));
    EXPECT_EQ(logicalKeyOf(Qt::Key_F2, false, false, U'x'), std::optional<std::uint64_t>(keys::kF1 + 1));
    EXPECT_EQ(logicalKeyOf(Qt::Key_5, true, false, U'x'), std::optional<std::uint64_t>(keys::kNumpadBase + '5'));

    // Offscreen there is no session layout: a real scan code still goes through the US table.
    const QKeyEvent usShift1(QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier, 10, 0x21, 0x1,
                             QStringLiteral("!"));
    EXPECT_EQ(keyPressOf(usShift1)->key, std::uint64_t{'1'});
    const QKeyEvent deShift7(QEvent::KeyPress, Qt::Key_Slash, Qt::ShiftModifier, 16, 0x2f, 0x1, QStringLiteral("/"));
    // The same German key as at the top of this test, but with no layout to ask it comes out as a
    // slash and not as 7.
    EXPECT_EQ(keyPressOf(deShift7)->key, std::uint64_t{'/'});
}

// The key map outlives a test, so it is loaded before each one and reset afterwards; otherwise a
// chord rebound in one test would change what key presses do in the next.
class CodePaneTest : public ::testing::Test {
protected:
    void SetUp() override { Keymap::load(); }
    void TearDown() override { Keymap::resetAll(); }
    test::TempDataDir data_;
};

TEST_F(CodePaneTest, SizeThresholdForBackgroundLoad) {
    // The threshold itself still loads at once. One character more goes to the background, and the
    // pane reads as empty until the loaded signal.
    const QString exact(CodePane::kBackgroundLoadThreshold, QLatin1Char('a'));
    Pane small(exact, "javascript");
    EXPECT_FALSE(small.pane->isLoading());
    EXPECT_EQ(small.pane->text(), exact);

    const QString over = exact + QLatin1Char('b');
    Pane big(over, "javascript");
    EXPECT_TRUE(big.pane->isLoading());
    EXPECT_TRUE(big.pane->text().isEmpty());
    // The spy has to be in place before the event loop runs again, or the signal could pass
    // unseen.
    QSignalSpy loaded(big.pane.get(), &CodePane::loaded);
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_EQ(big.pane->text(), over);
    // Lets any queued report arrive first, so the empty lists really show that loading a text is
    // not reported as an edit.
    QCoreApplication::processEvents();
    EXPECT_TRUE(small.changes.empty());
    EXPECT_TRUE(big.changes.empty());
}

TEST_F(CodePaneTest, LongDocumentBuiltOffTheUiThreadBehavesLikeAnyOther) {
    // Many lines of JSON with non-ASCII text, over the background threshold: the editor adopts
    // a document built on a worker and must keep the settings it gives its own documents.
    QString text;
    // Lines are added until the text is more than twice the threshold, which puts it well inside
    // the background path.
    for (int i = 0; text.size() <= CodePane::kBackgroundLoadThreshold * 2; ++i)
        text += QStringLiteral("{\"id\": %1, \"name\": \"ñandú €\"},\n").arg(i);
    Pane big(text);
    QSignalSpy loaded(big.pane.get(), &CodePane::loaded);
    ASSERT_TRUE(loaded.wait(10000));
    auto* ed = big.pane->editor();
    EXPECT_EQ(big.pane->text(), text);
    // Scintilla keeps the code page and the tab width with the document, not the view, so a
    // document built elsewhere must be given both again. Without UTF-8 the accented letters would
    // not be read back correctly.
    EXPECT_EQ(ed->SendScintilla(QsciScintillaBase::SCI_GETCODEPAGE), QsciScintillaBase::SC_CP_UTF8);
    EXPECT_EQ(ed->SendScintilla(QsciScintillaBase::SCI_GETTABWIDTH), 2);
    // Colouring reaches the last line in bounded steps; a key is coloured as one.
    const long lastLine = ed->lines() - 2;
    // The text ends in a line break, so the last line is empty and the one before it holds the
    // last object. One position further steps over its brace to the quote that opens the key.
    const long keyAt = ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, lastLine) + 1;
    // Both sides are byte counts. They become equal once colouring has reached the end of the
    // document.
    QTRY_COMPARE_WITH_TIMEOUT(ed->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED), static_cast<long>(ed->length()), 10000);
    // Style 0 is the default one, so any other value shows that the lexer has coloured the key.
    EXPECT_NE(ed->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, keyAt), 0);
    EXPECT_TRUE(big.changes.empty());

    // Typing is reported and undone in one step; the loaded text itself cannot be undone.
    ed->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0L);
    QTest::keyClicks(ed, QStringLiteral("x"));
    ASSERT_FALSE(big.changes.empty());
    EXPECT_EQ(big.changes.back(), QStringLiteral("x") + text);
    ed->undo();
    EXPECT_EQ(big.pane->text(), text);
    // After the typed character is undone nothing is left to undo. If loading had made an undo
    // step, one more undo would empty the document.
    EXPECT_FALSE(ed->isUndoAvailable());

    // Read-only has to hold for a document adopted from the worker as well as for one filled in
    // place.
    Pane readOnly(text, "json", true);
    QSignalSpy roLoaded(readOnly.pane.get(), &CodePane::loaded);
    ASSERT_TRUE(roLoaded.wait(10000));
    QTest::keyClicks(readOnly.pane->editor(), QStringLiteral("x"));
    EXPECT_EQ(readOnly.pane->text(), text);

    // A pane closed before its worker ends drops the document.
    auto closed = std::make_unique<Pane>(text, "xml");
    closed.reset();
    // Gives the worker time to finish after its pane is gone. Nothing is checked afterwards: the
    // test passes if the late result does no harm.
    QTest::qWait(50);
}

TEST_F(CodePaneTest, GrammarLimitsAndMarkingFlag) {
    Pane js(QStringLiteral("let a = 1;"), "javascript");
    EXPECT_TRUE(js.pane->grammarActive());
    // One character over the longest line a grammar accepts. This text loads in the background, so
    // the grammar is read only after the signal.
    Pane longLine(QString(kGrammarMaxLine + 1, QLatin1Char('x')), "javascript");
    QSignalSpy loaded(longLine.pane.get(), &CodePane::loaded);
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_FALSE(longLine.pane->grammarActive());
    Pane none(QStringLiteral("query { me }"), "none");
    EXPECT_FALSE(none.pane->grammarActive());

    // References are marked only when the pane has a source of suggestions and the language is not
    // a script. The same inputs are changed one at a time, so each check isolates one condition.
    CodePaneInputs in;
    in.language = "javascript";
    in.suggest = [](const std::string&) { return std::vector<VarSuggestion>{}; };
    EXPECT_FALSE(CodePane(in).marksReferences());
    in.language = "json";
    EXPECT_TRUE(CodePane(in).marksReferences());
    in.suggest = nullptr;
    EXPECT_FALSE(CodePane(in).marksReferences());
}

TEST_F(CodePaneTest, ChordsRunLineCommandsAndReportChanges) {
    Pane p(QStringLiteral("a\nb\nc"), "javascript");
    p.pane->show();
    p.select(1, 1);
    p.key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(p.pane->text(), QStringLiteral("a\nb\nb\nc"));
    EXPECT_EQ(p.selected(), QStringLiteral("b"));
    // A command is reported once with the finished text, not once for each edit it makes.
    ASSERT_EQ(p.changes.size(), 1u);
    EXPECT_EQ(p.changes.back(), QStringLiteral("a\nb\nb\nc"));

    p.select(0, 1);
    p.key(Qt::Key_BracketRight, Qt::ControlModifier);
    EXPECT_EQ(p.pane->text(), QStringLiteral("  a\n  b\nb\nc"));
    // The selection still covers both lines after the indent, so the opposite chord brings the
    // text back without selecting again.
    p.key(Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(p.pane->text(), QStringLiteral("a\nb\nb\nc"));

    p.select(2, 2);
    p.key(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(p.pane->text(), QStringLiteral("a\nb\nc"));

    p.select(2, 2);
    p.key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(p.pane->text(), QStringLiteral("a\nc\nb"));

    // The move is a single undo step, although it changes two lines.
    p.pane->editor()->undo();
    EXPECT_EQ(p.pane->text(), QStringLiteral("a\nb\nc"));
    p.key(Qt::Key_Y, Qt::ControlModifier);  // redo
    EXPECT_EQ(p.pane->text(), QStringLiteral("a\nc\nb"));

    // A rebinding takes effect at once; the fixed redo wins over a command on the same chord.
    Keymap::setChord("duplicateLines", KeyChord('d', true, false, true));
    Keymap::setChord("indent", KeyChord('y', true));
    // The old chord must now do nothing, so the text is the same after it; only Ctrl+Alt+D
    // duplicates.
    p.select(0, 0);
    p.key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(p.pane->text(), QStringLiteral("a\nc\nb"));
    p.key(Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(p.pane->text(), QStringLiteral("a\na\nc\nb"));
    p.pane->editor()->undo();
    // The undo just before leaves something to redo, so the two outcomes differ: redo brings back
    // the second "a", while the indent command would put two spaces before the first.
    p.key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(p.pane->text(), QStringLiteral("a\na\nc\nb"));  // redone, not indented

    // QScintilla's own Ctrl+D (duplicate selection) no longer fires: the key map owns the chord.
    p.select(0, 0);
    p.key(Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(p.pane->text(), QStringLiteral("a\na\nc\nb"));
}

TEST_F(CodePaneTest, FormatAndCommentThroughTheFocusSlot) {
    // Declared before the pane, which is handed its address, so it outlives the pane.
    Observable signal;
    CodePaneInputs in;
    in.text = QStringLiteral(R"({"a":1})");
    in.language = "json";
    in.formatSignal = &signal;
    CodePane pane(in);
    pane.show();
    // Notifying the signal formats the document directly, without focus or a key press.
    signal.notifyListeners();
    EXPECT_EQ(pane.text(), QStringLiteral("{\n  \"a\": 1\n}"));
    EXPECT_FALSE(pane.formatDocument());  // already formatted: no edit

    pane.editor()->setFocus();
    pane.activateWindow();
    QTest::qWait(0);
    // Whether the window really becomes active depends on the platform, so the focus signal is
    // sent by hand. It is what fills the shared comment slot with this pane's action.
    Q_EMIT pane.editor()->focusChanged(true);
    ASSERT_TRUE(focusedCommentAction().has());
    // Position 3 lies in the indentation of the second line. The marker still goes behind the
    // indentation and not at the caret.
    pane.editor()->SendScintilla(QsciScintillaBase::SCI_SETSEL, 3L, 3L);  // inside line 1
    focusedCommentAction().run();
    EXPECT_EQ(pane.text(), QStringLiteral("{\n  // \"a\": 1\n}"));
    // Losing focus empties the slot, so a later comment command cannot reach a pane the user has
    // left.
    Q_EMIT pane.editor()->focusChanged(false);
    EXPECT_FALSE(focusedCommentAction().has());
}

// The commands are tried by direct call and by key press. Each call has to return false, and
// neither way may alter the text or report a change.
TEST_F(CodePaneTest, ReadOnlyRefusesEveryChange) {
    Pane p(QStringLiteral("{\"a\":1}\nb"), "json", true);
    p.pane->show();
    p.select(0, 1);
    EXPECT_FALSE(p.pane->duplicateSelectedLines());
    EXPECT_FALSE(p.pane->deleteSelectedLines());
    EXPECT_FALSE(p.pane->moveSelectedLines(false));
    EXPECT_FALSE(p.pane->indentSelectedLines());
    EXPECT_FALSE(p.pane->outdentSelectedLines());
    EXPECT_FALSE(p.pane->toggleComment());
    EXPECT_FALSE(p.pane->formatDocument());
    p.key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    p.key(Qt::Key_X, Qt::NoModifier);
    EXPECT_EQ(p.pane->text(), QStringLiteral("{\"a\":1}\nb"));
    EXPECT_TRUE(p.changes.empty());
}

TEST_F(CodePaneTest, ViewRestoreReadsAndSetsTheEditorCaretThroughThePane) {
    Pane p(QStringLiteral("ab\ncdef\ng"));
    // Both start at -1, a value no caret has, so a match can only come from the call that fills
    // them.
    int line = -1;
    int index = -1;
    ASSERT_TRUE(CodePane::setEditorCursor(p.pane->editor(), 1, 3));
    ASSERT_TRUE(CodePane::editorCursor(p.pane->editor(), &line, &index));
    EXPECT_EQ(std::make_pair(line, index), std::make_pair(1, 3));
    QLineEdit other;
    // Both functions take any widget and answer false when it is not the editor itself. The pane
    // around the editor does not count either.
    EXPECT_FALSE(CodePane::editorCursor(&other, &line, &index));
    EXPECT_FALSE(CodePane::setEditorCursor(p.pane.get(), 0, 0));
}

TEST_F(CodePaneTest, WithoutTheEditorModuleThePaneStillEditsAndReports) {
    // The code editor module is linked into the tests; a pane given no body maker is what the
    // program shows when that module cannot be loaded.
    EXPECT_NE(CodePane::installedBody(), nullptr);
    std::vector<QString> changes;
    CodePaneInputs in;
    in.text = QStringLiteral("{\"a\":1}");
    in.language = "json";
    in.hint = QStringLiteral("Body");
    in.onTextChange = [&](const QString& t) { changes.push_back(t); };
    CodePane pane(in, nullptr, nullptr);
    pane.show();
    // There is no code editor in this mode, so callers have to allow for a null pointer here.
    EXPECT_EQ(pane.editor(), nullptr);
    auto* plain = qobject_cast<QPlainTextEdit*>(pane.plainEditor());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(pane.text(), QStringLiteral("{\"a\":1}"));
    EXPECT_EQ(plain->placeholderText(), QStringLiteral("Body"));
    EXPECT_FALSE(pane.grammarActive());
    // The same kind of one-line object is laid out by the full editor, so false here means
    // formatting is not available, not that there was nothing to do.
    EXPECT_FALSE(pane.formatDocument());

    // The caret has to go to the end first, or the line break and the x would not follow the
    // closing brace.
    plain->moveCursor(QTextCursor::End);
    QTest::keyClick(plain, Qt::Key_Return);
    QTest::keyClicks(plain, QStringLiteral("x"));
    EXPECT_EQ(pane.text(), QStringLiteral("{\"a\":1}\nx"));
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), pane.text());

    // A rebuild brings the new inputs to the plain editor too.
    in.readOnly = true;
    // The earlier pointer is used again below: a rebuild updates the plain editor in place and
    // keeps the typed text instead of going back to the old input.
    pane.rebuild(in);
    EXPECT_TRUE(plain->isReadOnly());
    const std::size_t before = changes.size();
    QTest::keyClicks(plain, QStringLiteral("y"));
    EXPECT_EQ(pane.text(), QStringLiteral("{\"a\":1}\nx"));
    EXPECT_EQ(changes.size(), before);
}

TEST_F(CodePaneTest, HalfAMillionCharacterLineNeitherCrashesNorFreezes) {
    QString json = QStringLiteral("[");
    while (json.size() < 500000) json += QStringLiteral("{\"k\":\"{{v}}\",\"n\":12.5,\"b\":true},");
    // Each object ends in a comma, so a closing null keeps the array valid JSON.
    json += QStringLiteral("null]");
    for (const char* language : {"json", "javascript"}) {
        CodePaneInputs in;
        in.text = json;
        in.language = language;
        in.lineNumbers = true;
        // An empty suggestion source is enough to turn on reference marking for JSON, so the many
        // references in this line are part of the load. The script pane does without marking.
        in.suggest = [](const std::string&) { return std::vector<VarSuggestion>{}; };
        CodePane pane(in);
        pane.resize(800, 600);
        pane.show();
        QSignalSpy loaded(&pane, &CodePane::loaded);
        ASSERT_TRUE(loaded.wait(20000)) << language;
        // The line is shown only once it is coloured and wrapped, and then it is shown wrapped.
        auto* ed = pane.editor();
        // Painting is held back until the line is ready, so the checks on wrapping and colouring
        // must wait for this.
        QTRY_VERIFY_WITH_TIMEOUT(!ed->paintHeld(), 20000);
        EXPECT_EQ(ed->wrapMode(), QsciScintilla::WrapWord) << language;
        EXPECT_EQ(ed->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED), static_cast<long>(ed->length())) << language;
        EXPECT_GT(ed->SendScintilla(QsciScintillaBase::SCI_WRAPCOUNT, 0UL), 100) << language;
        // Grabbing forces a real paint of the huge line, the step where a crash or a freeze would
        // show.
        const QImage shot = pane.grab().toImage();
        EXPECT_FALSE(shot.isNull());
        pane.editor()->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        pane.editor()->insert(QStringLiteral(" "));
        QCoreApplication::processEvents();
        // One inserted space and one character more: the line can still be edited and nothing was
        // cut off while loading.
        EXPECT_EQ(pane.text().size(), json.size() + 1) << language;
    }
}

TEST_F(CodePaneTest, GuardKeepsLineEditBindingsOffKeymapChords) {
    QLineEdit edit(QStringLiteral("hello world"));
    installKeymapGuard(&edit);
    edit.show();
    // With the caret behind "hello", a delete to the end of the line would leave only that word,
    // so the unchanged text proves the guard took the key.
    edit.setCursorPosition(5);
    QTest::keyClick(&edit, Qt::Key_K, Qt::ControlModifier);  // the palette's chord, not delete-to-end
    EXPECT_EQ(edit.text(), QStringLiteral("hello world"));
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);  // not a key-map chord: select all still works
    EXPECT_EQ(edit.selectedText(), QStringLiteral("hello world"));
}
