/*
 * Shows server-sent events as a scrolling list of painted cards and keeps such a list current
 * while a stream runs. The model turns events into cards, formatting the data and counting its
 * lines once; the delegate reads those cards to measure, paint and catch clicks on the copy mark,
 * so no widget exists per event. The live view listens for changes of the tab's text, parses the
 * tail of it anew and hands over the whole list, from which the model keeps the cards that are
 * equal at the same row.
 */
#include "ui/response/sse_views.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include "core/json.h"
#include "state/request_tab.h"
#include "ui/icons/vx_icons.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

constexpr int kCardGap = 8;
constexpr int kPad = 10;
constexpr int kHeadH = 20;
constexpr int kCopySize = 16;
const QColor kGreen = QColor::fromRgba(0xFF22C55E);

// The line count is stored with the text so that measuring a card needs no text layout.
struct Card {
    SseEvent event;
    QString shown;  // pretty when JSON
    int lines = 1;
    bool done = false;
};

// Lines are counted in the formatted text: two line breaks give 3, none gives 1. The end mark is
// looked for in the raw data, with white space around it ignored. The event is moved last because
// the steps before it still read its data.
Card makeCard(SseEvent e) {
    Card c;
    c.shown = QString::fromStdString(tryPrettyJsonString(e.data));
    c.lines = static_cast<int>(c.shown.count(QLatin1Char('\n'))) + 1;
    c.done = QString::fromStdString(e.data).trimmed() == QLatin1String("[DONE]");
    c.event = std::move(e);
    return c;
}

}  // namespace

// The vector is public because the delegate and the list read it directly by row. Those reads have
// no range check, so a row must be below count().
class SseCardModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : static_cast<int>(cards.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole && index.isValid()) return cards[static_cast<size_t>(index.row())].shown;
        return {};
    }
    void setEvents(std::vector<SseEvent> events) {
        // Cards of events that did not change keep their formatted text.
        std::vector<Card> next;
        next.reserve(events.size());
        for (size_t i = 0; i < events.size(); ++i) {
            // Cards are compared by position. When a stream with 50 events gains one, 50 cards are
            // moved over and one is formatted; once the tail window slides and events change rows,
            // cards no longer match and are formatted again. Moved cards are left hollow in the
            // old vector, so nothing may read the model before the swap below.
            if (i < cards.size() && cards[i].event == events[i]) next.push_back(std::move(cards[i]));
            else next.push_back(makeCard(std::move(events[i])));
        }
        beginResetModel();
        cards = std::move(next);
        endResetModel();
    }
    std::vector<Card> cards;
};

namespace {

class CardDelegate : public QStyledItemDelegate {
public:
    // The owner is the delegate's parent and also the widget on which theme colours and fonts are
    // looked up.
    CardDelegate(SseCardModel* model, SseEventList* owner) : QStyledItemDelegate(owner), model_(model), owner_(owner) {}

    // Half the gap goes above and half below, so neighbouring cards are 4 + 4 = 8 pixels apart,
    // the same as the gap at the sides.
    static QRect cardRect(const QRect& item) { return item.adjusted(kCardGap, kCardGap / 2, -kCardGap, -kCardGap / 2); }
    // Used for painting and for the click test, so the mark and its active area can't drift apart.
    // In an item 400 wide starting at 0, the card's right edge is 391 and the mark starts at 391 -
    // 10 - 16 = 365.
    static QRect copyRect(const QRect& item) {
        const QRect c = cardRect(item);
        return {c.right() - kPad - kCopySize, c.top() + kPad + (kHeadH - kCopySize) / 2, kCopySize, kCopySize};
    }

    // The sum must match the offsets in paint, or the data is cut off or leaves a hole. The fixed
    // part is 8 + 20 + 20 + 6 = 54, so three lines of 18 pixels need 108. Width plays no part,
    // since lines are not wrapped.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Card& c = model_->cards[static_cast<size_t>(index.row())];
        const int lh = QFontMetrics(monoStyle(owner_, std::nullopt, 12).font).lineSpacing();
        return {option.rect.width(), kCardGap + 2 * kPad + kHeadH + 6 + c.lines * lh};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Card& c = model_->cards[static_cast<size_t>(index.row())];
        const Vx vx = Vx::of(owner_);
        const QRect card = cardRect(option.rect);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(vx.border, 1));
        p->setBrush(vx.surfaceHigh);
        p->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        // Heading: tag, number and id, copy mark.
        const QColor tagColor = c.done ? kGreen : accentOf(owner_);
        QFont tagFont = uiFont(10.5, 700);
        const QFontMetrics tfm(tagFont);
        const QString name = QString::fromStdString(c.event.event);
        const QRect tag(card.left() + kPad, card.top() + kPad + 1, tfm.horizontalAdvance(name) + 12, kHeadH - 2);
        QColor tagBg = tagColor;
        tagBg.setAlphaF(0.15f);
        p->setPen(Qt::NoPen);
        p->setBrush(tagBg);
        p->drawRoundedRect(tag, 5, 5);
        p->setFont(tagFont);
        p->setPen(tagColor);
        p->drawText(tag, Qt::AlignCenter, name);
        p->setFont(uiFont(10.5));
        p->setPen(vx.textMuted);
        const QRect copy = copyRect(option.rect);
        p->drawText(QRect(tag.right() + 8, tag.top(), copy.left() - tag.right() - 16, tag.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, owner_->numberText(index.row()));
        paintGlyph(*p, copy, VxIcons::doc_on_doc(), vx.textMuted);
        // Data.
        const MonoStyle mono = monoStyle(owner_, vx.text, 12);
        p->setFont(mono.font);
        p->setPen(vx.text);
        const QRect data(card.left() + kPad, card.top() + kPad + kHeadH + 6, card.width() - 2 * kPad,
                         card.height() - 2 * kPad - kHeadH - 6);
        // Lines wider than the card are cut at its inner edge. The restore below lifts the clip
        // again before the next card is painted.
        p->setClipRect(data);
        p->drawText(data, Qt::AlignLeft | Qt::AlignTop, c.shown);
        p->restore();
    }

    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(event);
            // The 16-pixel mark answers in an area of 24 by 24, as 4 pixels are added on each
            // side.
            if (copyRect(option.rect).adjusted(-4, -4, 4, 4).contains(me->position().toPoint())) {
                owner_->copyEvent(index.row());
                return true;
            }
        }
        return false;
    }

private:
    SseCardModel* model_;
    SseEventList* owner_;
};

}  // namespace

// Walks back from the end one character at a time and stops before the one that would exceed the
// limit. For a text of "a", a three-byte character and a four-byte one, a limit of 3 takes 2 + 1
// units and returns the last seven bytes with true. A limit of 1 returns an empty view with true,
// as the last character needs 2. The view points into the argument and must not outlive it.
std::pair<std::string_view, bool> tailUtf16(std::string_view utf8, qsizetype units) {
    qsizetype taken = 0;
    size_t i = utf8.size();
    while (i > 0) {
        // Continuation bytes are skipped until the lead byte is found. A step covers at most four
        // bytes, which bounds it on malformed input too.
        size_t start = i - 1;
        while (start > 0 && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80 && i - start < 4) --start;
        // Characters with a four-byte encoding take a surrogate pair in UTF-16, all others a
        // single unit.
        const qsizetype w = static_cast<unsigned char>(utf8[start]) >= 0xF0 ? 2 : 1;
        if (taken + w > units) return {utf8.substr(i), true};
        taken += w;
        i = start;
    }
    return {utf8, false};
}

SseEventList::SseEventList(std::vector<SseEvent> events, QWidget* parent) : QWidget(parent) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    model_ = new SseCardModel(this);
    list_ = new QListView(this);
    list_->setModel(model_);
    list_->setItemDelegate(new CardDelegate(model_, this));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setUniformItemSizes(false);
    // Items are laid out 200 at a time, so a long list does not hold up the interface in one go.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(200);
    list_->setAutoFillBackground(false);
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView{background:transparent;border:none;}"));
    empty_ = new DsLabel(tr2(this, "No events yet…", "Sin eventos todavía…"), 13, 400,
                         [](const QWidget* w) { return Vx::of(w).textMuted; }, this);
    static_cast<DsLabel*>(empty_)->setAlignment(Qt::AlignCenter);
    v->addWidget(list_, 1);
    v->addWidget(empty_, 1);
    // Comes last because it uses the model, the list and the empty label, and shows either the
    // list or the label.
    setEvents(std::move(events));
}

void SseEventList::setEvents(std::vector<SseEvent> events) {
    // A model reset can lose the scroll position, so it is read before and put back after. The
    // scroll bar clamps a value that is past the new end.
    const int keep = list_->verticalScrollBar()->value();
    model_->setEvents(std::move(events));
    list_->verticalScrollBar()->setValue(keep);
    const bool none = model_->cards.empty();
    list_->setVisible(!none);
    empty_->setVisible(none);
}

int SseEventList::count() const { return static_cast<int>(model_->cards.size()); }

QString SseEventList::numberText(int index) const {
    const SseEvent& e = model_->cards[static_cast<size_t>(index)].event;
    QString s = QStringLiteral("#%1").arg(index + 1);
    if (e.id) s += QStringLiteral(" · id ") + QString::fromStdString(*e.id);
    return s;
}

QString SseEventList::shownData(int index) const { return model_->cards[static_cast<size_t>(index)].shown; }

bool SseEventList::isDoneTag(int index) const { return model_->cards[static_cast<size_t>(index)].done; }

void SseEventList::copyEvent(int index) {
    QApplication::clipboard()->setText(QString::fromStdString(model_->cards[static_cast<size_t>(index)].event.data));
    toast(this, tr2(this, "Event copied", "Evento copiado"));
}

void SseEventList::scrollToEnd() { list_->scrollToBottom(); }

LiveSseView::LiveSseView(RequestTab& tab, std::function<void()> onStop, QWidget* parent)
    : QWidget(parent), tab_(&tab), onStop_(std::move(onStop)) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(12, 8, 12, 8);
    head->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(glyphPixmap(VxIcons::dot_radiowaves_left_right(), 16, kGreen, devicePixelRatioF()));
    head->addWidget(icon);
    heading_ = new DsLabel(QString(), 12.5, 600, [](const QWidget*) { return kGreen; }, this);
    head->addWidget(heading_, 1);
    head->addWidget(new DsLabel(tr2(this, "Follow", "Seguir"), 12, 400, [](const QWidget* w) { return Vx::of(w).textMuted; },
                                this));
    toggle_ = new DsToggle(true, [this](bool on) { setFollowing(on); }, this);
    head->addWidget(toggle_);
    DsButton::Options secondary;
    secondary.variant = DsButtonVariant::secondary;
    secondary.height = 30;
    secondary.icon = VxIcons::stop_fill();
    head->addWidget(new DsButton(tr2(this, "Stop", "Detener"), [this] { stop(); }, secondary, this));
    v->addLayout(head);
    v->addWidget(new DsDivider(this));
    list_ = new SseEventList({}, this);
    v->addWidget(list_, 1);
    // Connected only once the heading and the list exist, as refresh writes to both. The call
    // after it shows what had arrived before this view was made.
    connect(&tab, &RequestTab::liveTextChanged, this, &LiveSseView::refresh);
    refresh();
}

// Once the text is cut, the number counts the events in the tail window and not those of the whole
// stream.
QString LiveSseView::headingText() const {
    QString s = tr2(this, "Live stream · %1 event(s)", "Stream en vivo · %1 evento(s)").arg(count_);
    if (cut_) s += tr2(this, " · showing the end", " · mostrando el final");
    return s;
}

// Called by the switch and by other code, so the value is also written back to the switch.
// Scrolling is left to refresh: turning this on takes effect when the next text arrives.
void LiveSseView::setFollowing(bool on) {
    follow_ = on;
    toggle_->setValue(on);
    update();
}

void LiveSseView::stop() {
    if (onStop_) onStop_();
}

// The guarded pointer is null once the tab is destroyed. The cut falls between characters and not
// between events, so the parsed window may begin in the middle of an event.
void LiveSseView::refresh() {
    if (!tab_) return;
    const auto [window, cut] = tailUtf16(tab_->liveText(), kWindow);
    cut_ = cut;
    auto events = parseSseEvents(window, true);
    count_ = static_cast<int>(events.size());
    list_->setEvents(std::move(events));
    heading_->setText(headingText());
    if (follow_) {
        // After this frame's layout, so the end is the new end.
        QTimer::singleShot(0, this, [this] {
            // Checked again because following may have been switched off while the timer was
            // pending.
            if (follow_) list_->scrollToEnd();
        });
    }
}

}  // namespace tolvex
