/*
 * Shows the MCP server's state and settings in a side panel and passes the user's actions to a
 * controller. The constructor builds the fixed parts once: status card, error line, tool list and
 * two containers. After that refresh() updates the fixed parts in place and rebuilds the lower
 * container, while rebuildActivity() refills the log. Signals from the controller, the service and
 * the application state drive both, so the widgets hold no state of their own that must survive a
 * rebuild. What should outlive the panel is kept by the controller and handed over through
 * ViewCarry.
 */
#include "ui/mcp/mcp_panel.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/spawn.h"
#include "services/mcp_server/mcp_service.h"
#include "services/storage/app_config.h"
#include "state/app_state.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/icons/vx_icons.h"
#include "ui/widgets/inline_copy_button.h"
#include "ui/json/mono_style.h"
#include "ui/mcp/mcp_dialogs.h"
#include "ui/mcp/mcp_panel_controller.h"
#include "ui/mcp/mcp_panel_parts.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/app_logo.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/toast.h"
#include "ui/widgets/view_carry.h"

namespace tolvex {

namespace {

// Shared by the destructor, which parks the state, and the constructor, which takes it; both must
// use the same key.
constexpr const char* kMcpPanelCarryKey = "mcp-panel";

// A card: a rounded fill framed by a hairline.
class McpCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Read at each paint, so a card follows a theme change with its next repaint.
        const Vx vx = Vx::of(this);
        p.setPen(QPen(vx.border, 1));
        p.setBrush(vx.surfaceHigh);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

// Unlike McpCard, a label made here keeps the colour it was given. Labels in the rebuilt
// containers get a current colour with the next rebuild.
QLabel* mcpPanelText(const QString& text, double px, QColor color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    l->setFont(uiFont(px));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

}  // namespace

void showMcpServer(AppState& state) { state.abrirPanel(Panel::mcp); }

// The controller is created in the initialiser list because the body already needs it: the status
// dot asks it whether the server runs. As a child of the panel it is deleted by Qt along with it.
McpPanel::McpPanel(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), controller_(new McpPanelController(state, this)) {
    setObjectName(QStringLiteral("mcpPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    transparentScroll(scroll);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    scroll->setWidget(content);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(12, 12, 12, 16);
    col->setSpacing(8);

    // 1. Status card.
    auto* card = new McpCard(content);
    card->setObjectName(QStringLiteral("mcpStatusCard"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(6, 8, 10, 8);
    row->setSpacing(4);
    dot_ = new McpStatusDot(controller_->running(), 9, true, card);
    row->addWidget(dot_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Created empty, like the address line and the button below; the refresh() at the end of the
    // constructor gives them their text.
    title_ = new McpLine({}, false, 13, [](const QWidget* w) { return Vx::of(w).text; }, card);
    title_->setObjectName(QStringLiteral("mcpStatusTitle"));
    texts->addWidget(title_);
    // The callback captures the bare panel pointer, which holds because the line is a descendant
    // of the panel and dies with it.
    address_ = new McpAddressLine([this] { editPort(); }, card);
    address_->setObjectName(QStringLiteral("mcpAddress"));
    texts->addWidget(address_);
    row->addLayout(texts, 1);
    // Has neither label nor action yet, since both depend on whether the server is running or
    // busy.
    toggle_ = new DsButton({}, nullptr, {.variant = DsButtonVariant::secondary, .height = 26}, card);
    toggle_->setObjectName(QStringLiteral("mcpToggle"));
    row->addWidget(toggle_, 0, Qt::AlignVCenter);
    col->addWidget(card);

    // 2. The start error or the invalid-port message.
    error_ = mcpPanelText({}, 12, QColor::fromRgba(kFixedRed), content);
    error_->setObjectName(QStringLiteral("mcpError"));
    col->addWidget(error_);

    // 3. The tools by capability.
    col->addWidget(sectionHeader(tr2(this, "EXPOSED TOOLS · ", "HERRAMIENTAS EXPUESTAS · ") +
                                 QString::number(mcp::toolsForUi().size())));
    // Built once and not touched by refresh(), so the list and its captions stay as they were when
    // the panel was created.
    col->addWidget(toolsBox());

    // 4. Activity, rebuilt alone on every new entry.
    col->addWidget(sectionHeader(tr2(this, "ACTIVITY LOG", "BITÁCORA DE ACTIVIDAD")));
    activity_ = new QWidget(content);
    activity_->setObjectName(QStringLiteral("mcpActivity"));
    activityCol_ = new QVBoxLayout(activity_);
    activityCol_->setContentsMargins(0, 0, 0, 0);
    activityCol_->setSpacing(3);
    col->addWidget(activity_);

    // 5 to 9: connection, other clients, policies, OAuth and the simulate button.
    lower_ = new QWidget(content);
    lowerCol_ = new QVBoxLayout(lower_);
    lowerCol_->setContentsMargins(0, 0, 0, 0);
    lowerCol_->setSpacing(8);
    col->addWidget(lower_);
    // Takes up the spare height, so the sections stay packed at the top of a tall panel.
    col->addStretch(1);

    // Controller and service changes refresh at once, so a start or stop shows without waiting for
    // the timer.
    connect(controller_, &McpPanelController::changed, this, &McpPanel::refresh);
    // The application state notifies often: its changes are gathered into one rebuild.
    connect(&state_, &Observable::changed, this, &McpPanel::scheduleRefresh);
    McpService& mcp = McpService::instance();
    connect(&mcp, &McpService::stateTickChanged, this, &McpPanel::refresh);
    connect(&mcp, &McpService::activityTickChanged, this, &McpPanel::rebuildActivity);
    // A client authorised meanwhile shows in the OAuth card: its grant is logged too.
    connect(&mcp, &McpService::activityTickChanged, this, &McpPanel::scheduleRefresh);
    // Adopted before the first refresh(), so that the first fill already shows the restored state.
    if (auto carried = ViewCarry::take<McpPanelController::Carried>(kMcpPanelCarryKey)) controller_->adopt(*carried);
    refresh();
    rebuildActivity();
}

// Parks the state only while a carry is under way; an ordinary close drops it. The controller is
// still alive here, because QWidget's destructor deletes the children after this body has run.
McpPanel::~McpPanel() {
    if (ViewCarry::active())
        ViewCarry::park(kMcpPanelCarryKey, std::make_shared<McpPanelController::Carried>(controller_->carried()));
}

// Returned without a parent: the layout it is added to gives it one. The same goes for the boxes
// from toolsBox() and commandBox().
QWidget* McpPanel::sectionHeader(const QString& text) {
    const TextStyle style = dsEyebrow(this, Vx::of(this).textFaint);
    auto* l = new QLabel(text);
    l->setFont(style.font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, style.color);
    l->setPalette(pal);
    l->setContentsMargins(0, 8, 0, 0);
    return l;
}

QWidget* McpPanel::toolsBox() {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("mcpTools"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A long list scrolls inside its own box instead of pushing the log and the settings far down.
    scroll->setMaximumHeight(240);
    transparentScroll(scroll);
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(3);
    bool first = true;
    for (const auto& group : McpPanelController::toolGroups(mcp::toolsForUi(), *L10nScope::of(this))) {
        // Adds to the column's own spacing to set groups apart; the first group needs no gap above
        // it.
        if (!first) col->addSpacing(9);
        first = false;
        col->addWidget(mcpPanelText(QString::fromStdString(group.caption), 11.5, Vx::of(this).textMuted, inner));
        for (const McpToolUi& tool : group.tools) {
            auto* r = new QWidget(inner);
            auto* h = new QHBoxLayout(r);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(6);
            // Only READ and WRITE are tested, so any other capability takes the last colour.
            const QRgb color = tool.cap == "READ" ? 0xFF3B82F6 : tool.cap == "WRITE" ? 0xFFF59E0B : 0xFF7C3AED;
            h->addWidget(new McpBadge(QString::fromStdString(tool.cap), color, r));
            h->addWidget(new McpLine(QString::fromStdString(tool.name), true, 11.5,
                                     [](const QWidget* w) { return Vx::of(w).text; }, r), 1);
            col->addWidget(r);
        }
    }
    // Done after the layout is filled: QScrollArea expects the widget's layout to be in place when
    // it is set. The scroll area owns the widget from here on.
    scroll->setWidget(inner);
    return scroll;
}

// A box with a copy button beside it. With `wrap` the text is shown in full over several lines,
// which suits configuration snippets; without it a single-line view is used, as for shell
// commands. The copy button gets the complete text in both cases.
QWidget* McpPanel::commandBox(const QString& text, bool wrap, const QString& name) {
    auto* box = new QWidget;
    box->setObjectName(name);
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    if (wrap)
        h->addWidget(new McpTextBox(text, 11.5, box), 1);
    else
        h->addWidget(new McpTextBox(new McpLine(text, true, 11.5, [](const QWidget* w) { return Vx::of(w).text; }), box), 1);
    auto* copy = new InlineCopyButton(text, box);
    copy->setObjectName(QStringLiteral("mcpCopy"));
    h->addWidget(copy, 0, Qt::AlignTop);
    // Keeps the full text readable from outside in both forms; McpTextBox::text() is empty for the
    // single-line one.
    box->setProperty("mcpText", text);
    return box;
}

// Joins a burst of notifications into one refresh: five calls before the event loop turns start
// one timer, and the other four return at the flag. The timer has the panel as its context, so it
// does not fire once the panel is gone.
void McpPanel::scheduleRefresh() {
    if (refreshPending_) return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so a change notified while it runs schedules another one
        // instead of being lost.
        refreshPending_ = false;
        refresh();
    });
}

// Brings everything but the log and the tool list in line with the controller. It can be called at
// any time and as often as needed, since it reads the current state and keeps nothing between
// calls.
void McpPanel::refresh() {
    const bool running = controller_->running();
    const bool busy = controller_->busy();
    dot_->setOn(running);
    title_->setText(running ? tr2(this, "Server running", "Servidor activo") : tr2(this, "Server stopped", "Servidor detenido"));
    address_->setText(QString::fromStdString(controller_->addressLine()));
    // The port cannot be edited while a start or stop is in progress; editPort() tests the same
    // condition again.
    address_->setEnabledTap(!busy);
    toggle_->setLabel(running ? tr2(this, "Stop", "Detener") : tr2(this, "Start", "Iniciar"));
    // A weak pointer, because the action is stored in the button and must not assume that the
    // controller still exists when it runs.
    QPointer<McpPanelController> c(controller_);
    // While busy the button holds an empty action, so it cannot launch a second start or stop on
    // top of the first.
    toggle_->setAction(busy ? DsAction() : DsAction([c] {
        if (c) spawn(c->toggle(), "MCP start or stop");
    }));
    error_->setText(QString::fromStdString(McpPanelController::errorText(controller_->error().value_or(""), *L10nScope::of(this))));
    // The text above is set even without an error, from an empty string; what decides whether the
    // line appears is the presence of an error.
    error_->setVisible(controller_->error().has_value());
    // The lower part depends on the same state, for instance through the connect command and the
    // snippet, so each refresh builds it again.
    rebuildLower();
}

// Replaces all rows instead of appending the new one, so the log shows exactly what the service
// holds, in the order activityRows() gives.
void McpPanel::rebuildActivity() {
    clearLayoutLater(activityCol_);
    const auto rows = McpPanelController::activityRows(McpService::instance().activity(), *L10nScope::of(this));
    if (rows.empty()) {
        activityCol_->addWidget(mcpPanelText(tr2(this, "No activity yet.", "Sin actividad todavía."), 12,
                                             Vx::of(this).textMuted, activity_));
        // The placeholder stands alone; the next entry clears it along with the rest of the
        // layout.
        return;
    }
    for (const auto& a : rows) {
        auto* r = new QWidget(activity_);
        r->setObjectName(QStringLiteral("mcpActivityRow"));
        auto* h = new QHBoxLayout(r);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        h->addWidget(new McpLine(a.time, true, 11, [](const QWidget* w) { return Vx::of(w).textFaint; }, r));
        // Keeps the time at its natural width, so that the stretch goes to the text at the end of
        // the row.
        h->itemAt(0)->widget()->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        h->addWidget(new McpBadge(a.badge, a.color, r));
        // Copied out of the row, because the colour function is kept by the line and outlives
        // `rows`, which ends with this method.
        const bool refused = a.refused;
        auto* text = new McpLine(a.text, false, 12, [refused](const QWidget* w) {
            return refused ? QColor::fromRgba(kFixedRed) : Vx::of(w).text;
        }, r);
        text->setObjectName(QStringLiteral("mcpActivityText"));
        h->addWidget(text, 1);
        activityCol_->addWidget(r);
    }
}

// Discards the lower widgets and creates them again from the controller and the stored settings.
// No member may point to a widget in here, as the next refresh replaces it; a choice made in these
// controls has to reach the controller to survive.
void McpPanel::rebuildLower() {
    clearLayoutLater(lowerCol_);
    QPointer<McpPanelController> c(controller_);
    const Vx vx = Vx::of(this);

    // 5. Connection.
    lowerCol_->addWidget(sectionHeader(tr2(this, "CONNECTION", "CONEXIÓN")));
    lowerCol_->addWidget(commandBox(QString::fromStdString(controller_->connectCommand()), false,
                                    QStringLiteral("mcpConnectCommand")));
    lowerCol_->addWidget(mcpPanelText(
        tr2(this,
            "If you change the port, the registration saved in Claude keeps the old URL: remove it and paste the "
            "command above again.",
            "Si cambias el puerto, el registro guardado en Claude se queda con la URL vieja: quítalo y "
            "vuelve a pegar el comando de arriba."),
        11.5, vx.textMuted, lower_));
    lowerCol_->addWidget(commandBox(QStringLiteral("claude mcp remove tolvex"), false, QStringLiteral("mcpRemoveCommand")));

    // 6. Other clients.
    lowerCol_->addWidget(sectionHeader(tr2(this, "OTHER CLIENTS · CODEX, CURSOR, GEMINI…", "OTROS CLIENTES · CODEX, CURSOR, GEMINI…")));
    // The first string of each pair is the key passed to the controller, the second is the label.
    // The selection is read back from the controller, so it survives the rebuild.
    auto* kinds = new DsSegmented<std::string>(
        {{"codex", QStringLiteral("Codex")}, {"cursor", QStringLiteral("Cursor")},
         {"gemini", QStringLiteral("Gemini")}, {"stdio", QStringLiteral("stdio")}},
        controller_->clientKind(), [c](const std::string& kind) { if (c) c->setClientKind(kind); }, 28, lower_);
    kinds->setObjectName(QStringLiteral("mcpClientKind"));
    lowerCol_->addWidget(kinds);
    lowerCol_->addWidget(commandBox(QString::fromStdString(controller_->snippet()), true, QStringLiteral("mcpSnippet")));
    // Only some client kinds need a credential. Once one has been minted, the button stays as a
    // confirmation with an empty action, so pressing it again cannot mint another.
    if (McpPanelController::kindNeedsCredential(controller_->clientKind())) {
        const bool minted = controller_->minted().has_value();
        auto* mint = new DsButton(minted ? tr2(this, "Credential generated ✓", "Credencial generada ✓")
                                         : tr2(this, "Generate credential", "Generar credencial"),
                                  minted ? DsAction() : DsAction([c] { if (c) c->mintCredential(); }),
                                  {.variant = DsButtonVariant::secondary, .icon = VxIcons::lock_shield(), .height = 30},
                                  lower_);
        mint->setObjectName(QStringLiteral("mcpMint"));
        lowerCol_->addWidget(mint, 0, Qt::AlignLeft);
    }

    // 7. Policies.
    lowerCol_->addWidget(sectionHeader(tr2(this, "POLICIES", "POLÍTICAS")));
    const std::vector<McpPolicySeg::Option> options = {
        {"ask", tr2(this, "Ask", "Preguntar")},
        {"session", tr2(this, "Session", "Sesión")},
        {"always", tr2(this, "Always", "Siempre")},
        {"block", tr2(this, "Block", "Bloquear")},
    };
    // The capability is the key under which the policy is read and set, and it also ends the
    // control's object name, as in "mcpPolicy-exec".
    for (const auto& [cap, caption] :
         {std::pair<std::string, QString>{"exec", tr2(this, "Run (run_request)", "Ejecutar (run_request)")},
          {"write", tr2(this, "Write (create/update…)", "Escritura (create/update…)")}}) {
        lowerCol_->addWidget(mcpPanelText(caption, 12, vx.text, lower_));
        // The closure copies `cap`: the pairs of the loop are gone once it ends, while the control
        // keeps the callback until the next rebuild.
        auto* seg = new McpPolicySeg(options, McpPanelController::policy(cap),
                                     [c, cap = cap](const std::string& value) { if (c) c->setPolicy(cap, value); }, lower_);
        seg->setObjectName(QString::fromStdString("mcpPolicy-" + cap));
        lowerCol_->addWidget(seg);
    }

    // 8. OAuth accesses.
    lowerCol_->addWidget(sectionHeader(tr2(this, "OAUTH ACCESS", "ACCESOS OAUTH")));
    // Counted anew on each rebuild. A new grant is logged as activity, which schedules a refresh
    // and so brings the number here up to date.
    const std::size_t tokens = AppConfig::mcpAccessTokens().size();
    if (tokens == 0) {
        auto* none = mcpPanelText(tr2(this, "No client authorized yet.", "Aún no hay ningún cliente autorizado."), 12,
                                  vx.textMuted, lower_);
        none->setObjectName(QStringLiteral("mcpOAuthEmpty"));
        lowerCol_->addWidget(none);
    } else {
        auto* card = new McpCard(lower_);
        card->setObjectName(QStringLiteral("mcpOAuthCard"));
        auto* h = new QHBoxLayout(card);
        h->setContentsMargins(6, 6, 10, 6);
        h->addWidget(new McpStatusDot(true, 8, false, card), 0, Qt::AlignTop);
        auto* v = new QVBoxLayout;
        v->setSpacing(1);
        // The tokens do not record which client holds them, so the card names no client.
        auto* title = new McpLine(tr2(this, "Authorized clients", "Clientes autorizados"), false, 12.5,
                                  [](const QWidget* w) { return Vx::of(w).text; }, card);
        title->setObjectName(QStringLiteral("mcpOAuthTitle"));
        v->addWidget(title);
        auto* line = new McpLine(QString::fromStdString(McpPanelController::oauthLine(tokens, *L10nScope::of(this))), false, 11.5,
                                 [](const QWidget* w) { return Vx::of(w).textMuted; }, card);
        line->setObjectName(QStringLiteral("mcpOAuthLine"));
        v->addWidget(line);
        h->addLayout(v, 1);
        // Held apart from the controller pointer, because the toast needs the panel itself. It is
        // tested after revokeAccesses() has returned, in case the panel is gone by then.
        QPointer<McpPanel> self(this);
        auto* revoke = new DsButton(tr2(this, "Revoke", "Revocar"), [c, self] {
            if (!c) return;
            c->revokeAccesses();
            if (self) toast(self, tr2(self, "Access revoked", "Accesos revocados"));
        }, {.variant = DsButtonVariant::danger, .height = 24}, card);
        revoke->setObjectName(QStringLiteral("mcpRevoke"));
        h->addWidget(revoke, 0, Qt::AlignVCenter);
        lowerCol_->addWidget(card);
    }

    // 9. The simulate button.
    lowerCol_->addSpacing(6);
    auto* simulate = new DashedButton(VxIcons::accion_ia(),
                                      tr2(this, "Simulate action confirmation", "Simular confirmación de acción"),
                                      [self = QPointer<McpPanel>(this)] { if (self) self->simulate(); }, lower_);
    simulate->setObjectName(QStringLiteral("mcpSimulate"));
    lowerCol_->addWidget(simulate);
}

// Asks for a port and hands the answer to the controller, which handles the text. The shown port
// is read before the prompt opens and serves as its initial text.
void McpPanel::editPort() {
    if (controller_->busy()) return;
    QPointer<McpPanelController> c(controller_);
    const QString shown = QString::number(controller_->shownPort());
    // The lambda captures nothing and takes its values as parameters. Parameters are copied into
    // the coroutine's frame, whereas captures would live in the temporary closure, which is
    // destroyed at the end of this statement while the prompt is still open.
    spawn([](QPointer<McpPanel> self, QPointer<McpPanelController> c, QString shown) -> QCoro::Task<void> {
        std::optional<QString> text =
            co_await promptText(self, tr2(self, "MCP server port", "Puerto del servidor MCP"), QStringLiteral("1024–65535"), shown);
        // The controller may have been destroyed while the prompt was open, so it is tested after
        // the wait. An absent answer is not filtered out here but passed on.
        if (!c) co_return;
        co_await c->applyPortText(std::move(text));
    }(QPointer<McpPanel>(this), c, shown), "MCP port");
}

// Opens the real confirmation dialog with a sample call, so its wording is that of a request about
// to be sent. The panel is passed as a parameter for the same reason as in editPort().
void McpPanel::simulate() {
    spawn([](QPointer<McpPanel> self) -> QCoro::Task<void> {
        if (!self) co_return;
        // A preview: the answer is not used, nothing runs and nothing is logged.
        co_await showMcpConfirm(self, "run_request", "GET https://api.example.com/status");
    }(QPointer<McpPanel>(this)), "MCP confirmation preview");
}

}  // namespace tolvex
