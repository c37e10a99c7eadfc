#include "support/process_state.h"

#include <QCoreApplication>
#include <QEvent>

#include <chrono>

#include "core/clock.h"
#include "core/platform_probes.h"
#include "l10n/strings.h"
#include "platform/keychain.h"
#include "platform/native_dialogs.h"
#include "services/console.h"
#include "services/git/git_service.h"
#include "services/http/http_service.h"
#include "services/mcp_server/mcp_service.h"
#include "services/scripts/script_runtime.h"
#include "services/storage/app_config.h"
#include "services/storage/data_files.h"
#include "services/storage/storage.h"
#include "services/storage/user_stores.h"

namespace tolvex::test {

namespace {

int g_endedCases = 0;

}  // namespace

int endedCases() { return g_endedCases; }

void resetProcessState() {
    ++g_endedCases;
    // A git command the case left running (a status read after opening a workspace) ends now, and
    // so does the coroutine awaiting it, rather than staying suspended to the end of the process.
    GitService::settle(10000);
    // Objects a case scheduled for deletion go now, not during the next case.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    AppConfig::resetForTests();
    Storage::resetForTests();
    (void)DataFiles::takeAlerts();
    Keychain::setInstance(nullptr);
    // The connection record of the case's data folder, which is gone now.
    ConnectionStore::load();
    Clock::setInstance(nullptr);
    NativeDialogs::setBackend({});
    AppConsole::instance().clear();
    McpService::setInstance(nullptr);
    HttpService::setSecondForTests(std::chrono::seconds(1));
    ScriptRuntime::instance().setTimeLimit(ScriptRuntime::Options{}.timeLimit);
    VxPlatform::resetForTests();
    setStringsLocale("es");
}

}  // namespace tolvex::test
