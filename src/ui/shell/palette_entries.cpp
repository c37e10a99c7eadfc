/*
 * Turns the current state into the command palette's list of entries. paletteSections() runs a
 * temporary Builder, whose four methods each produce one titled section, and filterPalette() later
 * narrows such a list by typed text without touching the state. Labels, hints and the choice of
 * entries are a snapshot taken at build time, while an entry's action runs later, when the Builder
 * is gone. Actions therefore copy what they need, hold the state and the caller through QPointers,
 * and look up collections, environments and flows again by id.
 */
#include "ui/shell/palette_entries.h"

#include <QRegularExpression>

#include <algorithm>

#include "core/log.h"
#include "core/paths.h"
#include "core/spawn.h"
#include "services/mock/mock_service.h"
#include "state/app_state.h"
#include "state/keymap.h"
#include "ui/shell/shell_actions.h"
#include "ui/shell/shell_services.h"
#include "ui/theme/locale_scope.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

using Tab = std::shared_ptr<RequestTab>;

// Builds the sections with the caller's texts and the guards every action needs: the caller
// and the state may be gone by the time an entry runs.
class Builder {
public:
    // The state is kept twice: the reference serves while the sections are built, and the QPointer
    // is what actions copy so they can tell whether it still exists.
    Builder(AppState& state, const ShellServices& services, QWidget* caller)
        : state_(state), sv_(services), st_(&state), ctx_(caller) {}

    std::vector<PaletteSection> build() {
        std::vector<PaletteSection> out;
        auto add = [&out](QString title, std::vector<PaletteCmd> entries) {
            // A section without entries is left out, so no heading stands alone. With fewer than
            // two tabs, for instance, the open tabs section is missing.
            if (!entries.empty()) out.push_back({std::move(title), std::move(entries)});
        };
        add(t("OPEN TABS", "PESTAÑAS ABIERTAS"), openTabs());
        add(t("ACTIONS", "ACCIONES"), actions());
        add(t("TOOLS", "HERRAMIENTAS"), tools());
        add(t("NAVIGATE", "NAVEGAR"), navigate());
        return out;
    }

private:
    QString t(const char* en, const char* es) const { return tr2(ctx_, en, es); }
    static QString chordOf(const char* commandId) {
        // The label reflects the key map at the moment of building, so a chord changed later
        // appears only in a newly built palette.
        return QString::fromStdString(Keymap::chordFor(commandId).label());
    }

    // An action that starts a flow with the caller as its context.
    std::function<void()> flow(ShellFlow run, const char* what) const {
        QPointer<QWidget> ctx = ctx_;
        return [ctx, run = std::move(run), what] {
            if (ctx) startFlow(run, ctx, what);
        };
    }
    // The tab is fixed when the entry is built, so the action applies to it even if another tab is
    // active by then. The shared pointer keeps it alive as long as the entry exists.
    std::function<void()> tabFlow(RequestTabFlow run, Tab tab, const char* what) const {
        QPointer<QWidget> ctx = ctx_;
        return [ctx, run = std::move(run), tab = std::move(tab), what] {
            if (!ctx) return;
            if (run) spawn(run(ctx, tab), what);
            else notAvailableYet(ctx);
        };
    }
    // An operation of the state, when the state is still there.
    std::function<void()> onState(std::function<void(AppState&)> run) const {
        QPointer<AppState> st = st_;
        return [st, run = std::move(run)] {
            if (st) run(*st);
        };
    }
    std::function<void()> openPanel(Panel panel, std::optional<std::string> scope = std::nullopt) const {
        QPointer<AppState> st = st_;
        QPointer<QWidget> ctx = ctx_;
        // Copied out of the services so that the action does not depend on the Builder's
        // reference.
        auto show = sv_.showVariablesScope;
        return [st, ctx, panel, scope, show] {
            if (!st) return;
            // The panel opens first and the scope is chosen in it afterwards. Without a scope or
            // without the service, the action just opens the panel.
            st->abrirPanel(panel);
            if (scope && show) show(ctx, *scope);
        };
    }
    std::function<void()> newDraft(DraftOptions options) const {
        return onState([options](AppState& st) { st.newDraft(options); });
    }

    std::vector<PaletteCmd> openTabs();
    std::vector<PaletteCmd> actions();
    std::vector<PaletteCmd> tools();
    std::vector<PaletteCmd> navigate();

    AppState& state_;
    const ShellServices& sv_;
    QPointer<AppState> st_;
    QPointer<QWidget> ctx_;
};

std::vector<PaletteCmd> Builder::openTabs() {
    std::vector<PaletteCmd> out;
    const auto& tabs = state_.tabs();
    // A single tab leaves nothing to switch to, so even the tab switcher entry is omitted.
    if (tabs.size() < 2) return out;
    out.push_back({VxIcons::square_on_square(), t("Open tabs…", "Pestañas abiertas…"),
                   QString::number(tabs.size()) + t(" open", " abiertas"), flow(sv_.showTabSwitcher, "tab switcher"),
                   std::nullopt});
    const TabPtr active = state_.activeTab();
    const std::vector<TabPtr> recent = state_.recentTabs();
    // Recent tabs come first in the order the state gives, then the others in tab order without
    // the active one. With tabs A, B, C, D, active A and recent C, B, the result is C, B, D.
    std::vector<TabPtr> order = recent;
    for (const TabPtr& tab : tabs)
        if (tab != active && std::find(recent.begin(), recent.end(), tab) == recent.end()) order.push_back(tab);
    for (const TabPtr& tab : order) {
        const bool isRecent = std::find(recent.begin(), recent.end(), tab) != recent.end();
        PaletteCmd cmd;
        QString base;
        if (tab->kind() == TabKind::Request) {
            const auto& request = static_cast<const RequestTab&>(*tab);
            // A request that is found in no collection leaves the path empty, and the hint below
            // then falls back to a general text.
            if (const auto found = state_.findRequest(request.collectionId, request.itemId)) {
                QStringList path;
                for (const std::string& part : state_.itemPath(*found->collection, *found->item))
                    path << QString::fromStdString(part);
                // A request inside nested folders gets a path such as "Users › Admin".
                base = path.join(QStringLiteral(" › "));
            }
            cmd.method = QString::fromStdString(request.request.method);
            cmd.icon = VxIcons::square_on_square();
        } else {
            base = tabKindLabel(*tab);
            cmd.icon = tabKindIcon(*tab);
        }
        // Replaces the icon chosen above, so a recent tab shows a clock whatever its kind.
        if (isRecent) cmd.icon = VxIcons::clock_fill();
        // A request's title is its name, or "(untitled)" in the language of the global texts.
        cmd.label = t("Go to: ", "Ir a: ") + QString::fromStdString(tab->title());
        // A recent tab reads "recent · Users › Admin", or just "recent" without a path. Other tabs
        // show the path alone, or "open tab" when there is none.
        if (isRecent)
            cmd.hint = t("recent", "reciente") + (base.isEmpty() ? QString() : QStringLiteral(" · ") + base);
        else
            cmd.hint = base.isEmpty() ? t("open tab", "pestaña abierta") : base;
        // A weak pointer keeps the palette from holding a closed tab in memory.
        std::weak_ptr<WorkTab> target = tab;
        cmd.run = onState([target](AppState& st) {
            // Something else may still own a closed tab, so a successful lock is not enough and
            // disposed() is checked too.
            if (TabPtr tab = target.lock(); tab && !tab->disposed()) st.setActiveTab(tab, true);
        });
        out.push_back(std::move(cmd));
    }
    return out;
}

std::vector<PaletteCmd> Builder::actions() {
    std::vector<PaletteCmd> out;
    auto add = [&out](Glyph icon, QString label, QString hint, std::function<void()> run) {
        out.push_back({std::move(icon), std::move(label), std::move(hint), std::move(run), std::nullopt});
    };
    // Null when no request is active, and then the entries that act on a request are left out.
    const Tab tab = state_.activeRequest();
    // A local copy, so that the lambdas below can capture it without capturing the short-lived
    // Builder.
    QPointer<QWidget> ctx = ctx_;
    if (tab) {
        add(VxIcons::paperplane_fill(), t("Send request", "Enviar request"), chordOf("send"),
            tabFlow(sv_.sendRequest, tab, "send"));
        // Taken when the entry is built and carried along, so the check after saving still knows
        // what the tab was beforehand.
        const bool draft = state_.isDraftTab(*tab);
        auto save = sv_.saveRequest;
        add(VxIcons::floppy_disk(), t("Save request", "Guardar request"), chordOf("save"), [ctx, save, tab, draft] {
            if (!ctx || !save) return;
            // The values travel as parameters because a coroutine copies those into its frame,
            // while captures would vanish with the lambda. `view` is tested again after the await,
            // since the widget can be destroyed while the save runs.
            spawn(
                [](QPointer<QWidget> view, RequestTabFlow run, Tab saved, bool wasDraft) -> QCoro::Task<void> {
                    QCoro::Task<void> saving = run(view, saved);
                    co_await std::move(saving);
                    // A draft's own flow says where it went; a failed write has shown its error.
                    if (!wasDraft && view && !saved->dirty() && !saved->saveError())
                        toast(view, tr2(view, "Saved", "Guardado"));
                }(ctx, save, tab, draft),
                "save request");
        });
        QPointer<AppState> st = st_;
        add(VxIcons::doc_on_doc_fill(), t("Duplicate request", "Duplicar request"), chordOf("duplicateItem"),
            [ctx, st, tab] {
                if (st) duplicateRequestTab(ctx, *st, tab);
            });
        // A draft is in no collection of the workspace: nothing to run or export.
        if (!draft) {
            auto runner = sv_.showRunner;
            // Only the id is copied, as the runner works on the collection and does not need the
            // tab.
            const std::string collectionId = tab->collectionId;
            add(VxIcons::play_circle(), t("Run active collection", "Ejecutar colección activa"), chordOf("runner"),
                [ctx, runner, collectionId] {
                    if (!ctx) return;
                    if (runner) spawn(runner(ctx, collectionId), "runner");
                    else notAvailableYet(ctx);
                });
        }
        add(VxIcons::doc_on_clipboard(), t("Copy as cURL", "Copiar como cURL"), chordOf("copyCurl"),
            tabFlow(sv_.copyAsCurl, tab, "copy as curl"));
    }
    // Depends on there being any tab at all, not on a request being active.
    if (!state_.tabs().empty())
        add(VxIcons::xmark(), t("Close all tabs", "Cerrar todas las pestañas"), chordOf("closeAllTabs"),
            flow(sv_.closeAllTabs, "close all tabs"));
    add(VxIcons::add(), t("New request", "Nueva request"), chordOf("newRequest"), flow(sv_.newRequest, "new request"));
    add(VxIcons::bolt(), t("gRPC request", "Request gRPC"), QStringLiteral("gRPC"), newDraft({.kind = RequestKind::grpc}));
    add(VxIcons::antenna_radiowaves_left_right(), t("MCP request", "Request MCP"), QStringLiteral("MCP"),
        newDraft({.kind = RequestKind::mcp}));
    add(VxIcons::dot_radiowaves_left_right(), t("SSE request (live events)", "Request SSE (eventos en vivo)"),
        QStringLiteral("SSE · text/event-stream"), newDraft({.kind = RequestKind::sse}));
    add(VxIcons::flujos(), t("New flow", "Nuevo flujo"), {}, flow(sv_.newFlow, "new flow"));
    add(VxIcons::cloud(), t("Repository connection", "Conexión al repositorio"), {},
        flow(sv_.connectRepository, "repository connection"));
    add(VxIcons::plus(), t("Initialize local repo (no remote)", "Inicializar repo local (sin remoto)"),
        QStringLiteral("git init"), flow(sv_.startLocal, "start local"));
    add(VxIcons::folder_badge_plus(), t("New collection", "Nueva colección"), chordOf("newCollection"),
        flow(sv_.newCollection, "new collection"));
    add(VxIcons::square_split_2x1(),
        t("Toggle response layout (bottom/right)", "Alternar layout de la respuesta (abajo/derecha)"),
        chordOf("toggleResponse"), onState([](AppState& st) { st.toggleZonaRespuesta(); }));
    add(VxIcons::sidebar_left(), t("Show/hide sidebar", "Mostrar/ocultar sidebar"), chordOf("toggleSidebar"),
        onState([](AppState& st) { st.toggleSidebar(); }));
    // Renaming and deleting need an open workspace, so neither is listed without one.
    if (const auto open = state_.activeWorkspacePath()) {
        add(VxIcons::pencil_outline(), t("Rename workspace", "Renombrar workspace"), {},
            flow(sv_.renameWorkspace, "rename workspace"));
        // Deletion is not offered for the workspace at the root path. With no root path known, it
        // is offered for whichever one is open.
        if (!state_.rootPath() || !samePath(*open, *state_.rootPath()))
            add(VxIcons::folder_badge_minus(), t("Delete workspace…", "Eliminar workspace…"), {},
                flow(sv_.deleteWorkspace, "delete workspace"));
    }
    add(VxIcons::arrow_down_doc(), t("Import collection (.json)…", "Importar colección (.json)…"), {},
        flow(sv_.importCollection, "import collection"));
    // As with the runner, only a request that belongs to a collection has something to export.
    if (tab && !state_.isDraftTab(*tab)) {
        auto exportCollection = sv_.exportCollection;
        const std::string collectionId = tab->collectionId;
        QPointer<AppState> st = st_;
        add(VxIcons::arrow_up_doc(), t("Export active collection…", "Exportar colección activa…"),
            QStringLiteral("Postman"), [ctx, st, exportCollection, collectionId] {
                if (!ctx || !st) return;
                // The collection is looked up at the click because a pointer taken now could
                // dangle after a reload. If it no longer exists, the action ends quietly.
                const Collection* collection = st->collectionById(collectionId);
                if (!collection) return;
                if (exportCollection) spawn(exportCollection(ctx, *collection), "export collection");
                else notAvailableYet(ctx);
            });
    }
    if (const Environment* env = state_.selectedEnv()) {
        auto exportEnvironment = sv_.exportEnvironment;
        // The id is kept for the same reason as the collection's: the environment may be replaced
        // or removed before the entry runs.
        const std::string envId = env->id;
        QPointer<AppState> st = st_;
        add(VxIcons::arrow_up_doc(), t("Export active environment…", "Exportar ambiente activo…"),
            QStringLiteral("Postman"), [ctx, st, exportEnvironment, envId] {
                if (!ctx || !st) return;
                const Environment* environment = st->findEnvironment(envId);
                if (!environment) return;
                if (exportEnvironment) spawn(exportEnvironment(ctx, *environment), "export environment");
                else notAvailableYet(ctx);
            });
    }
    return out;
}

std::vector<PaletteCmd> Builder::tools() {
    std::vector<PaletteCmd> out;
    auto add = [&out](Glyph icon, QString label, QString hint, std::function<void()> run) {
        out.push_back({std::move(icon), std::move(label), std::move(hint), std::move(run), std::nullopt});
    };
    QPointer<QWidget> ctx = ctx_;
    // For flows that are plain functions. These always exist, so unlike the service callbacks they
    // need no "not available" branch.
    const auto flowOf = [ctx](QCoro::Task<void> (*run)(QWidget*), const char* what) {
        return [ctx, run, what] {
            if (ctx) spawn(run(ctx), what);
        };
    };
    add(VxIcons::circle_grid_hex(), t("Session cookies", "Cookies de sesión"), {}, flow(sv_.showCookies, "cookies"));
    const MockService& mock = MockService::instance();
    // Read once while building: a server on port 8080 gives "Mock server (active on :8080)…", and
    // a stopped one gives the text about serving examples.
    const QString mockLabel = mock.running()
        ? t("Mock server (active on :", "Mock server (activo :") + QString::number(mock.port()) + QStringLiteral(")…")
        : t("Mock server (serve examples)…", "Mock server (servir ejemplos)…");
    add(VxIcons::servidor_mock(), mockLabel, {}, flow(sv_.showMockServer, "mock server"));
    add(VxIcons::arrow_up_arrow_down_circle(), t("New WebSocket connection", "Nueva conexión WebSocket"), {},
        onState([](AppState& st) { st.openWsTab(); }));
    add(VxIcons::square_list(), t("Global console", "Consola global"), t("all requests sent", "todos los envíos"),
        openPanel(Panel::consola));
    add(VxIcons::terminal(), QStringLiteral("Terminal"), t("in the collections repo", "en el repo de colecciones"),
        openPanel(Panel::terminal));
    add(VxIcons::arrow_2_circlepath(), t("Fetch changes (fetch/pull)", "Traer cambios (fetch/pull)"),
        QStringLiteral("Git"), flowOf(&fetchChangesFlow, "fetch changes"));
    add(VxIcons::arrow_up_circle(), t("Push changes (commit + push)", "Subir cambios (commit + push)"),
        QStringLiteral("Git"), flowOf(&pushChangesFlow, "push changes"));
    auto gitPanel = sv_.showGitPanel;
    add(VxIcons::arrow_branch(), t("Git (branches, changes, history)", "Git (ramas, cambios, historial)"), {},
        [ctx, gitPanel] {
            if (!ctx) return;
            if (gitPanel) gitPanel(ctx);
            else notAvailableYet(ctx);
        });
    add(VxIcons::layers_alt(), t("Select environment", "Seleccionar ambiente"), {},
        flow(sv_.showEnvironmentPicker, "environment picker"));
    add(VxIcons::slider_horizontal_3(), t("Manage environments", "Gestionar ambientes"), {},
        openPanel(Panel::variables));
    // Opens the same panel as the entry above, then selects the "global" scope in it. The next
    // entry does so with "vault".
    add(VxIcons::globe(), t("Global variables", "Variables globales"), {}, openPanel(Panel::variables, "global"));
    add(VxIcons::lock(), QStringLiteral("Vault"), t("local secrets", "secretos locales"),
        openPanel(Panel::variables, "vault"));
    add(VxIcons::flujos(), t("Flows", "Flujos"), {}, openPanel(Panel::flujos));
    add(VxIcons::play_fill(), QStringLiteral("Runner"), {}, openPanel(Panel::runner));
    add(VxIcons::exclamationmark_triangle(), t("Problems", "Problemas"), {}, openPanel(Panel::problemas));
    add(VxIcons::antenna_radiowaves_left_right(), t("MCP server", "Servidor MCP"), QStringLiteral("MCP"),
        openPanel(Panel::mcp));
    add(VxIcons::lock_shield(), t("Team vault", "Vault del equipo"), t("SHARED", "COMPARTIDO"),
        onState([](AppState& st) { st.openVaultTab(); }));
    // Leads to the same tab as the entry before. Its own label and hint let it be found by other
    // words, since the filter searches both.
    add(VxIcons::lock_shield(), t("External secrets (vault sources)", "Secretos externos (orígenes del vault)"),
        QStringLiteral("AWS · Azure · HashiCorp"), onState([](AppState& st) { st.openVaultTab(); }));
    add(VxIcons::keyboard(), t("Keyboard shortcuts", "Atajos de teclado"), {},
        onState([](AppState& st) { st.openCheatSheetTab(); }));
    add(VxIcons::keyboard(), t("Edit keyboard shortcuts…", "Editar atajos de teclado…"), {},
        flow(sv_.showKeymapEditor, "key map editor"));
    // The callback must be set and also return true, otherwise the entry does not appear. The
    // command-line entry below follows the same rule.
    if (sv_.updaterReady && sv_.updaterReady()) {
        // Taken from the services now and copied into the action, which then needs only the caller
        // to be alive.
        const UpdateSeams updates = updateSeams(sv_);
        add(VxIcons::arrow_down_circle(), t("Check for updates…", "Buscar actualizaciones…"), {}, [ctx, updates] {
            if (ctx) spawn(checkForUpdatesFlow(ctx, updates), "update check");
        });
    }
    if (sv_.cliAvailable && sv_.cliAvailable()) {
        const CliSeams cli = cliSeams(sv_);
        add(VxIcons::terminal(), t("Install ‘tolvex’ command…", "Instalar comando «tolvex»…"),
            QStringLiteral("tolvex"), [ctx, cli] {
                if (ctx) spawn(installCliFlow(ctx, cli), "install the command-line tool");
            });
    }
    add(VxIcons::clock(), t("History", "Historial"), {}, flow(sv_.showHistory, "history"));
    add(VxIcons::paintbrush(), t("Appearance", "Apariencia"), {}, flow(sv_.showAppearance, "appearance"));
    add(VxIcons::arrow_down_circle(), t("Import backup…", "Importar respaldo…"), {},
        flow(sv_.importBackup, "import backup"));
    // Reloading is a task of the state itself, so the action has to spawn it to start it without
    // waiting.
    add(VxIcons::refresh(), t("Reload workspace", "Recargar workspace"), {},
        onState([](AppState& st) { spawn(st.reloadWorkspace(), "reload workspace"); }));
    add(VxIcons::keyboard(), t("Show/hide keyboard shortcuts", "Mostrar/ocultar atajos de teclado"), chordOf("comment"),
        onState([](AppState& st) { st.toggleCheatSheet(); }));
    return out;
}

std::vector<PaletteCmd> Builder::navigate() {
    std::vector<PaletteCmd> out;
    // A std::function because the lambda has to call itself by name for nested folders. Capturing
    // by reference is fine here, as it is used only until this method returns.
    std::function<void(const Collection&, const std::vector<Item>&)> walk = [&](const Collection& c,
                                                                                 const std::vector<Item>& items) {
        for (const Item& item : items) {
            if (item.isFolder()) {
                // Folders get no entry of their own. Their requests are listed at any depth, in
                // tree order, with the collection's name as the hint.
                walk(c, item.items);
                continue;
            }
            const std::string colId = c.id;
            const std::string itemId = item.id;
            // An item without request data is shown as GET.
            const QString method = item.request ? QString::fromStdString(item.request->method) : QStringLiteral("GET");
            out.push_back({VxIcons::bolt(), QString::fromStdString(item.name), QString::fromStdString(c.name),
                           onState([colId, itemId](AppState& st) { st.openRequestById(colId, itemId); }), method});
        }
    };
    for (const Collection& c : state_.collections()) walk(c, c.items);
    for (const Flow& f : state_.flows()) {
        const std::string flowId = f.id;
        out.push_back({VxIcons::flujos(), QString::fromStdString(f.name), t("Flows", "Flujos"),
                       onState([flowId](AppState& st) {
                           // A flow deleted since the palette was built is not found, and choosing
                           // it does nothing.
                           if (const Flow* flow = st.findFlow(flowId)) st.openFlowTab(*flow);
                       }),
                       std::nullopt});
    }
    const Environment* selected = state_.selectedEnv();
    for (const Environment& e : state_.environments()) {
        const std::string envId = e.id;
        // Compared by id. With no environment selected, none is marked as current.
        const bool current = selected && selected->id == e.id;
        out.push_back({VxIcons::layers_alt(), QString::fromStdString(e.name),
                       current ? t("current", "actual") : QStringLiteral("Environment"),
                       onState([envId](AppState& st) {
                           // Looked up again at the click, because the pointer from this loop may
                           // no longer be valid by then.
                           if (const Environment* env = st.findEnvironment(envId)) st.selectEnvironment(env);
                       }),
                       std::nullopt});
    }
    return out;
}

}  // namespace

QString PaletteCmd::haystack() const {
    // The spaces keep the fields apart, so a typed word cannot match across the end of one and the
    // start of the next. The text is lowercased to match the query, which filterPalette()
    // lowercases as well.
    return (label + QLatin1Char(' ') + hint + QLatin1Char(' ') + method.value_or(QString())).toLower();
}

std::vector<PaletteSection> paletteSections(AppState& state, const ShellServices& services, QWidget* caller) {
    // The Builder is gone when this returns, so an action must not capture it or its reference
    // members.
    return Builder(state, services, caller).build();
}

std::vector<PaletteSection> filterPalette(std::vector<PaletteSection> sections, const QString& query) {
    // The filter only narrows: entries keep the order of the tables, so a command stays where the
    // hand expects it whatever is typed.
    const QString q = query.trimmed().toLower();
    // An empty query, or one of spaces only, returns the full list unchanged.
    if (q.isEmpty()) return sections;
    // Static, so the pattern is compiled once and not at every keystroke.
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList words = q.split(space, Qt::SkipEmptyParts);
    std::vector<PaletteSection> out;
    for (PaletteSection& section : sections) {
        std::vector<PaletteCmd> kept;
        for (PaletteCmd& cmd : section.entries) {
            const QString hay = cmd.haystack();
            // Every word must occur somewhere in the entry, in any order and also inside a longer
            // word. "env exp" finds "Export active environment…", while "env xyz" does not.
            if (std::all_of(words.begin(), words.end(), [&hay](const QString& w) { return hay.contains(w); }))
                kept.push_back(std::move(cmd));
        }
        // A section that lost all its entries disappears along with its title. The sections were
        // passed by value, so moving out of them does not affect the caller's list.
        if (!kept.empty()) out.push_back({std::move(section.title), std::move(kept)});
    }
    return out;
}

}  // namespace tolvex
