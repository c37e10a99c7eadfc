/*
 * Runs the shell's workspace, git, tab, command-line and update actions as free functions, most of
 * them coroutines that ask or wait and then report with a toast. Flows that wait keep the context
 * widget, and the AppState where they use one, in a QPointer, because either can be destroyed
 * meanwhile, and after a co_await they test what they still need. Both workspace flows pass
 * through saveDirtyTabsFirst just before the state call, so a failed write stops the change. The
 * command-line and update flows get their callables as small structs copied from the service
 * table.
 */
#include "ui/shell/shell_actions.h"

#include <QApplication>
#include <QClipboard>

#include <algorithm>

#include "core/log.h"
#include "core/paths.h"
#include "core/spawn.h"
#include "services/codegen/code_gen.h"
#include "state/app_state.h"
#include "ui/app_scope.h"
#include "ui/dialogs/flow_dialogs.h"
#include "ui/shell/shell.h"
#include "ui/shell/shell_services.h"
#include "ui/theme/locale_scope.h"
#include "ui/widgets/toast.h"

namespace tolvex {

QWidget* shellOf(QWidget* context) {
    // The walk starts at the context itself, so a Shell passed in is its own answer.
    for (QWidget* p = context; p; p = p->parentWidget())
        if (auto* shell = qobject_cast<Shell*>(p)) return shell;
    // A null context skips the loop and comes back as null, so callers still have to test the
    // result.
    return context;
}

void startFlow(const std::function<QCoro::Task<void>(QWidget*)>& flow, QWidget* context, const char* what) {
    if (!flow) {
        notAvailableYet(context);
        return;
    }
    // The QPointer turns null if the widget is destroyed while the flow runs; a raw pointer would
    // dangle.
    spawn(runShellFlow(flow, QPointer<QWidget>(context)), what);
}

bool saveDirtyTabsFirst(QWidget* context, AppState& state) {
    // Stops at the first failure: tabs written before it stay written, later ones keep their
    // edits. With nothing dirty the answer is true.
    for (const auto& tab : state.tabsState().dirtyRequestTabs()) {
        if (Status st = state.saveTab(*tab); !st) {
            // Without a context only the message is dropped; the answer is still false.
            if (context) toast(context, QString::fromStdString(st.error()));
            return false;
        }
    }
    return true;
}

QCoro::Task<void> newWorkspaceFlow(QWidget* context) {
    QPointer<QWidget> view(context);
    QPointer<AppState> state = context ? AppScope::maybeRead(context) : nullptr;
    if (!state) co_return;
    QCoro::Task<std::optional<QString>> naming =
        flowDialogs().prompt(view, tr2(view, "New workspace", "Nuevo workspace"), tr2(view, "Name", "Nombre"), QString());
    const std::optional<QString> name = co_await std::move(naming);
    // No value and a name of blanks only both end the flow. State and view are tested again
    // because either may have gone while the prompt was open.
    if (!name || name->trimmed().isEmpty() || !state || !view) co_return;
    // Written only after the name is given, so a cancelled prompt leaves the edited tabs as they
    // were.
    if (!saveDirtyTabsFirst(view, *state)) co_return;
    if (Status st = state->createWorkspace(name->trimmed().toStdString()); !st)
        flowToast(view, QString::fromStdString(st.error()));
}

QCoro::Task<void> switchWorkspaceFlow(QWidget* context, std::string path) {
    QPointer<QWidget> view(context);
    QPointer<AppState> state = context ? AppScope::maybeRead(context) : nullptr;
    if (!state) co_return;
    const auto open = state->activeWorkspacePath();
    // Leaves before any question or write when the target is already open. With no workspace open
    // the optional is empty and the switch goes on.
    if (open && samePath(*open, path)) co_return;
    const auto& tabs = state->tabsState().tabs();
    if (std::any_of(tabs.begin(), tabs.end(), [](const TabPtr& t) { return t->dirty(); })) {
        // switchWorkspace writes the edited tabs before it closes them: the question says so
        // rather than offering to discard them.
        FlowQuestion question;
        question.title = tr2(view, "Unsaved changes", "Cambios sin guardar");
        question.message = tr2(view, "There are tabs with unsaved changes. They will be saved, then the workspace will "
                                     "switch. Continue?",
                               "Hay pestañas con cambios sin guardar. Se guardarán y después se cambiará de workspace. "
                               "¿Continuar?");
        question.buttons = {{tr2(view, "Cancel", "Cancelar"), QStringLiteral("cancel"), DsButtonVariant::secondary},
                            {tr2(view, "Save and switch", "Guardar y cambiar"), QStringLiteral("switch"),
                             DsButtonVariant::primary}};
        QCoro::Task<FlowAnswer> asking = flowDialogs().ask(view, question);
        const FlowAnswer answer = co_await std::move(asking);
        // Any answer but "switch" ends the flow with nothing written.
        if (answer.choice != QStringLiteral("switch") || !state || !view) co_return;
    }
    // Also reached without a question. A failed write ends the flow before the switch starts, so
    // the old workspace stays open with its tabs.
    if (!saveDirtyTabsFirst(view, *state)) co_return;
    QCoro::Task<void> switching = state->switchWorkspace(path);
    co_await std::move(switching);
}

namespace {

// The advice for a failed sync when git's text has one, else that text.
QString syncFailureText(const GitResult& result) {
    return QString::fromStdString(result.hint().value_or(result.message()));
}

}  // namespace

QCoro::Task<void> fetchChangesFlow(QWidget* context) {
    QPointer<QWidget> view(context);
    QPointer<AppState> state = context ? AppScope::maybeRead(context) : nullptr;
    if (!state) co_return;
    QCoro::Task<GitResult> fetching = state->fetchChanges();
    const GitResult result = co_await std::move(fetching);
    // The state is not used after the wait, so only the view is tested; without it the result goes
    // untold.
    if (!stillShown(view)) co_return;
    toast(view, result.ok ? tr2(view, "Changes fetched", "Cambios traídos") : syncFailureText(result));
}

QCoro::Task<void> pushChangesFlow(QWidget* context) {
    QPointer<QWidget> view(context);
    QPointer<AppState> state = context ? AppScope::maybeRead(context) : nullptr;
    if (!state) co_return;
    QCoro::Task<std::optional<QString>> asking =
        flowDialogs().prompt(view, tr2(view, "Commit message", "Mensaje del commit"), QString(),
                             tr2(view, "Update collections", "Actualiza colecciones"));
    const std::optional<QString> message = co_await std::move(asking);
    // Only a missing answer stops the push; an empty message is passed on as it is, unlike a blank
    // workspace name. The view is not tested here because the push does not need it, only the
    // toast after it does.
    if (!message || !state) co_return;
    QCoro::Task<GitResult> pushing = state->pushChanges(message->toStdString());
    const GitResult result = co_await std::move(pushing);
    if (!stillShown(view)) co_return;
    toast(view, result.ok ? tr2(view, "Changes pushed", "Cambios subidos") : syncFailureText(result));
}

void reopenClosedTab(QWidget* context, AppState& state) {
    if (state.reopenLastClosedTab()) return;
    if (context) toast(context, tr2(context, "No closed tabs to reopen", "No hay pestañas cerradas que reabrir"));
}

void duplicateRequestTab(QWidget* context, AppState& state, const std::shared_ptr<RequestTab>& tab) {
    // A null tab and a request that is no longer found both give no value, and the function then
    // ends without a message.
    const auto found = tab ? state.findRequest(tab->collectionId, tab->itemId) : std::nullopt;
    if (!found) return;
    if (Result<Item> copy = state.duplicateItem(*found->collection, *found->item); !copy && context)
        toast(context, QString::fromStdString(copy.error()));
}

QCoro::Task<void> copyAsCurlFlow(QWidget* context, std::shared_ptr<RequestTab> tab) {
    AppState* state = context ? AppScope::maybeRead(context) : nullptr;
    // This body has no co_await and so never suspends; the raw state and context pointers would
    // need QPointers if one were added.
    if (!state || !tab || tab->disposed()) co_return;
    // Declared outside the try block so that the prepared request is still there for the clipboard
    // step.
    std::optional<PreparedRequest> prepared;
    try {
        prepared = state->prepareForTab(*tab);
    } catch (const HttpClientError& e) {
        // A request that cannot be sent (references expanding too far, a refused header) has
        // no command line either.
        toast(context, QString::fromUtf8(e.what()));
        co_return;
    }
    QApplication::clipboard()->setText(QString::fromStdString(generateCode(CodeLang::curl, *prepared)));
    toast(context, tr2(context, "cURL copied to clipboard", "cURL copiado al portapapeles"));
}

QCoro::Task<void> installCliFlow(QWidget* context, CliSeams cli) {
    QPointer<QWidget> view(context);
    // Tested before the start too: with no view to report to, nothing is installed.
    if (!stillShown(view)) co_return;
    if (!cli.installed || !cli.install) {
        notAvailableYet(view);
        co_return;
    }
    if (cli.installed()) {
        toast(view, tr2(view, "The tolvex command is already installed", "El comando tolvex ya está instalado"));
        co_return;
    }
    // cli is a by-value parameter and so lives in the coroutine frame, which keeps the callable
    // alive while its task runs.
    QCoro::Task<std::optional<std::string>> installing = cli.install();
    const std::optional<std::string> error = co_await std::move(installing);
    if (!stillShown(view)) co_return;
    if (error) {
        toast(view, QString::fromStdString(*error));
        co_return;
    }
    // No error also means a cancelled administrator prompt: only a link that is there now counts.
    if (cli.installed())
        toast(view, tr2(view, "Command installed: type tolvex in any terminal",
                        "Comando instalado: escribe tolvex en cualquier terminal"));
}

QCoro::Task<void> checkForUpdatesFlow(QWidget* context, UpdateSeams updates) {
    QPointer<QWidget> view(context);
    // The check is all this flow depends on; a missing openExternal only costs the toast its
    // button, further down.
    if (!updates.check) {
        notAvailableYet(view);
        co_return;
    }
    QCoro::Task<UpdateCheckOutcome> checking = updates.check();
    const UpdateCheckOutcome outcome = co_await std::move(checking);
    if (!stillShown(view)) co_return;
    if (!outcome.ok) {
        toast(view, tr2(view, "Couldn't check for updates: ", "No se pudo buscar actualizaciones: ") +
                        QString::fromStdString(outcome.error));
        co_return;
    }
    // The feed was read but names nothing newer, so the running version is shown instead.
    if (!outcome.newer) {
        toast(view, tr2(view, "Tolvex is up to date (", "Tolvex está al día (") +
                        QString::fromStdString(AppUpdater::runningVersion()) + QLatin1Char(')'));
        co_return;
    }
    const QString text = tr2(view, "Tolvex %1 is available on its download page", "Tolvex %1 está disponible en su página de descarga")
                             .arg(QString::fromStdString(outcome.newer->version));
    // Stays empty when the feed gives no url or downloadPage returns none for it; the toast then
    // tells of the version without a button.
    const std::optional<std::string> page = outcome.newer->url ? downloadPage(*outcome.newer->url) : std::nullopt;
    if (!page || !updates.openExternal) {
        toast(view, text);
        co_return;
    }
    // The toast's button can be pressed after this coroutine has ended, so the callable and the
    // address are copied into its action.
    auto open = updates.openExternal;
    const std::string address = *page;
    toast(view, text, tr2(view, "Open download page", "Abrir página de descarga"), [open, address] { open(address); });
}

// The braces fill the fields by position, so the order must match CliSeams: installed, then
// install. A service that is not set arrives as an empty function, which installCliFlow tests for.
CliSeams cliSeams(const ShellServices& services) { return {services.cliInstalled, services.cliInstall}; }

// By position again: check, then openExternal.
UpdateSeams updateSeams(const ShellServices& services) { return {services.updaterCheck, services.openExternal}; }

}  // namespace tolvex
