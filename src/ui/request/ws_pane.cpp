/*
 * Shows one WebSocket tab and passes the user's actions on to it. Connecting, sending and clearing
 * go to the tab, which reports back through two signals: one leads to refresh for the state and
 * labels, the other to followLog for new messages. Row widgets exist just for a window of log
 * indexes, which rebuildRows sets, appendRows extends at the end and prependOlder extends at the
 * front. Those indexes hold only while the front of the log stays put, so followLog checks that
 * before it appends.
 */
#include "ui/request/ws_pane.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "core/json.h"
#include "core/spawn.h"
#include "core/text_util.h"
#include "state/app_state.h"
#include "state/ws_tab.h"
#include "ui/icons/vx_icons.h"
#include "ui/json/mono_style.h"
#include "ui/request/request_page.h"
#include "ui/request/var_line_edit.h"
#include "ui/request/var_text_field.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/row_views.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

constexpr int kWsDotSize = 9;
constexpr double kWsFieldFont = 13;
constexpr double kWsRowFont = 12;
constexpr int kWsComposerMaxLines = 6;
// Rows are built from the newest backwards, this many at a time as the list scrolls up.
constexpr std::size_t kWsRowBatch = 120;

// Wrapping starts off, which suits the one-line labels; makeRow turns it back on for message text.
QLabel* wsText(const QString& text, QFont font, QColor colour, QWidget* parent) {
    QLabel* l = pageLabel(text, font, colour, parent);
    l->setWordWrap(false);
    return l;
}

// The pane keeps this as a plain QWidget pointer, and refresh casts it back to set the colour.
class WsStateDot : public QWidget {
public:
    explicit WsStateDot(QWidget* parent) : QWidget(parent) { setFixedSize(kWsDotSize, kWsDotSize); }
    void setColour(QColor c) {
        colour_ = c;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor colour_;
};

// The result is in local time and carries no date, so entries from different days can show the
// same clock text.
QString wsClock(DateTime at) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss"));
}

// The raw tick count of the message's clock, finer than the seconds shown in the row. It serves
// only to compare log entries for identity.
std::int64_t wsStamp(const WsMessage& m) { return m.time.time_since_epoch().count(); }

}  // namespace

std::string wsAddressWithScheme(const std::string& address) {
    const std::string lower = toLowerAscii(address.substr(0, 6));
    if (lower.rfind("ws://", 0) == 0 || lower.rfind("wss://", 0) == 0) return address;
    return "wss://" + address;
}

// A text field that sets its own fixed height from its content. It calls the pane directly to
// send, and it lives inside the pane's widget tree, so the raw pointer to the pane stays valid
// while keys arrive.
class WsComposer : public QPlainTextEdit {
public:
    WsComposer(WsPane* pane, QWidget* parent) : QPlainTextEdit(parent), pane_(pane) {
        setFont(monoStyle(this, std::nullopt, kWsFieldFont).font);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Tab moves the focus on, so the keyboard can reach the Send button; a tab character can't
        // be typed here.
        setTabChangesFocus(true);
        connect(document(), &QTextDocument::contentsChanged, this, [this] { fitHeight(); });
        // Wrapping is known only once the layout ran.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fitHeight(); });
        fitHeight();
    }

protected:
    // Measured again here because fitHeight can read the real border and padding only from a
    // visible widget; until then it works with an estimate.
    void showEvent(QShowEvent* e) override {
        QPlainTextEdit::showEvent(e);
        fitHeight();
    }
    // Return and the keypad's Enter behave alike. Both branches return before the base class sees
    // the key, so sending leaves no stray line break in the text.
    void keyPressEvent(QKeyEvent* e) override {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(e->modifiers() & Qt::ShiftModifier)) {
            pane_->send();
            return;
        }
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
            // A newline inserted this way starts a new text block, which visualLines then counts.
            insertPlainText(QStringLiteral("\n"));
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }

private:
    // From one line to six, then the text scrolls.
    void fitHeight() {
        // The style has to be applied first, since it can change the font and the frame that the
        // height is computed from.
        ensurePolished();
        const int lineH = QFontMetrics(font()).lineSpacing();
        const int shown = visualLines();
        const int lines = std::clamp(shown, 1, kWsComposerMaxLines);
        // What the style puts around the text (border and padding), measured once laid out.
        const int chrome = isVisible() ? height() - viewport()->height() : frameWidth() * 2 + 16;
        // For example, three lines at a spacing of 18, a document margin of 4 and 18 of chrome
        // give 54 + 8 + 18 = 80 pixels.
        setFixedHeight(lines * lineH + static_cast<int>(document()->documentMargin() * 2) + chrome);
        // Below six lines everything shows; from there on the text scrolls.
        setVerticalScrollBarPolicy(shown > kWsComposerMaxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    }
    // Lines as drawn: a long line wrapped at the field's width counts as several.
    int visualLines() const {
        // A block that has not been laid out yet counts as one line, so the sum is usable before
        // the first layout and is corrected when the document size changes.
        int n = 0;
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
            n += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
        return n;
    }
    WsPane* pane_;
};

// The widgets are created without their state-dependent texts. The closing rebuildRows and refresh
// fill them in, so both must come after every widget they touch exists.
WsPane::WsPane(AppState& state, std::shared_ptr<WsTab> tab, QWidget* parent)
    : QWidget(parent), state_(state), tab_(std::move(tab)) {
    setObjectName(QStringLiteral("wsPane"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Address row.
    auto* addressRow = new QWidget(this);
    auto* ar = new QHBoxLayout(addressRow);
    ar->setContentsMargins(14, 10, 14, 8);
    ar->setSpacing(10);
    auto* dot = new WsStateDot(addressRow);
    dot_ = dot;
    ar->addWidget(dot);
    address_ = new VarTextField(
        {QString::fromStdString(tab_->url), nullptr,
         QStringLiteral("wss://echo.example.com/socket") + tr2(this, "  ·  supports {{variables}}", "  ·  soporta {{variables}}"),
         std::string()},
        addressRow);
    address_->edit()->setMonoFont(kWsFieldFont);
    address_->setObjectName(QStringLiteral("wsAddress"));
    // A signal handler can't await, so the coroutine is started through spawn; the button below
    // hands its task to DsButton instead.
    connect(address_->edit(), &VarLineEdit::returnPressed, this, [this] { spawn(toggleConnect(), "ws connect"); });
    ar->addWidget(address_, 1);
    connect_ = new DsButton(QString(), [this]() -> QCoro::Task<void> { return toggleConnect(); }, addressRow);
    connect_->setObjectName(QStringLiteral("wsConnect"));
    ar->addWidget(connect_);
    col->addWidget(addressRow);

    // Status line.
    auto* statusRow = new QWidget(this);
    auto* sr = new QHBoxLayout(statusRow);
    sr->setContentsMargins(14, 0, 14, 6);
    status_ = wsText(QString(), uiFont(11.5), Vx::of(this).textMuted, statusRow);
    status_->setObjectName(QStringLiteral("wsStatus"));
    sr->addWidget(status_, 1);
    DsButton::Options ghost;
    ghost.variant = DsButtonVariant::ghost;
    ghost.height = 30;
    clear_ = new DsButton(tr2(this, "Clear", "Limpiar"), [this] { clearLog(); }, ghost, statusRow);
    clear_->setObjectName(QStringLiteral("wsClear"));
    sr->addWidget(clear_);
    statusRow->setMinimumHeight(36);
    col->addWidget(statusRow);
    col->addWidget(new DsDivider(this));

    // Log.
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowsHost_ = new QWidget(scroll_);
    auto* hostCol = new QVBoxLayout(rowsHost_);
    hostCol->setContentsMargins(14, 8, 14, 8);
    hostCol->setSpacing(0);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(6);
    hostCol->addLayout(rows_);
    hostCol->addStretch(1);
    scroll_->setWidget(rowsHost_);
    transparentScroll(scroll_);
    // Reaching the top asks for older rows, but only while some entries still lack one; with
    // firstBuilt_ at 0 the whole log is built.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (v == 0 && firstBuilt_ > 0) prependOlder();
    });
    empty_ = wsText(tr2(this, "Connect and messages will appear here.\n↑ sent · ↓ received",
                        "Conecta y los mensajes aparecerán aquí.\n↑ enviados · ↓ recibidos"),
                    uiFont(12.5), Vx::of(this).textMuted, this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setObjectName(QStringLiteral("wsEmpty"));
    col->addWidget(scroll_, 1);
    col->addWidget(empty_, 1);
    col->addWidget(new DsDivider(this));

    // Composer.
    auto* composeRow = new QWidget(this);
    auto* cr = new QHBoxLayout(composeRow);
    cr->setContentsMargins(14, 8, 14, 10);
    cr->setSpacing(8);
    composer_ = new WsComposer(this, composeRow);
    composer_->setObjectName(QStringLiteral("wsComposer"));
    cr->addWidget(composer_, 1);
    DsButton::Options primary;
    primary.icon = VxIcons::paperplane_fill();
    send_ = new DsButton(tr2(this, "Send", "Enviar"), [this] { send(); }, primary, composeRow);
    send_->setObjectName(QStringLiteral("wsSend"));
    cr->addWidget(send_, 0, Qt::AlignBottom);
    col->addWidget(composeRow);

    // With the pane as context object, both connections end when the pane is destroyed, although
    // the tab may live on.
    connect(tab_.get(), &Observable::changed, this, [this] { refresh(); });
    connect(&tab_->logTick(), &Observable::changed, this, [this] { followLog(); });
    rebuildRows();
    refresh();
}

WsPane::~WsPane() = default;

// Defined here because the conversion to QPlainTextEdit needs the full WsComposer type, which the
// header only declares.
QPlainTextEdit* WsPane::composer() const { return composer_; }

QString WsPane::statusText() const { return status_->text(); }

int WsPane::builtRows() const { return rows_->count(); }

// The index counts built rows, not log entries: row 0 is the entry at firstBuilt_. An index out of
// range gives null.
QWidget* WsPane::row(int index) const {
    QLayoutItem* item = rows_->itemAt(index);
    return item ? item->widget() : nullptr;
}

// Asks for the explicit hidden flag rather than for visibility, so the answer is right even when
// the window itself is not on screen.
bool WsPane::emptyTextShown() const { return !empty_->isHidden(); }

// Derives every state-dependent part of the view from the tab afresh, without building rows. It
// can therefore be called at any time after construction, and calling it twice does no harm.
void WsPane::refresh() {
    const WsState st = tab_->state();
    const Vx vx = Vx::of(this);
    static_cast<WsStateDot*>(dot_)->setColour(st == WsState::connected    ? QColor::fromRgba(kFixedGreen)
                                              : st == WsState::connecting ? QColor::fromRgba(kFixedAmber)
                                                                          : outlineOf(this));
    // The address can be edited only while disconnected, so the field can't drift away from the
    // connection in use.
    address_->edit()->setEnabled(st == WsState::disconnected);
    DsButton::Options o;
    if (st == WsState::connected) {
        o.variant = DsButtonVariant::danger;
        o.icon = VxIcons::stop_fill();
        connect_->setLabel(tr2(this, "Disconnect", "Desconectar"));
    } else {
        o.icon = VxIcons::bolt_fill();
        connect_->setLabel(st == WsState::connecting ? tr2(this, "Cancel", "Cancelar") : tr2(this, "Connect", "Conectar"));
    }
    connect_->setOptions(o);
    // The count covers the whole log, not just the built rows, and leaves out "sys" entries: two
    // sent, one received and three system entries read as 3 messages.
    std::size_t count = 0;
    for (const WsMessage& m : tab_->messages())
        if (m.kind != "sys") ++count;
    const QString label = st == WsState::connected    ? tr2(this, "Connected", "Conectado")
                          : st == WsState::connecting ? tr2(this, "Connecting…", "Conectando…")
                                                      : tr2(this, "Disconnected", "Desconectado");
    status_->setText(label + QStringLiteral(" · ") + QString::number(count) + tr2(this, " message(s)", " mensaje(s)"));
    clear_->setVisible(!tab_->messages().empty());
    const bool live = st == WsState::connected;
    composer_->setEnabled(live);
    composer_->setPlaceholderText(live ? tr2(this, "Message (Enter to send, ⇧Enter for new line)",
                                             "Mensaje (Enter envía, ⇧Enter salto de línea)")
                                       : tr2(this, "Connect to send messages", "Conéctate para enviar mensajes"));
    send_->setEnabled(live);
    // The hint and the log take the same stretch of the column, so exactly one of them is shown.
    // System entries alone are enough to show the log.
    const bool empty = tab_->messages().empty();
    empty_->setVisible(empty);
    scroll_->setVisible(!empty);
    (void)vx;
}

// Appends when the log has only grown, and rebuilds when the indexes may have shifted. With 200
// entries seen and 201 now, an unchanged front entry means one new row; a different front entry
// means older ones were dropped and the built range no longer matches.
void WsPane::followLog() {
    const auto& log = tab_->messages();
    const bool trimmed = log.empty() || sizeSeen_ == 0 || log.size() < sizeSeen_ || wsStamp(log.front()) != oldestSeen_;
    if (trimmed) rebuildRows();
    else appendRows(builtEnd_);
    refresh();
    // Once the frame is laid out, the newest entry comes into view.
    QPointer<WsPane> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->scroll_->verticalScrollBar()->setValue(self->scroll_->verticalScrollBar()->maximum());
    });
}

// Drops all rows and builds the newest batch. A log of 300 entries gives firstBuilt_ = 180 and
// rows for 180 to 299; up to 120 entries are built whole.
void WsPane::rebuildRows() {
    clearLayout(rows_);
    const auto& log = tab_->messages();
    sizeSeen_ = log.size();
    oldestSeen_ = log.empty() ? 0 : wsStamp(log.front());
    firstBuilt_ = log.size() > kWsRowBatch ? log.size() - kWsRowBatch : 0;
    builtEnd_ = firstBuilt_;
    appendRows(firstBuilt_);
}

// The start must equal the end of the built range, or rows would be doubled or left out.
// oldestSeen_ stays as it is, because appending doesn't change the front of the log.
void WsPane::appendRows(std::size_t from) {
    const auto& log = tab_->messages();
    for (std::size_t i = from; i < log.size(); ++i) rows_->addWidget(makeRow(i));
    builtEnd_ = log.size();
    sizeSeen_ = log.size();
}

// Extends the window backwards by one batch. From firstBuilt_ = 180 it builds 179 down to 60, and
// the next call builds 59 down to 0.
void WsPane::prependOlder() {
    const std::size_t start = firstBuilt_ > kWsRowBatch ? firstBuilt_ - kWsRowBatch : 0;
    QScrollBar* bar = scroll_->verticalScrollBar();
    const int before = bar->maximum();
    // Each row goes in at position 0, so walking downwards leaves them oldest first. Testing
    // before decrementing lets the unsigned index stop correctly at 0.
    for (std::size_t i = firstBuilt_; i-- > start;) rows_->insertWidget(0, makeRow(i));
    firstBuilt_ = start;
    rowsHost_->adjustSize();
    // Keep the rows that were in view where they were.
    QPointer<WsPane> self(this);
    QTimer::singleShot(0, this, [self, before] {
        // The growth of the maximum equals the height added above. If it went from 2000 to 5000,
        // the row that was at the top is now at 3000. The new maximum is known only after layout,
        // hence the deferred call.
        if (self) self->scroll_->verticalScrollBar()->setValue(self->scroll_->verticalScrollBar()->maximum() - before);
    });
}

// The log entry is referenced only while the row is being built; whatever the row needs later is
// copied. An index outside the log throws, as at() checks it.
QWidget* WsPane::makeRow(std::size_t index) {
    const WsMessage& m = tab_->messages().at(index);
    const Vx vx = Vx::of(this);
    auto* row = new QWidget(rowsHost_);
    row->setObjectName(QStringLiteral("wsRow-") + QString::fromStdString(m.kind));
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    Glyph icon = m.kind == "out" ? VxIcons::arrow_up_circle_fill()
                 : m.kind == "in" ? VxIcons::arrow_down_circle_fill()
                                  : VxIcons::info_circle();
    const QColor iconColour = m.kind == "out" ? primaryOf(this) : m.kind == "in" ? QColor::fromRgba(kFixedGreen) : vx.textMuted;
    auto* iconLabel = new QLabel(row);
    // Rendering at the screen's pixel ratio keeps the small icon sharp on high-density displays.
    iconLabel->setPixmap(glyphPixmap(icon, 14, iconColour, devicePixelRatioF()));
    iconLabel->setFixedSize(14, 16);
    l->addWidget(iconLabel, 0, Qt::AlignTop);
    auto* time = wsText(wsClock(m.time), uiFont(10.5), vx.textMuted, row);
    l->addWidget(time, 0, Qt::AlignTop);
    QLabel* text;
    if (m.kind == "sys") {
        QFont f = uiFont(kWsRowFont);
        f.setItalic(true);
        text = wsText(QString::fromStdString(m.text), f, vx.textMuted, row);
    } else {
        text = wsText(QString::fromStdString(tryPrettyJsonString(m.text)), monoStyle(this, std::nullopt, kWsRowFont).font,
                      vx.text, row);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    text->setObjectName(QStringLiteral("wsRowText"));
    // Without this, QLabel would guess the format and could render a message containing tags as
    // rich text.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    l->addWidget(text, 1, Qt::AlignTop);
    QColor copyColour = vx.textMuted;
    copyColour.setAlphaF(0.6);
    DsIconButton::Options co;
    co.iconSize = 12;
    co.boxSize = 18;
    co.color = copyColour;
    // The copy button holds its own text, since the log entry may be gone when it is clicked. It
    // copies the message as logged, not the reformatted text on display.
    const std::string raw = m.text;
    QPointer<WsPane> self(this);
    auto* copy = new DsIconButton(VxIcons::doc_on_doc(), [self, raw] {
        QGuiApplication::clipboard()->setText(QString::fromStdString(raw));
        if (self) toast(self, tr2(self, "Message copied", "Mensaje copiado"));
    }, co, row);
    copy->setObjectName(QStringLiteral("wsCopy"));
    l->addWidget(copy, 0, Qt::AlignTop);
    return row;
}

// Every state but disconnected leads to a disconnect, so the same button also cancels an attempt
// in progress.
QCoro::Task<void> WsPane::toggleConnect() {
    if (tab_->state() != WsState::disconnected) {
        co_await tab_->disconnect();
        co_return;
    }
    const std::string typed = trimmed(address_->text().toStdString());
    if (typed.empty()) co_return;
    // The tab keeps the text with its variables unresolved, so a later connect resolves them with
    // the values of that moment.
    tab_->url = typed;
    state_.notifyListeners();
    const std::string resolved = state_.resolveText(typed);
    const std::string target = wsAddressWithScheme(resolved);
    // The log names the address as typed: a secret resolved into it stays out of the log.
    const std::string shown = target.size() != resolved.size() ? "wss://" + typed : typed;
    // This copy in the coroutine keeps the tab alive through the wait, even if the pane is closed
    // meanwhile. No member is touched after the wait.
    std::shared_ptr<WsTab> tab = tab_;
    co_await tab->connect(target, shown);
}

// Trimming only decides whether there is anything to send; the message keeps its own spaces and
// line breaks. The tab gets both the resolved text and the typed one.
void WsPane::send() {
    const QString text = composer_->toPlainText();
    if (trimmed(text.toStdString()).empty()) return;
    const std::string typed = text.toStdString();
    // The composer is emptied only when the tab accepts the message, so a refused text stays there
    // to be sent again.
    if (tab_->send(state_.resolveText(typed), typed)) {
        composer_->clear();
        composer_->setFocus();
    }
}

void WsPane::clearLog() {
    tab_->clearLog();
    // On the emptied log this resets the window and sizeSeen_ to 0, which makes the next followLog
    // rebuild instead of append.
    rebuildRows();
    refresh();
}

}  // namespace tolvex
