#include "ui/dialogs/send_guard.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <set>

#include "core/paths.h"
#include "platform/native_dialogs.h"
#include "state/app_state.h"
#include "ui/app_scope.h"
#include "ui/dialogs/flow_dialogs.h"
#include "ui/response/html_preview.h"
#include "ui/theme/locale_scope.h"
#include "core/worker_pool.h"

namespace tolvex {

namespace {

constexpr quint32 kWarningRed = 0xFFF93E3Eu;

// Tabs whose production confirmation is on screen: a second Send meanwhile is ignored.
std::set<const RequestTab*>& confirming() {
    static std::set<const RequestTab*> tabs;
    return tabs;
}

class ConfirmingMark {
public:
    explicit ConfirmingMark(const RequestTab* tab) : tab_(tab) { confirming().insert(tab_); }
    ~ConfirmingMark() { confirming().erase(tab_); }
    ConfirmingMark(const ConfirmingMark&) = delete;
    ConfirmingMark& operator=(const ConfirmingMark&) = delete;

private:
    const RequestTab* tab_;
};

QCoro::Task<bool> confirmProduction(QPointer<QWidget> view, QPointer<AppState> state, const std::string& envName) {
    auto t = [&](const char* en, const char* es) { return tr2(view, en, es); };
    FlowQuestion q;
    q.title = t("You're about to send to PRODUCTION", "Vas a enviar a PRODUCCIÓN");
    q.icon = VxIcons::exclamationmark_triangle_fill();
    q.iconColor = QColor::fromRgba(kWarningRed);
    q.message = t("Active environment: ", "Ambiente activo: ") + QStringLiteral("\"") + QString::fromStdString(envName) +
                QStringLiteral("\"");
    q.checkLabel = t("Don't ask again this session", "No volver a preguntar en esta sesión");
    q.buttons = {
        {t("Cancel", "Cancelar"), QStringLiteral("cancel"), DsButtonVariant::secondary},
        {t("Send to prod", "Enviar a prod"), QStringLiteral("send"), DsButtonVariant::danger},
    };
    QCoro::Task<FlowAnswer> asked = flowDialogs().ask(view, q);
    const FlowAnswer answer = co_await std::move(asked);
    if (answer.choice != QLatin1String("send")) co_return false;
    // The tick counts only together with "Send to prod".
    if (answer.checked && state) state->setSkipProdConfirm(true);
    co_return true;
}

}  // namespace

bool needsProdConfirmation(AppState& state) {
    if (state.skipProdConfirm()) return false;
    const Environment* env = state.selectedEnv();
    if (!env) return false;
    // Either the tag or the name is enough: a "Payments" environment tagged prod is production,
    // and so is one named "prod-eu" whatever its tag says.
    return AppState::effectiveEnvKind(*env) == "prod" || AppState::envKind(env->name) == "prod";
}

QCoro::Task<bool> sendGuarded(QWidget* context, std::shared_ptr<RequestTab> tab) {
    QPointer<QWidget> view(context);
    QPointer<AppState> state = context ? AppScope::maybeRead(context) : nullptr;
    if (!state || !tab || tab->disposed() || tab->sending || confirming().count(tab.get())) co_return false;
    if (needsProdConfirmation(*state)) {
        const std::string envName = state->selectedEnv()->name;
        bool confirmed = false;
        {
            ConfirmingMark mark(tab.get());
            QCoro::Task<bool> asking = confirmProduction(view, state, envName);
            confirmed = co_await std::move(asking);
        }
        if (!confirmed || !state || tab->disposed() || tab->sending) co_return false;
    }
    QCoro::Task<void> sending = state->send(tab);
    co_await std::move(sending);
    co_return true;
}

QCoro::Task<void> sendAndDownload(QWidget* context, std::shared_ptr<RequestTab> tab) {
    QPointer<QWidget> view(context);
    QCoro::Task<bool> guarded = sendGuarded(context, tab);
    const bool sent = co_await std::move(guarded);
    // A declined or refused send leaves the previous response on the tab: saving it would pass
    // an old body off as the answer to this request.
    if (!sent || !stillShown(view)) co_return;
    if (!tab->result || tab->result->error) {
        flowToast(view, tr2(view, "No response to save", "No hubo respuesta que guardar"));
        co_return;
    }
    // This response, held: the tab may be sent again while the dialog is open, and a new send
    // replaces the tab's result rather than changing this one.
    std::shared_ptr<const HttpResult> result = tab->result;
    QCoro::Task<std::optional<std::string>> picking = NativeDialogs::saveFile(saveFileNameFor(*result));
    const std::optional<std::string> path = co_await std::move(picking);
    if (!path) co_return;
    // Once a path is chosen the file is written, whatever became of the view; a large body is
    // written off the UI thread.
    QFuture<Status> writing = QtConcurrent::run(workerPool(), [result, p = *path] { return writeFileAtomic(p, result->bodyBytes()); });
    const Status written = co_await writing;
    if (!stillShown(view)) co_return;
    if (written) {
        flowToast(view, tr2(view, "Response saved to ", "Respuesta guardada en ") + QString::fromStdString(*path));
    } else {
        flowToast(view, tr2(view, "Error saving: ", "Error al guardar: ") + QString::fromStdString(written.error()));
    }
}

}  // namespace tolvex
