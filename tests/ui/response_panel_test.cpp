// The response panel on real widgets over a real application state, a workspace on disk and a
// loopback server: the hint, the five-tab and three-tab layouts with their count pills, the
// remembered tab (clamped after an unforeseen error), the live stream, the status strip with its
// actions and saved examples, the security chip's dialogs, and masking on the Tests, Console and
// Sent pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDirIterator>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/paths.h"
#include "services/postman_export.h"
#include "support/peer_process.h"
#include "l10n/strings.h"
#include "support/exec_workspace.h"
#include "support/ui_task_capture.h"
#include "support/wait.h"
#include "ui/response/body_view.h"
#include "ui/response/panel_logic.h"
#include "ui/response/response_pages.h"
#include "ui/response/response_panel.h"
#include "ui/response/security_badge.h"
#include "ui/response/sent_view.h"
#include "ui/response/sse_views.h"
#include "ui/response/status_strip.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/toast.h"

using namespace tolvex;

namespace {

// The expected colours come from the shared outcome constants rather than literal values, so these
// tests check which of the two a widget chose, not the exact shade.
const QColor kPassGreen = QColor::fromRgba(kOutcomeGreen);
const QColor kFailRed = QColor::fromRgba(kOutcomeRed);

// Sets only the URL and leaves the rest to the defaults of RequestData. The fixture's server
// registers a handler for GET alone, so the default method has to match it.
RequestData get(const std::string& url) {
    RequestData r;
    r.url = url;
    return r;
}

// The headers argument drives the expected pill on the Headers tab: okResult(3) adds X-H0 to X-H2,
// okResult(0) adds none. The address is https and no certificate is set, a combination
// SecurityChipOpensTheRightDialog relies on for its plain "TLS" chip.
HttpResult okResult(int headers = 3) {
    HttpResult r;
    r.statusCode = 200;
    r.reasonPhrase = "OK";
    r.finalUrl = "https://api.example.test/users";
    for (int i = 0; i < headers; ++i) r.headers.emplace_back("X-H" + std::to_string(i), "v");
    r.bodyText = R"({"id":7})";
    // The argument is read from bodyText, so this call has to follow the assignment above. Text
    // and bytes then hold the same eight characters.
    r.setBodyBytes(r.bodyText);
    r.elapsedMs = 42;
    return r;
}

// Headers, body and body preview stay empty, which SentPageBodyAndEmptyStates needs for its "(no
// headers)" and "(no body)" texts. Other tests fill them in afterwards.
PreparedRequest preparedGet(const std::string& url) {
    PreparedRequest p;
    p.method = "GET";
    p.url = url;
    return p;
}

// Masks one known secret, as the state does for vault and secret variables.
std::string fakeMask(const std::string& text) {
    std::string out = text;
    // Each pass replaces one occurrence, six characters long, and searches again from the start.
    // The loop ends because the mask doesn't contain the word itself. "Bearer s3cr3t" becomes
    // "Bearer ••••••" after one pass.
    for (size_t at; (at = out.find("s3cr3t")) != std::string::npos;) out.replace(at, 6, AppState::kSecretMask);
    return out;
}

// A test either fills the tab's fields and then calls mount(), or mounts first and runs
// state.send(), which makes the view react to the tab. The members below are destroyed before the
// ExecWorkspace base, so the window is gone before the state its widgets use.
class ResponsePanelTest : public ::testing::Test, public test::ExecWorkspace {
protected:
    // Theme and language are shared by the whole process, so each test sets them again before it
    // builds a widget. The assertions compare English texts and theme colours and would otherwise
    // depend on which test ran before.
    ResponsePanelTest() {
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
    }
    // The set-up lives here and not in the constructor because ASSERT_TRUE returns from the
    // function on failure, which a constructor doesn't allow. The route is registered before the
    // server starts, and the request is built after it, so its URL is that of the running server.
    void SetUp() override {
        server.server().Get("/users", [](const httplib::Request&, httplib::Response& res) {
            // The cookie is here for SavingAnExampleWritesTheRequestFileWithoutCookieValues, which
            // searches the written file for "abc123".
            res.set_header("Set-Cookie", "sid=abc123; Path=/");
            res.set_content(R"({"id":7,"name":"Ada"})", "application/json");
        });
        ASSERT_TRUE(server.start());
        itemId = addRequest("Get user", get(url("/users")));
        open(false);
        // The qualified name is needed because the member called tab hides the base class function
        // of the same name.
        tab = ExecWorkspace::tab(itemId);
        window.resize(1000, 700);
        window.show();
    }
    // Order matters here: open dialogs are closed from the top down, then the view goes, then the
    // tabs are disposed. The loop relies on close() taking the route off the stack at once, since
    // it asks for the top again until there is none.
    ~ResponsePanelTest() override {
        while (OverlayRoute* r = OverlayHost::of(&window).top()) r->close();
        // The window would delete its child too, but only after this body has run, when the tabs
        // are already disposed. Deleting it here means the view never outlives the tab it shows.
        delete view;
        test::pumpEvents();
        for (const TabPtr& t : state.tabsState().tabs()) t->dispose();
        state.tabsState().mutableTabs().clear();
    }
    // Replaces the view of an earlier call, so any strip, label or page pointer taken from that
    // one dangles afterwards and must be fetched again. The width decides whether the strip folds
    // its actions. Events are pumped so that posted layout work is done before the caller looks.
    ResponseView* mount(Masker mask = {}, int width = 1000) {
        delete view;
        view = new ResponseView(state, tab, std::move(mask), &window);
        view->setGeometry(0, 0, width, 600);
        view->show();
        test::pumpEvents();
        return view;
    }
    // Looks the request up on each call instead of keeping a pointer, and doesn't check for a
    // missing one. It may only be called while the request is still in the collection.
    Item* item() { return state.findRequest(collection.id, itemId)->item; }
    OverlayRoute* topRoute() { return OverlayHost::of(&window).top(); }
    // Without a toast this gives an empty string, so a comparison fails with a readable message
    // instead of crashing on a null pointer.
    static QString toastText() {
        ToastView* t = currentToast();
        return t ? t->message() : QString();
    }
    // The request's own file in the workspace (the one that carries its "response" array).
    std::string requestFile() {
        // Files are told apart by content, so the test needn't know how the workspace names them.
        // The quotes are part of the search, so only a complete JSON string matches. The first hit
        // wins, which is enough while a single file holds that name.
        QDirIterator it(QString::fromStdString(root.path()), {"*.json"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const auto text = readFileText(path.toStdString());
            if (text && text->find("\"Get user\"") != std::string::npos) return path.toStdString();
        }
        return {};
    }

    std::string itemId;
    std::shared_ptr<RequestTab> tab;
    QWidget window;
    // Owned by the window and null until mount() runs; deleting null in the first mount() is
    // harmless.
    ResponseView* view = nullptr;
};

}  // namespace

TEST_F(ResponsePanelTest, ATabNeverSentShowsOnlyTheHint) {
    mount();
    EXPECT_TRUE(view->showsHint());
    EXPECT_EQ(view->strip(), nullptr);
    EXPECT_TRUE(view->tabLabels().isEmpty());
    // No object name is given, so this takes whichever label the search meets first. It works
    // because the hint is the label expected in this state.
    auto* hint = view->findChild<QLabel*>();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), "Send the request (Ctrl+Enter) to see the response");
}

TEST_F(ResponsePanelTest, NormalLayoutHasFiveTabsWithCountPills) {
    struct Case {
        std::vector<bool> tests;
        int headers;
        int logs;
        bool testsPill;
        QColor testsColor;
    };
    // The first row shows that one failure among three turns the pill red while the count stays at
    // 3, the total and not the number passed. The second has no headers, so that pill must go. The
    // third has no tests, so its colour is never compared.
    for (const Case& c : std::vector<Case>{{{true, false, true}, 3, 2, true, kFailRed},
                                           {{true, true, true}, 0, 0, true, kPassGreen},
                                           {{}, 1, 1, false, kPassGreen}}) {
        tab->result = std::make_shared<const HttpResult>(okResult(c.headers));
        tab->prepared = preparedGet("https://api.example.test/users");
        tab->tests.clear();
        for (size_t i = 0; i < c.tests.size(); ++i) tab->tests.push_back({"t" + std::to_string(i), c.tests[i], {}});
        tab->logs.assign(static_cast<size_t>(c.logs), "line");
        mount();
        ASSERT_EQ(view->tabLabels(), (QStringList{"Body", "Headers", "Tests", "Console", "Sent"}));
        const auto labels = view->labels();
        EXPECT_FALSE(labels[0]->hasPill());
        EXPECT_EQ(labels[1]->hasPill(), c.headers > 0);
        EXPECT_EQ(labels[1]->count(), c.headers);
        EXPECT_EQ(labels[2]->hasPill(), c.testsPill);
        EXPECT_EQ(labels[2]->count(), static_cast<int>(c.tests.size()));
        if (c.testsPill) {
            EXPECT_EQ(labels[2]->pillInk(), c.testsColor);
            // QColor equality includes the alpha, so the expected fill is made by the same step:
            // the ink colour at 16 percent opacity.
            QColor fill = c.testsColor;
            fill.setAlphaF(0.16);
            EXPECT_EQ(labels[2]->pillFill(), fill);
        }
        EXPECT_EQ(labels[3]->count(), c.logs);
        EXPECT_FALSE(labels[4]->hasPill());
        EXPECT_EQ(view->currentIndex(), 0);
        EXPECT_EQ(view->currentPage(), view->bodyView());
        EXPECT_EQ(view->strip()->statusText(), "200 OK");
    }
    // A pill without its own colour follows the selection.
    const auto labels = view->labels();
    // These labels belong to the last row, whose single header gives the Headers tab a pill. With
    // Body selected the fill is surfaceHigh; selecting index 1 must turn it to accentTint without
    // a new mount.
    const Vx vx = Vx::of(labels[1]);
    EXPECT_EQ(labels[1]->pillFill(), vx.surfaceHigh);
    view->controller()->setIndex(1);
    EXPECT_EQ(labels[1]->pillFill(), vx.accentTint);
}

TEST_F(ResponsePanelTest, RememberedIndexIsClampedIntoEachLayout) {
    struct Case {
        bool failed;
        int remembered;
        int shown;
    };
    // Five tabs allow 0 to 4, so 9 becomes 4 and -3 becomes 0. A failed exchange has three tabs, 0
    // to 2, so a remembered 3 or 4 both show Sent at 2, while 2 passes unchanged.
    for (const Case& c : std::vector<Case>{{false, 0, 0}, {false, 4, 4}, {false, 9, 4}, {false, -3, 0},
                                           {true, 0, 0}, {true, 2, 2}, {true, 3, 2}, {true, 4, 2}}) {
        tab->result = std::make_shared<const HttpResult>(c.failed ? HttpResult::failure("connection refused", 5) : okResult());
        tab->responseSection = c.remembered;
        mount();
        EXPECT_EQ(view->currentIndex(), c.shown) << c.failed << " " << c.remembered;
        EXPECT_EQ(view->tabLabels().size(), c.failed ? 3 : 5);
    }
    EXPECT_EQ(view->tabLabels(), (QStringList{"Error", "Console", "Sent"}));
}

TEST_F(ResponsePanelTest, SendingOpensBodyAndAnUnforeseenErrorKeepsTheRememberedTab) {
    mount();
    // The view is already mounted with the hint when the send runs, so it has to swap its content
    // by itself. Pumping afterwards lets queued updates arrive before the checks.
    test::runTask(state.send(tab));
    test::pumpEvents();
    ASSERT_FALSE(view->showsHint());
    EXPECT_EQ(view->currentIndex(), 0);
    EXPECT_EQ(view->strip()->statusText(), "200 OK");
    EXPECT_EQ(view->strip()->statusColor(), kPassGreen);
    ASSERT_NE(view->bodyView(), nullptr);

    // The user picks Sent; editing the request rebuilds nothing and keeps the choice.
    view->controller()->setIndex(4);
    EXPECT_EQ(tab->responseSection, 4);
    // Comparing the build counter shows that nothing was rebuilt; checking the index alone would
    // miss a rebuild that restored the same tab.
    const int builds = view->contentBuilds();
    tab->update([](RequestData& r) { r.url += "?x=1"; });
    EXPECT_EQ(view->contentBuilds(), builds);
    EXPECT_EQ(view->currentIndex(), 4);

    // A send that ends with an unforeseen error leaves the remembered 4, clamped to Sent.
    liveCollection().items.clear();
    test::runTask(state.send(tab));
    test::pumpEvents();
    EXPECT_EQ(view->tabLabels(), (QStringList{"Error", "Console", "Sent"}));
    EXPECT_EQ(view->currentIndex(), 2);
    EXPECT_EQ(view->strip()->statusText(), "Network error");
}

TEST_F(ResponsePanelTest, ANewSendOpensTheFirstTabAgain) {
    mount();
    test::runTask(state.send(tab));
    test::pumpEvents();
    // Choosing a tab in the view is written through to the tab's responseSection. The second send
    // must therefore reset both, or the next mount would bring Console back.
    view->controller()->setIndex(3);
    ASSERT_EQ(tab->responseSection, 3);
    EXPECT_EQ(view->currentIndex(), 3);
    test::runTask(state.send(tab));
    test::pumpEvents();
    EXPECT_EQ(view->currentIndex(), 0);
    EXPECT_EQ(tab->responseSection, 0);
}

TEST_F(ResponsePanelTest, ErrorPageButtonsSwitchToConsoleAndSent) {
    tab->result = std::make_shared<const HttpResult>(HttpResult::failure("connection refused", 3));
    mount();
    // The page is used again after the first tap has switched to Console, so this pointer is only
    // valid because changing tabs keeps the pages alive.
    auto* error = qobject_cast<ErrorBody*>(view->currentPage());
    ASSERT_NE(error, nullptr);
    error->findChild<DsButton*>("viewConsole")->tap();
    EXPECT_EQ(view->currentIndex(), 1);
    EXPECT_EQ(tab->responseSection, 1);
    error->findChild<DsButton*>("viewSent")->tap();
    EXPECT_EQ(view->currentIndex(), 2);
    auto* sent = qobject_cast<SentView*>(view->currentPage());
    ASSERT_NE(sent, nullptr);
    // The test never sets tab->prepared, so the Sent page has nothing to show and falls back to
    // its empty text.
    EXPECT_NE(sent->findChild<QLabel*>()->text().indexOf("No request data"), -1);
}

TEST_F(ResponsePanelTest, ALiveStreamReplacesTheWholePanelUntilTheSendEnds) {
    tab->result = std::make_shared<const HttpResult>(okResult());
    mount();
    ASSERT_NE(view->bodyView(), nullptr);
    EXPECT_EQ(&view->bodyView()->result(), tab->result.get()) << "the body shows the tab's result, not a copy";
    EXPECT_FALSE(view->showsLive());
    // The sending flag alone must not replace the panel. Until the first chunk arrives, the old
    // result stays visible.
    tab->sending = true;
    tab->refresh();
    EXPECT_FALSE(view->showsLive()) << "no streamed text yet";
    tab->addLiveChunk("data: one\n\n");
    test::pumpEvents();
    ASSERT_TRUE(view->showsLive());
    EXPECT_EQ(view->liveView()->list()->count(), 1);
    // The flag, the result and the live text are all replaced before the final refresh(), so the
    // view can go straight to the finished state. The new result has one header where the old one
    // had three, which is how the pill count below tells the two layouts apart.
    tab->sending = false;
    tab->result = std::make_shared<const HttpResult>(okResult(1));
    tab->resetLive();
    tab->refresh();
    test::pumpEvents();
    EXPECT_FALSE(view->showsLive());
    EXPECT_EQ(view->labels()[1]->count(), 1) << "the new result's layout";
    EXPECT_EQ(&view->bodyView()->result(), tab->result.get());
}

TEST_F(ResponsePanelTest, FailedExchangeStrip) {
    // The saved example is put on the item before mount(), so the strip finds it when it is built.
    item()->responsesRaw.push_back(Json{{"name", "ok"}, {"code", 200}, {"body", "{}"}});
    tab->result = std::make_shared<const HttpResult>(HttpResult::failure("connection refused", 87));
    mount();
    StatusStrip* strip = view->strip();
    EXPECT_EQ(strip->statusText(), "Network error");
    EXPECT_EQ(strip->statusColor(), kFailRed);
    EXPECT_EQ(strip->timeText(), "87 ms");
    EXPECT_EQ(strip->sizeText(), "0 B");
    EXPECT_EQ(strip->badge(), nullptr);
    // "examples" opens the saved ones and stays available after a failure. "example", which the
    // next test sees after a good response, saves the current one and is missing here because no
    // response arrived.
    EXPECT_EQ(strip->actionValues(), (QStringList{"examples", "derecha"}));
    EXPECT_EQ(strip->findChild<QWidget*>("saveExample"), nullptr);
    EXPECT_NE(strip->findChild<QWidget*>("showExamples"), nullptr);
}

TEST_F(ResponsePanelTest, ActionsFoldIntoTheMoreMenuBelow560Pixels) {
    tab->result = std::make_shared<const HttpResult>(okResult());
    mount({}, 560);
    StatusStrip* strip = view->strip();
    // The threshold is about the strip's width while the test sets the view's. This makes sure
    // they are equal, so that 560 and 559 really test the two sides of the limit.
    ASSERT_EQ(strip->width(), 560);
    EXPECT_FALSE(strip->compact());
    EXPECT_EQ(strip->actionValues(), (QStringList{"example", "derecha"}));
    view->resize(559, 600);
    test::pumpEvents();
    EXPECT_TRUE(strip->compact());
    EXPECT_NE(strip->findChild<QWidget*>("moreButton"), nullptr);
    // The wide strip offers only the position the panel isn't in, while the folded menu lists
    // both.
    EXPECT_EQ(strip->actionValues(), (QStringList{"example", "abajo", "derecha"}));

    strip->runMenuValue("derecha");
    EXPECT_EQ(state.zonaDe(Panel::response), Zona::derecha);
    strip->runMenuValue("abajo");
    EXPECT_EQ(state.zonaDe(Panel::response), Zona::abajo);

    view->resize(900, 600);
    test::pumpEvents();
    ASSERT_NE(strip->layoutSwapButton(), nullptr);
    // The panel is below again after the last menu choice, and the tooltip names where the button
    // will move it, not where it is. After the tap the two have changed places. The button is
    // fetched anew each time because the strip may have replaced it.
    EXPECT_EQ(strip->layoutSwapButton()->options().tooltip, "Response on the right");
    strip->layoutSwapButton()->tap();
    test::pumpEvents();
    EXPECT_EQ(state.zonaDe(Panel::response), Zona::derecha);
    ASSERT_NE(strip->layoutSwapButton(), nullptr);
    EXPECT_EQ(strip->layoutSwapButton()->options().tooltip, "Response below");
}

TEST_F(ResponsePanelTest, SavingAnExampleWritesTheRequestFileWithoutCookieValues) {
    mount();
    test::runTask(state.send(tab));
    test::pumpEvents();
    StatusStrip* strip = view->strip();
    // Saves under the given name without the prompt, which TheExampleSizeLimitAndThePrompt covers.
    // The strip is fetched again below because its count and buttons change with the save.
    ASSERT_TRUE(strip->appendExample("Ada found"));
    test::pumpEvents();
    EXPECT_EQ(toastText(), "Example saved to the collection");
    EXPECT_EQ(view->strip()->examplesCount(), 1);
    EXPECT_NE(view->strip()->findChild<QWidget*>("showExamples"), nullptr);

    const auto text = readFileText(requestFile());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("abc123"), std::string::npos) << "cookie values stay out of the shared file";
    const Json file = *tryDecode(*text);
    const Json& example = file["response"].at(0);
    std::vector<std::string> keys;
    for (auto it = example.begin(); it != example.end(); ++it) keys.push_back(it.key());
    // The comparison covers order as well as presence. The list isn't alphabetical, so it fails if
    // the JSON type or the writer sorts the keys.
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "status", "code", "_postman_previewlanguage", "header", "body"}));
    EXPECT_EQ(example["name"], "Ada found");
    EXPECT_EQ(example["code"], 200);
    EXPECT_EQ(example["_postman_previewlanguage"], "json");
    EXPECT_EQ(example["body"], R"({"id":7,"name":"Ada"})");
}

TEST_F(ResponsePanelTest, TheExampleSizeLimitAndThePrompt) {
    HttpResult big = okResult();
    // One character over the limit must be refused before any prompt opens, which is why runTask
    // can wait for the whole call here. The same text minus one character, exactly
    // kExampleMaxChars, is accepted further down.
    big.bodyText = std::string(kExampleMaxChars + 1, 'x');
    tab->result = std::make_shared<const HttpResult>(big);
    mount();
    test::runTask(view->strip()->saveExample());
    EXPECT_EQ(toastText(), "The response is over 1 MB; that's too large to save as an example in the repo.");
    EXPECT_EQ(topRoute(), nullptr) << "no prompt";
    EXPECT_TRUE(item()->responsesRaw.empty());

    big.bodyText.pop_back();
    tab->result = std::make_shared<const HttpResult>(big);
    mount();
    // The coroutine stops at the prompt, so it is started and captured instead of run to its end.
    // The strip is passed as a parameter because parameters are kept in the coroutine frame, while
    // a capture would live in the temporary lambda, which is gone once this statement ends.
    auto done = test::capture([](StatusStrip* s) -> QCoro::Task<bool> {
        co_await s->saveExample();
        co_return true;
    }(view->strip()));
    test::pumpEvents();
    ASSERT_NE(topRoute(), nullptr);
    auto* field = topRoute()->findChild<QLineEdit*>("promptField");
    ASSERT_NE(field, nullptr);
    // The suggested name is the status line. The name typed next has spaces around it, and the
    // saved one must come back without them.
    EXPECT_EQ(field->text(), "200 OK");
    field->setText("  Exactly one megabyte  ");
    topRoute()->findChild<DsButton*>("okButton")->tap();
    ASSERT_TRUE(test::waitUntil([&] { return done->done; }));
    ASSERT_EQ(item()->responsesRaw.size(), 1u);
    EXPECT_EQ(item()->responsesRaw[0]["name"], "Exactly one megabyte");

    // A blank name writes nothing.
    done = test::capture([](StatusStrip* s) -> QCoro::Task<bool> {
        co_await s->saveExample();
        co_return true;
    }(view->strip()));
    test::pumpEvents();
    // Spaces alone count as blank once trimmed. The prompt still closes and the coroutine still
    // finishes, so the unchanged size of 1 is the proof that nothing was saved.
    topRoute()->findChild<QLineEdit*>("promptField")->setText("   ");
    topRoute()->findChild<DsButton*>("okButton")->tap();
    ASSERT_TRUE(test::waitUntil([&] { return done->done; }));
    EXPECT_EQ(item()->responsesRaw.size(), 1u);
}

TEST_F(ResponsePanelTest, ExamplesDialogDeletesAtOnce) {
    tab->result = std::make_shared<const HttpResult>(okResult());
    mount();
    ASSERT_TRUE(view->strip()->appendExample("first"));
    ASSERT_TRUE(view->strip()->appendExample("second"));
    test::pumpEvents();
    DsDialog* dialog = view->strip()->showExamples();
    test::pumpEvents();
    EXPECT_EQ(dialog->title(), "Examples · Get user");
    auto* list = dialog->findChild<ExamplesList*>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->sectionCount(), 2);
    // The first button belongs to "first", and no confirmation appears between the tap and the
    // deletion. The buttons are searched for again before the second tap because the list has
    // changed by then.
    list->findChildren<DsIconButton*>("deleteExample").at(0)->tap();
    test::pumpEvents();
    EXPECT_EQ(list->sectionCount(), 1);
    // The file is read from disk again after each deletion, so the test checks what was written
    // and not only what the dialog shows.
    Json file = *tryDecode(*readFileText(requestFile()));
    ASSERT_EQ(file["response"].size(), 1u);
    EXPECT_EQ(file["response"][0]["name"], "second");

    list->findChildren<DsIconButton*>("deleteExample").at(0)->tap();
    test::pumpEvents();
    EXPECT_EQ(list->sectionCount(), 0);
    EXPECT_NE(list->findChild<QWidget*>("examplesHint"), nullptr);
    EXPECT_EQ(view->strip()->findChild<QWidget*>("showExamples"), nullptr) << "the strip loses the button";
    file = *tryDecode(*readFileText(requestFile()));
    // Deleting the last example removes the key itself; an empty array left behind would fail
    // here.
    EXPECT_FALSE(file.contains("response"));
}

TEST_F(ResponsePanelTest, TestsConsoleAndSentMaskSecrets) {
    tab->result = std::make_shared<const HttpResult>(okResult());
    PreparedRequest p = preparedGet("https://api.example.test/users?key=s3cr3t");
    // The second header carries the word in its name and a harmless value, so the test can tell
    // masking of values from masking of names.
    p.headers = {{"Authorization", "Bearer s3cr3t"}, {"X-s3cr3t", "plain"}};
    p.body = R"({"password":"s3cr3t"})";
    p.bodyPreview = p.body;
    tab->prepared = p;
    tab->tests = {{"token is s3cr3t", false, std::string("expected s3cr3t to be empty")}, {"ok", true, {}}};
    tab->scriptError = "ReferenceError near s3cr3t";
    // The lines cover each way the console shows a log entry: those beginning with → or ← keep
    // their arrow, and the script's own line gets "› " in front.
    tab->logs = {"→ GET https://api.example.test/users?key=s3cr3t", "← 200 OK", "log s3cr3t"};
    mount(fakeMask);

    // The page numbers are those of the five-tab layout: 2 is Tests, 3 Console and 4 Sent. With a
    // failed result they would point elsewhere.
    auto* tests = qobject_cast<TestsView*>(view->page(2));
    ASSERT_NE(tests, nullptr);
    const QString testTexts = tests->shownTexts().join("\n");
    EXPECT_EQ(testTexts.indexOf("s3cr3t"), -1) << testTexts.toStdString();
    EXPECT_NE(testTexts.indexOf("token is ••••••"), -1);
    EXPECT_NE(testTexts.indexOf("Script error:\nReferenceError near ••••••"), -1);
    EXPECT_NE(testTexts.indexOf("1 passed · 1 failed"), -1);

    auto* console = qobject_cast<ConsoleView*>(view->page(3));
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->shownLines(), (QStringList{"→ GET https://api.example.test/users?key=••••••", "← 200 OK",
                                                  "› log ••••••"}));

    auto* sent = qobject_cast<SentView*>(view->page(4));
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->requestLine(), "GET https://api.example.test/users?key=••••••");
    EXPECT_EQ(sent->headerLines(), (QStringList{"Authorization: Bearer ••••••", "X-s3cr3t: plain"}))
        << "header names are never masked";
    EXPECT_EQ(sent->bodyText(), R"({"password":"••••••"})");
    EXPECT_EQ(sent->eyeButton()->options().tooltip, "Show secrets (vault and secret variables)");
    sent->toggleReveal();
    EXPECT_TRUE(sent->revealed());
    EXPECT_EQ(sent->requestLine(), "GET https://api.example.test/users?key=s3cr3t");
    EXPECT_EQ(sent->eyeButton()->options().tooltip, "Hide secrets");
    sent->toggleReveal();
    EXPECT_EQ(sent->headerLines().at(0), "Authorization: Bearer ••••••");
    // The copy is made after the values have been hidden again, so finding the real ones on the
    // clipboard shows that it doesn't depend on the eye button.
    sent->copyCurl();
    const QString curl = QApplication::clipboard()->text();
    EXPECT_NE(curl.indexOf("key=s3cr3t"), -1) << "the copy carries the real values";
    EXPECT_NE(curl.indexOf("Bearer s3cr3t"), -1);
    EXPECT_EQ(toastText(), "cURL copied (with variables and secrets resolved)");

    // A change of the secrets builds the masked pages again.
    const int before = console->buildCount();
    // No secret really changes here; the notification alone has to trigger the build. Events
    // aren't pumped before the check, so it must happen during the call, and exactly once. The
    // console object itself survives and only its content is renewed.
    state.envState().notifyListeners();
    EXPECT_EQ(console->buildCount(), before + 1);
}

TEST_F(ResponsePanelTest, SentPageBodyAndEmptyStates) {
    // No request at all is a different case from a request without headers or body: this one has
    // an empty request line and the "No request data" text, while the next one shows its section
    // headings with a placeholder in each.
    SentView none(std::nullopt, fakeMask, nullptr);
    EXPECT_EQ(none.requestLine(), "");
    EXPECT_NE(none.findChild<QLabel*>()->text().indexOf("No request data"), -1);

    PreparedRequest p = preparedGet("https://a/");
    SentView empty(p, fakeMask, nullptr);
    EXPECT_TRUE(empty.bodySizeText().isEmpty());
    EXPECT_TRUE(empty.bodyText().isEmpty());
    QStringList texts;
    for (QLabel* l : empty.findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains("(no body)"));
    EXPECT_TRUE(texts.contains("(no headers)"));
    EXPECT_TRUE(texts.contains("HEADERS (0)"));

    // 204800 is 200 × 1024, hence "200.0 KB", and is the longest preview shown whole. One more "a"
    // in bodyPreview gives 204801, so the text is cut back to 204800 and the marker is added on a
    // new line.
    p.body = std::string(204800, 'a');
    p.bodyPreview = p.body;
    SentView whole(p, fakeMask, nullptr);
    EXPECT_EQ(whole.bodyText().size(), 204800);
    EXPECT_EQ(whole.bodySizeText(), "200.0 KB");
    p.bodyPreview += "a";
    SentView cut(p, fakeMask, nullptr);
    EXPECT_EQ(cut.bodyText(), QString(204800, 'a') + "\n… (truncated)");
}

TEST_F(ResponsePanelTest, SecurityChipOpensTheRightDialog) {
    const DateTime now = *parseDateTime("2030-06-01T12:00:00Z");
    // The badge takes its clock as a function, and a fixed moment keeps the certificate dates
    // below from depending on the day the test runs.
    auto fixed = [now] { return now; };
    HttpResult tls = okResult();
    auto plain = std::make_shared<HttpResult>(tls);
    plain->finalUrl = "http://api.example.test/";
    SecurityBadge plainBadge(plain, fixed, &window);
    EXPECT_EQ(plainBadge.chip().label, "Not encrypted");
    DsDialog* info = plainBadge.open();
    EXPECT_EQ(info->objectName(), "securityInfoDialog");
    EXPECT_TRUE(info->findChild<QLabel*>("securityInfoText")->text().startsWith("Unencrypted connection (HTTP)."));
    // Each dialog is closed before the next badge opens its own, so that topRoute() refers to the
    // one just tested.
    topRoute()->close();

    // An https address without certificate details gives a neutral chip and the same explanatory
    // dialog as plain HTTP, because there is no certificate to list.
    SecurityBadge tlsBadge(std::make_shared<HttpResult>(tls), fixed, &window);
    EXPECT_EQ(tlsBadge.chip().label, "TLS");
    EXPECT_EQ(tlsBadge.open()->objectName(), "securityInfoDialog");
    topRoute()->close();

    auto withCert = std::make_shared<HttpResult>(tls);
    CertInfo cert;
    // The subject has a CN, so only "Example Service" is shown and the full text goes to the
    // tooltip. The issuer has none and is shown as it stands. The end date and fingerprint are
    // left unset, which must give a dash and no row.
    cert.subject = "CN=Example Service, O=Example Org, C=ES";
    cert.issuer = "O=Self";
    cert.validFrom = now - std::chrono::hours(24 * 30);
    cert.trusted = false;
    withCert->cert = cert;
    SecurityBadge certBadge(withCert, fixed, &window);
    EXPECT_EQ(certBadge.chip().label, "Untrusted");
    DsDialog* dialog = certBadge.open();
    EXPECT_EQ(dialog->objectName(), "certificateDialog");
    EXPECT_EQ(dialog->title(), "Server certificate");
    EXPECT_EQ(dialog->findChild<QLabel*>("certSubject")->text(), "Example Service");
    EXPECT_EQ(dialog->findChild<QLabel*>("certSubject")->toolTip(), QString::fromStdString(cert.subject));
    EXPECT_EQ(dialog->findChild<QLabel*>("certIssuer")->text(), "O=Self");
    EXPECT_EQ(dialog->findChild<QLabel*>("certUntil")->text(), "—");
    EXPECT_EQ(dialog->findChild<QLabel*>("certSha1"), nullptr) << "no fingerprint row";
    EXPECT_EQ(dialog->findChild<DsButton*>("copyFingerprint"), nullptr);
    EXPECT_NE(dialog->findChild<QWidget*>("certBanner"), nullptr);
    topRoute()->close();

    cert.sha1 = "AB:CD:EF";
    cert.trusted = true;
    cert.validTo = now + std::chrono::hours(24 * 400);
    // The result holds its own copy of the certificate, so the fields changed above have no effect
    // until it is assigned again.
    withCert->cert = cert;
    SecurityBadge good(withCert, fixed, &window);
    dialog = good.open();
    EXPECT_NE(dialog->findChild<QWidget*>("certTrustedLine"), nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>("certSha1")->text(), "AB:CD:EF");
    dialog->findChild<DsButton*>("copyFingerprint")->tap();
    EXPECT_EQ(QApplication::clipboard()->text(), "AB:CD:EF");
    EXPECT_EQ(toastText(), "Fingerprint copied");
}

TEST_F(ResponsePanelTest, TheCollectionWithASavedExampleStillRunsInNewman) {
    const QString newman = test::peersDir() + "/node_modules/.bin/newman";
    if (QStandardPaths::findExecutable("node").isEmpty() || !QFile::exists(newman))
        GTEST_SKIP() << "newman is not installed in tests/peers (run scripts/bootstrap; needs node and npm)";
    mount();
    test::runTask(state.send(tab));
    test::pumpEvents();
    ASSERT_TRUE(view->strip()->appendExample("Ada found"));

    // The collection as written to the workspace, read back from disk and exported whole.
    Storage::resetDiskCache();
    const Workspace written = Storage::load(root.path());
    ASSERT_EQ(written.collections.size(), 1u);
    const ExportFile file = exportCollectionFile(written.collections[0]);
    ASSERT_EQ(tryDecode(file.text).value()["item"][0]["response"].size(), 1u);
    QTemporaryDir dir;
    const std::string path = joinPath(dir.path().toStdString(), file.defaultName);
    const std::string report = joinPath(dir.path().toStdString(), "report.json");
    ASSERT_TRUE(writeFileAtomic(path, file.text));

    QProcess p;
    // Both output streams go into one log, which the later assertions print when the run fails.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(newman, {"run", QString::fromStdString(path), "-r", "json", "--reporter-json-export",
                     QString::fromStdString(report), "--color", "off"});
    // This blocks the test's thread for up to two minutes without running its event loop, so the
    // loopback server has to answer newman from another thread.
    ASSERT_TRUE(p.waitForFinished(120000)) << "newman did not finish";
    const std::string log = p.readAll().toStdString();
    EXPECT_EQ(p.exitCode(), 0) << log;
    const auto reportText = readFileText(report);
    ASSERT_TRUE(reportText) << log;
    const Json run = tryDecode(*reportText).value()["run"];
    EXPECT_TRUE(run["failures"].empty()) << log;
    // Exactly one execution shows that the saved example is carried along as data and not run as a
    // second request.
    ASSERT_EQ(run["executions"].size(), 1u) << log;
    EXPECT_EQ(run["executions"][0]["response"]["code"], 200);
    EXPECT_EQ(run["executions"][0]["item"]["response"].size(), 1u) << "newman read the saved example";
}
