// The request editor on a real workspace: the frame and its tab marks, the URL bar with its
// send button, curl paste, completion and reference colouring, the value card, and a real send
// to a loopback server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QLabel>
#include <QClipboard>
#include <QDirIterator>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QDir>
#include <QImage>
#include <QPainter>

#include "core/paths.h"
#include "services/http/http_service.h"
#include "services/storage/storage.h"
#include "support/app_state_access.h"
#include "support/exec_workspace.h"
#include "support/wait.h"
#include "ui/app_scope.h"
#include "ui/request/editor_logic.h"
#include "ui/request/request_editor.h"
#include "ui/request/url_bar.h"
#include "ui/request/var_completion_list.h"
#include "ui/request/var_line_edit.h"
#include "ui/request/var_ref_text.h"
#include "ui/request/var_text_field.h"
#include "ui/request/var_value_card.h"
#include "ui/shell/shell_keys.h"
#include "ui/shell/shell_services.h"
#include "ui/theme/fonts.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/toast.h"

namespace tolvex {
namespace {

using test::pump;

// Checks the request editor on two levels: plain tests call its helper functions with values, and
// fixture tests drive a live editor widget through clicks, keys and pastes. The fixture starts a
// loopback server, stores one request whose URL uses the variable host, and mounts an editor over
// that request's tab inside one window. Delays such as hover and save run out when a test advances
// the clock by hand, while real network and storage work is waited for with waitUntil. Teardown
// closes popups, then the editor, then the tabs, because each step uses what the next one removes.
class RequestEditorTest : public ::testing::Test, public test::ExecWorkspace {
protected:
    void SetUp() override {
        // Theme and language are fixed first because tests compare English labels such as "Send"
        // and colours taken from the theme.
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
        server.server().Get("/ping", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"pong":true})", "application/json");
        });
        ASSERT_TRUE(server.start());
        // The address is asked for after the server has started, so {{host}}/ping resolves to
        // server.url("/ping").
        environment.values.push_back(EnvVar{"host", server.url(""), true, false});
        // A variable that exists with an empty value, which must look different from a name that
        // is not defined at all.
        environment.values.push_back(EnvVar{"blank", "", true, false});
        RequestData r;
        r.url = "{{host}}/ping";
        itemId = addRequest("Ping", r);
        open();
        state.envState().notifyListeners();
        window.resize(1000, 700);
        AppScope::install(window, state);
    }
    void TearDown() override {
        // The card and the completion list are closed through static calls, and this happens while
        // the editor they were opened for still exists.
        VarValueCard::hideNow();
        VarCompletionList::hideOpen();
        // The editor was built on the tab and the state, so it goes before either. Deleting it
        // also takes it out of the window's children, so the window will not delete it again.
        delete editor;
        editor = nullptr;
        pump();
        // Tabs are disposed while the list still holds them. Clearing first would leave nothing to
        // loop over and could drop the last reference to an undisposed tab.
        for (const TabPtr& t : state.tabsState().tabs()) t->dispose();
        state.tabsState().mutableTabs().clear();
        pump();
    }

    // Replaces any earlier editor, so a test can mount again to see what a fresh editor reads from
    // the tab. Pointers taken from the old editor, such as its URL bar or field, dangle
    // afterwards. The sizes are the editor's own; the URL bar is narrower by two margins.
    RequestEditor* mount(const std::shared_ptr<RequestTab>& tab, int w = 900, int h = 500) {
        delete editor;
        editor = new RequestEditor(state, tab, &window);
        editor->setGeometry(0, 0, w, h);
        window.show();
        // Several tests need real keyboard focus inside the window, which a widget gets only in an
        // active window.
        window.activateWindow();
        editor->show();
        pump();
        return editor;
    }

    std::string itemId;
    QWidget window;
    // Null while nothing is mounted; mount and TearDown both rely on that, since deleting a null
    // pointer does nothing.
    RequestEditor* editor = nullptr;
};

// ---- marks, counts and the live line ----

TEST(RequestEditorLogic, TabMarksFollowTheRequest) {
    // The path name id counts once although it appears twice, and the empty piece between the two
    // ampersands counts nothing: id, a and b make 3.
    EXPECT_EQ(queryParamCount("http://h/users/:id/x/:id?a=1&&b="), 3);
    EXPECT_EQ(queryParamCount("http://h/x?"), 0);
    EXPECT_EQ(queryParamCount("http://h/x? & "), 0);
    // A colon after the "?" belongs to a value, so only the path name a and the query key x count.
    EXPECT_EQ(queryParamCount("http://h/:a?x=:b"), 2);

    RequestData r;
    // Only A counts: B is disabled and the last row has no key.
    r.headers = {KeyValue{"A", "1"}, KeyValue{"B", "2", true}, KeyValue{"", "3"}};
    EXPECT_EQ(editorTabMark(r, 2).count, 1);
    r.headers.clear();
    EXPECT_EQ(editorTabMark(r, 2).count, 0);
    // The dot on the body tab follows the mode and not the text, so text kept under mode "none"
    // shows no dot.
    r.body.mode = "raw";
    EXPECT_TRUE(editorTabMark(r, 3).dot);
    r.body.mode = "none";
    r.body.raw = "text kept";
    EXPECT_FALSE(editorTabMark(r, 3).dot);
    // A script made only of white space counts as no script. The pre-request text stays blank
    // below, so the test script alone is enough to light the dot.
    r.preRequest = "  \n\t\n";
    EXPECT_FALSE(editorTabMark(r, 5).dot);
    r.test = "pm.test()";
    EXPECT_TRUE(editorTabMark(r, 5).dot);
    // One rule of the three counts: the second has no subject and the third carries the flag at
    // its end.
    r.asserts = {AssertRule{"status", "equals", "200"}, AssertRule{"", "equals", ""},
                 AssertRule{"body", "contains", "x", true}};
    EXPECT_EQ(editorTabMark(r, 4).count, 1);
    EXPECT_EQ(editorTabMark(r, 0).label, "Params");
    r.mcp = McpData{};
    EXPECT_EQ(editorTabMark(r, 0).label, "MCP");
    // The MCP data is still set here, so the label also shows that gRPC wins when a request
    // carries both.
    r.grpc = GrpcData{};
    // This path name would count as one parameter on an HTTP request, which makes the zero below
    // meaningful.
    r.url = "http://h/:a";
    EXPECT_EQ(editorTabMark(r, 0).label, "gRPC");
    EXPECT_EQ(editorTabMark(r, 0).count, 0);  // gRPC and MCP show no count
}

namespace {

// Rows written compactly for comparisons: "key=value", "!" before a disabled row, "#text" after
// a described one.
std::string queryRowsText(const std::vector<KeyValue>& rows) {
    // Rows become one string so that a single comparison covers order, flags and descriptions. A
    // disabled row b with value 2 and description off reads "!b=2#off", a row without a key reads
    // "=orphan", and an empty list gives an empty string.
    std::string out;
    for (const KeyValue& r : rows) {
        if (!out.empty()) out += " ";
        out += (r.disabled ? "!" : "") + r.key + "=" + r.value + (r.description.empty() ? "" : "#" + r.description);
    }
    return out;
}

}  // namespace

TEST(RequestEditorLogic, QueryRowsAndUrlRoundTrip) {
    // In "e==x=y" the key is e and the value is "=x=y", so the compact form looks just like the
    // input. A piece without "=", such as a, prints as "a=" with an empty value, and "=v" still
    // makes a row with an empty key.
    struct Case {
        const char* url;
        const char* rows;
    };
    // Nothing is decoded; empty pieces give no row; the key ends at the first "=".
    for (const Case& c : {Case{"http://h/x?a&b=2", "a= b=2"}, Case{"http://h/x?a=1&&b=", "a=1 b="},
                          Case{"http://h/x?q=a%20b&e==x=y", "q=a%20b e==x=y"}, Case{"http://h/x?", ""},
                          Case{"http://h/x", ""}, Case{"http://h/x?=v", "=v"}})
        EXPECT_EQ(queryRowsText(parseQueryRows(c.url)), c.rows) << c.url;
    // The base ends at the first "?"; a later one is part of the query.
    EXPECT_EQ(urlBase("http://h/x?a=1?b"), "http://h/x");

    std::vector<KeyValue> rows = parseQueryRows("http://h/x?a&b=2");
    rows[1].value = "3";
    // The round trip is not letter for letter: the bare piece "a" comes back as "a=".
    EXPECT_EQ(urlWithQuery("http://h/x", rows), "http://h/x?a=&b=3");
    // Two different reasons to leave a row out of the URL: the first row is now disabled, the
    // second has no key.
    rows[0].disabled = true;
    rows[1].key.clear();
    // No row left for the URL: no "?" either.
    EXPECT_EQ(urlWithQuery("http://h/x", rows), "http://h/x");
}

// A URL cannot carry disabled rows, rows without a key or descriptions. The merge takes the
// enabled rows from the URL and puts the rest back from the kept rows.
TEST(RequestEditorLogic, KeptQueryRowsSurviveTheNextParse) {
    const auto kv = [](std::string key, std::string value, bool disabled = false, std::string description = {}) {
        return KeyValue{.key = std::move(key), .value = std::move(value), .disabled = disabled,
                        .description = std::move(description)};
    };
    struct Case {
        const char* name;
        const char* url;
        std::vector<KeyValue> kept;
        const char* rows;
    };
    // In the third case the URL gives a=9 and c=3. Row a takes the new value but keeps "first", b
    // is absent from the URL yet stays between its neighbours because it is disabled, and c keeps
    // "third". In the fourth case a is dropped, since an enabled row missing from the URL was
    // removed there. In the fifth, b=2 matches the disabled row and turns it on, where a plain
    // append would list b twice.
    const Case cases[] = {
        {"nothing kept", "h?a=1&b=2", {}, "a=1 b=2"},
        {"the URL still says what the rows say", "h?a=1&c=3",
         {kv("a", "1", false, "first"), kv("b", "2", true), kv("", "orphan"), kv("c", "3")},
         "a=1#first !b=2 =orphan c=3"},
        {"a value edited in the URL keeps descriptions and the disabled row's place", "h?a=9&c=3",
         {kv("a", "1", false, "first"), kv("b", "2", true, "off"), kv("c", "3", false, "third")},
         "a=9#first !b=2#off c=3#third"},
        {"a row removed in the URL", "h?c=3", {kv("a", "1"), kv("b", "2", true), kv("c", "3")}, "!b=2 c=3"},
        {"a disabled row typed again into the URL is enabled once", "h?a=1&b=2",
         {kv("a", "1"), kv("b", "2", true)}, "a=1 b=2"},
        {"an empty URL keeps disabled rows", "h", {kv("a", "1", true)}, "!a=1"},
    };
    for (const Case& c : cases) EXPECT_EQ(queryRowsText(mergeQueryRows(parseQueryRows(c.url), c.kept)), c.rows) << c.name;
}

TEST(RequestEditorLogic, PathVariablesFollowTheUrl) {
    using Names = std::vector<std::string>;
    // The search stops at the "?", so :q in the query is not a path variable.
    EXPECT_EQ(HttpService::pathParamNames("http://h/users/:id/orders/:orderId?x=/:q"), (Names{"id", "orderId"}));
    // A name may not start with a digit, the colon must open a path segment, and a repeated name
    // is listed once. That rules out :1x and b:c and leaves a single _ok.
    EXPECT_EQ(HttpService::pathParamNames("http://h/a/:1x/b:c/:_ok/:_ok"), (Names{"_ok"}));
    std::vector<KeyValue> vars{KeyValue{.key = "id", .value = "7"}, KeyValue{.key = "orderId", .value = "99"}};
    // Renaming :orderId to :oid keeps id's value, drops orderId's and adds an empty oid.
    const auto renamed = syncedPathVars(vars, {"id", "oid"});
    ASSERT_TRUE(renamed);
    EXPECT_EQ(queryRowsText(*renamed), "id=7 oid=");
    // A result without a value means the rows already match the names, so there is nothing to
    // store.
    EXPECT_FALSE(syncedPathVars(vars, {"id", "orderId"}));
    // Here a value does come back, holding an empty list: removing every name from the URL is a
    // change, unlike the case above.
    EXPECT_EQ(queryRowsText(*syncedPathVars(vars, {})), "");
}

TEST(RequestEditorLogic, LiveSendLine) {
    // The arguments are milliseconds and bytes, with 1024 bytes to the KB. 600 bytes is about 0.59
    // KB and shows as 1 KB; 2000000 / 1048576 is about 1.907 and shows as 1.9 MB. With no bytes
    // yet the size is left out.
    EXPECT_EQ(liveSendText(1200, 600), "1.2s · 1 KB");
    EXPECT_EQ(liveSendText(0, 2000000), "0.0s · 1.9 MB");
    EXPECT_EQ(liveSendText(1200, 0), "1.2s");
    EXPECT_EQ(liveSendText(100, 1048576), "0.1s · 1.0 MB");
}

TEST(RequestEditorLogic, ValueCardPlacement) {
    // The last argument of each call is the card's height. The first case expects 100 + 20 + 6 =
    // 126, so the lower edge is top plus height and not QRect::bottom(), which would be 119.
    const QSize window(1000, 700);
    // Room below: 6 px under the anchor.
    EXPECT_EQ(valueCardPosition(QRect(100, 100, 50, 20), window, 200), QPoint(100, 126));
    // Too low for 226 px below and the top more than 234 px down: above the anchor.
    EXPECT_EQ(valueCardPosition(QRect(100, 600, 50, 20), window, 200), QPoint(100, 394));
    // Too low, but the top within 234 px of the window's top: below, even overflowing.
    const QSize shortWindow(1000, 300);
    // The two anchors sit on either side of the limit. A top of 234 stays below at 234 + 20 + 6 =
    // 260, though the card then ends at 460 in a 300 px window; a top of 235 flips above to 29.
    EXPECT_EQ(valueCardPosition(QRect(100, 234, 50, 20), shortWindow, 200).y(), 260);
    EXPECT_EQ(valueCardPosition(QRect(100, 235, 50, 20), shortWindow, 200).y(), 235 - 6 - 200);
    // Left edge kept inside the window.
    EXPECT_EQ(valueCardPosition(QRect(900, 100, 50, 20), window, 200).x(), 1000 - 388);
    EXPECT_EQ(valueCardPosition(QRect(-40, 100, 50, 20), window, 200).x(), 8);
}

// ---- the frame ----

TEST_F(RequestEditorTest, StoredPageIsClampedAndSelectionRemembered) {
    // The explicit this is needed: the new variable is already in scope in its own initializer and
    // hides the fixture's method of the same name.
    auto tab = this->tab(itemId);
    // Set before mounting, because the editor takes its first page from the tab. The seven pages
    // run from 0 to 6, so -3 opens page 0 and 9 opens page 6.
    tab->editorSection = -3;
    mount(tab);
    EXPECT_EQ(editor->tabs()->index(), 0);
    tab->editorSection = 9;
    mount(tab);
    EXPECT_EQ(editor->tabs()->index(), 6);
    EXPECT_EQ(editor->currentPage()->objectName(), "requestPage-Docs");
    // Choosing a tab writes the index back to the request tab, which is how the choice outlives
    // this editor.
    editor->tabs()->setIndex(2);
    EXPECT_EQ(tab->editorSection, 2);
    EXPECT_EQ(editor->currentPage()->objectName(), "requestPage-Headers");
}

TEST_F(RequestEditorTest, TabRowCountsFollowEveryEdit) {
    auto tab = this->tab(itemId);
    mount(tab);
    EXPECT_EQ(editor->tabRow()->count(0), 0);
    tab->request.url = "{{host}}/ping?a=1&b=2";
    // Writing to the request directly tells nobody; markDirty announces the change. The count is
    // read with no pump in between, so the tab row must update within that call.
    tab->markDirty();
    EXPECT_EQ(editor->tabRow()->count(0), 2);
    EXPECT_EQ(editor->tabRow()->pillRects().size(), 7u);
}

TEST_F(RequestEditorTest, ShortEditorScrollsAtTheMinimumHeight) {
    auto tab = this->tab(itemId);
    // 178 and 179 lie on either side of the minimum height. One pixel short, the frame keeps its
    // minimum and the scroll area gets a range; at 179 the range is gone, and above that the frame
    // grows with the editor.
    mount(tab, 900, 178);
    EXPECT_EQ(editor->frame()->height(), kEditorMinHeight);
    EXPECT_GT(editor->scroller()->verticalScrollBar()->maximum(), 0);
    editor->resize(900, 179);
    pump();
    EXPECT_EQ(editor->scroller()->verticalScrollBar()->maximum(), 0);
    editor->resize(900, 400);
    pump();
    EXPECT_EQ(editor->frame()->height(), 400);
}

TEST_F(RequestEditorTest, DraftTabsOfferSaveToCollection) {
    // The hook is static and so shared by every Breadcrumbs. An empty function is enough because
    // the test never presses the button, and it is set back to null at the end so that later tests
    // don't inherit it.
    Breadcrumbs::saveDraftFlow = [](QWidget*, std::shared_ptr<RequestTab>) {};
    auto tab = this->tab(itemId);
    mount(tab);
    EXPECT_FALSE(editor->breadcrumbs()->hasSaveDraftButton());
    EXPECT_EQ(editor->breadcrumbs()->pathNames(), QStringList{QString::fromStdString(collection.name)});
    // The draft item has to exist before the tab, which is built with that item's id.
    test::AppStateAccess::draftsCollection(state).items.push_back(Item::newRequest("Draft", RequestData{}));
    auto draft = std::make_shared<RequestTab>(state, AppState::kDraftsCollectionId,
                                              state.draftsCollection().items.back().id, RequestData{});
    // Being in the tab list also means that TearDown disposes this tab.
    state.tabsState().append(draft);
    mount(draft);
    EXPECT_TRUE(editor->breadcrumbs()->hasSaveDraftButton());
    Breadcrumbs::saveDraftFlow = nullptr;
}

// ---- the URL bar ----

TEST_F(RequestEditorTest, UnknownMethodShowsGetUntilOneIsPicked) {
    auto tab = this->tab(itemId);
    tab->request.method = "PROPFIND";
    mount(tab);
    EXPECT_EQ(editor->urlBar()->shownMethodText(), "GET");
    EXPECT_EQ(tab->request.method, "PROPFIND");
    // GET is already what the bar shows, yet picking it must still change the request: the choice
    // counts against the stored PROPFIND and not against the shown text.
    editor->urlBar()->pickMethod("GET");
    EXPECT_EQ(tab->request.method, "GET");
    EXPECT_TRUE(tab->dirty());
}

TEST_F(RequestEditorTest, GrpcAndMcpRequestsNameTheirKindAndShowTheirOwnExample) {
    struct Case {
        const char* what;
        std::function<void(RequestData&)> make;
        QString method;
        QString example;
    };
    // An MCP request has two examples because its URL field holds a command line for stdio and an
    // endpoint address for http.
    const std::vector<Case> cases = {
        {"http", [](RequestData&) {}, "GET", "https://api.example.com/{{route}}"},
        {"grpc", [](RequestData& r) { r.method = "GRPC"; r.grpc = GrpcData{}; }, "gRPC", "grpc.example.com:443"},
        {"mcp stdio", [](RequestData& r) { r.method = "MCP"; r.mcp = McpData{}; }, "MCP",
         "npx -y @modelcontextprotocol/server-everything"},
        {"mcp http", [](RequestData& r) { r.method = "MCP"; r.mcp = McpData{}; r.mcp->transport = "http"; }, "MCP",
         "https://tools.example.com/mcp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto tab = this->tab(itemId);
        tab->request.url.clear();
        c.make(tab->request);
        mount(tab);
        EXPECT_EQ(editor->urlBar()->shownMethodText(), c.method);
        // In this table only the plain HTTP case shows "GET", so that text stands for "is HTTP"
        // here and in the check for the cURL hint.
        EXPECT_EQ(editor->urlBar()->methodPickable(), c.method == "GET") << "only HTTP has methods to pick";
        EXPECT_EQ(editor->urlBar()->displayText(), c.example);
        EXPECT_TRUE(editor->urlBar()->placeholderText(true).startsWith(c.example));
        EXPECT_EQ(editor->urlBar()->placeholderText(true).contains("cURL"), c.method == "GET");
    }
    // Switching an MCP request to HTTP shows the endpoint example at once.
    auto tab = this->tab(itemId);
    tab->request.url.clear();
    tab->request.mcp = McpData{};
    mount(tab);
    tab->request.mcp->transport = "http";
    tab->markDirty();
    EXPECT_EQ(editor->urlBar()->displayText(), "https://tools.example.com/mcp");
}

TEST_F(RequestEditorTest, NarrowBarShowsTheIconOnlySendButton) {
    EXPECT_TRUE(sendButtonCompact(499));
    EXPECT_FALSE(sendButtonCompact(500));
    auto tab = this->tab(itemId);
    // The limit applies to the bar's width, so the editor is made wider by both side margins. The
    // asserts on 499 and 500 stop the test if the layout gives the bar another width, since the
    // button checks would then mean nothing.
    mount(tab, 499 + 2 * kUrlBarMargin);
    ASSERT_EQ(editor->urlBar()->width(), 499);
    EXPECT_TRUE(editor->urlBar()->sendButton()->compact());
    EXPECT_EQ(editor->urlBar()->sendButton()->width(), 48);
    editor->resize(500 + 2 * kUrlBarMargin, 500);
    pump();
    ASSERT_EQ(editor->urlBar()->width(), 500);
    EXPECT_FALSE(editor->urlBar()->sendButton()->compact());
    EXPECT_GE(editor->urlBar()->sendButton()->width(), 112);
}

TEST_F(RequestEditorTest, FocusUrlSignalEditsWithTheWholeUrlSelected) {
    auto tab = this->tab(itemId);
    mount(tab);
    EXPECT_FALSE(editor->urlBar()->editing());
    EXPECT_EQ(editor->urlBar()->displayText(), "{{host}}/ping");
    tab->requestFocusUrl();
    pump();
    EXPECT_TRUE(editor->urlBar()->editing());
    EXPECT_EQ(editor->urlBar()->field()->textCursor().selectedText(), "{{host}}/ping");
}

TEST_F(RequestEditorTest, PastedCurlReplacesTheRequestAndUndoBringsItBack) {
    auto tab = this->tab(itemId);
    // A header that the command does not mention: it must disappear on import, which replaces and
    // does not merge, and come back with undo.
    tab->request.headers = {KeyValue{"Keep", "me"}};
    mount(tab);
    editor->urlBar()->startEditing(true);
    pump();
    QApplication::clipboard()->setText("curl -X POST -H 'X-A: 1' -u bob:pw http://a.test/items");
    editor->urlBar()->field()->paste();
    EXPECT_EQ(tab->request.method, "POST");
    EXPECT_EQ(tab->request.url, "http://a.test/items");
    // Still one header: the -u option becomes basic auth on the request and adds no header row.
    ASSERT_EQ(tab->request.headers.size(), 1u);
    EXPECT_EQ(tab->request.headers[0].key, "X-A");
    EXPECT_EQ(tab->request.auth.type, "basic");
    EXPECT_FALSE(editor->urlBar()->editing());
    ToastView* t = currentToast();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->message(), "cURL imported");
    ASSERT_TRUE(t->hasAction());
    // The toast's action is the undo. It restores the request as a whole, including the auth type
    // that was never set by this test.
    QTest::mouseClick(t->actionButton(), Qt::LeftButton);
    pump();
    EXPECT_EQ(tab->request.method, "GET");
    EXPECT_EQ(tab->request.url, "{{host}}/ping");
    ASSERT_EQ(tab->request.headers.size(), 1u);
    EXPECT_EQ(tab->request.headers[0].key, "Keep");
    EXPECT_EQ(tab->request.auth.type, "inherit");
}

TEST_F(RequestEditorTest, PastedCurlKeepsItsLinesAndAFileItCannotReadIsSaid) {
    auto tab = this->tab(itemId);
    mount(tab);
    editor->urlBar()->startEditing(true);
    pump();
    // The field is one line, but the command's line breaks still mean what they meant in bash.
    QApplication::clipboard()->setText("curl http://a.test/notes \\\n  -H 'Content-Type: text/plain' \\\n"
                                       "  --data-binary 'line 1\nline 2'");
    editor->urlBar()->field()->paste();
    // The command names no method; --data-binary makes it a POST, as in curl itself.
    EXPECT_EQ(tab->request.method, "POST");
    EXPECT_EQ(tab->request.url, "http://a.test/notes");
    // The backslash line ends only join the command, while the line break inside the quotes is
    // part of the body.
    EXPECT_EQ(tab->request.body.raw, "line 1\nline 2");

    // The successful paste ended editing, so the field has to be opened again.
    editor->urlBar()->startEditing(true);
    pump();
    // A body file that can't be read refuses the whole import, so even the URL, which could be
    // read from the command, is not taken.
    QApplication::clipboard()->setText("curl -d @/nonexistent/tolvex-body.json http://b.test/x");
    editor->urlBar()->field()->paste();
    EXPECT_EQ(tab->request.url, "http://a.test/notes") << "nothing changes";
    ToastView* t = currentToast();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->message().toStdString(),
              "cURL not imported: Couldn't read the file \"/nonexistent/tolvex-body.json\" for -d: No such file or directory");
}

TEST_F(RequestEditorTest, TypedCurlIsTakenOnEnterNeverFromAPrefix) {
    auto tab = this->tab(itemId);
    mount(tab);
    // Passing true selects the whole URL, so the first typed character replaces it and the stored
    // text below is exactly what was typed.
    editor->urlBar()->startEditing(true);
    pump();
    VarLineEdit* field = editor->urlBar()->field();
    ASSERT_TRUE(field->hasFocus());
    // "curl http://a" already parses, but a command being typed is not taken yet.
    QTest::keyClicks(field, "curl http://a.test/x -X PUT");
    // Each keystroke is stored as the plain URL; only Enter reads the text as a command and
    // changes the method.
    EXPECT_EQ(tab->request.url, "curl http://a.test/x -X PUT");
    EXPECT_EQ(tab->request.method, "GET");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(tab->request.method, "PUT");
    EXPECT_EQ(tab->request.url, "http://a.test/x");
    ASSERT_NE(currentToast(), nullptr);
    // Undo gives back the request from before the command was typed, not the half-typed text.
    QTest::mouseClick(currentToast()->actionButton(), Qt::LeftButton);
    EXPECT_EQ(tab->request.url, "{{host}}/ping");
    EXPECT_EQ(tab->request.method, "GET");
}

TEST_F(RequestEditorTest, UrlCompletionOffersVariablesAndStoresTheCompletedText) {
    auto tab = this->tab(itemId);
    mount(tab);
    editor->urlBar()->startEditing(true);
    pump();
    VarLineEdit* field = editor->urlBar()->field();
    VarCompletionList* list = editor->urlBar()->completion();
    QTest::keyClicks(field, "curl http://{{");
    ASSERT_TRUE(list->isOpen());
    EXPECT_EQ(list->suggestions().size(), 2u);  // host and blank
    // The filter ignores the blank after the braces and the letter's case, so " H" matches host
    // and leaves blank out.
    QTest::keyClicks(field, " H");
    ASSERT_TRUE(list->isOpen());
    ASSERT_EQ(list->suggestions().size(), 1u);
    EXPECT_EQ(list->suggestions()[0].name, "host");
    QTest::keyClick(field, Qt::Key_Up);  // wraps to the last (and only) entry
    EXPECT_EQ(list->highlighted(), 0);
    // While the list is open, Enter picks the entry and is not the Enter that would import a curl
    // command. The typed H is replaced by host, the closing braces are added and the blank stays.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(list->isOpen());
    EXPECT_EQ(field->text(), "curl http://{{ host}}");
    // Inserted by completion: stored as the URL, not read as a command.
    EXPECT_EQ(tab->request.url, "curl http://{{ host}}");
    EXPECT_EQ(tab->request.method, "GET");
}

TEST_F(RequestEditorTest, CompletionHighlightWrapsBothWays) {
    auto tab = this->tab(itemId);
    mount(tab);
    editor->urlBar()->startEditing(true);
    pump();
    VarLineEdit* field = editor->urlBar()->field();
    VarCompletionList* list = editor->urlBar()->completion();
    QTest::keyClicks(field, "{{");
    ASSERT_EQ(list->suggestions().size(), 2u);
    // The highlight starts at 0, so Up wraps to 1, the last of two entries, and Down wraps back to
    // 0.
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(list->highlighted(), 1);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(list->highlighted(), 0);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(list->isOpen());
    EXPECT_EQ(list->view()->height(), 2 * 26 + 10);
}

// ---- reference colouring ----

TEST_F(RequestEditorTest, ReferencesAreColouredByTheirVariablesState) {
    const RefColours colours{QColor(Qt::red), QColor(0xF5, 0x9E, 0x0B), QColor(Qt::blue)};
    const Collection& c = liveCollection();
    auto stateOf = [this, &c](const std::string& name) { return state.varState(c, name); };
    // Five brace groups but three formats: {{}} has no name and {{a{b}} has a brace inside the
    // name, so neither is a reference. The name blank comes out without its surrounding spaces.
    const auto formats = referenceFormats("{{host}}/{{ blank }}/{{nope}}/{{}}/{{a{b}}", stateOf, colours);
    ASSERT_EQ(formats.size(), 3u);
    EXPECT_EQ(formats[0].colour, colours.ok);
    EXPECT_EQ(formats[1].name, "blank");
    EXPECT_EQ(formats[1].colour, colours.empty);
    EXPECT_EQ(formats[2].colour, colours.missing);
    // Without a lookup function nothing can be called missing, so even an unknown name gets the ok
    // colour.
    for (const RefFormat& f : referenceFormats("{{nope}}", nullptr, colours)) EXPECT_EQ(f.colour, colours.ok);

    // The same colours in the URL field and on the display's chips.
    auto tab = this->tab(itemId);
    tab->request.url = "{{nope}}/{{host}}";
    mount(tab);
    const RefColours theme = refColoursFor(editor);
    auto* display = editor->findChild<VarRefText*>();
    ASSERT_NE(display, nullptr);
    const auto chips = display->chips();
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[0].colour, theme.missing);
    EXPECT_EQ(chips[1].colour, theme.ok);
    editor->urlBar()->startEditing();
    pump();
    // The colours are read from the block's layout, where they lie over the text without becoming
    // part of the document's own formatting.
    const auto layoutFormats = editor->urlBar()->field()->document()->firstBlock().layout()->formats();
    ASSERT_EQ(layoutFormats.size(), 2);
    EXPECT_EQ(layoutFormats[0].format.foreground().color(), theme.missing);
    // "{{nope}}" takes positions 0 to 7 and the slash position 8, so the second reference starts
    // at 9.
    EXPECT_EQ(layoutFormats[1].start, 9);
    EXPECT_EQ(layoutFormats[1].format.foreground().color(), theme.ok);
}

// ---- the value card ----

TEST_F(RequestEditorTest, ChipHoverOpensOneCardPerReference) {
    auto tab = this->tab(itemId);
    mount(tab);
    auto* display = editor->findChild<VarRefText*>();
    ASSERT_NE(display, nullptr);
    const QPoint onChip = display->chips().at(0).box.center().toPoint();
    // The pointer comes from elsewhere: a move to where it already is would be no move at all.
    QTest::mouseMove(display, QPoint(display->width() - 1, display->height() - 1));
    QTest::mouseMove(display, onChip);
    EXPECT_EQ(VarValueCard::current(), nullptr);
    // The move alone opens nothing; the card appears once the clock has passed the hover delay.
    clock.advance(VarRefText::kHoverDelayMs);
    VarValueCard* card = VarValueCard::current();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->name(), "host");
    EXPECT_EQ(card->sourceText(), "environment · dev");
    EXPECT_FALSE(card->addToShown());
    EXPECT_TRUE(card->openEditorShown());
    // The same reference again keeps the card and its field.
    card->setValueText("edited");
    // The rectangle differs on purpose: the same reference name is what keeps the card, and with
    // it the text being edited.
    VarValueCard::show(QRect(0, 0, 10, 10), collection.id, editor, "host");
    EXPECT_EQ(VarValueCard::current(), card);
    EXPECT_EQ(card->valueText(), "edited");
    // Leaving closes it after the grace period unless its field has focus.
    VarValueCard::scheduleHide();
    EXPECT_TRUE(card->hidePending());
    // Focus arrives after the countdown has begun and must still keep the card open once the delay
    // runs out.
    card->valueField()->setFocus();
    pump();
    clock.advance(VarValueCard::kHideDelayMs);
    EXPECT_EQ(VarValueCard::current(), card);
}

TEST_F(RequestEditorTest, CardSavesAfterAPauseOrOnClosing) {
    auto tab = this->tab(itemId);
    mount(tab);
    ASSERT_TRUE(test::runTask(state.saveVault({{"apiKey", "old"}})));
    // The "vault:" prefix sends the lookup to the vault; the card names that source and shows the
    // value saved just above.
    VarValueCard::show(QRect(10, 10, 50, 20), collection.id, editor, "vault:apiKey");
    VarValueCard* card = VarValueCard::current();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->sourceText(), "vault");
    EXPECT_EQ(card->valueText(), "old");
    card->setValueText("new1");
    // One millisecond short of the pause nothing is saved yet; the single step further down
    // completes it.
    clock.advance(VarValueCard::kSaveDelayMs - 1);
    EXPECT_EQ(state.vault().at("apiKey"), "old");
    // The counter is read before the step that starts the save, so the wait below cannot miss the
    // change. The vault's value in memory is already new when the step returns, while the count
    // rises later.
    auto written = state.envState().changeCount();
    clock.advance(1);
    EXPECT_EQ(state.vault().at("apiKey"), "new1");
    // The keychain write finishes before the state goes away.
    ASSERT_TRUE(test::waitUntil([&] { return state.envState().changeCount() > written; }));
    // Escape within the pause still saves.
    card->setValueText("new2");
    written = state.envState().changeCount();
    QTest::keyClick(card->valueField(), Qt::Key_Escape);
    EXPECT_EQ(VarValueCard::current(), nullptr);
    EXPECT_EQ(state.vault().at("apiKey"), "new2");
    ASSERT_TRUE(test::waitUntil([&] { return state.envState().changeCount() > written; }));
}

TEST_F(RequestEditorTest, VaultChoiceNeverWritesTheSecretIntoSharedFiles) {
    auto tab = this->tab(itemId);
    mount(tab);
    VarValueCard::show(QRect(10, 10, 50, 20), collection.id, editor, "newSecret");
    VarValueCard* card = VarValueCard::current();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->sourceText(), "new variable");
    EXPECT_TRUE(card->addToShown());
    // The environment is the default place because one is selected; another test covers the case
    // with none.
    EXPECT_EQ(card->createIn(), "environment");
    EXPECT_EQ(card->hintText(), "not set — type to create it");
    // blank resolves to an empty string, so only the x is left.
    card->setValueText("{{blank}}x");
    EXPECT_EQ(card->resolvedText(), "→ resolves to: x");
    // The clock has not moved since the first text was set, so its save pause has not run out when
    // the target changes to the vault.
    card->setCreateIn("vault");
    card->setValueText("s3cr3t-value");
    // The count is taken before the pause runs out, and the checks wait for it to rise, so they
    // look at memory and disk after the save and not before it.
    const auto written = state.envState().changeCount();
    clock.advance(VarValueCard::kSaveDelayMs);
    ASSERT_TRUE(test::waitUntil([&] { return state.envState().changeCount() > written; }));
    EXPECT_EQ(state.vault().at("newSecret"), "s3cr3t-value");
    for (const EnvVar& v : state.envState().selected()->values) EXPECT_NE(v.value, "s3cr3t-value");
    for (const EnvVar& v : state.envState().globals) EXPECT_NE(v.value, "s3cr3t-value");
    // Nothing under the workspace folder holds it.
    QDirIterator it(QString::fromStdString(root.path()), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const std::string path = it.next().toStdString();
        EXPECT_EQ(readFileText(path).value_or("").find("s3cr3t-value"), std::string::npos) << path;
    }
}

TEST_F(RequestEditorTest, WithoutAnEnvironmentNewVariablesDefaultToGlobals) {
    // The selection is cleared directly in the state, so the listeners have to be told by hand.
    state.envState().selectedId.reset();
    state.envState().notifyListeners();
    auto tab = this->tab(itemId);
    mount(tab);
    VarValueCard::show(QRect(10, 10, 50, 20), collection.id, editor, "other");
    VarValueCard* card = VarValueCard::current();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->createIn(), "globals");
    auto* seg = card->findChild<DsSegmentedBase*>(QStringLiteral("cardCreateIn"));
    ASSERT_NE(seg, nullptr);
    // The index is a position among the choices on offer. With no environment selected that choice
    // is absent, which puts Globals at 1.
    EXPECT_EQ(seg->currentIndex(), 1);  // Collection, Globals, Vault
    EXPECT_FALSE(card->openEditorShown());
}

TEST_F(RequestEditorTest, FieldHoverOpensTheCardOnlyWithoutFocus) {
    auto tab = this->tab(itemId);
    mount(tab);
    // A field of its own, outside the editor and owned by the window. At y 600 it lies below the
    // editor's 500 px, so the two do not overlap.
    auto* field = new VarTextField(VarTextField::Inputs{.text = "x {{nope}} y", .collectionId = collection.id}, &window);
    field->setGeometry(10, 600, 400, 30);
    field->show();
    pump();
    VarLineEdit* e = field->edit();
    EXPECT_EQ(e->document()->firstBlock().layout()->formats().at(0).format.foreground().color(),
              refColoursFor(e).missing);
    QTextCursor c = e->textCursor();
    // In "x {{nope}} y" position 5 falls between the n and the o, so the cursor rectangle there
    // gives a point well inside the reference.
    c.setPosition(5);
    const QPoint onRef = e->cursorRect(c).center();
    auto moveTo = [e](QPoint p) {
        // The event is built by hand and sent to the viewport, which is the part of a text edit
        // that receives mouse events; its position is in the viewport's coordinates.
        QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(e->viewport()->mapToGlobal(p)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(e->viewport(), &move);
    };
    moveTo(onRef);
    clock.advance(VarLineEdit::kHoverDelayMs - 1);
    EXPECT_EQ(VarValueCard::current(), nullptr);
    clock.advance(1);
    ASSERT_NE(VarValueCard::current(), nullptr);
    EXPECT_EQ(VarValueCard::current()->name(), "nope");
    VarValueCard::hideNow();
    pump();
    e->setFocus();
    pump();
    ASSERT_TRUE(e->hasFocus());
    // Moving off the reference first makes the next move a new arrival, so a missing card can be
    // put down to the focus.
    moveTo(QPoint(1, 1));
    moveTo(onRef);
    clock.advance(VarLineEdit::kHoverDelayMs);
    EXPECT_EQ(VarValueCard::current(), nullptr);
}

// ---- sending ----

TEST_F(RequestEditorTest, SendFromTheUrlBarPutsTheResultOnTheTab) {
    auto tab = this->tab(itemId);
    mount(tab);
    SendButton* send = editor->urlBar()->sendButton();
    EXPECT_EQ(send->label(), "Send");
    send->tap();
    // Checked with no pump in between: the tap itself must put the tab into the sending state.
    ASSERT_TRUE(tab->sending);
    EXPECT_EQ(send->label(), "Stop");
    EXPECT_TRUE(editor->urlBar()->liveInfo()->isVisibleTo(editor));
    clock.advance(1200);
    // Only the start is compared, because a size follows the time once bytes have arrived.
    EXPECT_TRUE(editor->urlBar()->liveInfo()->text().startsWith("1.2s"));
    // The reply comes from a real server, so this waits in real time; advancing the clock would
    // not bring it.
    ASSERT_TRUE(test::waitUntil([&] { return !tab->sending; }));
    ASSERT_TRUE(tab->result);
    EXPECT_EQ(tab->result->statusCode, 200);
    // The prepared request holds the URL after {{host}} was replaced.
    EXPECT_EQ(tab->prepared->url, server.url("/ping"));
    pump();
    EXPECT_EQ(send->label(), "Send");
    EXPECT_FALSE(editor->urlBar()->liveInfo()->isVisibleTo(editor));
}

TEST_F(RequestEditorTest, SendChordFromTheUrlFieldAndStop) {
    // The send chord is the window's: its key handling runs the guarded send of the active tab.
    const ShellServices services = defaultShellServices(state);
    ShellKeys keys(&window, state, services);
    auto tab = this->tab(itemId);
    mount(tab);
    editor->urlBar()->startEditing();
    pump();
    // With Ctrl held, Return sends the request from inside the field, without editing having to
    // end first.
    QTest::keyClick(editor->urlBar()->field(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(tab->sending);
    editor->urlBar()->sendButton()->tap();  // Stop
    // The test asks only that sending ends, not how, since the loopback reply may arrive around
    // the same time as the stop.
    ASSERT_TRUE(test::waitUntil([&] { return !tab->sending; }));
    pump();
    EXPECT_EQ(editor->urlBar()->sendButton()->label(), "Send");
}

// ---- pictures for a person to look at (with TOLVEX_SHOTS_DIR set) ----

TEST_F(RequestEditorTest, Shots) {
    installAppFonts();
    auto tab = this->tab(itemId);
    // One URL with all three reference states: host has a value, nope is not defined and blank is
    // empty.
    tab->request.url = "{{host}}/ping?limit=10&page={{nope}}&q={{blank}}";
    tab->request.headers = {KeyValue{"Accept", "application/json"}};
    tab->request.body.mode = "raw";
    tab->request.test = "pm.test('ok')";
    // Draws the window into an image and writes a PNG only if the folder variable is set. The ink
    // check runs either way, so the test still fails on an empty picture when nothing is saved.
    auto save = [this](const QString& name) {
        pump();
        QImage img(window.size(), QImage::Format_ARGB32);
        img.fill(ThemeController::instance().current().vx.surface);
        {
            // The inner block ends the painter before the image is saved and read. Drawing
            // children only leaves the surface colour filled in above as the background.
            QPainter p(&img);
            window.render(&p, {}, {}, QWidget::DrawChildren);
        }
        const QString dir = qEnvironmentVariable("TOLVEX_SHOTS_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            img.save(QDir(dir).filePath(name + QStringLiteral(".png")));
        }
        // Every fourth pixel in both directions is compared with the background. For 1000 by 700
        // that is 250 * 175 = 43750 samples, of which more than 100 must differ.
        int ink = 0;
        const QColor bg = ThemeController::instance().current().vx.surface;
        for (int y = 0; y < img.height(); y += 4)
            for (int x = 0; x < img.width(); x += 4) ink += img.pixelColor(x, y) != bg;
        EXPECT_GT(ink, 100) << name.toStdString();
    };
    mount(tab, 1000, 420);
    save("editor-display");
    auto* display = editor->findChild<VarRefText*>();
    ASSERT_NE(display, nullptr);
    // The card's anchor is given in window coordinates, so the chip's corner is mapped from the
    // display to the window first. Chip 0 is host, and chip 1 further down is nope.
    VarValueCard::show(QRect(display->mapTo(&window, display->chips().at(0).box.topLeft().toPoint()), QSize(60, 18)),
                       collection.id, editor, "host");
    save("editor-value-card");
    VarValueCard::hideNow();
    pump();
    VarValueCard::show(QRect(display->mapTo(&window, display->chips().at(1).box.topLeft().toPoint()), QSize(60, 18)),
                       collection.id, editor, "nope");
    save("editor-value-card-new");
    VarValueCard::hideNow();
    // Called without true, so the URL is not selected and the typed text adds to it.
    editor->urlBar()->startEditing();
    pump();
    QTest::keyClicks(editor->urlBar()->field(), "&x={{");
    save("editor-url-completion");
    QTest::keyClick(editor->urlBar()->field(), Qt::Key_Escape);
    editor->resize(520, 420);
    editor->urlBar()->sendButton()->tap();
    // Taken right after the tap and before the wait, to catch the bar while the request is
    // running.
    save("editor-narrow-sending");
    // The send has to finish before TearDown disposes the tab.
    ASSERT_TRUE(test::waitUntil([&] { return !tab->sending; }));
}

}  // namespace
}  // namespace tolvex
