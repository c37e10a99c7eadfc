/*
 * Builds the root widget of the window and connects the application state to the shell, the system
 * notifications and the questions asked by the MCP service. Appearance is resolved before the
 * shell is made, and later changes arrive in onAppearanceRebuilt, which either redraws the shell
 * or queues a new one when the language changed. Questions to the user are coroutines that hold
 * the root through a QPointer, because it can go away while they wait.
 */
#include "ui/app_root.h"

#include <QMessageBox>
#include <QVBoxLayout>

#include "core/startup_trace.h"
#include "l10n/strings.h"
#include "platform/attention_channel.h"
#include "services/mcp_server/mcp_service.h"
#include "services/storage/app_config.h"
#include "state/app_state.h"
#include "state/close_guard.h"
#include "ui/app_scope.h"
#include "ui/dialogs/flow_hooks.h"
#include "ui/dialogs/unsaved_tabs_dialog.h"
#include "ui/mcp/mcp_dialogs.h"
#include "ui/shell/shell.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/root_appearance.h"
#include "ui/widgets/view_carry.h"

namespace tolvex {

namespace {

// The parameters are taken by value so that they live in the coroutine while the user decides. A
// root that is already gone counts as a refusal.
QCoro::Task<McpDecision> askRootMcpConfirm(QPointer<AppRoot> root, std::string tool, std::string description) {
    if (!root) co_return McpDecision::deny;
    co_return co_await showMcpConfirm(root, std::move(tool), std::move(description));
}

QCoro::Task<bool> askRootOAuthApprove(QPointer<AppRoot> root, std::string clientName, std::string redirectUri) {
    if (!root) co_return false;
    // The user may be in another application: the window comes forward before it asks.
    QWidget* window = root->window();
    window->show();
    window->raise();
    window->activateWindow();
    root->attention().invoke("activate");
    // Tested again because the window and channel calls above can run other code before the dialog
    // needs its parent.
    if (!root) co_return false;
    co_return co_await showMcpOAuthApprove(root, std::move(clientName), std::move(redirectUri));
}

}  // namespace

AppRoot::AppRoot(AppState& state, AttentionChannel& attention, QWidget* parent)
    : QWidget(parent), state_(state), attention_(attention) {
    setObjectName(QStringLiteral("appRoot"));
    AppScope::install(*this, state_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    attention_.invoke("requestPermission");
    state_.setNotifyHook([this](const std::string& title, const std::string& body) {
        attention_.invoke("notify", Json{{"title", title}, {"body", body}});
    });
    installMcpHooks();

    // Theme, scale and language follow every appearance change without a restart.
    appearance_ = new RootAppearance(
        AppearanceSource{
            .settings = [this] {
                // A function rather than stored values, so that each reading takes the current
                // theme, accent and scale from the state.
                return AppearanceSettings{state_.themeModeName(), state_.accentValue(), state_.uiScale()};
            },
            .languageCode = [] { return AppConfig::languageCode(); },
            .syncStringsLocale = [this](const std::string& locale) { state_.syncStringsLocale(locale); },
        },
        this);
    // appearance_ is the context object, so the connection ends together with the object that the
    // handler uses.
    connect(&state_.appearance(), &Observable::changed, appearance_, [this] { appearance_->rebuild(); });
    // Theme and scale changes redraw the shell; a new language makes every view again.
    connect(appearance_, &RootAppearance::rebuilt, this, &AppRoot::onAppearanceRebuilt);
    // Run once before the shell exists, so the shell is made under the resolved theme and
    // language. language_ then records what later changes are compared with.
    appearance_->rebuild();
    language_ = appearance_->language();
    StartupTrace::mark("appearance");

    // The home view: the shell. It follows every appearance change too.
    installFlowHooks();
    shell_ = new Shell(state_, defaultShellServices(state_), this);
    StartupTrace::mark("shell");
    layout->addWidget(shell_);
}

// The service is a singleton that can outlive this widget, so its hooks are taken back here.
AppRoot::~AppRoot() {
    McpService& mcp = McpService::instance();
    mcp.noticeHook = nullptr;
    mcp.confirmHook = nullptr;
    mcp.oauthApproveHook = nullptr;
}

void AppRoot::installMcpHooks() {
    McpService& mcp = McpService::instance();
    // The hooks hold this guarded pointer instead of a bare this, so a call after the root has
    // gone is recognised.
    QPointer<AppRoot> self(this);
    mcp.noticeHook = [self](const std::string& text) {
        if (!self) return;
        QString body = QString::fromStdString(text);
        // Pairs are reduced first, otherwise a carriage return would stay behind: "a\r\nb" becomes
        // "a · b".
        body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QStringLiteral(" · "));
        self->attention_.invoke("bounce");
        const std::string title = str()->pick("Tolvex · Claude wants to run", "Tolvex · Claude quiere ejecutar");
        self->attention_.invoke("notify", Json{{"title", title}, {"body", body.toStdString()}});
    };
    mcp.confirmHook = [self](const std::string& tool, const std::string& description) {
        // The strings arrive by reference and are copied into the coroutine's parameters, so the
        // caller's originals need not last until the answer.
        return askRootMcpConfirm(self, tool, description);
    };
    mcp.oauthApproveHook = [self](const std::string& clientName, const std::string& redirectUri) {
        return askRootOAuthApprove(self, clientName, redirectUri);
    };
}

const std::string& AppRoot::resolvedLocale() const { return appearance_->language(); }

void AppRoot::onAppearanceRebuilt() {
    if (!shell_) return;
    // With the language unchanged, the existing shell can be redrawn in place and keeps its views.
    if (appearance_->language() == language_) {
        shell_->rebuild();
        return;
    }
    language_ = appearance_->language();
    // On the next turn: the change may come from inside one of the views about to go.
    if (remakeQueued_) return;
    // Several language changes before the next turn lead to one remake. language_ is already
    // updated above, so the last change is the one compared with later.
    remakeQueued_ = true;
    QMetaObject::invokeMethod(this, [this] { remakeViews(); }, Qt::QueuedConnection);
}

void AppRoot::remakeViews() {
    remakeQueued_ = false;
    Shell* old = shell_;
    if (!old) return;
    // Every view picks its texts when it is made: the whole shell is made again from the
    // application state, and what the state does not hold is carried over.
    ViewMemento memento = ViewMemento::capture(old);
    // Copied out, like the geometry and visibility below, because the old shell is deleted before
    // the new one is made.
    ShellServices services = old->services();
    const QRect geometry = old->geometry();
    const bool shown = old->isVisible();
    {
        ViewCarry::Scope carry;
        layout()->removeWidget(old);
        delete old;
        shell_ = new Shell(state_, std::move(services), this);
        // Position 0 returns the new shell to the place in the layout that the old one left.
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, shell_);
        // Dialogs, menus and toasts stay above it.
        shell_->lower();
        shell_->setGeometry(geometry);
        shell_->setVisible(shown);
    }
    shell_->finishAnimations();
    // Applied only when the new shell is in the layout with its geometry and visibility set and
    // its animations finished.
    memento.apply(shell_);
    Q_EMIT viewsRemade();
}

QCoro::Task<bool> AppRoot::onWindowClose() {
    QPointer<AppRoot> self = this;
    // A coroutine lambda reads its captures from the lambda object, so ask has to outlive the
    // whole question. As a local of this coroutine it lasts until the decision is back.
    CloseQuestion ask = [self](int count) -> QCoro::Task<CloseAnswer> {
        if (!self) co_return CloseAnswer::Discard;
        co_return co_await askUnsavedTabs(self->window(), count);
    };
    const CloseDecision decision = co_await decideWindowClose(state_, ask);
    // The root may be gone after the wait; the decision is a local value and can still be
    // returned.
    if (!self) co_return decision.close;
    if (!decision.close && !decision.error.empty()) {
        auto* box = new QMessageBox(QMessageBox::Warning, tr2(this, "Unsaved changes", "Cambios sin guardar"),
                                    QString::fromStdString(decision.error), QMessageBox::Ok, window());
        box->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once, so the refusal reaches the caller while the message is still
        // showing. The box deletes itself when closed.
        box->open();
    }
    co_return decision.close;
}

void AppRoot::onWindowFocus() {
    // Set before the shell is told, so that whatever it does on focus already sees the window as
    // focused.
    state_.setWindowFocused(true);
    shell_->onWindowFocus();
}
void AppRoot::onWindowBlur() { state_.setWindowFocused(false); }

}  // namespace tolvex
