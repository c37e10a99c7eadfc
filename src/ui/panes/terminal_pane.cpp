/*
 * Shows terminal sessions as a strip of pills above a stack with one view per session. The panel
 * reads the session list from the application state and brings views and pills into line with it
 * whenever the state reports a change; pill clicks go to the state, not to the panel. A session
 * view hosts a native terminal widget and a bar that appears once the shell has exited. When the
 * window's views are made again, the old view parks its native widget and the new view for the
 * same session takes it over, so the shell keeps running.
 */
#include "ui/panes/terminal_pane.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "platform/native_views.h"
#include "services/terminal/terminal_session.h"
#include "state/app_state.h"
#include "ui/icons/vx_icons.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/view_carry.h"

namespace tolvex {

namespace {

// The key is the session's address, so parking and taking match only when both views hold the same
// session object.
std::string terminalCarryKey(const TerminalSession* session) {
    return "terminal-" + std::to_string(reinterpret_cast<std::uintptr_t>(session));
}

constexpr double kPillTitleWidth = 140;
constexpr double kStripHeight = 30;
const QColor kTerminalExitRed(0xEF, 0x44, 0x44);

// The strip's bar: a hairline under it.
class TerminalStripBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(0, height() - 1, width(), 1, Vx::of(this).border);
    }
};

}  // namespace

// Each channel is padded to two hex digits, so 239, 68, 68 gives #ef4444 and a zero channel gives
// 00. Alpha is dropped.
QString terminalHexColor(const QColor& colour) {
    return QStringLiteral("#%1%2%3")
        .arg(colour.red(), 2, 16, QLatin1Char('0'))
        .arg(colour.green(), 2, 16, QLatin1Char('0'))
        .arg(colour.blue(), 2, 16, QLatin1Char('0'))
        .toLower();
}

// ---- pill ----

SessionPill::SessionPill(std::shared_ptr<TerminalSession> session, bool active, std::function<void()> select,
                         std::function<void()> kill, QWidget* parent)
    : QWidget(parent), session_(std::move(session)), active_(active), select_(std::move(select)) {
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("terminal-pill"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 2, 0);
    // The stretch holds the kill button at the right edge; the dot and title are painted by
    // paintEvent in the space it leaves.
    row->addStretch(1);
    kill_ = new DsIconButton(VxIcons::xmark(), [kill = std::move(kill)] { if (kill) kill(); },
                             DsIconButton::Options{tr2(this, "Kill (terminate the process)", "Matar (terminar el proceso)"), 11, 18},
                             this);
    kill_->setObjectName(QStringLiteral("terminal-pill-kill"));
    row->addWidget(kill_);
    // Title and exit dot both affect the width, so the layout is told as well as the painter. With
    // the pill as context, the connection ends with it while the session lives on.
    connect(session_.get(), &Observable::changed, this, [this] {
        updateGeometry();
        update();
    });
}

// Used for both measuring and painting; the active title is heavier and therefore wider.
QFont SessionPill::titleFont() const { return uiFont(11.5, active_ ? 600 : 400); }

QString SessionPill::shownTitle() const { return QString::fromStdString(session_->title()); }

bool SessionPill::showsExitDot() const { return session_->exited(); }

QSize SessionPill::sizeHint() const {
    const QFontMetrics metrics(titleFont());
    const int title = std::min(static_cast<int>(kPillTitleWidth), metrics.horizontalAdvance(shownTitle()));
    // The sum mirrors paintEvent: 8 before the content, 10 for the dot, the title, a gap of 4, the
    // 18 pixel button and its margin of 2. A 60 pixel title on an exited session gives 102; longer
    // titles stop counting at 140.
    return {8 + (showsExitDot() ? 10 : 0) + title + 4 + 18 + 2, 22};
}

void SessionPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Vx vx = Vx::of(this);
    // Active wins over hovered, and a fully transparent fill is not drawn at all.
    const QColor fill = active_ ? vx.accentTint : (hovered_ ? vx.hover : QColor(Qt::transparent));
    if (fill.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    int x = 8;
    if (showsExitDot()) {
        p.setPen(Qt::NoPen);
        p.setBrush(kTerminalExitRed);
        p.drawEllipse(QPointF(x + 3, height() / 2.0), 3, 3);
        // The 6 pixel dot plus a gap of 4, the same 10 that sizeHint adds.
        x += 10;
    }
    p.setFont(titleFont());
    p.setPen(active_ ? vx.text : vx.textMuted);
    const QFontMetrics metrics(p.font());
    const QString title = metrics.elidedText(shownTitle(), Qt::ElideRight, static_cast<int>(kPillTitleWidth));
    p.drawText(QRect(x, 0, static_cast<int>(kPillTitleWidth), height()), Qt::AlignVCenter | Qt::AlignLeft, title);
}

void SessionPill::mousePressEvent(QMouseEvent* event) {
    // Selecting can make the panel replace its pills during this call. This pill survives until
    // the handler returns because sync deletes pills with deleteLater.
    if (select_) select_();
    event->accept();
}

void SessionPill::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void SessionPill::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

// ---- session view ----

SessionView::SessionView(std::shared_ptr<TerminalSession> session, QWidget* parent)
    : QWidget(parent), session_(std::move(session)) {
    setObjectName(QStringLiteral("terminal-session-view"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    bar_ = new QWidget(this);
    bar_->setObjectName(QStringLiteral("terminal-exited-bar"));
    bar_->setAutoFillBackground(true);
    auto* barRow = new QHBoxLayout(bar_);
    barRow->setContentsMargins(12, 4, 8, 4);
    barText_ = new QLabel(bar_);
    barText_->setFont(uiFont(12.5));
    barRow->addWidget(barText_, 1);
    // The button's callback holds the session weakly, so it does not prolong the session's life,
    // and a click after the session has gone does nothing.
    std::weak_ptr<TerminalSession> weak = session_;
    auto* restart = new DsButton(tr2(this, "Restart", "Reiniciar"), [weak] {
        if (auto s = weak.lock()) s->restart();
    }, DsButton::Options{DsButtonVariant::ghost, std::nullopt, false, 26}, bar_);
    restart->setObjectName(QStringLiteral("terminal-restart"));
    barRow->addWidget(restart);
    col->addWidget(bar_);

    // A view made again (a language change) keeps the terminal, and with it the shell, of the
    // one it replaces.
    if (auto carried = ViewCarry::take<QPointer<QWidget>>(terminalCarryKey(session_.get())); carried && *carried) {
        // The test above also covers a parked widget that was destroyed meanwhile. The session is
        // not attached again, since this widget was attached when it was first created.
        native_ = *carried;
        native_->setParent(this);
        col->addWidget(native_, 1);
        // Needed because the old view hid the widget before parking it.
        native_->show();
        sendTheme();
        connect(session_.get(), &Observable::changed, this, &SessionView::rebuild);
        rebuild();
        return;
    }
    const NativeViews::Created created = NativeViews::create(TerminalSession::kViewType, session_->creationParams());
    if (created.view) {
        native_ = created.view;
        native_->setParent(this);
        col->addWidget(native_, 1);
        sendTheme();
        session_->attach(created.id);
    } else {
        // No native view is set on this path, so the destructor has nothing to park; the exited
        // bar and the change connection work as usual.
        auto* missing = new QLabel(tr2(this, "The terminal is not available in this build",
                                       "La terminal no está disponible en esta compilación"), this);
        missing->setAlignment(Qt::AlignCenter);
        col->addWidget(missing, 1);
        sendTheme();
    }
    connect(session_.get(), &Observable::changed, this, &SessionView::rebuild);
    rebuild();
}

SessionView::~SessionView() {
    // Outside a rebuild of the views the native widget is left as a child and is destroyed
    // together with this view.
    if (!ViewCarry::active() || !native_) return;
    // Parked while the views are made again; a terminal nobody takes back ends with its shell.
    QPointer<QWidget> view = native_;
    // Hidden first so that it does not show up as a window of its own, then taken out of this
    // view, whose base destructor would otherwise delete it.
    view->hide();
    view->setParent(nullptr);
    // The last argument disposes of a widget that is not taken back. The guarded pointer turns
    // null if the widget has already been destroyed, and deleting null does nothing.
    ViewCarry::park(terminalCarryKey(session_.get()), std::make_shared<QPointer<QWidget>>(view),
                    [view] { delete view.data(); });
}

QString SessionView::exitedText() const {
    const auto code = session_->exitCode();
    // The test is for presence, so an exit code of 0 is shown as 0 and a question mark means that
    // no code is known.
    const QString value = code ? QString::number(*code) : QStringLiteral("?");
    return tr2(this, "The shell exited (code ", "El shell terminó (código ") + value + QStringLiteral(").");
}

// Runs on each session change and each palette change. It sets the palette of the bar, not of the
// view, so it does not set off the view's own changeEvent again.
void SessionView::rebuild() {
    bar_->setVisible(session_->exited());
    barText_->setText(exitedText());
    const Vx vx = Vx::of(this);
    QPalette p = bar_->palette();
    p.setColor(QPalette::Window, vx.surfaceLow);
    p.setColor(QPalette::WindowText, vx.text);
    bar_->setPalette(p);
}

void SessionView::sendTheme() {
    const Vx vx = Vx::of(this);
    // Taken from the active colour group, so the terminal's accent does not depend on whether the
    // window has focus.
    const QColor accent = palette().color(QPalette::Active, QPalette::Highlight);
    session_->setTheme(terminalHexColor(vx.surface).toStdString(), terminalHexColor(vx.text).toStdString(),
                       terminalHexColor(accent).toStdString());
}

void SessionView::changeEvent(QEvent* event) {
    // A theme switch arrives as a palette change; the native terminal does not read the Qt palette
    // here, so the colours are sent to it through the session.
    if (event->type() == QEvent::PaletteChange) {
        sendTheme();
        rebuild();
    }
    QWidget::changeEvent(event);
}

// ---- panel ----

TerminalPanel::TerminalPanel(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("panel-terminal"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    strip_ = new TerminalStripBar(this);
    strip_->setObjectName(QStringLiteral("terminal-strip"));
    strip_->setFixedHeight(static_cast<int>(kStripHeight));
    auto* stripRow = new QHBoxLayout(strip_);
    // The bottom margin of 1 keeps child widgets off the pixel row where the strip paints its
    // hairline.
    stripRow->setContentsMargins(6, 0, 4, 1);
    stripRow->setSpacing(4);
    auto* scroll = new QScrollArea(strip_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto* pillHolder = new QWidget(scroll);
    pillRow_ = new QHBoxLayout(pillHolder);
    pillRow_->setContentsMargins(0, 3, 0, 3);
    pillRow_->setSpacing(4);
    // This stretch stays the last item for good: it pushes the pills to the left, and sync removes
    // items only until it alone remains.
    pillRow_->addStretch(1);
    scroll->setWidget(pillHolder);
    scroll->viewport()->setAutoFillBackground(false);
    pillHolder->setAutoFillBackground(false);
    stripRow->addWidget(scroll, 1);
    AppState* s = &state_;
    auto* add = new DsIconButton(VxIcons::add(), [s] { s->newTerminalSession(); },
                                 DsIconButton::Options{tr2(this, "New terminal session", "Nueva sesión de terminal"), 14, 24},
                                 strip_);
    add->setObjectName(QStringLiteral("terminal-add"));
    stripRow->addWidget(add);
    col->addWidget(strip_);

    stack_ = new QStackedWidget(this);
    col->addWidget(stack_, 1);
    connect(&state_, &Observable::changed, this, &TerminalPanel::sync);
    // Picks up the sessions that already exist, since the connection only reports later changes.
    sync();
}

// Null both for a session without an entry and for an entry whose widget has already been
// destroyed.
SessionView* TerminalPanel::viewOf(const TerminalSession* session) const {
    const auto it = views_.find(session);
    return it == views_.end() ? nullptr : it->second.data();
}

SessionView* TerminalPanel::shownView() const { return qobject_cast<SessionView*>(stack_->currentWidget()); }

// The stretch item has no widget, so the cast gives null and it is left out.
QList<SessionPill*> TerminalPanel::pills() const {
    QList<SessionPill*> out;
    for (int i = 0; i < pillRow_->count(); ++i)
        if (auto* pill = qobject_cast<SessionPill*>(pillRow_->itemAt(i)->widget())) out << pill;
    return out;
}

// Existing views are kept because they hold the running terminals, while pills carry no lasting
// state and are made afresh each time. Views must be settled before the current one is chosen.
void TerminalPanel::sync() {
    const auto& sessions = state_.terminals();
    const auto active = state_.terminalSession();
    // Views of killed sessions go, and their shells with them.
    for (auto it = views_.begin(); it != views_.end();) {
        const bool alive = std::any_of(sessions.begin(), sessions.end(),
                                       [&](const auto& s) { return s.get() == it->first; });
        // An entry stays only if its session is listed and its widget still exists. A listed
        // session that lost its widget is dropped here and gets a new view in the next loop.
        if (alive && it->second) {
            ++it;
            continue;
        }
        if (it->second) {
            stack_->removeWidget(it->second);
            it->second->hide();
            // Later: the kill may come from a click inside this very panel.
            it->second->deleteLater();
        }
        // erase returns the next entry, which is why the loop header does not advance.
        it = views_.erase(it);
    }
    for (const auto& session : sessions)
        if (!viewOf(session.get())) {
            // The view shares ownership of its session, so while it exists the address used as the
            // map key cannot pass to another session.
            auto* view = new SessionView(session, stack_);
            views_[session.get()] = view;
            stack_->addWidget(view);
        }
    if (active) stack_->setCurrentWidget(viewOf(active.get()));

    while (pillRow_->count() > 1) {
        // takeAt hands over the layout item but not its widget, so the two are disposed of
        // separately. The pill is hidden at once because its deletion waits for the event loop,
        // and a pill may be what triggered this call.
        QLayoutItem* item = pillRow_->takeAt(0);
        if (QWidget* pill = item->widget()) {
            pill->hide();
            pill->deleteLater();
        }
        delete item;
    }
    AppState* s = &state_;
    int at = 0;
    for (const auto& session : sessions) {
        std::weak_ptr<TerminalSession> weak = session;
        auto* pill = new SessionPill(
            session, session == active, [s, weak] { if (auto x = weak.lock()) s->setTerminalActiva(x); },
            [s, weak] { if (auto x = weak.lock()) s->killTerminal(x); });
        // Counting up from 0 keeps the session order and leaves the stretch last: three sessions
        // take places 0 to 2 and the stretch moves to 3.
        pillRow_->insertWidget(at++, pill);
    }
    // Without an active session the strip is hidden too, along with its button for adding a
    // session.
    const bool any = active != nullptr;
    strip_->setVisible(any);
    stack_->setVisible(any);
}

}  // namespace tolvex
