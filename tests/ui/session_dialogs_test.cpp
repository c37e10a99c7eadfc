// The history, cookies and globals dialogs over a real workspace and a loopback server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "services/http/cookie_jar.h"
#include "services/http/http_service.h"
#include "state/app_state.h"
#include "state/request_tab.h"
#include "support/exec_workspace.h"
#include "support/ui_task_capture.h"
#include "ui/app_scope.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/dialogs/globals_dialog.h"
#include "ui/dialogs/session_dialogs.h"
#include "ui/panes/variables_hub.h"
#include "ui/request/var_line_edit.h"
#include "ui/request/var_text_field.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/kv_editor.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/toast.h"

using namespace tolvex;
using tolvex::test::capture;
using tolvex::test::pumpEvents;

namespace {

// Fixture for the dialogs that work on a session. Requests are sent for real to a loopback server,
// so the history and the cookie jar fill through the same state the dialogs read. A test sends
// first, opens a dialog over window, then reaches into the topmost overlay route with inTop() to
// read rows and tap buttons. Events are pumped after a tap before the result is read. The cookie
// jar and the current toast are reached without going through the window, so they are not tied to
// one test's window.
class SessionDialogsTest : public ::testing::Test, public test::ExecWorkspace {
protected:
    // The expected toast texts are English, so the language is fixed here together with the theme,
    // before SetUp() shows the window.
    SessionDialogsTest() {
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
    }
    void SetUp() override {
        // The two routes differ in status and in cookie: /login answers 200 with sid=abc123,
        // /prefs answers 404 with an empty theme cookie. The tests tell history rows apart by the
        // status and cookie lines by the value.
        server.server().Get("/login", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "sid=abc123; Path=/");
            res.set_content("ok", "text/plain");
        });
        server.server().Get("/prefs", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "theme=; Path=/");
            res.status = 404;
        });
        // Started before the requests are added, because their URLs point at this server.
        ASSERT_TRUE(server.start());
        loginId = addRequest("Login", test::getRequest(url("/login")));
        prefsId = addRequest("", test::getRequest(url("/prefs")));
        open(true);
        // The jar is a single instance shared by the whole process, so cookies from an earlier
        // test would show up as extra domains.
        CookieJar::instance().clear();
        AppScope::install(window, state);
        window.resize(1000, 700);
        window.show();
        pumpEvents();
    }
    // Order matters here. The overlays close while window and the state still exist, the pump lets
    // pending work of the closed dialogs run, and then the tabs are disposed and dropped. The
    // window member is destroyed after this body and before the inherited workspace, so the state
    // outlives the widgets that use it.
    ~SessionDialogsTest() override {
        while (OverlayRoute* r = OverlayHost::of(&window).top()) r->close();
        pumpEvents();
        for (const TabPtr& t : state.tabsState().tabs()) t->dispose();
        state.tabsState().mutableTabs().clear();
        CookieJar::instance().clear();
    }
    // Returns when the send has finished, so the caller can read the history and the cookies
    // directly afterwards.
    void sendItem(const std::string& id) {
        auto t = tab(id);
        test::runTask(state.send(t));
    }
    OverlayRoute* top() { return OverlayHost::of(&window).top(); }
    // Searches the topmost route only, at any depth. Without a name it gives the first child of
    // type T, and with no overlay open it gives null.
    template <typename T>
    T* inTop(const char* name = nullptr) {
        if (!top()) return nullptr;
        return name ? top()->findChild<T*>(QString::fromLatin1(name)) : top()->findChild<T*>();
    }
    // No toast and a toast with an empty message both read as an empty string.
    static QString toastText() {
        ToastView* t = currentToast();
        return t ? t->message() : QString();
    }
    std::string loginId;
    std::string prefsId;
    QWidget window;
};

// A status of 0 shares the red of 404 and 500, while 302 and 304 are amber and 204 is green. The
// optional parts of a row, request name and environment, bring their " · " separator with them, so
// a missing one leaves no stray dot.
TEST(HistoryRowTexts, StatusColourAndTextsFollowTheEntry) {
    struct Case {
        std::int64_t status;
        QRgb colour;
    };
    for (const Case& c : {Case{0, 0xFFEF4444}, Case{204, 0xFF22C55E}, Case{302, 0xFFF59E0B}, Case{304, 0xFFF59E0B},
                          Case{404, 0xFFEF4444}, Case{500, 0xFFEF4444}})
        EXPECT_EQ(historyStatusColour(c.status), QColor::fromRgba(c.colour)) << c.status;

    HistoryEntry e;
    e.url = "https://api.test/users";
    e.statusCode = 0;
    e.elapsedMs = 812;
    // The .120 fraction is there on purpose: the subtitle has to stop at whole seconds, 14:05:09.
    e.at = *parseDateTime("2026-03-01T14:05:09.120");
    HistoryRowTexts t = historyRowTexts(e);
    EXPECT_EQ(t.title, QStringLiteral("https://api.test/users")) << "no request name: the URL alone";
    EXPECT_EQ(t.subtitle, QStringLiteral("2026-03-01 14:05:09")) << "no environment: the time alone";
    EXPECT_EQ(t.status, QStringLiteral("0 · 812ms"));
    e.itemName = "List users";
    e.environmentName = "dev";
    // The texts are computed from the entry at the time of the call, so they are asked for again
    // after the names are set.
    t = historyRowTexts(e);
    EXPECT_EQ(t.title, QStringLiteral("List users · https://api.test/users"));
    EXPECT_EQ(t.subtitle, QStringLiteral("2026-03-01 14:05:09 · dev"));
}

// Login is sent before the 404 request, so row 0 must be the 404 and row 1 the 200. The 404 counts
// as an entry like any other answer.
TEST_F(SessionDialogsTest, HistoryListsNewestFirstRestoresAfterClosingAndClearsAfterTheHold) {
    sendItem(loginId);
    sendItem(prefsId);
    ASSERT_EQ(state.history().size(), 2u);
    // This task ends once the dialog is up, so it can be run to its end here; showGlobals()
    // further down ends only when its dialog closes.
    test::runTask(showHistory(&window));
    pumpEvents();
    auto* body = inTop<HistoryDialogBody>();
    ASSERT_NE(body, nullptr) << "the dialog stays open after the call returns";
    ASSERT_EQ(body->rows().size(), 2u);
    const auto statusOf = [](QWidget* row) { return row->findChild<QLabel*>(QStringLiteral("historyStatus"))->text(); };
    EXPECT_TRUE(statusOf(body->rows()[0]).startsWith(QStringLiteral("404 · "))) << "newest first";
    EXPECT_TRUE(statusOf(body->rows()[1]).startsWith(QStringLiteral("200 · ")));

    auto* restore = body->rows()[1]->findChild<DsIconButton*>(QStringLiteral("historyRestore"));
    ASSERT_NE(restore, nullptr);
    restore->tap();
    pumpEvents();
    EXPECT_EQ(top(), nullptr) << "restore closes the dialog";
    EXPECT_FALSE(toastText().isEmpty()) << "then tells what it did";

    test::runTask(showHistory(&window));
    pumpEvents();
    // The earlier body belonged to the closed dialog, so its pointer must not be used again.
    body = inTop<HistoryDialogBody>();
    auto* clear = inTop<DsButton>("historyClear");
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(clear->isVisible());
    clear->tap();
    pumpEvents();
    // The confirmation is a route of its own on top of the history, so top() now means the
    // confirmation, and after confirming it means the history again.
    auto* confirm = top()->findChild<DestructiveDialogBody*>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_FALSE(confirm->canConfirm()) << "the confirm button waits for the hold";
    // The hold is measured on the fixture's clock, so 2000 ms pass without a real wait.
    clock.advance(2000);
    pumpEvents();
    ASSERT_TRUE(confirm->canConfirm());
    confirm->tryConfirm();
    pumpEvents();
    EXPECT_TRUE(state.history().empty());
    // Comparing with the old pointer shows that the list was emptied in place and the dialog was
    // not reopened.
    ASSERT_EQ(inTop<HistoryDialogBody>(), body) << "the history dialog stays open, empty";
    EXPECT_TRUE(body->rows().empty());
    EXPECT_FALSE(clear->isVisible());
}

TEST_F(SessionDialogsTest, CookiesFromSetCookieAreGroupedAndDeletedByDomain) {
    sendItem(loginId);
    // The same server under another host name: a second domain.
    auto other = tab(prefsId);
    // The first cookie is filed under 127.0.0.1. Using localhost with the same port reaches the
    // same server but gives the jar a different host, which makes two groups out of one server.
    other->request.url = "http://localhost:" + std::to_string(server.port()) + "/prefs";
    test::runTask(state.send(other));
    test::runTask(showCookies(&window));
    pumpEvents();
    auto* body = inTop<CookiesDialogBody>();
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->domains().size(), 2u);
    EXPECT_EQ(body->domains()[0], "127.0.0.1");
    EXPECT_EQ(body->linesOf("127.0.0.1"), QStringList{QStringLiteral("sid = abc123")});
    // value(0) gives an empty string for an empty list, so a missing cookie fails the comparison
    // instead of reading out of range.
    EXPECT_EQ(body->linesOf("localhost").value(0), QStringLiteral("theme = ")) << "an empty value shows nothing after =";

    auto deletes = top()->findChildren<DsIconButton*>(QStringLiteral("cookieDomainDelete"));
    ASSERT_EQ(deletes.size(), 2);
    deletes[0]->tap();
    pumpEvents();
    ASSERT_EQ(body->domains(), std::vector<std::string>{"localhost"});
    // Asks the jar itself, since a row missing from the dialog does not prove that the cookie is
    // gone.
    EXPECT_TRUE(CookieJar::instance().cookiesFor(QUrl(QString::fromStdString(url("/")))).empty());

    auto* clearAll = inTop<DsButton>("cookiesClearAll");
    ASSERT_NE(clearAll, nullptr);
    clearAll->tap();
    pumpEvents();
    EXPECT_TRUE(body->domains().empty());
    EXPECT_FALSE(clearAll->isVisible());
    EXPECT_TRUE(CookieJar::instance().snapshot().empty());
}

TEST_F(SessionDialogsTest, GlobalsDialogCancelDropsEditsAndSaveWritesThem) {
    ASSERT_TRUE(state.saveGlobals({EnvVar{"region", "eu", true, false}, EnvVar{"old", "1", true, false}}));
    const std::string before = test::readTextFile(Storage::globalsFile(root.path()));

    // The same edits serve both passes: region becomes zone, old is removed and a blank row is
    // added, so the count goes from 2 to 1 and back to 2. The check inside is an EXPECT because
    // gtest's ASSERT macros need a function returning void.
    const auto editAll = [this] {
        auto* body = inTop<GlobalsDialogBody>();
        EXPECT_NE(body, nullptr);
        body->rows()[0]->keyField()->setText(QStringLiteral("zone"));
        body->rows()[1]->removeButton()->tap();
        inTop<DsButton>("globalsAdd")->tap();
        pumpEvents();
        return body;
    };
    // showGlobals() ends only when the dialog closes, so the task is started and watched through
    // done while the test works in the dialog. The window comes in as a parameter, which the
    // coroutine keeps in its own frame; a lambda capture would die with the temporary lambda at
    // the end of this statement.
    auto cancelled = capture([](QWidget* w) -> QCoro::Task<int> {
        co_await showGlobals(w);
        co_return 0;
    }(&window));
    pumpEvents();
    editAll();
    inTop<DsButton>("globalsCancel")->tap();
    pumpEvents();
    ASSERT_TRUE(cancelled->done);
    EXPECT_EQ(test::readTextFile(Storage::globalsFile(root.path())), before) << "Cancel writes nothing";
    // The state is checked as well as the file: the cancelled edits must not have reached the list
    // in memory either.
    ASSERT_EQ(state.globals().size(), 2u);
    EXPECT_EQ(state.globals()[0].key, "region");

    auto saved = capture([](QWidget* w) -> QCoro::Task<int> {
        co_await showGlobals(w);
        co_return 0;
    }(&window));
    pumpEvents();
    GlobalsDialogBody* body = editAll();
    ASSERT_EQ(body->rows().size(), 2u);
    // Row 1 is the blank row added after old was removed; row 0 is the renamed zone.
    GlobalsDialogRow* token = body->rows()[1];
    token->keyField()->setText(QStringLiteral("api_key"));
    token->valueField()->edit()->setFocus();
    QTest::keyClicks(token->valueField()->edit(), QStringLiteral("sk_live_abcdef123456"));
    body->redraw();
    EXPECT_TRUE(token->warning()->shown()) << "a plain credential is flagged at the next redraw";
    token->warning()->click();
    pumpEvents();
    // valueField() is asked for again instead of being kept from before the click, since marking
    // the row secret replaces the field.
    EXPECT_TRUE(token->valueField()->obscured()) << "marking it secret builds an obscured field";
    EXPECT_TRUE(token->lockMark()->isVisible());
    inTop<DsButton>("globalsSave")->tap();
    pumpEvents();
    ASSERT_TRUE(saved->done);
    EXPECT_EQ(toastText(), QStringLiteral("Globals saved"));
    const auto onDisk = Storage::loadGlobals(root.path());
    ASSERT_EQ(onDisk.size(), 2u);
    EXPECT_EQ(onDisk[0].key, "zone");
    EXPECT_EQ(onDisk[1].key, "api_key");
    EXPECT_TRUE(onDisk[1].secret);
    // Searching for the first characters finds a shortened copy of the value too.
    EXPECT_EQ(test::readTextFile(Storage::globalsFile(root.path())).find("sk_live"), std::string::npos)
        << "a secret value stays out of the versioned file";
}

// Uses a state and a window of its own, because the fixture's state has a workspace open. With no
// dialog to wait for, the task ends by itself and can be run directly.
TEST_F(SessionDialogsTest, GlobalsWithoutAWorkspaceOnlyToasts) {
    AppState empty;
    QWidget bare;
    AppScope::install(bare, empty);
    bare.resize(600, 400);
    bare.show();
    test::runTask(showGlobals(&bare));
    pumpEvents();
    EXPECT_EQ(toastText(), QStringLiteral("First open or connect a workspace"));
    EXPECT_EQ(OverlayHost::of(&bare).top(), nullptr);
}

TEST_F(SessionDialogsTest, TheCollectionColumnListsWhatAScriptSetForTheSession) {
    auto t = tab(loginId);
    auto* hub = new VariablesHub(state, &window);
    hub->setGeometry(0, 0, 360, 600);
    hub->show();
    // The column depends on the chosen scope, so the scope is set before the cast below, which
    // gives null for a column of another type.
    hub->showScope(VarScope::collection);
    pumpEvents();
    auto* col = qobject_cast<CollectionScope*>(hub->column());
    ASSERT_NE(col, nullptr);
    EXPECT_TRUE(col->sessionRows().empty());
    // Set and sent while the hub is already open, so the new row can only come from the column
    // following the state.
    t->request.test = "vx.collectionVariables.set('sid', '42');";
    test::runTask(state.send(t));
    pumpEvents();
    ASSERT_EQ(col->sessionRows().size(), 1u) << "the send's script value shows without reopening the panel";
    EXPECT_NE(col->findChild<QLabel*>(QStringLiteral("hubSessionHeading")), nullptr);
    // Left to its parent, the hub would live until window is destroyed, which is after the fixture
    // has disposed the tabs.
    delete hub;
}

}  // namespace
