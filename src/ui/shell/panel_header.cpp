/*
 * Builds the strip at the top of a panel: icon, name, an entry count for the console, and buttons
 * for what the panel can do now. The button list is worked out afresh from the app state and the
 * services whenever it is needed, then laid out as separate buttons or, when the width is too
 * small, folded behind one menu button. Handlers can fire long after they were made, so those that
 * need the header hold a guarded pointer and check it first. Quick git operations run as
 * coroutines and share one flag across headers, so a second one is refused until the first has
 * finished its follow-up refreshes.
 */
#include "ui/shell/panel_header.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "core/spawn.h"
#include "services/console.h"
#include "state/app_state.h"
#include "ui/shell/shell_chrome.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_menu.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// Used for enabled actions marked as dangerous; a disabled one gets the faint colour instead.
const QColor kDanger(0xEF, 0x44, 0x44);

// Shared by every header: one quick git operation at a time.
bool gitQuickRunning_ = false;

// Counted for the console panel even while the pill is hidden, so the fold decision does not flip
// when the count leaves or returns to zero.
constexpr int kConsoleBadgeRoom = 34;
constexpr int kActionsBase = 21 + 8;
// Matches the fixed width of HeaderBtn, as the buttons sit side by side without spacing; change
// both together.
constexpr int kPerAction = 30;

// The console's entry count in a small pill; nothing while the console is empty.
class CountPill : public QWidget {
public:
    // The count is asked for again on every use, not stored. An empty callback is allowed: the
    // text is then 0 and the pill stays hidden.
    explicit CountPill(std::function<int()> count, QWidget* parent = nullptr) : QWidget(parent), count_(std::move(count)) {
        setObjectName(QStringLiteral("consoleBadge"));
        connect(&AppConsole::instance(), &AppConsole::versionChanged, this, [this] { refresh(); });
        refresh();
    }
    // The text width plus 10, but at least 18: a number 6 wide gives 18, one 20 wide gives 30. The
    // font must be the one paintEvent uses, or the digits will not fit the pill.
    QSize sizeHint() const override {
        const QFontMetrics fm(uiFont(10, 600));
        return {std::max(18, fm.horizontalAdvance(text()) + 10), 16};
    }
    QString text() const { return QString::number(count_ ? count_() : 0); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Vx vx = Vx::of(this);
        p.setPen(Qt::NoPen);
        p.setBrush(vx.surfaceHighest);
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.setPen(vx.textMuted);
        p.setFont(uiFont(10, 600));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    void refresh() {
        setVisible(count_ && count_() > 0);
        // Going from 9 to 10 entries changes the size hint, so the layout has to ask for it again.
        updateGeometry();
        update();
    }
    std::function<int()> count_;
};

}  // namespace

// --- HeaderBtn ---

HeaderBtn::HeaderBtn(PanelAction action, QWidget* parent) : QWidget(parent) {
    // The 14 pixel glyph is painted at offset 8, which leaves 8 on the far side too: 8 + 14 + 8 =
    // 30.
    setFixedSize(30, 30);
    setAttribute(Qt::WA_Hover);
    setAction(std::move(action));
}

// Also called on a button already on screen, so everything that depends on the action is set here:
// tooltip, cursor and, through the repaint, icon and colour.
void HeaderBtn::setAction(PanelAction action) {
    action_ = std::move(action);
    setToolTip(action_.text);
    setCursor(enabledAction() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

// Disabled is tested before danger, so a dangerous action that cannot run does not show red. The
// fade multiplies the alpha the theme colour already has: 0.5 becomes 0.2.
QColor HeaderBtn::iconColor() const {
    const Vx vx = Vx::of(this);
    if (!enabledAction()) {
        QColor c = vx.textFaint;
        c.setAlphaF(c.alphaF() * 0.4f);
        return c;
    }
    return action_.danger ? kDanger : vx.textMuted;
}

void HeaderBtn::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void HeaderBtn::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

// Acts on release, not on press. Qt sends the release to the widget that was pressed even when the
// pointer has left it, so the position test lets the user cancel by dragging off the button.
void HeaderBtn::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && enabledAction()) action_.handler();
}

void HeaderBtn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered_ && enabledAction()) {
        p.setPen(Qt::NoPen);
        p.setBrush(Vx::of(this).hover);
        p.drawRoundedRect(QRectF(rect()), 7, 7);
    }
    paintGlyph(p, QRectF(8, 8, 14, 14), action_.icon, iconColor());
}

// --- PanelHeader ---

PanelHeader::PanelHeader(AppState& state, const ShellServices& services, Panel panel, QWidget* parent)
    : QWidget(parent), state_(state), services_(services), panel_(panel) {
    setObjectName(QStringLiteral("panelHeader"));
    setFixedHeight(kHeight);
    row_ = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the children off the border line that paintEvent draws there.
    row_->setContentsMargins(10, 0, 4, 1);
    row_->setSpacing(6);
    icon_ = new QLabel(this);
    icon_->setFixedSize(14, 14);
    row_->addWidget(icon_);
    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("panelName"));
    name_->setFont(uiFont(12, 600));
    name_->setMinimumWidth(0);
    // With its width hint ignored, a long name cannot force the header wider; the label takes the
    // space left over and pushes the badge and buttons to the right edge.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row_->addWidget(name_, 1);
    if (panel_ == Panel::consola) {
        badge_ = new CountPill(services_.consoleCount, this);
        row_->addWidget(badge_);
    }
    actionsBox_ = new QWidget(this);
    actionsBox_->setObjectName(QStringLiteral("panelActions"));
    auto* actions = new QHBoxLayout(actionsBox_);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(0);
    row_->addWidget(actionsBox_);
    // Comes last because it fills the icon, the name and the actions box created above.
    rebuild();
}

QString PanelHeader::t(const char* en, const char* es) const { return tr2(this, en, es); }

bool PanelHeader::gitQuickRunning() { return gitQuickRunning_; }

// The panel's own actions, without the dock and close ones that actions() appends. An entry with
// an empty handler is still listed but shows as disabled. The result may be empty, for example for
// a terminal without a session.
std::vector<PanelAction> PanelHeader::acciones() const {
    std::vector<PanelAction> out;
    QPointer<const PanelHeader> self = this;
    // Makes a handler that passes the key and this header to the panelAction service, and does
    // nothing if the header is gone or the service is not set. The lambda keeps the bare pointer,
    // so the key must be a string literal.
    auto seam = [this](const char* key) {
        return [self = QPointer<const PanelHeader>(this), key] {
            if (self && self->services_.panelAction) self->services_.panelAction(const_cast<PanelHeader*>(self.data()), key);
        };
    };
    AppState& st = state_;
    switch (panel_) {
    case Panel::consola:
        out.push_back({VxIcons::trash(), t("Clear", "Limpiar"), [] { AppConsole::instance().clear(); }});
        break;
    case Panel::terminal:
        if (services_.terminalSessionExists && services_.terminalSessionExists()) {
            const auto& active = st.tabsState().activa();
            const bool request = active && active->kind() == TabKind::Request;
            out.push_back({VxIcons::folder(), t("Working directory (the collections repo)", "Directorio de trabajo (el repo de colecciones)"),
                           seam("terminal.cwd")});
            // Without an active request tab the handler is null, so the button keeps its place but
            // is disabled and the number of actions stays the same. The explicit std::function
            // gives both branches of the conditional a common type.
            out.push_back({VxIcons::bolt_fill(), t("Run the active request as curl here", "Ejecutar la request activa como curl aquí"),
                           request ? std::function<void()>(seam("terminal.curl")) : nullptr});
            out.push_back({VxIcons::refresh(), t("Restart shell", "Reiniciar shell"), seam("terminal.restart")});
            out.push_back({VxIcons::trash(), t("Kill (terminate the process)", "Matar (terminar el proceso)"), seam("terminal.kill"), true});
        }
        break;
    case Panel::colecciones:
        if (st.workspaceState().workspace()) {
            AppState* s = &st;
            out.push_back({VxIcons::add(), t("New collection", "Nueva colección"), seam("collections.new")});
            out.push_back({VxIcons::chevron_down_square(), t("Expand all", "Expandir todo"), [s] { s->workspaceState().expandAll(); }});
            out.push_back({VxIcons::chevron_right_square(), t("Collapse all", "Contraer todo"), [s] { s->workspaceState().collapseAll(); }});
            out.push_back({VxIcons::folder_badge_plus(), t("Open local folder…", "Abrir carpeta local…"), seam("collections.openFolder")});
            // Takes a pointer to a ShellServices member, so the callback is read from the header's
            // services at the click, not when the list is built.
            auto flow = [self](auto member) {
                return [self, member] {
                    if (!self) return;
                    auto* header = const_cast<PanelHeader*>(self.data());
                    spawn(runShellFlow(header->services_.*member, QPointer<QWidget>(header)), "panel header flow");
                };
            };
            out.push_back({VxIcons::tray_arrow_down(), t("Import backup…", "Importar respaldo…"), flow(&ShellServices::importBackup)});
            out.push_back({VxIcons::cloud(), t("Connect repository…", "Conectar repositorio…"), flow(&ShellServices::connectRepository)});
        }
        break;
    case Panel::git:
        if (services_.hasGit && services_.hasGit()) {
            // The success text is translated when the action runs, so it follows the language in
            // use at that moment.
            auto quick = [self](const char* op, const char* en, const char* es, bool reload) {
                return [self, op, en, es, reload] {
                    if (!self) return;
                    auto* h = const_cast<PanelHeader*>(self.data());
                    spawn(h->gitQuick(op, h->t(en, es), reload), "quick git operation");
                };
            };
            // Calls the status service directly: no toast, and the shared git flag is neither
            // checked nor set.
            out.push_back({VxIcons::refresh(), t("Refresh", "Refrescar"), [self] {
                               if (self && self->services_.refreshGitStatus) spawn(self->services_.refreshGitStatus(), "git refresh");
                           }});
            out.push_back({VxIcons::cloud_download(), t("Check the remote (fetch)", "Consultar el remoto (fetch)"),
                           quick("fetch", "Remote checked", "Remoto consultado", false)});
            // The one quick operation here that asks for a workspace reload, since a pull can
            // change the collection files on disk.
            out.push_back({VxIcons::arrow_down_circle(), t("Fetch", "Traer"), quick("pull", "Changes merged in", "Cambios integrados", true)});
            out.push_back({VxIcons::arrow_up_circle(), t("Push", "Subir"), quick("push", "Commits pushed", "Commits subidos", false)});
        }
        break;
    case Panel::flujos:
        out.push_back({VxIcons::paste(), t("Paste a flow", "Pegar un flujo"), seam("flows.paste")});
        out.push_back({VxIcons::add(), t("New flow", "Nuevo flujo"), seam("flows.new")});
        break;
    case Panel::corridaFlujo:
        out.push_back({VxIcons::trash(), t("Clear", "Limpiar"), seam("flowRun.clear")});
        break;
    default: break;
    }
    return out;
}

// Adds two actions at the bottom (dock width, hide) and one elsewhere (close), so the list is
// never empty. The git panel with its four actions gets six at the bottom and five at the side.
// The folded menu identifies its entries by their position in this list.
std::vector<PanelAction> PanelHeader::actions() const {
    std::vector<PanelAction> out = acciones();
    AppState* s = &state_;
    const Panel panel = panel_;
    const bool bottom = state_.zonaDe(panel_) == Zona::abajo;
    if (bottom) {
        if (state_.dockAncho())
            out.push_back({VxIcons::rectangle_split_3x1(), t("Dock under editor only", "Dock solo bajo el editor"), [s] { s->toggleDockAncho(); }});
        else
            out.push_back({VxIcons::rectangle_split_3x3(), t("Dock full width", "Dock a todo el ancho"), [s] { s->toggleDockAncho(); }});
        out.push_back({VxIcons::chevron_down(), t("Hide the panel", "Ocultar el panel"), [s, panel] { s->togglePanel(panel); }});
    } else {
        out.push_back({VxIcons::xmark(), t("Close", "Cerrar"), [s, panel] { s->togglePanel(panel); }});
    }
    return out;
}

// Estimates the width from the name's text and fixed allowances, not from the laid out widgets, so
// the answer does not depend on the current fold state. With a name 60 wide and five actions the
// sum is 60 + 29 + 150 = 239: a width of 239 keeps the buttons, 238 folds them.
bool PanelHeader::folds(int width) const {
    const auto list = actions();
    // A single action would gain nothing from folding, as the menu button takes the same room.
    if (list.size() < 2) return false;
    const QFontMetrics fm(uiFont(12, 600));
    int sum = fm.horizontalAdvance(panelNombre(panel_, *L10nScope::of(this)));
    if (panel_ == Panel::consola) sum += kConsoleBadgeRoom;
    sum += kActionsBase + kPerAction * static_cast<int>(list.size());
    return sum > width;
}

void PanelHeader::rebuild() {
    const Vx vx = Vx::of(this);
    // The colour and the pixel ratio are baked into the pixmap, so it has to be drawn again when
    // the theme changes.
    icon_->setPixmap(glyphPixmap(panelIcono(panel_), 14, vx.textMuted, devicePixelRatioF()));
    name_->setText(panelNombre(panel_, *L10nScope::of(this)));
    QPalette p = name_->palette();
    p.setColor(QPalette::WindowText, vx.text);
    name_->setPalette(p);
    placedFor_ = -1;
    placeActions();
}

// Brings the buttons in line with the current actions and width. If the fold state is unchanged,
// it leaves the menu button alone or updates the buttons in place; otherwise, or when the number
// of actions differs, it empties the box and fills it again.
void PanelHeader::placeActions() {
    const int w = width();
    const auto list = actions();
    const bool wasFolded = folded_;
    folded_ = folds(w);
    auto* lay = static_cast<QHBoxLayout*>(actionsBox_->layout());
    placedFor_ = w;
    // The buttons there already take the new actions in place: a new button shown in a visible
    // window costs a round trip to the display server.
    if (lay->count() > 0 && wasFolded == folded_) {
        if (folded_) return;  // the menu reads the actions when it opens
        // Toggling the dock width swaps an icon and a label but keeps the count, so the buttons
        // are reused. A terminal session starting in the bottom dock takes the count from 2 to 6
        // and goes on to the full rebuild.
        if (lay->count() == static_cast<int>(list.size())) {
            for (int i = 0; i < lay->count(); ++i)
                if (auto* btn = qobject_cast<HeaderBtn*>(lay->itemAt(i)->widget())) btn->setAction(list[i]);
            return;
        }
    }
    // takeAt hands over the layout item but does not delete its widget, so the two are disposed of
    // separately.
    while (QLayoutItem* item = lay->takeAt(0)) {
        discardWidget(item->widget());
        delete item;
    }
    if (folded_) {
        QPointer<PanelHeader> self = this;
        // The handler needs the button as the menu's anchor, but is created before the button
        // exists. The shared slot is filled right after construction, and its QPointer turns null
        // once the button is destroyed.
        auto kebab = std::make_shared<QPointer<HeaderBtn>>();
        auto* btn = new HeaderBtn({VxIcons::ellipsis_vertical(), t("More", "Más"), [self, kebab] {
                                       if (!self || !*kebab) return;
                                       // The pointers are passed as parameters, not captured:
                                       // parameters are copied into the coroutine frame, while
                                       // captures would die with this temporary lambda at the
                                       // first suspension.
                                       spawn([](QPointer<PanelHeader> self, QPointer<HeaderBtn> anchor) -> QCoro::Task<void> {
                                           const auto list = self->actions();
                                           std::vector<DsMenuItem> items;
                                           // Each item carries its index in the list as its value;
                                           // actions without a handler appear greyed out.
                                           for (size_t i = 0; i < list.size(); ++i)
                                               items.push_back(dsMenuItem(list[i].text, static_cast<int>(i),
                                                                          {.enabled = static_cast<bool>(list[i].handler)}));
                                           const auto chosen = co_await showDsMenu(anchor, std::move(items), {.minWidth = 200, .maxWidth = 280});
                                           // The menu may have been dismissed, or the header
                                           // destroyed, while it was open.
                                           if (!chosen || !self) co_return;
                                           // The state can change while the menu is open, so the
                                           // list is read again and the index and handler are
                                           // checked: choice 5 does nothing if only two actions
                                           // remain.
                                           const auto now = self->actions();
                                           const int i = chosen->toInt();
                                           if (i >= 0 && i < static_cast<int>(now.size()) && now[i].handler) now[i].handler();
                                       }(self, *kebab), "panel header menu");
                                   }},
                                  actionsBox_);
        *kebab = btn;
        btn->setObjectName(QStringLiteral("moreActions"));
        lay->addWidget(btn);
    } else {
        for (const PanelAction& a : list) lay->addWidget(new HeaderBtn(a, actionsBox_));
    }
}

void PanelHeader::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Rebuilds only when the fold state flips, so dragging a splitter does not recreate the
    // buttons at every step.
    if (folds(width()) != folded_) placeActions();
}

void PanelHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), Vx::of(this).border);
}

void PanelHeader::changeEvent(QEvent* e) {
    // The icon pixmap and the name's colour come from the theme, and the fold decision from text
    // metrics. The palette that rebuild sets goes to the name label, not to this widget, so it
    // does not lead back here.
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::FontChange) rebuild();
    QWidget::changeEvent(e);
}

// Runs one git operation, reports it in a toast, then refreshes what depends on it. Returns
// silently without git or while another header's operation is running. The arguments are taken by
// value because the coroutine outlives the click that started it.
QCoro::Task<void> PanelHeader::gitQuick(std::string operation, QString successText, bool reloadWorkspace) {
    if (!services_.hasGit || !services_.hasGit() || gitQuickRunning_) co_return;
    gitQuickRunning_ = true;
    QPointer<PanelHeader> self = this;
    // Copies: the header may go away while the operation runs.
    const ShellServices services = services_;
    try {
        const GitOutcome result = co_await services.gitOperation(operation);
        if (self) {
            QString text = successText;
            // A message from the operation itself takes precedence; the general text stands in
            // when it is empty.
            if (!result.ok) {
                text = result.message.empty() ? self->t("The operation failed", "La operación falló")
                                              : QString::fromStdString(result.message);
            }
            toast(self, text);
        }
        // Reached after a failed result too, and also when the header is gone. The flag stays set
        // through both awaits, so no other quick operation starts until the status is up to date.
        if (reloadWorkspace && services.reloadWorkspace) co_await services.reloadWorkspace();
        if (services.refreshGitStatus) co_await services.refreshGitStatus();
    } catch (...) {
        // Without this reset an exception would leave quick git operations blocked in every header
        // for the rest of the session.
        gitQuickRunning_ = false;
        throw;
    }
    gitQuickRunning_ = false;
}

}  // namespace tolvex
