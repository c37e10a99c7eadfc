/*
 * Shows and controls the one MockService from a dialog: port field, start and stop button, base
 * URL, route list and latest hit. The widgets hold no truth of their own: refresh() sets them from
 * the service, the workspace's collections, busy_ and error_. It runs at the end of the
 * constructor, on signals from the service and the app state, and on both sides of the wait in
 * toggle(). toggle() itself changes only busy_ and error_ and leaves starting and stopping to
 * AppState. showMockServer() puts the body into a dialog, hands its badge to the title row and
 * waits for the close.
 */
#include "ui/dialogs/mock_server_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <map>

#include "services/storage/app_config.h"
#include "services/mock/mock_service.h"
#include "state/app_state.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/row_views.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// "ACTIVE" in green on green, or "OFF" muted on the outline colour, both fills at 15 %.
class MockBadge : public QWidget {
public:
    explicit MockBadge(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("mockBadge")); }
    void setState(const QString& text, bool active) {
        text_ = text;
        active_ = active;
        // The size hint depends on the text, so the layout has to ask for it again: "ACTIVE" and
        // "OFF" differ in width. update() alone would repaint within the old size.
        updateGeometry();
        update();
    }
    QString text() const { return text_; }
    QSize sizeHint() const override {
        // The width is that of the text plus 8 px on each side. The font must stay the same as in
        // paintEvent(), or the text no longer fits its box.
        return {QFontMetrics(uiFont(11, 700)).horizontalAdvance(text_) + 16, 20};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor ink = active_ ? QColor::fromRgba(kFixedGreen) : Vx::of(this).textMuted;
        paintTintedBox(p, QRectF(rect()), active_ ? QColor::fromRgba(kFixedGreen) : outlineOf(this), 0.15, 0, 6);
        p.setPen(ink);
        p.setFont(uiFont(11, 700));
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
    bool active_ = false;
};

}  // namespace

std::optional<int> mockPortFromText(const QString& text) {
    const QString t = text.trimmed();
    // Nine digits at most keep toInt() within range: 999999999 is below the int limit of
    // 2147483647. The length is taken after trimming, so " 8787 " gives 8787.
    if (t.isEmpty() || t.size() > 9) return std::nullopt;
    // isDigit() also accepts the digits of other scripts, and the second test leaves only 0 to 9.
    // Signs fail as well, so "-1" and "+80" give no port.
    for (QChar c : t)
        if (!c.isDigit() || c.unicode() > '9') return std::nullopt;
    return t.toInt();
}

MockServerDialogBody::MockServerDialogBody(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("mockServerDialogBody"));
    setFixedHeight(dialogH(parent, 480));
    const Vx vx = Vx::of(parent);
    auto t = [parent](const char* en, const char* es) { return tr2(parent, en, es); };

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* intro = styledLabel(t("Serves the saved examples (🔖) from your requests: same route and method → responds with "
                             "the example. Lets the front end work without a backend. Pick the example with the "
                             "x-mock-example header.",
                             "Sirve los ejemplos guardados (🔖) de tus requests: misma ruta y método → responde el "
                             "ejemplo. Para que el front trabaje sin backend. Elige el ejemplo con el header "
                             "x-mock-example."),
                           uiFont(12.5), vx.textMuted, this);
    intro->setWordWrap(true);
    col->addWidget(intro);
    col->addSpacing(14);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(styledLabel(t("Port", "Puerto"), uiFont(12.5), vx.text, this));
    // The configured port is read only here. refresh() never writes to the field, so a half-typed
    // port survives the refreshes that hits and workspace changes cause.
    port_ = new QLineEdit(QString::number(AppConfig::mockPort()), this);
    port_->setObjectName(QStringLiteral("mockPort"));
    port_->setFixedWidth(110);
    port_->setMinimumHeight(32);
    // This is only a hint to on-screen keyboards and does not stop letters from being typed or
    // pasted, so toggle() still checks the text.
    port_->setInputMethodHints(Qt::ImhDigitsOnly);
    row->addWidget(port_);
    toggle_ = new DsButton(t("Start", "Iniciar"), [this]() -> QCoro::Task<void> { return toggle(); }, {}, this);
    toggle_->setObjectName(QStringLiteral("mockToggle"));
    row->addWidget(toggle_);
    // The URL and its copy button share one box so that refresh() can show or hide them together.
    urlBox_ = new QWidget(this);
    auto* urlRow = new QHBoxLayout(urlBox_);
    urlRow->setContentsMargins(6, 0, 0, 0);
    urlRow->setSpacing(4);
    url_ = styledLabel({}, monoStyle(this, std::nullopt, 13).font, vx.text, urlBox_);
    url_->setObjectName(QStringLiteral("mockBaseUrl"));
    url_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    urlRow->addWidget(url_);
    auto* copy = new DsIconButton(VxIcons::doc_on_doc(), [this] { copyBaseUrl(); },
                                  {.tooltip = t("Copy base URL", "Copiar URL base"), .iconSize = 16, .boxSize = 28},
                                  urlBox_);
    copy->setObjectName(QStringLiteral("mockCopyUrl"));
    urlRow->addWidget(copy);
    row->addWidget(urlBox_);
    row->addStretch(1);
    col->addLayout(row);

    // The error label, like the URL, the heading and the last-hit line, starts empty and gets its
    // text from refresh().
    errorLabel_ = styledLabel({}, uiFont(12), QColor::fromRgba(kFixedRed), this);
    errorLabel_->setObjectName(QStringLiteral("mockError"));
    errorLabel_->setWordWrap(true);
    errorLabel_->setContentsMargins(0, 8, 0, 0);
    col->addWidget(errorLabel_);
    col->addSpacing(16);

    heading_ = styledLabel({}, dsEyebrow(this).font, vx.textMuted, this);
    QFont hf = uiFont(11, 700);
    hf.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    heading_->setFont(hf);
    heading_->setObjectName(QStringLiteral("mockRoutesHeading"));
    col->addWidget(heading_);
    col->addSpacing(6);

    auto* scroll = verticalScroll(this);
    // The list is created without a parent because the scroll area takes ownership of it in
    // setWidget().
    auto* list = new QWidget;
    routes_ = new QVBoxLayout(list);
    routes_->setContentsMargins(0, 0, 0, 0);
    routes_->setSpacing(0);
    scroll->setWidget(list);
    col->addWidget(scroll, 1);

    lastBox_ = new QWidget(this);
    auto* lastCol = new QVBoxLayout(lastBox_);
    lastCol->setContentsMargins(0, 6, 0, 0);
    lastCol->setSpacing(6);
    lastCol->addWidget(new DsDivider(lastBox_));
    last_ = new ElidedLine(monoStyle(this, std::nullopt, 11).font, [](const QWidget* w) { return Vx::of(w).textMuted; },
                           Qt::ElideRight, lastBox_);
    last_->setObjectName(QStringLiteral("mockLastHit"));
    lastCol->addWidget(last_);
    col->addWidget(lastBox_);

    // The dialog's header takes the badge over.
    badge_ = new MockBadge(this);
    MockService& mock = MockService::instance();
    // The service lives on after the dialog closes. Passing this as the context ends the
    // connections with the body, so a later hit does not call into a deleted widget.
    connect(&mock, &MockService::hitCountChanged, this, [this] { refresh(); });
    connect(&mock, &MockService::stateTickChanged, this, [this] { refresh(); });
    connect(&state_, &Observable::changed, this, [this] { refresh(); });
    // This must stay last: refresh() uses the widgets created above without null checks, the badge
    // included.
    refresh();
}

// badge_ is declared as a plain QWidget because MockBadge is known only in this file. The cast
// holds as long as the constructor is the one place that sets it, and refresh() relies on the
// same.
QString MockServerDialogBody::badgeText() const { return static_cast<MockBadge*>(badge_)->text(); }

QString MockServerDialogBody::baseUrl() const {
    // The port comes from the service, not from the text field, which may hold a value that was
    // never started.
    return QStringLiteral("http://localhost:") + QString::number(MockService::instance().port());
}

QStringList MockServerDialogBody::hitTexts() const { return hits_; }

QString MockServerDialogBody::lastLine() const {
    // isVisibleTo() ignores whether the dialog itself is on screen yet. The test is needed because
    // refresh() leaves the old text in last_ when it hides the box.
    return lastBox_->isVisibleTo(this) ? last_->text() : QString();
}

void MockServerDialogBody::refresh() {
    const MockService& mock = MockService::instance();
    const bool running = mock.running();
    auto t = [this](const char* en, const char* es) { return tr2(this, en, es); };
    static_cast<MockBadge*>(badge_)->setState(running ? t("ACTIVE", "ACTIVO") : t("OFF", "APAGADO"), running);
    // The field is locked while the server runs, since a typed port is read only at the next
    // start.
    port_->setReadOnly(running);
    toggle_->setLabel(running ? t("Stop", "Detener") : t("Start", "Iniciar"));
    toggle_->setOptions({.variant = running ? DsButtonVariant::danger : DsButtonVariant::primary,
                         .icon = running ? VxIcons::stop_fill() : VxIcons::play_fill()});
    // While a start or stop runs the button keeps its look but takes no press.
    toggle_->setLoading(busy_);
    urlBox_->setVisible(running);
    url_->setText(baseUrl());
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));
    rebuildRoutes();
    // The empty test also protects the front() call below, which needs at least one entry.
    const bool showLast = running && !mock.recentHits().empty();
    lastBox_->setVisible(showLast);
    if (showLast) {
        const QString line = QString::fromStdString(mock.recentHits().front());
        last_->setText(line);
    }
}

void MockServerDialogBody::rebuildRoutes() {
    const MockService& mock = MockService::instance();
    const bool running = mock.running();
    // Two sources are joined by item id. The rows come from the workspace's collections, so they
    // show with the server stopped too, while the hits come from the running service. If the
    // service reports 3 hits for an item, its row gets "3 hit(s)"; an item the service does not
    // list counts as 0.
    std::map<std::string, int> hitsById;
    if (running)
        for (const MockRoute& r : mock.routes()) hitsById[r.itemId] = r.hits;
    const std::vector<MockRoute> routes = MockService::buildRoutes(state_.collections());
    heading_->setText(tr2(this, "AVAILABLE ROUTES (", "RUTAS DISPONIBLES (") + QString::number(routes.size()) +
                      QStringLiteral(")"));
    clearLayout(routes_);
    // hits_ is emptied together with the rows, so the two always describe the same list.
    hits_.clear();
    QWidget* list = routes_->parentWidget();
    const Vx vx = Vx::of(this);
    if (routes.empty()) {
        auto* empty = styledLabel(tr2(this, "No request has saved examples yet.\nSend a request and save the response with 🔖.",
                                   "Ninguna request tiene ejemplos guardados.\nEnvía una request y guarda la respuesta "
                                   "con 🔖."),
                               uiFont(12.5), vx.textMuted, list);
        empty->setObjectName(QStringLiteral("mockNoRoutes"));
        empty->setAlignment(Qt::AlignCenter);
        // Equal stretches above and below centre the hint vertically. This branch returns early,
        // so the closing stretch of the normal list is not added.
        routes_->addStretch(1);
        routes_->addWidget(empty);
        routes_->addStretch(1);
        return;
    }
    for (const MockRoute& route : routes) {
        DsListRow::Options o;
        o.leading = dsFixedColumn(new MethodBadge(QString::fromStdString(route.method), 10), 52, list);
        o.titlePx = 12.5;
        o.titleFamily = monoStyle(this).font;
        o.subtitle = QString::fromStdString(route.itemName) + QStringLiteral(" · ") +
                     QString::number(route.examples.size()) + tr2(this, " example(s)", " ejemplo(s)");
        const auto hit = hitsById.find(route.itemId);
        const int hits = hit == hitsById.end() ? 0 : hit->second;
        if (running && hits > 0) {
            const QString text = QString::number(hits) + QStringLiteral(" hit(s)");
            hits_ << text;
            auto* label = styledLabel(text, uiFont(11), QColor::fromRgba(kFixedGreen), list);
            label->setObjectName(QStringLiteral("mockRouteHits"));
            o.trailing = label;
        } else {
            // The empty text keeps the positions aligned: entry i of hits_ belongs to row i even
            // when that row shows no hits.
            hits_ << QString();
        }
        auto* row = new DsListRow(QString::fromStdString(route.pathLabel()), o, list);
        row->setObjectName(QStringLiteral("mockRoute"));
        routes_->addWidget(row);
    }
    // The stretch takes the spare height, so a short list stays at the top instead of spreading
    // its rows.
    routes_->addStretch(1);
}

QCoro::Task<void> MockServerDialogBody::toggle() {
    // No await lies between this test and setting busy_, so a second press cannot slip in between.
    if (busy_) co_return;
    // The dialog can be closed while the server starts or stops, which may delete this body. After
    // each await the pointer is tested before any member is touched.
    QPointer<MockServerDialogBody> self(this);
    busy_ = true;
    error_.reset();
    // Shows the loading button and clears the previous error before the wait begins.
    refresh();
    QPointer<AppState> state(&state_);
    if (!MockService::instance().running()) {
        // A port that is not a number is refused here rather than quietly replaced by another.
        const std::optional<int> port = mockPortFromText(port_->text());
        if (!port) {
            error_ = tr2(this, "The port must be a number, such as 8787", "El puerto debe ser un número, como 8787");
        } else {
            // A returned text is the reason the start failed; no value means there is nothing to
            // report.
            const std::optional<std::string> failed = co_await state_.startMockServer(*port);
            if (!self) co_return;
            if (failed) error_ = QString::fromStdString(*failed);
        }
    } else {
        co_await state_.stopMockServer();
        if (!self) co_return;
    }
    // A refused port and a failed start come through here as well. If a path skipped it with the
    // body still alive, the button would keep loading and later presses would be ignored.
    busy_ = false;
    refresh();
}

void MockServerDialogBody::copyBaseUrl() {
    QApplication::clipboard()->setText(baseUrl());
    toast(this, tr2(this, "Mock URL copied", "URL del mock copiada"));
}

QCoro::Task<void> showMockServer(QWidget* context, AppState& state) {
    auto* body = new MockServerDialogBody(state, context);
    // The close button has to exist before the dialog that receives it, so its handler reaches the
    // dialog through this holder, filled in afterwards. The inner QPointer turns null with the
    // dialog, and a press then does nothing.
    auto holder = std::make_shared<QPointer<DsDialog>>();
    auto* close = new DsButton(tr2(context, "Close", "Cerrar"), [holder] { if (*holder) (*holder)->finish(); },
                               {.variant = DsButtonVariant::secondary});
    auto* dialog = new DsDialog(QStringLiteral("Mock server"), body, {close},
                                DsDialog::Options{.icon = VxIcons::servidor_mock(), .trailing = body->badge(),
                                                  .maxWidth = 640});
    dialog->setObjectName(QStringLiteral("mockServerDialog"));
    *holder = dialog;
    // The task is kept in a named variable and then moved into the await. The dialog's result is
    // not used, as closing is its only outcome.
    QCoro::Task<QVariant> shown = execDialog(context, dialog);
    co_await std::move(shown);
}

}  // namespace tolvex
