/*
 * Shows the outcome of one request tab and keeps it in step with that tab. A change notice reaches
 * tabChanged, which weighs the tab's result against shown_, the one on screen, and either builds
 * the content afresh or refreshes the strip. decideLive then picks the layer of the stacked layout
 * to show: that content or the live stream view. Inside the content a controller joins labels and
 * pages: a click on a label sets its index, and its changed signal repaints the labels, switches
 * the page and stores the index in the request tab.
 */
#include "ui/response/response_panel.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "services/assertions.h"
#include "state/app_state.h"
#include "state/request_tab.h"
#include "ui/json/mono_style.h"
#include "ui/response/body_view.h"
#include "ui/response/panel_logic.h"
#include "ui/response/panel_widgets.h"
#include "ui/response/response_pages.h"
#include "ui/response/sent_view.h"
#include "ui/response/sse_views.h"
#include "ui/response/status_strip.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/ds_tabs.h"

namespace tolvex {

namespace {

constexpr int kFadeMs = 180;

// Cheap signs that two results differ; the end of a send is the sure sign.
bool sameResult(const HttpResult& a, const HttpResult& b) {
    // Bodies are compared by size alone, so two of equal length but different text pass as the
    // same here. resultIsNew makes up for that by not asking this function when a send has just
    // ended.
    return a.statusCode == b.statusCode && a.elapsedMs == b.elapsedMs && a.error == b.error &&
           a.reasonPhrase == b.reasonPhrase && a.finalUrl == b.finalUrl && a.headers == b.headers &&
           a.bodyBytes().size() == b.bodyBytes().size() && a.bodyText.size() == b.bodyText.size();
}

}  // namespace

// --- TabLabel ---

TabLabel::TabLabel(const QString& text, int count, std::optional<QColor> color, int index, QWidget* parent)
    : QWidget(parent), text_(text), count_(count), color_(std::move(color)), index_(index) {
    setObjectName(QStringLiteral("tabLabel"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Without a parent there may be no controller to find yet; the ParentChange event repeats the
    // search once a layout takes the label in.
    relisten();
}

bool TabLabel::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::ParentChange: relisten(); break;
    case QEvent::HoverEnter:
        hovered_ = true;
        update();
        break;
    case QEvent::HoverLeave:
        hovered_ = false;
        update();
        break;
    default: break;
    }
    return QWidget::event(e);
}

// Follows the controller of the scope the label sits in now. The old connection is dropped first,
// so a label moved to another scope no longer repaints for the one it left. With no controller the
// label counts as unselected and ignores clicks.
void TabLabel::relisten() {
    DsTabController* c = DsTabController::scopeOf(this);
    if (c == controller_) return;
    QObject::disconnect(conn_);
    controller_ = c;
    if (c) conn_ = connect(c, &DsTabController::changed, this, [this] { update(); });
    update();
}

bool TabLabel::selected() const { return controller_ && controller_->index() == index_; }

// A label's own colour wins over the selection: the fill is that colour at alpha 0.16, with the
// number in the full colour from pillInk. Only labels without one change their pill when selected.
QColor TabLabel::pillFill() const {
    if (color_) {
        QColor c = *color_;
        c.setAlphaF(0.16);
        return c;
    }
    const Vx vx = Vx::of(this);
    return selected() ? vx.accentTint : vx.surfaceHigh;
}

QColor TabLabel::pillInk() const {
    if (color_) return *color_;
    return selected() ? accentOf(this) : outlineOf(this);
}

QSize TabLabel::sizeHint() const {
    // Measured at weight 600, which paintEvent uses for the selected label, so the fixed width
    // already fits the bolder text and the row does not shift when the selection moves.
    const QFontMetricsF fm(uiFont(12, 600));
    double w = fm.horizontalAdvance(text_) + 22;
    // Must agree with the offsets in paintEvent. With text 40 wide and a number 7 wide the label
    // is 40 + 22 + 7 + 12 + 6 = 87; the pill is drawn from 57 to 76, which leaves 11 at the right
    // as at the left.
    if (hasPill()) w += QFontMetricsF(monoStyle(this, std::nullopt, 10).font).horizontalAdvance(QString::number(count_)) + 12 + 6;
    return {static_cast<int>(std::ceil(w)), 28};
}

void TabLabel::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool sel = selected();
    const QColor fill = sel ? vx.surfaceHighest : (hovered_ ? vx.hover : QColor(Qt::transparent));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 7, 7);
    const QFont font = uiFont(12, sel ? 600 : 500);
    p.setFont(font);
    p.setPen(sel ? vx.text : vx.textMuted);
    const double textW = QFontMetricsF(font).horizontalAdvance(text_);
    p.drawText(QRectF(11, 0, textW + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
    if (!hasPill()) return;
    const QFont mono = monoStyle(this, std::nullopt, 10).font;
    const QString n = QString::number(count_);
    const double pw = QFontMetricsF(mono).horizontalAdvance(n) + 12;
    const QRectF pill(11 + textW + 6, height() / 2.0 - 8, pw, 16);
    p.setBrush(pillFill());
    p.drawRoundedRect(pill, 8, 8);
    p.setFont(mono);
    p.setPen(pillInk());
    p.drawText(pill, Qt::AlignCenter, n);
}

void TabLabel::mouseReleaseEvent(QMouseEvent* e) {
    // The release must fall inside the label, so dragging off it before letting go cancels the
    // click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && controller_)
        controller_->setIndex(index_);
}

// --- ResponseView ---

ResponseView::ResponseView(AppState& state, std::shared_ptr<RequestTab> tab, Masker mask, QWidget* parent)
    : QWidget(parent), state_(state), tab_(std::move(tab)), now_(currentDateTime),
      mask_(mask ? std::move(mask) : stateMasker(&state)) {
    setObjectName(QStringLiteral("responseView"));
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    // A view opened in the middle of a send has to know about it, or the end of that send would go
    // unnoticed in tabChanged.
    sawSending_ = tab_->sending;
    buildContent();
    decideLive();
    connect(tab_.get(), &Observable::changed, this, &ResponseView::tabChanged);
    connect(tab_.get(), &RequestTab::liveTextChanged, this, &ResponseView::decideLive);
}

// With no result, a rebuild is due only if one is still shown, so the hint is not built again on
// each notice. The end of a send is tested before the pointers are compared: a finished send
// rebuilds even when its result looks the same, which brings in the tab's current tests and logs.
bool ResponseView::resultIsNew() const {
    const auto& r = tab_->result;
    if (!r) return shown_ != nullptr;
    if (!shown_ || sendEnded_) return true;
    if (r == shown_) return false;
    return !sameResult(*r, *shown_);
}

void ResponseView::tabChanged() {
    if (tab_->disposed()) return;
    // Turns the change of `sending` from true to false into sendEnded_, which lasts for this one
    // call. A notice that finds the tab idle both before and after leaves it false.
    if (tab_->sending) {
        sawSending_ = true;
    } else if (sawSending_) {
        sawSending_ = false;
        sendEnded_ = true;
    }
    if (resultIsNew()) {
        buildContent();
    } else if (strip_) {
        strip_->refresh();
    }
    // Left set, it would make each later notice build the pages again.
    sendEnded_ = false;
    // Runs last because buildContent brings its own widget to the front; while a stream is
    // arriving, the live view has to come back over it.
    decideLive();
}

void ResponseView::buildContent() {
    if (content_) {
        // What goes may hold the widget whose event led here.
        stack_->removeWidget(content_);
        // Out of the layout it is still a child of this view until the deferred delete runs, so it
        // would stay visible over the new content.
        content_->hide();
        content_->deleteLater();
    }
    // These raw pointers lead into the old content. The hint branch below returns without setting
    // them again, and the accessors rely on null to answer -1, null or an empty list.
    controller_ = nullptr;
    pages_ = nullptr;
    labelsRow_ = nullptr;
    strip_ = nullptr;
    body_ = nullptr;
    ++builds_;
    if (!tab_->result) {
        // An empty shown_ tells resultIsNew that the hint is already up.
        shown_.reset();
        content_ = centredHint(tr2(this, "Send the request (Ctrl+Enter) to see the response",
                                   "Envía la request (Ctrl+Enter) para ver la respuesta"),
                               QStringLiteral("responseHint"));
        stack_->addWidget(content_);
        stack_->setCurrentWidget(content_);
        return;
    }
    // Sharing ownership keeps this result alive for the pages and for the next comparison, even
    // after the tab has moved on to another one.
    shown_ = tab_->result;
    const HttpResult& result = *shown_;
    const int total = static_cast<int>(tab_->tests.size());
    const int passed = static_cast<int>(std::count_if(tab_->tests.begin(), tab_->tests.end(),
                                                      [](const TestResult& t) { return t.passed; }));
    const int failed = total - passed;
    Observable* secrets = &state_.envState();
    const Masker& mask = mask_;

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("responseContent"));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    strip_ = new StatusStrip(state_, tab_, shown_, now_);
    col->addWidget(strip_);
    col->addWidget(new DsDivider);

    struct PageEntry {
        QString label;
        int count;
        std::optional<QColor> color;
        QWidget* page;
    };
    std::vector<PageEntry> entries;
    const int logs = static_cast<int>(tab_->logs.size());
    const QString sentLabel = tr2(this, "Sent", "Enviado");
    // Results the request's asserts wrote are stored with Spanish words; an English view shows
    // them in English.
    std::vector<TestResult> shownTests = tab_->tests;
    // Only the copy is reworded, so the tab keeps its stored texts and another view can still show
    // them in Spanish.
    if (!L10nScope::of(this)->isEs())
        for (TestResult& t : shownTests) t = assertResultInEnglish(t, tab_->request.asserts);
    if (!result.error) {
        body_ = new BodyView(shown_);
        entries.push_back({QStringLiteral("Body"), 0, std::nullopt, body_});
        entries.push_back({QStringLiteral("Headers"), static_cast<int>(result.headers.size()), std::nullopt,
                         new HeadersView(result.headers)});
        // Zero tests also give green, but the label then has no pill to colour.
        entries.push_back({QStringLiteral("Tests"), total,
                         QColor::fromRgba(failed == 0 ? kOutcomeGreen : kOutcomeRed),
                         new TestsView(std::move(shownTests), tab_->scriptError, passed, failed, mask, secrets)});
        entries.push_back({QStringLiteral("Console"), logs, std::nullopt, new ConsoleView(tab_->logs, mask, secrets)});
        entries.push_back({sentLabel, 0, std::nullopt, new SentView(tab_->prepared, mask, secrets)});
    } else {
        // body_ stays null on this path, so bodyView() returns null for a failed exchange.
        entries.push_back({QStringLiteral("Error"), 0, std::nullopt, new ErrorBody(*result.error)});
        entries.push_back({QStringLiteral("Console"), logs, std::nullopt, new ConsoleView(tab_->logs, mask, secrets)});
        entries.push_back({sentLabel, 0, std::nullopt, new SentView(tab_->prepared, mask, secrets)});
    }
    const int n = static_cast<int>(entries.size());
    controller_ = new DsTabController(n, content);
    // The scope has to be set before the labels are added below: each is created without a parent
    // and looks for its controller when the row adopts it.
    controller_->setScope(content);

    auto* labels = new QWidget;
    labels->setObjectName(QStringLiteral("responseTabs"));
    labelsRow_ = new QHBoxLayout(labels);
    labelsRow_->setContentsMargins(8, 4, 8, 4);
    labelsRow_->setSpacing(3);
    col->addWidget(labels);
    col->addWidget(new DsDivider);
    pages_ = new QStackedWidget;
    for (int i = 0; i < n; ++i) {
        labelsRow_->addWidget(new TabLabel(entries[static_cast<size_t>(i)].label, entries[static_cast<size_t>(i)].count,
                                           entries[static_cast<size_t>(i)].color, i));
        pages_->addWidget(entries[static_cast<size_t>(i)].page);
    }
    labelsRow_->addStretch(1);
    col->addWidget(pages_, 1);

    // The remembered index may come from the longer set of pages. After a failed exchange n is 3,
    // so a remembered 3 or 4 becomes 2, the Sent page.
    const int initial = std::clamp(tab_->responseSection, 0, n - 1);
    // Set before the connection below exists, so the clamped value is not written back: a
    // remembered 4 survives a failed exchange unless the user picks another tab. The page has to
    // be set by hand for the same reason.
    controller_->setIndex(initial);
    pages_->setCurrentIndex(initial);
    // A weak pointer, so that the connection does not keep a closed request tab alive.
    std::weak_ptr<RequestTab> weak = tab_;
    QStackedWidget* pages = pages_;
    connect(controller_, &DsTabController::changed, pages, [weak, pages](int index) {
        // Remembered in memory only: nothing is notified and nothing is written.
        if (auto t = weak.lock()) t->responseSection = index;
        pages->setCurrentIndex(index);
    });

    content_ = content;
    stack_->addWidget(content_);
    stack_->setCurrentWidget(content_);

    // A new result fades in once; later rebuilds for the same result keep the pages as they are.
    auto* effect = new QGraphicsOpacityEffect(content);
    effect->setOpacity(0);
    content->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", content);
    fade->setDuration(kFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    QPointer<QWidget> guard(content);
    // Taking the effect off deletes it, and the pages then paint directly instead of through an
    // offscreen copy. The animation is a child of the content, so a result replaced in mid-fade
    // takes it along.
    connect(fade, &QPropertyAnimation::finished, content, [guard] {
        if (guard) guard->setGraphicsEffect(nullptr);
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Can be called at any time and as often as needed: it creates the live view once, when streaming
// starts, and removes it once streaming is over. The content stays in the stack beneath it.
void ResponseView::decideLive() {
    if (tab_->disposed()) return;
    if (tab_->liveStreaming()) {
        if (!live_) {
            std::weak_ptr<RequestTab> weak = tab_;
            live_ = new LiveSseView(*tab_, [weak] {
                if (auto t = weak.lock()) t->cancelSend();
            });
            stack_->addWidget(live_);
        }
        stack_->setCurrentWidget(live_);
        return;
    }
    if (live_) {
        stack_->removeWidget(live_);
        live_->hide();
        live_->deleteLater();
        // Cleared by hand because the deferred delete would leave the pointer set until the event
        // loop runs, and a stream starting before then would reuse the dying view.
        live_ = nullptr;
    }
    if (content_) stack_->setCurrentWidget(content_);
}

bool ResponseView::showsHint() const { return content_ && content_->objectName() == QLatin1String("responseHint") && !showsLive(); }

LiveSseView* ResponseView::liveView() const { return live_; }

bool ResponseView::showsLive() const { return live_ && stack_->currentWidget() == live_; }

std::vector<TabLabel*> ResponseView::labels() const {
    std::vector<TabLabel*> out;
    if (!labelsRow_) return out;
    // The row ends in a stretch, whose item has no widget; the cast gives null for it and it is
    // skipped.
    for (int i = 0; i < labelsRow_->count(); ++i)
        if (auto* l = qobject_cast<TabLabel*>(labelsRow_->itemAt(i)->widget())) out.push_back(l);
    return out;
}

QStringList ResponseView::tabLabels() const {
    QStringList out;
    for (TabLabel* l : labels()) out << l->text();
    return out;
}

int ResponseView::currentIndex() const { return controller_ ? controller_->index() : -1; }

// Speaks of the content even while the live view covers it; null only when there are no pages, as
// with the hint.
QWidget* ResponseView::currentPage() const { return pages_ ? pages_->currentWidget() : nullptr; }

QWidget* ResponseView::page(int index) const { return pages_ ? pages_->widget(index) : nullptr; }

}  // namespace tolvex
