// Pictures of the request → response road for review: the window shell over a real state, a
// request sent to a loopback server, and the response panel's pages and dialogs in both themes.
// Written only when TOLVEX_SHOTS_DIR names a folder.
#include <gtest/gtest.h>

#include <QDir>

#include "l10n/strings.h"
#include "support/exec_workspace.h"
#include "support/wait.h"
#include "support/ui_task_capture.h"
#include "ui/app_scope.h"
#include "ui/response/response_panel.h"
#include "ui/response/security_badge.h"
#include "ui/response/status_strip.h"
#include "ui/shell/shell.h"
#include "ui/shell/shell_services.h"
#include "ui/theme/fonts.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/overlay_host.h"

using namespace tolvex;

namespace {

// The window and shell live in the fixture so that its destructor can take them down in order. The
// base class provides the state, which therefore exists before services is initialised from it.
class ResponseRoadShots : public ::testing::Test, public test::ExecWorkspace {
protected:
    // Order matters: overlays are closed while the shell still exists, then the shell goes, and
    // the tabs are disposed last, when its widgets can no longer use them. After a skipped run
    // shell is null, and deleting it does nothing.
    ~ResponseRoadShots() override {
        while (OverlayRoute* r = OverlayHost::of(&window).top()) r->close();
        delete shell;
        test::pumpEvents();
        for (const TabPtr& t : state.tabsState().tabs()) t->dispose();
        state.tabsState().mutableTabs().clear();
    }
    // The predicate is always false, so waitUntil serves as a fixed pause of 250 ms, longer than
    // the fade; a shorter one could catch the result half transparent. A failed write is recorded,
    // but the remaining pictures are still taken.
    void save(const QString& name) {
        test::pumpEvents(5);
        if (shell) shell->finishAnimations();
        // The fade of a new result lasts 180 ms.
        test::waitUntil([] { return false; }, 250);
        EXPECT_TRUE(window.grab().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
    }
    // Searches the widget tree at each call, so it must be called again after the shell is
    // rebuilt; a pointer from the previous theme would dangle.
    ResponseView* responseView() { return window.findChild<ResponseView*>(); }

    QString dir;
    QWidget window;
    Shell* shell = nullptr;
    ShellServices services = defaultShellServices(state);
};

}  // namespace

TEST_F(ResponseRoadShots, RequestToResponse) {
    dir = qEnvironmentVariable("TOLVEX_SHOTS_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "TOLVEX_SHOTS_DIR not set";
    QDir().mkpath(dir);
    installAppFonts();
    L10nScope::install(lookupL10n("en"));
    server.server().Get("/orders", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "sid=abc123; Path=/; HttpOnly");
        res.set_header("Cache-Control", "no-store");
        res.set_content(
            R"({"data":{"items":[{"id":"ord_1842","status":"paid","total":129.9,"customer":{"name":"Ana Ruiz","vip":true}},{"id":"ord_1843","status":"pending","total":18}]},"page":{"next":"/v1/orders?page=2","size":2}})",
            "application/json");
    });
    ASSERT_TRUE(server.start());
    RequestData r;
    r.url = "{{base}}/orders?apiKey={{apiKey}}";
    r.headers.push_back(KeyValue{"Authorization", "Bearer {{apiKey}}"});
    // The third check fails by design: the first order in the reply is "paid", so the Tests page
    // shows passes and a failure side by side.
    r.test =
        "pm.test('status is 200', () => pm.response.to.have.status(200));\n"
        "pm.test('has two orders', () => pm.expect(pm.response.json().data.items.length).to.eql(2));\n"
        "pm.test('first order is pending', () => pm.expect(pm.response.json().data.items[0].status).to.eql('pending'));\n"
        "console.log('orders', pm.response.json().data.items.length);";
    const std::string id = addRequest("List orders", r);
    // base must stay the first entry, since the loop below rewrites its address through values[0].
    environment.values.push_back(EnvVar{"base", server.url(""), true, false});
    environment.values.push_back(EnvVar{"apiKey", "sk_live_51Hc", true, true});
    open();

    for (const char* mode : {"light", "dark"}) {
        // The theme is applied before the shell is built, and the shell of the previous pass is
        // deleted first, so each theme gets newly created widgets.
        ThemeController::instance().apply({mode, 0xFFF54900u, 1.0});
        const QString m = QString::fromLatin1(mode);
        window.resize(1280, 800);
        AppScope::install(window, state);
        delete shell;
        shell = new Shell(state, services, &window);
        shell->setGeometry(0, 0, 1280, 800);
        shell->show();
        window.show();
        auto t = tab(id);
        test::runTask(state.send(t));
        save(QStringLiteral("road-body-") + m);

        ResponseView* view = responseView();
        ASSERT_NE(view, nullptr);
        // Pages are chosen by bare index, and the picture names assume the present order of the
        // tabs. Reordering the tabs would mislabel the pictures without failing the test.
        view->controller()->setIndex(2);
        save(QStringLiteral("road-tests-") + m);
        view->controller()->setIndex(3);
        save(QStringLiteral("road-console-") + m);
        view->controller()->setIndex(4);
        save(QStringLiteral("road-sent-") + m);
        view->controller()->setIndex(1);
        save(QStringLiteral("road-headers-") + m);

        // The example is added first so that the list has something to show.
        view->strip()->appendExample("Two orders");
        view->strip()->showExamples();
        save(QStringLiteral("road-examples-") + m);
        while (OverlayRoute* o = OverlayHost::of(&window).top()) o->close();

        view->strip()->badge()->open();
        save(QStringLiteral("road-security-") + m);
        while (OverlayRoute* o = OverlayHost::of(&window).top()) o->close();

        state.moverPanel(Zona::derecha);
        save(QStringLiteral("road-right-") + m);
        // Moves the panel back, so the error picture and the next theme start from the bottom
        // layout.
        state.moverPanel(Zona::abajo);

        // With the server stopped, the same request cannot connect, which produces the error page.
        server.stop();
        test::runTask(state.send(t));
        save(QStringLiteral("road-error-") + m);
        ASSERT_TRUE(server.start());
        state.environments();
        // The address is read again after the restart, as the port may have changed, and written
        // both to the fixture's environment and to the one selected in the state. Otherwise the
        // next theme could send to the old address.
        environment.values[0].value = server.url("");
        if (Environment* env = state.envState().selected()) env->values[0].value = server.url("");
        // Each theme starts from a fresh tab.
        state.tabsState().cerrar(t);
        t->dispose();
    }
}
