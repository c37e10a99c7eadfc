/*
 * Shows the open tabs as a scrolling row of chips and turns mouse gestures on them into calls to
 * the shell's services. The strip doesn't change the tab list itself: rebuild() reads the list and
 * its order from the state and fits the chips to it, keeping those whose tab is still open. Chips
 * report drags back to the strip, which translates the pointer position into a gap between chips.
 * Since a service call may rebuild the strip and remove the calling chip, handlers hold the chip
 * weakly and keep the tab by shared pointer.
 */
#include "ui/shell/tab_strip.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

#include "core/clock.h"
#include "core/spawn.h"
#include "state/app_state.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/json/mono_style.h"
#include "ui/shell/shell_actions.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_menu.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// contentWidth() and paintEvent() both step through these sizes in the same order, so the two must
// change together.
constexpr int kPadX = 10;
constexpr int kPinSize = 10;
constexpr int kKindIcon = 13;
constexpr int kGap = 6;
constexpr int kCloseBox = 18;

// Used for measuring as well as painting, since italic text can have another width.
QFont titleFont(bool preview) {
    QFont f = uiFont(12);
    f.setItalic(preview);
    return f;
}

QFont badgeFont(const QWidget* w) {
    QFont f = monoStyle(w, std::nullopt, 10).font;
    f.setBold(true);
    return f;
}

// The cast is unchecked: callers must first make sure that the tab's kind is Request.
QString methodOf(const WorkTab& tab) {
    return QString::fromStdString(static_cast<const RequestTab&>(tab).request.method).toUpper();
}

}  // namespace

// --- TabChip ---

TabChip::TabChip(TabStrip& strip, TabPtr tab, QWidget* parent) : QWidget(parent), strip_(strip), tab_(std::move(tab)) {
    setObjectName(QStringLiteral("tabChip"));
    // Without tracking, move events would arrive only while a button is held and the close box
    // couldn't light up under the pointer.
    setMouseTracking(true);
    setFixedHeight(TabStrip::kHeight);
    setCursor(Qt::PointingHandCursor);
    refresh();
}

TabChip::~TabChip() = default;

QString TabChip::shownTitle() const { return QString::fromStdString(tab_->title()); }

// Compares the tab's identity, so two tabs with equal titles are never both active.
bool TabChip::active() const { return strip_.state().tabsState().activa() == tab_; }

// For an unpinned tab that isn't a request, with a title of 80 px, the sum is 10 + 13 + 6 + 80 + 6
// + 18 + 8 = 141. A pin adds 14.
int TabChip::contentWidth() const {
    int w = kPadX;
    if (tab_->pinned) w += kPinSize + 4;
    if (tab_->kind() == TabKind::Request) w += QFontMetrics(badgeFont(this)).horizontalAdvance(methodOf(*tab_));
    else w += kKindIcon;
    w += kGap;
    const int title = QFontMetrics(titleFont(tab_->preview)).horizontalAdvance(shownTitle());
    // A title over the limit takes exactly kTitleMax, the width at which paintEvent() cuts it.
    w += std::min(title, kTitleMax);
    w += kGap + kCloseBox + 8;
    return w;
}

QSize TabChip::sizeHint() const { return {contentWidth(), TabStrip::kHeight}; }

// The width is fixed, so this has to run whenever the title, the method, the pin or the preview
// state changes; a repaint alone would draw the new content in the old width.
void TabChip::refresh() {
    setFixedWidth(contentWidth());
    update();
}

// Painting, hover and clicks share this rectangle. Its 8 px margin and its width are the last
// terms in contentWidth().
QRect TabChip::closeRect() const { return {width() - 8 - kCloseBox, (height() - kCloseBox) / 2, kCloseBox, kCloseBox}; }

void TabChip::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void TabChip::leaveEvent(QEvent*) {
    hovered_ = false;
    // No move event follows once the pointer has left, so the close box has to be cleared here
    // too.
    closeHovered_ = false;
    update();
}

void TabChip::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        menu(e->position().toPoint());
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    pressed_ = true;
    dragging_ = false;
    pressAt_ = e->position().toPoint();
    QPointer<TabChip> self = this;
    const QPoint at = pressAt_;
    // Holding the button opens the same menu as a right click. The handle stays in longPress_ so
    // that a drag or a release can cancel the timer.
    longPress_ = Clock::instance().singleShot(kLongPressMs, [self, at] {
        if (!self || !self->pressed_ || self->dragging_) return;
        // Clearing the press makes the later release return early; otherwise it would count as a
        // tap while the menu is open.
        self->pressed_ = false;
        self->menu(at);
    });
}

void TabChip::mouseMoveEvent(QMouseEvent* e) {
    const bool overClose = closeRect().contains(e->position().toPoint());
    if (overClose != closeHovered_) {
        closeHovered_ = overClose;
        update();
    }
    if (!pressed_) return;
    // The chip is its own drag handle: any movement of a pressed chip starts the drag.
    if (!dragging_ && (e->position().toPoint() - pressAt_).manhattanLength() >= 2) {
        // Horizontal and vertical distance are added, so a slip of one pixel is still a click,
        // while one pixel each way makes 2 and starts the drag. Dropping the timer keeps the menu
        // from opening in mid-drag.
        dragging_ = true;
        longPress_.reset();
        update();
    }
    // Global coordinates are passed because the strip measures against the whole row, not against
    // this chip.
    if (dragging_) strip_.dragOver(this, e->globalPosition().toPoint());
}

void TabChip::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    longPress_.reset();
    if (dragging_) {
        // The drag state is cleared before the drop is reported, because the reordering may
        // rebuild the strip; nothing of the chip is touched afterwards.
        dragging_ = false;
        update();
        strip_.dropChip(this, e->globalPosition().toPoint());
        return;
    }
    // Letting go outside the chip cancels the click.
    if (!rect().contains(e->position().toPoint())) return;
    if (closeRect().contains(e->position().toPoint())) {
        // Closing may have to ask the user first, so it runs as a task instead of blocking the
        // handler.
        if (strip_.services().confirmCloseTab) spawn(strip_.services().confirmCloseTab(this, tab_), "close tab");
        return;
    }
    onTap();
}

void TabChip::onTap() {
    const ShellServices& services = strip_.services();
    // Keep the tab: activation may rebuild the strip.
    const TabPtr tab = tab_;
    QPointer<TabChip> self = this;
    if (services.setActiveTab) services.setActiveTab(tab, true);
    if (!self) return;
    const std::int64_t now = Clock::instance().nowMs();
    // Two taps count as double when less than kDoubleClickMs lies between them; exactly that
    // interval doesn't. The time is also stored after a double tap, so a quick third tap counts as
    // double again.
    const bool isDouble = now - lastClick_ < kDoubleClickMs;
    lastClick_ = now;
    if (!isDouble) return;
    // On a preview tab a double tap makes it permanent; renaming is reserved for request tabs that
    // are no longer previews.
    if (tab->preview) {
        if (services.promoteTab) services.promoteTab(tab);
        return;
    }
    if (tab->kind() != TabKind::Request) return;
    auto rt = std::static_pointer_cast<RequestTab>(tab);
    spawn([](QPointer<TabChip> self, std::shared_ptr<RequestTab> rt) -> QCoro::Task<void> {
        if (!self) co_return;
        const ShellServices& services = self->strip_.services();
        // Copied before the prompt is awaited, because the chip and the reference obtained through
        // it may be gone when the answer comes.
        auto rename = services.renameItem;
        const auto answer = co_await promptText(self, tr2(self, "Rename", "Renombrar"), {}, QString::fromStdString(rt->title()));
        // Cancelling the prompt and entering only spaces both leave the name as it was.
        if (!answer || answer->trimmed().isEmpty()) co_return;
        if (!rename) co_return;
        // The rename goes ahead even if the chip vanished during the prompt; only the error toast
        // needs a living chip to attach to.
        if (Status st = rename(*rt, answer->toStdString()); !st && self) toast(self, QString::fromStdString(st.error()));
    }(self, rt), "rename tab");
}

void TabChip::menu(QPoint at) {
    QPointer<TabChip> self = this;
    spawn([](QPointer<TabChip> self, QPoint at) -> QCoro::Task<void> {
        if (!self) co_return;
        // Owning the tab keeps it alive while the menu is open, so the lookup after the await
        // compares against a valid address.
        const TabPtr tab = self->tab_;
        auto t = [&](const char* en, const char* es) { return tr2(self, en, es); };
        std::vector<DsMenuItem> items{
            dsMenuItem(tab->pinned ? t("Unpin tab", "Soltar pestaña") : t("Pin tab", "Fijar pestaña"), QStringLiteral("pin")),
            dsMenuItem(t("Close", "Cerrar"), QStringLiteral("close")),
            dsMenuItem(t("Close others", "Cerrar otras"), QStringLiteral("others")),
            dsMenuItem(t("Close to the right", "Cerrar a la derecha"), QStringLiteral("right")),
            dsMenuItem(t("Close all", "Cerrar todas"), QStringLiteral("all")),
        };
        DsMenuOptions options;
        options.at = at;
        const auto chosen = co_await showDsMenu(self, std::move(items), options);
        // A choice that arrives after the chip left the screen is ignored.
        if (!chosen || !self || self->strip_.chipFor(tab.get()) != self.data()) co_return;
        // Fetched after the await, once the chip is known to be still in the strip.
        const ShellServices& services = self->strip_.services();
        // These strings must match the values given to the menu items above; one without a branch
        // here would do nothing.
        const QString v = chosen->toString();
        if (v == QLatin1String("pin")) {
            if (services.togglePinTab) services.togglePinTab(tab);
        } else if (v == QLatin1String("close")) {
            if (services.confirmCloseTab) co_await services.confirmCloseTab(self, tab);
        } else if (v == QLatin1String("others")) {
            if (services.closeOtherTabs) services.closeOtherTabs(tab);
        } else if (v == QLatin1String("right")) {
            if (services.closeTabsToRight) services.closeTabsToRight(tab);
        } else if (v == QLatin1String("all")) {
            // The strip asks about the drafts: this chip goes with its tab.
            startFlow(services.closeAllTabs, &self->strip_, "close all tabs");
        }
    }(self, at), "tab menu");
}

void TabChip::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    const QColor accent = accentOf(this);
    const bool isActive = active();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (dragging_) p.setOpacity(0.35);
    // The active look wins over the hover look, so the active chip doesn't change its fill under
    // the pointer.
    if (isActive) p.fillRect(rect(), vx.surface);
    else if (hovered_) p.fillRect(rect(), vx.hover);
    if (isActive) p.fillRect(QRect(0, height() - 2, width(), 2), accent);
    p.fillRect(QRect(width() - 1, 0, 1, height()), vx.border);

    int x = kPadX;
    const int mid = height() / 2;
    if (tab_->pinned) {
        QColor c = accent;
        c.setAlphaF(0.8f);
        paintGlyph(p, QRectF(x, mid - kPinSize / 2.0, kPinSize, kPinSize), VxIcons::pin_fill(), c);
        x += kPinSize + 4;
    }
    if (tab_->kind() == TabKind::Request) {
        const QString m = methodOf(*tab_);
        const QFont f = badgeFont(this);
        p.setFont(f);
        p.setPen(methodColor(m));
        const int w = QFontMetrics(f).horizontalAdvance(m);
        p.drawText(QRect(x, 0, w, height()), Qt::AlignVCenter | Qt::AlignLeft, m);
        x += w;
    } else {
        paintGlyph(p, QRectF(x, mid - kKindIcon / 2.0, kKindIcon, kKindIcon), tabKindIcon(*tab_),
                   isActive ? accent : vx.textMuted);
        x += kKindIcon;
    }
    x += kGap;
    const QFont tf = titleFont(tab_->preview);
    p.setFont(tf);
    p.setPen(isActive ? vx.text : vx.textMuted);
    // Cut at kTitleMax, the same limit as in contentWidth(); the rectangle below is 4 px wider to
    // leave the shortened title some slack.
    const QString title = QFontMetrics(tf).elidedText(shownTitle(), Qt::ElideRight, kTitleMax);
    p.drawText(QRect(x, 0, kTitleMax + 4, height()), Qt::AlignVCenter | Qt::AlignLeft, title);

    const QRect box = closeRect();
    if (closeHovered_) {
        QColor fill = vx.text;
        fill.setAlphaF(0.12f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(box), 5, 5);
    }
    // A dot in place of the cross marks unsaved work.
    if (tab_->dirty()) {
        // The dot changes only the look: the box around it still closes the tab when clicked.
        paintGlyph(p, QRectF(box.center().x() - 3.5, box.center().y() - 3.5, 8, 8), VxIcons::circle_fill(),
                   closeHovered_ ? vx.text : accent);
    } else {
        paintGlyph(p, QRectF(box.center().x() - 6, box.center().y() - 6, 13, 13), VxIcons::xmark(),
                   closeHovered_ ? vx.text : vx.textMuted);
    }
}

// --- TabStrip ---

TabStrip::TabStrip(AppState& state, const ShellServices& services, QWidget* parent)
    : QWidget(parent), state_(state), services_(services) {
    setObjectName(QStringLiteral("tabStrip"));
    setFixedHeight(kHeight);
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The bars are hidden but keep working, and scrollToChip() moves the row through the
    // horizontal one.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the row grow to the width of the viewport; the stretch at its end then takes the
    // surplus and the chips stay packed to the left.
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    // Created without a parent because setWidget() below hands it to the scroll area.
    row_ = new QWidget;
    row_->setAutoFillBackground(false);
    rowLayout_ = new QHBoxLayout(row_);
    rowLayout_->setContentsMargins(0, 0, 0, 0);
    rowLayout_->setSpacing(0);
    rowLayout_->addStretch(1);
    scroll_->setWidget(row_);
    lay->addWidget(scroll_);
    rebuild();
}

// Null for an unknown tab and also for a chip that has already been destroyed, because the map
// holds weak pointers. The tab's address serves only as a key.
TabChip* TabStrip::chipFor(const WorkTab* tab) const {
    auto it = chips_.find(tab);
    return it == chips_.end() ? nullptr : it->second.data();
}

std::vector<TabChip*> TabStrip::chips() const {
    std::vector<TabChip*> out;
    for (const TabPtr& t : state_.tabsState().tabs())
        if (TabChip* c = chipFor(t.get())) out.push_back(c);
    return out;
}

void TabStrip::rebuild() {
    const auto& tabs = state_.tabsState().tabs();
    // Chips of closed tabs go; the others are kept and put in tab order.
    for (auto it = chips_.begin(); it != chips_.end();) {
        // An entry whose chip was destroyed elsewhere is erased too, and the loop below then makes
        // a new chip for its tab.
        const bool open = std::any_of(tabs.begin(), tabs.end(), [&](const TabPtr& t) { return t.get() == it->first; });
        if (open && it->second) {
            ++it;
        } else {
            discardWidget(it->second.data());
            it = chips_.erase(it);
        }
    }
    int index = 0;
    for (const TabPtr& t : tabs) {
        // For a new tab the lookup inserts an empty entry, which the next line fills.
        QPointer<TabChip>& chip = chips_[t.get()];
        if (!chip) chip = new TabChip(*this, t, row_);
        // Only chips out of place are moved. When A, B, C becomes C, A, B, moving C to the front
        // already puts A and B right. A new chip has index -1 and so is always inserted, ahead of
        // the trailing stretch.
        if (rowLayout_->indexOf(chip) != index) {
            rowLayout_->removeWidget(chip);
            rowLayout_->insertWidget(index, chip);
        }
        chip->refresh();
        // A child added to a parent that is already visible stays hidden until it is shown.
        chip->show();
        ++index;
    }
    const TabPtr& active = state_.tabsState().activa();
    // Scrolls only when another tab has become active, so a rebuild for a changed title doesn't
    // undo the user's own scrolling.
    if (active && active != lastActive_.lock()) {
        lastActive_ = active;
        QPointer<TabStrip> self = this;
        const WorkTab* target = active.get();
        // Deferred so that the layout can place a new chip before its position is read. If the tab
        // closes in between, the lookup finds no chip and nothing scrolls.
        QTimer::singleShot(0, this, [self, target] {
            if (!self) return;
            if (TabChip* chip = self->chipFor(target)) self->scrollToChip(chip);
        });
    }
}

void TabStrip::scrollToChip(TabChip* chip, bool animated) {
    if (!chip || !chip->isVisible()) return;
    QScrollBar* bar = scroll_->horizontalScrollBar();
    const int centre = chip->geometry().center().x();
    // Aims to centre the chip. With its centre at 900 in a viewport of 600 the target is 600; if
    // the bar ends at 500, the clamp stops it there.
    const int target = std::clamp(centre - scroll_->viewport()->width() / 2, bar->minimum(), bar->maximum());
    if (!animated || target == bar->value()) {
        bar->setValue(target);
        return;
    }
    auto* anim = new QPropertyAnimation(bar, "value", bar);
    anim->setDuration(200);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    anim->setStartValue(bar->value());
    anim->setEndValue(target);
    // The animation deletes itself when it ends, and as a child of the bar it goes with it if the
    // strip is destroyed first.
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// Counts the chips whose centre lies left of the position, giving 0 before the first and the
// number of chips after the last. With centres at 50, 150 and 250, x = 160 gives 2.
int TabStrip::gapAt(int rowX) const {
    int gap = 0;
    for (TabChip* chip : chips()) {
        if (rowX > chip->geometry().center().x()) ++gap;
    }
    return gap;
}

void TabStrip::dragOver(TabChip*, QPoint globalPos) {
    // Mapping into the row, not the strip, takes the scroll offset into account.
    const int gap = gapAt(row_->mapFromGlobal(globalPos).x());
    if (gap != dropGap_) {
        dropGap_ = gap;
        update();
    }
}

void TabStrip::dropChip(TabChip* chip, QPoint globalPos) {
    // -1 stands for no drag, as real gaps start at 0.
    dropGap_ = -1;
    update();
    const int from = state_.tabsState().indexOf(chip->tab().get());
    // The tab may have been closed during the drag; then there is nothing left to move.
    if (from < 0) return;
    // This is a gap counted with the dragged chip still in its old place, not a final index. With
    // the centres above, dropping the first chip at 160 passes 0 and 2.
    const int to = gapAt(row_->mapFromGlobal(globalPos).x());
    if (services_.reorderTab) services_.reorderTab(from, to);
}

void TabStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Vx::of(this).surfaceLow);
}

}  // namespace tolvex
