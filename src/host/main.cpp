// The program: prepares the window, loads the settings and the key map, creates the one
// AppState, shows the first frame and only then starts the slower start-up work.
#include <QApplication>

#include <exception>
#include <future>

#include "core/licences.h"
#include "core/spawn.h"
#include "core/startup_trace.h"
#include "core/worker_pool.h"
#include "host/attention_host.h"
#include "host/main_window.h"
#include "host/terminal_platform_view.h"
#include "platform/attention_channel.h"
#include "platform/single_instance.h"
#include "services/git/git_service.h"
#include "services/http/curl_client.h"
#include "services/http/http_service.h"
#include "services/scripts/js_engine.h"
#include "services/storage/app_config.h"
#include "state/app_state.h"
#include "state/deep_link_inbox.h"
#include "state/keymap.h"
#include "ui/app_root.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/icons/vx_icons.h"
#include "ui/icons/vx_icons_user.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/code_pane.h"
#include "ui/widgets/toast.h"

using namespace tolvex;

int main(int argc, char** argv) {
    StartupTrace::mark("main");
    // The fonts are made ready on a worker while the window is put together: the system's font
    // configuration at once (it needs no application object), the embedded fonts as soon as the
    // application object exists. The theme's first use waits for that one registration if it has
    // not ended yet.
    std::promise<void> applicationMade;
    installAppFontsOnWorker(applicationMade.get_future().share());
    // The icon table (every slot and the built-in templates) is plain data: made meanwhile too.
    workerPool()->start([] { VxIcons::slots(); });
    QApplication app(argc, argv);
    applicationMade.set_value();
    // The first frame's background is a large fill, which the painter splits across threads.
    startPainterThreads();
    StartupTrace::mark("application");
    QApplication::setApplicationName(QStringLiteral("Tolvex"));
    QApplication::setApplicationVersion(QStringLiteral(TOLVEX_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tolvex"));
    // Closing the one window ends the program: it never lingers without one.
    QApplication::setQuitOnLastWindowClosed(true);

    // A second start hands its link (or just "come to the front") to the running program.
    std::vector<std::string> arguments;
    for (const QString& a : QApplication::arguments().mid(1)) arguments.push_back(a.toStdString());
    const std::optional<std::string> launchLink = SingleInstance::linkFromArguments(arguments);
    SingleInstance instance;
    if (instance.handOff(launchLink.value_or(std::string()))) return 0;
    instance.listen();
    StartupTrace::mark("single instance");

    // The theme reads the system's light or dark preference before anyone sets a palette. Its
    // style sheet waits until the window is built, and then for the first frame if nothing
    // there shows what it styles.
    ThemeController::instance().holdStyleSheet();
    StartupTrace::mark("theme");

    // The window exists before anything else; its close requests go through the root view.
    MainWindow window;
    StartupTrace::mark("main window");

    registrarLicenciasNativas();
    registerTerminalViewFactory();
    AppConfig::load();
    Keymap::load();
    // Before the first frame; a user template that cannot be loaded leaves the built-in glyphs
    // and keeps the setting.
    aplicarPlantillaIconosNow(AppConfig::iconTemplate());
    StartupTrace::mark("settings, key map and icons");

    AppState state;
    StartupTrace::mark("app state");
    // The host's end of the attention channel, in the same registry as the terminal view's.
    // A session bus without a notification service still gets the notice inside the window.
    AttentionHost attentionHost([&window](const QString& title, const QString& body) {
        toast(&window, body.isEmpty() ? title : title + QStringLiteral(" · ") + body);
    });
    attentionHost.setWindow(&window);
    RegistryAttentionChannel attention;
    // Made inside the window: a view tree moved to a new parent is styled over again.
    auto* root = new AppRoot(state, attention, &window);
    window.setRoot(root);
    StartupTrace::mark("root view");
    installFileDialogs(&window);
    auto& theme = ThemeController::instance();
    theme.releaseStyleSheetIfShown(window);
    window.show();
    // Shown, the window is laid out: scroll bars a layout turned on show now, before its first paint.
    theme.releaseStyleSheetIfShown(window);
    StartupTrace::mark("window shown");
    const auto focusWindow = [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    };
    // Links wait in the inbox until start-up has opened the workspace root.
    DeepLinkInbox links(
        state, [&window](const std::string& message) { toast(&window, QString::fromStdString(message)); }, focusWindow);
    if (launchLink) spawn(links.onDeepLink(*launchLink), "deep link");
    QObject::connect(&instance, &SingleInstance::linkArrived, &window, [&links, focusWindow](const QString& link) {
        if (link.isEmpty()) {
            focusWindow();
            return;
        }
        spawn(links.onDeepLink(link.toStdString()), "deep link");
    });

    // Nothing of the first frame needs the start-up work: it begins once that frame is shown.
    window.afterFirstFrame([&state, &window, &links] {
        StartupTrace::mark("first frame shown");
        ThemeController::instance().releaseStyleSheet();
        spawn([](AppState& state, MainWindow& window, DeepLinkInbox& links) -> QCoro::Task<void> {
            std::exception_ptr failure;
            try {
                co_await state.boot();
            } catch (...) {
                failure = std::current_exception();
            }
            // Loaded at their first use rather than at start, and here on a worker, so that the
            // first send or script finds them ready. Not sooner: the loader opens one library at a
            // time, so the worker would hold up the plugins the first frame loads.
            http::CurlClient::preload();
            JsEngine::preload();
            CodePane::preload();
            // A failed start still answers the links, with the message that fits.
            links.setReady();
            if (failure) std::rethrow_exception(failure);
            // Lets scripts and CI check that the program starts and closes cleanly.
            if (qEnvironmentVariableIsSet("TOLVEX_CLOSE_AFTER_START")) window.close();
        }(state, window, links), "start-up");
        StartupTrace::mark("start-up work waiting");
    });

    const int code = QApplication::exec();
    AppConfig::flushPending();
    // Work still waiting ends, and the coroutines awaiting it with it, rather than staying
    // suspended: an exchange still running (the update check) is aborted, a git status read
    // still running gets two seconds to end.
    HttpService::resetClient();
    GitService::settle(2000);
    return code;
}
