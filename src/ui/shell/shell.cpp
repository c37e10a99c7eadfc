/*
 * Arranges the application frame and keeps it in step with the state. A state change runs
 * rebuild(), which refreshes the zones, editor, stripe and dock and ends in placeRow(), where the
 * row's geometry is computed by hand; resizes and animation steps lead to placement too. In a
 * narrow window the side zones leave the row and become drawers above a scrim, with the same host
 * widgets moved between parents. inRebuild_ stops rebuild() from nesting, and follow-up state
 * changes found during a pass are posted to the event loop. Keyboard focus and dropped files are
 * also handled here.
 */
#include "ui/shell/shell.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "core/spawn.h"
#include "state/app_state.h"
#include "ui/icons/vx_icons.h"
#include "ui/shell/left_stripe.h"
#include "ui/shell/main_area.h"
#include "ui/shell/panel_hosts.h"
#include "ui/shell/shell_anim.h"
#include "ui/shell/shell_banners.h"
#include "ui/shell/shell_chrome.h"
#include "ui/shell/shell_keys.h"
#include "ui/shell/status_bar.h"
#include "ui/shell/top_bar.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/vx_metrics.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// Dims the window under a drawer; a tap runs its action.
class Scrim : public QWidget {
public:
    Scrim(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("scrim"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // 0.38 * 255 is 96.9, so the alpha is 97.
        p.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(std::lround(0.38 * 255))));
    }
    void mousePressEvent(QMouseEvent* e) override {
        // Accepting the press keeps it from travelling on to the parent. The action comes last
        // because closing the zone can discard this scrim.
        e->accept();
        if (onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};

// The window background behind a drawer's island.
class Backdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Vx::of(this).bg);
    }
};

// Forwards its resizes to the shell.
class RowFrame : public QWidget {
public:
    RowFrame(std::function<void()> onResize, QWidget* parent) : QWidget(parent), onResize_(std::move(onResize)) {
        setObjectName(QStringLiteral("workRow"));
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (onResize_) onResize_();
    }

private:
    std::function<void()> onResize_;
};

}  // namespace

// --- ZoneHost ---

ZoneHost::ZoneHost(AppState& state, const ShellServices& services, QWidget* parent)
    : QWidget(parent), state_(state), services_(services) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
}

// Setting the same panel again refreshes it in place, so its view survives the many frame
// rebuilds. A different panel replaces the island and everything inside it, and no panel leaves
// the host empty.
void ZoneHost::setPanel(std::optional<Panel> panel) {
    if (panel == panel_ && (island_ || !panel)) {
        rebuild();
        return;
    }
    panel_ = panel;
    discardWidget(island_);
    island_ = nullptr;
    shell_ = nullptr;
    if (!panel) return;
    island_ = new Island(nullptr, false, this);
    shell_ = new PanelShell(state_, services_, *panel, island_);
    island_->setChild(shell_);
    layout()->addWidget(island_);
}

void ZoneHost::rebuild() {
    if (shell_) shell_->rebuild();
}

// --- Shell ---

Shell::Shell(AppState& state, ShellServices services, QWidget* parent)
    : QWidget(parent), state_(state), services_(std::move(services)) {
    setObjectName(QStringLiteral("shell-root"));
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The children get the member services_, because the parameter has been moved from by now.
    topBar_ = new TopBar(state_, services_, this);
    column->addWidget(topBar_);
    banners_ = new ShellBanners(state_, services_, this);
    column->addWidget(banners_);
    row_ = new RowFrame([this] { placeRow(); }, this);
    column->addWidget(row_, 1);
    statusBar_ = new StatusBar(state_, services_, this);
    column->addWidget(statusBar_);
    dropTarget_ = new DropTarget(this);

    stripe_ = new LeftStripe(state_, services_, row_);
    leftClip_ = new QWidget(row_);
    leftClip_->setObjectName(QStringLiteral("leftClip"));
    leftHost_ = new ZoneHost(state_, services_, leftClip_);
    leftHost_->setObjectName(QStringLiteral("leftZone"));
    // The drag starts from the width on screen, not the stored one. If a stored 400 was narrowed
    // to 300 for lack of room, a drag of 10 gives 310 and the edge stays under the pointer.
    leftHandle_ = new ShellResizeHandle(
        Qt::Vertical, [this](double dx) { state_.setTamano(Zona::izquierda, leftShown_ + dx); }, row_);
    leftHandle_->setObjectName(QStringLiteral("leftHandle"));
    auto* editorIsland = new Island(nullptr, true, row_);
    editorIsland->setObjectName(QStringLiteral("editorIsland"));
    mainArea_ = new MainArea(state_, services_, editorIsland);
    editorIsland->setChild(mainArea_);
    editor_ = editorIsland;
    // This handle is on the zone's left edge, so moving it right makes the zone narrower and dx is
    // subtracted.
    rightEdge_ = new ShellResizeHandle(
        Qt::Vertical, [this](double dx) { state_.setTamano(Zona::derecha, rightShown_ - dx); }, row_);
    rightEdge_->setObjectName(QStringLiteral("rightEdge"));
    rightHost_ = new ZoneHost(state_, services_, row_);
    rightHost_->setObjectName(QStringLiteral("rightZone"));
    dock_ = new BottomDock(state_, services_, row_);
    // The dock also emits this from its own rebuild(). During a frame rebuild the signal is
    // skipped, since the other parts may not be up to date yet and placeRow() runs at the end
    // anyway.
    connect(dock_, &BottomDock::extentChanged, this, [this] {
        if (!inRebuild_) placeRow();
    });

    // Created after the widgets, because the callbacks place them. The left zone's steps move the
    // whole row, while a drawer floats above it and needs only placeDrawers().
    leftAnim_ = std::make_unique<ShellAnim>(0.0, [this] { placeRow(); });
    leftDrawerAnim_ = std::make_unique<ShellAnim>(0.0, [this] { placeDrawers(); });
    rightDrawerAnim_ = std::make_unique<ShellAnim>(0.0, [this] { placeDrawers(); });

    // Every change of zones, sizes, dock width, tabs or workspace redraws the frame.
    connect(&state_.layout(), &Observable::changed, this, &Shell::rebuild);
    connect(&state_.tabsState(), &Observable::changed, this, &Shell::rebuild);
    connect(&state_.workspaceState(), &Observable::changed, this, &Shell::rebuild);
    connect(&state_.gitState(), &Observable::changed, this, &Shell::onGitChanged);
    connect(&VxIcons::notifier(), &VxIcons::tickChanged, this, &Shell::rebuild);
    connect(qApp, &QApplication::focusChanged, this, &Shell::onFocusChanged);

    keys_ = std::make_unique<ShellKeys>(this, state_, services_);

    rebuild();
    // Waits for the event loop so that a widget which takes the focus during startup keeps it.
    QTimer::singleShot(0, this, [self = QPointer<Shell>(this)] {
        if (self && !QApplication::focusWidget()) self->setFocus(Qt::OtherFocusReason);
    });
}

Shell::~Shell() {
    // The children go in ~QWidget, after this class's members; the focus leaving them must not
    // reach a half-destroyed shell.
    disconnect(qApp, nullptr, this, nullptr);
}

// WA_Resized covers an explicit resize() on a hidden widget, whose resize event has not been
// delivered yet.
bool Shell::sized() const { return sized_ || testAttribute(Qt::WA_Resized); }

// The eased width in the row: halfway through the animation a 280 px zone gives 140. In compact
// mode the zone takes nothing from the row, as it lives in a drawer.
double Shell::leftWidth() const { return compact_ ? 0.0 : leftAnim_->value() * leftShown_; }

void Shell::finishAnimations() {
    leftAnim_->finish();
    leftDrawerAnim_->finish();
    rightDrawerAnim_->finish();
    dock_->finishAnimation();
    placeRow();
}

// Leaves 220 px and the inset above the dock where it can. With 600 available the maximum is 380
// less kInset, and a larger stored height is cut to that. With 300 the maximum is 80 less kInset;
// the minimum then drops from 130 to the same value, so the clamp bounds never cross. A negative
// room gives 0.
Shell::DockSize Shell::dockSize(double available, double stored) {
    const double maximum = std::clamp(available - 220 - kInset, 0.0, std::max(available, 0.0));
    const double minimum = std::min(130.0, maximum);
    return {std::clamp(stored, minimum, maximum), maximum};
}

// A window of 360 gives 309.6, one of 400 would give 344 and is held at 320.
double Shell::leftDrawerWidth(double w) { return std::clamp(0.86 * w, 240.0, 320.0); }
// A window of 360 gives 331.2, one of 700 would give 644 and is held at 560.
double Shell::rightDrawerWidth(double w) { return std::clamp(0.92 * w, 280.0, 560.0); }

// A terminal panel that is open in the state but has no session does not count as shown.
bool Shell::dockShown() {
    const auto open = state_.abiertoEn(Zona::abajo);
    if (!open) return false;
    const bool session = services_.terminalSessionExists && services_.terminalSessionExists();
    return !(*open == Panel::terminal && !session);
}

// The order matters: compact_ is settled first because the zones and drawers depend on it, the
// dock gets its inputs before its own rebuild, and the hosts have their final parents before
// placeRow() looks at them.
void Shell::rebuild() {
    if (inRebuild_) return;
    inRebuild_ = true;
    // Until a layout or a caller has given the shell its size, its width says nothing: the
    // wide frame is built, and the first resize switches to compact mode if the room is narrow.
    // (Otherwise every start would build the drawers and then tear them down again.)
    compact_ = sized() && width() < kCompactBelow;
    const auto leftOpen = state_.abiertoEn(Zona::izquierda);
    const auto rightOpen = state_.abiertoEn(Zona::derecha);
    noteOpenedSides();

    // The left zone eases open and closed in wide mode; a first build or compact mode sets it.
    const double leftTarget = leftOpen ? 1.0 : 0.0;
    if (!built_ || compact_) leftAnim_->set(leftTarget);
    else leftAnim_->animateTo(leftTarget, kLeftAnimMs);

    // The wide frame takes the left panel from pintarEn, and placeRow() tests the same value
    // before giving the zone any width. A drawer has no closing animation, so compact mode uses
    // the open panel.
    leftHost_->setPanel(compact_ ? leftOpen : state_.pintarEn(Zona::izquierda));
    rightHost_->setPanel(rightOpen);
    mainArea_->rebuild();
    stripe_->rebuild();

    // The dock gets its inputs here and again whenever the room changes.
    const QRect area = row_->rect().adjusted(LeftStripe::kWidth + kInset, kInset, -kInset, -kInset);
    const DockSize ds = dockSize(area.height(), state_.tamano(Zona::abajo));
    dock_->setInputs(ds.height, dockShown(), ds.maximum);
    dock_->rebuild();

    syncDrawers();

    // Opening a request from the collection drawer closes the drawer.
    const TabPtr& active = state_.tabsState().activa();
    // The weak pointer does not keep a closed tab alive. Once that tab is gone lock() gives null,
    // and whichever tab is active then counts as a change.
    const TabPtr last = lastActive_.lock();
    const bool changed = active.get() != last.get() || (active && lastActive_.expired());
    // seenTab_ is still false for the first active tab, so a tab that is there from the start does
    // not close the drawer.
    if (changed && active && seenTab_ && compact_ && leftOpen && active->kind() == TabKind::Request) {
        QTimer::singleShot(0, this, [self = QPointer<Shell>(this)] {
            // Posted because a state change made during this pass could trigger a rebuild that
            // inRebuild_ would swallow. The zone is checked again since toggling an already closed
            // sidebar would open it.
            if (self && self->state_.abiertoEn(Zona::izquierda)) self->state_.toggleSidebar();
        });
    }
    if (changed) lastActive_ = active;
    if (active) seenTab_ = true;

    built_ = true;
    // Cleared before placeRow(), which passes inputs to the dock only outside a rebuild.
    inRebuild_ = false;
    placeRow();
}

// Records which side opened last, for giveWay(). Switching to another panel in an open zone counts
// as opening it, while closing a zone leaves the record as it was.
void Shell::noteOpenedSides() {
    const auto leftOpen = state_.abiertoEn(Zona::izquierda);
    const auto rightOpen = state_.abiertoEn(Zona::derecha);
    if (rightOpen && rightOpen != seenRight_) lastOpenedSide_ = Zona::derecha;
    // Tested after the right side, so when both open in the same pass the left one counts as the
    // later and the right one gives way.
    if (leftOpen && leftOpen != seenLeft_) lastOpenedSide_ = Zona::izquierda;
    seenLeft_ = leftOpen;
    seenRight_ = rightOpen;
}

void Shell::giveWay() {
    // Closing a zone rebuilds the frame, so it happens after the layout pass that found no room.
    if (givingWay_) return;
    givingWay_ = true;
    QTimer::singleShot(0, this, [self = QPointer<Shell>(this)] {
        if (!self) return;
        self->givingWay_ = false;
        // The state may have changed since the call was posted. If the window went compact or one
        // zone has closed meanwhile, nothing more needs to close.
        if (self->compact_ || !self->state_.abiertoEn(Zona::izquierda) || !self->state_.abiertoEn(Zona::derecha)) return;
        const Zona keep = self->lastOpenedSide_;
        self->state_.cerrarZona(keep == Zona::izquierda ? Zona::derecha : Zona::izquierda);
    });
}

void Shell::syncDrawers() {
    const auto leftOpen = state_.abiertoEn(Zona::izquierda);
    const auto rightOpen = state_.abiertoEn(Zona::derecha);
    auto makeDrawer = [this](const char* name) {
        auto* d = new Backdrop(this);
        d->setObjectName(QString::fromLatin1(name));
        return d;
    };
    // Drawers exist only while their zone is open in compact mode; closing removes them at once.
    if (compact_ && leftOpen) {
        // Built once per opening. Later rebuilds find the drawer in place and do not restart its
        // slide.
        if (!leftDrawer_) {
            leftScrim_ = new Scrim([this] { state_.toggleSidebar(); }, this);
            leftDrawer_ = makeDrawer("leftDrawer");
            leftDrawerAnim_->set(0);
            leftDrawerAnim_->animateTo(1, kDrawerAnimMs);
            leftScrim_->show();
            leftDrawer_->show();
        }
        // setParent() hides a widget, hence the show() after each move.
        if (leftHost_->parentWidget() != leftDrawer_) {
            leftHost_->setParent(leftDrawer_);
            leftHost_->show();
        }
    } else {
        // The host must leave the drawer before the drawer is discarded, or it would be destroyed
        // with it.
        if (leftHost_->parentWidget() != leftClip_) {
            leftHost_->setParent(leftClip_);
            leftHost_->show();
        }
        discardWidget(leftScrim_);
        discardWidget(leftDrawer_);
        leftScrim_ = leftDrawer_ = nullptr;
    }
    if (compact_ && rightOpen) {
        if (!rightDrawer_) {
            rightScrim_ = new Scrim([this] { state_.cerrarZona(Zona::derecha); }, this);
            rightDrawer_ = makeDrawer("rightDrawer");
            rightDrawerAnim_->set(0);
            rightDrawerAnim_->animateTo(1, kDrawerAnimMs);
            rightScrim_->show();
            rightDrawer_->show();
        }
        if (rightHost_->parentWidget() != rightDrawer_) {
            rightHost_->setParent(rightDrawer_);
            rightHost_->show();
        }
    } else {
        if (rightHost_->parentWidget() != row_) {
            rightHost_->setParent(row_);
            rightHost_->show();
        }
        discardWidget(rightScrim_);
        discardWidget(rightDrawer_);
        rightScrim_ = rightDrawer_ = nullptr;
    }
    placeDrawers();
}

// Slides each drawer in from its own edge and keeps the scrim over the full window. The host is
// inset, which leaves a rim of backdrop around its island.
void Shell::placeDrawers() {
    const QRect all = rect();
    if (leftDrawer_) {
        const int w = static_cast<int>(std::lround(leftDrawerWidth(all.width())));
        // In an 800 px window the drawer is 320 wide; at a quarter of the slide x is -320 * 0.75 =
        // -240.
        const int x = static_cast<int>(std::lround(-w * (1.0 - leftDrawerAnim_->value())));
        leftScrim_->setGeometry(all);
        leftDrawer_->setGeometry(x, 0, w, all.height());
        leftHost_->setGeometry(QRect(0, 0, w, all.height()).adjusted(kInset, kInset, -kInset, -kInset));
        leftScrim_->raise();
        leftDrawer_->raise();
    }
    if (rightDrawer_) {
        const int w = static_cast<int>(std::lround(rightDrawerWidth(all.width())));
        // In an 800 px window the drawer is 560 wide; at a quarter of the slide x is 800 - 560 +
        // 420 = 660.
        const int x = all.width() - w + static_cast<int>(std::lround(w * (1.0 - rightDrawerAnim_->value())));
        rightScrim_->setGeometry(all);
        rightDrawer_->setGeometry(x, 0, w, all.height());
        rightHost_->setGeometry(QRect(0, 0, w, all.height()).adjusted(kInset, kInset, -kInset, -kInset));
        // The scrim is raised first so that its drawer ends up on top. The right pair follows the
        // left one, so with both open it covers the left drawer as well.
        rightScrim_->raise();
        rightDrawer_->raise();
    }
}

// Computes the whole row from the room available: first the dock's extent, then the side widths,
// and last the editor, which gets what remains. It never writes the zone sizes back to the state,
// so a zone narrowed here regains its stored width when the room returns.
void Shell::placeRow() {
    const QRect r = row_->rect();
    stripe_->setGeometry(0, 0, LeftStripe::kWidth, r.height());
    const QRect area = r.adjusted(LeftStripe::kWidth + kInset, kInset, -kInset, -kInset);

    // The dock's height follows the room available at every layout.
    const DockSize ds = dockSize(area.height(), state_.tamano(Zona::abajo));
    if (!inRebuild_) dock_->setInputs(ds.height, dockShown(), ds.maximum);
    const int dockExtent = dock_->extent();

    const auto leftPaint = state_.pintarEn(Zona::izquierda);
    const bool leftOpen = state_.abiertoEn(Zona::izquierda).has_value();
    const bool rightOpen = state_.abiertoEn(Zona::derecha).has_value();
    // A handle takes its full width as soon as its zone is open, even while the left zone is still
    // easing in.
    const int handleW = !compact_ && leftOpen ? ShellResizeHandle::grosor : 0;
    const int edgeW = !compact_ && rightOpen ? ShellResizeHandle::grosor : 0;

    // The editor island keeps its minimum width: the side zones narrow toward their own
    // minimums first (the right one first), and when both open zones still leave too little,
    // the one opened earlier gives way and closes to its stripe button.
    int leftSize = static_cast<int>(std::lround(state_.tamano(Zona::izquierda)));
    int rightSize = static_cast<int>(std::lround(state_.tamano(Zona::derecha)));
    if (!compact_) {
        const int leftMin = static_cast<int>(std::lround(state_.layout().minDe(Zona::izquierda)));
        const int rightMin = static_cast<int>(std::lround(state_.layout().minDe(Zona::derecha)));
        // Counts how many pixels are missing for the editor's minimum. Say 150 are missing, the
        // right zone is 400 with a minimum of 300 and the left 300 with a minimum of 260: the
        // right gives 100, the left 40, and the last 10 lead to giveWay().
        int excess = (leftOpen ? leftSize + handleW : 0) + (rightOpen ? rightSize + edgeW : 0) +
                     VxMetrics::editorMinWidth - area.width();
        if (excess > 0 && rightOpen) {
            // The lower bound of 0 leaves a zone already under its minimum as it is instead of
            // widening it.
            const int cut = std::clamp(rightSize - rightMin, 0, excess);
            rightSize -= cut;
            excess -= cut;
        }
        if (excess > 0 && leftOpen) {
            const int cut = std::clamp(leftSize - leftMin, 0, excess);
            leftSize -= cut;
            excess -= cut;
        }
        // Only the real room decides: an unsized shell has none yet.
        if (excess > 0 && leftOpen && rightOpen && sized()) giveWay();
    }
    // Must be set before leftWidth() is called below, which multiplies leftShown_ by the animation
    // value. The handle drags start from these values too.
    leftShown_ = leftSize;
    rightShown_ = rightSize;
    const int leftW = compact_ || !leftPaint ? 0 : static_cast<int>(std::lround(leftWidth()));
    const int rightW = !compact_ && rightOpen ? rightSize : 0;

    // A wide dock runs under the side zones and shortens them; otherwise it sits under the editor
    // alone. With 700 px of height and an extent of 200, the sides get 500 in the first case and
    // 700 in the second, the editor 500 in both.
    const bool wide = state_.dockAncho();
    const int rowsH = wide ? std::max(0, area.height() - dockExtent) : area.height();
    const int top = area.top();

    leftClip_->setVisible(leftW > 0);
    leftClip_->setGeometry(area.left(), top, leftW, rowsH);
    // The host keeps its full width and is pushed left inside the clip: at 120 of 300 px it sits
    // at x = -180. So it slides in without its contents being laid out at each width.
    if (leftHost_->parentWidget() == leftClip_) leftHost_->setGeometry(leftW - leftSize, 0, leftSize, rowsH);
    leftHandle_->setVisible(handleW > 0);
    leftHandle_->setGeometry(area.left() + leftW, top, handleW, rowsH);

    const int editorLeft = area.left() + leftW + handleW;
    // QRect::right() is the last pixel inside, so 1 is added to get the edge: left 40 and width
    // 100 give right() 139 and an edge of 140.
    const int editorRight = area.right() + 1 - rightW - edgeW;
    const int editorW = std::max(0, editorRight - editorLeft);
    const int editorH = wide ? rowsH : std::max(0, area.height() - dockExtent);
    editor_->setGeometry(editorLeft, top, editorW, editorH);

    rightEdge_->setVisible(edgeW > 0);
    rightEdge_->setGeometry(editorRight, top, edgeW, rowsH);
    // While the host is in a drawer, placeDrawers() sets its geometry, and hiding it here would
    // empty the drawer.
    if (rightHost_->parentWidget() == row_) {
        rightHost_->setVisible(rightW > 0);
        rightHost_->setGeometry(editorRight + edgeW, top, rightW, rowsH);
    }

    // A dock kept alive for a terminal session has no extent once hidden. It is then made
    // invisible, not removed.
    dock_->setVisible(dockExtent > 0);
    if (wide) dock_->setGeometry(area.left(), area.bottom() + 1 - dockExtent, area.width(), dockExtent);
    else dock_->setGeometry(editorLeft, top + editorH, editorW, dockExtent);
    placeDrawers();
}

void Shell::place() {
    placeRow();
    placeDrawers();
}

void Shell::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Set before the mode test, because rebuild() chooses compact mode only for a shell that has
    // its size.
    sized_ = true;
    dropTarget_->setGeometry(rect());
    // Crossing 900 px switches modes at once.
    if ((width() < kCompactBelow) != compact_) rebuild();
    else place();
}

void Shell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Vx::of(this).bg);
}

void Shell::changeEvent(QEvent* e) {
    // Texts and theme values are read during a rebuild, so a new language or palette needs one.
    if (e->type() == QEvent::LanguageChange || e->type() == QEvent::ApplicationPaletteChange) rebuild();
    QWidget::changeEvent(e);
}

void Shell::onGitChanged() {
    const auto notice = state_.takeStartupNotice();
    if (!notice) return;
    const QString text = QString::fromStdString(*notice);
    // Shown from the event loop, after the state has finished notifying. The text is captured by
    // value because the notice is local to this call.
    QTimer::singleShot(0, this, [self = QPointer<Shell>(this), text] {
        if (self) toast(self, text);
    });
}

// A null `now` means that no widget holds the focus, for instance after the focused one was
// removed. The shell takes it only if that is still so on the next turn of the event loop, and
// restorePending_ folds several such changes into one check.
void Shell::onFocusChanged(QWidget*, QWidget* now) {
    if (now || restorePending_) return;
    restorePending_ = true;
    QTimer::singleShot(0, this, [self = QPointer<Shell>(this)] {
        if (!self) return;
        self->restorePending_ = false;
        if (!QApplication::focusWidget() && self->isVisible()) self->setFocus(Qt::OtherFocusReason);
    });
}

void Shell::onWindowFocus() {
    if (!QApplication::focusWidget()) setFocus(Qt::ActiveWindowFocusReason);
}

void Shell::dragEnterEvent(QDragEnterEvent* e) {
    // Leaving the event unaccepted means Qt sends no drop for it, so the target appears only for
    // drags that carry URLs.
    if (!e->mimeData()->hasUrls()) return;
    e->acceptProposedAction();
    dropTarget_->setGeometry(rect());
    dropTarget_->raise();
    dropTarget_->show();
}

void Shell::dragLeaveEvent(QDragLeaveEvent* e) {
    dropTarget_->hide();
    QWidget::dragLeaveEvent(e);
}

void Shell::dropEvent(QDropEvent* e) {
    dropTarget_->hide();
    std::vector<std::string> paths;
    // URLs that are not local files are skipped, and a drop with nothing else in it is left
    // unaccepted.
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    if (paths.empty()) return;
    e->acceptProposedAction();
    spawn(onDropFiles(std::move(paths)), "import dropped files");
}

// The paths are taken by value so that they live in the coroutine frame after dropEvent() has
// returned. A dropFiles service replaces the built-in import entirely.
QCoro::Task<void> Shell::onDropFiles(std::vector<std::string> paths) {
    if (services_.dropFiles) {
        services_.dropFiles(this, paths);
        co_return;
    }
    QCoro::Task<void> importing = importDroppedFiles(this, &state_, services_.importFile, std::move(paths));
    co_await std::move(importing);
}

}  // namespace tolvex
