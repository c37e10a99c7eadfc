/*
 * Lays out a prepared HTTP request as rich text and can put it on the clipboard as a cURL command.
 * Everything on screen comes from one rebuild, which runs at construction, when the reveal flag
 * flips and when the secrets object signals a change; it drops the old content widget and makes a
 * new one. The URL, the header values and the body pass through the mask on their way to both the
 * labels and the strings that the getters return, so the two agree. The clipboard copy goes around
 * the mask and reads the prepared request itself.
 */
#include "ui/response/sent_view.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "core/observable.h"
#include "services/codegen/code_gen.h"
#include "ui/json/mono_style.h"
#include "ui/response/body_logic.h"
#include "ui/response/panel_logic.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// The text is escaped before it enters the HTML, so a URL with & or a header value with < is shown
// as it stands and not taken for markup. One arg call fills all three places, so percent signs in
// the text, as in %20, stay as they are.
QString colourSpan(const QString& text, const QColor& color, bool bold = false) {
    return QStringLiteral("<span style=\"color:%1;%2\">%3</span>")
        .arg(color.name(), bold ? QStringLiteral("font-weight:700;") : QString(), text.toHtmlEscaped());
}

// A heading: the title in capitals in the eyebrow style.
PanelText* eyebrow(const QString& title, QWidget* owner) {
    // The owner only serves the style lookup. The label gets its parent later, from the layout it
    // is added to.
    const TextStyle style = dsEyebrow(owner);
    auto* label = new PanelText(title.toUpper(), style.font, mutedColor());
    return label;
}

}  // namespace

SentView::SentView(std::optional<PreparedRequest> prepared, Masker mask, Observable* secrets, QWidget* parent)
    : QWidget(parent), prepared_(std::move(prepared)), mask_(std::move(mask)) {
    setObjectName(QStringLiteral("sentView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The secrets object may be null; then only the eye button leads to a rebuild after
    // construction.
    if (secrets) connect(secrets, &Observable::changed, this, &SentView::rebuild);
    rebuild();
}

// Gives the text back unchanged when secrets are revealed or when the page was built with an empty
// mask.
QString SentView::masked(const std::string& text) const {
    if (revealed_ || !mask_) return QString::fromStdString(text);
    return QString::fromStdString(mask_(text));
}

// The flag must flip before the rebuild, which reads it for the icon, the tooltip and each masked
// text.
void SentView::toggleReveal() {
    revealed_ = !revealed_;
    rebuild();
}

// The page has no copy button when there is no request; the guard is for other callers of this
// public method.
void SentView::copyCurl() {
    if (!prepared_) return;
    QApplication::clipboard()->setText(QString::fromStdString(generateCode(CodeLang::curl, *prepared_)));
    toast(this, tr2(this, "cURL copied (with variables and secrets resolved)",
                    "cURL copiado (con variables y secretos resueltos)"));
}

// Makes new widgets each time, so a text selection or the scroll position in the body is lost when
// secrets change or the eye is pressed.
void SentView::rebuild() {
    // A rebuild comes from the eye button (which lives inside the old content) or from a change of
    // the secrets: the old content goes once control is back in the event loop.
    if (content_) {
        // Hidden at once, so old and new content are not seen together while the deletion is
        // pending. The eye button lives in that content, so its pointer is cleared too.
        layout()->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
        eye_ = nullptr;
    }
    // Emptied before the early return below, so the getters give nothing when there is no request.
    headerLines_.clear();
    requestLine_.clear();
    bodyText_.clear();
    bodySize_.clear();
    if (!prepared_) {
        content_ = centredHint(tr2(this, "No request data", "Sin datos del envío"), QStringLiteral("sentHint"));
        layout()->addWidget(content_);
        return;
    }
    const PreparedRequest& req = *prepared_;
    const Vx vx = Vx::of(this);
    content_ = new QWidget;
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(14, 10, 14, 12);
    col->setSpacing(8);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(eyebrow(tr2(this, "Request sent", "Request enviada"), this), 1);
    DsIconButton::Options eyeOptions;
    eyeOptions.tooltip = revealed_ ? tr2(this, "Hide secrets", "Ocultar secretos")
                                   : tr2(this, "Show secrets (vault and secret variables)",
                                         "Mostrar secretos (vault y variables secret)");
    eye_ = new DsIconButton(revealed_ ? VxIcons::eye_slash() : VxIcons::eye(), [this] { toggleReveal(); }, eyeOptions);
    eye_->setObjectName(QStringLiteral("revealSecrets"));
    heading->addWidget(eye_);
    DsButton::Options copyOptions;
    copyOptions.variant = DsButtonVariant::secondary;
    copyOptions.height = 28;
    copyOptions.icon = VxIcons::doc_on_doc();
    auto* copy = new DsButton(tr2(this, "Copy cURL", "Copiar cURL"), [this] { copyCurl(); }, copyOptions);
    copy->setObjectName(QStringLiteral("copyCurl"));
    heading->addWidget(copy);
    col->addLayout(heading);

    const QFont mono12 = monoStyle(this, std::nullopt, 12.5).font;
    const QString method = QString::fromStdString(req.method);
    const QString url = masked(req.url);
    requestLine_ = method + QLatin1Char(' ') + url;
    auto* line = new PanelText(QString(), mono12, textColor());
    line->setTextFormat(Qt::RichText);
    line->setText(colourSpan(method + QLatin1Char(' '), methodColor(method), true) + colourSpan(url, vx.text));
    line->selectable().wrapping();
    line->setObjectName(QStringLiteral("requestLine"));
    col->addWidget(line);

    col->addWidget(eyebrow(tr2(this, "Headers (", "Headers (") + QString::number(req.headers.size()) +
                               QLatin1Char(')'),
                           this));
    if (req.headers.empty()) {
        col->addWidget(new PanelText(tr2(this, "(no headers)", "(sin headers)"), uiFont(12), mutedColor()));
    } else {
        QStringList rich;
        // Names are shown as they are and only values are masked. Each header adds one plain line
        // and one rich line, in the same order.
        for (const auto& [name, value] : req.headers) {
            const QString n = QString::fromStdString(name) + QStringLiteral(": ");
            const QString v = masked(value);
            headerLines_ << n + v;
            rich << colourSpan(n, vx.blue) + colourSpan(v, vx.text);
        }
        auto* headers = new PanelText(QString(), mono12, textColor());
        headers->setTextFormat(Qt::RichText);
        headers->setText(rich.join(QStringLiteral("<br>")));
        headers->selectable().wrapping();
        headers->setObjectName(QStringLiteral("sentHeaders"));
        col->addWidget(headers);
    }

    auto* bodyHead = new QHBoxLayout;
    bodyHead->setSpacing(8);
    bodyHead->addWidget(eyebrow(QStringLiteral("Body"), this));
    if (!req.bodyPreview.empty()) {
        // The preview decides whether a body is shown, but the size is that of the full body and
        // may be larger than the text below it.
        bodySize_ = humanSize(static_cast<std::int64_t>(req.body.size()));
        auto* size = new PanelText(bodySize_, uiFont(11), mutedColor());
        size->setObjectName(QStringLiteral("bodySize"));
        bodyHead->addWidget(size);
    }
    bodyHead->addStretch(1);
    col->addLayout(bodyHead);
    if (req.bodyPreview.empty()) {
        col->addWidget(new PanelText(tr2(this, "(no body)", "(sin body)"), uiFont(12), mutedColor()));
        col->addStretch(1);
    } else {
        const QString cut = sentBodyText(req.bodyPreview, spanishIn(this));
        // Masking works on the text as sentBodyText returned it, so it covers just what is
        // displayed.
        bodyText_ = masked(cut.toStdString());
        auto* box = new RoundedBox(RoundedBox::Fill::Sunken);
        auto* bl = new QVBoxLayout(box);
        bl->setContentsMargins(8, 6, 8, 6);
        auto* text = new QPlainTextEdit;
        text->setObjectName(QStringLiteral("sentBody"));
        text->setReadOnly(true);
        text->setFrameShape(QFrame::NoFrame);
        text->setFont(mono12);
        // Viewport and editor are both made transparent, or they would cover the sunken fill of
        // the box around them.
        text->viewport()->setAutoFillBackground(false);
        text->setStyleSheet(QStringLiteral("QPlainTextEdit{background:transparent;}"));
        text->setPlainText(bodyText_);
        bl->addWidget(text);
        col->addWidget(box, 1);
    }
    layout()->addWidget(content_);
}

}  // namespace tolvex
