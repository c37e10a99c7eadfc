/*
 * Draws and runs the bar with the workspace selector on the left, the environment chip right of it
 * and three icon buttons at the right edge. Names and colours are read from AppState when needed
 * rather than cached, and its change signals make TopBar::place measure the children again and set
 * their geometry by hand. A tap starts a coroutine that shows a menu, waits for the choice and
 * passes it on to a flow or a state call. Widgets may be destroyed during such a wait, so the menu
 * coroutines check a QPointer before they go on.
 */
#include "ui/shell/top_bar.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

#include "core/paths.h"
#include "core/spawn.h"
#include "state/app_state.h"
#include "ui/panes/env_kind_picker.h"
#include "ui/response/panel_widgets.h"
#include "ui/shell/command_palette.h"
#include "ui/shell/shell_actions.h"
#include "ui/theme/env_kind_colour.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// These sizes are used by both sizeHint and paintEvent of the two faces, and the sums have to
// agree or names get cut short. The chip's side margin of 10 and dot of 8 are literals repeated in
// both of its methods.
constexpr int kFaceHeight = 28;
constexpr int kPad = 8;
constexpr int kIcon = 15;
constexpr int kChevron = 12;
constexpr int kChipGap = 6;
constexpr int kBarEdge = 8;
constexpr int kButtonGap = 4;

// Rounded up so that a name measured at 61.2 gets 62 pixels and is not elided for a fraction; the
// result never exceeds cap.
double textWidth(const QFont& font, const QString& text, double cap) {
    return std::min(cap, std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

// Runs a flow of the service table with `context` and waits for it to end.
QCoro::Task<void> awaitFlow(ShellFlow flow, QPointer<QWidget> context) {
    // A context that is already gone ends the call quietly, before the check for an empty flow, so
    // the "not available" notice has a widget to appear on. Both parameters are held by value in
    // the coroutine frame, which keeps the flow callable for as long as it runs.
    if (!context) co_return;
    if (!flow) {
        notAvailableYet(context);
        co_return;
    }
    QCoro::Task<void> running = flow(context);
    co_await std::move(running);
}

}  // namespace

// ---- WorkspaceSelector ----

WorkspaceSelector::WorkspaceSelector(AppState& state, const ShellServices& services, QWidget* parent)
    : TapSurface(parent), state_(state), services_(services) {
    setObjectName(QStringLiteral("workspaceSelector"));
    setToolTip(tr2(this, "Workspace actions", "Acciones del workspace"));
}

// Empty when no workspace is open. The size hint, the painting and, through the hint, the
// visibility set in TopBar::place all depend on that.
QString WorkspaceSelector::name() const {
    const auto open = state_.activeWorkspacePath();
    return open ? QString::fromStdString(state_.workspaceName(*open)) : QString();
}

QSize WorkspaceSelector::sizeHint() const {
    const QString text = name();
    if (text.isEmpty()) return {0, 0};
    // The fixed parts add up to 8 + 15 + 6 + 6 + 12 + 8 = 55, so a name 62 wide asks for 117 by
    // 28.
    const double w = kPad + kIcon + kChipGap + textWidth(uiFont(13, 600), text, kMaxNameWidth) + kChipGap + kChevron + kPad;
    return {static_cast<int>(std::ceil(w)), kFaceHeight};
}

// The value of a workspace entry is its full path, so two workspaces with the same name stay
// distinct; the commands use short words that choose() tests for.
std::vector<DsMenuItem> WorkspaceSelector::menuItems() const {
    std::vector<DsMenuItem> items;
    items.push_back(dsMenuHeading(QStringLiteral("Workspaces")));
    const auto open = state_.activeWorkspacePath();
    for (const std::string& path : state_.workspaces()) {
        const bool current = open && samePath(*open, path);
        items.push_back(dsMenuItem(QString::fromStdString(state_.workspaceName(path)), QString::fromStdString(path),
                                   {.checked = current, .icon = VxIcons::briefcase()}));
    }
    items.push_back(dsMenuDivider());
    items.push_back(dsMenuItem(tr2(this, "New workspace", "Nuevo workspace"), QStringLiteral("new"),
                               {.icon = VxIcons::add(), .muted = true}));
    items.push_back(dsMenuItem(tr2(this, "Rename workspace", "Renombrar workspace"), QStringLiteral("rename"),
                               {.icon = VxIcons::pencil(), .muted = true}));
    // Delete is offered only while a workspace is open and it is not the one at the root path.
    // With no root path set, an open workspace can be deleted.
    if (open && !(state_.rootPath() && samePath(*open, *state_.rootPath())))
        items.push_back(dsMenuItem(tr2(this, "Delete workspace…", "Eliminar workspace…"), QStringLiteral("delete"),
                                   {.icon = VxIcons::trash(), .muted = true}));
    return items;
}

// The command words are tested first and whatever remains is taken as a workspace path. A switch
// is started only while the selector is visible; the three commands do not depend on that.
void WorkspaceSelector::choose(const QString& value) {
    QWidget* context = shellOf(this);
    if (value == QLatin1String("new")) startFlow(&newWorkspaceFlow, context, "new workspace");
    else if (value == QLatin1String("rename")) startFlow(services_.renameWorkspace, context, "rename workspace");
    else if (value == QLatin1String("delete")) startFlow(services_.deleteWorkspace, context, "delete workspace");
    else if (isVisible()) spawn(switchWorkspaceFlow(context, value.toStdString()), "switch workspace");
}

QCoro::Task<void> WorkspaceSelector::openMenu() {
    // The selector may be destroyed while its menu is open, so the choice is applied only if it
    // still exists; a dismissed menu gives no value.
    QPointer<WorkspaceSelector> self(this);
    DsMenuOptions options;
    options.minWidth = kMenuWidth;
    options.maxWidth = kMenuWidth;
    QCoro::Task<std::optional<QVariant>> showing = showDsMenu(this, menuItems(), options);
    const std::optional<QVariant> chosen = co_await std::move(showing);
    if (chosen && self) self->choose(chosen->toString());
}

void WorkspaceSelector::tapped() { spawn(openMenu(), "workspace menu"); }

void WorkspaceSelector::paintEvent(QPaintEvent*) {
    const QString text = name();
    if (text.isEmpty()) return;
    const Vx vx = Vx::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered()) {
        p.setPen(Qt::NoPen);
        p.setBrush(vx.hover);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const double cy = height() / 2.0;
    double x = kPad;
    paintGlyph(p, QRectF(x, cy - kIcon / 2.0, kIcon, kIcon), VxIcons::briefcase(), vx.textMuted);
    x += kIcon + kChipGap;
    const QFont font = uiFont(13, 600);
    // What remains after the icon and the chevron limits the name. At width 100, x is 29 here and
    // 100 - 29 - 6 - 12 - 8 leaves 45; the chevron then starts at 29 + 45 + 6 = 80 and ends 8
    // short of the edge.
    const double w = std::min<double>(textWidth(font, text, kMaxNameWidth), width() - x - kChipGap - kChevron - kPad);
    p.setFont(font);
    // On a very narrow face w goes negative, hence the clamp to zero here and in the step that
    // places the chevron.
    p.setPen(vx.text);
    drawElided(p, QRectF(x, 0, std::max(0.0, w), height()), text);
    x += std::max(0.0, w) + kChipGap;
    paintGlyph(p, QRectF(x, cy - kChevron / 2.0, kChevron, kChevron), VxIcons::chevron_down(), vx.textMuted);
}

// ---- EnvChip ----

EnvChip::EnvChip(AppState& state, QWidget* parent) : TapSurface(parent), state_(state) {
    setObjectName(QStringLiteral("envChip"));
    refreshTooltip();
    // The tooltip is stored text and has to be rebuilt on a change, whereas the name and the dot
    // are looked up again when painting.
    connect(&state_.envState(), &Observable::changed, this, [this] {
        refreshTooltip();
        updateGeometry();
        update();
    });
}

QString EnvChip::name() const {
    const Environment* env = state_.selectedEnv();
    return env ? QString::fromStdString(env->name) : tr2(this, "No environment", "Sin ambiente");
}

// Without an environment the dot is textMuted, while the matching menu entry uses textFaint from
// menuColours.
QColor EnvChip::dotColour() const {
    const Environment* env = state_.selectedEnv();
    return env ? envColour(*env, this) : Vx::of(this).textMuted;
}

void EnvChip::refreshTooltip() {
    const Environment* env = state_.selectedEnv();
    setToolTip(tr2(this, "Environment: ", "Ambiente: ") +
               (env ? QString::fromStdString(env->name) : tr2(this, "none", "ninguno")) +
               tr2(this, " · click to change it", " · click para cambiarlo"));
}

QSize EnvChip::sizeHint() const {
    // The fixed parts come to 10 + 8 + 6 + 6 + 12 + 10 = 52, so a name 70 wide gives a chip 122
    // wide.
    const double w = 10 + 8 + kChipGap + textWidth(uiFont(12.5, 500), name(), kMaxNameWidth) + kChipGap + kChevron + 10;
    return {static_cast<int>(std::ceil(w)), kFaceHeight};
}

std::vector<MenuOption<std::string>> EnvChip::menuOptions() const {
    std::vector<MenuOption<std::string>> options;
    const std::vector<QColor> colours = menuColours();
    const Environment* selected = state_.selectedEnv();
    // Returns a factory, not a widget: the menu makes the dot when it needs one. Glyph and colour
    // are captured by value because the factory outlives this call.
    auto dot = [](Glyph glyph, QColor colour) {
        return [glyph, colour]() -> QWidget* { return new GlyphLabel(glyph, 8, fixedColor(colour)); };
    };
    const QString none = tr2(this, "No environment", "Sin ambiente");
    options.push_back({kNoneValue, none, {}, dot(VxIcons::circle(), colours[0]), selected == nullptr});
    // Index 0 belongs to "No environment", so environments start at 1: with two of them there are
    // three colours and the second takes colours[2]. This holds because menuColours walks the same
    // list in the same order.
    size_t i = 1;
    for (const Environment& env : state_.environments()) {
        options.push_back({env.id, QString::fromStdString(env.name), {}, dot(VxIcons::circle_fill(), colours[i++]),
                           selected && selected->id == env.id});
    }
    const QColor accent = accentOf(this);
    options.push_back({kNewValue, tr2(this, "New environment…", "Nuevo ambiente…"), {},
                       [accent]() -> QWidget* { return new GlyphLabel(VxIcons::add(), 12, fixedColor(accent)); },
                       false, true});
    return options;
}

// One entry for "No environment" followed by one per environment; menuOptions indexes the result
// without a bounds check, so both the leading entry and the order must stay.
std::vector<QColor> EnvChip::menuColours() const {
    std::vector<QColor> colours{Vx::of(this).textFaint};
    for (const Environment& env : state_.environments()) colours.push_back(envColour(env, this));
    return colours;
}

// No value means the menu was dismissed and changes nothing. The two special values are tested
// before the ids.
void EnvChip::choose(const std::optional<std::string>& value) {
    if (!value) return;
    if (*value == kNewValue) {
        spawn(newEnvironmentFlow(QPointer<QWidget>(shellOf(this)), &state_), "new environment from the chip");
        return;
    }
    if (*value == kNoneValue) {
        state_.selectEnvironment(nullptr);
        return;
    }
    // The id is looked up again because the list may have changed while the menu was open; if it
    // is no longer there, the selection stays as it was. Returning straight after the selection
    // means the list is not walked further once the state has been told to change.
    for (const Environment& env : state_.environments()) {
        if (env.id != *value) continue;
        state_.selectEnvironment(&env);
        return;
    }
}

QCoro::Task<void> EnvChip::openMenu() {
    QPointer<EnvChip> self(this);
    const QString none = tr2(this, "No environment", "Sin ambiente");
    QCoro::Task<std::optional<std::string>> showing =
        showSearchableMenu<std::string>(this, menuOptions(), none, tr2(this, "Active environment", "Ambiente activo"));
    const std::optional<std::string> chosen = co_await std::move(showing);
    if (self) self->choose(chosen);
}

void EnvChip::tapped() { spawn(openMenu(), "environment menu"); }

void EnvChip::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(vx.border, 1));
    p.setBrush(hovered() ? vx.hover : QColor(Qt::transparent));
    // The half-pixel inset centres the 1-pixel pen inside the widget; on the bare rect half of the
    // border would be clipped away.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    const double cy = height() / 2.0;
    double x = 10;
    paintGlyph(p, QRectF(x, cy - 4, 8, 8), VxIcons::circle_fill(), dotColour());
    x += 8 + kChipGap;
    const QFont font = uiFont(12.5, 500);
    // At width 100, x is 24 here and 100 - 24 - 6 - 12 - 10 leaves 48 for the name; a longer one
    // is elided.
    const double w = std::min<double>(textWidth(font, name(), kMaxNameWidth), width() - x - kChipGap - kChevron - 10);
    p.setFont(font);
    p.setPen(vx.text);
    drawElided(p, QRectF(x, 0, std::max(0.0, w), height()), name());
    x += std::max(0.0, w) + kChipGap;
    paintGlyph(p, QRectF(x, cy - kChevron / 2.0, kChevron, kChevron), VxIcons::chevron_down(), vx.textMuted);
}

// ---- TopBar ----

TopBar::TopBar(AppState& state, const ShellServices& services, QWidget* parent)
    : QWidget(parent), state_(state), services_(services) {
    setObjectName(QStringLiteral("topBar"));
    setFixedHeight(kHeight);
    selector_ = new WorkspaceSelector(state_, services_, this);
    chip_ = new EnvChip(state_, this);
    auto options = [](QString tooltip) {
        DsIconButton::Options o;
        o.tooltip = std::move(tooltip);
        o.boxSize = kButton;
        return o;
    };
    // The button callbacks and the coroutines they start go through this pointer, so a callback
    // that runs after the bar is gone does nothing.
    QPointer<TopBar> self(this);
    search_ = new DsIconButton(
        VxIcons::search(),
        [self] {
            if (self) spawn(showCommandPalette(shellOf(self)), "command palette");
        },
        // The chord in this tooltip is fixed text; it does not follow the key map.
        options(tr2(this, "Search or run…", "Buscar o ejecutar…") + QStringLiteral(" · Ctrl+K")), this);
    search_->setObjectName(QStringLiteral("topBarSearch"));
    appearance_ = new DsIconButton(
        VxIcons::paintbrush(),
        [self]() -> QCoro::Task<void> {
            // Not a coroutine itself: nothing of the lambda is used after the flow starts.
            QPointer<QWidget> anchor = self ? self->appearance_ : nullptr;
            // With the bar gone both arguments are empty, and awaitFlow stops at the missing
            // anchor without showing a notice. Otherwise the button itself is the context.
            return awaitFlow(self ? self->services_.showAppearance : ShellFlow{}, anchor);
        },
        options(tr2(this, "Appearance", "Apariencia")), this);
    appearance_->setObjectName(QString::fromLatin1(kAppearanceAnchorName));
    gear_ = new DsIconButton(
        VxIcons::gear_alt(),
        [self] {
            if (self) spawn(self->openGearMenu(), "settings menu");
        },
        options(tr2(this, "Settings and tools", "Ajustes y herramientas")), this);
    gear_->setObjectName(QStringLiteral("topBarGear"));

    // The selector connects to no signal itself, so this repaints it when the new name happens to
    // need the same width; place() then handles a changed width or a workspace opened or closed.
    connect(&state_.workspaceState(), &Observable::changed, this, [this] {
        selector_->update();
        place();
    });
    connect(&state_.envState(), &Observable::changed, this, &TopBar::place);
    connect(&state_, &Observable::changed, this, &TopBar::place);
    // Comes last because place() uses all five children.
    place();
}

// There is no layout object, so this is the only code here that positions the children. It runs at
// construction, on resize and on state changes.
void TopBar::place() {
    const int w = width();
    const int cy = (height() - kButton) / 2;
    // The buttons are placed from the right edge inwards, gear first. If kButton were 30, a bar
    // 1000 wide would put them at 962, 928 and 894.
    int x = w - kBarEdge - kButton;
    for (DsIconButton* b : {gear_, appearance_, search_}) {
        b->setGeometry(x, cy, kButton, kButton);
        x -= kButton + kButtonGap;
    }
    // The loop has stepped one button too far, so that step is undone before the margin is taken
    // off. In the same example x ends at 860, and 860 + 30 + 4 - 8 = 886, which is 8 left of the
    // search button.
    const int right = x + kButton + kButtonGap - kBarEdge;  // where the chip area ends
    const int left = kBarEdge;
    const QSize sel = selector_->sizeHint();
    const QSize chip = chip_->sizeHint();
    const int faceY = (height() - kFaceHeight) / 2;
    if (w >= kWideFrom) {
        selector_->setGeometry(left, faceY, sel.width(), sel.height() > 0 ? kFaceHeight : 0);
        // A chip wider than the whole area starts at the left margin and is cut to the area's
        // width, so it does not run under the buttons.
        chip_->setGeometry(std::max(left, right - chip.width()), faceY, std::min(chip.width(), right - left), kFaceHeight);
    } else {
        // Two equal halves: the selector at the left of its half, the chip at the right of its own.
        const int half = std::max(0, (right - left) / 2);
        const int sw = std::min(sel.width(), half);
        selector_->setGeometry(left, faceY, sw, sel.height() > 0 ? kFaceHeight : 0);
        const int cw = std::min(chip.width(), half);
        chip_->setGeometry(right - cw, faceY, cw, kFaceHeight);
    }
    // The zero-width hint of an empty name hides the selector, and the next call after a workspace
    // opens shows it again.
    selector_->setVisible(sel.width() > 0);
}

void TopBar::resizeEvent(QResizeEvent*) { place(); }

void TopBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Vx::of(this).bg);
}

// The ids have to match those tested in onMenu, where an unknown id ends without any effect. The
// command-line entry appears only if the service is set and answers true at the moment the menu
// opens.
std::vector<DsMenuItem> TopBar::gearMenuItems() const {
    auto t = [this](const char* en, const char* es) { return tr2(this, en, es); };
    std::vector<DsMenuItem> items{
        dsMenuItem(t("Session cookies…", "Cookies de sesión…"), QStringLiteral("cookies")),
        dsMenuItem(t("Network (timeout)…", "Red (timeout)…"), QStringLiteral("network")),
        dsMenuItem(t("Mock server (serve examples)…", "Mock server (servir ejemplos)…"), QStringLiteral("mock")),
        dsMenuDivider(),
        dsMenuItem(t("Import collection (.json)…", "Importar colección (.json)…"), QStringLiteral("importCollection")),
        dsMenuItem(t("Import backup…", "Importar respaldo…"), QStringLiteral("import")),
        dsMenuItem(t("Reload workspace", "Recargar workspace"), QStringLiteral("reload")),
        dsMenuDivider(),
        dsMenuItem(t("History", "Historial"), QStringLiteral("history")),
        dsMenuItem(t("Keyboard shortcuts", "Atajos de teclado"), QStringLiteral("keymap")),
        dsMenuItem(t("Icon studio…", "Estudio de iconos…"), QStringLiteral("iconStudio")),
        dsMenuDivider(),
    };
    if (services_.cliAvailable && services_.cliAvailable())
        items.push_back(dsMenuItem(t("Install ‘tolvex’ command…", "Instalar comando «tolvex»…"), QStringLiteral("installCli")));
    items.push_back(dsMenuItem(t("Check for updates…", "Buscar actualizaciones…"), QStringLiteral("checkUpdates")));
    items.push_back(dsMenuDivider());
    items.push_back(dsMenuItem(t("About Tolvex…", "Acerca de Tolvex…"), QStringLiteral("about")));
    return items;
}

QCoro::Task<void> TopBar::openGearMenu() {
    QPointer<TopBar> self(this);
    DsMenuOptions options;
    options.minWidth = kMenuMin;
    options.maxWidth = kMenuMax;
    QCoro::Task<std::optional<QVariant>> showing = showDsMenu(gear_, gearMenuItems(), options);
    const std::optional<QVariant> chosen = co_await std::move(showing);
    // The bar must still exist, because onMenu is a member coroutine and reads state_ and
    // services_.
    if (!chosen || !self) co_return;
    QCoro::Task<void> running = self->onMenu(chosen->toString());
    co_await std::move(running);
}

// The id is taken by value, since it has to live in the coroutine frame and not in the caller's
// temporary.
QCoro::Task<void> TopBar::onMenu(QString id) {
    QPointer<QWidget> self(this);
    QPointer<QWidget> shell(shellOf(this));
    const ShellServices& sv = services_;
    // Entries point at the flows in the service table, so listing them copies nothing; only the
    // chosen one is copied, on its way into awaitFlow. An entry whose flow is empty ends in the
    // "not available" notice.
    const std::pair<const char*, const ShellFlow*> flows[] = {
        {"cookies", &sv.showCookies},           {"network", &sv.showNetworkSettings},
        {"mock", &sv.showMockServer},           {"importCollection", &sv.importCollection},
        {"import", &sv.importBackup},           {"history", &sv.showHistory},
        {"keymap", &sv.showKeymapEditor},       {"about", &sv.showAbout},
        {"iconStudio", &sv.showIconStudio},
    };
    for (const auto& [key, flow] : flows) {
        if (id != QLatin1String(key)) continue;
        // A copy: the flow may outlive this bar.
        QCoro::Task<void> running = awaitFlow(*flow, shell);
        co_await std::move(running);
        // Nothing of the bar is touched after the wait, as it may have been destroyed while the
        // flow ran.
        co_return;
    }
    if (id == QLatin1String("reload")) {
        QCoro::Task<void> reloading = state_.reloadWorkspace();
        co_await std::move(reloading);
    } else if (id == QLatin1String("installCli")) {
        QCoro::Task<void> installing = installCliFlow(self, cliSeams(sv));
        co_await std::move(installing);
    } else if (id == QLatin1String("checkUpdates")) {
        // A missing readiness check counts as not ready, and the user is then told what has to be
        // configured.
        if (sv.updaterReady && sv.updaterReady()) {
            QCoro::Task<void> checking = checkForUpdatesFlow(self, updateSeams(sv));
            co_await std::move(checking);
        } else if (self) {
            toast(self, tr2(self, "Update feed not configured: add \"feed\" to the repo's version.json (see "
                                  "scripts/release.sh)",
                            "Falta configurar el feed de actualizaciones: agrega \"feed\" al version.json del repo (ver "
                            "scripts/release.sh)"));
        }
    }
}

}  // namespace tolvex
