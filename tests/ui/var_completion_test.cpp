// What the completion lists offer: variable names after "{{" and the script API in JavaScript.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QTest>

#include "ui/request/var_completion.h"
#include "ui/widgets/code_pane.h"
#include "ui/widgets/code_pane_completion.h"
#include "ui/widgets/code_pane_editor.h"

namespace tolvex {
namespace {

// Matches by prefix without regard to case and keeps the list's order: "ho" gives host and
// Hostname, and an empty query gives all three.
std::vector<VarSuggestion> fakeSuggest(const std::string& q) {
    const std::vector<VarSuggestion> all = {{"host", "environment", "127.0.0.1"},
                                            {"Hostname", "global", "x"},
                                            {"token", "collection", "••••••"}};
    std::vector<VarSuggestion> out;
    QString lq = QString::fromStdString(q).toLower();
    for (const auto& s : all)
        if (QString::fromStdString(s.name).toLower().startsWith(lq)) out.push_back(s);
    return out;
}

// No completion and an empty one both give an empty vector, so an expected {} does not tell them
// apart.
std::vector<std::string> words(const std::optional<CompletionValue>& v) {
    std::vector<std::string> out;
    if (!v) return out;
    // A prompt is a variant of variable and API prompts; the generic lambda works because each has
    // a word member.
    for (const Prompt& p : v->prompts)
        out.push_back(std::visit([](const auto& x) { return x.word; }, p));
    return out;
}

// JavaScript completion with the caret at the end of the text.
std::optional<CompletionValue> js(const QString& before) { return scriptCompletion(fakeSuggest, true, before, before.size()); }

TEST(VarCompletion, OpenReferenceOffersVariablesFilteredByTheTypedName) {
    // The numbers are caret offsets. With nothing typed after the braces all three names are
    // offered; in the next line the blank after "{{" is not part of the name.
    EXPECT_EQ(words(varCompletion(fakeSuggest, "x {{", 4)).size(), 3u);
    EXPECT_EQ(words(varCompletion(fakeSuggest, "{{ ho", 5)), (std::vector<std::string>{"host", "Hostname"}));
    // A reference closed before the caret gives no completion, and neither does a name that
    // matches nothing: the result is empty, not a list without entries.
    EXPECT_FALSE(varCompletion(fakeSuggest, "{{host}} ", 9));
    EXPECT_FALSE(varCompletion(fakeSuggest, "{{zz", 4));
    // The closing text is left out when the text after the caret already closes the reference.
    auto v = varCompletion(fakeSuggest, "{{ho }}", 4);
    ASSERT_TRUE(v);
    EXPECT_EQ(std::get<VarPrompt>(v->prompts[0]).closing, "");
    auto open = varCompletion(fakeSuggest, "{{ho", 4);
    EXPECT_EQ(std::get<VarPrompt>(open->prompts[0]).closing, "}}");
}

// Each case is the text up to the caret and the words expected there, in order.
TEST(VarCompletion, ScriptApiByRootAndMember) {
    struct Case {
        QString before;
        std::vector<std::string> expected;
    } cases[] = {
        {"pm.", {"test", "expect", "response", "environment", "globals", "collectionVariables", "variables", "request", "info"}},
        {"pm.env", {"environment"}},
        {"pm.expect(a(b(c))).to.have.", {"status", "header", "jsonBody", "property", "lengthOf", "keys", "members"}},
        {"foo.", {}},
        {"x = res", {"responseBody", "responseCode", "responseTime"}},
        {"p", {"pm", "postman"}},
        {"pm", {}},
        {"const s = \"pm.", {}},
        {"const s = 'it\\'s ' + pm.", {"test", "expect", "response", "environment", "globals", "collectionVariables", "variables", "request", "info"}},
        {"console.l", {"log"}},
    };
    // Some cases are easy to misread. "p" offers both roots, but "pm" none, as it is already
    // complete and postman does not begin with it. An open quote before "pm." blocks the API,
    // while the string with the escaped quote has ended, so the API is offered after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.toStdString());
        EXPECT_EQ(words(js(c.before)), c.expected);
    }
    // After an open "{{" only variables are offered, in every language.
    auto vars = js("pm.environment.get('{{ho");
    // The caret also sits in an open string here, which blocks the API but must not block
    // variables.
    ASSERT_TRUE(vars);
    EXPECT_TRUE(std::holds_alternative<VarPrompt>(vars->prompts[0]));
    // The same text offers nothing when the language flag is off.
    EXPECT_FALSE(scriptCompletion(fakeSuggest, false, "pm.", 3));
}

TEST(VarCompletion, AcceptingInsertsWithTheRightCaret) {
    const Insertion fn = autocompleteOf(ApiPrompt{"test", ApiKind::fn, ""});
    EXPECT_EQ(fn.text, "test()");
    // Caret 5 in the six characters of "test()" is between the parentheses, ready for arguments.
    // An object gets no parentheses and leaves the caret at its end.
    EXPECT_EQ(fn.caret, 5);
    const Insertion obj = autocompleteOf(ApiPrompt{"response", ApiKind::object, ""});
    EXPECT_EQ(obj.text, "response");
    EXPECT_EQ(obj.caret, 8);
    // Before an existing "}}" the caret stays right after the name.
    const Insertion before = autocompleteOf(VarPrompt{"host", {}, ""});
    EXPECT_EQ(before.text, "host");
    EXPECT_EQ(before.caret, 4);
}

TEST(VarCompletion, OneLineFieldApplyRules) {
    // Caret between a typed name and an existing "}}": the name only, caret after the braces.
    FieldEdit e = applyVarSuggestion("a {{ho }} b", 4, 6, "host");
    // Offsets 4 to 6 cover "ho", which is replaced while the blank and the braces stay. The
    // closing braces then occupy 9 and 10, so the caret goes to 11.
    EXPECT_EQ(e.text, "a {{host }} b");
    EXPECT_EQ(e.caret, 11);
    // Nothing after the caret: "}}" appended.
    e = applyVarSuggestion("{{ho", 2, 4, "host");
    EXPECT_EQ(e.text, "{{host}}");
    EXPECT_EQ(e.caret, 8);
}

TEST(VarCompletion, ApiPromptNeverOffersItsOwnWord) {
    ApiPrompt p{"pm", ApiKind::object, ""};
    // A word typed in full is not offered again, whereas a shorter prefix matches in either case
    // and an empty one matches too.
    EXPECT_FALSE(p.match("pm"));
    EXPECT_TRUE(p.match("P"));
    EXPECT_TRUE(p.match(""));
    // A backtick opens a string as quotes do. In the next line the escaped quote does not end the
    // string but the last one does, so the caret is outside.
    EXPECT_TRUE(inStringLiteral("x = `abc"));
    EXPECT_FALSE(inStringLiteral("x = 'a\\'b'"));
}

TEST(VarCompletion, JavascriptPaneOffersTheScriptApiAndInsertsCalls) {
    CodePaneInputs in;
    in.language = "javascript";
    in.suggest = fakeSuggest;
    CodePane pane(in);
    pane.resize(500, 300);
    pane.show();
    pane.activateWindow();
    QApplication::processEvents();
    CodeEditor* ed = pane.editor();
    ed->setFocus();
    QApplication::processEvents();
    // Fatal, because the typing below is meant for a focused editor.
    ASSERT_TRUE(ed->hasFocus());
    QTest::keyClicks(ed, "pm.");
    QApplication::processEvents();
    auto* popup = ed->findChild<CompletionPopup*>();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->isOpen());
    QTest::keyClick(ed, Qt::Key_Up);  // wraps to the last entry, info
    // "pm." offers nine entries, 0 to 8, with the first one highlighted on opening. Down from the
    // last wraps back to 0.
    EXPECT_EQ(popup->highlighted(), 8);
    QTest::keyClick(ed, Qt::Key_Down);
    EXPECT_EQ(popup->highlighted(), 0);
    QTest::keyClick(ed, Qt::Key_Return);  // test: a function
    EXPECT_EQ(pane.text(), "pm.test()");
    int line = 0, index = 0;
    ed->getCursorPosition(&line, &index);
    // Column 8 of "pm.test()" lies between the parentheses, so the next keys are typed as the
    // argument.
    EXPECT_EQ(index, 8);
    // A reference in a script completes to a variable.
    QTest::keyClicks(ed, "'{{ho");
    QApplication::processEvents();
    ASSERT_TRUE(popup->isOpen()) << pane.text().toStdString();
    QTest::keyClick(ed, Qt::Key_Return);
    // The caret is followed by ")" and not by "}}", so the closing braces are inserted with the
    // name. The quote stays open, as it was typed.
    EXPECT_EQ(pane.text(), "pm.test('{{host}})");
}

}  // namespace
}  // namespace tolvex
