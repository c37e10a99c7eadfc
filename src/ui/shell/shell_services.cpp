#include "ui/shell/shell_services.h"

#include <QDesktopServices>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "core/log.h"
#include "l10n/strings.h"
#include "state/app_state.h"
#include "ui/request/request_editor.h"
#include "ui/response/response_panel.h"
#include "ui/shell/shell_chrome.h"
#include "ui/theme/locale_scope.h"
#include "ui/tree/collections_panel.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/toast.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"

namespace tolvex {

namespace {

class Placeholder : public QWidget {
public:
    Placeholder(const QString& text, bool editorSurface) : editorSurface_(editorSurface) {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(16, 16, 16, 16);
        label_ = new QLabel(text, this);
        label_->setAlignment(Qt::AlignCenter);
        label_->setWordWrap(true);
        label_->setFont(uiFont(12.5));
        col->addWidget(label_);
        restyle();
    }

protected:
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::PaletteChange) restyle();
        QWidget::changeEvent(e);
    }

private:
    void restyle() {
        QPalette p = label_->palette();
        p.setColor(QPalette::WindowText, Vx::of(this).textMuted);
        label_->setPalette(p);
    }
    bool editorSurface_;
    QLabel* label_;
};

}  // namespace

void importDroppedFiles(QWidget* context, AppState& state,
                        const std::function<std::optional<std::string>(const std::string&)>& importFile,
                        const std::vector<std::string>& paths) {
    auto t = [context](const char* en, const char* es) { return tr2(context, en, es); };
    if (!state.workspaceState().workspace()) {
        toast(context, t("Open or connect a workspace first", "Primero abre o conecta un workspace"));
        return;
    }
    int imported = 0;
    int unrecognised = 0;
    for (const std::string& path : paths) {
        const QString lower = QString::fromStdString(path).toLower();
        const bool importable = lower.endsWith(QLatin1String(".json")) || lower.endsWith(QLatin1String(".yaml")) ||
                                lower.endsWith(QLatin1String(".yml"));
        if (importable && importFile && importFile(path)) ++imported;
        else ++unrecognised;
    }
    if (imported == 0) {
        toast(context, t("No files recognized (expected Postman .json files)",
                         "Ningún archivo reconocido (se esperan .json de Postman)"));
        return;
    }
    QString text = t("Imported ", "Se importaron ") + QString::number(imported) + t(" file(s)", " archivo(s)");
    if (unrecognised > 0)
        text += QStringLiteral(" · ") + QString::number(unrecognised) + t(" unrecognized", " no reconocido(s)");
    toast(context, text);
}

void discardWidget(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    widget->deleteLater();
}

QWidget* shellPlaceholder(const QString& name, const QString& text, bool editorSurface) {
    auto* w = new Placeholder(text, editorSurface);
    w->setObjectName(name);
    return w;
}

ShellServices defaultShellServices(AppState& state) {
    AppState* s = &state;
    ShellServices out;
    out.setActiveTab = [s](const TabPtr& tab, bool revealInTree) { s->setActiveTab(tab, revealInTree); };
    out.promoteTab = [s](const TabPtr& tab) { s->tabsState().promover(tab); };
    out.renameItem = [s](RequestTab& tab, const std::string& name) -> Status {
        Collection* c = s->collectionById(tab.collectionId);
        const Item* item = c ? c->findItem(tab.itemId) : nullptr;
        if (!item) return {};
        return s->renameItem(*c, *item, name);
    };
    out.togglePinTab = [s](const TabPtr& tab) { s->tabsState().togglePin(tab); };
    out.closeOtherTabs = [s](const TabPtr& tab) { s->tabsState().cerrarOtras(tab); };
    out.closeTabsToRight = [s](const TabPtr& tab) { s->tabsState().cerrarDerecha(tab); };
    out.closeAllTabs = [s] { s->closeAllTabs(); };
    out.reorderTab = [s](int from, int to) { s->tabsState().reordenar(from, to); };
    out.confirmCloseTab = [s](QWidget* context, TabPtr tab) -> QCoro::Task<void> {
        // The unsaved-work questions come with the workspace dialogs; until then dirty request
        // tabs are saved before they close, so nothing is lost: a tab whose save fails stays.
        if (tab->kind() == TabKind::Request && tab->dirty()) {
            if (Status st = s->saveTab(static_cast<RequestTab&>(*tab)); !st) {
                toast(context, QString::fromStdString(st.error()));
                co_return;
            }
        }
        s->tabsState().cerrar(tab);
        s->layout().sincronizarRespuesta();
        co_return;
    };
    out.importFile = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    out.terminalSessionExists = [] { return false; };
    out.hasGit = [] { return false; };
    out.gitOperation = [](const std::string&) -> QCoro::Task<GitOutcome> { co_return GitOutcome{}; };
    out.refreshGitStatus = [s]() -> QCoro::Task<void> {
        s->refreshGitStatusSoon();
        co_return;
    };
    out.reloadWorkspace = [s]() -> QCoro::Task<void> { co_await s->reloadWorkspace(); };
    out.showGitPanel = [s, hasGit = out.hasGit](QWidget* context) {
        // The git program check and the connection dialog come with the git integration.
        if (hasGit && hasGit()) s->abrirPanel(Panel::git);
        else toast(context, tr2(context, "Connect or open a repository first", "Primero conecta o abre un repositorio"));
    };
    out.mcpRunning = [] { return false; };
    out.consoleCount = [] { return 0; };
    out.updaterReady = [] { return false; };
    out.openExternal = [](const std::string& address) {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
    };
    out.panelView = [s](Panel panel) -> QWidget* {
        if (panel == Panel::colecciones) return new CollectionsPanel(*s);
        return shellPlaceholder(QStringLiteral("panel-") + QString::fromUtf8(panelInfo(panel).id.data()),
                                panelNombre(panel, L10nScope::installed() ? *L10nScope::of(nullptr) : *str()));
    };
    out.tabPane = [s](const TabPtr& tab) -> QWidget* {
        if (tab->kind() == TabKind::Request) return new RequestEditor(*s, std::static_pointer_cast<RequestTab>(tab));
        QString text = tabKindLabel(*tab) + QStringLiteral(" · ") + QString::fromStdString(tab->title());
        if (tab->kind() == TabKind::Request) {
            const auto& rt = static_cast<const RequestTab&>(*tab);
            text = QString::fromStdString(rt.request.method) + QStringLiteral(" · ") +
                   QString::fromStdString(tab->title());
        }
        const bool surface = tab->kind() == TabKind::Request || tab->kind() == TabKind::Env ||
                             tab->kind() == TabKind::Diff;
        return shellPlaceholder(QStringLiteral("pane-placeholder"), text, surface);
    };
    out.paneIdentity = [](const TabPtr& tab) -> std::string {
        switch (tab->kind()) {
        case TabKind::Env: return "env-" + static_cast<const EnvTab&>(*tab).environmentId;
        case TabKind::Collection: {
            const auto& c = static_cast<const CollectionTab&>(*tab);
            return "coll-" + c.collectionId + "/" + c.folderId.value_or("");
        }
        case TabKind::Doc: {
            const auto& c = static_cast<const CollectionTab&>(*tab);
            return "doc-" + c.collectionId + "/" + c.folderId.value_or("");
        }
        default: return {};
        }
    };
    out.responseView = [s](const std::shared_ptr<RequestTab>& tab) -> QWidget* { return new ResponseView(*s, tab); };
    return out;
}

}  // namespace tolvex
