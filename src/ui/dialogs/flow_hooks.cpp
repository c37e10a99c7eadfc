/*
 * Connects the request editor's hooks to the dialog flows that carry them out. Each hook starts
 * its coroutine with spawn and returns without waiting, so the caller learns nothing of the
 * outcome. installFlowHooks must run before the hooks are used.
 */
#include "ui/dialogs/flow_hooks.h"

#include "core/spawn.h"
#include "state/app_state.h"
#include "ui/dialogs/codegen_dialog.h"
#include "ui/dialogs/send_guard.h"
#include "ui/dialogs/tab_flows.h"
#include "ui/request/request_editor.h"
#include "ui/request/url_bar.h"

namespace tolvex {

namespace {

// Drops the flow's bool result, turning it into the Task<void> that is handed to spawn.
QCoro::Task<void> settle(QCoro::Task<bool> task) { co_await std::move(task); }

}  // namespace

void installFlowHooks() {
    sendHook = [](QWidget* context, AppState&, std::shared_ptr<RequestTab> tab) {
        spawn(settle(sendGuarded(context, std::move(tab))), "guarded send");
    };
    Breadcrumbs::saveDraftFlow = [](QWidget* context, std::shared_ptr<RequestTab> tab) {
        spawn(settle(saveDraftFlow(context, std::move(tab), true)), "save draft");
    };
    Breadcrumbs::showCodegen = [](QWidget* context, std::shared_ptr<RequestTab> tab) {
        spawn(showCodegen(context, std::move(tab)), "code dialog");
    };
}

}  // namespace tolvex
