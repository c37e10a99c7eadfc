/*
 * Shows a filter field over a list of options and answers the index of the one chosen. Typing
 * recomputes the list of visible option indices and rebuilds the rows from it, while the keyboard
 * highlight is a position in that list. Both a click and Enter emit the chosen option's index,
 * which closes the overlay route with that value and resumes the awaiting task. The route asks the
 * body for its height at each layout, so the surface grows and shrinks with the matches.
 */
#include "ui/widgets/searchable_menu.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/icons/vx_icons.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/menu_placement.h"
#include "ui/widgets/overlay_host.h"

namespace tolvex {

namespace {

class MenuRow : public QWidget {
public:
    // The highlight comes in as a question, not a value: the row asks it at every paint, so moving
    // the highlight needs a repaint and no rebuild.
    MenuRow(const MenuOptionView& o, std::function<bool()> highlighted, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), highlighted_(std::move(highlighted)), onTap_(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(34);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 7, 10, 7);
        row->setSpacing(0);
        const bool hasDetail = !o.detail.isEmpty();
        // With a detail line the row is taller than its label, so the leading view and the check
        // line up with the top instead of the middle.
        const Qt::Alignment valign = hasDetail ? Qt::AlignTop : Qt::AlignVCenter;
        if (o.leading) {
            auto* slot = new QWidget(this);
            // The fixed width makes the labels of all rows with a leading view start at the same
            // x, however wide that view is.
            slot->setFixedWidth(52);
            auto* sl = new QHBoxLayout(slot);
            sl->setContentsMargins(0, 0, 0, 0);
            sl->addWidget(o.leading(), 0, Qt::AlignLeft | Qt::AlignVCenter);
            sl->addStretch();
            row->addWidget(slot, 0, valign);
            row->addSpacing(8);
        }
        auto* col = new QVBoxLayout;
        col->setSpacing(2);
        col->addWidget(new DsLabel(o.label, 12.5, o.selected ? 600 : 400, [](const QWidget* w) { return Vx::of(w).text; }, this));
        if (hasDetail)
            col->addWidget(new DsLabel(o.detail, 10.5, 400, [](const QWidget* w) { return Vx::of(w).textMuted; }, this));
        row->addLayout(col, 1);
        if (o.selected) {
            row->addSpacing(8);
            auto* check = new QWidget(this);
            check->setFixedSize(15, 15);
            // The check is a bare widget; this row's event filter paints it.
            check->installEventFilter(this);
            check_ = check;
            row->addWidget(check, 0, valign);
        }
        // Lets the row itself get the hover and the click wherever the pointer is. It has to come
        // after the last child is added, and it reaches into the leading view's own children too.
        for (QWidget* c : findChildren<QWidget*>()) c->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == check_ && e->type() == QEvent::Paint) {
            QPainter p(check_);
            p.setRenderHint(QPainter::Antialiasing);
            paintGlyph(p, QRectF(check_->rect()), VxIcons::checkmark(), accentOf(this));
            return true;
        }
        return false;
    }
    void enterEvent(QEnterEvent*) override {
        hover_ = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        hover_ = false;
        update();
    }
    void mouseReleaseEvent(QMouseEvent*) override { onTap_(); }
    void paintEvent(QPaintEvent*) override {
        if (!hover_ && !highlighted_()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Vx::of(this).hover);
        p.drawRoundedRect(QRectF(rect()), 7, 7);
    }

private:
    std::function<bool()> highlighted_;
    std::function<void()> onTap_;
    QWidget* check_ = nullptr;
    bool hover_ = false;
};

// The hairline between the options and the action rows under them.
class MenuRule : public QWidget {
public:
    explicit MenuRule(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("searchableMenuRule"));
        setFixedHeight(9);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QPen(Vx::of(this).border, 1));
        p.drawLine(QPointF(4, 4.5), QPointF(width() - 4, 4.5));
    }
};

}  // namespace

SearchableMenuBody::SearchableMenuBody(std::vector<MenuOptionView> options, const QString& hint, const QString& header,
                                       QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
    setObjectName(QStringLiteral("searchableMenu"));
    const Vx vx = Vx::of(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(7, 7, 7, 7);
    col->setSpacing(6);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("searchableMenuSearch"));
    search_->setPlaceholderText(hint);
    search_->setFixedHeight(30);
    search_->setFont(uiFont(12.5));
    search_->addAction(glyphIcon(VxIcons::search(), 14, outlineOf(this)), QLineEdit::LeadingPosition);
    QPalette pal = search_->palette();
    pal.setColor(QPalette::PlaceholderText, outlineOf(this));
    search_->setPalette(pal);
    search_->setStyleSheet(QStringLiteral("QLineEdit#searchableMenuSearch { background: %1; color: %2; border: none;"
                                          " border-radius: 7px; padding: 0 6px; }")
                               .arg(vx.surfaceHighest.name(QColor::HexArgb), vx.text.name(QColor::HexArgb)));
    // Focus stays in the search field while the menu is used, so the arrows and Enter are caught
    // there on their way to it.
    search_->installEventFilter(this);
    col->addWidget(search_);
    if (!header.isEmpty()) {
        auto* h = new DsLabel(header.toUpper(), 10, 600, [](const QWidget* w) { return outlineOf(w); }, this);
        // Replaces the label's font with one of the same size and weight that also carries letter
        // spacing.
        QFont f = uiFont(10, 600);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        h->setFont(f);
        col->addWidget(h);
        header_ = h;
    }
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    rowsHost_ = new QWidget;
    rowsHost_->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(rowsHost_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    scroll->setWidget(rowsHost_);
    transparentScroll(scroll);
    col->addWidget(scroll, 1);
    // Connected here, before showSearchableMenuIndex adds its own slot to the same signal. Qt
    // calls slots in connection order, so the rows are already rebuilt when the route measures
    // them.
    connect(search_, &QLineEdit::textChanged, this, [this] { refilter(); });
    refilter();
}

// Matches the lower-cased text against label and detail. With options Red, Blue and a pinned New,
// typing "bl" gives filtered_ = {1, 2}; typing "x" gives {2} with noMatches_ set.
void SearchableMenuBody::refilter() {
    const QString q = search_->text().toLower();
    filtered_.clear();
    for (int i = 0; i < static_cast<int>(options_.size()); ++i) {
        if (options_[i].pinned) continue;
        if (q.isEmpty() || options_[i].label.toLower().contains(q) || options_[i].detail.toLower().contains(q))
            filtered_.push_back(i);
    }
    // Has to be read before the pinned rows join the list, or a menu with action rows would never
    // report an empty search.
    noMatches_ = filtered_.empty();
    // Action rows stay reachable whatever was typed: a search that finds nothing still offers them.
    for (int i = 0; i < static_cast<int>(options_.size()); ++i)
        if (options_[i].pinned) filtered_.push_back(i);
    // The old position may lie beyond the new list, so the highlight returns to the first row.
    // When nothing matches, that is the first pinned row, if there is one.
    highlighted_ = 0;
    rebuildRows();
}

void SearchableMenuBody::rebuildRows() {
    // Removing the layout items below does not delete their widgets, so the rows are released
    // here. The deletion is deferred to the event loop.
    for (QWidget* r : rows_) r->deleteLater();
    rows_.clear();
    while (QLayoutItem* it = rowsLayout_->takeAt(0)) delete it;
    if (noMatches_) {
        auto* none = new DsLabel(tr2(this, "No matches", "Sin coincidencias"), 12, 400,
                                 [](const QWidget* w) { return outlineOf(w); }, rowsHost_);
        none->setObjectName(QStringLiteral("noMatches"));
        none->setContentsMargins(10, 8, 10, 8);
        none->setMinimumHeight(34);
        rows_.push_back(none);
        rowsLayout_->addWidget(none);
    }
    for (int k = 0; k < static_cast<int>(filtered_.size()); ++k) {
        const int idx = filtered_[k];
        // One rule goes before the first pinned row, and only if something stands above it; the
        // "No matches" label counts. For filtered_ = {0, 2, 3} with 2 and 3 pinned, it is added at
        // k = 1 alone.
        if (options_[idx].pinned && (k == 0 || !options_[filtered_[k - 1]].pinned) && !rows_.empty()) {
            auto* rule = new MenuRule(rowsHost_);
            rows_.push_back(rule);
            rowsLayout_->addWidget(rule);
        }
        // k is the place in filtered_, which the highlight uses; idx is the place in options_,
        // which the caller understands. Capturing k is sound only because the rows are rebuilt
        // whenever filtered_ changes.
        auto* row = new MenuRow(
            options_[idx], [this, k] { return highlighted_ == k; }, [this, idx] { Q_EMIT chosen(idx); }, rowsHost_);
        rows_.push_back(row);
        rowsLayout_->addWidget(row);
    }
    rowsLayout_->addStretch();
    update();
}

int SearchableMenuBody::contentHeight() const {
    int rows = 0;
    // A row's hint can be below its minimum height, which the layout then gives it.
    for (QWidget* r : rows_) rows += r->sizeHint().expandedTo(r->minimumSize()).height();
    // The header's own height: a fixed guess left the last row under a scroll bar.
    const int header = header_ ? header_->sizeHint().height() + 6 : 0;
    // Top margin, search field, spacing, header with its spacing, rows, bottom margin and 2 px to
    // spare. Without a header, three rows of 34 give 7 + 30 + 6 + 102 + 7 + 2 = 154. The margins,
    // spacing and field height repeat the constructor's numbers and must change with them.
    return 7 + 30 + 6 + header + rows + 7 + 2;
}

void SearchableMenuBody::setHighlighted(int i) {
    highlighted_ = i;
    for (QWidget* r : rows_) r->update();
}

// Returning true keeps the key from the field; what is not handled here goes on to it as ordinary
// typing.
bool SearchableMenuBody::eventFilter(QObject* watched, QEvent* e) {
    if (watched != search_ || e->type() != QEvent::KeyPress) return false;
    const int n = static_cast<int>(filtered_.size());
    switch (static_cast<QKeyEvent*>(e)->key()) {
    case Qt::Key_Down:
        if (n > 0) setHighlighted((highlighted_ + 1) % n);
        return true;
    case Qt::Key_Up:
        // Adding n keeps the left side of % from going negative: from row 0 of 3, (0 - 1 + 3) % 3
        // = 2, the last row.
        if (n > 0) setHighlighted((highlighted_ - 1 + n) % n);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (n > 0) Q_EMIT chosen(filtered_[std::clamp(highlighted_, 0, n - 1)]);
        return true;
    default:
        return false;
    }
}

void SearchableMenuBody::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(vx.borderStrong, 1));
    p.setBrush(vx.surfaceHigh);
    // The half-pixel inset centres the 1 px outline on the pixels, so it is not cut off at the
    // widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

QCoro::Task<std::optional<int>> showSearchableMenuIndex(QWidget* anchor, std::vector<MenuOptionView> options,
                                                        const QString& hint, const QString& header, double width) {
    if (!anchor || !anchor->isVisible() || anchor->size().isEmpty()) co_return std::nullopt;
    OverlayHost& host = OverlayHost::of(anchor);
    const QRectF anchorRect(anchor->mapTo(host.root(), QPoint(0, 0)), anchor->size());
    // hint and header come by reference, so they are used up here, before the task first suspends.
    auto* body = new SearchableMenuBody(std::move(options), hint, header);
    OverlayRoute::Options ro;
    ro.barrier = OverlayRoute::Barrier::clear;
    ro.label = QStringLiteral("menu");
    ro.radius = 10;
    ro.elevation = 10;
    ro.fadeMs = 120;
    // The anchor's rectangle is fixed at opening, but the height is asked for anew on each call,
    // which is how a filtered list changes the surface's size.
    ro.place = [anchorRect, width](QSize root, QWidget* content) {
        auto* b = static_cast<SearchableMenuBody*>(content);
        const Placement pl = searchableMenuPlacement(anchorRect, QSizeF(root), width);
        return pl.rect(width, b->contentHeight()).toRect();
    };
    auto* route = host.push(body, std::move(ro));
    route->setFocusTarget(body->searchField());
    body->searchField()->setFocus(Qt::PopupFocusReason);
    QObject::connect(body, &SearchableMenuBody::chosen, route, [route](int i) { route->close(i); });
    // The list length changes with the filter; the surface follows it.
    QObject::connect(body->searchField(), &QLineEdit::textChanged, route, [route] { route->relayout(); });
    const QVariant v = co_await OverlayHost::result(route);
    // Index 0 still makes a valid QVariant, so only a close without a result ends up as no choice.
    if (!v.isValid()) co_return std::nullopt;
    co_return v.toInt();
}

}  // namespace tolvex
