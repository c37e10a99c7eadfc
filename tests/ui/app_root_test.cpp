// The root view over a real workspace (a git repository with one request sent to a loopback
// server): a language switch makes every open view again in the new language, keeping what the
// user had open, typed and scrolled.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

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
        open(true);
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
        };
        state.abrirPanel(Panel::colecciones);
        state.abrirPanel(Panel::response);
        snap();
        state.abrirPanel(Panel::git);
        state.abrirPanel(Panel::consola);
        snap();
        state.abrirPanel(Panel::runner);
        snap();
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

}  // namespace
