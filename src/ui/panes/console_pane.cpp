/*
 * Shows the requests recorded by AppConsole as a filterable list whose rows open in place to
 * headers, bodies and log. visible() turns the filters into a list of entry indices, the model
 * holds those indices, and the delegate looks each entry up again to paint its header line; an
 * opened entry also gets a widget from makeRow() laid over its row. Filter changes, chip taps and
 * console changes all end in rebuild(), which resets the model and then places the opened rows
 * again. Entries are known by their position in the console's list, so open rows are closed when
 * that list changes. Recorded texts pass through shown() on their way to the screen or into a cURL
 * command.
 */
#include "ui/panes/console_pane.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include "core/json.h"
#include "services/codegen/code_gen.h"
#include "services/console.h"
#include "state/app_state.h"
#include "ui/json/json_spans.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/toast.h"
#include "ui/widgets/view_carry.h"

namespace tolvex {

// One toggle chip of the console's toolbar: its colour on icon, label and border over a 12 %
// fill while on; muted with the outline colour while off.
class ConsoleChip : public DsPressable {
public:
    // A tap does not flip the chip by itself: it runs the pane's action, which changes the pane's
    // field, and rebuild() hands the new state back through setOn(). The pane's fields stay the
    // one source of the chip's state.
    ConsoleChip(Glyph icon, QString label, QColor onColor, std::function<void()> tap, QWidget* parent)
        : DsPressable(parent), icon_(std::move(icon)), label_(std::move(label)), onColor_(onColor) {
        setAction(std::move(tap));
        setFixedHeight(24);
    }
    void setOn(bool on) {
        on_ = on;
        update();
    }
    bool isOn() const { return on_; }
    void setCompact(bool compact) {
        compact_ = compact;
        // sizeHint() depends on compact_, so the layout has to be told to ask for it again;
        // update() alone would repaint the chip at its old width.
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        // A label 50 px wide gives 24 + 50 + 6 = 80 px, and paintEvent() then has 80 - 28 = 52 px
        // for the text. A compact chip is a 24 by 24 square.
        const int text = compact_ ? 0 : QFontMetrics(uiFont(11.5)).horizontalAdvance(label_) + 6;
        return {24 + text, 24};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Vx vx = Vx::of(this);
        const QColor ink = on_ ? onColor_ : vx.textMuted;
        QColor fill = onColor_;
        fill.setAlphaF(0.12);
        p.setPen(QPen(on_ ? onColor_ : outlineOf(this), 1));
        p.setBrush(on_ ? QBrush(fill) : QBrush(Qt::NoBrush));
        // The half-pixel inset puts the 1 px outline on pixel centres and keeps it inside the
        // widget. The radius of 12 is half the fixed height, which makes the ends round.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        paintGlyph(p, QRectF(7, 5, 14, 14), icon_, ink);
        if (compact_) return;
        p.setFont(uiFont(11.5));
        p.setPen(ink);
        p.drawText(QRectF(24, 0, width() - 28, height()), Qt::AlignLeft | Qt::AlignVCenter, label_);
    }

private:
    Glyph icon_;
    QString label_;
    QColor onColor_;
    bool on_ = false;
    bool compact_ = false;
};

namespace {

constexpr int kConsoleRowHeight = 28;

// Carries the entry's index in the console's list, which differs from the row number as soon as a
// filter hides an earlier entry.
enum ConsoleRole { ConsoleEntryRole = Qt::UserRole + 1 };

QString consoleTime(DateTime when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    // Shown in the machine's local time and without the date.
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

QColor consoleStatusColor(int status) {
    // A status of 0 or below matches neither range and comes out red, as 4xx and 5xx do; 1xx
    // counts as green.
    if (status >= 1 && status <= 299) return QColor::fromRgba(kFixedGreen);
    if (status >= 300 && status <= 399) return QColor::fromRgba(kFixedAmber);
    return QColor::fromRgba(kFixedRed);
}

const ConsoleEntry* consoleEntryAt(int index) {
    const auto& entries = AppConsole::instance().entries();
    // Null for an index outside the list. Link actions keep an index and call this when they run,
    // so they do nothing if the entry is gone by then.
    if (index < 0 || index >= static_cast<int>(entries.size())) return nullptr;
    return &entries[static_cast<size_t>(index)];
}

// Paints an entry's header line: time, method, MCP tag, URL, status, duration. The URL goes
// through the pane's masking.
class ConsoleRowDelegate : public QStyledItemDelegate {
public:
    ConsoleRowDelegate(ConsolePane* pane, QObject* parent) : QStyledItemDelegate(parent), pane_(pane) {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const int entry = index.data(ConsoleEntryRole).toInt();
        // An opened row is as tall as its widget, which also reserves the header line in its top
        // margin. The widget must therefore be registered with the pane before the view is told
        // that the size hint changed.
        if (QWidget* row = pane_->openedRow(entry)) return {200, row->sizeHint().height()};
        return {200, kConsoleRowHeight};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const ConsoleEntry* e = consoleEntryAt(index.data(ConsoleEntryRole).toInt());
        if (!e) return;
        const QWidget* w = option.widget;
        const Vx vx = Vx::of(w);
        // Limited to the header height because option.rect covers the full height of an opened
        // row; the line has to stay at the top, above the widget's content.
        const QRectF line(option.rect.left() + 8, option.rect.top(), option.rect.width() - 16, kConsoleRowHeight);
        p->save();
        if (option.state & QStyle::State_MouseOver) p->fillRect(option.rect, vx.hover);
        const QFont mono = monoStyle(w, std::nullopt, 11.5).font;
        p->setFont(mono);
        p->setPen(vx.textMuted);
        // Fixed columns run from both ends and the URL takes what is left. With a row 600 px wide
        // starting at 0, line spans 8 to 592: time at 8, method at 74, URL from 130 to 452, status
        // from 462 to 518, duration from 522 to 592. The MCP tag moves the start of the URL to
        // 162.
        double x = line.left();
        p->drawText(QRectF(x, line.top(), 64, line.height()), Qt::AlignVCenter, consoleTime(e->time));
        x += 66;
        MethodBadge::paint(*p, QRectF(x, line.top(), 54, line.height()), QString::fromStdString(e->method), 11, w);
        x += 56;
        if (e->source == "mcp") {
            p->setFont(uiFont(9, 700));
            p->setPen(accentOf(w));
            p->drawText(QRectF(x, line.top(), 30, line.height()), Qt::AlignVCenter, QStringLiteral("MCP"));
            x += 32;
        }
        const QString ms = QString::number(e->durationMs) + QStringLiteral(" ms");
        const QString status = e->error ? QStringLiteral("ERROR") : QString::number(e->status);
        p->setFont(mono);
        p->setPen(vx.textMuted);
        p->drawText(QRectF(line.right() - 70, line.top(), 70, line.height()), Qt::AlignRight | Qt::AlignVCenter, ms);
        QFont bold = mono;
        bold.setBold(true);
        p->setFont(bold);
        p->setPen(e->error ? QColor::fromRgba(kFixedRed) : consoleStatusColor(e->status));
        p->drawText(QRectF(line.right() - 130, line.top(), 56, line.height()), Qt::AlignRight | Qt::AlignVCenter,
                    status);
        p->setFont(mono);
        p->setPen(vx.text);
        drawElided(*p, QRectF(x, line.top(), line.right() - 140 - x, line.height()),
                   QString::fromStdString(pane_->shown(e->url)));
        // Drawn at the bottom of the header line and not of option.rect, so on an opened row it
        // separates the header from the details.
        p->setPen(vx.border);
        p->drawLine(QPointF(option.rect.left(), line.bottom() - 0.5), QPointF(option.rect.right(), line.bottom() - 0.5));
        p->restore();
    }

private:
    ConsolePane* pane_;
};

QLabel* consoleMono(const QString& text, const QColor& color, QWidget* parent, bool wrap = true) {
    auto* l = new QLabel(text, parent);
    l->setFont(monoStyle(parent, std::nullopt, 11.5).font);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Wrapped labels ask for their height at the width they are given; one-line labels do not
    // make the row taller than its text.
    l->setWordWrap(wrap);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

QLabel* consoleLink(const QString& text, QWidget* parent, std::function<void()> action) {
    // The label holds rich text, so the caption is escaped. The href is a dummy that makes the
    // label emit linkActivated.
    auto* l = new QLabel(QStringLiteral("<a href=\"#\">") + text.toHtmlEscaped() + QStringLiteral("</a>"), parent);
    l->setFont(uiFont(11.5));
    l->setCursor(Qt::PointingHandCursor);
    // The label is also the context object, so the connection and the captured action go away with
    // it.
    QObject::connect(l, &QLabel::linkActivated, l, [action = std::move(action)] { action(); });
    return l;
}

constexpr const char* kConsoleCarryKey = "console-pane";

// What a new pane takes over from the one before it. The text of the filter field is not carried,
// so the new pane starts with an empty query. The opened set holds entry indices, which fit as
// long as the console's list has not changed in between.
struct ConsoleCarried {
    bool errorsOnly = false;
    std::string source;
    bool showSecrets = false;
    std::set<int> opened;
};

}  // namespace

void ConsoleListModel::setRows(std::vector<int> rows) {
    // A full reset also makes the view drop its index widgets, so whoever calls this has to place
    // the opened rows again afterwards, as rebuild() does.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int ConsoleListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ConsoleListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    // The one role with an answer. The text of a row comes from the delegate, which finds the
    // entry by this index.
    if (role == ConsoleEntryRole) return rows_[static_cast<size_t>(index.row())];
    return {};
}

ConsolePane::ConsolePane(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("console-pane"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(8, 6, 8, 0);
    col->setSpacing(6);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(6);
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("console-filter"));
    filter_->setPlaceholderText(t("Filter by URL, method, status…", "Filtrar por URL, método, status…"));
    filter_->setMaximumWidth(300);
    filter_->addAction(glyphIcon(VxIcons::search(), 14, Vx::of(this).textMuted), QLineEdit::LeadingPosition);
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Stored as typed; visible() trims and lowers it when matching.
        query_ = text.toStdString();
        rebuild();
    });
    const QColor accent = accentOf(this);
    errorsChip_ = new ConsoleChip(VxIcons::xmark_octagon_fill(), t("Errors only", "Solo errores"),
                                  QColor::fromRgba(kFixedRed), [this] { setErrorsOnly(!errorsOnly_); }, this);
    runnerChip_ = new ConsoleChip(VxIcons::play_fill(), QStringLiteral("Runner"), accent,
                                  [this] { tapSource("runner"); }, this);
    runnerChip_->setToolTip(QStringLiteral("Runner"));
    iaChip_ = new ConsoleChip(VxIcons::sparkles(), t("AI", "IA"), accent, [this] { tapSource("mcp"); }, this);
    iaChip_->setToolTip(t("AI", "IA"));
    secretsChip_ = new ConsoleChip(VxIcons::eye(), t("Reveal secrets", "Revelar secretos"), QColor::fromRgba(kFixedAmber),
                                   [this] { setShowSecrets(!showSecrets_); }, this);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("console-count"));
    count_->setFont(uiFont(11.5));
    count_->setMaximumWidth(160);
    bar->addWidget(filter_, 1);
    for (QWidget* w : std::initializer_list<QWidget*>{errorsChip_, runnerChip_, iaChip_, secretsChip_}) bar->addWidget(w);
    bar->addWidget(count_);
    bar->addStretch(0);
    col->addLayout(bar);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    col->addWidget(divider);
    empty_ = new QLabel(this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setFont(uiFont(12));
    model_ = new ConsoleListModel(this);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("console-list"));
    list_->setModel(model_);
    // A view does not take ownership of its delegate, so the list is passed as its parent.
    list_->setItemDelegate(new ConsoleRowDelegate(this, list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setResizeMode(QListView::Adjust);
    // Serves closed rows. An opened row is covered by its widget, and a click on its header line
    // arrives in eventFilter() instead.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        toggleEntry(index.data(ConsoleEntryRole).toInt());
    });
    col->addWidget(empty_, 1);
    col->addWidget(list_, 1);
    // The list lays its rows out later than the change that added them, so the end is followed
    // when the scroll range grows, until the reader moves away from it.
    QScrollBar* listBar = list_->verticalScrollBar();
    connect(listBar, &QScrollBar::rangeChanged, this, [this, listBar](int, int max) {
        if (followEnd_) listBar->setValue(max);
    });
    // The jump to the maximum in the handler above leaves value equal to the maximum and so keeps
    // followEnd_ set; moving up by more than kFollowSlack clears it.
    connect(listBar, &QScrollBar::valueChanged, this, [this, listBar](int value) {
        if (value < listBar->maximum() - kFollowSlack) followEnd_ = false;
    });
    connect(&AppConsole::instance(), &AppConsole::versionChanged, this, [this] { onConsoleChanged(); });
    // Comes after all widgets and the model exist, because setShowSecrets() runs rebuild(), which
    // touches each of them. The other carried fields are set before that call so that its rebuild
    // already filters and opens rows by them.
    if (auto carried = ViewCarry::take<ConsoleCarried>(kConsoleCarryKey)) {
        errorsOnly_ = carried->errorsOnly;
        source_ = carried->source;
        opened_ = carried->opened;
        setShowSecrets(carried->showSecrets);
    } else {
        // Called even though the flag is off already, since this is also what gives the secrets
        // chip its tooltip.
        setShowSecrets(false);
    }
    rebuild();
}

ConsolePane::~ConsolePane() {
    // While the window's views are made again, the filters and open rows go to the new pane.
    if (ViewCarry::active())
        ViewCarry::park(kConsoleCarryKey,
                        std::make_shared<ConsoleCarried>(ConsoleCarried{errorsOnly_, source_, showSecrets_, opened_}));
}

QString ConsolePane::t(const char* en, const char* es) const { return tr2(this, en, es); }

void ConsolePane::resizeEvent(QResizeEvent* event) {
    // A narrow toolbar keeps the chips' icons and drops their labels.
    const bool compact = width() < kCompactToolbar;
    // errorsChip_ is not in this list and keeps its label at any width.
    for (ConsoleChip* chip : {runnerChip_, iaChip_, secretsChip_}) chip->setCompact(compact);
    QWidget::resizeEvent(event);
}

bool ConsolePane::eventFilter(QObject* watched, QEvent* event) {
    auto* row = qobject_cast<QWidget*>(watched);
    // makeRow() installs this filter on opened rows and marks them with the property, whose value
    // is the entry's index.
    if (row && row->property("consoleEntry").isValid()) {
        if (event->type() == QEvent::LayoutRequest) {
            // A section opened or closed: the row's height changes, nothing else.
            const QModelIndex index = indexOfEntry(row->property("consoleEntry").toInt());
            // Makes the view ask the delegate for this row's height again without a model reset,
            // which would delete the widget now sending the event.
            if (index.isValid()) Q_EMIT list_->itemDelegate()->sizeHintChanged(index);
        } else if (event->type() == QEvent::MouseButtonRelease &&
                   static_cast<QMouseEvent*>(event)->position().y() < kConsoleRowHeight) {
            const int entry = row->property("consoleEntry").toInt();
            // Closing takes down the very widget this event is being delivered to, so it waits
            // until the event loop is reached again. The entry index is captured instead of the
            // row number because rows may shift by then; toggleEntry() ignores an entry that is no
            // longer listed.
            QTimer::singleShot(0, this, [this, entry] { toggleEntry(entry); });
            // Consumed so that the release does not travel on to the list beneath, where a click
            // toggles the entry as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

std::string ConsolePane::shown(const std::string& text) const {
    // Masking happens when a text is shown and leaves the recorded entry as it was, so the secrets
    // chip can switch both ways. Widgets keep the text they were made with and have to be rebuilt
    // after a switch.
    return showSecrets_ ? text : state_.maskSecretText(text);
}

// Returns the indices of the matching entries in the console's order; an entry has to pass all the
// filters that are set.
std::vector<int> ConsolePane::visible() const {
    const QString q = QString::fromStdString(query_).trimmed().toLower();
    std::vector<int> out;
    const auto& entries = AppConsole::instance().entries();
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        const ConsoleEntry& e = entries[static_cast<size_t>(i)];
        // Tests for a recorded error, not the status: a 500 that carries no error text is left
        // out.
        if (errorsOnly_ && !e.error) continue;
        if (!source_.empty() && e.source != source_) continue;
        if (!q.isEmpty()) {
            // One lowered string is searched, so a query may span fields: " GET https" becomes
            // "get https" and matches a GET request to an https URL, while "404" matches a status
            // as well as a URL containing it.
            const QString hay = QString::fromStdString(e.method + " " + e.url + " " + std::to_string(e.status) + " " +
                                                       e.error.value_or(""))
                                    .toLower();
            if (!hay.contains(q)) continue;
        }
        out.push_back(i);
    }
    return out;
}

QString ConsolePane::countText() const {
    const int all = static_cast<int>(AppConsole::instance().entries().size());
    // The first number is read from the model, so the rows must be set before this is called. With
    // 3 of 12 entries matching it gives "3 of 12"; with no filter set, the total alone.
    if (!query_.empty() || errorsOnly_ || !source_.empty())
        return QString::number(model_->rowCount()) + t(" of ", " de ") + QString::number(all);
    return QString::number(all) + t(" request(s)", " envío(s)");
}

// isHidden() reports whether the label itself was hidden. isVisible() would also be false while
// the pane is not on screen, and the text would be lost then.
QString ConsolePane::emptyText() const { return empty_->isHidden() ? QString() : empty_->text(); }

void ConsolePane::setErrorsOnly(bool on) {
    errorsOnly_ = on;
    rebuild();
}

void ConsolePane::tapSource(const std::string& source) {
    // The two source chips exclude each other: tapping the active one clears the filter, tapping
    // the other replaces it.
    source_ = source_ == source ? std::string() : source;
    rebuild();
}

void ConsolePane::setShowSecrets(bool on) {
    showSecrets_ = on;
    secretsChip_->setToolTip(on ? t("Hide secrets", "Ocultar secretos")
                                : t("Show secrets (vault & secret variables)",
                                    "Mostrar secretos (vault y variables secret)"));
    // Opened rows show recorded texts: rebuilding makes them again with the new masking.
    rebuild();
}

void ConsolePane::onConsoleChanged() {
    QScrollBar* bar = list_->verticalScrollBar();
    // Measured before rebuild(), because the reset changes the scroll range. A hidden list counts
    // as not being at the end.
    const bool atEnd = list_->isVisible() && bar->value() >= bar->maximum() - kFollowSlack;
    followEnd_ = atEnd;
    // Rows of entries the console dropped or renumbered are closed.
    opened_.clear();
    rebuild();
    if (atEnd) {
        QPointer<QListView> list(list_);
        // Covers the case in which the range stays the same and rangeChanged is not emitted. The
        // jump is put off so that the list can lay out the new rows first.
        QTimer::singleShot(0, list_, [list] {
            if (list) list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        });
    }
}

void ConsolePane::rebuild() {
    errorsChip_->setOn(errorsOnly_);
    runnerChip_->setOn(source_ == "runner");
    iaChip_->setOn(source_ == "mcp");
    secretsChip_->setOn(showSecrets_);
    errorsChip_->setToolTip(t("Errors only", "Solo errores"));
    const std::vector<int> rows = visible();
    // The reset comes before countText(), which reads the model's row count, and before
    // placeOpenedRows(), which needs indices into the new rows.
    model_->setRows(rows);
    count_->setText(countText());
    QPalette p = count_->palette();
    p.setColor(QPalette::WindowText, Vx::of(this).textMuted);
    count_->setPalette(p);
    empty_->setPalette(p);
    const bool none = rows.empty();
    // Tells an empty console from a filter that matches nothing. The text is set even when rows
    // exist, but the label is then hidden and the list takes its place.
    if (AppConsole::instance().entries().empty())
        empty_->setText(t("No requests yet this session.", "Aún no hay envíos en esta sesión.") + QLatin1Char('\n') +
                        t("Every request you send (from any tab or the runner) is logged here.",
                          "Cada request que envíes (de cualquier pestaña o del runner) queda registrada aquí."));
    else
        empty_->setText(t("Nothing matches the filter", "Nada coincide con el filtro"));
    empty_->setVisible(none);
    list_->setVisible(!none);
    placeOpenedRows();
}

QModelIndex ConsolePane::indexOfEntry(int entryIndex) const {
    const std::vector<int>& rows = model_->rows();
    // Translates an entry index to a row: with rows {2, 5, 9}, entry 5 is row 1 and entry 4 gives
    // an invalid index. Callers take the invalid index to mean that the entry is not listed now.
    const auto it = std::find(rows.begin(), rows.end(), entryIndex);
    return it == rows.end() ? QModelIndex() : model_->index(static_cast<int>(it - rows.begin()));
}

// A reset of the model deletes the row widgets of the view: the opened rows are made again.
void ConsolePane::placeOpenedRows() {
    rowWidgets_.clear();
    for (int entry : opened_) {
        const QModelIndex index = indexOfEntry(entry);
        // An opened entry hidden by the filter stays in opened_, so it appears open again once the
        // filter lets it through.
        if (!index.isValid()) continue;
        QWidget* row = makeRow(entry);
        // Registered before the signal below, because the delegate's sizeHint() reads the height
        // through openedRow().
        rowWidgets_[entry] = row;
        // The view takes ownership of the widget, which was made without a parent.
        list_->setIndexWidget(index, row);
        Q_EMIT list_->itemDelegate()->sizeHintChanged(index);
    }
}

QWidget* ConsolePane::openedRow(int entryIndex) const {
    auto it = rowWidgets_.find(entryIndex);
    // The map holds guarded pointers: if the view has deleted the widget, this is null and the
    // delegate falls back to the plain row height.
    return it == rowWidgets_.end() ? nullptr : it->second.data();
}

void ConsolePane::toggleEntry(int entryIndex) {
    const QModelIndex index = indexOfEntry(entryIndex);
    if (!index.isValid()) return;
    // Opening a row changes the range too; that is no new entry to follow.
    followEnd_ = false;
    // erase() returns 1 for an entry that was open, so the test closes it in the same step; 0
    // means it was closed and is opened below.
    if (opened_.erase(entryIndex)) {
        rowWidgets_.erase(entryIndex);
        // Setting no widget makes the view remove and delete the current one.
        list_->setIndexWidget(index, nullptr);
    } else {
        opened_.insert(entryIndex);
        QWidget* row = makeRow(entryIndex);
        rowWidgets_[entryIndex] = row;
        list_->setIndexWidget(index, row);
    }
    Q_EMIT list_->itemDelegate()->sizeHintChanged(index);
}

QString ConsolePane::sizeText(const std::string& text) {
    const qsizetype n = QString::fromStdString(text).size();
    if (n < 1024) return QString::number(n) + QStringLiteral(" B");
    // For ASCII text, 1023 characters give "1023 B", 1024 give "1.0 KB" and 1536 give "1.5 KB".
    return QString::number(static_cast<double>(n) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

std::string ConsolePane::curlFor(const ConsoleEntry& e) const {
    // The command follows the secrets chip: what the screen masks is not put on the clipboard.
    PreparedRequest r;
    r.method = e.method;
    r.url = shown(e.url);
    for (const auto& [name, value] : e.requestHeaders) r.headers.emplace_back(name, shown(value));
    r.body = shown(e.requestBody);
    r.bodyPreview = r.body;
    return generateCode(CodeLang::curl, r);
}

void ConsolePane::copyCurl(const ConsoleEntry& e) {
    QApplication::clipboard()->setText(QString::fromStdString(curlFor(e)));
    toast(this, showSecrets_ ? t("cURL copied (exactly as sent)", "cURL copiado (tal como se envió)")
                             : t("cURL copied with secrets masked (reveal secrets to copy them)",
                                 "cURL copiado con secretos ocultos (revela los secretos para copiarlos)"));
}

void ConsolePane::openEditor(const ConsoleEntry& e) {
    // A false result means the request could not be opened, and the reader gets a message instead.
    if (!state_.openRequestAndShowResponse(e.collectionId, e.itemId))
        toast(this, t("The original request no longer exists", "La request original ya no existe"));
}

QWidget* ConsolePane::bodyBlock(const std::string& maskedBody, const ConsoleEntry& entry) {
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(8, 6, 8, 6);
    const Vx vx = Vx::of(this);
    // The index comes from the distance to the first element, so entry has to be a reference into
    // the console's own list, not a copy. The link below keeps this index instead of the
    // reference, which might not stay valid.
    const int entryIndex = static_cast<int>(&entry - &AppConsole::instance().entries().front());
    // Measured on the masked text, before any formatting is done, so a large body costs neither
    // pretty printing nor a coloured label.
    if (QString::fromStdString(maskedBody).size() > kBodyViewLimit) {
        auto* row = new QHBoxLayout;
        auto* note = new QLabel(t("The body is over 10 KB and can only be viewed in the editor.",
                                  "El body pesa más de 10 KB y solo se puede ver en el editor."),
                                box);
        note->setObjectName(QStringLiteral("console-body-note"));
        note->setWordWrap(true);
        row->addWidget(note, 1);
        row->addWidget(consoleLink(t("View in editor", "Ver en el editor"), box, [this, entryIndex] {
            if (const ConsoleEntry* e = consoleEntryAt(entryIndex)) openEditor(*e);
        }));
        col->addLayout(row);
        return box;
    }
    const std::string pretty = tryPrettyJsonString(maskedBody);
    auto* text = consoleMono({}, vx.text, box, false);
    text->setObjectName(QStringLiteral("console-body-text"));
    // Decides between coloured JSON and plain text: what does not decode is shown as it is,
    // without colours.
    if (tryDecode(pretty)) {
        QString html;
        for (const StyledRun& run : jsonSpans(QString::fromStdString(pretty), isDarkOf(this), &vx)) {
            // The pieces are put into HTML, so markup characters inside the JSON must be escaped
            // to appear as text.
            const QString piece = run.text.toHtmlEscaped();
            html += run.color ? QStringLiteral("<span style=\"color:%1\">%2</span>").arg(run.color->name(), piece) : piece;
        }
        text->setTextFormat(Qt::RichText);
        // The pre element keeps the line breaks and the indentation of the formatted JSON, which
        // HTML would otherwise collapse.
        text->setText(QStringLiteral("<pre style=\"margin:0\">") + html + QStringLiteral("</pre>"));
    } else {
        // Set explicitly, as a label left to detect the format could render an HTML body instead
        // of showing its source.
        text->setTextFormat(Qt::PlainText);
        text->setText(QString::fromStdString(pretty));
    }
    auto* top = new QHBoxLayout;
    top->addWidget(text, 1);
    // Copies the body as it was before formatting, masked as the row was when it was built.
    // Switching the secrets chip rebuilds the rows, so the copy keeps step with the screen.
    auto* copy = new DsIconButton(VxIcons::doc_on_doc(), [this, maskedBody] {
        QApplication::clipboard()->setText(QString::fromStdString(maskedBody));
        toast(this, t("Body copied", "Body copiado"));
    }, box);
    copy->setToolTip(t("Copy", "Copiar"));
    top->addWidget(copy, 0, Qt::AlignTop);
    col->addLayout(top);
    return box;
}

QWidget* ConsolePane::makeRow(int entryIndex) {
    // Dereferenced without a test: the index has to be valid, and both callers have found it among
    // the model's rows first.
    const ConsoleEntry& e = *consoleEntryAt(entryIndex);
    const Vx vx = Vx::of(this);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("console-row"));
    row->setAutoFillBackground(false);
    auto* col = new QVBoxLayout(row);
    // The header line stays painted by the list under the row's transparent top.
    col->setContentsMargins(28, kConsoleRowHeight + 4, 10, 8);
    col->setSpacing(6);
    if (e.error) col->addWidget(consoleMono(QString::fromStdString(shown(*e.error)), QColor::fromRgba(kFixedRed), row));
    auto* columns = new QHBoxLayout;
    const auto headerColumn = [&](const QString& title, const std::vector<std::pair<std::string, std::string>>& headers) {
        auto* c = new QVBoxLayout;
        auto* label = new QLabel(title, row);
        label->setFont(dsEyebrow(this).font);
        c->addWidget(label);
        // A dash marks a side without headers, for instance the response of a request that failed
        // before one arrived.
        if (headers.empty()) c->addWidget(consoleMono(QStringLiteral("—"), vx.textMuted, row, false));
        for (const auto& [name, value] : headers)
            c->addWidget(consoleMono(QString::fromStdString(name + ": " + shown(value)), vx.textMuted, row, false));
        c->addStretch(1);
        // Both columns get the same stretch, and the stretch at their end keeps the shorter one
        // aligned to the top.
        columns->addLayout(c, 1);
    };
    headerColumn(QStringLiteral("REQUEST"), e.requestHeaders);
    headerColumn(QStringLiteral("RESPONSE"), e.responseHeaders);
    col->addLayout(columns);
    const auto disclosure = [&](const QString& title, QWidget* content) {
        auto* d = new DsExpandable(title, {content}, {}, row);
        col->addWidget(d);
        return d;
    };
    // The title gives the size of the recorded body while the block receives the masked one, so
    // the two lengths may differ.
    if (!e.requestBody.empty())
        disclosure(QStringLiteral("Request Body (") + sizeText(e.requestBody) + QLatin1Char(')'),
                   bodyBlock(shown(e.requestBody), e));
    if (!e.responseBody.empty())
        disclosure(QStringLiteral("Response Body (") + sizeText(e.responseBody) + QLatin1Char(')'),
                   bodyBlock(shown(e.responseBody), e));
    if (!e.logLines.empty()) {
        auto* log = new QWidget;
        auto* lc = new QVBoxLayout(log);
        lc->setContentsMargins(0, 0, 0, 0);
        for (const std::string& line : e.logLines) {
            QColor c = vx.textMuted;
            // rfind with position 0 is a starts-with test. It looks at the recorded line, so
            // masking cannot change the colour.
            if (line.rfind("✗", 0) == 0) c = QColor::fromRgba(kFixedRed);
            else if (line.rfind("←", 0) == 0) c = QColor::fromRgba(kFixedGreen);
            lc->addWidget(consoleMono(QString::fromStdString(shown(line)), c, log, false));
        }
        disclosure(QStringLiteral("Log (") + QString::number(e.logLines.size()) + QLatin1Char(')'), log);
    }
    auto* footer = new QHBoxLayout;
    // Holds the entry's index, not the reference e, and looks the entry up when the link is used.
    footer->addWidget(consoleLink(t("Copy cURL", "Copiar cURL"), row, [this, entryIndex] {
        if (const ConsoleEntry* x = consoleEntryAt(entryIndex)) copyCurl(*x);
    }));
    footer->addSpacing(12);
    footer->addWidget(consoleLink(t("View in editor", "Ver en el editor") + QStringLiteral(" →"), row,
                                  [this, entryIndex] {
                                      if (const ConsoleEntry* x = consoleEntryAt(entryIndex)) openEditor(*x);
                                  }));
    footer->addStretch(1);
    col->addLayout(footer);
    row->adjustSize();
    // A section that opens or closes changes the row's height; a tap on the header line closes it.
    row->installEventFilter(this);
    // Set after the content is complete; until then eventFilter() passes the row's events through
    // without acting on them.
    row->setProperty("consoleEntry", entryIndex);
    return row;
}

}  // namespace tolvex
