// The pages of the request editor on a real workspace: params in step with the URL, path
// variables, headers, the body modes with Beautify, assertions, scripts, docs and tags, and a
// request built through the pages sent to a loopback server by us and by newman.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>

#include "core/json.h"
#include "core/paths.h"
#include "platform/native_dialogs.h"
#include "services/postman_export.h"
#include "support/exec_workspace.h"
#include "support/jq_run.h"
#include "support/peer_process.h"
#include "support/wait.h"
#include "ui/app_scope.h"
#include "ui/request/asserts_page.h"
#include "ui/request/body_page.h"
#include "ui/request/editor_logic.h"
#include "ui/request/params_page.h"
#include "ui/request/request_editor.h"
#include "ui/request/script_doc_pages.h"
#include "ui/request/tag_chips.h"
#include "ui/request/url_bar.h"
#include "ui/request/var_line_edit.h"
#include "ui/request/var_text_field.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/code_pane.h"
#include "ui/widgets/code_pane_editor.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/kv_editor.h"
#include "ui/widgets/kv_suggest_field.h"

namespace tolvex {
namespace {

using test::pump;

// Types into a variable field as a user does (replacing its text).
void retype(VarTextField* field, const QString& text) {
    // Selecting all makes the first key replace the old text; without it the keys would be
    // inserted into it. An empty text sends no keys, so it leaves the field as it was.
    field->edit()->setFocus();
    field->edit()->selectAll();
    QTest::keyClicks(field->edit(), text);
}

// Gives null for a null widget or another kind of field. Callers use the result at once, so pass
// in only rows whose field is a VarTextField.
VarTextField* varField(QWidget* w) { return qobject_cast<VarTextField*>(w); }

// What the loopback server saw of the last request to /echo.
struct Seen {
    // The handler runs on a thread of the HTTP server while the test reads on the main thread, so
    // hold this lock for every access to the other members.
    std::mutex lock;
    std::string method;
    // A multimap keeps a repeated name as separate entries, so a parameter sent twice shows up in
    // a comparison.
    std::multimap<std::string, std::string> query;
    // Lookup here is case-sensitive, unlike in the server's own header map, and a repeated header
    // keeps just its last value.
    std::map<std::string, std::string> headers;
    std::map<std::string, std::pair<std::string, std::string>> parts;  // name -> (filename, content)
    // Grows with each request, while the other members are replaced. Setting it to 0 between two
    // runs shows whether the data comes from the second one.
    int hits = 0;
};

// Fixture with one saved request, "Echo", and a window to hold its editor. A test opens the tab,
// usually sets the starting values straight on tab->request, then mounts, so that the editor is
// built from them. Later changes from outside the editor go through tab->update and a pump before
// the widgets are read.
class RequestPagesTest : public ::testing::Test, public test::ExecWorkspace {
protected:
    void SetUp() override {
        // Theme and language are fixed before the first widget is built, so every test starts from
        // the same look and the same English texts.
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
        // The route is in place before the server starts. It replaces what was seen of the
        // previous request under the lock and answers with a small JSON object and status 200,
        // which the status assertion later relies on.
        server.server().Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> g(seen.lock);
            ++seen.hits;
            seen.method = req.method;
            // emplace adds to a multimap, so without clearing, a second request with page=2 would
            // leave two page entries.
            seen.query.clear();
            for (const auto& [k, v] : req.params) seen.query.emplace(k, v);
            seen.headers.clear();
            for (const auto& [k, v] : req.headers) seen.headers[k] = v;
            seen.parts.clear();
            for (const auto& [name, part] : req.files) seen.parts[name] = {part.filename, part.content};
            res.set_content(R"({"ok":true})", "application/json");
        });
        ASSERT_TRUE(server.start());
        // Filled in once the server is running and before open(), so {{host}} stands for the
        // address of this run. The request holds just the variable, which lets tests compare URLs
        // as fixed text.
        environment.values.push_back(EnvVar{"host", server.url(""), true, false});
        RequestData r;
        r.url = "{{host}}/echo";
        itemId = addRequest("Echo", r);
        open();
        window.resize(1000, 700);
        AppScope::install(window, state);
        window.show();
        // Qt gives keyboard focus only within an active window, and several tests check hasFocus
        // or depend on a field losing focus.
        window.activateWindow();
    }
    void TearDown() override {
        // The editor goes first, while its tab and the state are still alive. The window would
        // delete it only when the fixture's members are destroyed, after this function.
        delete editor;
        editor = nullptr;
        // The backend is shared by the whole process, so a file answer set by one test would
        // otherwise still be there for the next.
        NativeDialogs::setBackend({});
        pump();
        // Tabs are disposed while they are still in the list, and the list is emptied afterwards.
        // The pumps around this let pending events run before the fixture goes away.
        for (const TabPtr& t : state.tabsState().tabs()) t->dispose();
        state.tabsState().mutableTabs().clear();
        pump();
    }

    // Looks up the collection and the item by id on each call, so it also works after the
    // workspace has been loaded again.
    std::shared_ptr<RequestTab> openTab() { return state.openRequest(liveCollection(), liveItem(itemId)); }

    // Replaces the current editor, so pointers to its pages, rows and fields are dangling
    // afterwards and must be fetched again. The section is set before construction so that the new
    // editor starts on that page.
    RequestEditor* mount(const std::shared_ptr<RequestTab>& tab, int page = 0) {
        delete editor;
        tab->editorSection = page;
        editor = new RequestEditor(state, tab, &window);
        editor->setGeometry(0, 0, 980, 640);
        editor->show();
        pump();
        return editor;
    }
    // Indexes used here are 0 params, 2 headers, 3 body, 4 assertions, 5 scripts and 6 docs. A
    // page of another type fails the test with its index, but the null still goes back to the
    // caller because EXPECT does not stop.
    template <typename P>
    P* page(int index) {
        auto* p = qobject_cast<P*>(editor->page(index));
        EXPECT_NE(p, nullptr) << index;
        return p;
    }

    Seen seen;
    std::string itemId;
    QWidget window;
    // A child of window that is deleted by hand in mount and TearDown. Deleting it also removes it
    // from the window's children, so it is not deleted twice.
    RequestEditor* editor = nullptr;
};

// ---- Params ----

TEST_F(RequestPagesTest, QueryRowsAndUrlStayInStep) {
    auto tab = openTab();
    // The first parameter has no equals sign on purpose: it must still become a row, with an empty
    // value.
    tab->request.url = "{{host}}/echo?a&b=2";
    mount(tab);
    auto* params = page<ParamsPage>(0);
    KvEditor* rows = params->queryEditor();
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(tab->request.queryParams.at(0).key, "a");
    EXPECT_EQ(tab->request.queryParams.at(0).value, "");
    retype(varField(rows->row(1)->valueField()), "3");
    // The query is written again from the rows, so the bare "a" becomes "a=" although just b was
    // edited.
    EXPECT_EQ(tab->request.url, "{{host}}/echo?a=&b=3");
    EXPECT_TRUE(tab->dirty());
    // The URL bar's display follows.
    EXPECT_EQ(editor->urlBar()->displayText(), "{{host}}/echo?a=&b=3");
    EXPECT_EQ(editor->tabRow()->count(0), 2);

    // A description and a switched-off row stay with the request; the URL holds neither.
    retype(varField(rows->row(0)->descriptionField()), "flag");
    rows->row(0)->setEnabledRow(false);
    EXPECT_EQ(tab->request.url, "{{host}}/echo?b=3");
    rows->row(1)->setEnabledRow(false);
    EXPECT_EQ(tab->request.url, "{{host}}/echo");  // no "?" left
    EXPECT_EQ(rows->rowCount(), 2);

    // The URL changed elsewhere: parsed again, the disabled rows survive.
    tab->update([](RequestData& r) { r.url = "{{host}}/echo?c=1"; });
    pump();
    // The switched-off rows a and b stay in front and the newly parsed c follows: 2 + 1 = 3 rows.
    ASSERT_EQ(rows->rowCount(), 3);
    EXPECT_EQ(tab->request.queryParams[0].key, "a");
    EXPECT_TRUE(tab->request.queryParams[0].disabled);
    EXPECT_EQ(tab->request.queryParams[0].description, "flag");
    EXPECT_EQ(tab->request.queryParams[2].key, "c");

    // And through a save and a fresh load of the workspace.
    ASSERT_TRUE(state.saveTab(*tab)) << "save failed";
    // Reset between the save and the load so that the values checked below come from the files
    // just written.
    Storage::resetDiskCache();
    test::runTask(state.openWorkspace(root.path()));
    // A new tab on the loaded item; the old one still holds the edited request and would prove
    // nothing about the file.
    auto again = openTab();
    mount(again);
    KvEditor* reloaded = page<ParamsPage>(0)->queryEditor();
    ASSERT_EQ(reloaded->rowCount(), 3);
    EXPECT_TRUE(again->request.queryParams[1].disabled);
    EXPECT_EQ(again->request.url, "{{host}}/echo?c=1");
}

TEST_F(RequestPagesTest, RenamedPathVariableKeepsOrDropsItsValue) {
    auto tab = openTab();
    // Three placeholders but two names: the repeated :id shares one row, so its value is typed
    // once.
    tab->request.url = "{{host}}/users/:id/orders/:orderId/:id";
    mount(tab);
    auto* params = page<ParamsPage>(0);
    ASSERT_TRUE(params->pathSectionShown());
    ASSERT_EQ(params->pathFields().size(), 2u);
    retype(params->pathFields()[0], "7");
    retype(params->pathFields()[1], "99");
    EXPECT_EQ(tab->request.pathVars[1].value, "99");
    // Edited in the URL bar: the rows catch up when the field is left.
    editor->urlBar()->startEditing();
    pump();
    VarLineEdit* url = editor->urlBar()->field();
    ASSERT_TRUE(url->hasFocus());
    url->setText("{{host}}/users/:id/orders/:oid");
    // The text was set by code, so the edit signal is emitted by hand to stand for typing.
    Q_EMIT url->textEdited(url->text(), false);
    // Moving the focus away is what ends the edit and brings the path rows up to date.
    params->queryEditor()->setFocus();
    pump();
    // Values follow the name, not the position: id keeps "7", while oid takes the place of orderId
    // but starts empty instead of taking over "99".
    ASSERT_EQ(tab->request.pathVars.size(), 2u);
    EXPECT_EQ(tab->request.pathVars[0].key, "id");
    EXPECT_EQ(tab->request.pathVars[0].value, "7");
    EXPECT_EQ(tab->request.pathVars[1].key, "oid");
    EXPECT_EQ(tab->request.pathVars[1].value, "");
    ASSERT_EQ(params->pathFields().size(), 2u);
    EXPECT_EQ(params->pathFields()[0]->text(), "7");
    // No path variable left: no section.
    tab->update([](RequestData& r) { r.url = "{{host}}/users"; });
    pump();
    EXPECT_FALSE(params->pathSectionShown());
}

// ---- Headers ----

TEST_F(RequestPagesTest, HeadersSuggestNamesAndValues) {
    auto tab = openTab();
    mount(tab, 2);
    auto* headers = page<HeadersPage>(2);
    KvEditor* kv = headers->editor();
    EXPECT_FALSE(kv->options().warnCredentials);
    EXPECT_FALSE(kv->options().secretColumn);
    EXPECT_EQ(kv->options().keySuggestions, headerNameSuggestions());
    kv->addRow();
    KvRow* row = kv->row(0);
    auto* key = qobject_cast<SuggestField*>(row->keyField());
    ASSERT_NE(key, nullptr);
    key->edit()->setFocus();
    pump();
    // A partial name is enough to open the list; choosing its first entry completes the key to
    // "Authorization" in the request.
    QTest::keyClicks(key->edit(), "Authoriz");
    ASSERT_TRUE(key->listOpen());
    key->choose(0);
    EXPECT_EQ(tab->request.headers[0].key, "Authorization");
    auto* value = qobject_cast<SuggestField*>(row->valueField());
    ASSERT_NE(value, nullptr);
    value->edit()->setFocus();
    pump();
    // Nothing is chosen from the list here: the typed text itself must reach the request.
    QTest::keyClicks(value->edit(), "Bearer eyJhbGciOi");
    EXPECT_EQ(tab->request.headers[0].value, "Bearer eyJhbGciOi");
    EXPECT_EQ(editor->tabRow()->count(2), 1);
    EXPECT_TRUE(tab->dirty());
}

// ---- Body ----

TEST_F(RequestPagesTest, BodyModesKeepEachBody) {
    auto tab = openTab();
    tab->request.body.mode = "raw";
    tab->request.body.raw = R"({"keep": true})";
    tab->request.body.rawLanguage = "yaml";
    mount(tab, 3);
    auto* body = page<BodyPage>(3);
    ASSERT_NE(body->rawPane(), nullptr);
    // Chip 3 is the raw mode; -1 means that no chip is selected.
    EXPECT_EQ(body->selectedChip(), 3);
    // A stored language outside the five shows JSON while the pane gets the stored one.
    EXPECT_EQ(body->languageMenu()->shownLabel(), "JSON");
    EXPECT_EQ(tab->request.body.rawLanguage, "yaml");
    body->chooseMode("formdata");
    EXPECT_EQ(body->content()->findChild<KvEditor*>(), body->formEditor());
    body->formEditor()->addRow();
    // Written straight into the request, which works because addRow has already made entry 0. It
    // gives the form body something that must survive the change of mode.
    tab->request.body.formdata[0].key = "field";
    body->chooseMode("raw");
    EXPECT_EQ(body->rawPane()->text(), R"({"keep": true})");
    EXPECT_EQ(tab->request.body.formdata.size(), 1u);
    body->chooseMode("graphql");
    ASSERT_NE(body->graphqlQueryPane(), nullptr);
    ASSERT_NE(body->graphqlVariablesPane(), nullptr);
    EXPECT_FALSE(body->languageMenu()->isVisible());
    body->chooseMode("none");
    EXPECT_EQ(body->content()->objectName(), "bodyNone");
    EXPECT_EQ(tab->request.body.raw, R"({"keep": true})");
    // A new language gives a fresh pane.
    body->chooseMode("raw");
    // Kept only to compare addresses. The old pane may be gone after the language changes, so it
    // must not be dereferenced.
    CodePane* before = body->rawPane();
    body->chooseLanguage("xml");
    EXPECT_NE(body->rawPane(), before);
    EXPECT_EQ(body->languageMenu()->shownLabel(), "XML");
    // A narrow page puts the language menu on a line of its own under the chips.
    editor->resize(360, 640);
    pump();
    EXPECT_GT(body->languageMenu()->y(), body->chip(0)->y());
    editor->resize(980, 640);
    pump();
    EXPECT_LE(std::abs(body->languageMenu()->y() - body->chip(0)->y()), 2);  // one line again
    // A mode from elsewhere that is none of the five selects no chip.
    tab->update([](RequestData& r) { r.body.mode = "binary"; });
    pump();
    EXPECT_EQ(body->selectedChip(), -1);
    EXPECT_EQ(body->content()->objectName(), "bodyNone");
    // The tab still marks a body, although the page shows the same content as for "none".
    EXPECT_TRUE(editor->tabRow()->dot(3));
}

TEST_F(RequestPagesTest, BeautifyLaysJsonOutLikeJq) {
    // jq serves as the independent reference for the layout; where it is not installed the test is
    // skipped rather than failed.
    const auto jq = test::jqProgram();
    if (!jq) GTEST_SKIP() << "jq is not installed (run scripts/bootstrap)";
    // Covers nesting, empty arrays and objects, escapes, non-ASCII text, a negative fraction and a
    // large integer. In a raw literal the backslashes reach the JSON unchanged, and {{var}} sits
    // inside a string, so jq can parse the text.
    const std::string text =
        R"({"b":[1,2,{"c":null,"d":[]}],"a":"é \"q\" \\ \n tab\t","n":-3.25,"e":{},"t":true,"f":false,)"
        R"("big":1234567890123,"nested":{"x":{"y":[{"z":"{{var}}"}]}}})";
    const auto laidOut = test::runJq(*jq, {"--indent", "2", "."}, text);
    ASSERT_TRUE(laidOut);
    // jq ends its output with a newline, which the expected body does not have, so it is stripped
    // before comparing.
    std::string expected = *laidOut;
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();

    auto tab = openTab();
    tab->request.body.mode = "raw";
    mount(tab, 3);
    auto* body = page<BodyPage>(3);
    // Nothing to lay out: nothing changes and the tab stays clean.
    body->beautify();
    EXPECT_FALSE(tab->dirty());
    tab->update([&](RequestData& r) { r.body.raw = text; });
    pump();
    body->beautify();
    EXPECT_EQ(tab->request.body.raw, expected);
    EXPECT_EQ(body->rawPane()->text().toStdString(), expected);
    EXPECT_TRUE(tab->dirty());
}

// ---- Asserts ----

TEST_F(RequestPagesTest, AssertionRows) {
    auto tab = openTab();
    mount(tab, 4);
    auto* asserts = page<AssertsPage>(4);
    EXPECT_EQ(asserts->rowCount(), 0);
    // isHidden tells whether the button itself was hidden, whatever the state of its parents.
    EXPECT_FALSE(asserts->statusButton()->isHidden());
    asserts->statusButton()->tap();
    ASSERT_EQ(tab->request.asserts.size(), 1u);
    EXPECT_EQ(tab->request.asserts[0], (AssertRule{"status", "equals", "200"}));
    EXPECT_TRUE(asserts->statusButton()->isHidden());
    EXPECT_EQ(editor->tabRow()->count(4), 1);

    // "exists" takes no expected value: the field goes, the value stays for later.
    AssertRow* row = asserts->row(0);
    row->chooseOp("exists");
    EXPECT_EQ(row->valueField(), nullptr);
    EXPECT_EQ(tab->request.asserts[0].value, "200");
    row->chooseOp("lt");
    ASSERT_NE(row->valueField(), nullptr);
    EXPECT_EQ(varField(row->valueField())->text(), "200");
    // The key lands after the existing text, so "status" becomes "statusx".
    row->targetField()->setFocus();
    QTest::keyClicks(row->targetField(), "x");
    EXPECT_EQ(tab->request.asserts[0].target, "statusx");
    // A switched-off rule stays in the request but leaves the tab's count, which drops from 1 to
    // 0.
    row->setEnabledRule(false);
    EXPECT_EQ(editor->tabRow()->count(4), 0);
    EXPECT_EQ(tab->request.asserts.size(), 1u);

    // A rule read from a file with an unknown op shows "equals" and its value field.
    tab->update([](RequestData& r) { r.asserts = {AssertRule{"body", "startsWith", "{"}}; });
    pump();
    ASSERT_EQ(asserts->rowCount(), 1);
    EXPECT_EQ(static_cast<DsDropdownBase*>(asserts->row(0)->opMenu())->shownLabel(), "equals");
    EXPECT_NE(asserts->row(0)->valueField(), nullptr);
    // Showing "equals" is display only; the unknown op stays in the request, so merely opening it
    // loses nothing.
    EXPECT_EQ(tab->request.asserts[0].op, "startsWith");
    asserts->addButton()->tap();
    EXPECT_EQ(tab->request.asserts[1], (AssertRule{"", "equals", ""}));
    // Index 0 is removed twice because the second rule moves up once the first is gone.
    asserts->row(0)->remove();
    asserts->row(0)->remove();
    EXPECT_TRUE(tab->request.asserts.empty());
    EXPECT_FALSE(asserts->statusButton()->isHidden());
}

// ---- Scripts and docs ----

TEST_F(RequestPagesTest, ScriptSegmentsShowOneScriptWithoutAnEdit) {
    auto tab = openTab();
    tab->request.preRequest = "pm.environment.set('a', 1)";
    mount(tab, 5);
    auto* scripts = page<ScriptsPage>(5);
    EXPECT_TRUE(scripts->showsPreRequest());
    EXPECT_EQ(scripts->pane()->text(), "pm.environment.set('a', 1)");
    scripts->chooseScript(1);
    EXPECT_FALSE(scripts->showsPreRequest());
    EXPECT_EQ(scripts->pane()->text(), "");
    // Switching scripts replaces the pane's text, and that must not count as an edit by the user.
    EXPECT_FALSE(tab->dirty());
    scripts->pane()->editor()->setText("pm.test('ok')");
    EXPECT_EQ(tab->request.test, "pm.test('ok')");
    EXPECT_EQ(tab->request.preRequest, "pm.environment.set('a', 1)");
    EXPECT_TRUE(tab->dirty());
    scripts->chooseScript(0);
    EXPECT_EQ(scripts->pane()->text(), "pm.environment.set('a', 1)");
    // Any other stored choice shows the post-response script with no segment selected.
    tab->scriptSection = 2;
    // scriptSection is set directly on the tab, so the refresh is needed to make the page read it.
    tab->refresh();
    pump();
    EXPECT_EQ(scripts->segments()->currentIndex(), -1);
    EXPECT_EQ(scripts->pane()->text(), "pm.test('ok')");
}

TEST_F(RequestPagesTest, DocsSaveCancelAndAKeptDraft) {
    auto tab = openTab();
    tab->request.description = "  \n\t\n";
    mount(tab, 6);
    auto* docs = page<DocsPage>(6);
    // Only white space: the empty state.
    EXPECT_EQ(docs->look(), DocsPage::Look::empty);
    docs->startEdit();
    EXPECT_EQ(docs->look(), DocsPage::Look::editing);
    // The editing field writes in the monospace face, not the interface font.
    EXPECT_TRUE(QFontInfo(docs->editor()->font()).fixedPitch());
    docs->editor()->setPlainText("# Title\nbody");
    docs->cancel();
    // Cancel puts the stored description back into the field, so the dropped text does not return
    // at the next edit.
    EXPECT_EQ(docs->editor()->toPlainText(), "  \n\t\n");
    EXPECT_FALSE(tab->dirty());
    EXPECT_EQ(docs->look(), DocsPage::Look::empty);
    // Saving only white space stores it as typed.
    docs->startEdit();
    docs->editor()->setPlainText("   ");
    docs->save();
    EXPECT_EQ(tab->request.description, "   ");
    EXPECT_TRUE(tab->dirty());
    EXPECT_EQ(docs->look(), DocsPage::Look::empty);

    // An unsaved edit outlives leaving the page, and the editor itself.
    docs->startEdit();
    docs->editor()->setPlainText("## Draft");
    editor->tabs()->setIndex(0);
    // Destroys the editor that held the text, so the draft can only come back from the tab, where
    // docsDraft keeps it apart from the description until it is saved.
    mount(tab, 6);
    docs = page<DocsPage>(6);
    EXPECT_EQ(docs->look(), DocsPage::Look::editing);
    EXPECT_EQ(docs->editor()->toPlainText(), "## Draft");
    EXPECT_EQ(tab->request.description, "   ");
    docs->save();
    EXPECT_EQ(docs->look(), DocsPage::Look::viewing);
    EXPECT_FALSE(tab->docsDraft.has_value());
    EXPECT_NE(docs->findChild<QWidget*>("docsMarkdown"), nullptr);
}

// commitTags splits at commas, trims each piece, drops empty ones and those already present, and
// returns how many it appended. " qa , smoke ,, qa " gives qa, smoke, an empty piece and qa again,
// so 2 are added.
TEST(TagChips, CommitTable) {
    struct Case {
        std::vector<std::string> before;
        const char* text;
        std::vector<std::string> after;
        int added;
    };
    const Case cases[] = {
        {{}, " qa , smoke ,, qa ", {"qa", "smoke"}, 2},
        {{"qa"}, " , ,, ", {"qa"}, 0},
        {{"qa"}, "QA", {"qa", "QA"}, 1},  // compared exactly
        {{"a"}, "a,b,a", {"a", "b"}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> tags = c.before;
        EXPECT_EQ(commitTags(tags, c.text), c.added) << c.text;
        EXPECT_EQ(tags, c.after) << c.text;
    }
}

TEST_F(RequestPagesTest, TagChipsEditTheItemAndReachItsFile) {
    auto tab = openTab();
    mount(tab, 6);
    TagChipsRow* tags = page<DocsPage>(6)->tags();
    ASSERT_FALSE(tags->adding());
    tags->addButton()->tap();
    pump();
    ASSERT_TRUE(tags->adding());
    ASSERT_TRUE(tags->field()->hasFocus());
    QTest::keyClicks(tags->field(), " qa , smoke ,, qa ");
    QTest::keyClick(tags->field(), Qt::Key_Return);
    // Tags are stored on the item rather than in the tab's request, yet changing them must still
    // make the tab dirty.
    EXPECT_EQ(liveItem(itemId).tags, (std::vector<std::string>{"qa", "smoke"}));
    EXPECT_TRUE(tags->field()->text().isEmpty());
    // Return commits and empties the field but keeps the focus, so the next tag can be typed at
    // once.
    EXPECT_TRUE(tags->field()->hasFocus());
    EXPECT_TRUE(tab->dirty());
    // Leaving the field keeps what it holds and shows the button again.
    QTest::keyClicks(tags->field(), "x");
    page<DocsPage>(6)->setFocus();
    editor->tabs()->setIndex(0);
    pump();
    // The commit on leaving may come after the pump, so the test waits for the field to close
    // before it reads the chips.
    ASSERT_TRUE(test::waitUntil([&] { return !tags->adding(); }));
    EXPECT_EQ(tags->chipTexts(), (QStringList{"qa", "smoke", "x"}));
    tags->removeTag("smoke");
    pump();
    EXPECT_EQ(tags->chipTexts(), (QStringList{"qa", "x"}));
    // Saved with the request.
    clock.advance(RequestTab::kAutosaveDelayMs);
    // No save is called here: moving the test clock on by the autosave delay is enough to write
    // the tab.
    EXPECT_FALSE(tab->dirty());
    Storage::resetDiskCache();
    const Workspace back = Storage::load(root.path());
    EXPECT_EQ(back.collections.at(0).items.at(0).tags, (std::vector<std::string>{"qa", "x"}));
}

// ---- one request built through the pages ----

TEST_F(RequestPagesTest, ARequestBuiltThroughThePagesSendsExactlyThoseParts) {
    // Removes its files when it goes out of scope, so it must live until newman has read the
    // upload and both exported files.
    QTemporaryDir files;
    const std::string upload = joinPath(files.path().toStdString(), "note.txt");
    ASSERT_TRUE(writeFileAtomic(upload, "file body"));
    // Answers any dialog with the upload path. The path is passed as a parameter because a
    // coroutine copies its parameters into its own frame, while captures would live in the
    // temporary lambda and be gone if the task ran later.
    NativeDialogs::setBackend({.dialog = [upload](NativeDialogs::Kind, std::string) {
        return [](std::string path) -> QCoro::Task<std::optional<std::string>> { co_return path; }(upload);
    }});
    auto tab = openTab();
    tab->request.method = "POST";
    mount(tab);

    // Params: one row sent, one switched off.
    KvEditor* query = page<ParamsPage>(0)->queryEditor();
    // Each line becomes a row, split at the equals sign. Switching off debug takes it out of the
    // URL, which leaves page=2 alone.
    query->pasteText("page=2\ndebug=true");
    query->row(1)->setEnabledRow(false);
    EXPECT_EQ(tab->request.url, "{{host}}/echo?page=2");
    // A header.
    editor->tabs()->setIndex(2);
    KvEditor* headers = page<HeadersPage>(2)->editor();
    headers->pasteText("X-Trace: t-1");
    // A form-data body with a text row and a file row.
    editor->tabs()->setIndex(3);
    auto* body = page<BodyPage>(3);
    body->chooseMode("formdata");
    KvEditor* form = body->formEditor();
    form->pasteText("name=Ada\nupload=");
    // Turns the row into a file row, whose value field is a button that opens the dialog. It must
    // come before the tap, since a text row has no such button.
    form->row(1)->toggleType();
    qobject_cast<DsButton*>(form->row(1)->valueField())->tap();
    // The dialog's answer comes through a task, so the path may reach the row only after the tap
    // has returned.
    ASSERT_TRUE(test::waitUntil([&] { return tab->request.body.formdata[1].src == upload; }));
    // An assertion.
    editor->tabs()->setIndex(4);
    page<AssertsPage>(4)->statusButton()->tap();

    editor->urlBar()->sendButton()->tap();
    // The condition also holds if sending never began, so the check for a result that follows is
    // what proves a reply came.
    ASSERT_TRUE(test::waitUntil([&] { return !tab->sending; }, 15000));
    ASSERT_TRUE(tab->result);
    EXPECT_EQ(tab->result->statusCode, 200);
    ASSERT_EQ(tab->tests.size(), 1u);
    EXPECT_TRUE(tab->tests[0].passed);
    {
        // The block ends the lock before newman starts; if it were still held, the handler would
        // wait for it and newman would get no answer.
        std::lock_guard<std::mutex> g(seen.lock);
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.query, (std::multimap<std::string, std::string>{{"page", "2"}}));
        EXPECT_EQ(seen.headers["X-Trace"], "t-1");
        ASSERT_EQ(seen.parts.size(), 2u);
        EXPECT_EQ(seen.parts["name"].second, "Ada");
        EXPECT_EQ(seen.parts["upload"], (std::pair<std::string, std::string>{"note.txt", "file body"}));
        seen.hits = 0;
    }

    // Saved, exported and run by newman: the same parts, the switched-off row left out.
    ASSERT_TRUE(state.saveTab(*tab)) << "save failed";
    const QString newman = test::peersDir() + "/node_modules/.bin/newman";
    // The skip comes this late so that the checks of our own request have run even where newman is
    // missing.
    if (QStandardPaths::findExecutable("node").isEmpty() || !QFile::exists(newman))
        GTEST_SKIP() << "newman is not installed in tests/peers (run scripts/bootstrap; needs node and npm)";
    const std::string cPath = joinPath(files.path().toStdString(), "c.json");
    const std::string ePath = joinPath(files.path().toStdString(), "e.json");
    ASSERT_TRUE(writeFileAtomic(cPath, exportCollectionFile(liveCollection()).text));
    // Carries the value of {{host}}; without it newman could not resolve the exported URL.
    ASSERT_TRUE(writeFileAtomic(ePath, exportEnvironmentFile(*state.envState().selected()).text));
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(newman, {"run", QString::fromStdString(cPath), "-e", QString::fromStdString(ePath), "--color", "off"});
    // This blocks the main thread for up to two minutes, which works because the server answers on
    // its own threads.
    ASSERT_TRUE(p.waitForFinished(120000)) << "newman did not finish";
    const std::string log = p.readAll().toStdString();
    // newman exits with a non-zero code when a request or a test in the run fails, so its log is
    // printed with the failure.
    EXPECT_EQ(p.exitCode(), 0) << log;
    std::lock_guard<std::mutex> g(seen.lock);
    // The count was set to 0 after our own request, so 1 means that newman sent exactly one and
    // that the values below are from it.
    ASSERT_EQ(seen.hits, 1) << log;
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.query, (std::multimap<std::string, std::string>{{"page", "2"}}));
    EXPECT_EQ(seen.headers["X-Trace"], "t-1");
    ASSERT_EQ(seen.parts.size(), 2u) << log;
    EXPECT_EQ(seen.parts["name"].second, "Ada");
    EXPECT_EQ(seen.parts["upload"], (std::pair<std::string, std::string>{"note.txt", "file body"}));
}

}  // namespace
}  // namespace tolvex
