// The root view over a real workspace (a git repository with one request sent to a loopback
// server): a language switch makes every open view again in the new language, keeping what the
// user had open, typed and scrolled.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>

#include "core/spawn.h"
#include "platform/attention_channel.h"
#include "services/mcp_server/mcp_service.h"
#include "services/runner/run_history.h"
#include "services/storage/app_config.h"
#include "state/request_tab.h"
#include "support/exec_workspace.h"
#include "support/git_fixture.h"
#include "support/painted_text.h"
#include "support/wait.h"
#include "ui/app_root.h"
#include "ui/git/git_panel.h"
#include "ui/git/git_panel_controller.h"
#include "ui/mcp/mcp_panel.h"
#include "ui/mcp/mcp_panel_controller.h"
#include "ui/panes/console_pane.h"
#include "ui/panes/runner_panel.h"
#include "ui/request/request_editor.h"
#include "ui/shell/main_area.h"
#include "ui/shell/panel_hosts.h"
#include "ui/shell/shell.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/overlay_host.h"

using namespace tolvex;

namespace {

class SilentChannel : public AttentionChannel {
public:
    void invoke(const std::string&, const Json&) override {}
};

// Words that only a Spanish sentence has; an English window shows none of them.
bool looksSpanish(const QString& text) {
    static const QRegularExpression accents(QStringLiteral("[áéíóúñ¿¡ÁÉÍÓÚÑ]"));
    static const QRegularExpression words(
        QStringLiteral("\\b(de|del|la|las|los|el|con|sin|para|por|una|que|es|en|aún|más|todavía|hay|ningún|ninguna|"
                       "está|son|cambios|servidor|credencial|generar|revocar|iniciar|detener|accesos|clientes|"
                       "revelar|secretos|buscar|nueva|nuevo|enviado|cifrar|tiempo|bitácora|herramientas|solo|lectura|modifican|equipo|"
                       "autorizado|ejecutar|escritura|puerto|cambiar|soportado)\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return accents.match(text).hasMatch() || words.match(text).hasMatch();
}

// Sorted and joined, one text a line, for a readable failure.
std::string listed(const QSet<QString>& set) {
    QStringList out(set.begin(), set.end());
    std::sort(out.begin(), out.end());
    return out.join(QLatin1Char('\n')).toStdString();
}

class AppRootLanguageTest : public ::testing::Test, public test::ExecWorkspace {
protected:
    AppRootLanguageTest() { ThemeController::instance().apply({"light", 0xFFF54900u, 1.0}); }

    void SetUp() override {
        AppConfig::setLanguageCode("en");
        test::setGitIdentity();
        test::git(root.path(), {"init", "-q", "-b", "main"});
        server.server().Get("/users", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"([{"id":1,"name":"Ada"}])", "application/json");
        });
        ASSERT_TRUE(server.start());
        RequestData request = test::getRequest(url("/users"));
        request.asserts.push_back(AssertRule{"status", "equals", "200", false});
        requestId = addRequest("List users", std::move(request));
        environment.values.push_back(EnvVar{"host", "127.0.0.1"});
        open(true);
        // A flow that calls the request, decides on its status and ends.
        flow.name = "Sign in";
        FlowStep call;
        call.id = "call";
        call.name = "Call";
        call.kind = FlowStepKind::request;
        call.collectionId = collection.id;
        call.requestId = requestId;
        FlowStep decide;
        decide.id = "decide";
        decide.name = "Decide";
        decide.kind = FlowStepKind::condicion;
        decide.condition = FlowCondition{AssertRule{"status", "notEquals", "500", false}, std::nullopt};
        FlowStep end;
        end.id = "end";
        end.name = "Done";
        end.kind = FlowStepKind::fin;
        flow.steps = {call, decide, end};
        ASSERT_TRUE(state.saveFlow(flow).ok());
        test::git(root.path(), {"add", "-A"});
        test::git(root.path(), {"commit", "-q", "-m", "first"});
        AppConfig::addMcpAccessToken("token-one");
        McpService& mcp = McpService::instance();
        mcp.log("conexión", "Cliente MCP", "conectado");
        mcp.log("oauth", "Conexión de \"Claude Code\"", "autorizado");
        mcp.log("run_request", "GET /users", "denegado");
        mount();
        ASSERT_TRUE(state.openRequestById(collection.id, requestId));
        requestTab = std::static_pointer_cast<RequestTab>(state.tabsState().activa());
        ASSERT_TRUE(requestTab);
        test::runTask(state.send(requestTab));
        // Every panel the user may have open: git on the left, MCP on the right, and the dock
        // having shown the console and the runner before the response.
        state.abrirPanel(Panel::git);
        state.abrirPanel(Panel::consola);
        state.abrirPanel(Panel::runner);
        state.abrirPanel(Panel::response);
        state.abrirPanel(Panel::mcp);
        settle();
    }

    void TearDown() override {
        unmount();
        test::waitForGitChildren();
        AppConfig::clearMcpAccessTokens();
    }

    void mount() {
        appRoot = new AppRoot(state, channel);
        QObject::connect(appRoot, &AppRoot::viewsRemade, appRoot, [this] { ++remakes; });
        appRoot->resize(1280, 800);
        appRoot->show();
        settle();
    }
    void unmount() {
        if (!appRoot) return;
        while (OverlayRoute* r = OverlayHost::of(appRoot).top()) r->close();
        test::pump();
        delete appRoot.data();
        test::pump();
    }
    void settle() {
        test::pump();
        if (appRoot && appRoot->shell()) appRoot->shell()->finishAnimations();
        test::pump();
    }
    // Switches the language and waits until the views were made again.
    void switchTo(const std::string& language) {
        const int before = remakes;
        state.setLanguage(language);
        ASSERT_TRUE(test::waitUntil([&] { return remakes > before; }));
        settle();
    }

    RequestEditor* editor() const { return qobject_cast<RequestEditor*>(appRoot->shell()->mainArea()->visiblePane()); }
    DsTabController* responseTabs() const {
        auto* panel = appRoot->findChild<ResponsePanel*>();
        QWidget* view = panel ? panel->visibleView() : nullptr;
        return view ? view->findChild<DsTabController*>() : nullptr;
    }
    template <typename T>
    T* find() const {
        for (T* w : appRoot->findChildren<T*>())
            if (w->isVisible()) return w;
        return nullptr;
    }

    // What the window shows with each panel in turn: collections with the response's body and
    // the request's parameters, git with the console, the runner, then the request's asserts
    // with the response's tests and what was sent.
    QSet<QString> shownTexts() {
        QSet<QString> all;
        const auto snap = [&] {
            settle();
            // A response view made anew fades in, and the git panel reads the repository: their
            // texts are there once the fade is over and the status is read.
            test::waitUntil([&] {
                for (QWidget* w : appRoot->findChildren<QWidget*>())
                    if (w->graphicsEffect()) return false;
                for (GitPanel* git : appRoot->findChildren<GitPanel*>())
                    if (git->isVisible() && (git->controller().loading || git->controller().busy)) return false;
                return true;
            }, 5000);
            all += test::paintedTexts(appRoot);
            // The items of the visible dropdowns, shown when one opens.
            for (DsDropdownBase* menu : appRoot->findChildren<DsDropdownBase*>())
                if (menu->isVisible())
                    for (const QString& item : menu->itemLabels()) all << item.trimmed();
        };
        state.abrirPanel(Panel::colecciones);
        state.abrirPanel(Panel::response);
        snap();
        state.abrirPanel(Panel::git);
        state.abrirPanel(Panel::consola);
        snap();
        state.abrirPanel(Panel::runner);
        snap();
        state.abrirPanel(Panel::variables);
        state.abrirPanel(Panel::problemas);
        snap();
        // The flow's tab with its step inspector and the flows list.
        state.openFlowTab(*state.findFlow(flow.id));
        state.flowRunState().seleccionar(flow.id, "decide");
        state.abrirPanel(Panel::flujos);
        state.abrirPanel(Panel::inspectorFlujo);
        snap();
        state.tabsState().setActiva(requestTab);
        state.abrirPanel(Panel::colecciones);
        state.abrirPanel(Panel::mcp);
        state.abrirPanel(Panel::response);
        settle();
        EXPECT_TRUE(editor() && responseTabs());
        if (!editor() || !responseTabs()) return all;
        editor()->tabs()->setIndex(4);
        responseTabs()->setIndex(2);
        snap();
        responseTabs()->setIndex(4);
        snap();
        editor()->tabs()->setIndex(0);
        responseTabs()->setIndex(0);
        state.abrirPanel(Panel::git);
        settle();
        return all;
    }

    SilentChannel channel;
    QPointer<AppRoot> appRoot;
    int remakes = 0;
    std::string requestId;
    Flow flow;
    std::shared_ptr<RequestTab> requestTab;
};

TEST_F(AppRootLanguageTest, ASwitchLeavesNoTextOfTheOtherLanguage) {
    const QSet<QString> english = shownTexts();

    // The same window made fresh in Spanish gives the Spanish table.
    unmount();
    AppConfig::setLanguageCode("es");
    mount();
    const QSet<QString> spanish = shownTexts();
    ASSERT_NE(english, spanish);
    unmount();
    AppConfig::setLanguageCode("en");
    mount();

    const QSet<QString> englishOnly = english - spanish;
    const QSet<QString> spanishOnly = spanish - english;

    switchTo("es");
    EXPECT_EQ(listed(shownTexts() & englishOnly), "") << "English left after switching to Spanish";
    switchTo("en");
    const QSet<QString> back = shownTexts();
    EXPECT_EQ(listed(back & spanishOnly), "") << "Spanish left after switching to English";

    // Texts the Spanish window shares with the English one are language-neutral, or Spanish that
    // never got its English form.
    QSet<QString> spanishInEnglish;
    for (const QString& text : back)
        if (looksSpanish(text)) spanishInEnglish << text;
    EXPECT_EQ(listed(spanishInEnglish), "") << "Spanish texts in the English window";
}

TEST_F(AppRootLanguageTest, OnlyALanguageChangeMakesTheViewsAgain) {
    // Neither the start nor a theme change nor setting the same language again remakes them.
    QPointer<Shell> shell = appRoot->shell();
    state.setThemeMode("dark");
    state.setAccent(0xFF3B82F6u);
    state.setLanguage("en");
    settle();
    EXPECT_EQ(remakes, 0);
    EXPECT_EQ(appRoot->shell(), shell.data());
    switchTo("es");
    EXPECT_EQ(remakes, 1);
    EXPECT_TRUE(shell.isNull()) << "the old shell is gone";
    state.setThemeMode("light");
}

TEST_F(AppRootLanguageTest, ASwitchKeepsWhatTheUserHadOpenTypedAndRunning) {
    state.abrirPanel(Panel::colecciones);
    state.abrirPanel(Panel::mcp);
    settle();
    ASSERT_TRUE(editor() && responseTabs());
    editor()->tabs()->setIndex(2);
    responseTabs()->setIndex(1);
    const auto searchField = [this]() -> QLineEdit* {
        for (QLineEdit* field : appRoot->findChildren<QLineEdit*>())
            if (field->isVisible() && field->placeholderText().contains(QStringLiteral("(Ctrl+F)"))) return field;
        return nullptr;
    };
    ASSERT_TRUE(searchField());
    appRoot->activateWindow();
    searchField()->setFocus();
    QTest::keyClicks(searchField(), "List");
    searchField()->setCursorPosition(2);
    McpPanel* mcp = find<McpPanel>();
    ASSERT_TRUE(mcp);
    mcp->controller().mintCredential();
    const std::optional<std::string> minted = mcp->controller().minted();
    ASSERT_TRUE(minted);

    // A run of two rounds waits on the clock between them while the language changes.
    state.abrirPanel(Panel::runner);
    settle();
    RunnerPanel* runner = find<RunnerPanel>();
    ASSERT_TRUE(runner);
    runner->selectCollection(collection.id);
    runner->setIterations(2);
    runner->delayField()->setText(QStringLiteral("1000"));
    spawn(runner->run(), "run across a language switch");
    ASSERT_TRUE(test::waitUntil([&] { return runner->shown().size() == 1; }));
    state.abrirPanel(Panel::colecciones);
    state.abrirPanel(Panel::response);
    settle();

    switchTo("es");
    ASSERT_TRUE(editor() && responseTabs());
    EXPECT_EQ(editor()->tabs()->index(), 2);
    EXPECT_EQ(responseTabs()->index(), 1);
    ASSERT_TRUE(searchField());
    EXPECT_EQ(searchField()->text(), QStringLiteral("List"));
    EXPECT_EQ(QApplication::focusWidget(), searchField());
    EXPECT_EQ(searchField()->cursorPosition(), 2);
    ASSERT_TRUE(find<McpPanel>());
    EXPECT_EQ(find<McpPanel>()->controller().minted(), minted) << "a credential is shown once: the new panel keeps it";

    // The run goes on in the runner made in the new language and ends there.
    state.abrirPanel(Panel::runner);
    settle();
    runner = find<RunnerPanel>();
    ASSERT_TRUE(runner);
    EXPECT_TRUE(runner->running());
    EXPECT_EQ(runner->shown().size(), 1u);
    clock.advance(1000);
    ASSERT_TRUE(test::waitUntil([&] { return !runner->running(); }, 20000));
    EXPECT_EQ(runner->shown().size(), 2u);
    EXPECT_EQ(runner->iterations(), 2);
    EXPECT_EQ(runner->delayField()->text(), QStringLiteral("1000"));
}

}  // namespace

namespace {

// A new user's first window shows nothing the application style sheet styles, so the sheet can
// wait for the first frame: that frame is the same with it as without it.
TEST(AppRootFirstFrame, ANewUsersWindowLooksTheSameBeforeTheStyleSheetAsAfter) {
    test::MemoryKeychain keychain;
    auto& theme = ThemeController::instance();
    qApp->setStyleSheet(QString());
    theme.holdStyleSheet();
    theme.apply({"light", 0xFFF54900u, 1.0});
    AppState state;
    SilentChannel channel;
    QMainWindow window;
    window.resize(1280, 800);
    window.setCentralWidget(new AppRoot(state, channel, &window));
    EXPECT_FALSE(ThemeController::showsStyledWidgets(window));
    window.show();
    test::pump();
    const QImage before = window.grab().toImage();
    theme.releaseStyleSheet();
    test::pump();
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
    const QImage after = window.grab().toImage();
    EXPECT_EQ(before.size(), after.size());
    EXPECT_TRUE(before == after) << "the first frame changed when the style sheet came";
}

}  // namespace

// With a request open, the window shows inputs: the sheet cannot wait.
TEST_F(AppRootLanguageTest, AWindowWithInputsNeedsTheStyleSheetForItsFirstFrame) {
    EXPECT_TRUE(ThemeController::showsStyledWidgets(*appRoot));
}
