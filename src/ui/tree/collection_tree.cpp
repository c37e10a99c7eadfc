/*
 * Paints the collections as a flat list of equally high rows and turns pointer input into clicks,
 * menus and drags. A change of the workspace or of the tabs rebuilds the whole list, after which a
 * row number may mean another row; menus and drops therefore work on copies of the row. A left
 * press stays pending until it becomes a click on release, a menu after a long press, or a drag
 * once the pointer has moved far enough. Clicks, menu actions and drops act on the shared
 * AppState.
 */
#include "ui/tree/collection_tree.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <exception>

#include "core/log.h"
#include "core/spawn.h"
#include "core/worker_pool.h"
#include "state/app_state.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/tree/tree_actions.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// The kind is tested before the cast because only a RequestTab has an item id. No tab, or a tab of
// another kind, gives an empty id, and so no item to mark as active.
std::string activeItemIdOf(AppState& state) {
    const TabPtr& tab = state.tabsState().activa();
    if (!tab || tab->kind() != TabKind::Request) return {};
    return static_cast<const RequestTab&>(*tab).itemId;
}

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(alpha);
    return c;
}

// The row and the items are taken by value because this coroutine outlives the call that started
// it, and a rebuild may replace the rows while the menu is open. The tree itself may be destroyed
// in that time, so `self` is tested again after the wait. `state` has no such guard and must
// outlive the flow.
QCoro::Task<void> menuFlow(QPointer<CollectionTree> self, AppState* state, TreeRow row, std::vector<DsMenuItem> items,
                           QPoint at) {
    QCoro::Task<std::optional<QVariant>> shown = showDsMenu(self, std::move(items), {.at = at});
    const std::optional<QVariant> chosen = co_await std::move(shown);
    if (!chosen || !self) co_return;
    QCoro::Task<void> run = runTreeAction(self, *state, std::move(row), static_cast<TreeAction>(chosen->toInt()));
    co_await std::move(run);
}

// The fonts and icons of the rows, drawn once off screen while the window waits for the
// workspace, one piece per event-loop turn: loading a font face and its first glyphs in the first
// paint of the rows held the UI thread for the length of a frame. A turn draws a quarter of one
// font's printable ASCII: a whole font in one turn held it for more than a frame under a display
// server.
constexpr int kWarmFonts = 3;
constexpr int kWarmChunks = 4;

// Steps 0 to 11 draw text (3 fonts of 4 chunks), step 12 draws the icons and step 13 starts the
// painter threads and ends the chain. Each turn schedules the next one with the tree as context,
// so destroying the tree stops it.
void warmTreeRows(QPointer<CollectionTree> tree, int step) {
    constexpr int textSteps = kWarmFonts * kWarmChunks;
    if (!tree || step > textSteps + 1) return;
    if (step == textSteps + 1) {
        // The painter splits a tall translucent fill (a scroll bar's handle) across threads of its
        // own, which it starts at the first such fill: 3-4 ms in the frame that first shows the
        // rows, when started there. A worker starts them, so this thread never waits on them.
        startPainterThreads();
        return;
    }
    // The image is thrown away; the drawing is done only for the fonts and glyphs it loads.
    QImage scratch(96, 24, QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    QPainter p(&scratch);
    if (step < textSteps) {
        static const QString sample = [] {
            QString s;
            for (char16_t c = 0x20; c < 0x7f; ++c) s += QChar(c);
            return s;
        }();
        switch (step / kWarmChunks) {
        case 0: {
            // This font and the two below must stay equal to those paintRow uses for the method,
            // the normal label and the active label. Otherwise the wrong glyphs are warmed and the
            // first paint of the rows pays for loading its own.
            QFont mono = monoStyle(tree, std::nullopt, 9.5).font;
            mono.setBold(true);
            mono.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
            p.setFont(mono);
            break;
        }
        case 1: p.setFont(uiFont(13, 500)); break;
        default: p.setFont(uiFont(13, 600)); break;
        }
        // Rounded up so that four chunks cover the whole sample: 95 characters give (95 + 3) / 4 =
        // 24, and the last chunk holds the remaining 23.
        const qsizetype chunk = (sample.size() + kWarmChunks - 1) / kWarmChunks;
        p.drawText(QPointF(0, 16), sample.mid((step % kWarmChunks) * chunk, chunk));
    } else {
        for (const Glyph& g : {VxIcons::chevron_right(), VxIcons::coleccion(), VxIcons::folder(), VxIcons::doc_text()})
            paintGlyph(p, QRectF(0, 0, 15, 15), g, Qt::black);
    }
    p.end();
    QTimer::singleShot(0, tree, [tree, step] { warmTreeRows(tree, step + 1); });
}

}  // namespace

// --- TreeDragLabel ---

TreeDragLabel::TreeDragLabel(const TreeRow& row, QWidget* parent)
    : QWidget(parent),
      icon_(row.kind == TreeRowKind::request ? VxIcons::doc() : VxIcons::folder()),
      text_(QString::fromStdString(row.label)) {
    setObjectName(QStringLiteral("treeDragLabel"));
    // The label lies close to the pointer during a drag, so mouse events must pass through it to
    // the widgets below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 66));
    setGraphicsEffect(shadow);
    resize(sizeHint());
}

// The width is padding 10, icon 13, gap 6, the text and padding 10. paintEvent uses the same
// numbers (its 29 is 10 + 13 + 6), so they must change together or the text is cut off.
QSize TreeDragLabel::sizeHint() const {
    const QFontMetrics fm(uiFont(12.5));
    return {10 + 13 + 6 + fm.horizontalAdvance(text_) + 10, std::max(13, fm.height()) + 10};
}

void TreeDragLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Vx vx = Vx::of(this);
    const QColor primary = accentOf(this);
    p.setPen(QPen(primary, 1));
    p.setBrush(vx.surfaceHigh);
    // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside the
    // widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    paintGlyph(p, QRectF(10, (height() - 13) / 2.0, 13, 13), icon_, primary);
    p.setFont(uiFont(12.5));
    p.setPen(vx.text);
    p.drawText(QRectF(10 + 13 + 6, 0, width() - 29 - 10, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

// --- CollectionTree ---

CollectionTree::CollectionTree(AppState& state, QWidget* parent) : QAbstractScrollArea(parent), state_(state) {
    setObjectName(QStringLiteral("collectionTree"));
    // After the first frame (not in it): the rows are painted only once a workspace opens.
    QTimer::singleShot(50, this, [self = QPointer<CollectionTree>(this)] { warmTreeRows(self, 0); });
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, moves arrive only while a button is down and rows would not light up under
    // the pointer.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(kRowHeight);
    scrollAnim_ = new QPropertyAnimation(verticalScrollBar(), "value", this);
    scrollAnim_->setDuration(kRevealMs);
    scrollAnim_->setEasingCurve(QEasingCurve::OutCubic);
    chevronAnim_ = new QVariantAnimation(this);
    chevronAnim_->setDuration(kChevronMs);
    // paintRow reads the current angle of the animation, so each step needs a repaint.
    connect(chevronAnim_, &QVariantAnimation::valueChanged, viewport(), [this] { viewport()->update(); });
    connect(&state_.workspaceState(), &Observable::changed, this, &CollectionTree::rebuild);
    // The active row follows the active tab, so switching tabs changes the rows too.
    connect(&state_.tabsState(), &Observable::changed, this, &CollectionTree::rebuild);
    connect(&VxIcons::notifier(), &VxIcons::tickChanged, viewport(), [this] { viewport()->update(); });
    connect(&UiScale::instance(), &UiScale::changed, viewport(), [this] { viewport()->update(); });
    rebuild();
}

// The drag label is a child of the window, not of the tree, so a tree destroyed in the middle of a
// drag has to remove it itself.
CollectionTree::~CollectionTree() {
    if (label_) delete label_.data();
}

void CollectionTree::rebuild() {
    rows_ = buildTreeRows(state_.collections(), state_.workspaceState(), activeItemIdOf(state_));
    ++builds_;
    // A shorter list can leave the hovered index past the end.
    if (hovered_ >= static_cast<int>(rows_.rows.size())) hovered_ = -1;
    updateScrollRange();
    viewport()->update();
    // Comes last because it reads the active row of the new list.
    maybeReveal();
}

QString CollectionTree::emptyText() const {
    switch (rows_.empty) {
    case TreeEmpty::none: return {};
    case TreeEmpty::noCollections:
        return tr2(this, "No collections yet.", "Sin colecciones.") + QLatin1Char('\n') +
               tr2(this, "Create one or import your backup.", "Crea una o importa tu respaldo.");
    case TreeEmpty::noMatches:
        return tr2(this, "No matches for \"", "Sin coincidencias para \"") + QString::fromStdString(rows_.query) +
               QLatin1Char('"');
    }
    return {};
}

// The bar covers the height that does not fit: a total of 500 in a viewport of 300 gives a range
// of 0 to 200. Content that fits, or a list without rows, gives 0 and cannot scroll.
void CollectionTree::updateScrollRange() {
    const int total = kPadTop + static_cast<int>(rows_.rows.size()) * kRowHeight + kPadBottom;
    const int vh = viewport()->height();
    verticalScrollBar()->setPageStep(vh);
    verticalScrollBar()->setRange(0, rows_.rows.empty() ? 0 : std::max(0, total - vh));
}

void CollectionTree::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

// Rows take their position from the scroll bar's value when painted, so a scroll needs only a
// repaint.
void CollectionTree::scrollContentsBy(int, int) { viewport()->update(); }

// Gives -1 in the side padding, above the first row and below the last. The negative test must
// precede the division, which rounds towards zero and would put a point just above the list in row
// 0.
int CollectionTree::rowAt(QPoint pos) const {
    if (pos.x() < kPadLeft || pos.x() >= viewport()->width() - kPadRight) return -1;
    const int y = pos.y() + verticalScrollBar()->value() - kPadTop;
    if (y < 0) return -1;
    const int i = y / kRowHeight;
    return i < static_cast<int>(rows_.rows.size()) ? i : -1;
}

// The inverse of rowAt, in viewport coordinates; a row scrolled out of view gets a rectangle
// outside the viewport.
QRect CollectionTree::rowRect(int index) const {
    return {kPadLeft, kPadTop + index * kRowHeight - verticalScrollBar()->value(),
            std::max(0, viewport()->width() - kPadLeft - kPadRight), kRowHeight};
}

void CollectionTree::maybeReveal() {
    const int tick = state_.workspaceState().revealTick();
    // Each tick is served once. It is stored only when there is an active row, so a request that
    // arrives before its row is in the list stays pending for a later rebuild.
    if (tick == lastReveal_ || rows_.activeRow < 0) return;
    lastReveal_ = tick;
    const int row = rows_.activeRow;
    // After the current layout pass, when the viewport has its height.
    QTimer::singleShot(0, this, [this, row] {
        // The list may have been rebuilt since this call was queued.
        if (row >= static_cast<int>(rows_.rows.size())) return;
        updateScrollRange();
        QScrollBar* bar = verticalScrollBar();
        const int top = row * kRowHeight;
        const int offset = bar->value();
        const int vh = viewport()->height();
        // A row that is already fully visible does not move the list.
        if (top >= offset && top + kRowHeight <= offset + vh) return;
        // Aims to put the row a third of the way down: a top of 900 in a viewport of 300 scrolls
        // to 800, or to the end of the range if that comes first.
        revealTarget_ = std::clamp(top - vh / 3, 0, bar->maximum());
        scrollAnim_->stop();
        scrollAnim_->setStartValue(offset);
        scrollAnim_->setEndValue(revealTarget_);
        scrollAnim_->start();
    });
}

// Moving the time to the full duration applies the end value; stop() would freeze the animation at
// its current one.
void CollectionTree::finishAnimations() {
    if (chevronAnim_->state() == QAbstractAnimation::Running) chevronAnim_->setCurrentTime(chevronAnim_->duration());
    if (scrollAnim_->state() == QAbstractAnimation::Running) scrollAnim_->setCurrentTime(scrollAnim_->duration());
}

// --- painting ---

void CollectionTree::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(viewport()->rect(), Vx::of(this).surfaceLow);
    if (rows_.empty != TreeEmpty::none) {
        paintEmpty(p);
        return;
    }
    const int scroll = verticalScrollBar()->value();
    // Only rows that touch the viewport are painted. A scroll smaller than the top padding makes
    // the quotient zero or negative, hence the lower bound; in a list without rows `last` is below
    // 0 and the loop does not run.
    const int first = std::max(0, (scroll - kPadTop) / kRowHeight);
    const int last = std::min(static_cast<int>(rows_.rows.size()) - 1,
                              (scroll + viewport()->height() - kPadTop) / kRowHeight);
    for (int i = first; i <= last; ++i) paintRow(p, i, rowRect(i));
}

void CollectionTree::paintEmpty(QPainter& p) {
    p.setPen(Vx::of(this).textMuted);
    p.setFont(uiFont(13));
    p.drawText(viewport()->rect().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap, emptyText());
}

void CollectionTree::paintRow(QPainter& p, int index, const QRect& r) {
    const TreeRow& row = rows_.rows[static_cast<size_t>(index)];
    const Vx vx = Vx::of(this);
    const QColor primary = accentOf(this);
    p.save();
    if (drag_ && index == dragRow_) p.setOpacity(0.35);
    QColor bg;
    // The active tint takes precedence over hover, and hover is not shown during a drag, when the
    // drop marker shows the target instead.
    if (row.active) bg = vx.accentTint;
    else if (index == hovered_ && !drag_) bg = vx.hover;
    if (bg.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        p.drawRoundedRect(QRectF(r), 7, 7);
    }
    // Each level indents by 13, so a row at depth 2 starts 34 pixels from its left edge.
    double x = r.left() + 13.0 * row.depth + 8;
    const double cy = r.top() + r.height() / 2.0;
    if (row.container()) {
        p.save();
        p.translate(x + 7, cy);
        // The turning chevron is found by node key, not by index, because a rebuild during the
        // animation can renumber the rows. The other chevrons stand at 0 or 90 degrees.
        if (chevronAnim_->state() == QAbstractAnimation::Running && row.nodeKey() == chevronKey_)
            p.rotate(chevronAnim_->currentValue().toDouble());
        else if (row.expanded)
            p.rotate(90);
        paintGlyph(p, QRectF(-7, -7, 14, 14), VxIcons::chevron_right(), vx.textFaint);
        p.restore();
    }
    // Requests skip the chevron's slot as well, so their method lines up with the icons of
    // containers at the same depth.
    x += 14 + 4;
    if (row.container()) {
        const bool collection = row.isCollection();
        paintGlyph(p, QRectF(x, cy - 7.5, 15, 15), collection ? VxIcons::coleccion() : VxIcons::folder(),
                   collection ? primary : vx.textMuted);
        x += 15 + 6;
    } else {
        QFont mono = monoStyle(this, std::nullopt, 9.5).font;
        mono.setBold(true);
        mono.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
        p.setFont(mono);
        p.setPen(methodColor(QString::fromStdString(row.method)));
        drawElided(p, QRectF(x, r.top(), 40, r.height()), QString::fromStdString(row.method));
        x += 40;
    }
    const double right = r.right() - 8.0;
    const double docSpace = row.documented ? 13 + 6 : 0;
    const QFont font = uiFont(13, row.active ? 600 : 500);
    p.setFont(font);
    p.setPen(row.active ? primary : vx.text);
    const QString label = QString::fromStdString(row.label);
    // Space for the documentation mark is set aside before the label is shortened, so a long name
    // cannot push the mark off the row. A deep indent in a narrow panel may leave no room, which
    // counts as 0.
    const double room = std::max(0.0, right - x - docSpace);
    const QString shown = QFontMetrics(font).elidedText(label, Qt::ElideRight, static_cast<int>(room));
    p.drawText(QRectF(x, r.top(), room, r.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (row.documented) {
        // Placed after the text as shown, so the mark follows a short name closely instead of
        // standing at the right edge.
        const double lx = x + QFontMetrics(font).horizontalAdvance(shown) + 6;
        paintGlyph(p, QRectF(lx, cy - 6.5, 13, 13), VxIcons::doc_text(), vx.textFaint);
    }
    p.restore();

    // Drawn after the restore, so the marker keeps full strength even on the dragged row, which is
    // painted at 0.35 opacity.
    if (index == zoneRow_ && zone_) {
        p.save();
        p.setPen(Qt::NoPen);
        switch (*zone_) {
        case DropAt::antes:
            p.setBrush(primary);
            p.drawRoundedRect(QRectF(r.left() + 8, r.top(), r.width() - 16, 2), 1, 1);
            break;
        case DropAt::despues:
            p.setBrush(primary);
            p.drawRoundedRect(QRectF(r.left() + 8, r.bottom() - 1, r.width() - 16, 2), 1, 1);
            break;
        case DropAt::dentro:
            p.setBrush(withAlpha(primary, 0.12));
            p.setPen(QPen(withAlpha(primary, 0.55), 1));
            p.drawRoundedRect(QRectF(r).adjusted(2.5, 0.5, -2.5, -0.5), 7, 7);
            break;
        }
        p.restore();
    }
}

// --- pointer ---

void CollectionTree::setHovered(int row) {
    if (row == hovered_) return;
    hovered_ = row;
    viewport()->update();
}

void CollectionTree::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    pressRow_ = rowAt(event->position().toPoint());
    pressPos_ = event->position().toPoint();
    longPress_.reset();
    if (pressRow_ < 0) return;
    QPointer<CollectionTree> self(this);
    longPress_ = Clock::instance().singleShot(kLongPressMs, [self] {
        // A release has cleared pressRow_ and a drag has set drag_, so in either case this press
        // has already been used.
        if (!self || self->pressRow_ < 0 || self->drag_) return;
        const int row = self->pressRow_;
        self->pressRow_ = -1;  // the release that follows is not a click
        self->openMenu(row, self->pressPos_);
    });
}

void CollectionTree::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double click is a click of its own.
    mousePressEvent(event);
}

void CollectionTree::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (drag_) return dragMove(pos);
    // A smaller movement leaves the press a possible click. After a long press pressRow_ is -1, so
    // moving on with the button still down starts no drag.
    if ((event->buttons() & Qt::LeftButton) && pressRow_ >= 0 &&
        (pos - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
        longPress_.reset();
        startDrag(pressRow_, pos);
        return;
    }
    setHovered(rowAt(pos));
}

void CollectionTree::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    const QPoint pos = event->position().toPoint();
    // The press is cleared before anything acts on it, so whatever the click or drop sets off
    // finds no press pending.
    const int pressed = pressRow_;
    pressRow_ = -1;
    longPress_.reset();
    if (drag_) return finishDrag(pos, true);
    // Releasing over another row than the pressed one does nothing.
    if (pressed >= 0 && rowAt(pos) == pressed) clickRow(pressed);
}

void CollectionTree::leaveEvent(QEvent* event) {
    setHovered(-1);
    QAbstractScrollArea::leaveEvent(event);
}

void CollectionTree::contextMenuEvent(QContextMenuEvent* event) {
    const int row = rowAt(event->pos());
    if (row >= 0) openMenu(row, event->pos());
}

void CollectionTree::clickRow(int index) {
    if (index < 0 || index >= static_cast<int>(rows_.rows.size())) return;
    // A copy, because handling the click can change the state and rebuild the list, which would
    // leave a reference dangling.
    const TreeRow row = rows_.rows[static_cast<size_t>(index)];
    if (row.container()) {
        chevronKey_ = row.nodeKey();
        chevronAnim_->stop();
        // The row still describes the state before the click: an expanded one turns from 90 to 0.
        // Starting before the click is handled lets a repaint after the rebuild pick up the moving
        // angle instead of jumping to the final one.
        chevronAnim_->setStartValue(row.expanded ? 90.0 : 0.0);
        chevronAnim_->setEndValue(row.expanded ? 0.0 : 90.0);
        chevronAnim_->start();
    }
    treeRowClicked(state_, row);
}

// Each item carries its TreeAction as an int, which menuFlow casts back after the choice. An index
// out of range gives an empty menu.
std::vector<DsMenuItem> CollectionTree::menuItems(int index) const {
    std::vector<DsMenuItem> out;
    if (index < 0 || index >= static_cast<int>(rows_.rows.size())) return out;
    for (const TreeMenuEntry& e : treeMenuFor(rows_.rows[static_cast<size_t>(index)].kind))
        out.push_back(dsMenuItem(tr2(this, e.en, e.es), static_cast<int>(e.action), {.danger = e.danger}));
    return out;
}

void CollectionTree::openMenu(int index, QPoint viewportPos) {
    if (index < 0 || index >= static_cast<int>(rows_.rows.size())) return;
    // The position is converted from viewport to tree coordinates because menuFlow shows the menu
    // relative to the tree.
    spawn(menuFlow(this, &state_, rows_.rows[static_cast<size_t>(index)], menuItems(index),
                   viewport()->mapTo(this, viewportPos)),
          "tree menu");
}

// --- drag and drop ---

void CollectionTree::startDrag(int row, QPoint pos) {
    if (row < 0 || row >= static_cast<int>(rows_.rows.size())) return;
    dragSource_ = rows_.rows[static_cast<size_t>(row)];
    drag_ = TreeDrag::of(dragSource_);
    dragRow_ = row;
    hovered_ = -1;
    // Parented to the window so that the label can follow the pointer beyond the edges of the
    // tree.
    label_ = new TreeDragLabel(dragSource_, window());
    label_->show();
    label_->raise();
    // Places the label and marks the first target without waiting for another move. drag_ must be
    // set by now, since dragMove dereferences it.
    dragMove(pos);
}

void CollectionTree::dragMove(QPoint pos) {
    if (label_) label_->move(viewport()->mapTo(window(), pos));
    const int row = rowAt(pos);
    std::optional<DropAt> zone;
    if (row >= 0) {
        const TreeRow& target = rows_.rows[static_cast<size_t>(row)];
        // The zone depends on how far down the row the pointer is and on whether this target may
        // take the dragged item inside.
        zone = dropZone(pos.y() - rowRect(row).top(), kRowHeight, insideAllowed(target, *drag_));
    }
    if (row == zoneRow_ && zone == zone_) return;
    // zoneRow_ is -1 exactly when zone_ is empty, so the comparison above can skip the repaint
    // while the pointer stays in one zone or off the rows.
    zoneRow_ = zone ? row : -1;
    zone_ = zone;
    viewport()->update();
}

// Must be called with a drag in progress. It copies the drag, the target row and its position,
// then clears the drag state before changing anything, because applying the drop can rebuild the
// rows. With `drop` false, or away from a row, the drag ends without effect.
void CollectionTree::finishDrag(QPoint pos, bool drop) {
    const TreeDrag drag = *drag_;
    const int row = rowAt(pos);
    std::optional<TreeRow> target;
    if (row >= 0) target = rows_.rows[static_cast<size_t>(row)];
    const int top = row >= 0 ? rowRect(row).top() : 0;
    drag_.reset();
    dragRow_ = -1;
    zoneRow_ = -1;
    zone_.reset();
    if (label_) delete label_.data();
    viewport()->update();
    if (!drop || !target || !acceptsDrag(*target, drag, state_.collections())) return;
    // Worked out again from the release point with the same inputs as in dragMove, since the
    // pointer may have moved after the last marker.
    const DropAt zone = dropZone(pos.y() - top, kRowHeight, insideAllowed(*target, drag));
    const DropCall call = planDrop(drag, zone, *target, state_.collections());
    // A refused drop is reported to the user as well as logged.
    if (Status st = applyDrop(state_, call); !st) {
        qCWarning(lcCore, "tree drop failed: %s", st.error().c_str());
        toast(this, QString::fromStdString(st.error()));
    }
}

}  // namespace tolvex
