/*
 * Shows and edits the method and URL of a request tab, and starts or stops its send. The tab's
 * request holds the truth: typed text is written into it at once, and sync() reads it back into
 * the button, the display and the live line. The URL area is a stack of two pages, a display
 * rebuilt from the stored URL and an edit field; editing_ keeps sync() from swapping the field
 * away. A press on the display leads to startEditing(), loss of focus to finishEditing(), and text
 * that looks like a curl command goes through maybeCurl() on the way.
 */
#include "ui/request/url_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/spawn.h"
#include "state/app_state.h"
#include "ui/json/mono_style.h"
#include "ui/request/editor_logic.h"
#include "ui/request/var_completion_list.h"
#include "ui/request/var_line_edit.h"
#include "ui/request/var_ref_text.h"
#include "ui/request/var_value_card.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/popover.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/toast.h"
#include "ui/widgets/ds_style.h"

namespace tolvex {

namespace {

constexpr QRgb kStopRed = 0xFFEF4444;
// The bare address only: placeholderText() appends the path and the cURL hint, because those parts
// are translated.
const char* kExampleUrl = "https://api.example.com";
// What the URL of a gRPC or MCP request holds: the server's host and port, the command that
// starts an MCP server, or its HTTP endpoint.
const char* kExampleGrpcTarget = "grpc.example.com:443";
const char* kExampleMcpCommand = "npx -y @modelcontextprotocol/server-everything";
const char* kExampleMcpEndpoint = "https://tools.example.com/mcp";

// Linear blend of the four channels, alpha included: t = 0 gives a, t = 1 gives b, and a channel
// going from 0.2 to 0.6 is 0.3 at t = 0.25. t is not clamped, so callers must keep it within 0 to
// 1.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// A cheap first test that ignores case and outer spaces. It also lets through words such as
// "curly"; applyCurl() has the last word through wasCurl.
bool startsWithCurl(const QString& text) { return text.trimmed().toLower().startsWith(QLatin1String("curl")); }

// The method button: the badge and a chevron; a click opens the menu.
class MethodButton : public QWidget {
public:
    MethodButton(std::function<void()> onClick, QWidget* parent) : QWidget(parent), onClick_(std::move(onClick)) {
        setObjectName(QStringLiteral("methodButton"));
        setCursor(Qt::PointingHandCursor);
        setMinimumWidth(92);
        // Two pixels less than the bar, which leaves its one-pixel border visible above and below.
        setFixedHeight(UrlBar::kHeight - 2);
    }
    void setMethod(const QString& m) {
        method_ = m;
        update();
    }
    // A gRPC or MCP request has no HTTP method to pick: the button is a plain label then.
    void setFixed(bool fixed) {
        fixed_ = fixed;
        setCursor(fixed ? Qt::ArrowCursor : Qt::PointingHandCursor);
        update();
    }
    bool fixed() const { return fixed_; }
    QString method() const { return method_; }
    QSize sizeHint() const override { return {92, UrlBar::kHeight - 2}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QFont f = monoStyle(this, std::nullopt, 13).font;
        f.setWeight(QFont::Bold);
        p.setFont(f);
        p.setPen(fixed_ ? accentOf(this) : methodColor(method_));
        // The text starts at 12 and stops where the chevron begins: at the minimum width of 92 it
        // gets 56 pixels, up to x = 68, which is also width() - 24. Without a chevron the right
        // margin shrinks to 6.
        p.drawText(QRectF(12, 0, width() - (fixed_ ? 18 : 36), height()), Qt::AlignVCenter | Qt::AlignLeft, method_);
        if (!fixed_)
            paintGlyph(p, QRectF(width() - 24, (height() - 15) / 2.0, 15, 15), VxIcons::chevron_down(),
                       Vx::of(this).textFaint);
    }
    // The rect test drops a release that lands elsewhere after the pointer was dragged off the
    // button, so a press can still be called off.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!fixed_ && rect().contains(e->position().toPoint()) && onClick_) onClick_();
    }

private:
    std::function<void()> onClick_;
    QString method_;
    bool fixed_ = false;
};

// A method row of the menu.
class MethodRow : public QWidget {
public:
    MethodRow(const QString& method, std::function<void()> onPick, QWidget* parent)
        : QWidget(parent), onPick_(std::move(onPick)) {
        setFixedHeight(34);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 12, 0);
        row->addWidget(new MethodBadge(method, 13, this));
        row->addStretch();
        // paintEvent() draws the highlight from underMouse(), so the row has to repaint when the
        // pointer enters or leaves; this attribute brings that about.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!underMouse()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Vx::of(this).hover);
        p.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 6, 6);
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (onPick_) onPick_();
    }

private:
    std::function<void()> onPick_;
};

}  // namespace

std::function<void(QWidget*, AppState&, std::shared_ptr<RequestTab>)> sendHook;

const std::vector<std::string>& urlBarMethods() {
    static const std::vector<std::string> m = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"};
    return m;
}

// The comparison is exact, so a stored "TRACE" or a lowercase "get" is shown as "GET". The stored
// value itself is not changed.
QString shownMethod(const std::string& stored) {
    const auto& m = urlBarMethods();
    return QString::fromStdString(std::find(m.begin(), m.end(), stored) != m.end() ? stored : std::string("GET"));
}

// The running send is checked before the hook, so a press during a send stops it without asking
// the hook. A hook that is set takes over the whole start of the send: state.send() is not called
// here in that case.
void sendRequestTab(QWidget* context, AppState& state, const std::shared_ptr<RequestTab>& tab) {
    if (!tab || tab->disposed()) return;
    if (tab->sending) {
        tab->cancelSend();
        return;
    }
    if (sendHook) {
        sendHook(context, state, tab);
        return;
    }
    spawn(state.send(tab), "send request");
}

// ---- SendButton ----

SendButton::SendButton(QWidget* parent) : DsPressable(parent) {
    setObjectName(QStringLiteral("sendButton"));
    fade_.setDuration(200);
    fade_.setStartValue(0.0);
    fade_.setEndValue(1.0);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    setFixedHeight(30);
    // The width is fixed, so the layout won't follow a later sizeHint() by itself; setCompact()
    // has to set it again.
    setFixedWidth(sizeHint().width());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// sync() calls this whether or not the state changed, and the early return keeps such calls from
// restarting the fade.
void SendButton::setSending(bool sending) {
    if (sending == sending_) return;
    sending_ = sending;
    fade_.stop();
    // The fade sets off from the colour now on screen, so a quick reversal doesn't jump: a send
    // that ends 100 ms into the 200 ms fade goes back from 0.5 to 0, not from 1.
    fade_.setStartValue(fade_.currentValue().isValid() ? fade_.currentValue().toDouble() : (sending ? 0.0 : 1.0));
    fade_.setEndValue(sending ? 1.0 : 0.0);
    fade_.start();
    setToolTip(sending ? tr2(this, "Stop request", "Detener request") : tr2(this, "Send (⌘Enter)", "Enviar (⌘Enter)"));
    updateGeometry();
    update();
}

// compact_ must change before the width is set, since sizeHint() reads it. Resizing the bar calls
// this repeatedly, hence the return when nothing changed.
void SendButton::setCompact(bool compact) {
    if (compact == compact_) return;
    compact_ = compact;
    setFixedWidth(sizeHint().width());
    updateGeometry();
    update();
}

QString SendButton::label() const { return sending_ ? tr2(this, "Stop", "Detener") : tr2(this, "Send", "Enviar"); }

// The animation's value counts only while it runs; at rest the colour follows sending_, so it is
// right even before the first fade.
QColor SendButton::fillColor() const {
    const double t = fade_.state() == QAbstractAnimation::Running ? fade_.currentValue().toDouble() : (sending_ ? 1.0 : 0.0);
    return mix(primaryOf(this), QColor::fromRgba(kStopRed), t);
}

// Measures both labels and takes the wider, so the button keeps its width when Send turns into
// Stop. The fixed parts add up to 51 pixels: a label of 60 gives 111, raised to the minimum of
// 112, and one of 70 gives 121.
QSize SendButton::sizeHint() const {
    if (compact_) return {48, 30};
    const QFontMetricsF fm(uiFont(13, 600));
    const double w = 14 + 15 + 8 + std::max(fm.horizontalAdvance(tr2(this, "Send", "Enviar")),
                                            fm.horizontalAdvance(tr2(this, "Stop", "Detener"))) + 14;
    return {std::max(112, static_cast<int>(std::ceil(w))), 30};
}

void SendButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fillColor());
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    // Icon and ink switch at once with sending_; only the fill behind them fades.
    const QColor ink = sending_ ? QColor(Qt::white) : onAccentOf(this);
    const Glyph icon = sending_ ? VxIcons::stop_fill() : VxIcons::paperplane_fill();
    if (compact_) {
        paintGlyph(p, QRectF((width() - 15) / 2.0, (height() - 15) / 2.0, 15, 15), icon, ink);
        return;
    }
    const QFont f = uiFont(13, 600);
    const double textW = QFontMetricsF(f).horizontalAdvance(label());
    const double total = 15 + 8 + textW;
    // Icon, gap and label are centred as one block. With a width of 112 and a label of 31 the
    // block is 54 wide, so the icon starts at 29 and the text at 52. The two spare pixels of the
    // text rectangle keep rounding from clipping the last letter.
    const double x = (width() - total) / 2.0;
    paintGlyph(p, QRectF(x, (height() - 15) / 2.0, 15, 15), icon, ink);
    p.setFont(f);
    p.setPen(ink);
    p.drawText(QRectF(x + 23, 0, textW + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, label());
}

// ---- UrlBar ----

UrlBar::UrlBar(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent)
    : QWidget(parent), state_(state), tab_(std::move(tab)) {
    setObjectName(QStringLiteral("urlBar"));
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    // The one-pixel margins keep the children off the border that paintEvent() draws.
    row->setContentsMargins(1, 1, 5, 1);
    row->setSpacing(0);

    methodButton_ = new MethodButton([this] { openMethodMenu(); }, this);
    row->addWidget(methodButton_);
    auto* rule = new QWidget(this);
    rule->setFixedSize(1, 20);
    rule->setAutoFillBackground(true);
    {
        QPalette p = rule->palette();
        p.setColor(QPalette::Window, Vx::of(this).border);
        rule->setPalette(p);
    }
    row->addWidget(rule);
    row->addSpacing(10);

    urlArea_ = new QStackedWidget(this);
    urlArea_->setObjectName(QStringLiteral("urlArea"));
    displayHost_ = new QWidget(urlArea_);
    displayHost_->setCursor(Qt::IBeamCursor);
    // The host is a plain QWidget, so its mouse presses are caught in eventFilter() rather than in
    // a subclass.
    displayHost_->installEventFilter(this);
    auto* dl = new QHBoxLayout(displayHost_);
    dl->setContentsMargins(0, 0, 0, 0);
    urlArea_->addWidget(displayHost_);

    auto* fieldHost = new QWidget(urlArea_);
    auto* fl = new QVBoxLayout(fieldHost);
    fl->setContentsMargins(0, 0, 0, 0);
    field_ = new VarLineEdit(fieldHost);
    field_->setObjectName(QStringLiteral("urlField"));
    fl->addWidget(field_, 0, Qt::AlignVCenter);
    urlArea_->addWidget(fieldHost);
    row->addWidget(urlArea_, 1);

    // The callbacks keep the collection's id and look the collection up on each call, so they hold
    // no pointer to a Collection that could be gone by then. The state is held by pointer and must
    // outlive the bar.
    const std::string collectionId = tab_->collectionId;
    AppState* s = &state_;
    completion_ = new VarCompletionList(
        field_,
        [s, collectionId](const std::string& q) { return s->varSuggestions(s->collectionById(collectionId), q); },
        [this](const QString& text) { storeUrl(text); });
    field_->onHoverReference = nullptr;  // the field is only shown while focused
    connect(field_, &VarLineEdit::textEdited, this, &UrlBar::onEdited);
    connect(field_, &VarLineEdit::focusChanged, this, &UrlBar::onFocus);
    // While the completion list is open, Enter is not taken as confirming a command.
    connect(field_, &VarLineEdit::returnPressed, this, [this] {
        // Enter never sends; it confirms a curl command typed by hand.
        if (!completion_->isOpen()) maybeCurl(field_->textWithPastedLines());
    });

    live_ = new QLabel(this);
    live_->setObjectName(QStringLiteral("liveSendInfo"));
    live_->setFont(monoStyle(this, std::nullopt, 12).font);
    {
        QPalette p = live_->palette();
        p.setColor(QPalette::WindowText, Vx::of(this).textMuted);
        live_->setPalette(p);
    }
    row->addWidget(live_, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    send_ = new SendButton(this);
    send_->setAction([this] { sendRequestTab(this, state_, tab_); });
    row->addWidget(send_, 0, Qt::AlignVCenter);

    // Both signals refresh just the live label. Turning Send into Stop is left to sync().
    connect(tab_.get(), &RequestTab::elapsedChanged, this, &UrlBar::updateLive);
    connect(tab_.get(), &RequestTab::progressChanged, this, &UrlBar::updateLive);
    connect(tab_.get(), &RequestTab::focusUrlRequested, this, [this] { startEditing(true); });
    // The MCP page's transport changes what the URL holds, and so its example.
    connect(tab_.get(), &RequestTab::edited, this, &UrlBar::syncKind);
    // A changed environment can alter the state of a reference without the URL changing, so both
    // pages are redrawn. display_ is null while the URL is empty, whereas field_ exists for the
    // life of the bar.
    connect(&state_.envState(), &Observable::changed, this, [this] {
        if (display_) display_->update();
        field_->rehighlight();
    });
    // A collection that can't be found yields "ok", so its references are not marked as a problem.
    field_->setStateFn([s, collectionId](const std::string& name) {
        const Collection* c = s->collectionById(collectionId);
        return c ? s->varState(*c, name) : std::string("ok");
    });
    send_->setToolTip(tr2(this, "Send (⌘Enter)", "Enviar (⌘Enter)"));
    // Comes last because it touches the button, the field, the live label and the display host,
    // which must exist by now.
    sync();
}

UrlBar::~UrlBar() = default;

bool UrlBar::methodPickable() const { return !static_cast<MethodButton*>(methodButton_)->fixed(); }

QString UrlBar::shownMethodText() const { return static_cast<MethodButton*>(methodButton_)->method(); }

// showDisplay() leaves exactly one of the two widgets set, so the order of the tests doesn't
// matter. During an edit this is still the text from before it, as the display is not rebuilt
// then.
QString UrlBar::displayText() const {
    if (display_) return display_->text();
    return placeholder_ ? placeholder_->text() : QString();
}

// gRPC is tested before MCP, as in syncKind(). An MCP transport other than "http" gets the command
// example.
QString UrlBar::placeholderText(bool editing) const {
    const RequestData& r = tab_->request;
    if (r.grpc) return QString::fromLatin1(kExampleGrpcTarget);
    if (r.mcp) return QString::fromLatin1(r.mcp->transport == "http" ? kExampleMcpEndpoint : kExampleMcpCommand);
    if (editing)
        return QString::fromLatin1(kExampleUrl) + tr2(this, "/{{route}}  ·  paste a cURL", "/{{ruta}}  ·  pega un cURL");
    return QString::fromLatin1(kExampleUrl) + tr2(this, "/{{route}}", "/{{ruta}}");
}

// Runs on each edited signal, also in the middle of an edit, so it leaves the URL text and the
// visible page alone.
void UrlBar::syncKind() {
    auto* method = static_cast<MethodButton*>(methodButton_);
    const RequestData& r = tab_->request;
    method->setFixed(r.grpc || r.mcp);
    method->setMethod(r.grpc ? QStringLiteral("gRPC") : r.mcp ? QStringLiteral("MCP") : shownMethod(r.method));
    field_->setPlaceholder(placeholderText(true));
    if (placeholder_) placeholder_->setText(placeholderText(false));
}

void UrlBar::sync() {
    syncKind();
    send_->setSending(tab_->sending);
    updateLive();
    // showDisplay() would bring the display page to the front and take the field away from someone
    // typing in it.
    if (!editing_) showDisplay();
}

void UrlBar::showDisplay() {
    auto* layout = static_cast<QHBoxLayout*>(displayHost_->layout());
    // takeAt() hands over the layout item but not its widget, so both have to be disposed of.
    // deleteLater() is used because the call can come from within an event that is still being
    // handled.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    // The old widgets are on their way out, and syncKind() and the environment listener test these
    // pointers before use; they must not point at a dying widget.
    display_ = nullptr;
    placeholder_ = nullptr;
    const QString url = QString::fromStdString(tab_->request.url);
    if (url.isEmpty()) {
        placeholder_ = new QLabel(placeholderText(false), displayHost_);
        placeholder_->setObjectName(QStringLiteral("urlPlaceholder"));
        placeholder_->setFont(monoStyle(this, std::nullopt, 13).font);
        QPalette p = placeholder_->palette();
        p.setColor(QPalette::WindowText, Vx::of(this).textMuted);
        placeholder_->setPalette(p);
        // Lets a press fall through to displayHost_, where eventFilter() starts the edit.
        placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(placeholder_);
    } else {
        display_ = new VarRefText(url, tab_->collectionId, displayHost_);
        AppState* s = &state_;
        const std::string collectionId = tab_->collectionId;
        display_->setStateFn([s, collectionId](const std::string& name) {
            const Collection* c = s->collectionById(collectionId);
            return c ? s->varState(*c, name) : std::string("ok");
        });
        layout->addWidget(display_);
    }
    urlArea_->setCurrentWidget(displayHost_);
}

void UrlBar::startEditing(bool selectAll) {
    field_->setText(QString::fromStdString(tab_->request.url));
    // Undo of a curl command brings back the request as it was when this edit began, not the
    // command as it was being typed.
    beforeCurl_ = snapshot();
    // Set before the focus arrives, so a sync() in between doesn't switch back to the display.
    editing_ = true;
    urlArea_->setCurrentWidget(field_->parentWidget());
    VarValueCard::hideNow();
    QPointer<UrlBar> guard(this);
    // Focus waits for the next turn of the event loop, after the mouse press that began the edit
    // has been dealt with. By then the bar may be gone or the edit over, and both are checked
    // again.
    QTimer::singleShot(0, this, [guard, selectAll] {
        if (!guard || !guard->editing_) return;
        guard->field_->setFocus(Qt::OtherFocusReason);
        if (selectAll) guard->field_->selectAll();
    });
}

// Copies just the fields that the undo of a curl import puts back; other parts of the request are
// not restored by it.
UrlBar::Replaced UrlBar::snapshot() const {
    const RequestData& r = tab_->request;
    return {r.method, r.url, r.headers, r.body, r.auth};
}

void UrlBar::storeUrl(const QString& text) {
    tab_->request.url = text.toStdString();
    tab_->markDirty();
}

// A pasted command with an error also counts as handled: it stays in the field and is not stored
// as the URL.
void UrlBar::onEdited(const QString& text, bool pasted) {
    // Only a paste is taken as a command at once: a command typed by hand is taken on Enter or
    // when the field is left, never from a prefix that happens to parse.
    if (pasted && maybeCurl(field_->textWithPastedLines())) return;
    storeUrl(text);
}

// False means the text is no command and the caller goes on treating it as a URL. True means it
// was dealt with, either imported or refused with a toast, and the caller must not store it.
bool UrlBar::maybeCurl(const QString& text) {
    if (!startsWithCurl(text)) return false;
    // Taken before applyCurl() overwrites the request. The snapshot from the start of the edit is
    // preferred because typing is stored key by key: with "curl x" typed over the URL "a", the
    // request already holds "curl x", while beforeCurl_ still has "a".
    const Replaced before = beforeCurl_ ? *beforeCurl_ : snapshot();
    const AppState::CurlApplied applied = state_.applyCurl(*tab_, text.toStdString());
    if (!applied.wasCurl) return false;
    if (applied.error) {
        // The request stays as it was; the command stays in the field to be corrected.
        toast(this, tr2(this, "cURL not imported: ", "cURL no importado: ") + QString::fromStdString(*applied.error));
        return true;
    }
    // Used up, so that a later import without a new edit takes a fresh snapshot instead of undoing
    // too far.
    beforeCurl_.reset();
    field_->setText(QString::fromStdString(tab_->request.url));
    // Must precede clearFocus(): losing the focus leads to onFocus(false), which returns at once
    // when editing_ is false instead of finishing the edit a second time.
    editing_ = false;
    if (field_->hasFocus()) field_->clearFocus();
    sync();
    // The toast may outlast the bar and the tab. Its action therefore captures neither this nor a
    // shared pointer, and does nothing once the tab is gone or disposed.
    std::weak_ptr<RequestTab> weak = tab_;
    QString message = tr2(this, "cURL imported", "cURL importado");
    for (const std::string& note : applied.notes) message += QStringLiteral(". ") + QString::fromStdString(note);
    toast(this, message, tr2(this, "Undo", "Deshacer"), [weak, before] {
        auto tab = weak.lock();
        if (!tab || tab->disposed()) return;
        tab->update([&before](RequestData& r) {
            r.method = before.method;
            r.url = before.url;
            r.headers = before.headers;
            r.body = before.body;
            r.auth = before.auth;
        });
    });
    return true;
}

void UrlBar::onFocus(bool in) {
    if (in) {
        editing_ = true;
        return;
    }
    // The edit may have been ended already, as a successful import does before it gives up the
    // focus.
    if (!editing_) return;
    finishEditing();
}

// After a refused command this returns with editing_ still true, so the field stays in view with
// its text. After an import maybeCurl() has already called sync().
void UrlBar::finishEditing() {
    // Leaving the field confirms a curl command typed by hand.
    if (maybeCurl(field_->textWithPastedLines())) return;
    editing_ = false;
    sync();
}

// A send without known progress counts as 0. The label's text is left as it is while hidden.
void UrlBar::updateLive() {
    const bool show = tab_->sending;
    live_->setVisible(show);
    if (show)
        live_->setText(liveSendText(tab_->elapsedTick(), static_cast<std::int64_t>(tab_->progress().value_or(0.0))));
}

void UrlBar::pickMethod(const std::string& method) {
    tab_->update([&method](RequestData& r) { r.method = method; });
}

void UrlBar::openMethodMenu() {
    QPointer<UrlBar> guard(this);
    // The bar is passed as a parameter and not captured: a coroutine copies its parameters into
    // its frame, but captures live in the lambda object, which is destroyed when openMethodMenu()
    // returns while the menu is still open.
    auto run = [](QPointer<UrlBar> self) -> QCoro::Task<void> {
        const QVariant chosen = co_await showAnchoredPopover(
            self->methodButton_,
            [](PopoverClose close) {
                auto* col = new QWidget;
                col->setObjectName(QStringLiteral("methodMenu"));
                auto* v = new QVBoxLayout(col);
                v->setContentsMargins(0, 4, 0, 4);
                v->setSpacing(0);
                for (const std::string& m : urlBarMethods())
                    v->addWidget(new MethodRow(QString::fromStdString(m), [close, m] { close(QString::fromStdString(m)); }, col));
                return col;
            },
            150);
        // The bar may have been destroyed while the menu was open, and an invalid value means that
        // no method was picked.
        if (!self || !chosen.isValid()) co_return;
        self->pickMethod(chosen.toString().toStdString());
    };
    spawn(run(guard), "method menu");
}

void UrlBar::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(vx.border, 1));
    p.setBrush(vx.surfaceHigh);
    // The half-pixel inset centres the one-pixel pen on whole pixels, which keeps the straight
    // edges sharp.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

bool UrlBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == displayHost_ && event->type() == QEvent::MouseButtonPress) {
        startEditing();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void UrlBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The choice depends on the width of the whole bar, which a narrower button does not change,
    // so the two states can't flip back and forth.
    send_->setCompact(sendButtonCompact(width()));
}

}  // namespace tolvex
