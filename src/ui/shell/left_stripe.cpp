/*
 * Builds a column of icon buttons and keeps it in step with the application state. rebuild() asks
 * which panels are available, then either refreshes the looks of the existing buttons or makes new
 * ones, and ends in place(), which picks a mode from the height and positions every row. A resize
 * goes straight to place(), since it cannot change the set of panels. A click travels from
 * StripeButton::tap() through its callback to abrir(), and a row chosen in the menu ends in that
 * same method.
 */
#include "ui/shell/left_stripe.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>

#include "core/spawn.h"
#include "services/console.h"
#include "state/app_state.h"
#include "ui/shell/shell_chrome.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_menu.h"
#include "ui/widgets/ds_style.h"

namespace tolvex {

namespace {

const QColor kLive(0x22, 0xC5, 0x5E);
constexpr int kTile = 40;
// Both modeFor() and place() reserve this margin at the top and bottom, so the two must keep using
// the same value for the chosen mode to fit.
constexpr int kEdge = 8;

}  // namespace

// --- StripeButton ---

StripeButton::StripeButton(Look look, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), look_(std::move(look)), onTap_(std::move(onTap)) {
    setFixedSize(LeftStripe::kWidth, LeftStripe::kRow);
    setCursor(Qt::PointingHandCursor);
    setToolTip(look_.name);
    // With -1 Qt derives the display time from the length of the text.
    setToolTipDuration(-1);
}

void StripeButton::setLook(Look look) {
    if (look == look_) return;
    look_ = std::move(look);
    setToolTip(look_.name);
    update();
}

QColor StripeButton::iconColor() const { return look_.open ? accentOf(this) : Vx::of(this).textMuted; }

QColor StripeButton::fillColor() const {
    const Vx vx = Vx::of(this);
    if (look_.open) return vx.accentTint;
    if (hovered_) return vx.hover;
    return Qt::transparent;
}

void StripeButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void StripeButton::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void StripeButton::mouseReleaseEvent(QMouseEvent* e) {
    // The release must still be inside the button, so pressing and then dragging away cancels the
    // click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
}

void StripeButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Centred in the 47 by 44 row, the 40 px tile starts at x = 3.5 and y = 2.
    const QRectF tile((width() - kTile) / 2.0, (height() - kTile) / 2.0, kTile, kTile);
    p.setPen(Qt::NoPen);
    p.setBrush(fillColor());
    p.drawRoundedRect(tile, 10, 10);
    paintGlyph(p, QRectF(tile.center().x() - 10, tile.center().y() - 10, 20, 20), look_.icon, iconColor());
    if (look_.live) {
        // A glowing dot 6 px in from the tile's top right corner.
        const QPointF c(tile.right() - 6 - 3.5, tile.top() + 6 + 3.5);
        // The halo holds half opacity up to 0.4 * 7 = 2.8 px and fades out at 7 px. The solid dot
        // painted last has a radius of 3.5 px, so it covers the flat part and only the fade shows.
        QRadialGradient g(c, 7);
        QColor halo = kLive;
        halo.setAlphaF(0.5f);
        QColor clear = kLive;
        clear.setAlphaF(0);
        g.setColorAt(0.4, halo);
        g.setColorAt(1.0, clear);
        p.setBrush(g);
        p.drawEllipse(c, 7, 7);
        p.setBrush(kLive);
        p.drawEllipse(c, 3.5, 3.5);
    }
    if (look_.badge > 0) {
        const QString text = QString::number(look_.badge);
        p.setFont(uiFont(9.5, 600));
        // Text up to 8 px wide keeps the 16 px minimum, and a 12 px text gives 20. The right edge
        // is fixed, so a longer number grows to the left.
        const int w = std::max(16, p.fontMetrics().horizontalAdvance(text) + 8);
        const QRectF pill(tile.right() - 3 - w, tile.top() + 3, w, 14);
        const Vx vx = Vx::of(this);
        p.setBrush(vx.surfaceHighest);
        p.drawRoundedRect(pill, 7, 7);
        p.setPen(vx.textMuted);
        p.drawText(pill, Qt::AlignCenter, text);
    }
}

// --- LeftStripe ---

LeftStripe::LeftStripe(AppState& state, const ShellServices& services, QWidget* parent)
    : QWidget(parent), state_(state), services_(services) {
    setObjectName(QStringLiteral("leftStripe"));
    setFixedWidth(kWidth);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    // Made without a parent because setWidget() below takes ownership. The scroll area does not
    // resize its widget by default, so place() has to size it.
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    scroll_->setWidget(content_);
    // The console's badge follows its entries; a burst of entries is one rebuild.
    connect(&AppConsole::instance(), &AppConsole::versionChanged, this, [this] {
        if (badgePending_) return;
        badgePending_ = true;
        // The stripe is the timer's context, so the call is dropped if the stripe is destroyed
        // first. The flag is cleared before rebuild(), which lets a later entry schedule another
        // pass.
        QTimer::singleShot(0, this, [this] {
            badgePending_ = false;
            rebuild();
        });
    });
    rebuild();
}

std::vector<Panel> LeftStripe::mainPanels() { return {Panel::colecciones, Panel::variables, Panel::git, Panel::flujos}; }

std::vector<Panel> LeftStripe::morePanels() {
    return {Panel::response, Panel::consola,      Panel::terminal,       Panel::runner,
            Panel::corridaFlujo, Panel::problemas, Panel::inspectorFlujo, Panel::mcp};
}

std::vector<Panel> LeftStripe::shownMain() const {
    std::vector<Panel> out;
    for (Panel p : mainPanels())
        if (state_.layout().panelDisponible(p)) out.push_back(p);
    return out;
}

std::vector<Panel> LeftStripe::shownMore() const {
    std::vector<Panel> out;
    for (Panel p : morePanels())
        if (state_.layout().panelDisponible(p)) out.push_back(p);
    return out;
}

// With 4 main and 8 further panels, showing all takes 12 * 44 + 16 = 544 px and the menu form
// takes 5 * 44 + 16 = 236 px. Anything lower scrolls.
LeftStripe::Mode LeftStripe::modeFor(int height, int m, int n) {
    const int h = height - 2 * kEdge;
    if (h >= (m + n) * kRow) return Mode::all;
    if (h >= (m + 1) * kRow) return Mode::menu;
    return Mode::scroll;
}

StripeButton* LeftStripe::buttonFor(Panel panel) const {
    for (const auto& [p, b] : main_)
        if (p == panel) return b;
    // In the other modes the further buttons still exist but are hidden, so they are not reported.
    if (mode_ == Mode::all)
        for (const auto& [p, b] : more_)
            if (p == panel) return b;
    return nullptr;
}

StripeButton::Look LeftStripe::lookFor(Panel panel) const {
    StripeButton::Look look;
    look.icon = panelIcono(panel);
    look.name = panelNombre(panel, *L10nScope::of(this));
    look.open = state_.layout().panelAbierto(panel);
    // The service callbacks are optional: an unset one means no dot here and a badge of 0 below.
    look.live = panel == Panel::mcp && services_.mcpRunning && services_.mcpRunning();
    look.badge = panel == Panel::consola && services_.consoleCount ? services_.consoleCount() : 0;
    return look;
}

StripeButton* LeftStripe::makeButton(Panel panel) {
    auto* b = new StripeButton(lookFor(panel), [this, panel] { abrir(panel); }, content_);
    b->setObjectName(QStringLiteral("stripe-") + QString::fromUtf8(panelInfo(panel).id.data()));
    return b;
}

void LeftStripe::rebuild() {
    const std::vector<Panel> mainNow = shownMain();
    const std::vector<Panel> moreNow = shownMore();
    auto panelsOf = [](const std::vector<std::pair<Panel, StripeButton*>>& row) {
        std::vector<Panel> out;
        for (const auto& e : row) out.push_back(e.first);
        return out;
    };
    StripeButton::Look more;
    more.icon = VxIcons::ellipsis();
    more.name = tr2(this, "More panels", "Más paneles");
    // The menu button looks open when any panel folded behind it is open, so the user can tell
    // without opening the menu.
    more.open = std::any_of(moreNow.begin(), moreNow.end(), [this](Panel p) { return state_.layout().panelAbierto(p); });
    // The same panels as before: the buttons stay and take their new looks (most rebuilds of the
    // shell change nothing here).
    if (menu_ && panelsOf(main_) == mainNow && panelsOf(more_) == moreNow) {
        for (auto& [p, b] : main_) b->setLook(lookFor(p));
        for (auto& [p, b] : more_) b->setLook(lookFor(p));
        menu_->setLook(more);
        place();
        return;
    }
    for (auto& [p, b] : main_) discardWidget(b);
    for (auto& [p, b] : more_) discardWidget(b);
    discardWidget(menu_);
    main_.clear();
    more_.clear();
    for (Panel p : mainNow) main_.emplace_back(p, makeButton(p));
    for (Panel p : moreNow) more_.emplace_back(p, makeButton(p));
    menu_ = new StripeButton(more, [this] { openMenu(); }, content_);
    menu_->setObjectName(QStringLiteral("stripeMore"));
    place();
}

void LeftStripe::place() {
    scroll_->setGeometry(rect());
    const int m = static_cast<int>(main_.size());
    const int n = static_cast<int>(more_.size());
    mode_ = modeFor(height(), m, n);
    // Scrolling content holds the main rows plus the menu button, 236 px for four panels.
    // Otherwise the content is exactly as tall as the stripe.
    const int contentH = mode_ == Mode::scroll ? (m + 1) * kRow + 2 * kEdge : height();
    content_->setFixedSize(kWidth, std::max(contentH, 0));
    int y = kEdge;
    for (auto& [p, b] : main_) {
        b->move(0, y);
        // A child created after its parent is already visible stays hidden until shown, so this is
        // needed after a rebuild.
        b->show();
        y += kRow;
    }
    if (mode_ == Mode::all) {
        menu_->hide();
        // The further buttons form a group against the bottom edge. At a height of 600 with 8 of
        // them, the first sits at 600 - 8 - 352 = 240.
        int bottom = height() - kEdge - n * kRow;
        for (auto& [p, b] : more_) {
            b->move(0, bottom);
            b->show();
            bottom += kRow;
        }
        return;
    }
    for (auto& [p, b] : more_) b->hide();
    // When scrolling, y has already moved past the last main row, so the menu button follows
    // directly.
    menu_->move(0, mode_ == Mode::menu ? height() - kEdge - kRow : y);
    menu_->show();
}

void LeftStripe::resizeEvent(QResizeEvent*) { place(); }

void LeftStripe::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Vx::of(this).bg);
}

void LeftStripe::abrir(Panel panel) {
    // Closing the git panel is a plain toggle, but opening it goes through the service. Without
    // that service a closed panel stays closed.
    if (panel == Panel::git) {
        if (state_.panelAbierto(Panel::git)) {
            state_.togglePanel(Panel::git);
            return;
        }
        if (services_.showGitPanel) services_.showGitPanel(this);
        return;
    }
    state_.togglePanel(panel);
}

void LeftStripe::openMenu() {
    std::vector<DsMenuItem> items;
    for (const auto& [p, b] : more_) {
        DsMenuItemOptions o;
        o.icon = panelIcono(p);
        o.checked = state_.layout().panelAbierto(p);
        // The row's value is the panel's enum number, which is cast back to a Panel after the
        // choice.
        items.push_back(dsMenuItem(panelNombre(p, *L10nScope::of(this)), static_cast<int>(p), o));
    }
    QPointer<LeftStripe> self = this;
    // The lambda captures nothing and takes parameters instead: those are copied into the
    // coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension. The QPointer tells afterwards whether the stripe outlived the menu.
    spawn([](QPointer<LeftStripe> self, QPointer<StripeButton> anchor, std::vector<DsMenuItem> items) -> QCoro::Task<void> {
        const auto chosen = co_await showDsMenu(anchor, std::move(items));
        if (!chosen || !self) co_return;
        self->abrir(static_cast<Panel>(chosen->toInt()));
    }(self, menu_, std::move(items)), "stripe menu");
}

}  // namespace tolvex
